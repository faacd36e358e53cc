/*
 * Checks where the win layer puts its folders and hive files, who may enter the private ones,
 * which names and system facts it reports, and how errno values turn into Windows error codes. The
 * tests build on a fixture that supplies the bundle root and a scratch folder. Where a location
 * has to be worked out afresh, a test changes the environment or switches the root first and only
 * then asks for the path. File modes are read back with plain stat, so a wrong mode cannot be
 * hidden by the code under test.
 */
#include "FolvaneTest.h"

#include "WinError.h"
#include "WinFiles.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinRoots.h"
#include "WinSystem.h"
#include "WinWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps only the nine rwx bits, so setgid or sticky bits never upset a comparison. A failed stat
// gives -1, which equals no mode. Links are followed: the mode is that of the target.
int ModeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

} // namespace

class WinRootsTest : public FolvaneTest {};

TEST_F(WinRootsTest, EveryLocationLiesInTheBundle)
{
    const QString root = Root();
    EXPECT_EQ(win::RootBundle(), root);
    // The slash added to the root matters: without it a sibling such as /t/pc2/tmp would pass as
    // lying below /t/pc.
    for (const QString& path : {win::CommonAppDataFolder(), win::UserDocumentsFolder(),
                                win::UserTempFolder(), win::RuntimeFolder(),
                                win::MachineHivePath(), win::UserHivePath()})
        EXPECT_TRUE(path.startsWith(root + QLatin1Char('/'))) << path.toStdString();
    EXPECT_NE(win::MachineHivePath(), win::UserHivePath());
}

TEST_F(WinRootsTest, PrivateFoldersAreOwnerOnly)
{
    EXPECT_EQ(ModeOf(win::UserTempFolder()), 0700);
    EXPECT_EQ(ModeOf(win::RuntimeFolder()), 0700);

    // A folder opened up by somebody is closed again; a link in its place is refused.
    QString loose = ScratchFolder() + QStringLiteral("/loose");
    ASSERT_TRUE(QDir().mkpath(loose));
    ::chmod(QFile::encodeName(loose).constData(), 0777);
    // chmod is not subject to the umask, so the folder stands at exactly 0777 before this call and
    // 0700 afterwards can only be its work.
    EXPECT_TRUE(win::EnsurePrivateFolder(loose));
    EXPECT_EQ(ModeOf(loose), 0700);
    QString link = ScratchFolder() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(loose, link));
    // The target is already private at this point, so the refusal must come from the link itself
    // and not from the mode behind it.
    EXPECT_FALSE(win::EnsurePrivateFolder(link));

    // Missing parents on the way are made, and not open to others whatever the umask.
    const mode_t old = ::umask(0);
    const QString deep = ScratchFolder() + QStringLiteral("/a/b/private");
    // The umask belongs to the whole process, so the result is kept and the umask put back before
    // anything is checked. With a umask of 0, parents made with mode 0777 would stay 0777; the
    // 0755 expected below shows that the mode is chosen explicitly.
    const bool made = win::EnsurePrivateFolder(deep);
    ::umask(old);
    EXPECT_TRUE(made);
    EXPECT_EQ(ModeOf(deep), 0700);
    EXPECT_EQ(ModeOf(ScratchFolder() + QStringLiteral("/a")), 0755);
    EXPECT_EQ(ModeOf(ScratchFolder() + QStringLiteral("/a/b")), 0755);
}

TEST_F(WinRootsTest, FoldersThatCannotBeMadePrivateAreNotUsed)
{
    // Without a bundle the folders lie below TMPDIR and XDG_RUNTIME_DIR, where another
    // user may have put something of his in their place.
    const QString scratch = ScratchFolder();
    const QString elsewhere = scratch + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(scratch + QStringLiteral("/xdg")));
    // The two names differ in form: the temp folder carries the effective user id, as in
    // folvane-1000, because TMPDIR may be shared between users, while the runtime folder has a
    // fixed name.
    const QString temp = scratch + QStringLiteral("/folvane-") + QString::number(::geteuid());
    const QString runtime = scratch + QStringLiteral("/xdg/folvane");
    ScopedEnv bundle("FOLVANE_ROOT", "");
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(scratch));
    ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(scratch + QStringLiteral("/xdg")));

    // Runs the same checks for each kind of obstacle. Everything that depends on the two folders
    // must report failure by its own empty, null or zero result instead of falling back to another
    // place.
    auto nothingUsable = [&](const char* what) {
        win::ResetRoots();
        EXPECT_TRUE(win::UserTempFolder().isEmpty()) << what;
        EXPECT_TRUE(win::RuntimeFolder().isEmpty()) << what;
        // Cleared so that the access error checked below must have been set by GetTempPath.
        win::SetLastError(0);
        EXPECT_TRUE(win::GetTempPath().isEmpty()) << what;
        EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED) << what;
        EXPECT_EQ(win::CreateMutex(true, QStringLiteral("TKesLXServer000")), nullptr) << what;
        EXPECT_FALSE(win::MutexExists(QStringLiteral("TKesLXServer000"))) << what;
        win::WindowParams params;
        params.className = QStringLiteral("TKesLXServer000");
        EXPECT_EQ(win::CreateWindow(params), 0u) << what;
        EXPECT_EQ(win::RegisterWindowMessage(QStringLiteral("WM_LXSERVER_MESSAGE")), 0u) << what;
        // The links point here, so a single entry, hidden ones included, would mean that something
        // was written through them.
        EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << what;
    };

    ASSERT_TRUE(QFile::link(elsewhere, temp));
    ASSERT_TRUE(QFile::link(elsewhere, runtime));
    nothingUsable("links");

    // Only root can give a folder to another user, so other accounts skip this part. Mode 0777
    // leaves the owner as the reason for the refusal, not missing access.
    if (::geteuid() == 0) {
        ASSERT_TRUE(QFile::remove(temp));
        ASSERT_TRUE(QFile::remove(runtime));
        for (const QString& path : {temp, runtime}) {
            ASSERT_TRUE(QDir().mkpath(path));
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
        }
        nothingUsable("folders of another user");
        EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        EXPECT_TRUE(QDir(runtime).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // Once the places are free, the folders are made there and used.
    QFile::remove(temp);
    QFile::remove(runtime);
    // Real folders, left by the root-only part, are not deleted by QFile::remove and go here. The
    // links have to be gone by now, or the recursive removal would work on the folder they point
    // to.
    QDir(temp).removeRecursively();
    QDir(runtime).removeRecursively();
    win::ResetRoots();
    EXPECT_EQ(win::UserTempFolder(), temp);
    EXPECT_EQ(win::RuntimeFolder(), runtime);
    EXPECT_EQ(ModeOf(runtime), 0700);
}

TEST_F(WinRootsTest, TwoBundlesNeverSeeEachOthersFiles)
{
    const QString a = MakeRoot(QStringLiteral("pcA"));
    const QString b = MakeRoot(QStringLiteral("pcB"));
    UseRoot(a);
    const QString tempA = win::UserTempFolder();
    WriteFile(tempA + QStringLiteral("/note.txt"), "A");
    WriteFile(win::CommonAppDataFolder() + QStringLiteral("/data.txt"), "A");
    UseRoot(b);
    // Switching the root must move the temp folder as well; otherwise the missing files below
    // would prove nothing about separation.
    EXPECT_NE(win::UserTempFolder(), tempA);
    EXPECT_FALSE(QFileInfo::exists(win::UserTempFolder() + QStringLiteral("/note.txt")));
    EXPECT_FALSE(QFileInfo::exists(win::CommonAppDataFolder() + QStringLiteral("/data.txt")));
    EXPECT_FALSE(win::RuntimeFolder().startsWith(a));
}

TEST_F(WinRootsTest, NamesFollowTheOverrides)
{
    {
        // The inner block bounds the overrides, so the checks after it look at the names of the
        // machine itself.
        ScopedEnv pc("FOLVANE_COMPUTERNAME", "PC-OSAKA");
        ScopedEnv user("FOLVANE_USERNAME", "hanako");
        EXPECT_EQ(win::GetComputerName(), QStringLiteral("PC-OSAKA"));
        EXPECT_EQ(win::GetUserName(), QStringLiteral("hanako"));
        EXPECT_EQ(win::GetUserNameSamCompatible(), QStringLiteral("PC-OSAKA\\hanako"));
        // The user name is the last part of the path, which gives two users of one bundle separate
        // temp folders.
        EXPECT_TRUE(win::UserTempFolder().endsWith(QStringLiteral("/tmp/hanako")));
    }
    EXPECT_FALSE(win::GetComputerName().isEmpty());
    // A host name such as pc1.lan must not come through with its domain.
    EXPECT_FALSE(win::GetComputerName().contains(QLatin1Char('.')));
    EXPECT_FALSE(win::GetUserName().isEmpty());
}

TEST_F(WinRootsTest, SystemFacts)
{
    QUuid id;
    QString a = win::CreateUuidText(&id);
    QString b = win::CreateUuidText();
    // Lower case and without braces: groups of 8, 4, 4, 4 and 12 digits, 36 characters with the
    // hyphens.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                    .match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
    EXPECT_EQ(id.toString(QUuid::WithoutBraces), a);

    win::OSVERSIONINFO v;
    ASSERT_TRUE(win::RtlGetVersion(v));
    EXPECT_EQ(v.dwPlatformId, win::VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(v.dwMajorVersion, 10u);
    // Windows 11 also reports major version 10 and begins at build 22000, so this bound is what
    // makes the answer a Windows 10.
    EXPECT_LT(v.dwBuildNumber, 22000u);
    EXPECT_EQ(win::IsUserAnAdmin(), ::geteuid() == 0);

    // The folder of the running program, without links.
    const QString folder = win::ProgramFolder();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/win_tests")).isExecutable()) << folder.toStdString();
    EXPECT_EQ(QFileInfo(folder).canonicalFilePath(), folder);
}

TEST_F(WinRootsTest, ErrnoMapsToWindowsErrors)
{
    const QString dir = ScratchFolder();
    WriteFile(dir + QStringLiteral("/plain.txt"), "x");
    // For ENOENT the path decides. missing.txt has an existing parent folder, so the file is what
    // is missing; below nofolder, or below plain.txt, which is a file, the path is at fault.
    // Without a path the answer is the missing file. The other rows pass no path and depend on the
    // errno value alone.
    struct Case {
        int err;
        QString path;
        win::DWORD expected;
    } cases[] = {
        {ENOENT, dir + QStringLiteral("/missing.txt"), win::ERROR_FILE_NOT_FOUND},
        {ENOENT, dir + QStringLiteral("/nofolder/missing.txt"), win::ERROR_PATH_NOT_FOUND},
        {ENOENT, dir + QStringLiteral("/plain.txt/below"), win::ERROR_PATH_NOT_FOUND},
        {ENOENT, QString(), win::ERROR_FILE_NOT_FOUND},
        {ENOTDIR, QString(), win::ERROR_PATH_NOT_FOUND},
        {EACCES, QString(), win::ERROR_ACCESS_DENIED},
        {EPERM, QString(), win::ERROR_ACCESS_DENIED},
        {EEXIST, QString(), win::ERROR_FILE_EXISTS},
        {ENOSPC, QString(), win::ERROR_DISK_FULL},
        {EDQUOT, QString(), win::ERROR_DISK_FULL},
        {EROFS, QString(), win::ERROR_WRITE_PROTECT},
        {ENOTEMPTY, QString(), win::ERROR_DIR_NOT_EMPTY},
        {ENAMETOOLONG, QString(), win::ERROR_FILENAME_EXCED_RANGE},
        {ENETDOWN, QString(), win::ERROR_NETWORK_UNREACHABLE},
        {ENETUNREACH, QString(), win::ERROR_NETWORK_UNREACHABLE},
        {EHOSTUNREACH, QString(), win::ERROR_HOST_UNREACHABLE},
        {ECONNREFUSED, QString(), win::ERROR_CONNECTION_REFUSED},
        {ESTALE, QString(), win::ERROR_NETNAME_DELETED},
        {ECONNRESET, QString(), win::ERROR_NETNAME_DELETED},
        {ETIMEDOUT, QString(), win::ERROR_UNEXP_NET_ERR},
        {0, QString(), win::ERROR_SUCCESS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::ErrorFromErrno(c.err, c.path), c.expected)
            << "errno " << c.err << " " << c.path.toStdString();
}

TEST_F(WinRootsTest, LastErrorBelongsToTheThread)
{
    win::SetLastError(win::ERROR_ACCESS_DENIED);
    // Starts at 1 so that the ERROR_SUCCESS expected later must have been read by the other
    // thread.
    win::DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = win::GetLastError();
        win::SetLastErrorFromErrno(ENOSPC, QString());
    });
    // Joining first makes it legal to read seenByOther here, and ensures that the other thread has
    // already set its own error when this thread's value is checked.
    other.join();
    EXPECT_EQ(seenByOther, win::ERROR_SUCCESS);
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    errno = EEXIST;
    // Without arguments the code is taken from errno, which is therefore set directly before:
    // library calls in between could change it.
    EXPECT_EQ(win::SetLastErrorFromErrno(), win::ERROR_FILE_EXISTS);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_EXISTS);
}
