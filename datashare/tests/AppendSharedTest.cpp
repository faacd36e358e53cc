/*
 * Tests how one PC's own data is added to a share that already holds another PC's. The fixture
 * lays out two folder trees, this PC's and the share's, and each test fills both and drives a
 * TLxDSAppendSharedManager over them. A kind of data passes through stages in order: transfer
 * brings the share's copy into this PC's syncdata folder, merge combines it there with this PC's
 * own, and publish writes the result to the share. Manuals follow the same path through the index
 * database, with a comparison of the two indexes in place of the merge. The tests check the
 * manager's flags and counts between stages and the bytes in both trees afterwards.
 */
#include "LxDSAppendSharedManager.h"

#include "LxAimaiCompletCollection.h"
#include "LxDBIndexDatabseBase.h"
#include "LxDBIndexDatabseConv.h"
#include "OstSQLite.h"

#include "kesLxBase.h"
#include "kesLxDSTreeBase.h"
#include "kesLxFovIOManager.h"

#include "DataShareTest.h"
#include "IndexFixture.h"
#include "ShareChange.h"

#include "../../indexconv/tests/DescriptionFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <vector>

namespace {

// This PC joins a share that another PC ("PCY") filled: both have bookmarks and fuzzy
// lists.
class AppendSharedTest : public DataShareTest {
protected:
    void TearDown() override
    {
        // KesTreeReadTimes() hands out state that outlives a test, and the test with the cut tree
        // changes it. Without this reset its values would carry over into whichever test runs next
        // in the process.
        KesTreeReadTimes() = TKesTreeReadTimes();
        DataShareTest::TearDown();
    }
    void SetUp() override
    {
        DataShareTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        // When this fails, SetUp returns with io still null and the folders below still empty;
        // gtest then skips the test body, so no test runs on half-made paths.
        ASSERT_TRUE(PlanShareChange(share));
        io = KesGetIOManager();
        local = io->GetDataShareDatabaseFolder(QString(), 1);
        shared = KesMakeSharedDatabaseFolder(share);
        own = local + QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode() + u'/';
        common = shared + QStringLiteral("users/common/");
    }
    static void Put(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).path());
        WriteFile(file, bytes);
    }
    // An outer entry is a row and its words are the columns, so {{"alpha", "one"}} is one row of
    // two cells. AddWord takes the column first, hence (c, r). The ASSERT only leaves this helper:
    // the calling test runs on after a failed save, though it is marked failed.
    static void WriteList(const QString& file, const std::vector<std::vector<const char*>>& rows)
    {
        QDir().mkpath(QFileInfo(file).path());
        TLxAimaiCompletCollection list;
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < int(rows[r].size()); ++c)
                list.AddWord(c, r, QString::fromUtf8(rows[r][c]), false, 0);
        ASSERT_TRUE(list.SaveToFile(file));
    }
    // Gives the texts of the filled cells in sorted order, so a comparison shows which words a
    // list holds but not in which cell. The load is checked with EXPECT because gtest's ASSERT
    // cannot be used in a function that returns a value.
    static QStringList Words(const QString& file)
    {
        TLxAimaiCompletCollection list;
        EXPECT_TRUE(list.LoadFromFile(file, false));
        QStringList words;
        for (int r = 0; r < list.RowCount; ++r)
            for (int c = 0; c < list.ColumnCount; ++c)
                if (TLxAimaiItem* w = list.GetCellWord(c, r))
                    words << w->GetText();
        words.sort();
        return words;
    }

    // The folder paths below are joined by plain concatenation, so each must end in a slash.
    QString share;
    QString local;
    QString shared;
    // The current user's folder on this PC, the source of what is added; common is its counterpart
    // in the share, where the merged result lands.
    QString own;
    QString common;
    TLxFovIOManager* io = nullptr;
};

// Covers both ways data can meet: name "A" and list 0409.xml exist on both sides and have to be
// combined, while "Only", "Mine" and 0411.xml exist on one side and have to survive unchanged.
TEST_F(AppendSharedTest, TwoPCsBookmarksAndFuzzyListsAreMergedIntoTheShare)
{
    Put(common + QStringLiteral("bookmark/bookmark.xml"),
        "<bookmark><item name=\"A\" host=\"PCY\" user=\"y\" iid=\"BM-1\" time=\"64\" id=\"P1\" file=\"a.bmp\"/>"
        "<item name=\"Only\" host=\"PCY\" user=\"y\" iid=\"BM-2\" time=\"64\" id=\"P3\"/></bookmark>");
    Put(common + QStringLiteral("bookmark/a.bmp"), "picture a");
    Put(own + QStringLiteral("bookmark/bookmark.xml"),
        "<bookmark><item name=\"A\" id=\"P2\" file=\"b.bmp\"/><item name=\"Mine\" id=\"P4\"/></bookmark>");
    Put(own + QStringLiteral("bookmark/b.bmp"), "picture b");
    WriteList(common + QStringLiteral("fuzzy/0409.xml"), {{"alpha", "one"}});
    WriteList(own + QStringLiteral("fuzzy/0409.xml"), {{"alpha", "uno"}});
    WriteList(own + QStringLiteral("fuzzy/0411.xml"), {{"kana"}});

    TLxDSAppendSharedManager append((1 << frdkFUZZY) | (1 << frdkBOOKMARK), local, shared);
    int progress = 0;
    append.OnProgress = [&] { ++progress; };
    EXPECT_EQ(append.KindCount, 2);
    append.ClearStagedFuzzy();
    ASSERT_TRUE(append.TransferFuzzy(false));
    // After the transfer only the share's list is known; this PC's 0411.xml has no counterpart
    // there and comes in with the merge.
    EXPECT_EQ(append.FuzzyNames, QStringList{QStringLiteral("0409.xml")});
    ASSERT_TRUE(append.MergeFuzzy());
    EXPECT_FALSE(append.FuzzySame);
    append.ClearStagedBookmark();
    ASSERT_TRUE(append.TransferBookmark(false));
    ASSERT_TRUE(append.MergeBookmark());
    EXPECT_FALSE(append.BookmarkSame);
    ASSERT_EQ(append.BookmarkFiles.size(), 1);
    const int steps = append.CountSteps();
    // The sum agrees with two kinds, two fuzzy lists (0409 and 0411) and one picture to copy.
    EXPECT_EQ(steps, 2 + 2 + 1);
    // Nothing is in the share yet.
    EXPECT_EQ(Words(common + QStringLiteral("fuzzy/0409.xml")), (QStringList{QStringLiteral("alpha"), QStringLiteral("one")}));

    ASSERT_TRUE(append.PublishFuzzy());
    ASSERT_TRUE(append.PublishBookmark());
    // Four reports against five counted steps: the callback is not expected to have reached
    // CountSteps when both publishes are done.
    EXPECT_EQ(progress, 2 + 1 + 1);
    EXPECT_EQ(Words(common + QStringLiteral("fuzzy/0409.xml")),
        (QStringList{QStringLiteral("alpha"), QStringLiteral("one"), QStringLiteral("uno")}));
    EXPECT_EQ(Words(common + QStringLiteral("fuzzy/0411.xml")), QStringList{QStringLiteral("kana")});
    // Same names of two PCs are told apart by their hosts; the others keep theirs.
    const QString merged = QString::fromUtf8(ReadFile(common + QStringLiteral("bookmark/bookmark.xml")));
    const QString host = TLxFovIOManager::GetHostName();
    // The comparison ignores case, so the test does not depend on how the host name is capitalised
    // in the merged tree.
    for (const QString& name : QStringList{QStringLiteral("A_PCY"), QStringLiteral("A_") + host, QStringLiteral("Only"),
             QStringLiteral("Mine")})
        EXPECT_TRUE(merged.contains(QStringLiteral("name=\"") + name + u'"', Qt::CaseInsensitive))
            << name.toStdString() << "\n" << merged.toStdString();
    // This PC's picture went to the share under its new name and left the staging folder.
    const QString picture = append.BookmarkFiles.first();
    // The new name is known only from BookmarkFiles, so the picture has to be looked up through
    // it, both in the share and in the staging folder.
    EXPECT_NE(picture, QStringLiteral("b.bmp"));
    EXPECT_EQ(ReadFile(common + QStringLiteral("bookmark/") + picture), "picture b");
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("syncdata/bookmark/") + picture));
    EXPECT_EQ(ReadFile(common + QStringLiteral("bookmark/a.bmp")), "picture a");
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("syncdata/bookmark/bookmark.xml.a$$")));
}

TEST_F(AppendSharedTest, EqualDocumentsAndListsAreLeftAlone)
{
    const QByteArray empty = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<checklist>\r\n</checklist>\r\n";
    const QByteArray memos = "<memo><item name=\"M\" host=\"PCY\" user=\"y\" iid=\"ME-1\" time=\"64\" id=\"m\"/></memo>";
    Put(common + QStringLiteral("chklist/chklist.xml"), empty);
    // This PC's copy differs from the share's in its line ends alone (LF against CRLF), and
    // ChecklistSame must still be true: a plain byte comparison would not do.
    Put(own + QStringLiteral("chklist/chklist.xml"), QByteArray(empty).replace("\r\n", "\n"));
    Put(common + QStringLiteral("memo/memo.xml"), memos);
    Put(own + QStringLiteral("memo/memo.xml"), memos);
    WriteList(common + QStringLiteral("fuzzy/0409.xml"), {{"alpha", "one"}});
    WriteList(own + QStringLiteral("fuzzy/0409.xml"), {{"alpha", "one"}});

    TLxDSAppendSharedManager append((1 << frdkFUZZY) | (1 << frdkCHKLIST) | (1 << frdkMEMO) | (1 << frdkBOOKMARK),
        local, shared);
    // The && keeps a merge from running on a transfer that failed.
    ASSERT_TRUE(append.TransferFuzzy(false) && append.MergeFuzzy());
    EXPECT_TRUE(append.FuzzySame);
    ASSERT_TRUE(append.TransferChecklist(false) && append.MergeChecklist());
    EXPECT_TRUE(append.ChecklistSame);
    ASSERT_TRUE(append.TransferMemo(false) && append.MergeMemo());
    EXPECT_TRUE(append.MemoSame);
    // No bookmarks here: the staged copy stays as fetched (none).
    ASSERT_TRUE(append.TransferBookmark(false) && append.MergeBookmark());
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("syncdata/bookmark/bookmark.xml")));
    EXPECT_TRUE(append.ChecklistFiles.isEmpty());
    // Equal data does not lower the count: four kinds were asked for and one fuzzy list exists,
    // which gives five although nothing differs.
    EXPECT_EQ(append.CountSteps(), 4 + 1);
}

TEST_F(AppendSharedTest, AJoinThatReadsTheSharesTreeCutPublishesNothingOverItAndRecordsWhatItPublishes)
{
    KesTreeReadTimes() = TKesTreeReadTimes{2, 1, 600000};
    const QByteArray theirs = "<checklist fid=\"y1\"><item name=\"Theirs\" host=\"PCY\" iid=\"CY-1\" id=\"c1\"/>"
                              "<item name=\"More\" host=\"PCY\" iid=\"CY-2\" id=\"c2\"/></checklist>\r\n";
    // Nine characters past the start of the second item leaves the text ending in "<item nam". The
    // first item is whole, but the second breaks off inside an attribute name and the root is
    // never closed, as when a file is read while it is being written.
    const QByteArray cut = theirs.left(theirs.indexOf("<item name=\"More\"") + 9);
    Put(common + QStringLiteral("chklist/chklist.xml"), cut);
    Put(own + QStringLiteral("chklist/chklist.xml"), "<checklist><item name=\"Mine\" id=\"c9\"/></checklist>");
    {
        TLxDSAppendSharedManager append(1 << frdkCHKLIST, local, shared);
        append.ClearStagedChecklist();
        EXPECT_FALSE(append.TransferChecklist(false));
        EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("syncdata/chklist/chklist.xml")));
        // What is merged without the share's file (here only this PC's own) never replaces it.
        append.MergeChecklist();
        EXPECT_FALSE(append.PublishChecklist());
        EXPECT_EQ(ReadFile(common + QStringLiteral("chklist/chklist.xml")), cut);
    }
    // Whole again: merged, published and recorded beside the share's locks for the next
    // replay to check.
    Put(common + QStringLiteral("chklist/chklist.xml"), theirs);
    // The record checked at the end lies in this folder, which the test makes itself before
    // publishing.
    QDir().mkpath(shared + QStringLiteral("exctrl"));
    TLxDSAppendSharedManager append(1 << frdkCHKLIST, local, shared);
    append.ClearStagedChecklist();
    ASSERT_TRUE(append.TransferChecklist(false));
    ASSERT_TRUE(append.MergeChecklist());
    ASSERT_TRUE(append.PublishChecklist());
    const QByteArray published = ReadFile(common + QStringLiteral("chklist/chklist.xml"));
    for (const char* name : {"Theirs", "More", "Mine"})
        EXPECT_TRUE(published.contains(QByteArray(QByteArray("name=\"") + name))) << name << "\n" << published.constData();
    // The record must be computed from exactly the bytes now in the share, so it is compared with
    // the text for the file as read back, not for the staged copy.
    EXPECT_EQ(ReadFile(shared + QStringLiteral("exctrl/checklist.sum")), KesTreeRecordText(published));
}

TEST_F(AppendSharedTest, ManualsToAppendAreThoseTheShareLacksOrHoldsInAnotherVersion)
{
    // ALPHA1 matches on both sides, BETA22 is version B here and A in the share, GAMMA3 is only
    // here, and DELTA4 is only in the share and so is nothing to append. That leaves BETA22/B and
    // GAMMA3/C.
    MakeIndex(local + QStringLiteral("database/folindex.osql"),
        {{"ALPHA1", "A", 4, "Same"}, {"BETA22", "B", 4, "Newer here"}, {"GAMMA3", "C", 4, "Only here"}});
    MakeIndex(shared + QStringLiteral("database/folindex.osql"),
        {{"ALPHA1", "A", 4, "Same"}, {"BETA22", "A", 4, "Older"}, {"DELTA4", "D", 4, "Only there"}});
    TLxDSAppendSharedManager append(1 << frdkDOCUMENT, local, shared);
    append.ClearStagedIndex();
    ASSERT_TRUE(append.TransferIndex(false));
    ASSERT_TRUE(append.FindManualsToAppend());
    ASSERT_FALSE(append.NoManualsToAppend);
    QStringList models;
    for (const auto& record : *append.ManualsToAppend)
        models << record->Model + u'/' + record->Version;
    models.sort();
    EXPECT_EQ(models, (QStringList{QStringLiteral("BETA22/B"), QStringLiteral("GAMMA3/C")}));
    // One kind and the two manuals found.
    EXPECT_EQ(append.CountSteps(), 1 + 2);

    // The share now has all three models in this PC's versions. Two titles still differ ("Newer
    // here" against "Same"), which must not make a manual count as missing.
    MakeIndex(shared + QStringLiteral("database/folindex.osql"),
        {{"ALPHA1", "A", 4, "Same"}, {"BETA22", "B", 4, "Same"}, {"GAMMA3", "C", 4, "Same"}});
    // The second transfer has to replace the index staged earlier; with the old copy BETA22 and
    // GAMMA3 would be found again.
    ASSERT_TRUE(append.TransferIndex(false));
    ASSERT_TRUE(append.FindManualsToAppend());
    EXPECT_TRUE(append.NoManualsToAppend);
    // Nothing to append: publishing puts the staged index back unchanged.
    ASSERT_TRUE(append.AppendManuals());
    EXPECT_EQ(ReadFile(shared + QStringLiteral("database/folindex.osql")),
        ReadFile(local + QStringLiteral("syncdata/folindex.osql")));
}

} // namespace

namespace {

// Two manuals of this PC are appended to the share; one of them lacks a file.
TEST_F(AppendSharedTest, AManualThatCannotBeAppendedKeepsTheStagedIndexFromTheShare)
{
    OstLoadSQLiteLibrary();
    const QString staged = local + QStringLiteral("syncdata/folindex.osql");
    QDir().mkpath(QFileInfo(staged).path());
    {
        // The inner block destroys the index object before the append works on the same file.
        TLxDBIndexDatabseConv index(staged);
        ASSERT_TRUE(index.CreateTables());
    }
    TLxDSAppendSharedManager append(1 << frdkDOCUMENT, local, shared);
    // The list is filled by hand instead of by FindManualsToAppend, so the test decides which
    // manuals are tried and in what order: PUMP first, then the incomplete VALVE.
    append.ManualsToAppend = std::make_unique<std::vector<std::unique_ptr<TLxDBIndexManualRecord>>>();
    QStringList keys;
    for (const char* model : {"PUMP", "VALVE"}) {
        DescriptionSpec spec;
        spec.model = QLatin1String(model);
        const QString key = KesBuildManualKey(spec.model, spec.version);
        keys << key;
        for (const char* suffix : {".oxml", "-T.osql", "-C.osql", "-F.osql"}) {
            const QString file = local + QStringLiteral("database/Folvane/")
                + TLxFovIOManager::GetManualSubPath(key + QLatin1String(suffix));
            if (spec.model == QLatin1String("VALVE") && QLatin1String(suffix) == QLatin1String("-C.osql"))
                continue;
            // Only the .oxml has real content. The database files hold just their suffix as text,
            // which is enough as long as the append copies them without opening them.
            Put(file, QLatin1String(suffix) == QLatin1String(".oxml") ? DescriptionXml(spec) : QByteArray(suffix));
        }
        auto record = std::make_unique<TLxDBIndexManualRecord>(nullptr);
        record->Status = 5;
        record->Model = spec.model;
        record->Version = spec.version;
        record->LanguageId = 0x409;
        append.ManualsToAppend->push_back(std::move(record));
    }
    int progress = 0;
    append.OnProgress = [&] { ++progress; };
    EXPECT_FALSE(append.AppendManuals());
    // Both manuals are reported, the failed one too.
    EXPECT_EQ(progress, 2);
    const auto inShare = [&](const QString& key) {
        return QFileInfo::exists(
            shared + QStringLiteral("database/Folvane/") + TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-T.osql")));
    };
    EXPECT_TRUE(inShare(keys[0]));
    // VALVE's -T.osql does exist on this PC, so its absence from the share shows that a manual
    // lacking one file does not leave this one behind there.
    EXPECT_FALSE(inShare(keys[1]));
    // PUMP's files are already in the share, yet the index is held back: it is published only when
    // every manual in the list went through.
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("database/folindex.osql")));

    // Without the incomplete manual the staged index is published.
    append.ManualsToAppend->pop_back();
    EXPECT_TRUE(append.AppendManuals());
    EXPECT_EQ(ReadFile(shared + QStringLiteral("database/folindex.osql")), ReadFile(staged));
}

} // namespace
