/*
 * Exercises the manager's handling of data files on a real file system: replacing files whole,
 * mirroring folders, publishing between processes, request and marker files, old data detection
 * and the clearing of phantom copies. The tests work in the scratch folder or the data root and
 * judge by file contents, inode numbers and folder listings, which also show leftover work files.
 * Two tests start a helper program and talk to it line by line, waiting for its first line before
 * the work begins. Where state kept in the manager would matter, a test calls KesResetIOManager to
 * start from a new one.
 */
#include "kesLxFovIOManager.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstDateUtl.h"
#include "OstIOUtl.h"
#include "WinFiles.h"
#include "WinSecurity.h"
#include "WinTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

#include <sys/stat.h>

namespace {

const QByteArray kBom = "\xEF\xBB\xBF";

class IOManagerDataTest : public FolvaneIOManagerTest {
protected:
    static TLxFovIOManager* M() { return KesGetIOManager(); }

    QString Dir(const QString& name) const
    {
        const QString path = ScratchFolder() + u'/' + name + u'/';
        QDir().mkpath(path);
        return path;
    }
    static QStringList Entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // The inode number tells a replaced file from one rewritten in place. A missing file gives 0,
    // because the struct is cleared first.
    static ino_t Inode(const QString& path)
    {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_ino;
    }
    // Sets the file's time that many seconds back. Times count in days, so 3600 becomes 3600 /
    // 86400, about 0.0417. A negative value puts the file in the future.
    static void Age(const QString& path, double seconds)
    {
        ASSERT_TRUE(OstSetFileDateTime(path, 0, win::Now() - seconds / 86400.0));
    }
    // Empty means a root element without items. SafeCopyFileReport counts such a document as no
    // data, the same as no file.
    static QByteArray Doc(bool empty)
    {
        return kBom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bookmark>"
            + (empty ? QByteArray() : QByteArray("<item name=\"a\"/>")) + "</bookmark>\r\n";
    }
    // 0x1F sets the five lowest kind bits, so each of those data kinds is shared. A path is needed
    // as well: kinds without one share nothing.
    void ShareEverything()
    {
        TLxFolReferParam* p = M()->GetParam(0);
        p->Share = true;
        p->SetPath(ScratchFolder() + QStringLiteral("/share"));
        p->Database = 0x1F;
    }
};

TEST_F(IOManagerDataTest, SafeCopies)
{
    const QString dir = Dir(QStringLiteral("copy"));
    const QString source = dir + QStringLiteral("source.xml");
    const QString dest = dir + QStringLiteral("dest.xml");
    bool noChange = false;

    // An identical file is still replaced, and the copy says nothing changed.
    WriteFile(source, Doc(false));
    WriteFile(dest, Doc(false));
    const ino_t before = Inode(dest);
    // Equal contents give noChange, yet the inode must differ: the destination is replaced by a
    // new file, not left alone.
    EXPECT_TRUE(M()->SafeCopyFileReport(source, dest, 0, noChange));
    EXPECT_TRUE(noChange);
    EXPECT_NE(Inode(dest), before);

    WriteFile(source, Doc(true));
    EXPECT_TRUE(M()->SafeCopyFileReport(source, dest, 0, noChange));
    EXPECT_FALSE(noChange);
    EXPECT_EQ(ReadFile(dest), Doc(true));

    EXPECT_TRUE(M()->CopyFileSafely(dest, dest, 0, noChange, true));
    EXPECT_TRUE(noChange);

    // A new file in a new folder; an empty document appearing changes nothing.
    const QString deep = dir + QStringLiteral("a/b/new.xml");
    EXPECT_TRUE(M()->SafeCopyFileReport(source, deep, 0, noChange));
    EXPECT_TRUE(noChange);
    EXPECT_EQ(ReadFile(deep), Doc(true));

    // A read-only destination is moved aside and the new file takes its place.
    ASSERT_TRUE(win::SetFileAttributes(dest, win::FILE_ATTRIBUTE_READONLY));
    WriteFile(source, "new contents");
    EXPECT_TRUE(M()->SafeCopyFile(source, dest, 0));
    EXPECT_EQ(ReadFile(dest), QByteArray("new contents"));

    // A copy that cannot be made leaves the old file and nothing else behind.
    {
        // The open handle on the source makes the copy fail. It is closed at the end of the block,
        // since the steps below remove the source.
        const win::HFILE held = win::CreateFile(source, win::GENERIC_READ | win::GENERIC_WRITE, 0, win::OPEN_EXISTING);
        ASSERT_NE(held, win::INVALID_HFILE);
        EXPECT_FALSE(M()->SafeCopyFile(source, dest, 0));
        win::CloseHandle(held);
    }
    EXPECT_EQ(ReadFile(dest), QByteArray("new contents"));
    // The exact listing also shows that neither the failed copy nor the read-only file moved aside
    // left anything in the folder.
    EXPECT_EQ(Entries(dir), (QStringList{QStringLiteral("dest.xml"), QStringLiteral("source.xml")}));

    // A source that is gone takes the destination with it; NoChange tells whether that
    // was an empty document.
    QFile::remove(source);
    WriteFile(dest, Doc(true));
    EXPECT_TRUE(M()->SafeCopyFileReport(source, dest, 0, noChange));
    EXPECT_TRUE(noChange);
    EXPECT_FALSE(QFileInfo::exists(dest));
    WriteFile(dest, Doc(false));
    EXPECT_TRUE(M()->SafeCopyFileReport(source, dest, 0, noChange));
    EXPECT_FALSE(noChange);
    EXPECT_FALSE(QFileInfo::exists(dest));
}

TEST_F(IOManagerDataTest, ReadersNeverSeeAPartialFile)
{
    const QString dir = Dir(QStringLiteral("share"));
    // "<size>:" and that many bytes, of two lengths.
    auto content = [](int size) {
        // content(100) is "100:" and 100 times x, 104 bytes together. The number in front lets a
        // reader tell a cut or mixed file from a whole one.
        QByteArray bytes = QByteArray::number(size);
        bytes.append(':').append(size, 'x');
        return bytes;
    };
    const QString big = dir + QStringLiteral("big.src");
    const QString small = dir + QStringLiteral("small.src");
    const QString dest = dir + QStringLiteral("folindex.osql");
    WriteFile(big, content(4 << 20));
    WriteFile(small, content(100));
    WriteFile(dest, content(100));

    TestProcess reader;
    ASSERT_TRUE(reader.Start(TestProcess::ProgramPath(QStringLiteral("kesdatahelper")), {QStringLiteral("reader"), dest}));
    // Copying starts once the reader reports that it is reading, so the two really overlap.
    ASSERT_FALSE(reader.WaitForLine(QStringLiteral("READING")).isEmpty());
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(M()->SafeCopyFile(i % 2 ? small : big, dest, 0));
    ASSERT_TRUE(reader.SendLine(QStringLiteral("STOP")));
    const QStringList read = reader.WaitForLine(QStringLiteral("READ ")).split(u' ');
    // The answer is READ and three numbers. An empty answer splits into one part, so this must
    // stop the test before the parts are indexed.
    ASSERT_EQ(read.size(), 4);
    EXPECT_GT(read[1].toLong(), 0);
    EXPECT_EQ(read[2], QStringLiteral("0")) << "missing";
    EXPECT_EQ(read[3], QStringLiteral("0")) << "broken";
    EXPECT_EQ(Entries(dir), (QStringList{QStringLiteral("big.src"), QStringLiteral("folindex.osql"),
                                         QStringLiteral("small.src")}));
}

TEST_F(IOManagerDataTest, ListsAndMirrorsXmlFiles)
{
    const QString source = Dir(QStringLiteral("from"));
    const QString dest = ScratchFolder() + QStringLiteral("/to/");
    bool failed = true;
    EXPECT_TRUE(M()->ListXmlFiles(dest, failed, 0).isEmpty());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(M()->MirrorXmlFiles(source, dest, 0));

    WriteFile(source + QStringLiteral("a.xml"), "a");
    WriteFile(source + QStringLiteral("B.XML"), "b new");
    WriteFile(source + QStringLiteral("notes.txt"), "not xml");
    WriteFile(source + QStringLiteral(".hidden.xml"), "hidden");
    QDir().mkpath(source + QStringLiteral("folder.xml"));
    // Names come back in lower case, so B.XML is listed as b.xml. The text file, the hidden file
    // and the folder with an xml name are left out.
    EXPECT_EQ(M()->ListXmlFiles(source, failed, 0), (QStringList{QStringLiteral("a.xml"), QStringLiteral("b.xml")}));
    EXPECT_FALSE(failed);

    QDir().mkpath(dest);
    WriteFile(dest + QStringLiteral("B.XML"), "b old");
    WriteFile(dest + QStringLiteral("c.xml"), "c");
    WriteFile(dest + QStringLiteral("keep.txt"), "other");
    EXPECT_TRUE(M()->MirrorXmlFiles(source, dest, 0));
    // c.xml is gone because the source lacks it, while keep.txt is no concern of the mirror. B.XML
    // gets new contents under its old spelling. The listing sorts by character code, so the
    // capital B comes first.
    EXPECT_EQ(Entries(dest), (QStringList{QStringLiteral("B.XML"), QStringLiteral("a.xml"), QStringLiteral("keep.txt")}));
    EXPECT_EQ(ReadFile(dest + QStringLiteral("a.xml")), QByteArray("a"));
    EXPECT_EQ(ReadFile(dest + QStringLiteral("B.XML")), QByteArray("b new"));

    bool same = false;
    EXPECT_TRUE(M()->IsSameFile(source + QStringLiteral("a.xml"), dest + QStringLiteral("a.xml"), 0, same));
    EXPECT_TRUE(same);
    // Only the time changes here, so equal contents alone do not make two files the same. The
    // return value says that the comparison worked, also with a missing file; the answer itself is
    // in same.
    Age(dest + QStringLiteral("a.xml"), 3600);
    EXPECT_TRUE(M()->IsSameFile(source + QStringLiteral("a.xml"), dest + QStringLiteral("a.xml"), 0, same));
    EXPECT_FALSE(same);
    EXPECT_TRUE(M()->IsSameFile(source + QStringLiteral("a.xml"), dest + QStringLiteral("none.xml"), 0, same));
    EXPECT_FALSE(same);
}

TEST_F(IOManagerDataTest, TwinPublishingBetweenTwoPCs)
{
    const QString share = Dir(QStringLiteral("share"));
    const QString dest = share + QStringLiteral("exctrl/lock.dat");
    const QString twin = dest + QStringLiteral(".e$$");
    TestProcess pcs[2];
    QString sources[2];
    for (int i = 0; i < 2; ++i) {
        const QString root = MakeRoot(QStringLiteral("pc%1").arg(i));
        sources[i] = root + QStringLiteral("/marker.dat");
        WriteFile(sources[i], QByteArray("written by PC") + QByteArray::number(i));
        ASSERT_TRUE(pcs[i].Start(TestProcess::ProgramPath(QStringLiteral("kesdatahelper")), {QStringLiteral("pc")},
                                 {QStringLiteral("FOLVANE_ROOT=") + root,
                                  QStringLiteral("FOLVANE_COMPUTERNAME=PC%1").arg(i)}));
        ASSERT_FALSE(pcs[i].WaitForLine(QStringLiteral("READY")).isEmpty());
    }
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Each round begins without a destination, because a create-only copy is refused when one
        // exists. The start file has a new name per round, so an old one cannot release the next
        // race.
        QFile::remove(dest);
        const QString start = share + QStringLiteral("go%1").arg(round);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(pcs[i].SendLine(QStringLiteral("TWIN\t%1\t%2\t%3").arg(sources[i], dest, start)));
        // Made after both commands are out, so neither process gets a head start.
        WriteFile(start, "");
        int winners = 0;
        int winner = -1;
        for (int i = 0; i < 2; ++i) {
            // Both answers are read in each round, even after a winner is known. A line left
            // waiting would be taken for the answer of the next round.
            const QString answer = pcs[i].WaitForLine(QStringLiteral("TWIN "));
            ASSERT_FALSE(answer.isEmpty());
            if (answer == QLatin1String("TWIN 1")) {
                ++winners;
                winner = i;
            }
        }
        // An assert, not an expect: with no winner the index below would be -1.
        ASSERT_EQ(winners, 1);
        EXPECT_EQ(ReadFile(dest), ReadFile(sources[winner]));
        EXPECT_FALSE(QFileInfo::exists(twin));
    }

    // Without CreateOnly both names are replaced; the twin goes again.
    EXPECT_FALSE(KesCopyFileViaTwin(sources[0], dest, QString(), false));
    EXPECT_TRUE(KesCopyFileViaTwin(sources[1], dest, QStringLiteral(".e$$"), false));
    EXPECT_EQ(ReadFile(dest), ReadFile(sources[1]));
    EXPECT_FALSE(QFileInfo::exists(twin));
    // The destination exists from the call before, so create-only fails.
    EXPECT_FALSE(KesCopyFileViaTwin(sources[0], dest, QStringLiteral(".e$$"), true));

    WriteFile(twin, "left");
    EXPECT_TRUE(KesDeleteFileAndTwin(dest, QStringLiteral(".e$$")));
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_FALSE(QFileInfo::exists(twin));
}

TEST_F(IOManagerDataTest, RequestAndConvertFiles)
{
    const QString folder = M()->GetDataRootFolder() + QStringLiteral("temp/requpddb/");
    // The name is trimmed and put in upper case, so different spellings of one name meet in the
    // same file.
    EXPECT_EQ(M()->GetRequestUpdateDBFile(QStringLiteral("  abc ")), folder + QStringLiteral("ABC.txt"));
    for (const char* name : {"", "   ", "../evil", "a/b", "x\ty"})
        EXPECT_TRUE(M()->GetRequestUpdateDBFile(QString::fromLatin1(name)).isEmpty()) << name;
    EXPECT_FALSE(M()->WriteRequestUpdateDBFile(QStringLiteral("../evil"), QStringLiteral("a"), QStringLiteral("b")));

    const QString file = folder + QStringLiteral("ABC.txt");
    ASSERT_TRUE(M()->WriteRequestUpdateDBFile(QStringLiteral(" abc"), QStringLiteral("/m/x-T.osql"),
                                              QStringLiteral("/m/x-F.osql")));
    EXPECT_EQ(ReadFile(file), kBom + "/m/x-T.osql\r\n/m/x-F.osql");

    // Whatever stands under the name is replaced, never written through.
    const QString victim = ScratchFolder() + QStringLiteral("/victim");
    WriteFile(victim, "mine");
    // A link now stands where the request belongs. Writing through it would change victim, so the
    // test checks that the link itself is replaced.
    QFile::remove(file);
    ASSERT_TRUE(QFile::link(victim, file));
    ASSERT_TRUE(M()->WriteRequestUpdateDBFile(QStringLiteral("abc"), QStringLiteral("1"), QStringLiteral("2")));
    EXPECT_EQ(ReadFile(victim), QByteArray("mine"));
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_EQ(ReadFile(file), kBom + "1\r\n2");
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("ABC.txt")});

    ASSERT_TRUE(M()->WriteConvertUpdateFile());
    const QByteArray marker = ReadFile(M()->GetConvertUpdateFileName());
    ASSERT_TRUE(marker.startsWith(kBom));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(QString::fromUtf8(marker.mid(3)))
                    .hasMatch());
}

TEST_F(IOManagerDataTest, ConvertMarkerGoesOnlyUpToTheTimeRead)
{
    const QString marker = M()->GetConvertUpdateFileName();
    // Starts at 1 to show that a failed read sets the time to 0.
    std::uint64_t time = 1;
    EXPECT_FALSE(M()->GetConvertMarkerTime(time));
    EXPECT_EQ(time, 0u);
    EXPECT_FALSE(M()->DeleteConvertMarkerUpTo(UINT64_MAX));

    ASSERT_TRUE(M()->WriteConvertUpdateFile());
    // An hour of age keeps the two marker times apart; two markers written in quick succession
    // could carry the same time.
    Age(marker, 3600);
    std::uint64_t read = 0;
    ASSERT_TRUE(M()->GetConvertMarkerTime(read));
    // A conversion ends after the time was read: its marker stays, whole.
    ASSERT_TRUE(M()->WriteConvertUpdateFile());
    const ino_t newer = Inode(marker);
    std::uint64_t now = 0;
    ASSERT_TRUE(M()->GetConvertMarkerTime(now));
    EXPECT_GT(now, read);
    // The marker on disk is newer than read, so nothing may be deleted. The same inode shows that
    // it was not replaced by a copy, and the listing that no moved file is left beside it.
    EXPECT_FALSE(M()->DeleteConvertMarkerUpTo(read));
    EXPECT_EQ(Inode(marker), newer);
    EXPECT_EQ(Entries(QFileInfo(marker).path()), QStringList{QStringLiteral("convert.upd")});

    EXPECT_TRUE(M()->DeleteConvertMarkerUpTo(now));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(Entries(QFileInfo(marker).path()).isEmpty());
    EXPECT_FALSE(M()->GetConvertMarkerTime(time));

    // A folder under the marker's name is no marker.
    ASSERT_TRUE(QDir().mkpath(marker));
    EXPECT_FALSE(M()->GetConvertMarkerTime(time));
}

TEST_F(IOManagerDataTest, HexUnixTimes)
{
    win::TDateTime time = 1;
    for (const char* text : {"", "   ", "0", "zz"}) {
        EXPECT_FALSE(TLxFovIOManager::HexUnixTimeToLocal(QString::fromLatin1(text), time)) << text;
        EXPECT_EQ(time, 0);
    }
    // 0x5F5E1000 is 1600000000 seconds. Blanks around the digits are allowed, while empty text,
    // zero and non-hex text fail and set the time to 0.
    EXPECT_TRUE(TLxFovIOManager::HexUnixTimeToLocal(QStringLiteral(" 5F5E1000 "), time));
    EXPECT_EQ(time, OstUnixTimeToLocal(0x5F5E1000));
    EXPECT_TRUE(TLxFovIOManager::HexUnixTimeToLocal(TLxFovIOManager::GetUnixTimeHex(), time));
    EXPECT_NEAR(time, win::Now(), 2.0 / 86400);
}

TEST_F(IOManagerDataTest, OldDataDetection)
{
    struct Case {
        const char* what;
        const char* file;
        bool old;
    };
    const std::vector<Case> cases = {
        {"nothing", nullptr, false},
        {"an old memo file deep below users", "users/x/y/memo.xml", true},
        {"an old bookmark file in other letters", "users/x/BOOKMARK.XML", true},
        {"the old language list", "users/0009.xml", true},
        {"other user files", "users/x/other.xml", false},
        {"the old index database", "database/lxindex.osql", true},
        {"the old completion database", "database/lxacomp.osql", true},
        {"a current index database", "database/folindex.osql", false},
    };
    const QString root = M()->GetDataRootFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(root).removeRecursively();
        if (c.file) {
            QDir().mkpath(QFileInfo(root + QString::fromLatin1(c.file)).path());
            WriteFile(root + QString::fromLatin1(c.file), "x");
        }
        KesResetIOManager();
        EXPECT_EQ(M()->ExistsOldVersionData(0), c.old);
    }

    // Data of the current layout are never old.
    KesResetIOManager();
    ASSERT_TRUE(M()->CreateLocalFolders(true, 0));
    KesResetIOManager();
    ASSERT_TRUE(M()->IsReferFileCurrent());
    QDir().mkpath(root + QStringLiteral("users/x/y"));
    WriteFile(root + QStringLiteral("users/x/y/memo.xml"), "x");
    // The old memo file is seen by the folder check, yet the manager answers no: a current
    // data-location file outranks what lies in users.
    EXPECT_TRUE(KesContainsOldUserData(root + QStringLiteral("users")));
    EXPECT_FALSE(M()->ExistsOldVersionData(0));
}

TEST_F(IOManagerDataTest, PhantomCopiesGoByTheSharesClock)
{
    // The id names this PC's probe file, PC-SELF.$$$, which must not remain after a purge.
    M()->GetReferFile()->SetPCId(QStringLiteral("PC-SELF"));
    const QString phantom = M()->GetSharedPhantomFolder(ScratchFolder() + QStringLiteral("/share"), 0);
    QDir().mkpath(phantom);
    struct File {
        const char* name;
        double age;
        bool stays;
    };
    // Ages are in seconds. A copy of 3000 stays and one of 7200 goes, so the limit lies between. A
    // negative age is ahead of the clock and stays. The file named after another PC goes by its
    // age like the rest.
    const std::vector<File> files = {
        {"old.xml", 2 * 3600, false},
        {"recent.xml", 50 * 60, true},
        {"ahead.xml", -2 * 3600, true},
        {"PC-OTHER.$$$", 3 * 3600, false},
    };
    for (const File& f : files) {
        WriteFile(phantom + QString::fromLatin1(f.name), "copy");
        Age(phantom + QString::fromLatin1(f.name), f.age);
    }

    // Not shared: nothing happens.
    M()->PurgePhantomFiles(0);
    EXPECT_EQ(Entries(phantom).size(), qsizetype(files.size()));

    ShareEverything();
    ASSERT_EQ(M()->GetSharedPhantomFolder(QString(), 0), phantom);
    M()->PurgePhantomFiles(0);
    for (const File& f : files)
        EXPECT_EQ(QFileInfo::exists(phantom + QString::fromLatin1(f.name)), f.stays) << f.name;
    EXPECT_FALSE(QFileInfo::exists(phantom + QStringLiteral("PC-SELF.$$$")));

    // An empty phantom folder gets no probe at all.
    for (const QString& name : Entries(phantom))
        QFile::remove(phantom + name);
    M()->PurgePhantomFiles(0);
    EXPECT_TRUE(Entries(phantom).isEmpty());
}

} // namespace
