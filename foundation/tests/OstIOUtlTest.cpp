/*
 * Exercises the file, folder, search, log and library routines against real files in a scratch
 * folder, and checks return values, error codes and what is left on disk. Tests built on the
 * IOUtlTest fixture hook the process-wide retry manager, so a question a routine would put to the
 * user lands in a list instead, and a scripted answer decides whether the routine tries again.
 * Plain path tests need no disk and run without the fixture. Cases that depend on several
 * processes start the ostiohelper program and keep in step with it through lines such as HELD,
 * RELEASE and DONE. The manager's hooks and the default log file outlive a single test, so the
 * code that sets them also clears them.
 */
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WinError.h"
#include "WinFiles.h"
#include "WinThreads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

// LoadLibraryAndVersionNote reads these four numbers back out of the running test program, so a
// change here has to be repeated in the strings expected there.
OST_FILE_VERSION(3, 14, 15, 926);

namespace {

// Holds the arguments of one AnswerHook call, so that a test can still look at them after the
// routine has returned.
struct Query {
    win::BYTE mode;
    win::BYTE kind;
    win::DWORD error;
    QString file;
    QString file2;
};

// Records what the file routines ask the process's retry manager, and answers from a
// script (default: cancel).
class IOUtlTest : public FolvaneTest {
protected:
    // The hook stored here captures this fixture, and the manager belongs to the process, so the
    // hook must not outlive the test; TearDown removes it.
    void SetUp() override
    {
        FolvaneTest::SetUp();
        dir_ = ScratchFolder() + QStringLiteral("/io");
        QDir().mkpath(dir_);
        auto* manager = OstGetIOAccessRetryManager();
        // Without a filter, the manager's own rules decide which errors reach the hook. A test
        // that wants to see more calls OfferEverything.
        manager->ErrorFilter = nullptr;
        manager->AnswerHook = [this](win::BYTE mode, win::BYTE kind, win::DWORD error, const QString& file,
                                     const QString& file2, win::BYTE& answer) {
            // The query is stored before onQuery_ runs, because the script is handed the list's
            // last entry and the test counts entries afterwards.
            queries_.push_back({mode, kind, error, file, file2});
            answer = 0;
            if (onQuery_)
                answer = onQuery_(queries_.back());
            return true;
        };
    }
    void TearDown() override
    {
        // AnswerHook holds a pointer to this fixture. Left in place, a retry in a later test would
        // call into an object that has been destroyed.
        auto* manager = OstGetIOAccessRetryManager();
        manager->AnswerHook = nullptr;
        manager->ErrorFilter = nullptr;
        manager->SetPromptWindow(0);
        FolvaneTest::TearDown();
    }
    // Every error counts as worth a retry, so that a query shows what a routine offers.
    void OfferEverything()
    {
        // The filter ignores mode, kind and error, so when a test using it still finds queries_
        // empty, the routine itself chose not to ask.
        OstGetIOAccessRetryManager()->ErrorFilter = [](win::BYTE, win::BYTE, win::DWORD, bool& retryable) {
            retryable = true;
        };
    }
    // Joins with a plain slash and does no cleaning, so masks such as *.txt, nested names and
    // trailing slashes reach the routine under test exactly as written.
    QString P(const QString& name) const { return dir_ + QLatin1Char('/') + name; }

    QString dir_;
    std::vector<Query> queries_;
    // When empty, the hook answers 0. When set, it runs inside the routine under test and may
    // change files before it answers, as RetryAnswerRepeatsTheWholeAttempt does.
    std::function<win::BYTE(const Query&)> onQuery_;
};

} // namespace

TEST(OstIOUtlPaths, LongPathPrefixes)
{
    const QString local250 = QStringLiteral("C:\\") + QString(247, QLatin1Char('a'));
    ASSERT_EQ(local250.size(), 250);
    // Blanks around the path go first, then the UNC form of the prefix shrinks to two backslashes,
    // giving \\srv\share\a. Removing just the four leading characters would leave a path starting
    // with UNC.
    EXPECT_EQ(OstRemoveLongPathPrefix(QStringLiteral("  \\\\?\\UNC\\srv\\share\\a ")), QStringLiteral("\\\\srv\\share\\a"));
    // The UNC marker is recognised in lower case too.
    EXPECT_EQ(OstRemoveLongPathPrefix(QStringLiteral("\\\\?\\unc\\srv\\x")), QStringLiteral("\\\\srv\\x"));
    EXPECT_EQ(OstRemoveLongPathPrefix(QStringLiteral("\\\\?\\C:\\x")), QStringLiteral("C:\\x"));
    EXPECT_EQ(OstRemoveLongPathPrefix(QStringLiteral("/data/x\t")), QStringLiteral("/data/x"));
    // POSIX paths need no long form at any length.
    const QString longPath = QStringLiteral("/") + QString(400, QLatin1Char('b'));
    EXPECT_EQ(OstAddLongPathPrefix(longPath, false), longPath);
    // Even with the flag set, a POSIX path gets no prefix; the one change is the trimming of the
    // blanks.
    EXPECT_EQ(OstAddLongPathPrefix(QStringLiteral(" /a/b "), true), QStringLiteral("/a/b"));
    EXPECT_EQ(OstStripPathPrefix(QStringLiteral("/data/a:b")), QStringLiteral("/data/a:b"));
}

TEST(OstIOUtlPaths, TrailingDelimiters)
{
    // Both routines trim blanks and change nothing on a second call. An empty path stays empty,
    // since adding a slash would turn it into the root, and the root keeps its slash when
    // delimiters are removed, since it would otherwise become empty.
    struct Case {
        const char* in;
        const char* include;
        const char* exclude;
    } cases[] = {
        {"", "", ""},
        {"/", "/", "/"},
        {"/a", "/a/", "/a"},
        {"/a/b/", "/a/b/", "/a/b"},
        {" /a/b ", "/a/b/", "/a/b"},
        {"./x/", "./x/", "./x"},
        {"a", "a/", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OstIncludeTrailingBackslash(QString::fromUtf8(c.in)), QString::fromUtf8(c.include)) << c.in;
        EXPECT_EQ(OstExcludeTrailingBackslash(QString::fromUtf8(c.in)), QString::fromUtf8(c.exclude)) << c.in;
    }
}

TEST(OstIOUtlPaths, InvalidCharsAndRelativePaths)
{
    // With false, separators and the colon go as well: nine characters are dropped and the ten
    // letters stay. With true, as in the next check, the slash and the colon survive as parts of a
    // path while * and ? still go.
    EXPECT_EQ(OstRemoveInvalidFileNameChars(QStringLiteral("a/b*c?d\"e<f>g|h\\i:j"), false),
              QStringLiteral("abcdefghij"));
    EXPECT_EQ(OstRemoveInvalidFileNameChars(QStringLiteral("/x:y/na*me?.txt"), true), QStringLiteral("/x:y/name.txt"));

    // The way up is counted from the base folder. For /a/x/d.txt seen from /a/b/c the common part
    // is /a, so b and c cost two "../" and x/d.txt follows. A trailing slash on the base makes no
    // difference, equal paths give "./", and a path that is already relative comes back unchanged.
    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {"/a/b", "/a/b", "./"},
        {"/a/b/c.txt", "/a/b", "c.txt"},
        {"/a/b/c/d.txt", "/a/b/", "c/d.txt"},
        {"/a/x/d.txt", "/a/b/c", "../../x/d.txt"},
        {"/A/b.txt", "/a", "../A/b.txt"}, // names differ in case on this platform
        {"rel/d.txt", "/a", "rel/d.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstGetRelativePath(QString::fromUtf8(c.path), QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.expected))
            << c.path << " from " << c.base;
}

TEST_F(IOUtlTest, RootsDrivesModulesAndFolders)
{
    // The path names a folder that does not exist, so the root has to be found without the whole
    // path being present; it must be the volume that holds the scratch folder, with a closing
    // slash.
    const QString root = OstExtractPathRoot(P(QStringLiteral("missing/deeper")));
    EXPECT_EQ(root, OstIncludeTrailingBackslash(win::GetVolumePathName(dir_)));
    EXPECT_TRUE(root.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(OstIsDriveReady(P(QStringLiteral("x"))));
    EXPECT_EQ(OstGetDriveKind(P(QStringLiteral("x"))), 3);
    EXPECT_EQ(OstGetDriveKind(QString()), 0);

    EXPECT_EQ(OstGetExeFileName(), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    EXPECT_EQ(OstGetModuleFileName(-1), OstGetExeFileName()); // the unit is linked into the program
    const QString temp = OstGetTempFolder();
    EXPECT_TRUE(temp.endsWith(QLatin1Char('/')));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(temp).constData(), &st), 0);
    // The mask keeps the nine permission bits. 0700 means that the owner alone may list, enter or
    // write the temporary folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(OstSearchPath(QStringLiteral("sh")).endsWith(QStringLiteral("/sh")));
    EXPECT_TRUE(OstSearchPath(QStringLiteral("no-such-program-here")).isEmpty());

    // The folder part has no closing slash except for the root itself. A path that ends in a slash
    // is all folder and has an empty name, and a bare name has an empty folder.
    const struct {
        const char* path;
        const char* dir;
        const char* name;
    } parts[] = {
        {"/data/Folvane Database/folowner.xml", "/data/Folvane Database", "folowner.xml"},
        {"/folrefer.xml", "/", "folrefer.xml"},
        {"/data/sub/", "/data/sub", ""},
        {"plain.txt", "", "plain.txt"},
    };
    for (const auto& p : parts) {
        EXPECT_EQ(OstExtractFileDir(QString::fromUtf8(p.path)), QString::fromUtf8(p.dir)) << p.path;
        EXPECT_EQ(OstExtractFileName(QString::fromUtf8(p.path)), QString::fromUtf8(p.name)) << p.path;
    }
}

TEST_F(IOUtlTest, ExistenceTestsTellMissingFromUnreadable)
{
    WriteFile(P(QStringLiteral("file.txt")), "12345");
    QDir().mkpath(P(QStringLiteral("folder")));

    // In modes 0 and 1 a missing entry is a normal result: error 0 with exists false. Mode 2
    // reports it as an error, 2 when the last name is missing and 3 when a folder on the way is.
    // An entry of the other type, such as a folder tested as a file, gives error 0 and exists
    // false.
    struct Case {
        QString path;
        win::BYTE mode;
        win::DWORD fileError;
        bool fileExists;
        win::DWORD dirError;
        bool dirExists;
    } cases[] = {
        {P(QStringLiteral("file.txt")), 1, 0, true, 0, false},
        {P(QStringLiteral("folder")), 1, 0, false, 0, true},
        {P(QStringLiteral("missing")), 1, 0, false, 0, false},
        {P(QStringLiteral("missing")), 2, 2, false, 2, false},
        {P(QStringLiteral("nofolder/missing")), 0, 0, false, 0, false},
        {P(QStringLiteral("nofolder/missing")), 2, 3, false, 3, false},
        {P(QStringLiteral("wild*card")), 2, 0, false, 0, false}, // 123 is a missing name in every mode
    };
    for (const Case& c : cases) {
        bool exists = true;
        EXPECT_EQ(OstCheckFileExists(c.path, exists, c.mode), c.fileError) << c.path.toStdString();
        EXPECT_EQ(exists, c.fileExists) << c.path.toStdString();
        // Seeding with the opposite of the expected value makes a routine that leaves its output
        // untouched fail the check below.
        exists = !c.dirExists;
        EXPECT_EQ(OstCheckDirectoryExists(c.path, exists, c.mode), c.dirError) << c.path.toStdString();
        EXPECT_EQ(exists, c.dirExists) << c.path.toStdString();
    }
    // Mode 2 asked the manager once per missing entry, with the kinds of the two tests.
    ASSERT_EQ(queries_.size(), 4u);
    // Two missing paths in mode 2, each put to two tests, make the four queries; the wild*card row
    // adds none. Entries 0 and 1 come from the path with error 2, entries 2 and 3 from the one
    // with error 3.
    EXPECT_EQ(queries_[0].kind, miarcFILEEXISTS);
    EXPECT_EQ(queries_[1].kind, miarcDIREXISTS);
    EXPECT_EQ(queries_[2].error, 3u);

    EXPECT_TRUE(OstFileExists(P(QStringLiteral("file.txt"))));
    EXPECT_FALSE(OstFileExists(P(QStringLiteral("folder"))));
    // A trailing slash does not stop a folder from being found.
    EXPECT_TRUE(OstDirectoryExists(P(QStringLiteral("folder/"))));
    EXPECT_TRUE(OstFileExistsOnReadyDrive(P(QStringLiteral("file.txt"))));
    EXPECT_TRUE(OstDirectoryExistsOnReadyDrive(P(QStringLiteral("folder"))));
}

TEST_F(IOUtlTest, FileInformationAndTimes)
{
    const QString f = P(QStringLiteral("info.bin"));
    WriteFile(f, QByteArray(3000, 'x'));
    bool exists = false;
    win::DWORD attributes = 0;
    std::int64_t size = 0;
    TOstDosDateTime age = 0;
    ASSERT_EQ(OstGetFileInfo(f, exists, attributes, size, age, 1), 0u);
    EXPECT_TRUE(exists);
    EXPECT_EQ(attributes, win::FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(size, 3000);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
    // The file system keeps finer times than the DOS format can, so the expected value goes
    // through the same conversion instead of being compared in seconds.
    EXPECT_EQ(win::DWORD(age), win::DosDateTimeOf(win::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)));

    // A folder is no file, and a file no folder.
    EXPECT_EQ(OstGetFileInfo(dir_, exists, attributes, size, age, 1), 0u);
    // exists was true from the call before, so this also shows that the routine writes the flag
    // when it finds the wrong type.
    EXPECT_FALSE(exists);
    EXPECT_EQ(OstGetDirectoryInfo(f, exists, attributes, size, age, 1), 0u);
    EXPECT_FALSE(exists);
    EXPECT_EQ(OstGetDirectoryInfo(dir_, exists, attributes, size, age, 1), 0u);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(attributes & win::FILE_ATTRIBUTE_DIRECTORY);

    // A DOS time set is read back as it was set, and as a date-time.
    const TOstDosDateTime set = OstDateTimeToDosDateTime(win::SystemTimeToDateTime({2021, 7, 0, 14, 9, 26, 52, 0}));
    // DOS times count seconds in steps of two. The 52 seconds used here are even and survive the
    // round trip; an odd value would not come back as it was set.
    ASSERT_TRUE(OstSetFileAge(f, set, 0));
    TOstDosDateTime read = 0;
    ASSERT_TRUE(OstGetFileAge(f, read, 0));
    EXPECT_EQ(read, set);
    win::TDateTime when = 0;
    ASSERT_TRUE(OstGetFileSizeAndTime(f, size, when, 0));
    win::SYSTEMTIME t;
    ASSERT_TRUE(win::DateTimeToSystemTime(when, t));
    // The fields are compared one by one without the weekday. That is the third member of
    // SYSTEMTIME, given as 0 above, so the 14 after it is the day of the month.
    EXPECT_EQ(std::vector<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}),
              std::vector<int>({2021, 7, 14, 9, 26, 52}));
    EXPECT_FALSE(OstGetFileDateTime(P(QStringLiteral("missing")), when, 0));
    // when still held the 2021 date, so a zero here proves that a failed read clears the output
    // rather than leaving an old time behind.
    EXPECT_EQ(when, 0.0);
    EXPECT_FALSE(OstSetFileAge(P(QStringLiteral("missing")), set, 1));
    // Setting the time of a missing file: mode 1 does not offer a missing file...
    EXPECT_TRUE(queries_.empty());
    // ...mode 2 does, with its kind.
    EXPECT_FALSE(OstSetFileAge(P(QStringLiteral("missing")), set, 2));
    ASSERT_EQ(queries_.size(), 1u);
    EXPECT_EQ(queries_[0].kind, miarcFILESETDATE);
    EXPECT_EQ(queries_[0].error, 2u);

    // The time of one file copied to another.
    const QString g = P(QStringLiteral("other.bin"));
    WriteFile(g, "y");
    // The first name is the source and the second the target. g was written just now, so reading
    // back the 2021 time shows that it really was changed.
    ASSERT_TRUE(OstCopyFileTime(f, g, false, 0));
    TOstDosDateTime copied = 0;
    ASSERT_TRUE(OstGetFileAge(g, copied, 0));
    EXPECT_EQ(copied, set);
    EXPECT_FALSE(OstCopyFileTime(f, P(QStringLiteral("missing")), false, 0));
}

TEST_F(IOUtlTest, DeleteRenameAndCopy)
{
    const QString a = P(QStringLiteral("a.txt"));
    const QString b = P(QStringLiteral("b.txt"));
    WriteFile(a, "alpha");
    WriteFile(b, "beta");

    // Delete: a missing file and a folder count as gone; a read-only file goes too.
    EXPECT_TRUE(OstDeleteFile(P(QStringLiteral("missing")), 1));
    // The call reports success without removing anything: to a routine that deletes files, a
    // folder means there is no file of that name. The next check confirms that the folder is still
    // there.
    EXPECT_TRUE(OstDeleteFile(dir_, 1));
    EXPECT_TRUE(QFileInfo(dir_).isDir());
    const QString ro = P(QStringLiteral("ro.txt"));
    WriteFile(ro, "ro");
    // The attribute has to be cleared or bypassed by the delete itself, as the test does nothing
    // to make the file writable again.
    ASSERT_TRUE(win::SetFileAttributes(ro, win::FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(OstDeleteFile(ro, 0));
    EXPECT_FALSE(QFileInfo::exists(ro));

    // Rename never replaces unless asked to.
    EXPECT_FALSE(OstRenameFile(a, b, false, 1));
    EXPECT_EQ(ReadFile(a), QByteArray("alpha"));
    EXPECT_EQ(ReadFile(b), QByteArray("beta"));
    // The third argument allows replacement. The source name is gone afterwards and the target
    // holds the source's text, which makes this a move and not a copy.
    EXPECT_TRUE(OstRenameFile(a, b, true, 1));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(ReadFile(b), QByteArray("alpha"));
    EXPECT_FALSE(OstRenameFile(P(QStringLiteral("missing")), a, false, 1));

    // Copy: the simple copy refuses an existing target without asking; the full copy
    // replaces even a read-only one and keeps the time.
    OfferEverything();
    WriteFile(a, "new");
    EXPECT_FALSE(OstCopyFileSimple(a, b, true, 1));
    // The reason for the refusal must still be in the thread's last error after the routine has
    // returned, so its own clean-up may not overwrite it.
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_EXISTS);
    EXPECT_TRUE(queries_.empty());
    EXPECT_EQ(ReadFile(b), QByteArray("alpha"));
    ASSERT_TRUE(win::SetFileAttributes(b, win::FILE_ATTRIBUTE_READONLY));
    // Gives the source an old time, 2 January 2019 03:04:06, so the equal ages checked below
    // cannot come from both files having been written at about the same moment.
    ASSERT_TRUE(OstSetFileAge(a, OstDateTimeToDosDateTime(win::SystemTimeToDateTime({2019, 1, 0, 2, 3, 4, 6, 0})), 0));
    EXPECT_TRUE(OstCopyFile(a, b, false, true, 1));
    EXPECT_EQ(ReadFile(b), QByteArray("new"));
    TOstDosDateTime ageA = 0;
    TOstDosDateTime ageB = 0;
    ASSERT_TRUE(OstGetFileAge(a, ageA, 0));
    ASSERT_TRUE(OstGetFileAge(b, ageB, 0));
    EXPECT_EQ(ageA, ageB);
    EXPECT_TRUE(OstCopyFileSimple(a, P(QStringLiteral("c.txt")), true, 1));
    // A missing source or target folder is a plain failure.
    EXPECT_FALSE(OstCopyFile(P(QStringLiteral("missing")), b, false, false, 0));
    EXPECT_FALSE(OstCopyFile(a, P(QStringLiteral("nofolder/x")), false, false, 0));
    // Queries so far came only from existence tests of mode 1, which found everything
    // or met plain missing entries; none was offered.
    EXPECT_TRUE(queries_.empty());
}

TEST_F(IOUtlTest, FolderCreationAndRemoval)
{
    // The bare root is refused, although it exists. The root of another mounted file system is
    // accepted, as FolderCreationThroughAnotherFileSystem shows.
    EXPECT_FALSE(OstForceDirectories(QStringLiteral("/"), false, 1));
    const QString deep = P(QStringLiteral("one/two/three"));
    EXPECT_TRUE(OstForceDirectories(deep + QLatin1Char('/'), false, 1));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(OstForceDirectories(deep, false, 1)); // existing folders are fine
    // This routine returns an error code and not a success flag, so 0 is the good result, and a
    // folder that already exists counts as good.
    EXPECT_EQ(OstCreateDirectory(P(QStringLiteral("one")), false), 0u);

    // A file in the way is the error handed to the manager.
    WriteFile(P(QStringLiteral("blocker")), "x");
    OfferEverything();
    EXPECT_FALSE(OstForceDirectories(P(QStringLiteral("blocker/sub")), false, 1));
    ASSERT_EQ(queries_.size(), 1u);
    EXPECT_EQ(queries_[0].kind, miarcDIRCREATE);
    // The exact code is left open; what matters is that the manager gets a real error and not 0.
    EXPECT_NE(queries_[0].error, 0u);
    // The next count starts from zero, while the filter that offers every error stays in force for
    // the removal checks.
    queries_.clear();

    // Removal: a folder that is not empty stays and its error is offered.
    EXPECT_FALSE(OstRemoveDirectory(P(QStringLiteral("one/two")), 1));
    // one/two still contains three, so the system refuses the removal and the single query carries
    // that reason.
    ASSERT_EQ(queries_.size(), 1u);
    EXPECT_EQ(queries_[0].kind, miarcDIRDELETE);
    EXPECT_EQ(queries_[0].error, win::ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(OstRemoveDirectory(deep + QLatin1Char('/'), 1));
    EXPECT_FALSE(QFileInfo::exists(deep));
    // Removing a folder that is gone is a failure, unlike OstDeleteFile, which reports success for
    // a missing file.
    EXPECT_FALSE(OstRemoveDirectory(deep, 1)); // no longer there
}

TEST_F(IOUtlTest, FolderCreationThroughAnotherFileSystem)
{
    // A mount point is a folder like any other, and a folder reached through a link into
    // another file system is made where the link leads.
    const QString shm = QStringLiteral("/dev/shm");
    // The test makes sense just where /dev/shm is a mount of its own. Its root must then be the
    // path itself plus a slash; otherwise, or when it cannot be written to, the test is skipped.
    if (OstExtractPathRoot(shm) != shm + QLatin1Char('/') || !QFileInfo(shm).isWritable())
        GTEST_SKIP() << "needs a writable file system mounted at /dev/shm";
    // Qt replaces the XXXXXX with a unique ending and removes the folder with its contents when
    // the object goes out of scope.
    QTemporaryDir target(shm + QStringLiteral("/ostio-XXXXXX"));
    ASSERT_TRUE(target.isValid());
    EXPECT_TRUE(OstForceDirectories(shm + QLatin1Char('/'), false, 0));
    // /dev/shm/dev/shm would appear if the path were wrongly appended to the root of its own file
    // system.
    EXPECT_FALSE(QFileInfo::exists(shm + shm));

    const QString link = P(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target.path(), link));
    // The link lies in the scratch folder while a and b must be created in the folder it points
    // to. The last check of this test looks for a copy of the scratch path under /dev/shm, which a
    // mix-up of the two roots would leave.
    ASSERT_TRUE(OstForceDirectories(link + QStringLiteral("/a/b"), false, 0));
    EXPECT_TRUE(QFileInfo(target.path() + QStringLiteral("/a/b")).isDir());
    EXPECT_FALSE(QFileInfo::exists(shm + dir_));
}

TEST_F(IOUtlTest, RetryAnswerRepeatsTheWholeAttempt)
{
    const QString late = P(QStringLiteral("late.txt"));
    int asked = 0;
    // The first query answers retry while the file is still missing; the second creates the file
    // and answers retry, so the third attempt succeeds after two queries. A third query would be
    // cancelled, which keeps a routine that never sees the file from looping for ever.
    onQuery_ = [&](const Query& q) -> win::BYTE {
        ++asked;
        if (asked == 2)
            WriteFile(late, "here now");
        return asked < 3 ? miarrRERTY : miarrCANCEL;
    };
    // Mode 2 offers "not found"; the second retry finds the file.
    EXPECT_TRUE(OstFileExists(late, 2));
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(queries_.size(), 2u);
    EXPECT_EQ(queries_[0].file, late);
    EXPECT_EQ(queries_[0].error, 2u);
    // Cancel ends the routine with its failure.
    asked = 10;
    EXPECT_FALSE(OstFileExists(P(QStringLiteral("never")), 2));
    // Starting from 10, the next query counts to 11, which is past the retry range, so it is
    // cancelled at once. Exactly one more query shows that cancel is not followed by another
    // attempt.
    EXPECT_EQ(asked, 11);
}

TEST_F(IOUtlTest, DirectorySearch)
{
    WriteFile(P(QStringLiteral("b.txt")), "1");
    WriteFile(P(QStringLiteral("A.TXT")), "22");
    WriteFile(P(QStringLiteral("c.log")), "333");
    WriteFile(P(QStringLiteral(".hidden.txt")), "4");
    QDir().mkpath(P(QStringLiteral("sub.txt")));
    OfferEverything();

    // Runs a complete search and returns the names in the order found. A first call without a
    // match and a next call past the end finish the loop in the same way, and the record is closed
    // in either case.
    auto names = [&](const QString& mask, win::DWORD attributes) {
        QStringList found;
        TOstSearchRec rec;
        win::DWORD error = OstFindFirst(P(mask), attributes, rec, 2);
        while (error == 0) {
            found << rec.Name;
            error = OstFindNext(rec, 2);
        }
        EXPECT_TRUE(error == win::ERROR_NO_MORE_FILES || error == win::ERROR_FILE_NOT_FOUND) << error;
        OstFindClose(rec);
        return found;
    };
    // Matching ignores case, so A.TXT fits *.txt, and the names are expected in sorted order. With
    // attributes 0, the hidden file and the folder are left out, although both names fit the mask.
    EXPECT_EQ(names(QStringLiteral("*.txt"), 0), QStringList({QStringLiteral("A.TXT"), QStringLiteral("b.txt")}));
    // The attribute bits add entries to the ordinary files instead of replacing them. A name that
    // starts with a dot counts as hidden.
    EXPECT_EQ(names(QStringLiteral("*.txt"), win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_DIRECTORY),
              QStringList({QStringLiteral(".hidden.txt"), QStringLiteral("A.TXT"), QStringLiteral("b.txt"),
                           QStringLiteral("sub.txt")}));

    TOstSearchRec rec;
    ASSERT_EQ(OstFindFirst(P(QStringLiteral("c.log")), 0, rec, 2), 0u);
    EXPECT_EQ(rec.Size, 3);
    EXPECT_EQ(rec.Attr, win::FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(rec.Path, P(QStringLiteral("c.log")));
    // A mask without wildcards finds one entry, and the search must still end with the regular end
    // code, not with a repeat of the same file.
    EXPECT_EQ(OstFindNext(rec, 2), win::ERROR_NO_MORE_FILES);
    OstFindClose(rec);
    OstFindClose(rec); // once only
    // The two failures stay distinct: an existing folder without a match gives file not found, a
    // missing folder gives path not found.
    EXPECT_EQ(OstFindFirst(P(QStringLiteral("*.none")), 0, rec, 2), win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OstFindFirst(P(QStringLiteral("nofolder/*.*")), 0, rec, 2), win::ERROR_PATH_NOT_FOUND);
    // The end and the missing entries are never offered, even in mode 2.
    EXPECT_TRUE(queries_.empty());
}

TEST_F(IOUtlTest, DeleteFilesByMask)
{
    WriteFile(P(QStringLiteral("keep.log")), "k");
    WriteFile(P(QStringLiteral("x.tmp")), "x");
    // The test makes no folder beforehand; it relies on WriteFile to create s1, s1/s2 and s3.
    WriteFile(P(QStringLiteral("s1/y.tmp")), "y");
    WriteFile(P(QStringLiteral("s1/s2/z.tmp")), "z");
    WriteFile(P(QStringLiteral("s3/w.tmp")), "w");
    WriteFile(P(QStringLiteral("s3/other.dat")), "o");

    EXPECT_TRUE(OstDeleteFiles(P(QStringLiteral("*.tmp")), false, 0));
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("x.tmp"))));
    EXPECT_TRUE(QFileInfo::exists(P(QStringLiteral("s1/y.tmp"))));

    // The mask is now applied in subfolders too. Once z.tmp is gone s2 is empty and goes, and with
    // y.tmp gone as well s1 follows, so folders have to be handled from the deepest upwards.
    EXPECT_TRUE(OstDeleteFiles(P(QStringLiteral("*.tmp")), true, 0));
    EXPECT_TRUE(QFileInfo::exists(P(QStringLiteral("keep.log"))));
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("s1")))); // emptied folders go
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("s3/w.tmp"))));
    EXPECT_TRUE(QFileInfo::exists(P(QStringLiteral("s3/other.dat")))); // a folder with other files stays

    // Links in the tree go by themselves: what they point to is somebody else's.
    const QString outside = ScratchFolder() + QStringLiteral("/outside");
    WriteFile(outside + QStringLiteral("/precious.tmp"), "p");
    ASSERT_TRUE(QFile::link(outside, P(QStringLiteral("s4"))));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/precious.tmp"), P(QStringLiteral("alias.tmp"))));
    TOstSearchRec rec;
    ASSERT_EQ(OstFindFirst(P(QStringLiteral("s4")), 0x3F, rec, 0), 0u);
    // A link to a folder carries both bits, so the directory bit alone does not tell a real
    // subfolder from a link that leads out of the tree.
    EXPECT_EQ(rec.Attr & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_REPARSE_POINT),
              win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_REPARSE_POINT);
    OstFindClose(rec);
    EXPECT_TRUE(OstDeleteFiles(P(QStringLiteral("*.tmp")), true, 0));
    // Asks about the link itself. An existence test would follow it to the outside folder, which
    // is still there, and would say nothing about the link.
    EXPECT_FALSE(QFileInfo(P(QStringLiteral("s4"))).isSymLink());
    EXPECT_FALSE(QFileInfo(P(QStringLiteral("alias.tmp"))).isSymLink());
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/precious.tmp")), QByteArray("p"));
}

TEST_F(IOUtlTest, CompareFiles)
{
    QByteArray big(5000, 'q');
    WriteFile(P(QStringLiteral("a")), big);
    WriteFile(P(QStringLiteral("b")), big);
    // Index 4999 is the last byte of 5000. The sizes stay equal, so the difference can be found
    // just by reading to the very end.
    big[4999] = 'r'; // differs in the last, short block
    WriteFile(P(QStringLiteral("c")), big);
    WriteFile(P(QStringLiteral("d")), "short");
    WriteFile(P(QStringLiteral("e0")), "");
    WriteFile(P(QStringLiteral("e1")), "");

    // result tells whether a comparison could be made, same what it found. One missing file is a
    // valid comparison with the answer "different", two missing files are a failure, and two empty
    // files are equal. m1 and m2 are never created.
    struct Case {
        const char* a;
        const char* b;
        bool result;
        bool same;
    } cases[] = {
        {"a", "b", true, true}, {"a", "c", true, false}, {"a", "d", true, false},
        {"e0", "e1", true, true}, {"a", "m1", true, false},
        {"m1", "m2", false, false}, // two missing files have nothing to open
        {"a", "a", true, true},
    };
    for (const Case& c : cases) {
        bool same = !c.same;
        EXPECT_EQ(OstCompareFiles(P(QString::fromUtf8(c.a)), P(QString::fromUtf8(c.b)), same, 1), c.result)
            << c.a << " " << c.b;
        EXPECT_EQ(same, c.same) << c.a << " " << c.b;
    }
    bool same = true;
    EXPECT_FALSE(OstCompareFiles(QString(), P(QStringLiteral("a")), same, 1));
    // same was seeded with true, so a failed call must set it to false; a caller that looks at
    // this flag alone does not take the files for equal.
    EXPECT_FALSE(same);
}

TEST_F(IOUtlTest, HandleRoutines)
{
    win::HFILE h = win::INVALID_HFILE;
    win::DWORD error = 0;
    EXPECT_FALSE(OstOpenFileRead(QString(), h, error, true, win::OPEN_EXISTING, 0, 1, 1));
    EXPECT_EQ(error, win::ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(OstOpenFileRead(P(QStringLiteral("missing")), h, error, true, win::OPEN_EXISTING, 0, 1, 1));
    EXPECT_EQ(error, win::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(OstOpenFileWrite(P(QStringLiteral("nofolder/x")), h, error, false, win::CREATE_ALWAYS, 0, 1, 1));
    EXPECT_EQ(error, win::ERROR_PATH_NOT_FOUND);
    // Failed opens leave the handle at the invalid value, so there is nothing to close after them.
    EXPECT_EQ(h, win::INVALID_HFILE);

    const QString f = P(QStringLiteral("h.bin"));
    WriteFile(f, "abc");
    // OPEN_ALWAYS on an existing file reports 183, which counts as fine.
    ASSERT_TRUE(OstOpenFileWrite(f, h, error, false, win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_ARCHIVE, 1, 0));
    // error still held the path-not-found code of the previous call, so 0 shows that a successful
    // open resets it.
    EXPECT_EQ(error, 0u);
    std::int64_t size = 0;
    EXPECT_TRUE(OstGetOpenFileSize(h, error, size));
    EXPECT_EQ(size, 3);
    // The opened handle stands at the start of the file. Without this move "de" would overwrite
    // "ab" and give "dec" instead of the "abcde" checked below.
    ASSERT_TRUE(win::SetFilePointerEx(h, 0, nullptr, win::FILE_END));
    EXPECT_EQ(OstWriteFile(h, error, "de", 2), 2u);
    char buffer[8];
    EXPECT_EQ(OstReadFile(h, error, buffer, sizeof(buffer)), 0u); // a write-only handle
    // Returning 0 bytes would look like the end of the file, so the error code is what tells a
    // failed read from a finished one.
    EXPECT_EQ(error, win::ERROR_READ_FAULT);
    OstCloseFileHandle(h);
    // Closing also resets the caller's variable, so the old handle value cannot be used by
    // accident.
    EXPECT_EQ(h, win::INVALID_HFILE);
    EXPECT_EQ(ReadFile(f), QByteArray("abcde"));

    // Code 183 is also left behind by successful opens of existing files, so it is turned into 0,
    // while a real failure such as the sharing violation below passes through unchanged.
    win::SetLastError(win::ERROR_ALREADY_EXISTS);
    EXPECT_EQ(OstGetLastIOError(), 0u);
    win::SetLastError(win::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(OstGetLastIOError(), win::ERROR_SHARING_VIOLATION);
}

TEST_F(IOUtlTest, OpenWaitsForAnotherProcessAndSharingIsNotPrompted)
{
    const QString f = P(QStringLiteral("held.txt"));
    WriteFile(f, "data");
    TestProcess holder;
    ASSERT_TRUE(holder.Start(QStringLiteral("ostiohelper"), {QStringLiteral("hold"), f, QStringLiteral("none")}));
    // Waiting for this line makes sure that the other process already holds the file; otherwise
    // the open below could win the race and succeed.
    ASSERT_FALSE(holder.WaitForLine(QStringLiteral("HELD")).isEmpty());

    // Held without sharing: the open keeps trying until its time-out, then fails with 32,
    // which is not worth a prompt.
    win::HFILE h = win::INVALID_HFILE;
    win::DWORD error = 0;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(OstOpenFileRead(f, h, error, true, win::OPEN_EXISTING, 0, 1, 1));
    EXPECT_EQ(error, win::ERROR_SHARING_VIOLATION);
    // The time-out passed above is one second. The bound is a little lower to allow for
    // differences between the routine's clock and this timer.
    EXPECT_GE(timer.elapsed(), 950);
    EXPECT_TRUE(queries_.empty());
    EXPECT_FALSE(OstDeleteFile(f, 1));
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);

    // Released while the open waits: the open succeeds.
    holder.SendLine(QStringLiteral("RELEASE"));
    // The time-out is now five seconds, which gives the helper time to react. The check holds
    // whether the release comes before the first attempt or during the wait.
    EXPECT_TRUE(OstOpenFileRead(f, h, error, true, win::OPEN_EXISTING, 0, 5, 1));
    EXPECT_EQ(error, 0u);
    OstCloseFileHandle(h);
    EXPECT_TRUE(holder.WaitForExit());
}

TEST_F(IOUtlTest, LoadLibraryAndVersionNote)
{
    // The two flags choose the length of the text: neither gives all four numbers, the first alone
    // gives two, and both together give three.
    EXPECT_EQ(TOstFile::GetVersionText(OstGetExeFileName(), false, false), QStringLiteral("3.14.15.926"));
    EXPECT_EQ(TOstFile::GetVersionText(OstGetExeFileName(), true, false), QStringLiteral("3.14"));
    EXPECT_EQ(TOstFile::GetVersionText(OstGetExeFileName(), true, true), QStringLiteral("3.14.15"));
    // A program without the note, and a file that is no program.
    EXPECT_TRUE(TOstFile::GetVersionText(TestProcess::ProgramPath(QStringLiteral("ostiohelper")), false, false).isEmpty());
    WriteFile(P(QStringLiteral("text")), "not a program");
    EXPECT_TRUE(TOstFile::GetVersionText(P(QStringLiteral("text")), false, false).isEmpty());

    // Libraries come from the given folder or the program's, never from the search path.
    EXPECT_EQ(OstLoadLibrary(QString(), QStringLiteral("libc.so.6")), 0);
    // This location belongs to one processor type and one family of Linux layouts; where it does
    // not exist, the positive half of the test is left out.
    const QString libc = QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6");
    if (QFileInfo::exists(libc)) {
        const std::intptr_t module = OstLoadLibrary(QStringLiteral("/lib/x86_64-linux-gnu"), QStringLiteral("libc.so.6"));
        ASSERT_NE(module, 0);
        // Just the file name is compared, because the folder reported for a loaded library may
        // differ from the one asked for when links are involved.
        EXPECT_EQ(QFileInfo(OstGetModuleFileName(module)).fileName(), QStringLiteral("libc.so.6"));
    }
}

namespace {

// Capture 1 is the process number in eight hexadecimal digits, 2 the line number in brackets or
// nothing, 3 the text. The option at the end lets the dot match a line feed, which a text may
// contain when no carriage return precedes it.
const QRegularExpression kLogLine(QStringLiteral("^") + QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), -1) + QStringLiteral(
    "\\t([0-9A-F]{8})\\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\t(\\(\\d+\\))?\\t(.*)$"),
    QRegularExpression::DotMatchesEverythingOption);

// The lines of a log file: checks the single byte-order mark and the form of every line.
QStringList LogTexts(const QByteArray& bytes, QStringList* numbers = nullptr)
{
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // The search starts behind the first mark. A second one would mean that a writer took a file
    // with content for a new one.
    EXPECT_EQ(bytes.indexOf("\xEF\xBB\xBF", 3), -1);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QStringList texts;
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    // The content ends with a line break, so the split yields one empty piece after it, which is
    // no log line.
    lines.removeLast();
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = kLogLine.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        // Ties the lines to this process, so the helper cannot be used on a log written by other
        // programs.
        EXPECT_EQ(m.captured(1).toUInt(nullptr, 16), win::GetCurrentProcessId());
        if (numbers)
            *numbers << m.captured(2);
        texts << m.captured(3);
    }
    return texts;
}

} // namespace

TEST_F(IOUtlTest, LogLinesAndTheirNumbers)
{
    const QString log = P(QStringLiteral("logs/deeper/app.log")); // the folders are made
    EXPECT_TRUE(OstWriteLog(QStringLiteral("one line"), log, true));
    EXPECT_TRUE(OstWriteLog(QStringLiteral("first\r\nsecond"), log, true));
    EXPECT_TRUE(OstWriteLog(QStringLiteral("only\r\n"), log, true));
    EXPECT_TRUE(OstWriteLog(QStringLiteral("a\r\n\r\nc\r\n"), log, true));
    EXPECT_TRUE(OstWriteLog(QStringLiteral("lone\nLF stays"), log, true));
    QStringList numbers;
    // Texts are cut at CR LF pairs. A closing pair adds no empty line, while the pair in the
    // middle of "a, blank, c" does leave one. A lone line feed is no break and stays inside its
    // text.
    EXPECT_EQ(LogTexts(ReadFile(log), &numbers),
              QStringList({QStringLiteral("one line"), QStringLiteral("first"), QStringLiteral("second"),
                           QStringLiteral("only"), QStringLiteral("a"), QString(), QStringLiteral("c"),
                           QStringLiteral("lone\nLF stays")}));
    // Numbers appear as soon as the text contains a CR LF, even if one line results, as with
    // "only". Texts without such a pair have an empty number field.
    EXPECT_EQ(numbers, QStringList({QString(), QStringLiteral("(1)"), QStringLiteral("(2)"), QStringLiteral("(1)"),
                                    QStringLiteral("(1)"), QStringLiteral("(2)"), QStringLiteral("(3)"), QString()}));
    const QRegularExpressionMatch m = kLogLine.match(QString::fromUtf8(ReadFile(log).mid(3)).section(QStringLiteral("\r\n"), 0, 0));
    ASSERT_TRUE(m.hasMatch());
    // Builds the expected form independently: process 1234, for example, becomes 000004D2, padded
    // to eight digits and in upper case.
    EXPECT_EQ(m.captured(1), QStringLiteral("%1").arg(::getpid(), 8, 16, QLatin1Char('0')).toUpper());
}

TEST_F(IOUtlTest, DefaultLogFile)
{
    // The default belongs to the process and not to the fixture, so a value left by an earlier
    // test has to go before the failing write can be checked.
    OstSetDefaultLogFile(QString());
    EXPECT_FALSE(OstWriteLog(QStringLiteral("nowhere")));
    const QString main = P(QStringLiteral("main.log"));
    const QString side = P(QStringLiteral("side.log"));
    EXPECT_TRUE(OstWriteLog(QStringLiteral("m1"), main)); // becomes the default
    EXPECT_EQ(OstGetDefaultLogFile(), main);
    EXPECT_TRUE(OstWriteLog(QStringLiteral("s1"), side, true)); // a temporary file does not
    EXPECT_TRUE(OstWriteLog(QStringLiteral("m2")));
    EXPECT_EQ(LogTexts(ReadFile(main)), QStringList({QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_EQ(LogTexts(ReadFile(side)), QStringList({QStringLiteral("s1")}));
    // Leaves no default behind that points into this test's folder.
    OstSetDefaultLogFile(QString());
}

TEST_F(IOUtlTest, LogSizeLimitAndReset)
{
    const QString log = P(QStringLiteral("limit.log"));
    struct Case {
        int size;
        bool reset;
    } cases[] = {{1000, false}, {1001, true}};
    for (const Case& c : cases) {
        // Three bytes of mark, size minus five letters and two bytes of line end add up to the
        // wanted size: 995 letters for 1000 bytes.
        const QByteArray old = QByteArray("\xEF\xBB\xBF") + QByteArray(c.size - 5, 'o') + "\r\n";
        ASSERT_EQ(old.size(), c.size);
        WriteFile(log, old);
        // The limit is compared with the size before the write, and strictly: a file of exactly
        // 1000 bytes is appended to and ends up larger, one of 1001 bytes is started afresh.
        EXPECT_TRUE(OstWriteLog(QStringLiteral("new"), log, true, false, 1000));
        const QByteArray now = ReadFile(log);
        if (c.reset) {
            EXPECT_EQ(LogTexts(now), QStringList({QStringLiteral("new")})) << c.size;
        } else {
            // The filler is not in log line form, so LogTexts would reject it; the old bytes and
            // the new ending are checked directly instead.
            EXPECT_TRUE(now.startsWith(old)) << c.size;
            EXPECT_EQ(now.count("\xEF\xBB\xBF"), 1);
            EXPECT_TRUE(now.endsWith("\tnew\r\n"));
        }
    }
    // Reset with an empty text only deletes the file.
    EXPECT_FALSE(OstWriteLog(QString(), log, true, true));
    // The write above returned false because no line was written, but the deletion still took
    // place.
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_TRUE(OstWriteLog(QStringLiteral("again"), log, true, true));
    EXPECT_EQ(LogTexts(ReadFile(log)), QStringList({QStringLiteral("again")}));
}

TEST_F(IOUtlTest, SeveralProcessesShareOneLogWithResets)
{
    const QString log = P(QStringLiteral("shared.log"));
    constexpr int kLines = 200;
    TestProcess writers[4];
    // All writers are started before the first one is waited for, so that their appends and resets
    // can overlap.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(writers[i].Start(QStringLiteral("ostiohelper"),
                                     {QStringLiteral("log"), log, QString::number(kLines), QStringLiteral("400"),
                                      QStringLiteral("w%1").arg(i)}));
    for (TestProcess& w : writers) {
        EXPECT_EQ(w.WaitForLine(QStringLiteral("DONE"), 30000), QStringLiteral("DONE 0"));
        EXPECT_TRUE(w.WaitForExit());
    }
    // Every line since the last reset is whole, and the file never grew far past its
    // limit; the last line of some writer closes it.
    const QByteArray bytes = ReadFile(log);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes.indexOf("\xEF\xBB\xBF", 3), -1);
    // A helper line takes at most 54 bytes, from the program name to the line end. A file of 400
    // bytes that accepts one more line reaches 454, so 600 leaves room without hiding a missed
    // reset.
    EXPECT_LT(bytes.size(), 600);
    // LogTexts does not fit here, as it expects this program's name and process number. The number
    // field between the last two tabs must be empty, since each text is a single line.
    const QRegularExpression line(QStringLiteral("^ostiohelper\\t[0-9A-F]{8}\\t[-0-9 :.]{23}\\t\\tw[0-3] \\d+$"));
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    ASSERT_FALSE(lines.isEmpty());
    // Since the last reset each writer's lines follow one another without a gap: no
    // reset or create by one writer took away what another had just appended.
    std::map<QString, int> last;
    for (const QString& l : lines) {
        ASSERT_TRUE(line.match(l).hasMatch()) << l.toStdString();
        // The text is the fifth tab-separated field. For "w2 17" the part before the blank names
        // the writer and the part after it is the count.
        const QString writer = l.section(QLatin1Char('\t'), 4).section(QLatin1Char(' '), 0, 0);
        const int n = l.section(QLatin1Char(' '), -1).toInt();
        // The first line found for a writer may carry any count, because earlier ones went with
        // the last reset. From there on each count must be one higher than the one before.
        if (last.count(writer)) {
            EXPECT_EQ(n, last[writer] + 1) << writer.toStdString();
        }
        last[writer] = n;
    }
    // Counts run from 0 to 199, and whichever writer finishes last appends its final line after
    // everything else, so the file has to end with 199.
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" %1").arg(kLines - 1)));
}
