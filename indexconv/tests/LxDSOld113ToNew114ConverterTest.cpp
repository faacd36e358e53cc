/*
 * Converts an old data root made by MakeOldData into the new layout and checks the files and
 * tables that result. TLxDSOld113ToNew114Converter takes over the old index, the manuals' files,
 * the log and the users' folders, and reports through OnProgress while it works. The new index is
 * built under a work name, so a stopped run leaves nothing under the final name.
 * ExpectNotConverted shows that such a run can be repeated, and ExpectConverted checks the
 * complete result. Both call KesResetIOManager before they ask whether a conversion is needed, so
 * that the answer reflects the files now on disk.
 */
#include "IndexTestSupport.h"

#include "LxDBIndexDatabse113Conv.h"
#include "LxDSOld113ToNew114Converter.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "TestProcess.h"
#include "kesLxFovIOManager.h"

#include <QDir>
#include <QFile>

#include <utility>
#include <vector>

namespace {

QString S(const char* Text)
{
    return QString::fromUtf8(Text);
}

class OldDataConverterTest : public IndexTest {
protected:
    QString R() const { return KesGetDataRootFolder(); }
    QString OldIndex() const { return R() + S("database/lxindex.osql"); }
    QString NewIndex() const { return KesGetIOManager()->GetIndexDatabaseFileName(false, 0); }
    QString Key() const { return KesBuildManualKey(S("AB-100"), S("A")); }
    QString NewManualFile(const char* target, const char* suffix) const
    {
        return KesGetIOManager()->GetDataShareDbFolder(QString(), 0) + S(target) + u'/'
            + TLxFovIOManager::GetManualSubPath(Key() + S(suffix));
    }

    // The data of a PC of the older layout: its own index with two manuals (one of them
    // deleted), the manuals' files, logs, the auto-complete database and two users.
    void MakeOldData()
    {
        {
            TLxDBIndexDatabse113Conv db(OldIndex());
            KesForceFileFolder(OldIndex(), false, 0);
            ASSERT_TRUE(db.CreateTables());
        }
        ASSERT_TRUE(RunSql(OldIndex(),
                           {S("INSERT INTO TBL_MANUAL VALUES(1, 3, 'ab.oxml', 11, 12, 1, 'AB-100', 'A', 'AB 100', 'en', 9, "
                              "'Title', 'Book', '', 13);"),
                            S("INSERT INTO TBL_MANUAL VALUES(2, 0, 'zz.oxml', 0, 0, 1, 'ZZ', 'A', 'ZZ', 'en', 9, 'Gone', "
                              "'', '', 0);"),
                            S("INSERT INTO TBL_NAMES VALUES(5, 'Printer');"),
                            S("INSERT INTO TBL_CATEGORY VALUES(1, 9, 1, 5, 0, 0, 0, '1', 'T');"),
                            S("INSERT INTO TBL_JOINS VALUES(1, 9, 1, 5, 0, 0, 0, 'G', 7, 'a,b');"),
                            S("INSERT INTO TBL_ILLUSTS VALUES(1, 9, 1, 'x,y');")}));
        const QString d = R() + S("database/");
        // Each file holds its own name as content, so ExpectConverted can tell which old file
        // arrived at a new place: AB-100-FX2.osql ends up in finds and AB-100-FX2.fdev in devices.
        for (const char* name : {"AB-100.oxml", "AB-100-T.osql", "AB-100-C.osql", "AB-100-F.osql", "AB-100.fdev",
                                 "AB-100-FX2.fdev", "AB-100-FX2.osql", "ZZ.oxml", "lxacomp.osql", "error.log"})
            WriteFile(d + S(name), QByteArray(name));
        const QString users = R() + S("users/");
        WriteFile(users + S("ann/common/dbupdate.dat"), "upd");
        // The item names one.dat while the list itself lies in one.xml. The converted item must
        // still lead to the content "list".
        WriteFile(users + S("ann/common/chklist/chklist.xml"), "<checklist><item name=\"L\" file=\"one.dat\"/></checklist>");
        WriteFile(users + S("ann/common/chklist/one.xml"), "list");
        WriteFile(users + S("bob/common/memo/memo.xml"), "<memo><item name=\"M\" man=\"AB-100\" id=\"m1\"/></memo>");
        WriteFile(users + S("bob/common/memo/m1.memo"), "note");
        // RegEpub lies among the user folders but is not treated as a user: it stays where it is
        // and gets no folder in the new place.
        WriteFile(users + S("RegEpub/keep.txt"), "keep");
        KesResetIOManager();
    }

    void ExpectConverted()
    {
        EXPECT_TRUE(OstFileExists(NewIndex()));
        EXPECT_FALSE(OstFileExists(OldIndex()));
        // ZZ is the deleted manual: its row is missing here, and its file stays in the old folder.
        // The 13 is carried over from the inserted row.
        EXPECT_EQ(Rows(NewIndex(), S("SELECT MAN_ID, MAN_MODEL, MAN_ATTVER, MAN_MAKED FROM TBL_MANUAL"), 4),
                  S("1|AB-100|10000|13"));
        // The type lists change their separator from comma to TAB.
        EXPECT_EQ(Value(NewIndex(), S("SELECT JIN_TYPES FROM TBL_JOINS")), S("a\tb"));
        EXPECT_EQ(Value(NewIndex(), S("SELECT ILS_TYPE FROM TBL_ILLUSTS")), S("x\ty"));
        EXPECT_EQ(Rows(NewIndex(), S("SELECT CAT_ID, CAT_PRDID, CAT_TYPE FROM TBL_CATEGORY"), 3), S("1|5|T"));
        EXPECT_EQ(Rows(NewIndex(), S("SELECT * FROM TBL_NAMES"), 2), S("5|Printer"));
        EXPECT_EQ(Value(NewIndex(), S("SELECT VER_VIEW FROM TBL_VERSION")), QString::number(LX_INDEX_DB_VIEW_VERSION));

        EXPECT_EQ(ReadFile(NewManualFile("Folvane", ".oxml")), QByteArray("AB-100.oxml"));
        EXPECT_EQ(ReadFile(NewManualFile("Folvane", "-F.osql")), QByteArray("AB-100-F.osql"));
        EXPECT_EQ(ReadFile(NewManualFile("devices", "-FX2.fdev")), QByteArray("AB-100-FX2.fdev"));
        EXPECT_EQ(ReadFile(NewManualFile("finds", "-FX2.osql")), QByteArray("AB-100-FX2.osql"));
        EXPECT_TRUE(OstFileExists(R() + S("database/ZZ.oxml")));
        EXPECT_FALSE(OstFileExists(R() + S("database/AB-100.oxml")));
        EXPECT_EQ(ReadFile(R() + S("logs/lxdbconv.log")), QByteArray("error.log"));

        const QString users = R() + S("users/");
        EXPECT_EQ(ReadFile(users + S("ann/dbupdate.dat")), QByteArray("upd"));
        EXPECT_FALSE(OstDirectoryExists(users + S("ann/common")));
        // Two booleans that differ mean that exactly one user got the single old auto-complete
        // database; which one is left open.
        EXPECT_NE(OstFileExists(users + S("ann/fovacomp.osql")), OstFileExists(users + S("bob/fovacomp.osql")));
        EXPECT_TRUE(OstFileExists(users + S("RegEpub/keep.txt")));

        const QString local = KesGetIOManager()->GetDataShareUsersFolder(QString(), 0);
        EXPECT_FALSE(OstDirectoryExists(local + S("RegEpub")));
        TOstMLDocumentParser chklist(true);
        ASSERT_TRUE(chklist.LoadFromFile(local + S("ann/chklist/chklist.xml"), 0));
        TOstMLNode* item = chklist.GetRoot()->FindElement(S("item"));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->GetAttributes()->GetValue(S("iid")).startsWith(S("CL-")));
        EXPECT_EQ(ReadFile(local + S("ann/chklist/") + item->GetAttributes()->GetValue(S("file"))), QByteArray("list"));
        TOstMLDocumentParser memo(true);
        ASSERT_TRUE(memo.LoadFromFile(local + S("bob/memo/memo.xml"), 0));
        item = memo.GetRoot()->FindElement(S("item"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ReadFile(local + S("bob/memo/") + item->GetAttributes()->GetValue(S("id")) + S(".memo")),
                  QByteArray("note"));

        EXPECT_FALSE(OstFileExists(KesGetIOManager()->GetUpdProcFileName()));
        KesResetIOManager();
        EXPECT_TRUE(KesGetIOManager()->IsReferFileCurrent());
        EXPECT_FALSE(KesNeedsOldDataConversion());
    }

    QStringList WorkFiles() const
    {
        return QDir(OstExtractFileDir(NewIndex())).entryList({OstExtractFileName(NewIndex()) + S(".*.n$$")}, QDir::Files);
    }

    // Nothing of the new index, and the old data still there to be converted.
    void ExpectNotConverted()
    {
        EXPECT_FALSE(OstFileExists(NewIndex()));
        EXPECT_TRUE(OstFileExists(OldIndex()));
        // A stopped run may already have moved the auto-complete database to a user, so any of the
        // three places is accepted. What matters is that it is not lost.
        EXPECT_TRUE(OstFileExists(R() + S("database/lxacomp.osql")) || OstFileExists(R() + S("users/ann/fovacomp.osql"))
                    || OstFileExists(R() + S("users/bob/fovacomp.osql")));
        KesResetIOManager();
        EXPECT_FALSE(KesGetIOManager()->IsReferFileCurrent());
        EXPECT_TRUE(KesNeedsOldDataConversion());
    }
};

// Pins down the old schema that MakeOldData builds on: seven tables, version 4 and no TBL_MASTER.
TEST_F(OldDataConverterTest, TheOldLayoutIsCreatedWithItsVersionRow)
{
    const QString file = Folder(S("old")) + S("lxindex.osql");
    TLxDBIndexDatabse113Conv db(file);
    ASSERT_TRUE(db.CreateTables());
    EXPECT_EQ(Value(file, S("SELECT VERSION FROM TBL_VERSION")), S("4"));
    EXPECT_EQ(Value(file, S("SELECT COUNT(*) FROM sqlite_master WHERE type='table'")), S("7"));
    EXPECT_EQ(Value(file, S("SELECT COUNT(*) FROM sqlite_master WHERE name='TBL_MASTER'")), S("0"));
}

TEST_F(OldDataConverterTest, ConvertsAnOldDataRootWithItsFilePlanAndProgress)
{
    MakeOldData();
    ASSERT_TRUE(KesNeedsOldDataConversion());
    std::vector<std::pair<int, int>> progress;
    // A finished run removes the update process file, so the test has to look for it from inside
    // the callback.
    bool sawUpdateProcess = false;
    bool converted = false;
    int planned = 0;
    {
        TLxDSOld113ToNew114Converter converter;
        converter.OnProgress = [&](TLxDataShareCustomCommandActionObject* Action) {
            progress.emplace_back(Action->GetProgressPosition(), Action->GetProgressTotal());
            sawUpdateProcess = sawUpdateProcess || OstFileExists(KesGetIOManager()->GetUpdProcFileName());
        };
        converted = converter.DoConvertAction();
        planned = converter.GetFileCollection()->GetCount();
        EXPECT_EQ(converter.GetFileCount(), planned);
    }
    ASSERT_TRUE(converted);
    // 7 manual files, 1 log, per user the marker or the auto-complete database and the
    // user files, 8 folder removals each.
    EXPECT_GE(planned, 7 + 1 + 2 + 2 + 2 * 8);
    ASSERT_FALSE(progress.empty());
    // Position and total are compared as a fraction, so a total that grows on the way is allowed
    // as long as the share done does not fall: 5 of 10 followed by 6 of 12 passes. The 1e-9
    // absorbs rounding.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(double(progress[i].first) / progress[i].second, double(progress[i - 1].first) / progress[i - 1].second - 1e-9)
            << "step " << i;
    EXPECT_EQ(progress.back().first, progress.back().second);
    EXPECT_TRUE(sawUpdateProcess);
    ExpectConverted();

    QFile log(KesGetIOManager()->GetVersionConvertLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("[DSFile] CopyFile("));

    // Converted once: a second run does nothing.
    TLxDSOld113ToNew114Converter again;
    EXPECT_FALSE(again.DoConvertAction());
}

TEST_F(OldDataConverterTest, ACancelledRunLeavesNoIndexSoTheNextRunConverts)
{
    MakeOldData();
    {
        TLxDSOld113ToNew114Converter converter;
        int calls = 0;
        converter.OnProgress = [&](TLxDataShareCustomCommandActionObject* Action) {
            // Cancel comes with the sixth report, when the run is under way but not finished.
            // DoConvertAction then returns false, and GetCancelled tells this from a run that had
            // nothing to do.
            if (++calls == 6)
                Action->Cancel();
        };
        EXPECT_FALSE(converter.DoConvertAction());
        EXPECT_TRUE(converter.GetCancelled());
    }
    ExpectNotConverted();
    // Unlike a killed process, a cancelled run still gets to delete its work file.
    EXPECT_EQ(WorkFiles(), QStringList{});

    TLxDSOld113ToNew114Converter converter;
    ASSERT_TRUE(converter.DoConvertAction());
    ExpectConverted();
}

TEST_F(OldDataConverterTest, ARunKilledInTheMiddleLeavesTheOldDataAndNoIndex)
{
    MakeOldData();
    {
        TestProcess helper;
        // The conversion runs in a helper process because Kill has to end it without destructors
        // or other cleanup. The wait for PAUSED makes sure that it has got into the middle; no
        // such line within 30 seconds fails the test.
        ASSERT_TRUE(helper.Start(TestProcess::ProgramPath(S("oldconv_helper")), {S("6")}));
        ASSERT_FALSE(helper.WaitForLine(S("PAUSED"), 30000).isEmpty()) << helper.Lines().join(u'\n').toStdString();
        helper.Kill();
    }
    // The half index lies under its work name only.
    EXPECT_EQ(WorkFiles().size(), 1);
    ExpectNotConverted();
    // The killed process could not remove this file, and its first line already holds the failure
    // text. The message therefore does not depend on code that runs at the moment of the failure.
    TOstFileStream marker(KesGetIOManager()->GetUpdProcFileName(), 0, 3);
    ASSERT_TRUE(marker.Open(0));
    QString line;
    marker.ReadLine(line);
    EXPECT_TRUE(line.endsWith(S("=Database conversion failed"))) << line.toStdString();
    // Closed before the next run, since that run has to remove the same file.
    marker.Close(false);

    TLxDSOld113ToNew114Converter converter;
    ASSERT_TRUE(converter.DoConvertAction());
    ExpectConverted();
}

TEST_F(OldDataConverterTest, NothingHappensWithoutOldDataOrWithANewIndexPresent)
{
    // Without an old index there is nothing to convert, and the call must not create a new index
    // either.
    TLxDSOld113ToNew114Converter none;
    EXPECT_FALSE(none.DoConvertAction());
    EXPECT_FALSE(OstFileExists(NewIndex()));

    MakeOldData();
    KesForceFileFolder(NewIndex(), false, 0);
    // The content is not a database at all, so the presence of the file alone must stop the
    // converter. It stays as it is, and the old manual files are not moved.
    WriteFile(NewIndex(), "someone else's");
    TLxDSOld113ToNew114Converter converter;
    EXPECT_FALSE(converter.DoConvertAction());
    EXPECT_EQ(ReadFile(NewIndex()), QByteArray("someone else's"));
    EXPECT_TRUE(OstFileExists(R() + S("database/AB-100.oxml")));
}

} // namespace
