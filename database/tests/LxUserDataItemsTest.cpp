/*
 * Checks how user data files (bookmarks, memos, check lists) and memo element files are read and
 * written, byte by byte where the layout matters. Each test writes a document into the scratch
 * folder, loads it into the matching collection or record, and looks at the resulting fields. File
 * ids differ from save to save, so written files are compared through Masked, which puts a fixed
 * word in their place. Names read from a document are treated as data from elsewhere: the tests
 * state which of them may become file names and what is left when one is refused.
 */
#include "FolvaneTest.h"

#include "LxUserDataTreeCollection.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class UserDataItemsTest : public FolvaneTest {
protected:
    // The full path is returned so that a test can hand it straight to a loader. Writing the same
    // name twice in one test would put the second document in place of the first.
    QString Write(const char* Name, const QByteArray& Bytes)
    {
        const QString name = ScratchFolder() + u'/' + QLatin1String(Name);
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return name;
    }
    QByteArray Read(const QString& Name)
    {
        QFile f(Name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The bytes with every file id written as FID.
    QByteArray Masked(const QString& Name)
    {
        // The byte-order mark is cut off before decoding and put back afterwards, so a comparison
        // with kHead also notices a missing mark.
        const QByteArray bytes = Read(Name);
        const QByteArray bom = bytes.startsWith("\xEF\xBB\xBF") ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        QString text = QString::fromUtf8(bytes.mid(bom.size()));
        // Only the fid attribute is masked. Item ids (iid) stay as they are, so a test still
        // notices when one of them changes.
        text.replace(QRegularExpression(QStringLiteral("fid=\"[^\"]*\"")), QStringLiteral("fid=\"FID\""));
        return bom + text.toUtf8();
    }
};

// Mark, declaration and CRLF as the writers are expected to produce them; the expected texts are
// built by appending the root element.
const QByteArray kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

} // namespace

TEST_F(UserDataItemsTest, FilesOfAnotherPcAreReadAndWrittenBackAsTheyCame)
{
    // Written by another PC: its stamps and ids stay, its languages and flags are read.
    const QByteArray bookmarks =
        kHead + "<bookmark fid=\"FID\">\r\n"
                "<item name=\"Pumps\" host=\"pc2\" user=\"bob\" iid=\"BM-1\" time=\"5F\" data=\"60\" lang=\"0411\" "
                "fdr=\"1\" id=\"\" file=\"\">\r\n"
                "<item name=\"Seal &amp; &quot;kit&quot;\" host=\"pc2\" user=\"bob\" iid=\"BM-2\" time=\"5F\" data=\"60\" "
                "lang=\"0411\" fdr=\"0\" id=\"P1#a\" file=\"BM-2.bmp\" />\r\n"
                "</item>\r\n"
                "</bookmark>\r\n";
    const QString name = Write("bookmark.xml", bookmarks);
    TLxBookmarkTreeCollection tree;
    ASSERT_TRUE(tree.LoadFromFile(name, QStringLiteral("bookmark"), true));
    ASSERT_EQ(tree.GetCount(), 1);
    auto* pumps = static_cast<TLxBookmarkTreeItem*>(tree.GetItem(0));
    auto* seal = static_cast<TLxBookmarkTreeItem*>(pumps->GetChild(0));
    EXPECT_TRUE(pumps->Folder);
    // The four hex digits in the file, "0411", are read as the number 0x411.
    EXPECT_EQ(pumps->GetLangId(), 0x411u);
    // The folder gets image 21 and the bookmark below it 33; the fdr attribute is what tells the
    // two apart in the file.
    EXPECT_EQ(pumps->ImageKind, 21);
    EXPECT_EQ(seal->Text, QStringLiteral("Seal & \"kit\""));
    EXPECT_EQ(seal->Id, QStringLiteral("P1#a"));
    EXPECT_EQ(seal->File, QStringLiteral("BM-2.bmp"));
    EXPECT_EQ(seal->ImageKind, 33);
    EXPECT_TRUE(seal->Editable);
    EXPECT_EQ(seal->Host, QStringLiteral("pc2"));
    const QString again = ScratchFolder() + QStringLiteral("/again.xml");
    // The qualified call picks the base class's SaveToFile, which takes a file name and a root
    // name. The overload without arguments chooses the user's own document and would not write to
    // the scratch file.
    ASSERT_TRUE(tree.TOstTreeItems::SaveToFile(again, QStringLiteral("bookmark")));
    // The expected text is the input itself: host, user, stamps, ids, attribute order and the
    // escaped caption must all survive loading and saving. Only the file id may differ.
    EXPECT_EQ(Masked(again), bookmarks);
}

TEST_F(UserDataItemsTest, CommentsCheckListsAndBookmarksReadTheirOwnAttributes)
{
    // These items lack host, user and time, and two of them have no iid, so the loader must cope
    // with absent attributes. The comment of "Oil" contains a line break, and the attributes
    // behind it still have to be read.
    const QString memos = Write(
        "memo.xml", kHead + "<memo fid=\"F\">\r\n"
                            "<item name=\"Notes\" fdr=\"1\" id=\"\" cmt=\"\" nid=\"\" man=\"\" html=\"\" did=\"\" off=\"-1\" mark=\"\">\r\n"
                            "<item name=\"Oil\" iid=\"ME-7\" fdr=\"0\" id=\"M1-0001\" cmt=\"two\r\nlines\" nid=\"n7\" man=\"M100\" "
                            "html=\"/p.htm\" did=\"d3\" off=\"x12\" mark=\"oil\" />\r\n"
                            "</item>\r\n"
                            "<item name=\"loose\" fdr=\"0\" id=\"../../evil\" />\r\n"
                            "</memo>\r\n");
    TLxCommentTreeCollection comments;
    ASSERT_TRUE(comments.LoadFromFile(memos, QStringLiteral("memo"), true));
    auto* notes = static_cast<TLxCommentTreeItem*>(comments.GetItem(0));
    auto* oil = static_cast<TLxCommentTreeItem*>(notes->GetChild(0));
    auto* loose = static_cast<TLxCommentTreeItem*>(comments.GetItem(1));
    EXPECT_TRUE(notes->Folder);
    EXPECT_TRUE(notes->Editable);
    // A memo folder can be edited but a memo cannot, unlike a bookmark, which is editable in the
    // test above.
    EXPECT_FALSE(oil->Editable);
    EXPECT_TRUE(notes->ItemId.startsWith(QStringLiteral("ME"))); // given one on reading
    EXPECT_EQ(oil->ItemId, QStringLiteral("ME-7"));
    // The attribute holds "x12". The result is -1, not 0 or 12, the same value that the folder
    // writes out for an offset it does not have.
    EXPECT_EQ(oil->ManualParam.Offset, -1); // not a number
    EXPECT_EQ(oil->ManualParam.Manual, QStringLiteral("M100"));
    EXPECT_EQ(oil->NaviId, QStringLiteral("n7"));
    EXPECT_EQ(oil->GetMemoFileName(), QStringLiteral("M1-0001.memo"));
    // An id that is no plain name never names a file.
    EXPECT_EQ(loose->Id, QStringLiteral("../../evil"));
    EXPECT_EQ(loose->GetMemoFileName(), QString());
    // The search goes below folders, since oil is a child of notes, and ignores case. An empty id
    // finds nothing, even though notes itself has an empty id.
    EXPECT_EQ(comments.FindById(QStringLiteral("m1-0001")), oil);
    EXPECT_EQ(comments.FindById(QString()), nullptr);
    EXPECT_TRUE(comments.HasManual(QStringLiteral("m100")));
    // Notes has an empty manual name, so an empty question has to be turned away before comparing
    // or it would match that folder.
    EXPECT_FALSE(comments.HasManual(QString()));

    // One plain name, then a step upwards with a backslash and an absolute path; the two forms
    // must both be recognised whatever separator the platform uses.
    const QString lists = Write("chklist.xml", kHead + "<checklist>\r\n"
                                                       "<item name=\"a\" fdr=\"0\" file=\"CL-1.xml\" />\r\n"
                                                       "<item name=\"b\" fdr=\"0\" file=\"..\\x.xml\" />\r\n"
                                                       "<item name=\"c\" fdr=\"0\" file=\"/etc/passwd\" />\r\n"
                                                       "</checklist>\r\n");
    TLxCheckListTreeCollection checks;
    ASSERT_TRUE(checks.LoadFromFile(lists, QStringLiteral("checklist"), true));
    EXPECT_EQ(static_cast<TLxCheckListTreeItem*>(checks.GetItem(0))->File, QStringLiteral("CL-1.xml"));
    // A refused name is dropped, not the item: the entry stays in the list with an empty File, so
    // the indexes of its neighbours do not shift.
    EXPECT_EQ(static_cast<TLxCheckListTreeItem*>(checks.GetItem(1))->File, QString());
    EXPECT_EQ(static_cast<TLxCheckListTreeItem*>(checks.GetItem(2))->File, QString());
    EXPECT_EQ(static_cast<TLxCheckListTreeItem*>(checks.GetItem(0))->ImageKind, 34);

    // A bookmark's preview picture likewise.
    const QString marks = Write("bookmark.xml", kHead + "<bookmark>\r\n"
                                                        "<item name=\"a\" fdr=\"0\" id=\"P\" file=\"BM-1.bmp\" />\r\n"
                                                        "<item name=\"b\" fdr=\"0\" id=\"P\" file=\"../../x.bmp\" />\r\n"
                                                        "</bookmark>\r\n");
    TLxBookmarkTreeCollection bookmarks;
    ASSERT_TRUE(bookmarks.LoadFromFile(marks, QStringLiteral("bookmark"), true));
    EXPECT_EQ(static_cast<TLxBookmarkTreeItem*>(bookmarks.GetItem(0))->File, QStringLiteral("BM-1.bmp"));
    EXPECT_EQ(static_cast<TLxBookmarkTreeItem*>(bookmarks.GetItem(1))->File, QString());
    // Only File is emptied. The page id of the same bookmark is still usable and stays.
    EXPECT_EQ(static_cast<TLxBookmarkTreeItem*>(bookmarks.GetItem(1))->Id, QStringLiteral("P"));

    // Two dots in a row are refused even without a separator, as in "a..b". Blanks, both kinds of
    // slash, the empty name and letters outside ASCII (the last entry is the UTF-8 form of one)
    // are refused too.
    for (const char* bad : {"", "..", "a..b", "a/b", "a b", "a\\b", "\xC3\xA4"})
        EXPECT_FALSE(KesIsPlainDataName(QString::fromUtf8(bad), QStringLiteral("test"))) << bad;
    // Letters, digits, hyphen, underscore and a single dot pass.
    for (const char* good : {"ME-00af_1.memo", "BM.bmp"})
        EXPECT_TRUE(KesIsPlainDataName(QString::fromLatin1(good), QStringLiteral("test"))) << good;
}

TEST_F(UserDataItemsTest, MemoElementFilesHoldTwelveLines)
{
    // Each field gets a value of its own, so that two fields swapped in the writer or the reader
    // show up. CenterX is negative to cover the sign, and the markup text holds characters that
    // need escaping.
    TLxCommentElementRec rec;
    rec.Placement = {240, -5, 24};
    rec.MarkupText = QStringLiteral("a < b & \"c\"");
    rec.MarkupOffset = 7;
    rec.RangeText = QStringLiteral("range");
    rec.RangeOffset = 3;
    rec.MarkName = QStringLiteral("P");
    rec.MarkClass = QStringLiteral("body");
    rec.MarkId = QStringLiteral("m1");
    rec.MarkText = QStringLiteral("marked");
    rec.NaviName = QStringLiteral("A");
    rec.NaviClass = QStringLiteral("navi");
    rec.NaviIdAttr = QStringLiteral("N-3");
    rec.NaviText = QStringLiteral("Chapter");
    rec.EnumType = 2;
    rec.EnumText = QStringLiteral("1.2");
    rec.ParentId = QStringLiteral("p");
    rec.HeadId = QStringLiteral("h");
    rec.PrevId = QStringLiteral("v");
    rec.NextId = QStringLiteral("x");
    const QString name = ScratchFolder() + QStringLiteral("/M1-0001.memo");
    ASSERT_TRUE(KesWriteMemoElement(name, rec));
    const QByteArray first = Masked(name);
    // The twelve lines count the declaration and the closing tag. The last four elements carry
    // ParentId, HeadId, PrevId and NextId in that order.
    EXPECT_EQ(first, kHead + "<memoelm fid=\"FID\" width=\"240\" cenx=\"-5\" topy=\"24\">\r\n"
                                    "<markup offset=\"7\">a &lt; b &amp; &quot;c&quot;</markup>\r\n"
                                    "<wrange offset=\"3\">range</wrange>\r\n"
                                    "<markelm name=\"P\" class=\"body\" id=\"m1\">marked</markelm>\r\n"
                                    "<navielm name=\"A\" class=\"navi\" id=\"N-3\">Chapter</navielm>\r\n"
                                    "<enum type=\"2\">1.2</enum>\r\n"
                                    "<prtid>p</prtid>\r\n<hedid>h</hedid>\r\n<prvid>v</prvid>\r\n<nexid>x</nexid>\r\n"
                                    "</memoelm>\r\n");
    TLxCommentElementRec back;
    // With false as its last argument the reader wants the whole document; with true the start tag
    // is enough, as the header checks below show.
    ASSERT_TRUE(KesReadMemoElement(name, back, false));
    EXPECT_EQ(back.MarkupText, rec.MarkupText);
    EXPECT_EQ(back.Placement.CenterX, -5);
    EXPECT_EQ(back.NaviIdAttr, QStringLiteral("N-3"));
    EXPECT_EQ(back.EnumType, 2);
    EXPECT_EQ(back.NextId, QStringLiteral("x"));
    // Written again over the old file: the same lines.
    ASSERT_TRUE(KesWriteMemoElement(name, back));
    EXPECT_EQ(Masked(name), first);

    // Only the start tag with a width: the header reads, the full read does not.
    const QString header = Write("h.memo", kHead + "<memoelm width=\"100\" cenx=\"1\" topy=\"2\">\r\n");
    EXPECT_TRUE(KesReadMemoElement(header, back, true));
    EXPECT_EQ(back.Placement.TopY, 2);
    EXPECT_FALSE(KesReadMemoElement(header, back, false));
    // A width that is no number makes even the header read fail, although the element is there and
    // complete.
    const QString noWidth = Write("w.memo", kHead + "<memoelm width=\"zero\"></memoelm>\r\n");
    EXPECT_FALSE(KesReadMemoElement(noWidth, back, true));
    EXPECT_FALSE(KesReadMemoElement(ScratchFolder() + QStringLiteral("/none.memo"), back, true));
    // The record held offset 7 after the full read above. Callers may rely on finding defaults
    // after a failure instead of values from an earlier file.
    EXPECT_EQ(back.MarkupOffset, -1); // the defaults after a failed read
    EXPECT_FALSE(KesWriteMemoElement(QString(), rec));
    // The writer reports failure when the folder does not exist, so whoever writes a memo has to
    // make the folder beforehand.
    EXPECT_FALSE(KesWriteMemoElement(ScratchFolder() + QStringLiteral("/missing/x.memo"), rec));
}
