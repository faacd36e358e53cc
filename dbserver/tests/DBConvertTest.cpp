// The converter as its callers run it: a process of its own with its switches, the
// data-share service's stand-in and a caller window in further processes.

#include "InstalledSuite.h"
#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "FolPackage.h"
#include "LxDBIndexDatabseConv.h"
#include "kesLxDBConvert.h"

#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "kesLxBase.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMutex.h"
#include "WinRoots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DBConvertTest : public FolvaneIOManagerTest {
protected:
    // The suite has to be marked as installed before a converter starts: otherwise its start-up
    // check ends the run with the same code as a finished job, and a test would see success with
    // nothing done.
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        MarkSuiteInstalled();
        ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
    }

    // The returned path ends in a slash, so callers append a file name directly; the folder is
    // created on the way, parents included.
    QString Folder(const QString& name) const
    {
        const QString folder = Root() + QLatin1Char('/') + name + QLatin1Char('/');
        QDir().mkpath(folder);
        return folder;
    }

    // The file is named from model and version, so "LNKC" with the default version becomes
    // "LNKC_A.fol"; the link test spells that name out. The same two values make up the key under
    // which the manual is later looked for in the index.
    QString Package(const QString& folder, const QString& model, const QString& version = QStringLiteral("A"))
    {
        folpack::Package p = folpack::GeneratedManual(0, 1, model, version);
        p.Display = model;
        const QString file = folder + model + QLatin1Char('_') + version + QStringLiteral(".fol");
        QString error;
        EXPECT_TRUE(folpack::WritePackage(p, file, &error)) << error.toStdString();
        return file;
    }

    void StartDataShare()
    {
        ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("dbconvpeer")), {QStringLiteral("datashare")}));
        ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());
    }

    // The caller window's handle as the callers write it ("...H").
    QString StartCaller(TestProcess& caller)
    {
        EXPECT_TRUE(caller.Start(TestProcess::ProgramPath(QStringLiteral("dbconvpeer")), {QStringLiteral("caller")}));
        const QString ready = caller.WaitForLine(QStringLiteral("ready"));
        EXPECT_FALSE(ready.isEmpty());
        // Takes what follows the first space of the ready line: "ready 1a2b" becomes "1A2BH". The
        // trailing H suits the -h: option; for a request file it is cut off again.
        return ready.section(QLatin1Char(' '), 1).toUpper() + QLatin1Char('H');
    }

    // Runs lxdbconv with the options (each "-x:value") to its end; its exit code.
    int Convert(const QStringList& options, const QStringList& env = {})
    {
        TestProcess conv;
        EXPECT_TRUE(conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")), options, env));
        // The limit lies above the 60 s for which a converter waits for the mutex by default, so a
        // run that gives up there still ends by itself and reports its own exit code.
        EXPECT_TRUE(conv.WaitForExit(90000));
        return conv.ExitCode();
    }

    // The messages the caller printed, once it has handled all that reached it.
    QStringList Messages(TestProcess& caller)
    {
        caller.SendLine(QStringLiteral("PING"));
        EXPECT_FALSE(caller.WaitForLine(QStringLiteral("PONG")).isEmpty());
        // Collects from the start of the caller's output, not from the previous call. A test with
        // several runs therefore remembers the earlier size or counts over the whole list.
        QStringList found;
        for (const QString& line : caller.Lines())
            if (line.startsWith(QLatin1String("MSG ")))
                found << line.mid(4);
        return found;
    }

    // A log that cannot be opened gives an empty text, so a check for an expected line fails
    // instead of the helper.
    static QString LogText()
    {
        QFile log(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbconv.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    QString IndexFile() const { return KesGetIOManager()->GetIndexDatabaseFileName(false, 0); }

    // MAN_ID -> key of every manual row of the local index.
    QMap<int, QString> Rows()
    {
        QMap<int, QString> rows;
        TOstSQLite db;
        // No index file yet, or one that cannot be opened, gives an empty map, which is also what
        // an index without manuals gives.
        if (!QFileInfo::exists(IndexFile()) || db.Open(IndexFile(), false) != 0)
            return rows;
        if (db.BeginQuery(QStringLiteral("SELECT MAN_ID, MAN_MODEL, MAN_VER FROM TBL_MANUAL ORDER BY MAN_ID;"))) {
            while (db.NextQuery() == OST_SQLITE_ROW) {
                QString model, version;
                db.GetColText(1, model);
                db.GetColText(2, version);
                // The identifier is the map key, so two manuals with the same model and version
                // stay two entries here, while Keys merges them into one.
                rows.insert(db.GetColIntDef(0, 0), KesBuildManualKey(model, version));
            }
            db.EndQuery();
        }
        db.Close();
        return rows;
    }

    QSet<QString> Keys()
    {
        // The map is kept in a local because both iterators must come from the same container;
        // calling Rows twice would pair iterators of two different temporaries.
        const QMap<int, QString> rows = Rows();
        return QSet<QString>(rows.begin(), rows.end());
    }

    // Puts rows into the index without running a converter. The version is fixed to 'A', so the
    // key of a row is built from its model and "A". The model goes into the SQL text as it is and
    // must not contain a single quote.
    void InsertRows(const QList<QPair<int, QString>>& rows)
    {
        QDir().mkpath(QFileInfo(IndexFile()).path());
        TLxDBIndexDatabseConv db(IndexFile());
        // The tables have to exist before the inserts below, and a test may call this before any
        // converter has created the index.
        ASSERT_TRUE(db.CreateTables());
        ASSERT_TRUE(db.OpenWrite(false));
        for (const auto& row : rows)
            ASSERT_TRUE(db.GetSQLite()->ExecSQL(
                QStringLiteral("INSERT INTO TBL_MANUAL (MAN_ID, MAN_STAT, MAN_MODEL, MAN_VER, MAN_AUTHER, MAN_DOCCL, MAN_MEDIA) "
                               "VALUES (%1, 3, '%2', 'A', 0, 0, 0);")
                    .arg(row.first)
                    .arg(row.second)));
        db.Close();
    }

    // The first line is the window to be told, in hexadecimal, with "0" for none. The others are
    // package paths in an ".ereg" file and "identifier,key" pairs in an ".edel" file.
    void WriteRequest(const QString& name, const QStringList& lines)
    {
        QFile f(KesGetIOManager()->GetRegEpubFolder() + name);
        QDir().mkpath(KesGetIOManager()->GetRegEpubFolder());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The byte order mark stands directly before the window's digits, so a reader that did not
        // skip it would fail to read the handle.
        f.write("\xEF\xBB\xBF");
        f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    }

    // Builds one switch, for example Opt("m", "RegPath") gives "-m:RegPath".
    static QString Opt(const char* name, const QString& value)
    {
        return QLatin1Char('-') + QLatin1String(name) + QLatin1Char(':') + value;
    }

    TestProcess dataShare;
};

TEST_F(DBConvertTest, OptionValuesAreHexadecimal)
{
    // The two readers differ in the trailing H: "1A2BH" is a window but no identifier. Blanks
    // around the digits are dropped, so " 10 " is 16, and "100000000" needs 33 bits and gives 0
    // instead of a cut-off value.
    struct Case {
        const char* text;
        std::uint32_t id;
        win::HWND window;
    } cases[] = {
        {"1A2BH", 0, 0x1A2B}, {"1A2B", 0x1A2B, 0x1A2B}, {"zz", 0, 0}, {"", 0, 0}, {" 10 ", 16, 16}, {"100000000", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KesDBConvHexValue(QLatin1String(c.text)), c.id) << c.text;
        EXPECT_EQ(KesDBConvWindowValue(QLatin1String(c.text)), c.window) << c.text;
    }
}

TEST_F(DBConvertTest, PackageListsTopLevelFirstThenSubFoldersDepthFirst)
{
    const QString top = Folder(QStringLiteral("lib"));
    const QString sub = Folder(QStringLiteral("lib/sub"));
    const QString deep = Folder(QStringLiteral("lib/sub/deep"));
    for (const QString& f : QStringList{top + QStringLiteral("a.fol"), top + QStringLiteral("b.FOLPK"), top + QStringLiteral("c.txt"),
                             sub + QStringLiteral("d.fol"), deep + QStringLiteral("e.fol")}) {
        // Opening for writing creates an empty file, which is enough here: the listing goes by the
        // file name's ending and does not look inside.
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The old entry must be gone after the call, which shows that the list is replaced and not
    // added to.
    QStringList list{QStringLiteral("stale")};
    // The folder is given without its closing slash, yet the expected paths are the same as with
    // it.
    KesListPackageFiles(Root() + QStringLiteral("/lib"), list, false);
    // The order of files within one folder is left open, so it is sorted away here and compared as
    // a set further down; only the order between folders is pinned.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (QStringList{top + QStringLiteral("a.fol"), top + QStringLiteral("b.FOLPK")}));

    KesListPackageFiles(top, list, true);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(QSet<QString>(list.begin(), list.begin() + 2),
              (QSet<QString>{top + QStringLiteral("a.fol"), top + QStringLiteral("b.FOLPK")}));
    EXPECT_EQ(list.at(2), sub + QStringLiteral("d.fol"));
    EXPECT_EQ(list.at(3), deep + QStringLiteral("e.fol"));
}

TEST_F(DBConvertTest, RequestFileGivesItsWindowAndTrimmedLines)
{
    WriteRequest(QStringLiteral("REG2.ereg"), {QStringLiteral("1A2B"), QStringLiteral("  /x/a.fol "), QString(),
                                               QStringLiteral("/x/b.fol")});
    // A window that is no hexadecimal number reads as 0, and the package lines after it still
    // count.
    WriteRequest(QStringLiteral("REG1.ereg"), {QStringLiteral("zz"), QStringLiteral("/y.fol")});
    const QString folder = KesGetIOManager()->GetRegEpubFolder();
    // REG1 is expected although REG2 was written before it, so the order of writing does not
    // decide.
    EXPECT_EQ(KesFindFirstRequestFile(folder, QStringLiteral(".ereg")), folder + QStringLiteral("REG1.ereg"));
    EXPECT_TRUE(KesFindFirstRequestFile(folder, QStringLiteral(".edel")).isEmpty());
    QStringList lines;
    EXPECT_EQ(KesReadRequestFile(folder + QStringLiteral("REG2.ereg"), lines), win::HWND(0x1A2B));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("/x/a.fol"), QStringLiteral("/x/b.fol")}));
    EXPECT_EQ(KesReadRequestFile(folder + QStringLiteral("REG1.ereg"), lines), win::HWND(0));
    EXPECT_EQ(lines, QStringList{QStringLiteral("/y.fol")});
    // A file that is not there must also empty the list, or the lines of the previous request
    // would be taken for its own.
    EXPECT_EQ(KesReadRequestFile(folder + QStringLiteral("none.ereg"), lines), win::HWND(0));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(DBConvertTest, RegpathConvertsTheTopLevelAndRegsubpTheSubFoldersToo)
{
    StartDataShare();
    const QString top = Folder(QStringLiteral("lib"));
    Package(top, QStringLiteral("TOPA"));
    Package(Folder(QStringLiteral("lib/sub")), QStringLiteral("SUBB"));
    // The mode is written with capitals on purpose: its case does not matter.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("RegPath")), Opt("e", top)}), 0);
    // Comparing the whole set also shows that the package in the sub folder was left alone.
    EXPECT_EQ(Keys(), QSet<QString>{KesBuildManualKey(QStringLiteral("TOPA"), QStringLiteral("A"))});
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regsubp")), Opt("e", top)}), 0);
    EXPECT_TRUE(Keys().contains(KesBuildManualKey(QStringLiteral("SUBB"), QStringLiteral("A"))));
    // The job was announced and ended at the data-share service, as documents (method 1).
    EXPECT_FALSE(dataShare.WaitForLine(QStringLiteral("STARTEND 1 2")).isEmpty());
    EXPECT_FALSE(dataShare.WaitForLine(QStringLiteral("STARTEND 1 1")).isEmpty());
}

TEST_F(DBConvertTest, WithoutTheDataShareServiceNothingIsConverted)
{
    // An installation whose program folder holds no data-share service.
    const QString programs = Folder(QStringLiteral("programs"));
    QFile(programs + QStringLiteral("lxreader")).open(QIODevice::WriteOnly);
    // AppMain now names a program in the new folder, which leads the converter to a program folder
    // without the service.
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), programs + QStringLiteral("lxreader"));
    const QString top = Folder(QStringLiteral("lib"));
    Package(top, QStringLiteral("TOPA"));
    // Its exit code says that nothing was done, so a caller that counts on the job knows.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regpath")), Opt("e", top)}), KesDBConvExitNoService);
    EXPECT_TRUE(Keys().isEmpty());
    QFile log(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbconv.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("SendExecuteDBConverter - False"));
    // The log gives the exit code in decimal, so this also pins KesDBConvExitNoService to 114.
    EXPECT_TRUE(text.contains("ExitCode - 114"));
}

TEST_F(DBConvertTest, CallerWindowGetsProgressAndTheBroadcastOnlyWhenSomethingChanged)
{
    StartDataShare();
    TestProcess caller;
    const QString handle = StartCaller(caller);
    const QString top = Folder(QStringLiteral("lib"));
    const QString empty = Folder(QStringLiteral("empty"));
    Package(top, QStringLiteral("TOPA"));

    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regpath")), Opt("h", handle), Opt("e", top)}), 0);
    QStringList got = Messages(caller);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.first(), QStringLiteral("1 0 1"));
    EXPECT_TRUE(got.contains(QStringLiteral("10 0 1")));
    // The broadcast may reach the window after the converter has ended, so it is polled for; the
    // progress messages above are expected at once.
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList all = Messages(caller);
        return std::any_of(all.begin(), all.end(), [](const QString& m) { return m.startsWith(QLatin1String("20 ")); });
    }, 10000, WaitPump::None));
    // Marks where the first run's messages end, so that its broadcast is not counted against the
    // second run.
    const qsizetype before = Messages(caller).size();

    // An empty folder is still a job with a start and an end message; just the broadcast is
    // missing, as the index did not change.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regpath")), Opt("h", handle), Opt("e", empty)}), 0);
    got = Messages(caller).mid(before);
    EXPECT_TRUE(got.contains(QStringLiteral("1 0 1")));
    EXPECT_TRUE(got.contains(QStringLiteral("10 0 1")));
    for (const QString& m : got)
        EXPECT_FALSE(m.startsWith(QLatin1String("20 "))) << m.toStdString();

    // A mode that is none of the six, or a missing -e:, is answered with 100.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regnone")), Opt("h", handle)}), 0);
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regfile")), Opt("h", handle)}), 0);
    got = Messages(caller);
    EXPECT_EQ(got.count(QStringLiteral("100 0 1")), 2);
}

TEST_F(DBConvertTest, RegfileAnswersTwiceAndDeletesOnlyADownloadedPackage)
{
    StartDataShare();
    TestProcess caller;
    const QString handle = StartCaller(caller);
    const QString download = KesGetIOManager()->GetDownloadFolder();
    QDir().mkpath(download);
    const QString downloaded = Package(download, QStringLiteral("DLA"));
    const QString elsewhere = Package(Folder(QStringLiteral("mine")), QStringLiteral("MINEB"));

    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regfile")), Opt("h", handle), Opt("i", QStringLiteral("2A")),
                       Opt("e", downloaded)}), 0);
    // The -i: value is hexadecimal and comes back as a number: "2A" is answered as 42.
    EXPECT_EQ(Messages(caller).count(QStringLiteral("30 0 42")), 2);
    EXPECT_FALSE(QFileInfo::exists(downloaded));
    EXPECT_TRUE(Keys().contains(KesBuildManualKey(QStringLiteral("DLA"), QStringLiteral("A"))));

    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regfile")), Opt("h", handle), Opt("i", QStringLiteral("7")),
                       Opt("e", elsewhere)}), 0);
    EXPECT_EQ(Messages(caller).count(QStringLiteral("30 0 7")), 2);
    EXPECT_TRUE(QFileInfo::exists(elsewhere));

    // Nothing outside the download folder is deleted through a link: neither the
    // package behind a linked folder nor the one a linked file names.
    const QString outside = Folder(QStringLiteral("outside"));
    const QString behind = Package(outside, QStringLiteral("LNKC"));
    // The closing slash is cut off so that the link names the folder itself.
    ASSERT_TRUE(QFile::link(outside.chopped(1), download + QStringLiteral("link")));
    ASSERT_TRUE(QFile::link(behind, download + QStringLiteral("named.fol")));
    // The first path lies in the download folder by its text but leads out through the linked
    // folder; the second is itself a link to a file outside. A comparison of path texts alone
    // would delete in both cases.
    for (const QString& given : QStringList{download + QStringLiteral("link/LNKC_A.fol"), download + QStringLiteral("named.fol")}) {
        EXPECT_EQ(Convert({Opt("m", QStringLiteral("regfile")), Opt("h", handle), Opt("i", QStringLiteral("9")),
                           Opt("e", given)}), 0);
        EXPECT_TRUE(QFileInfo::exists(behind)) << given.toStdString();
        EXPECT_TRUE(QFileInfo(download + QStringLiteral("named.fol")).isSymLink());
    }

    // Converting nothing answers 1 in the high word.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regfile")), Opt("h", handle), Opt("i", QStringLiteral("8")),
                       Opt("e", Root() + QStringLiteral("/missing.fol"))}), 0);
    EXPECT_EQ(Messages(caller).count(QStringLiteral("30 1 8")), 2);
}

TEST_F(DBConvertTest, APipeGivenAsThePackageIsRefusedAtOnce)
{
    StartDataShare();
    const QString pipe = Folder(QStringLiteral("pk")) + QStringLiteral("pipe.fol");
    // Opening a pipe for reading normally blocks until somebody writes to it, and nobody does
    // here, so the converter has to look at the file type before it opens the package.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    TestProcess conv;
    ASSERT_TRUE(conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")),
                           {Opt("m", QStringLiteral("regfile")), Opt("e", pipe)}));
    ASSERT_TRUE(conv.WaitForExit(30000)) << "the converter blocks on the pipe";
    EXPECT_EQ(conv.ExitCode(), 0);
    EXPECT_TRUE(LogText().contains(QStringLiteral("Package refused, no regular file - ")));
    // A run that refuses its package must still give up the mutex, or the next converter would
    // wait in vain.
    EXPECT_FALSE(win::MutexExists(KesLXDBConvertMutexName));
}

TEST_F(DBConvertTest, ARunThatCannotGetTheIndexSaysSoAndFails)
{
    StartDataShare();
    // The index has to exist before the peer can lock it, and row 5 is what the deletions below
    // aim at.
    InsertRows({{5, QStringLiteral("ONE")}});
    TestProcess writer;
    ASSERT_TRUE(writer.Start(TestProcess::ProgramPath(QStringLiteral("dbconvpeer")), {QStringLiteral("lock"), IndexFile()}));
    // The answer "ready locked" proves that the lock is held before the first converter starts.
    ASSERT_EQ(writer.WaitForLine(QStringLiteral("ready")), QStringLiteral("ready locked"));
    const QString pk = Folder(QStringLiteral("pk"));
    const QString package = Package(pk, QStringLiteral("LCKA"));
    // One second replaces the converter's usual wait, since four runs in this test have to sit it
    // out.
    const QStringList wait{QStringLiteral("FOLVANE_LXDBCONV_INDEX_WAIT_S=1")};
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regfile")), Opt("e", package)}, wait), KesDBConvExitIndexLocked);
    // Read now, because the next run starts the log afresh.
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Failure Lock Index Database, held by another writer - \"") + IndexFile()))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ExitCode - %1").arg(KesDBConvExitIndexLocked)));
    // A request waits for a run that can register it.
    WriteRequest(QStringLiteral("REG1.ereg"), {QStringLiteral("0"), package});
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regepub"))}, wait), KesDBConvExitIndexLocked);
    EXPECT_TRUE(QFileInfo::exists(KesGetIOManager()->GetRegEpubFolder() + QStringLiteral("REG1.ereg")));
    EXPECT_FALSE(Keys().contains(KesBuildManualKey(QStringLiteral("LCKA"), QStringLiteral("A"))));
    // So do deletions.
    const QString one = KesBuildManualKey(QStringLiteral("ONE"), QStringLiteral("A"));
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("delman")), Opt("i", QStringLiteral("5")), Opt("e", one)}, wait),
              KesDBConvExitIndexLocked);
    WriteRequest(QStringLiteral("DEL1.edel"), {QStringLiteral("0"), QStringLiteral("5,") + one});
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("delepub"))}, wait), KesDBConvExitIndexLocked);
    EXPECT_TRUE(QFileInfo::exists(KesGetIOManager()->GetRegEpubFolder() + QStringLiteral("DEL1.edel")));
    // Reading works while the other writer holds its lock, so the row can be checked before the
    // release.
    EXPECT_TRUE(Rows().contains(5));

    // Once the writer is gone the same runs register.
    ASSERT_TRUE(writer.SendLine(QStringLiteral("UNLOCK")));
    ASSERT_FALSE(writer.WaitForLine(QStringLiteral("UNLOCKED")).isEmpty());
    // No request is written again: these two runs find REG1 and DEL1, which the locked runs left
    // in the folder.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regepub"))}, wait), 0);
    EXPECT_TRUE(Keys().contains(KesBuildManualKey(QStringLiteral("LCKA"), QStringLiteral("A"))));
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("delepub"))}, wait), 0);
    EXPECT_FALSE(Rows().contains(5));
}

TEST_F(DBConvertTest, EachRunStartsANewLog)
{
    StartDataShare();
    // An unknown mode does no work but is logged like a job, which makes it the shortest run that
    // shows whether the log is replaced.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regnone"))}), 0);
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regnone"))}), 0);
    const QString log = LogText();
    EXPECT_EQ(log.count(QStringLiteral("CMD=")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("executed - ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("ExitCode - 0")), 1);
}

TEST_F(DBConvertTest, ControlCharactersOfAPackageNameStayInsideTheirLogLine)
{
    StartDataShare();
    // The name holds a lone line feed and a carriage return with line feed. No such package
    // exists; the run just has to write its name to the log.
    const QString forged = Folder(QStringLiteral("lib")) + QStringLiteral("/pk\nForged line\r\nOther.fol");
    Convert({Opt("m", QStringLiteral("regfile")), Opt("e", forged)});
    QFile log(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbconv.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // A control character is logged as text: the line feed becomes the four characters \x0a, and
    // the pair becomes \x0d\x0a.
    EXPECT_TRUE(text.contains("pk\\x0aForged line\\x0d\\x0aOther.fol")) << text.constData();
    // Every line that is not empty must begin with the program's name and a tab. A raw line feed
    // would leave "Forged line" at the start of a line and fail here. The byte order mark is taken
    // off first, and the piece after the last line feed is empty.
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray mark = line.startsWith("\xEF\xBB\xBF") ? line.mid(3) : line;
        EXPECT_TRUE(mark.isEmpty() || mark.startsWith("lxdbconv\t")) << line.constData();
    }
}

TEST_F(DBConvertTest, RegepubWorksThroughRequestFilesUntilOneConvertsNothing)
{
    StartDataShare();
    TestProcess caller;
    // The H is cut off because the handle goes into request files here, which carry the bare
    // digits.
    const QString handle = StartCaller(caller).chopped(1);
    const QString pk = Folder(QStringLiteral("pk"));
    WriteRequest(QStringLiteral("REG1.ereg"), {handle, Package(pk, QStringLiteral("EPA"))});
    WriteRequest(QStringLiteral("REG2.ereg"), {handle, Package(pk, QStringLiteral("EPB"))});
    // A request with a window but no package converts nothing. It is used up all the same and ends
    // the run, so REG4 has to stay.
    WriteRequest(QStringLiteral("REG3.ereg"), {handle});
    WriteRequest(QStringLiteral("REG4.ereg"), {handle, Package(pk, QStringLiteral("EPD"))});

    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regepub"))}), 0);
    EXPECT_EQ(Keys(), (QSet<QString>{KesBuildManualKey(QStringLiteral("EPA"), QStringLiteral("A")),
                                     KesBuildManualKey(QStringLiteral("EPB"), QStringLiteral("A"))}));
    const QString folder = KesGetIOManager()->GetRegEpubFolder();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("REG3.ereg")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("REG4.ereg")));
    // One start message for each of the three files taken, the empty one included.
    EXPECT_GE(Messages(caller).count(QStringLiteral("1 0 1")), 3);

    // The next run takes the file that was left.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regepub"))}), 0);
    EXPECT_TRUE(Keys().contains(KesBuildManualKey(QStringLiteral("EPD"), QStringLiteral("A"))));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("REG4.ereg")));
}

// The request folder is writable by every user of the suite: what another user planted
// there (or a link, or a pipe) is no request of the converting user and stays for its
// owner, while the user's own requests behind it are still taken.
TEST_F(DBConvertTest, OnlyRequestFilesOfTheUsersOwnAreTaken)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another owner need the superuser";
    StartDataShare();
    constexpr uid_t other = 4343;
    const QString folder = KesGetIOManager()->GetRegEpubFolder();
    const QString pk = Folder(QStringLiteral("private"));
    const QString own = KesBuildManualKey(QStringLiteral("OWNA"), QStringLiteral("A"));
    // Gives the planted deletion request a real row to aim at; if it were taken, row 5 would
    // vanish.
    InsertRows({{5, QStringLiteral("ONE")}});
    const QString one = KesBuildManualKey(QStringLiteral("ONE"), QStringLiteral("A"));

    WriteRequest(QStringLiteral("A1.ereg"), {QStringLiteral("0"), Package(pk, QStringLiteral("OTHERA"))});
    ASSERT_EQ(::chown(QFile::encodeName(folder + QStringLiteral("A1.ereg")).constData(), other, other), 0);
    WriteRequest(QStringLiteral("A1.edel"), {QStringLiteral("0"), QStringLiteral("5,") + one});
    ASSERT_EQ(::chown(QFile::encodeName(folder + QStringLiteral("A1.edel")).constData(), other, other), 0);
    // The target belongs to the converting user and is a proper request, so being a link is the
    // one reason to refuse it.
    const QString target = Root() + QStringLiteral("/target.ereg");
    QFile linked(target);
    ASSERT_TRUE(linked.open(QIODevice::WriteOnly));
    linked.write(QByteArray("0\r\n") + QFile::encodeName(Package(pk, QStringLiteral("LINKA"))));
    linked.close();
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("A2.ereg")));
    // The pipes belong to the user too and are refused for their type; a reader that simply opened
    // them could hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("A3.ereg")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("A3.edel")).constData(), 0600), 0);
    // The name sorts behind the refused files, so it is reached only if the search passes over
    // them instead of stopping.
    WriteRequest(QStringLiteral("B1.ereg"), {QStringLiteral("0"), Package(pk, QStringLiteral("OWNA"))});

    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regepub"))}), 0);
    EXPECT_EQ(Keys(), (QSet<QString>{one, own}));
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("delepub"))}), 0);
    EXPECT_TRUE(Rows().contains(5));
    for (const char* name : {"A1.ereg", "A1.edel", "A2.ereg", "A3.ereg", "A3.edel"}) {
        const QFileInfo kept(folder + QLatin1String(name));
        EXPECT_TRUE(kept.exists() || kept.isSymLink()) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("B1.ereg")));
    // The log is that of the last run, the deletion, and therefore names A1.edel and not A1.ereg.
    EXPECT_TRUE(LogText().contains(QStringLiteral("Request file refused, no regular file of this user - '") + folder
                                   + QStringLiteral("A1.edel'")));
}

TEST_F(DBConvertTest, DelepubDeletesByHexIdentifierOnlyWhenTheNameIsTheRowsOwn)
{
    StartDataShare();
    TestProcess caller;
    const QString handle = StartCaller(caller);
    const QString abc = KesBuildManualKey(QStringLiteral("ABC"), QStringLiteral("A"));
    const QString def = KesBuildManualKey(QStringLiteral("DEF"), QStringLiteral("A"));
    // In hexadecimal, as the request gives them, these identifiers are 1A, 1B and 1C.
    InsertRows({{26, QStringLiteral("ABC")}, {27, QStringLiteral("DEF")}, {28, QStringLiteral("GHI")}});
    // A manual's own files beside one that a forged name would reach.
    const QString outside = Root() + QStringLiteral("/keep.txt");
    QFile(outside).open(QIODevice::WriteOnly);
    // Of the four entries just the first fits: 0 is no row, 1B comes with the name of row 1A, and
    // 1C comes with a path instead of its own key.
    WriteRequest(QStringLiteral("DEL1.edel"), {QStringLiteral("0"), QStringLiteral("1A,") + abc, QStringLiteral("0,XYZ"),
                                               QStringLiteral("1B,") + abc, QStringLiteral("1C,../../keep.txt")});

    // One deletion succeeded, but the refused entries still make the run end with 112. The request
    // names no window, so the messages go to the one given with -h:.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("delepub")), Opt("h", handle)}), 112);
    const QMap<int, QString> rows = Rows();
    EXPECT_FALSE(rows.contains(26));
    EXPECT_EQ(rows.value(27), def);
    EXPECT_TRUE(rows.contains(28));
    EXPECT_TRUE(QFileInfo::exists(outside));
    const QStringList got = Messages(caller);
    // Progress counts refused entries as well, from "7 1 4" to "7 4 4".
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(got.contains(QStringLiteral("7 %1 4").arg(i))) << i;
    // The request is used up although three of its entries failed; it is not kept for another try.
    EXPECT_TRUE(KesFindFirstRequestFile(KesGetIOManager()->GetRegEpubFolder(), QStringLiteral(".edel")).isEmpty());
}

TEST_F(DBConvertTest, DelmanOfTheLastListedManualLeavesEmptyTables)
{
    StartDataShare();
    InsertRows({{5, QStringLiteral("ONE")}});
    const QString one = KesBuildManualKey(QStringLiteral("ONE"), QStringLiteral("A"));
    // The right identifier with a wrong name deletes nothing and is reported as a failure.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("delman")), Opt("i", QStringLiteral("5")), Opt("e", QStringLiteral("OTHER"))}),
              112);
    EXPECT_TRUE(Rows().contains(5));
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("delman")), Opt("i", QStringLiteral("5")), Opt("e", one)}), 0);
    EXPECT_TRUE(Rows().isEmpty());
    TLxDBIndexDatabseConv db(IndexFile());
    // Deleting the last manual has to leave the table itself in place, not just an index without
    // rows.
    EXPECT_TRUE(db.HasManualTable());
}

TEST_F(DBConvertTest, SecondConverterWaitsForTheMutexAndGivesUpWith100)
{
    // The stand-in of the data-share service, so that no converter starts the real one.
    StartDataShare();
    // The destructor gives the mutex back when a failed assertion leaves the test early. Release
    // clears the handle, so the later call from the destructor does not close it twice.
    struct Held {
        win::HMUTEX mutex = win::CreateMutex(false, KesLXDBConvertMutexName);
        void Release()
        {
            if (mutex)
                win::CloseHandle(mutex);
            mutex = nullptr;
        }
        ~Held() { Release(); }
    } held;
    ASSERT_NE(held.mutex, nullptr);
    // A wait of 0 is valid and means giving up at once; only a negative or unreadable value falls
    // back to 60 s.
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("none"))}, {QStringLiteral("FOLVANE_LXDBCONV_MUTEX_WAIT_MS=0")}), 100);

    // A waiting converter opens the mutex's file again and again: once it has done so
    // twice it is in its wait, and it must still be there when the mutex goes.
    const QByteArray lock = QFile::encodeName(win::RuntimeFolder() + QStringLiteral("/m/") + KesLXDBConvertMutexName);
    struct Watch {
        int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ~Watch() { ::close(fd); }
    } watch;
    ASSERT_GE(watch.fd, 0);
    // The watch needs an existing file, which is there because the mutex is already held. It is
    // set before the converter starts, so that no opening is missed.
    ASSERT_GE(::inotify_add_watch(watch.fd, lock.constData(), IN_OPEN), 0);
    int opens = 0;
    auto countOpens = [&] {
        // One read can return several events of different length, so the inner loop steps by the
        // header plus the name length stored in it. The buffer is aligned for the cast. As the
        // descriptor does not block, the outer loop ends once nothing is left to read.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch.fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n; at += ssize_t(sizeof(inotify_event)) + reinterpret_cast<inotify_event*>(buffer + at)->len)
                ++opens;
        return opens;
    };
    TestProcess waiting;
    ASSERT_TRUE(waiting.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")), {Opt("m", QStringLiteral("none"))},
                              {QStringLiteral("FOLVANE_LXDBCONV_MUTEX_WAIT_MS=600000")}));
    // Also stops when the converter has ended, so that one that gave up early fails in the next
    // check and not by a timeout.
    ASSERT_TRUE(WaitUntil([&] { return countOpens() >= 2 || !waiting.IsRunning(); }));
    EXPECT_TRUE(waiting.IsRunning());
    held.Release();
    ASSERT_TRUE(waiting.WaitForExit(kWaitMs));
    // An exit code of 0 instead of 100 shows that the waiting converter got the mutex and ran its
    // job.
    EXPECT_EQ(waiting.ExitCode(), 0);
}

TEST_F(DBConvertTest, SampleLibraryIsRegistered)
{
    StartDataShare();
    const QString samples = Folder(QStringLiteral("samples"));
    TestProcess makefol;
    ASSERT_TRUE(makefol.Start(TestProcess::ProgramPath(QStringLiteral("makefol")), {QStringLiteral("--samples"), samples}));
    ASSERT_TRUE(makefol.WaitForExit(60000));
    ASSERT_EQ(makefol.ExitCode(), 0);
    QStringList packages;
    KesListPackageFiles(samples, packages, true);
    // Without this an empty sample folder would pass, as 0 rows equal 0 packages.
    ASSERT_FALSE(packages.isEmpty());
    EXPECT_EQ(Convert({Opt("m", QStringLiteral("regsubp")), Opt("e", samples)}), 0);
    // Rows are counted and not keys, so each package has to end up as a row of its own.
    EXPECT_EQ(Rows().size(), packages.size());
}

} // namespace
