// The upkeep of the index: the language repair after an installation over another
// version, opening and stamping the index, the result codes to the caller, publishing
// staged manuals to a share, appending a manual of another tree, the old layout, and the
// start of the installed converter.

#include "IndexTestSupport.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "LxDBIndexDatabse113Conv.h"
#include "LxDBIndexLangUpdateDatabse.h"
#include "LxQueryCreateIndexDatabase.h"
#include "kesLxInstalledDBConverter.h"

#include "LxDBIndexDatabseBase.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMutex.h"
#include "WinRegistry.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <memory>

namespace {

// Checks index upkeep by building small index files, running the code under test and reading the
// rows back by SQL over a separate connection, so what counts is what reached the file. Several
// tests first call InstallProgram, because the language mapping and the installed converter are
// both found through the registered "AppMain" path. The publishing and append tests work on files
// instead: they fill staging or source trees, then look for copies, leftovers and the update
// marker. The host log file and the companion settings outlast a single call, so the tear-downs
// put them back before the next test.
class IndexMaintenanceTest : public IndexTest {
protected:
    void TearDown() override
    {
        // AManualOfAnotherTreeIsAppendedWithItsFiles points the host log at a file below its own
        // root. Clearing the path before the base class tears down keeps later tests from logging
        // into the folder of a finished one.
        KesSetHostLogFile(QString());
        IndexTest::TearDown();
    }

    // The installed viewer program, with "language/others.xml" beside it when given.
    QString InstallProgram(const QByteArray& others = QByteArray())
    {
        const QString folder = Folder(QStringLiteral("program"));
        WriteFile(folder + QStringLiteral("lxreader"), "viewer");
        // Code that needs the program folder takes it from the folder part of this registered
        // path. Without the value GetProgramFolder is empty, which the first test checks before it
        // calls this helper.
        EXPECT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      folder + QStringLiteral("lxreader"), true));
        if (!others.isEmpty()) {
            QDir().mkpath(folder + QStringLiteral("language"));
            WriteFile(folder + QStringLiteral("language/others.xml"), others);
        }
        return folder;
    }

    // The description of an installed manual, with the language attributes given.
    static void InstallDescription(const QString& key, const QString& langid, const QString& lcid)
    {
        TLxFovIOManager* io = KesGetIOManager();
        // The kind 1 folder plus the sub path of the key is where the repair looks a description
        // up. The key has to come from KesBuildManualKey with the model and version of the row, or
        // the manual counts as one without a description.
        const QString file = io->GetDatabaseFolder(false, 1, false, 0)
                             + TLxFovIOManager::GetManualSubPath(key + QStringLiteral(".oxml"));
        QDir().mkpath(QFileInfo(file).path());
        // langid is read as hexadecimal and lcid as decimal: "411" means 0x411, or 1041, while
        // "1036" means 0x40C. The manual attribute takes only the part of the key before its first
        // underscore.
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<tarnix version=\"3.0\">\r\n"
                                            "<manual manual=\"%1\" langid=\"%2\" lcid=\"%3\" />\r\n</tarnix>\r\n")
                                 .arg(key.section(u'_', 0, 0), langid, lcid);
        WriteFile(file, text.toUtf8());
    }

    // A manual row with one row in each dependent table, all holding LangId.
    static bool AddManual(const QString& index, int id, const QString& model, const QString& version, int langId)
    {
        // The texts go into the statement unescaped, so model and version must not hold an
        // apostrophe. RunSql runs no further statement after one fails, so false can leave a
        // manual with only part of its dependent rows.
        return RunSql(index, {QStringLiteral("INSERT INTO TBL_MANUAL (MAN_ID, MAN_STAT, MAN_MODEL, MAN_VER, MAN_LANGID) "
                                             "VALUES(%1, 5, '%2', '%3', %4);")
                                  .arg(id)
                                  .arg(model, version)
                                  .arg(langId),
                              QStringLiteral("INSERT INTO TBL_CATEGORY (CAT_MANID, CAT_LANGID) VALUES(%1, %2);").arg(id).arg(langId),
                              QStringLiteral("INSERT INTO TBL_JOINS (JIN_MANID, JIN_LANGID) VALUES(%1, %2);").arg(id).arg(langId),
                              QStringLiteral("INSERT INTO TBL_ILLUSTS (ILS_MANID, ILS_LANGID) VALUES(%1, %2);").arg(id).arg(langId),
                              QStringLiteral("INSERT INTO TBL_SERIES (SER_MANID, SER_LANGID) VALUES(%1, %2);").arg(id).arg(langId)});
    }

    // The language ids of a manual in the five tables, joined by "|".
    static QString LangIds(const QString& index, int id)
    {
        // Each query has one column and Rows separates rows by ";", so a duplicate row shows up as
        // "1041;1041" inside its part and a missing row leaves the part empty. Either makes the
        // comparison with Five fail.
        QStringList ids;
        for (const auto& t : {std::pair{"TBL_MANUAL", "MAN"}, std::pair{"TBL_CATEGORY", "CAT"}, std::pair{"TBL_JOINS", "JIN"},
                              std::pair{"TBL_ILLUSTS", "ILS"}, std::pair{"TBL_SERIES", "SER"}}) {
            const QString p = QLatin1String(t.second);
            const QString key = p == QLatin1String("MAN") ? QStringLiteral("MAN_ID") : p + QStringLiteral("_MANID");
            ids << Value(index, QStringLiteral("SELECT %1_LANGID FROM %2 WHERE %3=%4;")
                                    .arg(p, QLatin1String(t.first), key)
                                    .arg(id));
        }
        return ids.join(QLatin1Char('|'));
    }

    static QString Five(int langId)
    {
        const QString one = QString::number(langId);
        return QStringList{one, one, one, one, one}.join(QLatin1Char('|'));
    }

    // Documents of the current environment shared through Share, whose owner file exists.
    static void ShareDocuments(const QString& share)
    {
        // Only the document kind is shared; the bit is shifted by the kind's number, so other
        // kinds would need their own bits. The path has to be set before the owner file is named,
        // since that name is built from GetPath.
        TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
        param->Share = true;
        param->SetPath(share);
        param->Database = TLxFolReferKinds(1 << frdkDOCUMENT);
        WriteFile(KesMakeOwnerFileName(param->GetPath(), false), "owner");
    }
};

// A manual of one series.
DescriptionSpec PumpManual()
{
    DescriptionSpec spec;
    spec.model = QStringLiteral("PUMP");
    spec.version = QStringLiteral("B");
    spec.body = QStringLiteral("<category projseries=\"P-Line,Q-Line\" projtype=\"1\">"
                               "<item product=\"Pumps\" series=\"P-Line\" units=\"\" model=\"P100\" types=\"Manual\" />"
                               "</category>");
    return spec;
}

// Each line stands for one rule of the reader. langid is hexadecimal and other becomes the high
// word, so the first line maps 0x407 to 1 * 65536 + 1031 = 66567, which is 0x10407. The 40C and
// 409 lines must yield no mapping, and the repair test leans on that for two of its manuals.
const QByteArray kOthers = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<languages><others>\r\n"
                           "<lang langid=\"407\" other=\"1\" />\r\n"
                           "<lang langid=\"407\" other=\"2\" />\r\n"
                           "<lang langid=\"0\" other=\"3\" />\r\n"
                           "<lang langid=\"40C\" other=\"0\" />\r\n"
                           "<item langid=\"409\" other=\"4\" />\r\n"
                           "</others></languages>\r\n";

TEST_F(IndexMaintenanceTest, OthersXmlIsReadFromTheInstalledProgramFolder)
{
    {
        TLxOtherLanguageCollection none;
        EXPECT_TRUE(none.GetProgramFolder().isEmpty());
        EXPECT_FALSE(none.LoadFromFile());
    }
    InstallProgram(kOthers);
    TLxOtherLanguageCollection others;
    ASSERT_TRUE(others.LoadFromFile());
    // Only the first entry of 407 counts; 0 ids, 0 others and other elements are skipped.
    ASSERT_EQ(others.GetCount(), 1);
    EXPECT_EQ(others.GetItem(0)->Value, 0x10407);
    EXPECT_EQ(others.IndexOf(0), -1);
    // Lookup goes by the low word: 0x30407 finds the entry for 0x407 although its high word is 3
    // and the entry holds 1. 0x409 occurs only in an item element and so stays unknown.
    ASSERT_NE(others.Find(0x30407), nullptr);
    EXPECT_EQ(others.Find(0x30407)->LangId, 0x407);
    EXPECT_EQ(others.Find(0x409), nullptr);
}

TEST_F(IndexMaintenanceTest, LanguageIdsAreRepairedInEveryTableAndTheFileCompacted)
{
    InstallProgram(kOthers);
    const QString index = NewIndex();
    // Expected ids follow from the description and the mapping together. Manual 4 has langid 0, so
    // lcid 1036 (0x40C) counts, and no high word is added because the 40C line in kOthers has
    // other 0. Manual 5 ends as 0x409, the low word of 0x20409.
    const struct {
        int id;
        const char* model;
        int stored;
        const char* langid; // of the description; nullptr: no description
        const char* lcid;
        int expected;
    } cases[] = {
        {1, "FOLD", 0x10411, "411", "0", 0x411},        // high word dropped: no mapping for 411
        {2, "MAPPED", 0x407, "407", "0", 0x10407},      // mapping gives the high word
        {3, "ALREADY", 0x10407, "407", "0", 0x10407},   // already the mapped id
        {4, "BYLCID", 1033, "0", "1036", 1036},         // langid 0: the decimal lcid counts
        {5, "NODESC", 0x20409, nullptr, nullptr, 0x409}, // no description: the stored id folded
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(AddManual(index, c.id, QLatin1String(c.model), QStringLiteral("A"), c.stored)) << c.model;
        if (c.langid)
            InstallDescription(KesBuildManualKey(QLatin1String(c.model), QStringLiteral("A")), QLatin1String(c.langid),
                               QLatin1String(c.lcid));
    }
    // Free pages that only the compaction gives back.
    ASSERT_TRUE(RunSql(index, {QStringLiteral("CREATE TABLE FILLER (X TEXT);"),
                               QStringLiteral("INSERT INTO FILLER VALUES(hex(randomblob(20000)));"),
                               QStringLiteral("INSERT INTO FILLER SELECT X FROM FILLER;"),
                               QStringLiteral("DROP TABLE FILLER;")}));
    // The check for an empty free list further down proves something only if there are free pages
    // now. The filler held two rows of 40000 characters, and dropping the table left their pages
    // behind in the file.
    ASSERT_NE(Value(index, QStringLiteral("PRAGMA freelist_count;")), QStringLiteral("0"));

    QStringList lines;
    std::int32_t count = 0;
    bool series = true;
    {
        // The repair object goes at the end of the block, before the file is read again. It
        // unloads the engine as it goes, and Value loads it anew through Rows.
        TLxDBIndexLangUpdateDatabse db(index);
        count = db.Execute(true, false, false, [&lines](const QString& t) { lines << t; }, series);
    }
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(series);
    for (const auto& c : cases)
        EXPECT_EQ(LangIds(index, c.id), Five(c.expected)) << c.model;
    EXPECT_EQ(Value(index, QStringLiteral("PRAGMA freelist_count;")), QStringLiteral("0"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Update Index Database LangID. - Check Others Language Count=1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Update Index Database LangID. - Check Update Manuals=4")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Update Index Database LangID. - Updated Database Manuals=4")));
}

TEST_F(IndexMaintenanceTest, AFailingDependentTableLeavesEveryIdAsItWas)
{
    InstallProgram();
    const QString index = NewIndex();
    ASSERT_TRUE(AddManual(index, 1, QStringLiteral("FOLD"), QStringLiteral("A"), 0x10411));
    ASSERT_TRUE(AddManual(index, 2, QStringLiteral("OTHER"), QStringLiteral("A"), 0x20409));
    // RAISE(ABORT) undoes just the statement that fired the trigger and leaves the transaction
    // open. That the other four tables also keep their ids therefore depends on the repair rolling
    // back its whole run.
    ASSERT_TRUE(RunSql(index, {QStringLiteral("CREATE TRIGGER NOILLUST BEFORE UPDATE ON TBL_ILLUSTS "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END;")}));
    bool series = false;
    std::int32_t count = -1;
    {
        TLxDBIndexLangUpdateDatabse db(index);
        count = db.Execute(true, false, false, nullptr, series);
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LangIds(index, 1), Five(0x10411));
    EXPECT_EQ(LangIds(index, 2), Five(0x20409));
}

TEST_F(IndexMaintenanceTest, AnAbortFromTheLogStopsBeforeAnyChange)
{
    InstallProgram();
    const QString index = NewIndex();
    ASSERT_TRUE(AddManual(index, 1, QStringLiteral("FOLD"), QStringLiteral("A"), 0x10411));
    bool series = false;
    {
        TLxDBIndexLangUpdateDatabse db(index);
        // The handler sees a line before the work goes on and can stop it by setting abort. The
        // line with the number of manuals to update comes before the first write, so stopping
        // there leaves the ids alone.
        db.OnLog = [](void*, const QString& text, bool& abort) { abort = text.contains(QStringLiteral("Check Update Manuals=")); };
        // The result is 1 although no row changed, so a result above 0 does not prove on its own
        // that ids were written.
        EXPECT_EQ(db.Execute(true, false, false, nullptr, series), 1);
    }
    EXPECT_EQ(LangIds(index, 1), Five(0x10411));
}

TEST_F(IndexMaintenanceTest, TheSeriesStepAloneRebuildsOnlyTheSeriesRows)
{
    InstallProgram();
    const QString index = NewIndex();
    const DescriptionSpec spec = PumpManual();
    const QString key = KesBuildManualKey(spec.model, spec.version);
    const QString description = KesGetIOManager()->GetDatabaseFolder(false, 1, false, 0)
                                + TLxFovIOManager::GetManualSubPath(key + QStringLiteral(".oxml"));
    QDir().mkpath(QFileInfo(description).path());
    WriteFile(description, DescriptionXml(spec));
    {
        // The rows come from the real writer and not from AddManual, because the rebuilt series
        // row is compared with the one a normal registration makes. The fixed time keeps the input
        // the same from run to run.
        TLxDBIndexDatabseConv db(index);
        TLxTarnixXml xml;
        ASSERT_TRUE(FillFromDescription(xml, description));
        ASSERT_TRUE(db.OpenWrite(false));
        TLxTarnixInsertStep step;
        ASSERT_TRUE(xml.InsertManualRows(&db, 0, TOstSQLite::OstUnixToDateTime(1710000000), step));
        db.Close();
    }
    // SER_LANGID is not compared: the manual's language id is raised by 65536 before the rebuild,
    // so that column need not come back the same.
    const QString seriesSql = QStringLiteral("SELECT SER_MANID, SER_TYPE, SER_NAMES FROM TBL_SERIES;");
    const QString series = Rows(index, seriesSql, 3);
    ASSERT_FALSE(series.isEmpty());
    // A language id that the repair would fold, and no series row.
    ASSERT_TRUE(RunSql(index, {QStringLiteral("DELETE FROM TBL_SERIES;"),
                               QStringLiteral("UPDATE TBL_MANUAL SET MAN_LANGID=MAN_LANGID+65536;")}));
    const QString manuals = Rows(index, QStringLiteral("SELECT MAN_ID, MAN_LANGID FROM TBL_MANUAL;"), 2);

    QStringList lines;
    bool updated = false;
    {
        TLxDBIndexLangUpdateDatabse db(index);
        // Only the third flag is set. The result concerns language ids and is 0 here; that series
        // rows were rebuilt is told by the last argument alone.
        EXPECT_EQ(db.Execute(false, false, true, [&lines](const QString& t) { lines << t; }, updated), 0);
    }
    EXPECT_TRUE(updated);
    EXPECT_EQ(Rows(index, seriesSql, 3), series);
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT MAN_ID, MAN_LANGID FROM TBL_MANUAL;"), 2), manuals);
    EXPECT_TRUE(lines.contains(QStringLiteral("Update Index Database LangID. - Completion Database=") + index));
}

TEST_F(IndexMaintenanceTest, ANewIndexIsStampedAndAnOlderStampIsRewrittenOnce)
{
    InstallProgram();
    const QString index = Folder(QStringLiteral("fresh")) + QStringLiteral("folindex.osql");
    {
        std::unique_ptr<TLxDBIndexDatabseConv> db = CreateIndexDatabase(0, false, index);
        ASSERT_NE(db, nullptr);
    }
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT VERSION, VER_VIEW FROM TBL_VERSION;"), 2),
              QStringLiteral("4|%1").arg(LX_INDEX_DB_VIEW_VERSION));
    // Stamped by this version: nothing to do.
    EXPECT_FALSE(QueryCreateIndexDatabase(false, index, QString(), false));

    ASSERT_TRUE(AddManual(index, 1, QStringLiteral("FOLD"), QStringLiteral("A"), 0x10411));
    // 10130000 is lower than the 10140000 that a newly made index carries, which is what sets off
    // the repair.
    ASSERT_TRUE(RunSql(index, {QStringLiteral("UPDATE TBL_VERSION SET VER_VIEW=10130000;")}));
    EXPECT_TRUE(QueryCreateIndexDatabase(true, index, QString(), false));
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT VERSION, VER_VIEW FROM TBL_VERSION;"), 2),
              QStringLiteral("4|%1").arg(LX_INDEX_DB_VIEW_VERSION));
    EXPECT_EQ(LangIds(index, 1), Five(0x411));
    const QString log = QString::fromUtf8(ReadFile(KesGetIndexLogFileName()));
    EXPECT_TRUE(log.contains(QStringLiteral("Update Index Database LangID. - Updated Database Manuals=1"))) << log.toStdString();
    EXPECT_FALSE(QueryCreateIndexDatabase(false, index, QString(), false));
}

TEST_F(IndexMaintenanceTest, ARepairThatRolledBackKeepsTheOldStampAndIsTriedAgain)
{
    InstallProgram();
    const QString index = NewIndex();
    ASSERT_TRUE(AddManual(index, 1, QStringLiteral("FOLD"), QStringLiteral("A"), 0x10411));
    ASSERT_TRUE(RunSql(index, {QStringLiteral("UPDATE TBL_VERSION SET VER_VIEW=10130000;"),
                               QStringLiteral("CREATE TRIGGER NOILLUST BEFORE UPDATE ON TBL_ILLUSTS "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END;")}));
    // False has two meanings for the caller: nothing was due, or the repair failed as it does
    // here. The stamp in the file tells them apart, as it still reads 10130000.
    EXPECT_FALSE(QueryCreateIndexDatabase(false, index, QString(), false));
    // Stamping in spite of the rollback would mark the wrong ids as done, and no later call would
    // look at them again.
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT VER_VIEW FROM TBL_VERSION;"), 1), QStringLiteral("10130000"));
    EXPECT_EQ(LangIds(index, 1), Five(0x10411));

    ASSERT_TRUE(RunSql(index, {QStringLiteral("DROP TRIGGER NOILLUST;")}));
    EXPECT_TRUE(QueryCreateIndexDatabase(false, index, QString(), false));
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT VER_VIEW FROM TBL_VERSION;"), 1), QString::number(LX_INDEX_DB_VIEW_VERSION));
    EXPECT_EQ(LangIds(index, 1), Five(0x411));
}

TEST_F(IndexMaintenanceTest, TheCreationResultsReachACallerWindowInAnotherProcess)
{
    TestProcess caller;
    ASSERT_TRUE(caller.Start(TestProcess::ProgramPath(QStringLiteral("convresult_helper"))));
    const QString ready = caller.WaitForLine(QStringLiteral("ready "), 30000);
    ASSERT_FALSE(ready.isEmpty());
    const win::HWND wnd = win::HWND(ready.mid(6).toUInt(nullptr, 16));

    // Index 2 and LParam 5 travel as 2 * 65536 + 5; a waited message gives the answer.
    EXPECT_EQ(KesSendConvertResult(wnd, 999, 2, 5, true), 7);
    EXPECT_EQ(caller.WaitForLine(QStringLiteral("MSG 999 ")), QStringLiteral("MSG 999 131077"));

    // A folder where the new file would go: the tables cannot be made.
    const QString blocker = Folder(QStringLiteral("cases/folindex.osql"));
    const QString noTables = Folder(QStringLiteral("cases")) + QStringLiteral("notables.osql");
    ASSERT_TRUE(RunSql(noTables, {QStringLiteral("CREATE TABLE OTHER (X INTEGER);")}));
    const QString oldLayout = NewIndex(QStringLiteral("version3.osql"));
    ASSERT_TRUE(RunSql(oldLayout, {QStringLiteral("UPDATE TBL_VERSION SET VERSION=3;")}));
    const struct {
        QString file;
        bool reportCorrupt;
        const char* answer; // nullptr: nothing is sent
    } cases[] = {
        {blocker.chopped(1), false, "MSG 105 0"},
        {noTables, true, "MSG 106 0"},
        {noTables, false, nullptr},
        {oldLayout, false, "MSG 107 0"},
    };
    for (const auto& c : cases) {
        const qsizetype seen = caller.Lines().size();
        EXPECT_EQ(CreateIndexDatabase(wnd, c.reportCorrupt, c.file), nullptr) << c.file.toStdString();
        // The ping comes back after every message sent before it.
        caller.SendLine(QStringLiteral("PING"));
        ASSERT_FALSE(caller.WaitForLine(QStringLiteral("PONG")).isEmpty());
        // PING travels as a line of text and the results as window messages, so a waited message
        // is sent as a second fence on their own path.
        KesSendConvertResult(wnd, 1000, 0, 0, true);
        ASSERT_FALSE(caller.WaitForLine(QStringLiteral("MSG 1000 ")).isEmpty());
        QStringList got;
        for (const QString& line : caller.Lines().mid(seen)) {
            // "MSG 10" covers the result codes 105 to 107 but also the start of 1000, so the fence
            // has to be taken out by name.
            if (line.startsWith(QLatin1String("MSG 10")) && !line.startsWith(QLatin1String("MSG 1000")))
                got << line;
        }
        EXPECT_EQ(got.size(), c.answer ? 1 : 0) << c.file.toStdString();
        if (c.answer && !got.isEmpty()) {
            EXPECT_EQ(got.last(), QLatin1String(c.answer));
        }
    }
}

TEST_F(IndexMaintenanceTest, StagedManualsArePublishedToTheShareOfAnotherPC)
{
    const QString share = MakeRoot(QStringLiteral("PC2")) + QStringLiteral("/Folvane DataShare/");
    QDir().mkpath(share);
    ShareDocuments(share);
    TLxFovIOManager* io = KesGetIOManager();
    const QString key = KesBuildManualKey(QStringLiteral("PUMP"), QStringLiteral("B"));
    // The order carries meaning: entries 0 to 4 are moved out of staging, entries 5 to 7 are
    // copied and stay, and the checks below rely on these positions. kind selects the database
    // folder, so the PDF, the device files and the find file live apart from the four of kind 1.
    const struct {
        int kind;
        QString name;
    } files[] = {{1, key + QStringLiteral(".oxml")}, {1, key + QStringLiteral("-T.osql")}, {1, key + QStringLiteral("-C.osql")},
                 {4, key + QStringLiteral(".pdf")},  {1, key + QStringLiteral("-F.osql")}, {2, key + QStringLiteral(".fdev")},
                 {2, key + QStringLiteral("-FX2.fdev")}, {3, key + QStringLiteral("-FX2.osql")}};
    // The first argument of GetDatabaseFolder picks the staging folders and the third the shared
    // ones. InstallDescription passes false for both and gets the local folder.
    const auto staged = [&](int i) -> QString {
        return io->GetDatabaseFolder(true, files[i].kind, false, 0) + TLxFovIOManager::GetManualSubPath(files[i].name);
    };
    const auto shared = [&](int i) -> QString {
        return io->GetDatabaseFolder(false, files[i].kind, true, 0) + TLxFovIOManager::GetManualSubPath(files[i].name);
    };
    const QString marker = io->GetConvertUpdateFileName();
    ASSERT_TRUE(shared(0).startsWith(share));

    // Nothing staged: all eight count as handled, and the marker is written.
    EXPECT_TRUE(KesPublishStagedManual(key, false, false));
    EXPECT_TRUE(QFileInfo::exists(marker));
    // Removed so that the check after the next publish shows whether that call, with its second
    // argument true, leaves the marker unwritten.
    QFile::remove(marker);

    for (int i = 0; i < 8; ++i) {
        QDir().mkpath(QFileInfo(staged(i)).path());
        WriteFile(staged(i), files[i].name.toUtf8());
    }
    ASSERT_TRUE(KesPublishStagedManual(key, true, false));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ReadFile(shared(i)), files[i].name.toUtf8()) << i;
        // The manual and document files leave the staging folders; the find and device
        // files stay for the local copy.
        EXPECT_EQ(QFileInfo::exists(staged(i)), i >= 5) << i;
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(staged(0)).path()));
    EXPECT_FALSE(QFileInfo::exists(marker));

    // Discarding deletes what is staged and publishes nothing.
    QDir().mkpath(QFileInfo(staged(1)).path());
    WriteFile(staged(1), "second");
    EXPECT_TRUE(KesPublishStagedManual(key, false, true));
    // File 1 was staged again just now and 5 to 7 are left from the publish before, so these are
    // the four files still staged.
    for (int i : {1, 5, 6, 7})
        EXPECT_FALSE(QFileInfo::exists(staged(i))) << i;
    EXPECT_EQ(ReadFile(shared(1)), files[1].name.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(IndexMaintenanceTest, AManualOfAnotherTreeIsAppendedWithItsFiles)
{
    const QString source = Folder(QStringLiteral("source"));
    const QString dest = Folder(QStringLiteral("dest"));
    const QString sync = Folder(QStringLiteral("sync"));
    const QString log = Folder(QStringLiteral("hostlog")) + QStringLiteral("host.log");
    KesSetHostLogFile(log);
    const DescriptionSpec spec = PumpManual();
    const QString key = KesBuildManualKey(spec.model, spec.version);
    const auto rel = [&key](const char* folder, const char* suffix) -> QString {
        return QLatin1String(folder) + TLxFovIOManager::GetManualSubPath(key + QLatin1String(suffix));
    };
    const QStringList required = {rel("Folvane/", ".oxml"), rel("Folvane/", "-T.osql"), rel("Folvane/", "-C.osql"),
                                  rel("Folvane/", "-F.osql")};
    const QStringList optional = {rel("pdf/", ".pdf"), rel("devices/", ".fdev"), rel("finds/", "-FX2.osql")};
    for (const QString& r : required + optional) {
        QDir().mkpath(QFileInfo(source + r).path());
        WriteFile(source + r, r.toUtf8());
    }
    // The description is the one file whose content matters, as the rows of the index are built
    // from it. The others keep their own path as text, which is enough for copying.
    WriteFile(source + required[0], DescriptionXml(spec));

    const QString index = NewIndex();
    TLxDBIndexDatabseConv conv(index);
    TLxDBIndexManualRecord record(conv.GetManualTable());
    record.Status = 5;
    record.Model = spec.model;
    record.Version = spec.version;
    record.LanguageId = 0x409;
    ASSERT_TRUE(AppendDBManual(&record, &conv, source, dest, sync));
    for (const QString& r : required + optional)
        EXPECT_TRUE(QFileInfo::exists(dest + r)) << r.toStdString();
    EXPECT_TRUE(QFileInfo::exists(sync + optional[1]));
    EXPECT_TRUE(QFileInfo::exists(sync + optional[2]));
    EXPECT_FALSE(QFileInfo::exists(sync + optional[0]));
    const QString id = Value(index, QStringLiteral("SELECT MAN_ID FROM TBL_MANUAL WHERE MAN_MODEL='PUMP' AND MAN_STAT>0;"));
    EXPECT_EQ(Value(index, QStringLiteral("SELECT count(*) FROM TBL_CATEGORY WHERE CAT_MANID=") + id + u';'), QStringLiteral("1"));

    // Appended again: the same row, no second one.
    ASSERT_TRUE(AppendDBManual(&record, &conv, source, dest, sync));
    EXPECT_EQ(Value(index, QStringLiteral("SELECT MAN_ID FROM TBL_MANUAL WHERE MAN_STAT>0;")), id);
    EXPECT_EQ(Value(index, QStringLiteral("SELECT count(*) FROM TBL_CATEGORY;")), QStringLiteral("1"));
    EXPECT_TRUE(QString::fromUtf8(ReadFile(log)).contains(QStringLiteral("AppendDBManual: Success Convert - \"PUMP\"")));

    // A required file missing: refused before the index is touched.
    QFile::remove(source + required[2]);
    EXPECT_FALSE(AppendDBManual(&record, &conv, source, Folder(QStringLiteral("dest2")), sync));
    // For a missing source the last argument decides: false takes it as nothing to do and
    // succeeds, true makes it a failure.
    EXPECT_TRUE(KesCopyIfExists(source + required[2], dest + QStringLiteral("x"), false));
    EXPECT_FALSE(KesCopyIfExists(source + required[2], dest + QStringLiteral("x"), true));
}

TEST_F(IndexMaintenanceTest, TheOldLayoutIsCreatedOpenedAndRead)
{
    const QString file = Folder(QStringLiteral("old")) + QStringLiteral("lxindex.osql");
    {
        TLxDBIndexDatabse113Conv db(file);
        ASSERT_TRUE(db.CreateTables());
        // A second version write replaces the row.
        ASSERT_TRUE(db.OpenWrite(false));
        EXPECT_TRUE(db.GetVersionTable()->WriteVersion(4));
        db.Close();
    }
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"), 1),
              QStringLiteral("TBL_CATEGORY;TBL_ILLUSTS;TBL_JOINS;TBL_MANUAL;TBL_NAMES;TBL_SERIES;TBL_VERSION"));
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT VERSION FROM TBL_VERSION;"), 1), QStringLiteral("4"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("INSERT INTO TBL_MANUAL (MAN_ID, MAN_STAT, MAN_MODEL, MAN_VER) VALUES(3, 5, 'OLD', 'A');"),
                              QStringLiteral("INSERT INTO TBL_JOINS (JIN_MANID, JIN_TYPES) VALUES(3, 'a,b');")}));
    TLxDBIndexDatabse113Conv db(file);
    ASSERT_TRUE(db.OpenRead(false));
    // The statement is run on the engine object of the opened database, not through the RunSql
    // helpers, so it also shows that OpenRead leaves a usable connection. The join holds because
    // both rows carry manual id 3.
    ASSERT_TRUE(db.GetSQLite()->BeginQuery(QStringLiteral("SELECT MAN_MODEL, JIN_TYPES FROM TBL_MANUAL, TBL_JOINS "
                                                          "WHERE JIN_MANID=MAN_ID AND MAN_ID>0 AND MAN_STAT>0;")));
    ASSERT_EQ(db.GetSQLite()->NextQuery(), OST_SQLITE_ROW);
    QString model, types;
    db.GetSQLite()->GetColText(0, model);
    db.GetSQLite()->GetColText(1, types);
    db.GetSQLite()->EndQuery();
    db.Close();
    EXPECT_EQ(model, QStringLiteral("OLD"));
    EXPECT_EQ(types, QStringLiteral("a,b"));
}

class InstalledConverterTest : public IndexMaintenanceTest {
protected:
    // The stand-in converter as "lxdbconv" of the installed program folder.
    void SetUp() override
    {
        IndexMaintenanceTest::SetUp();
        folder = InstallProgram();
        ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("convstandin")), folder + QStringLiteral("lxdbconv")));
        argsFile = Root() + QStringLiteral("/standin-args.txt");
        saved = KesCompanionSettings();
    }
    void TearDown() override
    {
        KesCompanionSettings() = saved;
        IndexMaintenanceTest::TearDown();
    }
    QStringList StartedWith()
    {
        // The converter is another process, so its file may appear some time after the start call
        // has returned. When it does not come within 20 seconds the placeholder text makes the
        // comparison fail with a clear reason.
        if (!WaitUntil([this] { return QFileInfo::exists(argsFile); }, 20000, WaitPump::Messages))
            return {QStringLiteral("<not started>")};
        return QString::fromUtf8(ReadFile(argsFile)).split(QLatin1Char('\n'));
    }
    QString folder;
    QString argsFile;
    TKesCompanionSettings saved;
};

TEST_F(InstalledConverterTest, AFolderIsHandedOverAsThreeArguments)
{
    // The name holds spaces, quotes and characters that a shell would interpret. Arriving
    // unchanged as one argument shows that the folder is neither split nor expanded on the way.
    const QString packages = Root() + QStringLiteral("/new packages/a \"b\" $(x);c");
    ASSERT_TRUE(KesRequestPackageFolderRegistration(0x1A2B, packages));
    EXPECT_EQ(StartedWith(), (QStringList{QStringLiteral("-m:regsubp"), QStringLiteral("-h:1A2B"),
                                          QStringLiteral("-e:") + packages}));
}

TEST_F(InstalledConverterTest, ARunningConverterDelaysTheStartOnlyForAWhile)
{
    KesCompanionSettings().ConverterMutexWaitMs = 400;
    KesCompanionSettings().StepMs = 20;
    // The test itself owns the mutex and lets go of it only at the end, so a converter seems to be
    // running for the whole wait. With these settings the start gives up waiting after 400 ms and
    // starts the program all the same.
    const win::HMUTEX mutex = win::CreateMutex(true, KesLXDBConvertMutexName);
    ASSERT_NE(mutex, nullptr);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(KesStartInstalledDBConverter(OstQuoteCommandArgument(QStringLiteral("-m:x")), false));
    EXPECT_GE(timer.elapsed(), 400);
    EXPECT_EQ(StartedWith(), QStringList{QStringLiteral("-m:x")});
    win::ReleaseMutex(mutex);
    win::CloseHandle(mutex);
}

TEST_F(InstalledConverterTest, NothingStartsWithoutTheInstalledProgram)
{
    ASSERT_TRUE(OstRegDeleteValue(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain")));
    EXPECT_FALSE(KesStartInstalledDBConverter(QString(), false));
    InstallProgram();
    // The registration is back but the viewer it names is gone. The converter still lies beside
    // it, so the missing viewer file alone is enough to prevent the start.
    QFile::remove(folder + QStringLiteral("lxreader"));
    EXPECT_FALSE(KesStartInstalledDBConverter(QString(), false));
}

} // namespace
