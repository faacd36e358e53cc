#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinError.h"
#include "WinFiles.h"
#include "WinRoots.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace win;

namespace {

int ModeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString HelperLine(const QStringList& parts)
{
    return parts.join(QLatin1Char('\t'));
}

FILETIME FileTimeOfUnix(qint64 seconds)
{
    return FileTimeFromUnix(seconds, 0);
}

} // namespace

class WinFileTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        dir_ = ScratchFolder() + QStringLiteral("/Folvane Database");
        ASSERT_TRUE(QDir().mkpath(dir_));
    }
    QString Path(const QString& name) const { return dir_ + QLatin1Char('/') + name; }
    QString Path(const char* name) const { return Path(QString::fromUtf8(name)); }

    // Opens and closes; the last error of a failed open.
    static DWORD TryOpen(const QString& path, DWORD access, DWORD share, DWORD disposition)
    {
        HFILE h = CreateFile(path, access, share, disposition);
        if (h == INVALID_HFILE)
            return GetLastError();
        CloseHandle(h);
        return ERROR_SUCCESS;
    }

    QString dir_;
};

TEST_F(WinFileTest, FailuresGiveTheWindowsErrors)
{
    WriteFile(Path(QStringLiteral("data.txt")), "data");
    WriteFile(Path(QStringLiteral("locked.txt")), "ro");
    ASSERT_TRUE(SetFileAttributes(Path(QStringLiteral("locked.txt")), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("sub/inner"))));

    struct Case {
        const char* what;
        std::function<bool()> call;
        DWORD expected;
    } cases[] = {
        {"open missing file", [&] { return CreateFile(Path("none.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING) != INVALID_HFILE; }, ERROR_FILE_NOT_FOUND},
        {"open in missing folder", [&] { return CreateFile(Path("nofolder/none.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS) != INVALID_HFILE; }, ERROR_PATH_NOT_FOUND},
        {"create new over a file", [&] { return CreateFile(Path("data.txt"), GENERIC_WRITE, 0, CREATE_NEW) != INVALID_HFILE; }, ERROR_FILE_EXISTS},
        {"write a read-only file", [&] { return CreateFile(Path("locked.txt"), GENERIC_WRITE, 0, OPEN_EXISTING) != INVALID_HFILE; }, ERROR_ACCESS_DENIED},
        {"create always over read-only", [&] { return CreateFile(Path("locked.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS) != INVALID_HFILE; }, ERROR_ACCESS_DENIED},
        {"read in a missing folder", [&] { return CreateFile(Path("nofolder/none.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING) != INVALID_HFILE; }, ERROR_PATH_NOT_FOUND},
        {"open a folder as a file", [&] { return CreateFile(Path("sub"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING) != INVALID_HFILE; }, ERROR_ACCESS_DENIED},
        {"open a folder for writing", [&] { return CreateFile(Path("sub"), GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS) != INVALID_HFILE; }, ERROR_ACCESS_DENIED},
        {"read a folder's handle", [&] {
             HFILE h = CreateFile(Path("sub"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
             char b[4];
             DWORD n = 0;
             const bool read = h != INVALID_HFILE && ::win::ReadFile(h, b, sizeof b, &n);
             const DWORD error = GetLastError();
             CloseHandle(h);
             SetLastError(h == INVALID_HFILE ? 0 : error);
             return read;
         }, ERROR_INVALID_FUNCTION},
        {"wildcard in a name", [&] { return CreateFile(Path("a*.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS) != INVALID_HFILE; }, ERROR_INVALID_NAME},
        {"truncate without write", [&] { return CreateFile(Path("data.txt"), GENERIC_READ, 0, TRUNCATE_EXISTING) != INVALID_HFILE; }, ERROR_INVALID_PARAMETER},
        {"make an existing folder", [&] { return CreateDirectory(Path("sub")); }, ERROR_ALREADY_EXISTS},
        {"make a folder in a missing one", [&] { return CreateDirectory(Path("x/y")); }, ERROR_PATH_NOT_FOUND},
        {"remove a full folder", [&] { return RemoveDirectory(Path("sub")); }, ERROR_DIR_NOT_EMPTY},
        {"remove a file as folder", [&] { return RemoveDirectory(Path("data.txt")); }, ERROR_DIRECTORY},
        {"remove a missing folder", [&] { return RemoveDirectory(Path("gone")); }, ERROR_FILE_NOT_FOUND},
        {"delete a missing file", [&] { return DeleteFile(Path("none.txt")); }, ERROR_FILE_NOT_FOUND},
        {"delete in a missing folder", [&] { return DeleteFile(Path("nofolder/none.txt")); }, ERROR_PATH_NOT_FOUND},
        {"delete a read-only file", [&] { return DeleteFile(Path("locked.txt")); }, ERROR_ACCESS_DENIED},
        {"delete a folder", [&] { return DeleteFile(Path("sub")); }, ERROR_ACCESS_DENIED},
        {"move onto a file", [&] { return MoveFile(Path("data.txt"), Path("locked.txt")); }, ERROR_ALREADY_EXISTS},
        {"move a missing file", [&] { return MoveFile(Path("none.txt"), Path("other.txt")); }, ERROR_FILE_NOT_FOUND},
        {"replace a read-only file", [&] { return MoveFileEx(Path("data.txt"), Path("locked.txt"), MOVEFILE_REPLACE_EXISTING); }, ERROR_ACCESS_DENIED},
        {"replace a folder", [&] { return MoveFileEx(Path("data.txt"), Path("sub"), MOVEFILE_REPLACE_EXISTING); }, ERROR_ACCESS_DENIED},
        {"copy onto an existing file", [&] { return CopyFile(Path("data.txt"), Path("locked.txt"), true); }, ERROR_FILE_EXISTS},
        {"copy over a read-only file", [&] { return CopyFile(Path("data.txt"), Path("locked.txt"), false); }, ERROR_ACCESS_DENIED},
        {"copy a missing file", [&] { return CopyFile(Path("none.txt"), Path("copy.txt"), false); }, ERROR_FILE_NOT_FOUND},
        {"copy into a missing folder", [&] { return CopyFile(Path("data.txt"), Path("nofolder/copy.txt"), true); }, ERROR_PATH_NOT_FOUND},
        {"copy a folder", [&] { return CopyFile(Path("sub"), Path("copy.txt"), true); }, ERROR_ACCESS_DENIED},
        {"attributes of a missing file", [&] { return GetFileAttributes(Path("none.txt")) != INVALID_FILE_ATTRIBUTES; }, ERROR_FILE_NOT_FOUND},
        {"attributes in a missing folder", [&] { WIN32_FILE_ATTRIBUTE_DATA d; return GetFileAttributesEx(Path("nofolder/none.txt"), &d); }, ERROR_PATH_NOT_FOUND},
        {"attributes or missing, missing file", [&] { WIN32_FILE_ATTRIBUTE_DATA d; return GetFileAttributesExOrMissing(Path("none.txt"), &d); }, ERROR_FILE_NOT_FOUND},
        {"attributes or missing, missing folder", [&] { WIN32_FILE_ATTRIBUTE_DATA d; return GetFileAttributesExOrMissing(Path("nofolder/none.txt"), &d); }, ERROR_FILE_NOT_FOUND},
        {"attributes or missing, through a file", [&] { WIN32_FILE_ATTRIBUTE_DATA d; return GetFileAttributesExOrMissing(Path("data.txt/none.txt"), &d); }, ERROR_PATH_NOT_FOUND},
        {"attributes or missing, bad name", [&] { WIN32_FILE_ATTRIBUTE_DATA d; return GetFileAttributesExOrMissing(Path("a|b.txt"), &d); }, ERROR_INVALID_NAME},
        {"close a bad handle", [&] { return CloseHandle(HFILE(987654)); }, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.expected) << c.what;
    }
    EXPECT_EQ(ReadFile(Path(QStringLiteral("data.txt"))), QByteArray("data"));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("locked.txt"))), QByteArray("ro"));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("copy.txt"))));
    WIN32_FILE_ATTRIBUTE_DATA full, quick;
    ASSERT_TRUE(GetFileAttributesEx(Path(QStringLiteral("locked.txt")), &full));
    ASSERT_TRUE(GetFileAttributesExOrMissing(Path(QStringLiteral("locked.txt")), &quick));
    EXPECT_EQ(quick.dwFileAttributes, full.dwFileAttributes);
    EXPECT_EQ(quick.nFileSize, 2);
}

TEST_F(WinFileTest, APipeInPlaceOfAFileIsRefusedWithoutWaiting)
{
    // Somebody who can write the shared folder leaves a pipe where a marker file goes.
    const QString pipe = Path(QStringLiteral("marker.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    std::atomic<bool> done{false};
    std::vector<DWORD> errors;
    std::thread opener([&] {
        errors.push_back(TryOpen(pipe, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
        errors.push_back(TryOpen(pipe, GENERIC_WRITE, 0, OPEN_ALWAYS));
        errors.push_back(TryOpen(pipe, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING));
        SetLastError(0);
        errors.push_back(CopyFile(pipe, Path(QStringLiteral("copy.txt")), true) ? 0 : GetLastError());
        QByteArray bytes;
        errors.push_back(ReadFileUncached(pipe, bytes, 1024));
        done = true;
    });
    const bool returned = WaitUntil([&] { return done.load(); }, 3000);
    // Lets an open that waits for the other end, and a read that waits for data, go on.
    while (!done) {
        int release = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(release);
    }
    opener.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(errors, std::vector<DWORD>(5, ERROR_ACCESS_DENIED));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("copy.txt"))));
}

TEST_F(WinFileTest, AnUncachedReadTakesTheWholeFileWithinItsLimit)
{
    // More than one block of the read and no multiple of a block.
    QByteArray data;
    for (int i = 0; data.size() < 200001; ++i)
        data += QByteArray::number(i) + ' ';
    data.truncate(200001);
    const QString file = Path(QStringLiteral("tree.xml"));
    WriteFile(file, data);
    QByteArray bytes = "left over";
    EXPECT_EQ(ReadFileUncached(file, bytes, data.size()), 0u);
    EXPECT_EQ(bytes, data);
    EXPECT_EQ(ReadFileUncached(file, bytes, data.size() - 1), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(bytes.isEmpty());
    WriteFile(file, QByteArray());
    EXPECT_EQ(ReadFileUncached(file, bytes, 10), 0u);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(ReadFileUncached(Path(QStringLiteral("gone.xml")), bytes, 10), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ReadFileUncached(Path(QString()), bytes, 10), DWORD(ERROR_ACCESS_DENIED));
}

// A link to a device put in place of a file is copied as nothing: /dev/zero would be read
// without end. The device here ends at once, so that a copy that takes it ends too.
TEST_F(WinFileTest, ADeviceIsNoFileToCopy)
{
    const QString link = Path(QStringLiteral("marker.txt"));
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(link).constData()), 0);
    SetLastError(0);
    EXPECT_FALSE(CopyFile(link, Path(QStringLiteral("copy.txt")), false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("copy.txt"))));
}

TEST_F(WinFileTest, DispositionsAndHandleIo)
{
    const QString file = Path(QStringLiteral("stream.txt"));
    HFILE h = CreateFile(file, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HFILE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD n = 0;
    ASSERT_TRUE(::win::WriteFile(h, "Hello, world", 12, &n));
    EXPECT_EQ(n, 12u);
    qint64 pos = -1, size = -1;
    ASSERT_TRUE(SetFilePointerEx(h, 7, &pos, FILE_BEGIN));
    EXPECT_EQ(pos, 7);
    char buf[32] = {};
    ASSERT_TRUE(::win::ReadFile(h, buf, sizeof buf, &n));
    EXPECT_EQ(QByteArray(buf, int(n)), QByteArray("world"));
    ASSERT_TRUE(::win::ReadFile(h, buf, sizeof buf, &n));
    EXPECT_EQ(n, 0u) << "the end of the file reads as success with nothing";
    ASSERT_TRUE(SetFilePointerEx(h, -7, &pos, FILE_END));
    EXPECT_EQ(pos, 5);
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(SetFilePointerEx(h, -1, &pos, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), 131u);
    ASSERT_TRUE(FlushFileBuffers(h));
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(ReadFile(file), QByteArray("Hello"));

    // The dispositions on an existing file; 183 tells that it was there.
    h = CreateFile(file, GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HFILE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(::win::ReadFile(h, buf, 1, &n)) << "a handle without read access";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
    EXPECT_EQ(ReadFile(file), QByteArray("Hello"));
    h = CreateFile(file, GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    EXPECT_EQ(ReadFile(file), QByteArray());
    WriteFile(file, "again");
    h = CreateFile(file, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
    ASSERT_NE(h, INVALID_HFILE);
    CloseHandle(h);
    EXPECT_EQ(ReadFile(file), QByteArray());
    h = CreateFile(Path(QStringLiteral("fresh.txt")), GENERIC_WRITE, 0, OPEN_ALWAYS);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);
    h = CreateFile(Path(QStringLiteral("ro.txt")), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(h, INVALID_HFILE);
    EXPECT_TRUE(::win::WriteFile(h, "ok", 2, &n)) << "the creating handle may still write";
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributes(Path(QStringLiteral("ro.txt"))), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    // A file of its owner's only: nobody else may read it, even for a moment.
    h = CreateFile(Path(QStringLiteral("own.txt")), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_ENCRYPTED);
    ASSERT_NE(h, INVALID_HFILE);
    struct stat own;
    ASSERT_EQ(::stat(QFile::encodeName(Path(QStringLiteral("own.txt"))).constData(), &own), 0);
    EXPECT_EQ(own.st_mode & 0777, 0600u);
    CloseHandle(h);

    // Times through a handle; a folder opens only for its times.
    h = CreateFile(file, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HFILE);
    const FILETIME when = FileTimeOfUnix(1000000000);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
    FILETIME back;
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
    EXPECT_EQ(FileTimeToUInt64(back), FileTimeToUInt64(when));
    CloseHandle(h);
    h = CreateFile(dir_, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, INVALID_HFILE);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
    CloseHandle(h);
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesEx(dir_, &info));
    EXPECT_EQ(FileTimeToUInt64(info.ftLastWriteTime), FileTimeToUInt64(when));
}

// The Windows sharing rules between two handles of one process.
TEST_F(WinFileTest, ShareModesBetweenHandles)
{
    const QString file = Path(QStringLiteral("shared.log"));
    WriteFile(file, "x");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
                SD = FILE_SHARE_DELETE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool second;
    } cases[] = {
        {W, 0, W, 0, false},          {W, 0, R, SR | SW, false},   {R, SR, R, SR, true},
        {R, SR, W, SR, false},        {R, SR | SW, W, SR, true},   {R, SR, R | W, SR | SW, false},
        {W, SR, R, SR | SW, true},
        {W, SR, R, SR, false},        {R | W, SR | SW, R | W, SR | SW, true},
        {R, 0, R, SR, false},         {0, 0, R | W, 0, true},      {W, SW, W, SW, true},
        {R, SR | SD, R, SR, true},
    };
    for (const Case& c : cases) {
        HFILE first = CreateFile(file, c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HFILE);
        HFILE second = CreateFile(file, c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HFILE, c.second)
            << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (second == INVALID_HFILE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(second);
        CloseHandle(first);
    }

    // Deleting and renaming need delete sharing of every open handle.
    HFILE reader = CreateFile(file, R, SR, OPEN_EXISTING);
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFile(file, Path(QStringLiteral("moved.log"))));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(reader);
    reader = CreateFile(file, R, SR | SD, OPEN_EXISTING);
    EXPECT_TRUE(MoveFile(file, Path(QStringLiteral("moved.log"))));
    CloseHandle(reader);
    EXPECT_TRUE(DeleteFile(Path(QStringLiteral("moved.log"))));
}

TEST_F(WinFileTest, SecondProcessMayWriteOnlyAfterTheFirstCloses)
{
    const QString file = Path(QStringLiteral("lxdbsrv.log"));
    WriteFile(file, "held");
    TestProcess other;
    ASSERT_TRUE(other.Start(QStringLiteral("winfilehelper")));
    ASSERT_TRUE(other.SendLine(HelperLine({QStringLiteral("hold"), file, QStringLiteral("w"), QStringLiteral("-"), QString::number(OPEN_EXISTING)})));
    ASSERT_EQ(other.WaitForLine(QStringLiteral("held")), QStringLiteral("held 0"));

    EXPECT_EQ(TryOpen(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(TryOpen(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(TryOpen(file, GENERIC_WRITE, 0, CREATE_ALWAYS), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFile(file), QByteArray("held")) << "a refused CREATE_ALWAYS truncates nothing";
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    const QString source = Path(QStringLiteral("new.log"));
    WriteFile(source, "new");
    EXPECT_FALSE(CopyFile(source, file, false));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(CopyFile(file, Path(QStringLiteral("copy.log")), true)) << "a source held without read sharing";
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    ASSERT_TRUE(other.SendLine(QStringLiteral("release")));
    ASSERT_FALSE(other.WaitForLine(QStringLiteral("released")).isEmpty());
    EXPECT_EQ(TryOpen(file, GENERIC_WRITE, 0, OPEN_EXISTING), ERROR_SUCCESS);

    // And the other way round: this process holds, the helper is refused.
    HFILE mine = CreateFile(file, GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(mine, INVALID_HFILE);
    ASSERT_TRUE(other.SendLine(HelperLine({QStringLiteral("open"), file, QStringLiteral("w"), QStringLiteral("rw"), QString::number(OPEN_EXISTING)})));
    EXPECT_EQ(other.WaitForLine(QStringLiteral("open")), QStringLiteral("open 32"));
    CloseHandle(mine);
    ASSERT_TRUE(other.SendLine(HelperLine({QStringLiteral("open"), file, QStringLiteral("w"), QStringLiteral("rw"), QString::number(OPEN_EXISTING)})));
    EXPECT_EQ(other.WaitForLine(QStringLiteral("open")), QStringLiteral("open 0"));
    other.SendLine(QStringLiteral("quit"));
    EXPECT_TRUE(other.WaitForExit());
}

TEST_F(WinFileTest, CopyKeepsTimeAndReadOnlyAndReplacesWhole)
{
    const QString source = Path(QStringLiteral("folowner.xml"));
    WriteFile(source, QByteArray(100000, 'a'));
    HFILE h = CreateFile(source, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING);
    const FILETIME when = FileTimeOfUnix(981173106); // 2001-02-03 04:05:06 UTC
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributes(source, FILE_ATTRIBUTE_READONLY));

    const QString copy = Path(QStringLiteral("copy.xml"));
    ASSERT_TRUE(CopyFile(source, copy, true));
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesEx(copy, &info));
    EXPECT_EQ(FileTimeToUInt64(info.ftLastWriteTime), FileTimeToUInt64(when));
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(info.nFileSize, 100000);
    EXPECT_EQ(ReadFile(copy), QByteArray(100000, 'a'));
    EXPECT_EQ(ModeOf(copy) & 0222, 0);

    // Replacing: a reader of the old file keeps reading the old bytes whole.
    const QString target = Path(QStringLiteral("target.xml"));
    WriteFile(target, "old contents");
    const QString newer = Path(QStringLiteral("newer.xml"));
    WriteFile(newer, "new contents");
    HFILE reader = CreateFile(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HFILE);
    ASSERT_TRUE(CopyFile(newer, target, false));
    char buf[64];
    DWORD n = 0;
    ASSERT_TRUE(::win::ReadFile(reader, buf, sizeof buf, &n));
    EXPECT_EQ(QByteArray(buf, int(n)), QByteArray("old contents"));
    CloseHandle(reader);
    EXPECT_EQ(ReadFile(target), QByteArray("new contents"));
    EXPECT_EQ(GetFileAttributes(target), FILE_ATTRIBUTE_ARCHIVE);
    ::chmod(QFile::encodeName(target).constData(), 0600);
    ASSERT_TRUE(CopyFile(newer, target, false));
    EXPECT_EQ(ModeOf(target), 0600) << "a replaced file keeps its rights";
    EXPECT_FALSE(CopyFile(target, target, false));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    // No private copy is left behind.
    QDir d(dir_);
    EXPECT_TRUE(d.entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Two PCs publishing the same marker: of two fail-if-exists copies one wins, the other
// gets 80, and the target is always one source whole.
TEST_F(WinFileTest, RacingFailIfExistsCopiesHaveExactlyOneWinner)
{
    const QString a = Path(QStringLiteral("a.src")), b = Path(QStringLiteral("b.src"));
    WriteFile(a, QByteArray(256 * 1024, 'A'));
    WriteFile(b, QByteArray(256 * 1024, 'B'));
    TestProcess pa, pb;
    ASSERT_TRUE(pa.Start(QStringLiteral("winfilehelper")));
    ASSERT_TRUE(pb.Start(QStringLiteral("winfilehelper")));
    int winsA = 0, winsB = 0;
    for (int round = 0; round < 200; ++round) {
        const QString target = Path(QStringLiteral("document%1.lck").arg(round));
        ASSERT_TRUE(pa.SendLine(HelperLine({QStringLiteral("copy"), a, target})));
        ASSERT_TRUE(pb.SendLine(HelperLine({QStringLiteral("copy"), b, target})));
        const QString ra = pa.WaitForLine(QStringLiteral("copy"));
        const QString rb = pb.WaitForLine(QStringLiteral("copy"));
        const bool wonA = ra == QLatin1String("copy 0"), wonB = rb == QLatin1String("copy 0");
        ASSERT_NE(wonA, wonB) << "round " << round << ": " << ra.toStdString() << " / " << rb.toStdString();
        EXPECT_EQ(wonA ? rb : ra, QStringLiteral("copy 80"));
        EXPECT_EQ(ReadFile(target), QByteArray(256 * 1024, wonA ? 'A' : 'B')) << "round " << round;
        (wonA ? winsA : winsB)++;
    }
    EXPECT_EQ(winsA + winsB, 200);
    EXPECT_TRUE(QDir(dir_).entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden).isEmpty());
    pa.SendLine(QStringLiteral("quit"));
    pb.SendLine(QStringLiteral("quit"));
}

TEST_F(WinFileTest, RenamesNeverReplaceUnlessTold)
{
    const QString from = Path(QStringLiteral("folrefer.xml.W$$")), to = Path(QStringLiteral("folrefer.xml"));
    WriteFile(from, "new");
    WriteFile(to, "old");
    EXPECT_FALSE(MoveFile(from, to));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFile(to), QByteArray("old"));
    ASSERT_TRUE(MoveFileEx(from, to, MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadFile(to), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(from));
    ASSERT_TRUE(MoveFile(to, Path(QStringLiteral("backup.R$$"))));
    EXPECT_FALSE(QFileInfo::exists(to));

    // Folders move too, and never over another folder.
    ASSERT_TRUE(CreateDirectory(Path(QStringLiteral("one"))));
    ASSERT_TRUE(CreateDirectory(Path(QStringLiteral("two"))));
    EXPECT_FALSE(MoveFile(Path(QStringLiteral("one")), Path(QStringLiteral("two"))));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFile(Path(QStringLiteral("one")), Path(QStringLiteral("three"))));
    EXPECT_EQ(GetFileAttributes(Path(QStringLiteral("three"))), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(RemoveDirectory(Path(QStringLiteral("three"))));
    EXPECT_EQ(ModeOf(Path(QStringLiteral("two"))) & 0002, 0);
}

TEST_F(WinFileTest, AttributesFollowModeAndName)
{
    const QString file = Path(QStringLiteral("memo.xml"));
    WriteFile(file, "1234567");
    WriteFile(Path(QStringLiteral(".hidden")), "");
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributes(Path(QStringLiteral(".hidden"))), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributes(dir_), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes(dir_ + QStringLiteral("/")), FILE_ATTRIBUTE_DIRECTORY);

    ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ModeOf(file) & 0222, 0);
    ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(ModeOf(file) & 0200);
    EXPECT_TRUE(DeleteFile(file));

    // A read-only file in a shared (setgid, group-writable) folder gets its group write back.
    const QString shared = Path(QStringLiteral("shared"));
    ASSERT_TRUE(CreateDirectory(shared));
    ::chmod(QFile::encodeName(shared).constData(), 02770);
    WriteFile(shared + QStringLiteral("/bookmark.xml"), "b");
    ::chmod(QFile::encodeName(shared + QStringLiteral("/bookmark.xml")).constData(), 0660);
    ASSERT_TRUE(SetFileAttributes(shared + QStringLiteral("/bookmark.xml"), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ModeOf(shared + QStringLiteral("/bookmark.xml")), 0440);
    ASSERT_TRUE(SetFileAttributes(shared + QStringLiteral("/bookmark.xml"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ModeOf(shared + QStringLiteral("/bookmark.xml")), 0660);
}

TEST_F(WinFileTest, MasksMatchAsOnWindows)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"folindex.osql", "*.*", true},   {"README", "*.*", true},        {".hidden", "*.*", true},
        {"a.b.c", "*.*", true},           {"x", "*", true},               {"setup.exe", "*.se*", false},
        {"manual.setup.bin", "*.se*", true}, {"lxseries.DAT", "*.se*", false}, {"x.SER", "*.se*", true},
        {"0001.sew", "*.se*", true},      {"doc.s", "*.se*", false},      {"B_DOCUMENTE", "B_*E", true},
        {"b_memo.e", "B_*E", true},       {"B_E", "B_*E", true},          {"B_EX", "B_*E", false},
        {"XB_E", "B_*E", false},          {"a", "?", true},               {"ab", "?", false},
        {"a.txt", "?", false},          {"a", "??", true},
        {"abc", "??", false},             {"a.txt", "?.txt", true},       {"ab.txt", "?.txt", false},
        {"a.txt", "a?.txt", true},        {"ab.txt", "a?.txt", true},     {"README", "*.", true},
        {"read.me", "*.", false},         {"abc", "abc.*", true},         {"abc.txt", "abc.*", true},
        {"abcd", "abc.*", false},         {"Memo.XML", "memo.xml", true}, {"memo.xml", "*.xml", true},
        {"memo.xml.bak", "*.xml", false}, {"a.xml.xml", "*.xml", true},   {"DOC0A1B.req", "DOC*.req", true},
        {"DOC.req", "DOC*.req", true},    {"xDOC1.req", "DOC*.req", false}, {"name", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFileMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " against " << c.mask;
}

TEST_F(WinFileTest, SearchListsMatchingEntriesWithTheirData)
{
    WriteFile(Path(QStringLiteral("b.xml")), "bb");
    WriteFile(Path(QStringLiteral("A.xml")), "a");
    WriteFile(Path(QStringLiteral("c.txt")), "ccc");
    WriteFile(Path(QStringLiteral(".x.xml")), "");
    ASSERT_TRUE(CreateDirectory(Path(QStringLiteral("d.xml"))));
    const FILETIME when = FileTimeOfUnix(1300000000);
    HFILE h = CreateFile(Path(QStringLiteral("b.xml")), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING);
    SetFileTime(h, nullptr, nullptr, &when);
    CloseHandle(h);

    auto list = [&](const QString& mask, DWORD skip) {
        QStringList names;
        WIN32_FIND_DATA fd;
        HFIND f = FindFirstFile(dir_ + QLatin1Char('/') + mask, &fd, skip);
        if (f == INVALID_HFIND)
            return QStringList{QStringLiteral("error %1").arg(GetLastError())};
        do
            names << fd.cFileName;
        while (FindNextFile(f, &fd));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(f));
        return names;
    };
    EXPECT_EQ(list(QStringLiteral("*.*"), 0),
              QStringList({QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".x.xml"), QStringLiteral("A.xml"), QStringLiteral("b.xml"), QStringLiteral("c.txt"), QStringLiteral("d.xml")}));
    EXPECT_EQ(list(QStringLiteral("*.XML"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY),
              QStringList({QStringLiteral("A.xml"), QStringLiteral("b.xml")}));
    EXPECT_EQ(list(QStringLiteral("*.pdf"), 0), QStringList({QStringLiteral("error 2")}));
    EXPECT_EQ(list(QStringLiteral("none/*.*"), 0), QStringList({QStringLiteral("error 3")}));
    EXPECT_EQ(list(QStringLiteral("b.xml"), 0), QStringList({QStringLiteral("b.xml")}));

    WIN32_FIND_DATA fd;
    HFIND f = FindFirstFile(Path(QStringLiteral("B.XML")), &fd);
    ASSERT_NE(f, INVALID_HFIND);
    FindClose(f);
    EXPECT_EQ(fd.cFileName, QStringLiteral("b.xml"));
    EXPECT_EQ(fd.nFileSize, 2);
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(FileTimeToUInt64(fd.ftLastWriteTime), FileTimeToUInt64(when));
    EXPECT_EQ(fd.dosLastWriteTime, DosDateTimeOf(when));
    FILETIME local, back;
    ASSERT_TRUE(FileTimeToLocalFileTime(when, local));
    WORD dd = 0, dt = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(local, &dd, &dt));
    ASSERT_TRUE(DosDateTimeToFileTime(dd, dt, &back));
    EXPECT_EQ(FileTimeToUInt64(back), FileTimeToUInt64(local)) << "an even second survives the round trip";
    EXPECT_FALSE(FindNextFile(HFIND(4242), &fd));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WinFileTest, DosDateTimes)
{
    // 2004-05-06 07:08:09 local: seconds step by two.
    SYSTEMTIME st;
    st.wYear = 2004, st.wMonth = 5, st.wDay = 6, st.wHour = 7, st.wMinute = 8, st.wSecond = 9;
    FILETIME local;
    ASSERT_TRUE(SystemTimeToFileTime(st, local));
    WORD d = 0, t = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(local, &d, &t));
    EXPECT_EQ(d, WORD((24 << 9) | (5 << 5) | 6));
    EXPECT_EQ(t, WORD((7 << 11) | (8 << 5) | 4));
    FILETIME back;
    ASSERT_TRUE(DosDateTimeToFileTime(d, t, &back));
    ASSERT_TRUE(FileTimeToSystemTime(back, st));
    EXPECT_EQ(st.wSecond, 8);
    st.wYear = 1979;
    ASSERT_TRUE(SystemTimeToFileTime(st, local));
    EXPECT_FALSE(FileTimeToDosDateTime(local, &d, &t));
    EXPECT_FALSE(DosDateTimeToFileTime(WORD((24 << 9) | (13 << 5) | 6), 0, &back)) << "month 13";
    EXPECT_EQ(DosDateTimeOf(FileTimeOfUnix(0)), 0u);
}

TEST_F(WinFileTest, DrivesRootsAndSpace)
{
    struct Case {
        const char* type;
        UINT kind;
    } cases[] = {{"nfs", DRIVE_REMOTE},   {"nfs4", DRIVE_REMOTE},     {"cifs", DRIVE_REMOTE},
                 {"smb3", DRIVE_REMOTE},  {"fuse.sshfs", DRIVE_REMOTE}, {"9p", DRIVE_REMOTE},
                 {"ext4", DRIVE_FIXED},   {"tmpfs", DRIVE_FIXED},     {"btrfs", DRIVE_FIXED},
                 {"fuse.portal", DRIVE_FIXED}, {"iso9660", DRIVE_CDROM}, {"", DRIVE_UNKNOWN}};
    for (const Case& c : cases)
        EXPECT_EQ(DriveTypeOfFileSystem(QString::fromUtf8(c.type)), c.kind) << c.type;

    // The root is the mount point that holds the path: same device, and its parent is on
    // another one (or it is /).
    const QString root = GetVolumePathName(dir_);
    ASSERT_TRUE(root.endsWith(QLatin1Char('/')));
    struct stat atPath, atRoot, atParent;
    ASSERT_EQ(::stat(QFile::encodeName(dir_).constData(), &atPath), 0);
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &atRoot), 0);
    EXPECT_EQ(atPath.st_dev, atRoot.st_dev);
    EXPECT_TRUE(QDir::cleanPath(dir_).startsWith(root) || root == QLatin1String("/"));
    if (root != QLatin1String("/")) {
        ASSERT_EQ(::stat(QFile::encodeName(root + QStringLiteral("..")).constData(), &atParent), 0);
        EXPECT_NE(atParent.st_dev, atRoot.st_dev);
    }
    EXPECT_EQ(GetVolumePathName(dir_ + QStringLiteral("/not/yet/made")), root);
    QString fs;
    DWORD serial = 0;
    EXPECT_TRUE(GetVolumeInformation(dir_, nullptr, &serial, &fs));
    EXPECT_FALSE(fs.isEmpty());
    EXPECT_EQ(GetDriveType(dir_), DriveTypeOfFileSystem(fs));
    EXPECT_EQ(GetDriveType(dir_ + QStringLiteral("/not/yet/made")), GetDriveType(root));
    EXPECT_EQ(GetDriveType(QString()), DRIVE_NO_ROOT_DIR);

    quint64 free = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(GetDiskFreeSpaceEx(dir_, &free, &total, &totalFree));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, totalFree);
    EXPECT_LE(totalFree, total);
    DWORD spc = 0, bps = 0, fc = 0, tc = 0;
    ASSERT_TRUE(GetDiskFreeSpace(dir_, &spc, &bps, &fc, &tc));
    EXPECT_EQ(bps, 512u);
    EXPECT_LE(fc, tc);

    const QString temp = GetTempPath();
    EXPECT_TRUE(temp.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(temp.startsWith(Root()));
    EXPECT_EQ(ModeOf(temp), 0700);
    EXPECT_EQ(SearchPath(QStringLiteral("winfilehelper")), QDir::cleanPath(TestProcess::ProgramPath(QStringLiteral("winfilehelper"))));
    EXPECT_TRUE(SearchPath(QStringLiteral("no-such-program-here")).isEmpty());
}

TEST_F(WinFileTest, TheDriveOfAPathFollowsItsLinksAsTheyChange)
{
    // /proc is a mount of its own wherever the suite runs.
    const QString root = GetVolumePathName(dir_);
    ASSERT_NE(root, QStringLiteral("/proc/"));
    const QString link = ScratchFolder() + QStringLiteral("/drive");
    const QByteArray native = QFile::encodeName(link);
    struct Case {
        QString target;
        QString root; // of the link and of a path not yet made below it
    } cases[] = {
        {QStringLiteral("/proc"), QStringLiteral("/proc/")},
        {dir_, root},
        {QStringLiteral("/proc/self"), QStringLiteral("/proc/")},
        {ScratchFolder() + QStringLiteral("/gone"), GetVolumePathName(ScratchFolder())}, // dangling
    };
    for (const Case& c : cases) {
        ::unlink(native.constData());
        ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(), native.constData()), 0);
        EXPECT_EQ(GetVolumePathName(link), c.root) << c.target.toStdString();
        EXPECT_EQ(GetVolumePathName(link + QStringLiteral("/not/yet/made")), c.root) << c.target.toStdString();
        QString fs;
        EXPECT_TRUE(GetVolumeInformation(link, nullptr, nullptr, &fs)) << c.target.toStdString();
        EXPECT_EQ(fs == QLatin1String("proc"), c.root == QLatin1String("/proc/")) << c.target.toStdString();
    }

    // A folder named in FOLVANE_DRIVES is the root of a drive of the kind of its file system.
    ScopedEnv drives("FOLVANE_DRIVES", QFile::encodeName(dir_ + QLatin1Char('/')));
    EXPECT_EQ(GetVolumePathName(dir_ + QStringLiteral("/not/yet/made")), dir_ + QLatin1Char('/'));
    EXPECT_EQ(GetVolumePathName(link + QStringLiteral("/x")), GetVolumePathName(ScratchFolder()));
    EXPECT_EQ(GetDriveType(dir_), GetDriveType(root));
    EXPECT_EQ(GetVolumePathName(QStringLiteral("/proc/self")), QStringLiteral("/proc/"));
}

TEST_F(WinFileTest, TheDriveListHoldsWritableFileSystemsAndTheTestDrives)
{
    const QStringList plain = GetLogicalDriveStrings();
    for (const QString& root : plain) {
        EXPECT_TRUE(root.endsWith(QLatin1Char('/'))) << root.toStdString();
        EXPECT_EQ(GetVolumePathName(root), root) << root.toStdString();
        EXPECT_FALSE(root.startsWith(QLatin1String("/proc")) || root.startsWith(QLatin1String("/sys"))
                     || root.startsWith(QLatin1String("/dev")))
            << root.toStdString();
        EXPECT_EQ(::access(QFile::encodeName(root).constData(), W_OK), 0) << root.toStdString();
    }
    EXPECT_EQ(plain.size(), QSet<QString>(plain.begin(), plain.end()).size()) << "each drive once";

    const QString d = dir_ + QStringLiteral("/D"), e = dir_ + QStringLiteral("/E");
    ASSERT_TRUE(QDir().mkpath(d));
    ScopedEnv drives("FOLVANE_DRIVES", QFile::encodeName(d + QStringLiteral(":") + e + QStringLiteral("/:") + d));
    const QStringList withTests = GetLogicalDriveStrings();
    EXPECT_EQ(withTests.count(d + QLatin1Char('/')), 1);
    EXPECT_FALSE(withTests.contains(e + QLatin1Char('/'))) << "a test drive that does not exist";
    EXPECT_EQ(withTests.mid(0, plain.size()), plain);
}

TEST_F(WinFileTest, OwnRegularFileIsTheUsersOwnFileUnderItsOwnName)
{
    const QString folder = ScratchFolder();
    const QString mine = folder + QStringLiteral("/request.txt");
    WriteFile(mine, "mine");
    auto check = [](const QString& opened, const QString& named) {
        HFILE h = CreateFile(opened, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        EXPECT_NE(h, INVALID_HFILE);
        const bool own = IsOwnRegularFile(h, named);
        CloseHandle(h);
        return own;
    };
    EXPECT_TRUE(check(mine, mine));

    // A link to the user's own file is refused, and so is a name swapped after the open.
    const QString link = folder + QStringLiteral("/link.txt");
    ASSERT_TRUE(QFile::link(mine, link));
    EXPECT_FALSE(check(link, link));
    const QString other = folder + QStringLiteral("/other.txt");
    WriteFile(other, "other");
    EXPECT_FALSE(check(other, mine));

    if (::geteuid() == 0) {
        const QString foreign = folder + QStringLiteral("/foreign.txt");
        WriteFile(foreign, "foreign");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(check(foreign, foreign));
    }
}

TEST_F(WinFileTest, AFileKeepsItsIdentityUntilAnotherTakesItsName)
{
    const QString file = Path("index.osql");
    WriteFile(file, "0123456789");
    auto info = [](const QString& path, BY_HANDLE_FILE_INFORMATION& out) {
        HFILE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        if (h == INVALID_HFILE)
            return false;
        const bool ok = GetFileInformationByHandle(h, &out);
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION first;
    ASSERT_TRUE(info(file, first));
    EXPECT_EQ(first.nFileSizeLow, 10u);
    EXPECT_EQ(first.nFileSizeHigh, 0u);
    EXPECT_EQ(first.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesEx(file, &data));
    EXPECT_EQ(FileTimeToUInt64(first.ftLastWriteTime), FileTimeToUInt64(data.ftLastWriteTime));

    BY_HANDLE_FILE_INFORMATION again;
    ASSERT_TRUE(info(file, again));
    EXPECT_EQ(again.dwVolumeSerialNumber, first.dwVolumeSerialNumber);
    EXPECT_EQ(again.nFileIndexLow, first.nFileIndexLow);
    EXPECT_EQ(again.nFileIndexHigh, first.nFileIndexHigh);

    // The same bytes put in its place under its name: another file.
    WriteFile(Path("index.new"), "0123456789");
    ASSERT_TRUE(MoveFileEx(Path("index.new"), file, MOVEFILE_REPLACE_EXISTING));
    BY_HANDLE_FILE_INFORMATION replaced;
    ASSERT_TRUE(info(file, replaced));
    EXPECT_EQ(replaced.nFileSizeLow, 10u);
    EXPECT_TRUE(replaced.nFileIndexLow != first.nFileIndexLow || replaced.nFileIndexHigh != first.nFileIndexHigh);

    EXPECT_FALSE(GetFileInformationByHandle(HFILE(12345), &replaced));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
