#include "FolvaneTest.h"

#include "WinLockFile.h"

#include <QFile>
#include <QFileInfo>

#include <ctime>

#include <sys/stat.h>
#include <utime.h>

using namespace win;

namespace {

constexpr qint64 Stale = 180;

// Sets the file's time as a holder gone that long ago would have left it.
void Age(const QString& path, qint64 seconds)
{
    struct utimbuf times;
    times.actime = times.modtime = std::time(nullptr) - time_t(seconds);
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

} // namespace

class WinLockFileTest : public FolvaneTest {};

TEST_F(WinLockFileTest, OneHolderAndOnlyAGoneHolderIsBroken)
{
    const QString path = ScratchFolder() + QStringLiteral("/data.$wlck");
    EXPECT_EQ(GetLockFileAge(path, Stale), LockFileAge::Absent);
    EXPECT_EQ(RemoveStaleLockFile(path, Stale), StaleLockFile::Removed);

    UniqueFd holder = CreateLockFile(path, QByteArrayLiteral("12345678"));
    ASSERT_TRUE(holder);
    EXPECT_EQ(ReadFile(path), QByteArrayLiteral("12345678"));
    EXPECT_FALSE(CreateLockFile(path, QByteArrayLiteral("other")));
    EXPECT_EQ(ReadFile(path), QByteArrayLiteral("12345678")) << "a loser leaves the holder's file alone";
    EXPECT_EQ(GetLockFileAge(path, Stale), LockFileAge::Fresh);
    EXPECT_EQ(RemoveStaleLockFile(path, Stale), StaleLockFile::Held);

    // Old but its holder lives (a renewal was missed): still held.
    Age(path, Stale + 10);
    EXPECT_EQ(GetLockFileAge(path, Stale), LockFileAge::Stale);
    EXPECT_EQ(RemoveStaleLockFile(path, Stale), StaleLockFile::Held);
    ASSERT_TRUE(TouchLockFile(holder.get()));
    EXPECT_EQ(GetLockFileAge(path, Stale), LockFileAge::Fresh);
    EXPECT_TRUE(IsSameLockFile(holder.get(), path));

    // The holder is gone: a fresh file is still respected, a stale one is broken.
    holder.reset();
    EXPECT_EQ(RemoveStaleLockFile(path, Stale), StaleLockFile::Held);
    Age(path, Stale);
    EXPECT_EQ(RemoveStaleLockFile(path, Stale), StaleLockFile::Removed);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(WinLockFileTest, ABrokenAndReplacedFileIsNoLongerTheHolders)
{
    const QString path = ScratchFolder() + QStringLiteral("/data.$wlck");
    UniqueFd first = CreateLockFile(path, QByteArrayLiteral("1"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(QFile::remove(path));
    UniqueFd second = CreateLockFile(path, QByteArrayLiteral("2"));
    ASSERT_TRUE(second);
    EXPECT_FALSE(IsSameLockFile(first.get(), path));
    EXPECT_TRUE(IsSameLockFile(second.get(), path));

    // A link in place of the lock file is not followed when breaking it.
    const QString link = ScratchFolder() + QStringLiteral("/link.$wlck");
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(RemoveStaleLockFile(link, Stale), StaleLockFile::NotLockable);
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(WinLockFileTest, AnAbandonedFileGoesOnlyWhenNobodyHoldsItAndItsContentSaysSo)
{
    const QString path = ScratchFolder() + QStringLiteral("/data.$wlck");
    QByteArray seen;
    auto gone = [&](const QByteArray& content) {
        seen = content;
        return content == QByteArrayLiteral("dead");
    };
    UniqueFd holder = CreateLockFile(path, QByteArrayLiteral("dead"));
    ASSERT_TRUE(holder);
    // A holder that lives keeps its file, whatever the file says of it.
    EXPECT_EQ(RemoveAbandonedLockFile(path, gone), StaleLockFile::Held);
    EXPECT_TRUE(seen.isEmpty());
    holder.reset();

    WriteFile(path, QByteArrayLiteral("alive"));
    EXPECT_EQ(RemoveAbandonedLockFile(path, gone), StaleLockFile::Held);
    EXPECT_EQ(seen, QByteArrayLiteral("alive"));
    WriteFile(path, QByteArrayLiteral("dead"));
    EXPECT_EQ(RemoveAbandonedLockFile(path, gone), StaleLockFile::Removed);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(RemoveAbandonedLockFile(path, gone), StaleLockFile::Removed);
}
