// Imports of lxiefile into PCs that hold user data of their own, from export data files
// that another PC's lxiefile wrote or that someone made by hand.

#include "IEFileFixture.h"
#include "LxIEFileImport.h"

#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include <QFile>

namespace {

// Moves user data between bundles that act as separate PCs: one exports to a file, another imports
// it, and the trees, data files, logs and owner messages are compared. ExportA and NewImportJob
// prepare the two ends, and Read takes caption snapshots before and after a run. The IO manager is
// shared state that always means the bundle entered last, so a folder or log must be asked for
// while the right bundle is current. Import returns 0 for failed jobs too, so the outcome is
// judged by the last two owner messages. One test calls the memo comparison directly, without
// running lxiefile.
class IEFileImportTest : public IEFileFixture {
protected:
    // The export of A's data of every kind into File (a zip archive).
    void ExportA(const QString& File, int Kind = 2)
    {
        // MakeUserData writes into whichever bundle is current, so A must be entered first.
        Enter(*a_);
        MakeUserData(QStringLiteral("A"));
        TLxImportExportXML xml;
        xml.FileName = File;
        // The counts match what MakeUserData makes: two fuzzy words, a folder with two check
        // lists, one bookmark and one comment.
        xml.SetItemCount(ieikFUZZY, 2);
        xml.SetItemCount(ieikCHECK, 3);
        xml.SetItemCount(ieikBMARK, 1);
        xml.SetItemCount(ieikMEMO, 1);
        const QString work = NewJob(*a_, xml);
        ASSERT_EQ(Export(*a_, work, Kind), 0);
        // Messages also moves past the lines it has read, so a later call for A starts after this
        // export. A failed ASSERT here ends only this helper, not the test that called it.
        ASSERT_TRUE(Messages(*a_).contains(QStringLiteral("40000000 2102")));
    }

    // Captions in pre-order, folders included. A tree file that cannot be loaded gives an empty
    // list, just as an empty tree does.
    struct Trees {
        QStringList Checks, Bookmarks, Comments;
    };
    // Leaves the test's process in B, so later calls to KesGetIOManager() refer to that bundle.
    Trees Read(const IEBundle& B)
    {
        Enter(B);
        TLxFovIOManager* io = KesGetIOManager();
        TLxCheckListTreeCollection checks;
        TLxBookmarkTreeCollection bookmarks;
        TLxCommentTreeCollection comments;
        return {Captions(checks, io->GetChecklistFileName(false, 0), QStringLiteral("checklist")),
                Captions(bookmarks, io->GetBookmarkFileName(false, 0), QStringLiteral("bookmark")),
                Captions(comments, io->GetMemoFileName(false, 0), QStringLiteral("memo"))};
    }

    // Every data file the bundle's trees name is in its folder.
    void ExpectDataFiles(const IEBundle& B)
    {
        Enter(B);
        TLxFovIOManager* io = KesGetIOManager();
        TLxBookmarkTreeCollection bookmarks;
        TLxCommentTreeCollection comments;
        TLxCheckListTreeCollection checks;
        // The loads are asserted because a tree that failed to load would name no files and so
        // hide missing ones.
        ASSERT_TRUE(bookmarks.LoadFromFile(io->GetBookmarkFileName(false, 0), QStringLiteral("bookmark"), true));
        ASSERT_TRUE(comments.LoadFromFile(io->GetMemoFileName(false, 0), QStringLiteral("memo"), true));
        ASSERT_TRUE(checks.LoadFromFile(io->GetChecklistFileName(false, 0), QStringLiteral("checklist"), true));
        QStringList files;
        for (int i = 0; i < bookmarks.GetTotalCount(); ++i) {
            const auto* item = dynamic_cast<TLxBookmarkTreeItem*>(bookmarks.GetAbsoluteItem(i));
            // Folder items carry no file name and are skipped. Comments differ below: their file
            // name is derived from the Id.
            if (item && !item->File.isEmpty())
                files << io->GetBookmarkFolder(false, false, false, 0) + item->File;
        }
        for (int i = 0; i < comments.GetTotalCount(); ++i) {
            const auto* item = dynamic_cast<TLxCommentTreeItem*>(comments.GetAbsoluteItem(i));
            if (item && !item->Id.isEmpty())
                files << io->GetMemoFolder(false, false, false, 0) + item->GetMemoFileName();
        }
        for (int i = 0; i < checks.GetTotalCount(); ++i) {
            const auto* item = dynamic_cast<TLxCheckListTreeItem*>(checks.GetAbsoluteItem(i));
            if (item && !item->File.isEmpty())
                files << io->GetChecklistFolder(false, false, false, 0) + item->File;
        }
        // Without this check, trees that name no files at all would pass the loop below.
        EXPECT_FALSE(files.isEmpty());
        for (const QString& file : files)
            EXPECT_TRUE(QFile::exists(file)) << qPrintable(file);
    }

    // The bundle the test is in shares its check lists over Share.
    static void ShareCheckLists(const QString& Share)
    {
        // Meant as the Prepare step of Bundle, which runs before the service and the database
        // server start, so that both find the share already set up.
        QDir().mkpath(Share);
        TLxFovIOManager* io = KesGetIOManager();
        TLxFolReferParam* param = io->GetParam(0);
        param->Share = true;
        param->SetPath(Share);
        // A bit mask with one bit per kind. Only the check list bit is set, so the other kinds
        // stay in the PC's own folders.
        param->Database = 1 << frdkCHKLIST;
        ASSERT_TRUE(io->SaveReferFile(0));
        ASSERT_TRUE(io->CreateSharedFolders(QString(), 0));
        io->CreateSyncFolders(0);
        TLxFolOwnerFile owner(io);
        // The owner entry is the share path followed by this PC's id. The path is read back from
        // the parameter rather than taken from Share.
        owner.Guid = param->GetPath() + io->GetPCId();
        owner.CanShared = true;
        ASSERT_TRUE(owner.SaveToFile(io->GetSharedOwnerFileName(QString(), 0), true, 0));
    }

    // Reads the log of the current bundle. A log that cannot be opened gives an empty string, so a
    // check that some text is absent proves something only beside one that finds text.
    QString ImportLog() const
    {
        QFile f(KesGetIOManager()->GetImportExportLogFileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// For each export kind a new B goes through append, replace and append again. The steps build on
// each other: the replace must back up the appended state, and the last append needs A's comments
// already in place.
TEST_F(IEFileImportTest, AppendAndReplaceBringAnotherPCsDataInWithBackupsOfWhatWasThere)
{
    for (const int kind : {2, 1}) {
        SCOPED_TRACE(kind);
        const QString file = ScratchFolder() + QStringLiteral("/a%1.xpk").arg(kind);
        ExportA(file, kind);
        const Trees a = Read(*a_);
        IEBundle* b = Bundle(MakeRoot(QStringLiteral("B%1").arg(kind)));
        MakeUserData(QStringLiteral("B"));
        const Trees own = Read(*b);

        // Append: B's own items, then one new folder with A's.
        QString work = NewImportJob(*b, file);
        ASSERT_EQ(Import(*b, work, true), 0);
        // The result code comes first and the end state last: 3102 goes with 16777216
        // (0x01000000), while the failing imports below give 3101 with 50331648 (0x03000000).
        EXPECT_EQ(Tail(Messages(*b), 2), (QStringList{QStringLiteral("40000000 3102"), QStringLiteral("40000000 16777216")}));
        Trees now = Read(*b);
        // B has 3 captions and A has 3, so the append gives 3 + 1 + 3 = 7. B's are at 0 to 2, the
        // new folder is at 3 and A's start at 4, hence the "+ 1" in the offsets.
        ASSERT_EQ(now.Checks.size(), own.Checks.size() + 1 + a.Checks.size());
        EXPECT_EQ(now.Checks.mid(0, own.Checks.size()), own.Checks);
        EXPECT_EQ(now.Checks.mid(own.Checks.size() + 1), a.Checks);
        EXPECT_EQ(now.Bookmarks.mid(own.Bookmarks.size() + 1), a.Bookmarks);
        EXPECT_EQ(now.Comments.mid(own.Comments.size() + 1), a.Comments);
        // The folder of the run is the same in every kind.
        EXPECT_EQ(now.Bookmarks.at(own.Bookmarks.size()), now.Checks.at(own.Checks.size()));
        ExpectDataFiles(*b);
        // The backups are named .zip, but the container type expected of them is meftXPK2G,
        // whatever kind the import file was.
        for (const char* kindName : {"fuzzy", "chklist", "bookmark", "memo"}) {
            const QString backup = work + QStringLiteral("backup/") + QLatin1String(kindName) + QStringLiteral(".zip");
            int type = 0;
            EXPECT_TRUE(TLxXpkFile::GetFileType(backup, type)) << kindName;
            EXPECT_EQ(type, meftXPK2G) << kindName;
        }
        // Kept to compare with the backup made by the replace, which must hold B's items, the
        // run's folder and A's items together.
        const Trees appended = Read(*b);

        // Replace: A's data only; the fuzzy list always is replaced.
        work = NewImportJob(*b, file);
        ASSERT_EQ(Import(*b, work, false), 0);
        now = Read(*b);
        EXPECT_EQ(now.Checks, a.Checks);
        EXPECT_EQ(now.Bookmarks, a.Bookmarks);
        EXPECT_EQ(now.Comments, a.Comments);
        ExpectDataFiles(*b);
        // The backup holds what the replace took away.
        const QString back = ScratchFolder() + QStringLiteral("/back%1/").arg(kind);
        ASSERT_TRUE(TLxXpkFile::ExtractDir(work + QStringLiteral("backup/bookmark.zip"), back));
        TLxBookmarkTreeCollection saved;
        EXPECT_EQ(Captions(saved, back + QStringLiteral("bookmark.xml"), QStringLiteral("bookmark")), appended.Bookmarks);

        // Appending the same comments once more adds none of them.
        work = NewImportJob(*b, file);
        ASSERT_EQ(Import(*b, work, true), 0);
        EXPECT_EQ(Tail(Messages(*b), 2), (QStringList{QStringLiteral("40000000 3102"), QStringLiteral("40000000 16777216")}));
        now = Read(*b);
        // The comments do not even gain a folder for the run, because B already holds all of A's.
        // Check lists are not matched against existing ones, so they grow to 2 * 3 + 1 = 7.
        EXPECT_EQ(now.Comments, a.Comments);
        EXPECT_EQ(now.Checks.size(), 2 * a.Checks.size() + 1);
        EXPECT_TRUE(ImportLog().contains(QStringLiteral("bAllDel")));
    }
}

TEST_F(IEFileImportTest, AKindThatFailsIsRestoredAndTheLaterKindsAreNotStarted)
{
    // A's fuzzy folder holds a list that no one can read besides its own.
    Enter(*a_);
    // Lies beside the valid list that MakeUserData writes, so both travel in the export and the
    // import meets one good and one bad list.
    ietest::Write(KesGetIOManager()->GetFuzzyFolder(false, 0) + QStringLiteral("0011.xml"), "not a list");
    const QString file = ScratchFolder() + QStringLiteral("/a.xpk");
    ExportA(file);
    // B shares its check lists only: its fuzzy lists stay in its own folder.
    IEBundle* b = Bundle(MakeRoot(QStringLiteral("B")), [&] { ShareCheckLists(ScratchFolder() + QStringLiteral("/share/")); });
    MakeUserData(QStringLiteral("B"));
    // Bundle left the test's process in B, so these snapshots are of B's own folders. They are
    // taken before the import to prove a restore byte for byte.
    const QString fuzzy = KesGetIOManager()->GetFuzzyFolder(false, 0);
    const QMap<QString, QByteArray> fuzzyBefore = ietest::Tree(fuzzy);
    const QByteArray checksBefore = ietest::Read(KesGetIOManager()->GetChecklistFileName(false, 0));

    const QString work = NewImportJob(*b, file);
    ASSERT_EQ(Import(*b, work, false), 0);
    // The exit code is 0 although the job failed; only the messages tell the owner.
    EXPECT_EQ(Tail(Messages(*b), 2), (QStringList{QStringLiteral("40000000 3101"), QStringLiteral("40000000 50331648")}));
    Enter(*b);
    // The readable list was imported first and is back as it was.
    EXPECT_EQ(ietest::Tree(fuzzy), fuzzyBefore);
    EXPECT_EQ(ietest::Read(KesGetIOManager()->GetChecklistFileName(false, 0)), checksBefore);
    const QString log = ImportLog();
    // The log must show the failing step and the restore, and must not mention the check lists,
    // which come after the fuzzy lists.
    EXPECT_TRUE(log.contains(QStringLiteral("ItemError[ImportAimaiList:")));
    EXPECT_TRUE(log.contains(QStringLiteral("RestoreDir(")));
    EXPECT_FALSE(log.contains(QStringLiteral("chklist (")));
}

TEST_F(IEFileImportTest, CommentsThatCannotBeMergedAreRestoredWhileTheKindsBeforeThemStay)
{
    const QString file = ScratchFolder() + QStringLiteral("/a.xpk");
    ExportA(file);
    const Trees a = Read(*a_);
    IEBundle* b = Bundle(MakeRoot(QStringLiteral("B")));
    MakeUserData(QStringLiteral("B"));
    const Trees own = Read(*b);
    // B's comment document is no longer one: the duplicates cannot be looked for.
    ietest::Write(KesGetIOManager()->GetMemoFileName(false, 0), "torn");
    // Taken after the document is torn, so the restore has to bring back the damaged state too,
    // not a repaired one.
    const QString memos = KesGetIOManager()->GetMemoFolder(false, false, false, 0);
    const QMap<QString, QByteArray> memosBefore = ietest::Tree(memos);

    const QString work = NewImportJob(*b, file);
    ASSERT_EQ(Import(*b, work, true), 0);
    EXPECT_EQ(Tail(Messages(*b), 2), (QStringList{QStringLiteral("40000000 3101"), QStringLiteral("40000000 50331648")}));
    Enter(*b);
    EXPECT_EQ(ietest::Tree(memos), memosBefore);
    // Kinds finished before the failure keep their result: 3 own captions, the run's folder and
    // A's 3. Only the kind that failed is rolled back.
    EXPECT_EQ(Read(*b).Checks.size(), own.Checks.size() + 1 + a.Checks.size());
    EXPECT_TRUE(ImportLog().contains(QStringLiteral("ItemError[ImportComments:(2)OverlapMemoDeleteXmlData]")));
}

TEST_F(IEFileImportTest, ADataFileNameThatWouldLeaveItsFolderFailsTheKindAndWritesNothing)
{
    // A itself is the importing PC here. SetUp left the test's process in it, so MakeUserData
    // needs no Enter.
    IEBundle* b = a_;
    MakeUserData(QStringLiteral("B"));
    const Trees own = Read(*b);
    const QString outside = ScratchFolder() + QStringLiteral("/outside/");
    // The folder is made beforehand so that a write outside would not fail merely for want of a
    // folder, which would let the check below pass for the wrong reason.
    QDir().mkpath(outside);
    // An export tree made by hand: a check list whose data file climbs out.
    const QString tree = ScratchFolder() + QStringLiteral("/tree/");
    ietest::Write(tree + QStringLiteral("user/chklist/chklist.xml"),
                  "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<checklist fid=\"x\">\r\n"
                  "<item name=\"evil\" fdr=\"0\" file=\"../../../../outside/evil.xml\" />\r\n</checklist>\r\n");
    // Puts a real file of the same base name into the archive, so that the import has something it
    // could copy.
    ietest::Write(tree + QStringLiteral("user/chklist/evil.xml"), "evil");
    TLxImportExportXML xml;
    xml.SetItemCount(ieikCHECK, 1);
    ASSERT_TRUE(xml.SaveToFile(tree + QStringLiteral("xpkdata.xml"), kIELanguage, false));
    const QString file = ScratchFolder() + QStringLiteral("/made.xpk");
    ASSERT_TRUE(TLxXpkFile::CompressDir(file, 1, tree, true));

    const QString work = NewImportJob(*b, file);
    ASSERT_EQ(Import(*b, work, false), 0);
    EXPECT_EQ(Tail(Messages(*b), 2), (QStringList{QStringLiteral("40000000 3101"), QStringLiteral("40000000 50331648")}));
    EXPECT_TRUE(ietest::Tree(outside).isEmpty());
    EXPECT_EQ(Read(*b).Checks, own.Checks);
}

TEST_F(IEFileImportTest, CommentsAreDuplicatesWhenTheirMarkedTextsOverlap)
{
    const QString folder = ScratchFolder() + QStringLiteral("/memos/");
    QDir().mkpath(folder);
    WriteMemo(folder + QStringLiteral("base.memo"), QStringLiteral("nav-1"), 10, QStringLiteral("marked text"));
    struct Case {
        const char* what;
        QString navi;
        int offset;
        QString text;
        bool same;
    };
    // The base covers offsets 10 to 20, as "marked text" has 11 characters. A start at 15 falls
    // inside and counts as the same even with other words, while 21 is the first offset behind it.
    // "NAV-1" shows that the case of the element's id does not matter.
    const Case cases[] = {
        {"equal", QStringLiteral("nav-1"), 10, QStringLiteral("marked text"), true},
        {"overlapping, other text", QStringLiteral("NAV-1"), 15, QStringLiteral("other words"), true},
        {"behind it", QStringLiteral("nav-1"), 21, QStringLiteral("later"), false},
        {"other element", QStringLiteral("nav-2"), 10, QStringLiteral("marked text"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteMemo(folder + QStringLiteral("other.memo"), c.navi, c.offset, c.text);
        EXPECT_EQ(CompareMemoFileData(folder + QStringLiteral("base.memo"), folder + QStringLiteral("other.memo"),
                                      QStringLiteral("memoelm")),
                  c.same);
    }
    // Has the same offset and text as the base but names no element, so it must not count as a
    // duplicate.
    ietest::Write(folder + QStringLiteral("bare.memo"), "<memoelm><markup offset=\"10\">marked text</markup></memoelm>");
    EXPECT_FALSE(CompareMemoFileData(folder + QStringLiteral("base.memo"), folder + QStringLiteral("bare.memo"),
                                     QStringLiteral("memoelm")));
}

TEST_F(IEFileImportTest, AManualPackageIsConvertedAndTheSharedKindsAreMarkedUpdated)
{
    InstallManual(*a_, QStringLiteral("IEMODEL"), QStringLiteral("A"));
    MakeUserData(QStringLiteral("A"));
    const QString file = ScratchFolder() + QStringLiteral("/manual.xpk");
    TLxImportExportXML xml;
    xml.FileName = file;
    xml.SetItemCount(ieikCHECK, 3);
    AddManual(xml);
    ASSERT_EQ(Export(*a_, NewJob(*a_, xml), 1), 0);
    ASSERT_TRUE(Messages(*a_).contains(QStringLiteral("40000000 2102")));
    const Trees a = Read(*a_);

    // B keeps its check lists on a share.
    const QString share = ScratchFolder() + QStringLiteral("/share/");
    // B gets the share but no user data of its own, so after the import the shared tree must equal
    // A's exactly.
    IEBundle* b = Bundle(MakeRoot(QStringLiteral("B")), [&] { ShareCheckLists(share); });
    QString marker;
    KesGetIOManager()->GetExclusionControl()->GetMarkerFileName(3, recmAST_CHECKLIST, marker, 0);
    ASSERT_FALSE(marker.isEmpty());
    // May be empty if the marker has not been written yet. The checks after the import therefore
    // ask both that it has content and that it differs.
    const QByteArray markerBefore = ietest::Read(marker);
    const QString work = NewImportJob(*b, file);
    ASSERT_EQ(Import(*b, work, false), 0);
    const QStringList messages = Messages(*b);
    EXPECT_EQ(Tail(messages, 2), (QStringList{QStringLiteral("40000000 3102"), QStringLiteral("40000000 16777216")}));
    EXPECT_TRUE(messages.contains(QStringLiteral("40000bbe 0"))); // 3006, the manuals
    Enter(*b);
    EXPECT_TRUE(QFile::exists(ManualFile(QStringLiteral("IEMODEL"), QStringLiteral("A"), QStringLiteral("-T.osql"))));
    EXPECT_TRUE(ImportLog().contains(QStringLiteral("ConvertManualList=1")));
    const QByteArray markerAfter = ietest::Read(marker);
    EXPECT_FALSE(markerAfter.isEmpty());
    EXPECT_NE(markerAfter, markerBefore);
    TLxCheckListTreeCollection shared;
    // Passing true asks for the shared file name, which proves that the import wrote to the share
    // and not to B's local folder.
    EXPECT_EQ(Captions(shared, KesGetIOManager()->GetChecklistFileName(true, 0), QStringLiteral("checklist")), a.Checks);
}

} // namespace
