/*
 * Checks the user data trees together with the IO manager, which decides where documents, memo
 * files and task files lie. A test fills a collection, usually gives its items fixed stamps, and
 * then saves it or queues a folder; the result is read back from disk and compared whole.
 * ShareUserData switches the first parameter entry to a shared folder, and this changes the
 * outcome: documents go to a local copy, folder commands are written to task files, and memo or
 * list files are looked for on the share when the PC has none of its own. Other tests place links
 * or ids with path parts in the way and check that files outside the data folders keep their
 * content.
 */
#include "LxUserDataTreeCollection.h"

#include "IOManagerTest.h"

#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovIOManager.h"

#include "OstMLUtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <memory>

namespace {

// Three bytes long; TaskLines skips exactly that many.
const QByteArray kBom = "\xEF\xBB\xBF";
// As the stub has it, whatever the document held before.
const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

class UserDataTreeTest : public FolvaneIOManagerTest {
protected:
    static TLxFovIOManager* M() { return KesGetIOManager(); }

    void ShareUserData()
    {
        // The tests that need a share call this before anything else, because file names and task
        // queues depend on it. Without it a folder command leaves no task file at all, as a later
        // test shows.
        TLxFolReferParam* p = M()->GetParam(0);
        p->Share = true;
        p->SetPath(ScratchFolder() + QStringLiteral("/share"));
        p->Database = 0x1F;
    }

    // Fixed stamps, so that a saved document can be stated whole.
    static void Stamp(TLxCustomTreeItem* item, const QString& id, const QString& time)
    {
        // Call this after adding the item and before saving. An item that already has stamps keeps
        // them, while one without would get the real host, user and time, and the saved text could
        // not be predicted.
        item->Host = QStringLiteral("pc1");
        item->User = QStringLiteral("ann");
        item->Time = time;
        item->Data = time;
        item->ItemId = id;
    }

    // The file with its "fid" value given as FID, after checking that it is the one the
    // collection reports.
    static QByteArray Saved(const QString& file, const QString& fileId)
    {
        // The id must occur exactly once. None at all would mean that the collection reports
        // another id than it wrote, and two that the id leaked into some other attribute.
        QByteArray bytes = ReadFile(file);
        EXPECT_FALSE(fileId.isEmpty());
        EXPECT_EQ(bytes.count(fileId.toUtf8()), 1);
        return bytes.replace(fileId.toUtf8(), "FID");
    }

    // The lines of a task file without the byte-order mark.
    static QStringList TaskLines(int kind)
    {
        // Empty content gives an empty list, which the tests read as "nothing queued". The
        // byte-order mark is therefore demanded only of a file that has content.
        const QByteArray bytes = ReadFile(M()->GetAsyncTaskCommands(kind)->GetTaskFilePath());
        if (bytes.isEmpty())
            return {};
        EXPECT_TRUE(bytes.startsWith(kBom));
        // Splitting at CRLF leaves an empty piece behind the last line; SkipEmptyParts drops it,
        // so the number of strings equals the number of queued commands.
        return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

} // namespace

TEST_F(UserDataTreeTest, EachKindSavesItsWholeTreeIntoTheUsersDocument)
{
    // Both steps are functions so that no path is asked for and nothing is saved until the loop
    // reaches the case. The collection lives only inside save, which is why the file id has to be
    // handed out as the result.
    struct Case {
        const char* kind;
        std::function<QString()> file;
        // Fills a collection, saves it and returns the file id.
        std::function<QString()> save;
        // The root element only; the loop puts the byte-order mark and the declaration in front.
        QByteArray expected;
    };
    const Case cases[] = {
        {"bookmark", [] { return M()->GetBookmarkFileName(false); },
         [] {
             // A folder with a child is written as a start tag, the child and an end tag; items
             // without children are a single tag. The order in the file is the order of adding.
             TLxBookmarkTreeCollection tree;
             TLxBookmarkTreeItem* pumps = tree.AddBookmarkItem(nullptr, 0x409, true, QString(), QString(),
                                                               QStringLiteral("Pumps"));
             Stamp(pumps, QStringLiteral("BM-1"), QStringLiteral("5F000000"));
             // Quotes, ampersand and angle brackets in the caption must come out as entities,
             // because the caption is written as an attribute value.
             Stamp(tree.AddBookmarkItem(pumps, 0x409, false, QStringLiteral("BM-x.bmp"), QStringLiteral("P1#a"),
                                        QStringLiteral("Wiring \"A\" & <B>")),
                   QStringLiteral("BM-2"), QStringLiteral("5F000001"));
             // Language 0 means that no lang attribute is written at all, as the expected line for
             // "Top" shows.
             Stamp(tree.AddBookmarkItem(nullptr, 0, false, QString(), QString(), QStringLiteral("Top")),
                   QStringLiteral("BM-3"), QStringLiteral("5F000002"));
             EXPECT_TRUE(tree.SaveToFile());
             return tree.GetFileId();
         },
         "<bookmark fid=\"FID\">\r\n"
         "<item name=\"Pumps\" host=\"pc1\" user=\"ann\" iid=\"BM-1\" time=\"5F000000\" data=\"5F000000\" lang=\"0409\" fdr=\"1\" id=\"\" "
         "file=\"\">\r\n"
         "<item name=\"Wiring &quot;A&quot; &amp; &lt;B&gt;\" host=\"pc1\" user=\"ann\" iid=\"BM-2\" time=\"5F000001\" data=\"5F000001\" "
         "lang=\"0409\" fdr=\"0\" id=\"P1#a\" file=\"BM-x.bmp\" />\r\n"
         "</item>\r\n"
         "<item name=\"Top\" host=\"pc1\" user=\"ann\" iid=\"BM-3\" time=\"5F000002\" data=\"5F000002\" fdr=\"0\" id=\"\" file=\"\" />\r\n"
         "</bookmark>\r\n"},
        {"memo", [] { return M()->GetMemoFileName(false); },
         [] {
             // Only the memo's own fields are filled in. The folder above it shows the defaults:
             // the same attributes are written, empty, with an offset of -1.
             TLxCommentTreeCollection tree;
             TLxCommentTreeItem* notes = tree.AddCommentItem(nullptr, 0x411, true, QString(), QStringLiteral("Notes"));
             Stamp(notes, QStringLiteral("ME-1"), QStringLiteral("A"));
             TLxCommentTreeItem* memo =
                 tree.AddCommentItem(notes, 0x411, false, QStringLiteral("M100-0001"), QStringLiteral("Check"));
             // The item is stamped before its fields are set; the order does not matter, since
             // Stamp touches only host, user, the two times and the id.
             Stamp(memo, QStringLiteral("ME-2"), QStringLiteral("B"));
             memo->Comment = QStringLiteral("line");
             memo->NaviId = QStringLiteral("n7");
             memo->ManualParam.Manual = QStringLiteral("M100");
             memo->ManualParam.Html = QStringLiteral("/p1.htm");
             memo->ManualParam.DocId = QStringLiteral("d3");
             memo->ManualParam.Offset = 12;
             memo->ManualParam.Mark = QStringLiteral("oil");
             EXPECT_TRUE(tree.SaveToFile());
             return tree.GetFileId();
         },
         "<memo fid=\"FID\">\r\n"
         "<item name=\"Notes\" host=\"pc1\" user=\"ann\" iid=\"ME-1\" time=\"A\" data=\"A\" lang=\"0411\" fdr=\"1\" id=\"\" cmt=\"\" "
         "nid=\"\" man=\"\" html=\"\" did=\"\" off=\"-1\" mark=\"\">\r\n"
         "<item name=\"Check\" host=\"pc1\" user=\"ann\" iid=\"ME-2\" time=\"B\" data=\"B\" lang=\"0411\" fdr=\"0\" "
         "id=\"M100-0001\" cmt=\"line\" nid=\"n7\" man=\"M100\" html=\"/p1.htm\" did=\"d3\" off=\"12\" mark=\"oil\" />\r\n"
         "</item>\r\n"
         "</memo>\r\n"},
        {"checklist", [] { return M()->GetChecklistFileName(false); },
         [] {
             TLxCheckListTreeCollection tree;
             // A custom language is written as F009; an empty folder is one tag.
             Stamp(tree.AddCheckListItem(nullptr, 0xF123, true, QString(), QStringLiteral("Empty")),
                   QStringLiteral("CL-1"), QStringLiteral("C"));
             // Check list items have a file attribute but no id attribute, so unlike a bookmark
             // the data file name is all that points to their content.
             Stamp(tree.AddCheckListItem(nullptr, 0x409, false, QStringLiteral("CLP-1.xml"), QStringLiteral("Daily")),
                   QStringLiteral("CL-2"), QStringLiteral("D"));
             EXPECT_TRUE(tree.SaveToFile());
             return tree.GetFileId();
         },
         "<checklist fid=\"FID\">\r\n"
         "<item name=\"Empty\" host=\"pc1\" user=\"ann\" iid=\"CL-1\" time=\"C\" data=\"C\" lang=\"F009\" fdr=\"1\" file=\"\" />\r\n"
         "<item name=\"Daily\" host=\"pc1\" user=\"ann\" iid=\"CL-2\" time=\"D\" data=\"D\" lang=\"0409\" fdr=\"0\" "
         "file=\"CLP-1.xml\" />\r\n"
         "</checklist>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString file = c.file();
        // The document must not exist yet, or the expected text could be the result of replacing
        // an older root.
        ASSERT_FALSE(QFileInfo::exists(file));
        const QString fileId = c.save();
        // Besides the text, the loop looks at the folder afterwards with hidden files included, so
        // a temporary file left by the save would be noticed. The check also relies on each kind
        // having a folder to itself.
        EXPECT_EQ(Saved(file, fileId), QByteArray(kBom + kDeclaration + "\r\n" + c.expected));
        // Nothing but the document is left in its folder.
        EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(file).fileName()});
    }
}

TEST_F(UserDataTreeTest, ItemsWithoutStampsGetThemOnceAndKeepThem)
{
    // The item is left without stamps on purpose; saving has to supply them, and the item in
    // memory must show the same values as the file.
    TLxBookmarkTreeCollection tree;
    TLxBookmarkTreeItem* item = tree.AddBookmarkItem(nullptr, 0, false, QString(), QString(), QStringLiteral("a"));
    ASSERT_TRUE(tree.SaveToFile());
    EXPECT_EQ(item->Host, TLxFovIOManager::GetHostName());
    EXPECT_EQ(item->User, TLxFovIOManager::GetUserName());
    // The time is text in upper-case hex digits, not a decimal number.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(item->Time).hasMatch()) << item->Time.toStdString();
    EXPECT_TRUE(item->ItemId.startsWith(QStringLiteral("BM-"))) << item->ItemId.toStdString();
    // Both ids are copied before the second save, since one is expected to stay and the other to
    // change: the item id names the entry for good, the file id names one state of the document.
    const QString id = item->ItemId;
    const QString firstFileId = tree.GetFileId();

    // A second save keeps the item's id and gives the document a new one.
    ASSERT_TRUE(tree.SaveToFile());
    EXPECT_EQ(item->ItemId, id);
    EXPECT_NE(tree.GetFileId(), firstFileId);
    TOstMLDocumentParser parser;
    // Reading the file again proves that the stamps were written and not merely set on the item.
    ASSERT_TRUE(parser.LoadFromFile(M()->GetBookmarkFileName(false)));
    TOstMLNode* entry = parser.GetRoot()->FindElement(QStringLiteral("item"));
    // An assertion that ends the test, because the pointer is used right below.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetAttributes()->GetValue(QStringLiteral("iid")), id);
    EXPECT_EQ(entry->GetAttributes()->GetValue(QStringLiteral("host")), TLxFovIOManager::GetHostName());

    // Kinds give their own prefixes.
    TLxCommentTreeCollection comments;
    // No save takes place here: an item already answers GetItemId with an id that carries the
    // prefix of its kind.
    EXPECT_TRUE(comments.AddCommentItem(nullptr, 0, false, QString(), QString())->GetItemId().startsWith(QStringLiteral("ME-")));
    TLxCheckListTreeCollection lists;
    EXPECT_TRUE(lists.AddCheckListItem(nullptr, 0, false, QString(), QString())->GetItemId().startsWith(QStringLiteral("CL-")));
}

TEST_F(UserDataTreeTest, TheTreeReplacesTheContentOfTheRootOnly)
{
    // The document as it lies on disk before the save, and the whole document expected after it.
    struct Case {
        const char* what;
        QByteArray before;
        QByteArray after;
    };
    // In the first case the comment and the ver attribute survive, fid gets a new value in its old
    // place, and the item "gone" disappears with the rest of the root's content. The declaration
    // is normalised: the blank before its end is gone. In the other two nothing of the old text is
    // kept, because there is no bookmark root to fill.
    const Case cases[] = {
        {"what stands outside the root and the root's own attributes stay",
         kBom + "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<!-- kept -->\r\n<bookmark ver=\"2\" fid=\"old\">\r\n<item name=\"gone\" />\r\n"
                               "</bookmark>\r\n",
         kBom + kDeclaration + "\r\n<!-- kept -->\r\n<bookmark ver=\"2\" fid=\"FID\">\r\n<item name=\"new\" host=\"pc1\" "
                               "user=\"ann\" iid=\"BM-9\" time=\"1\" data=\"1\" fdr=\"0\" id=\"\" file=\"\" />\r\n</bookmark>\r\n"},
        {"a document without the root gets a new one",
         "<memo><item name=\"x\" /></memo>",
         kBom + kDeclaration + "\r\n<bookmark fid=\"FID\">\r\n<item name=\"new\" host=\"pc1\" user=\"ann\" iid=\"BM-9\" "
                               "time=\"1\" data=\"1\" fdr=\"0\" id=\"\" file=\"\" />\r\n</bookmark>\r\n"},
        {"a document that is no markup gets a new one", "\x01\x02 not markup",
         kBom + kDeclaration + "\r\n<bookmark fid=\"FID\">\r\n<item name=\"new\" host=\"pc1\" user=\"ann\" iid=\"BM-9\" "
                               "time=\"1\" data=\"1\" fdr=\"0\" id=\"\" file=\"\" />\r\n</bookmark>\r\n"},
    };
    const QString file = M()->GetBookmarkFileName(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old document is put there before any save, so the folder may not exist yet and has
        // to be made here.
        QDir().mkpath(QFileInfo(file).path());
        WriteFile(file, c.before);
        TLxBookmarkTreeCollection tree;
        // The same single item in every case, so that the expected documents differ only in what
        // was kept of the old one.
        Stamp(tree.AddBookmarkItem(nullptr, 0, false, QString(), QString(), QStringLiteral("new")),
              QStringLiteral("BM-9"), QStringLiteral("1"));
        ASSERT_TRUE(tree.SaveToFile());
        // The save must also have replaced the old file id, since Saved looks for the id that the
        // collection reports.
        EXPECT_EQ(Saved(file, tree.GetFileId()), c.after);
    }
}

TEST_F(UserDataTreeTest, ALinkAtTheDocumentsNameIsReplacedNotWrittenThrough)
{
    const QString file = M()->GetChecklistFileName(false);
    const QString victim = ScratchFolder() + QStringLiteral("/victim");
    // The link's target gets content of its own, so that a write going through the link can be
    // noticed.
    WriteFile(victim, "mine");
    QDir().mkpath(QFileInfo(file).path());
    // The first argument is the target and the second the name of the link. If the link cannot be
    // made the test stops, since the checks below would then pass without proving anything.
    ASSERT_TRUE(QFile::link(victim, file));
    TLxCheckListTreeCollection tree;
    tree.AddCheckListItem(nullptr, 0, false, QStringLiteral("CLP-1.xml"), QStringLiteral("a"));
    ASSERT_TRUE(tree.SaveToFile());
    EXPECT_EQ(ReadFile(victim), QByteArray("mine"));
    // The name now belongs to an ordinary file holding the new tree. Opening the old name for
    // writing would have followed the link and overwritten the target instead.
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_TRUE(ReadFile(file).contains("file=\"CLP-1.xml\""));
}

TEST_F(UserDataTreeTest, SharedUserDataIsSavedIntoTheLocalCopy)
{
    ShareUserData();
    TLxBookmarkTreeCollection tree;
    tree.AddBookmarkItem(nullptr, 0, false, QString(), QString(), QStringLiteral("a"));
    ASSERT_TRUE(tree.SaveToFile());
    // With sharing on, the save goes to the sync folder. The document on the share, whose name is
    // asked for with true, must not appear merely because of a local save.
    EXPECT_TRUE(QFileInfo::exists(M()->GetSyncBookmarkFolder() + QStringLiteral("bookmark.xml")));
    EXPECT_FALSE(QFileInfo::exists(M()->GetBookmarkFileName(true)));
}

TEST_F(UserDataTreeTest, FoldersQueueTheirChainOutermostFirst)
{
    ShareUserData();
    TLxBookmarkTreeCollection tree;
    // "first" stands before the folder at the same level only so that the folder's command has a
    // preceding sibling to name.
    TLxBookmarkTreeItem* first = tree.AddBookmarkItem(nullptr, 0x409, false, QString(), QString(), QStringLiteral("first"));
    TLxBookmarkTreeItem* outer = tree.AddBookmarkItem(nullptr, 0x409, true, QString(), QString(), QStringLiteral("outer"));
    TLxBookmarkTreeItem* inner = tree.AddBookmarkItem(outer, 0x411, true, QString(), QString(), QStringLiteral("inner"));
    TLxBookmarkTreeItem* leaf = tree.AddBookmarkItem(inner, 0x411, false, QString(), QString(), QStringLiteral("leaf"));
    // The item ids are the captions in capitals (OUTER, INNER), which makes the id fields in the
    // task lines easy to tell from the captions. The casts give the braced list one common element
    // type.
    for (TLxCustomTreeItem* item : {static_cast<TLxCustomTreeItem*>(first), static_cast<TLxCustomTreeItem*>(outer),
                                    static_cast<TLxCustomTreeItem*>(inner), static_cast<TLxCustomTreeItem*>(leaf)})
        Stamp(item, item->Text.toUpper(), QStringLiteral("5F"));
    // Not folders, unknown kinds, and a folder of no tree without a caption queue nothing.
    EXPECT_FALSE(leaf->QueueFolderCommand(ludkBOOKMARK));
    // Inner is a folder with a caption and would be accepted for bookmarks, so here it is the kind
    // alone that is turned down.
    EXPECT_FALSE(inner->QueueFolderCommand(ludkEXTENDED));
    EXPECT_FALSE(inner->QueueFolderCommand(4));
    // Built without a collection and left without a caption; being a folder is not enough.
    TLxBookmarkTreeItem loose(nullptr);
    loose.Folder = true;
    EXPECT_FALSE(loose.QueueFolderCommand(ludkBOOKMARK));
    // Checked before the first valid command, so that a line written by one of the refused calls
    // cannot hide among the expected ones.
    EXPECT_TRUE(TaskLines(ludkBOOKMARK).isEmpty());

    // One call on the inner folder queues two lines, because whoever carries out the commands in
    // order needs the outer folder before something can be put into it. The leaf below is not
    // queued.
    ASSERT_TRUE(inner->QueueFolderCommand(ludkBOOKMARK));
    // The same text as the start tag in a saved document. It stays open because the folder has a
    // child, so the line also carries the end tag as its last field.
    const QString outerStart = QStringLiteral("<item name=\"outer\" host=\"pc1\" user=\"ann\" iid=\"OUTER\" time=\"5F\" data=\"5F\" "
                                              "lang=\"0409\" fdr=\"1\" id=\"\" file=\"\">");
    const QString innerStart = QStringLiteral("<item name=\"inner\" host=\"pc1\" user=\"ann\" iid=\"INNER\" time=\"5F\" data=\"5F\" "
                                              "lang=\"0411\" fdr=\"1\" id=\"\" file=\"\">");
    // Fields are separated by tabs: the word FDR, the language in hex without leading zeros, the
    // item's id, the id of the sibling before it, the id of its parent, the caption, a 1, an empty
    // field, the start tag and the end tag. For outer the sibling is FIRST and the parent is
    // empty; for inner it is the other way round.
    EXPECT_EQ(TaskLines(ludkBOOKMARK),
              (QStringList{QStringLiteral("FDR\t409\tOUTER\tFIRST\t\touter\t1\t\t") + outerStart + QStringLiteral("\t</item>"),
                           QStringLiteral("FDR\t411\tINNER\t\tOUTER\tinner\t1\t\t") + innerStart + QStringLiteral("\t</item>")}));
    // The bookmark commands must not show up in the file of another kind.
    EXPECT_TRUE(TaskLines(ludkMEMO).isEmpty());

    // An empty folder is one tag with no end tag; the kind picks the task file.
    TLxCheckListTreeCollection lists;
    TLxCheckListTreeItem* folder = lists.AddCheckListItem(nullptr, 0, true, QString(), QStringLiteral("f"));
    Stamp(folder, QStringLiteral("F"), QStringLiteral("5F"));
    ASSERT_TRUE(folder->QueueFolderCommand(ludkCHECKLIST));
    // Neither a sibling nor a parent, so both id fields are empty. Language 0 is written as 0 in
    // its field, while the tag has no lang attribute.
    EXPECT_EQ(TaskLines(ludkCHECKLIST),
              QStringList{QStringLiteral("FDR\t0\tF\t\t\tf\t1\t\t<item name=\"f\" host=\"pc1\" user=\"ann\" iid=\"F\" "
                                         "time=\"5F\" data=\"5F\" fdr=\"1\" file=\"\" />")});
}

TEST_F(UserDataTreeTest, AFolderOfDataThatIsNotSharedQueuesNothing)
{
    // ShareUserData is not called here, and that is the only condition that keeps the task file
    // away: both items are folders with captions.
    TLxCommentTreeCollection tree;
    TLxCommentTreeItem* outer = tree.AddCommentItem(nullptr, 0, true, QString(), QStringLiteral("outer"));
    TLxCommentTreeItem* inner = tree.AddCommentItem(outer, 0, true, QString(), QStringLiteral("inner"));
    // The folder is still reported, so that what follows names its parent.
    EXPECT_TRUE(inner->QueueFolderCommand(ludkMEMO));
    // The result true therefore does not mean that something was written. False is kept for items
    // and kinds that cannot be queued at all.
    EXPECT_FALSE(QFileInfo::exists(M()->GetAsyncTaskCommands(ludkMEMO)->GetTaskFilePath()));
}

TEST_F(UserDataTreeTest, AMovedMemoKeepsEverythingButItsPlacement)
{
    TLxCommentTreeCollection tree;
    TLxCommentTreeItem* memo = tree.AddCommentItem(nullptr, 0x409, false, QStringLiteral("M1-0001"), QStringLiteral("m"));
    // The memo's id with ".memo" added is its file name; the IO manager supplies the folder. An
    // empty path would mean that the name was refused.
    const QString file = M()->GetMemoDataFileName(QStringLiteral("M1-0001.memo"), false, 0);
    ASSERT_FALSE(file.isEmpty());
    QDir().mkpath(QFileInfo(file).path());
    // Fields of several elements are set along with the placement, so that a writer which rebuilt
    // the file from the placement alone would lose them and be noticed.
    TLxCommentElementRec rec;
    rec.Placement = {240, 0, 24};
    rec.MarkupText = QStringLiteral("oil");
    rec.MarkupOffset = 4;
    rec.NaviIdAttr = QStringLiteral("N-1");
    rec.NextId = QStringLiteral("n");
    // The element file has to exist before the memo is moved, because moving reads it, changes the
    // placement and writes the rest back.
    ASSERT_TRUE(KesWriteMemoElement(file, rec));
    TLxMemoPlacement placement;
    ASSERT_TRUE(memo->ReadMemoPlacement(placement));
    EXPECT_EQ(placement.Width, 240);

    QString written;
    // The path of the written file comes back through the second argument, and an empty path is
    // the only sign of failure.
    memo->UpdateMemoPlacement({300, -10, 50}, written);
    ASSERT_FALSE(written.isEmpty());
    TLxCommentElementRec back;
    ASSERT_TRUE(KesReadMemoElement(written, back, false));
    EXPECT_EQ(back.Placement.Width, 300);
    EXPECT_EQ(back.Placement.CenterX, -10);
    EXPECT_EQ(back.MarkupText, QStringLiteral("oil"));
    EXPECT_EQ(back.NextId, QStringLiteral("n"));

    // A memo whose element file cannot be read, or whose id names no plain file, is
    // not written.
    TLxCommentTreeItem* missing = tree.AddCommentItem(nullptr, 0, false, QStringLiteral("M1-0002"), QStringLiteral("x"));
    // There is no file M1-0002.memo, so there is nothing to keep. The variable still holds the
    // path from the successful move, which shows that a failing call clears it.
    missing->UpdateMemoPlacement({300, 0, 0}, written);
    EXPECT_TRUE(written.isEmpty());
    // The id ends like that of an existing memo but steps out of the folder, so it must be refused
    // for reading and for writing alike.
    TLxCommentTreeItem* crafted = tree.AddCommentItem(nullptr, 0, false, QStringLiteral("../M1-0001"), QStringLiteral("y"));
    crafted->UpdateMemoPlacement({1, 0, 0}, written);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_FALSE(crafted->ReadMemoPlacement(placement));
}

TEST_F(UserDataTreeTest, MemoFilesGoWithTheirMemoAndOrphansOfAPageAreFound)
{
    TLxCommentTreeCollection tree;
    // The comment is in the tree with its file on disk; the file made next under M1-0002 has no
    // comment and is the orphan.
    tree.AddCommentItem(nullptr, 0x409, false, QStringLiteral("M1-0001"), QStringLiteral("kept"));
    auto place = [](const char* Name) { return M()->GetMemoDataFileName(QString::fromLatin1(Name), true, 0); };
    const QString kept = place("M1-0001.memo");
    const QString orphan = place("M1-0002.memo");
    QDir().mkpath(QFileInfo(kept).path());
    WriteFile(kept, "k");
    WriteFile(orphan, "o");
    // What a crafted id would reach from the memo folder.
    const QString outside = QFileInfo(kept).path() + QStringLiteral("/../M1-0003.memo");
    WriteFile(outside, "x");

    // Orphans: ids of the page that no comment holds, once each, crafted ids left out.
    const QStringList page = {QStringLiteral("m1-0001"), QStringLiteral("M1-0002"), QStringLiteral("m1-0002"),
                              QStringLiteral("../M1-0003"), QString()};
    // With false the orphans are only listed and the file stays; with true the same list comes
    // back and the files are gone.
    EXPECT_EQ(tree.RemoveOrphanMemos(page, false), QStringList{QStringLiteral("M1-0002")});
    EXPECT_TRUE(QFileInfo::exists(orphan));
    EXPECT_EQ(tree.RemoveOrphanMemos(page, true), QStringList{QStringLiteral("M1-0002")});
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(ReadFile(outside), QByteArray("x"));
    // A refused id is not dropped silently: the name is put in the log as it was given.
    EXPECT_TRUE(ReadFile(KesGetLogFileName()).contains("refused name \"../M1-0003\""));

    // One memo's file: gone once; a crafted id touches nothing.
    EXPECT_TRUE(TLxCommentTreeCollection::RemoveMemoFile(QStringLiteral("M1-0001")));
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_FALSE(TLxCommentTreeCollection::RemoveMemoFile(QStringLiteral("M1-0001")));
    EXPECT_FALSE(TLxCommentTreeCollection::RemoveMemoFile(QStringLiteral("../M1-0003")));
    EXPECT_FALSE(TLxCommentTreeCollection::RemoveMemoFile(QString()));
    EXPECT_EQ(ReadFile(outside), QByteArray("x"));
}

TEST_F(UserDataTreeTest, FilesAnotherPcPutOnTheShareAreReadWhereTheyLie)
{
    // Set up before the shared folders are asked for, since their paths come from the shared
    // entry.
    ShareUserData();
    // Written by another PC, in its own way: LF line ends, attributes in another order.
    const QString sharedMemo = M()->GetSharedMemoFolder() + QStringLiteral("M2-0001.memo");
    QDir().mkpath(QFileInfo(sharedMemo).path());
    // Only some of the elements are present, and the id attribute comes before the name. The
    // reader must go by names, not by position, and accept a document without the other elements.
    WriteFile(sharedMemo, kBom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<memoelm topy=\"7\" width=\"180\" fid=\"other\" cenx=\"-3\">\n"
                                 "<navielm id=\"N-9\" class=\"\" name=\"A\">Title</navielm>\n"
                                 "<markup offset=\"2\">oil &amp; grease</markup>\n"
                                 "<nexid>n</nexid>\n"
                                 "</memoelm>\n");
    // Kept as raw bytes, so that even a rewrite with the same meaning but other line ends would be
    // noticed later.
    const QByteArray theirs = ReadFile(sharedMemo);
    TLxCommentTreeCollection tree;
    TLxCommentTreeItem* memo = tree.AddCommentItem(nullptr, 0, false, QStringLiteral("M2-0001"), QStringLiteral("m"));
    TLxMemoPlacement placement;
    // The PC has no copy of its own yet, so the placement must come from the file on the share.
    ASSERT_TRUE(memo->ReadMemoPlacement(placement));
    EXPECT_EQ(placement.Width, 180);
    EXPECT_EQ(placement.CenterX, -3);
    EXPECT_EQ(placement.TopY, 7);
    TLxCommentElementRec rec;
    ASSERT_TRUE(KesReadMemoElement(sharedMemo, rec, false));
    EXPECT_EQ(rec.MarkupText, QStringLiteral("oil & grease"));

    // Moving it writes the PC's own copy and leaves the other PC's file as it came.
    QString written;
    memo->UpdateMemoPlacement({200, 0, 9}, written);
    // The target is the related folder, not the place the content was read from. From now on reads
    // find this copy first, which is why the width below is 200 and no longer 180.
    EXPECT_EQ(written, M()->GetRelatedFolder() + QStringLiteral("M2-0001.memo"));
    EXPECT_EQ(ReadFile(sharedMemo), theirs);
    ASSERT_TRUE(memo->ReadMemoPlacement(placement)); // now the own copy
    EXPECT_EQ(placement.Width, 200);
    // Removing the memo deletes only the own copy.
    EXPECT_TRUE(TLxCommentTreeCollection::RemoveMemoFile(QStringLiteral("M2-0001")));
    EXPECT_FALSE(QFileInfo::exists(written));
    EXPECT_EQ(ReadFile(sharedMemo), theirs);

    // A check list's data file: the share's copy until the PC has its own; the own place
    // for writing; nothing for a name that is no plain name.
    TLxCheckListTreeCollection lists;
    // The file name is kept in the item, and GetDataFileName turns it into a full path on each
    // call, so the answer changes as files come and go.
    TLxCheckListTreeItem* list = lists.AddCheckListItem(nullptr, 0, false, QStringLiteral("CLP-7.xml"), QStringLiteral("d"));
    const QString sharedList = M()->GetSharedChecklistFolder() + QStringLiteral("CLP-7.xml");
    QDir().mkpath(QFileInfo(sharedList).path());
    WriteFile(sharedList, "<chklist />");
    // With false the question is where to read: only the share has the file at this point.
    EXPECT_EQ(list->GetDataFileName(false), sharedList);
    const QString own = M()->GetRelatedFolder() + QStringLiteral("CLP-7.xml");
    // With true the question is where to write: the own folder is named although no file lies
    // there yet, so a caller cannot end up overwriting the shared copy.
    EXPECT_EQ(list->GetDataFileName(true), own);
    // GetDataFileName only names the place, so the test makes the folder itself before writing.
    QDir().mkpath(QFileInfo(own).path());
    WriteFile(own, "<chklist />");
    EXPECT_EQ(list->GetDataFileName(false), own);
    // The name is changed directly on the item, past the check made on loading, so the check has
    // to be repeated when the path is built.
    list->File = QStringLiteral("../CLP-7.xml");
    EXPECT_EQ(list->GetDataFileName(false), QString());
    // An empty name gives an empty path for writing too, instead of the path of the bare folder.
    list->File.clear();
    EXPECT_EQ(list->GetDataFileName(true), QString());
}
