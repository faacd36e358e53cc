/*
 * Checks that the memos shown in a page follow the comment tree and the memo element files on
 * disk. A test loads a small page, puts comments into the tree through AddMemo, which also writes
 * their element files, lets the viewer act, and then reads anchors, frames and files back. A memo
 * that could be placed stands in the page as two pieces of markup: an anchor around the marked
 * words and a frame in the memo container. The viewer is not told of changes to the tree, so these
 * reach the page only with its next call.
 */
#include "MemoSyncFixture.h"

#include "OstHTMLDocument.h"

#include "WebLayout.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A page as the local server hands it out: its own ids, the end markers, the empty memo
// container before the end of the body.
QByteArray SyncPage(const QByteArray& body)
{
    // ABC-4 is the section the syncs below ask for; kParagraphs adds its sub-sections ABC-4.1 to
    // ABC-4.3. The div named memos is where the frames go.
    return "<html><head><link rel='stylesheet' href='/_lxserver.css'></head><body>"
           "<h1 id='ABC-4'>4 Filter</h1>" + body +
           "<a id='foleop'></a><div id='foleot' class='hidebox'>--[(--EOT--)]--</div>"
           "<div name='memos' class='hidebox'></div></body></html>";
}

// Tests compare innerText with these sentences after a memo is removed, so taking out an anchor
// has to leave the words and spaces as they are here.
const QByteArray kParagraphs = "<p id='ABC-4.1'>Turn the main switch to OFF before the cover is removed.</p>"
                               "<p id='ABC-4.2'>Keep the four screws in a safe place.</p>"
                               "<p class='t' id='ABC-4.3'>Close the cover again.</p>";

// Absolute positioning makes the left and top of a frame a place on the page, which the placement
// checks rely on.
const QByteArray kSheet = "span.mmfrmnml, span.mmfrmerr, span.mmfrmsel {position:absolute; display:block}\n";

} // namespace

// The four comments differ in manual and DocId, and just the first two belong to page ABC-4. The
// manual is compared without regard to case, as ABC-02 is filed under abc and still shows.
TEST_F(MemoSyncTest, SyncBuildsThePageFromTheTreeAndFollowsItsChanges)
{
    // The page links to this sheet, so the loader must know it before LoadPage runs.
    loader->Add(kBase + u"_lxserver.css"_qs, kSheet);
    ASSERT_TRUE(LoadPage(u"sync.html"_qs, SyncPage(kParagraphs)));
    TLxCommentTreeItem* m1 = AddMemo(u"ABC-01"_qs, u"ABC"_qs, u"ABC-4.1"_qs, u"main switch"_qs, u"At the back."_qs);
    // a sub-section id of a page that has only its section: the memo belongs here
    AddMemo(u"ABC-02"_qs, u"abc"_qs, u"ABC-4.2"_qs, u"four screws"_qs, u"M4 x 10."_qs)->ManualParam.DocId = u"ABC-4.9"_qs;
    // another manual whose DocId happens to be an id of this page
    AddMemo(u"XYZ-03"_qs, u"XYZ"_qs, u"ABC-4.3"_qs, u"cover again"_qs, u"other manual"_qs);
    // this manual, another page
    AddMemo(u"ABC-04"_qs, u"ABC"_qs, u"ABC-4.3"_qs, u"Close"_qs, u"elsewhere"_qs)->ManualParam.DocId = u"ABC-7.1"_qs;

    // The second round finds the memos already in place. It must end with the same two pieces of
    // markup for each, not with a second anchor or frame.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first sync" : "the same sync again");
        // Both results start with the value that would be wrong here, so the checks fail if the
        // call leaves either one unwritten. No memo is asked for, hence placed has to come back
        // empty.
        QString placed = u"old"_qs;
        bool missing = true;
        viewer->SyncPageMemos(u"ABC-4"_qs, QString(), placed, missing);
        EXPECT_TRUE(placed.isEmpty());
        EXPECT_FALSE(missing);
        EXPECT_EQ(MemoIds(), (QStringList{u"ABC-01"_qs, u"ABC-02"_qs}));
        EXPECT_EQ(MarkupCount(u"ABC-01"_qs), 2); // one anchor, one frame
        EXPECT_EQ(MarkupCount(u"ABC-02"_qs), 2);
        EXPECT_EQ(AnchorText(u"ABC-01"_qs), u"main switch"_qs);
        EXPECT_EQ(AnchorText(u"ABC-02"_qs), u"four screws"_qs);
        EXPECT_EQ(FrameText(u"ABC-01"_qs), u"At the back."_qs);
        EXPECT_EQ(FrameText(u"ABC-02"_qs), u"M4 x 10."_qs);
        EXPECT_EQ(viewer->FindMemoFrame(u"ABC-01"_qs)->className(), u"mmfrmnml"_qs);
        // The attribute holds the width, then the offsets to the right and down: 240 wide, 0
        // across and 24 below. The move to {200, 30, 40} further down turns it into 200;30,40;E.
        EXPECT_EQ(viewer->FindMemoFrame(u"ABC-01"_qs)->getAttribute(u"param"_qs), u"240;0,24;E"_qs);
    }

    // Elsewhere: the text edited, the memo moved, the second comment deleted.
    m1->Comment = u"Now at the front."_qs;
    QString written;
    // The change goes to the tree item and not to the viewer, so the frame in the page still has
    // its old place until the sync below.
    m1->UpdateMemoPlacement(TLxMemoPlacement{200, 30, 40}, written);
    ASSERT_FALSE(written.isEmpty());
    // Deleting the item also takes it out of the tree. Its markup stays in the page as an orphan,
    // which the next sync has to clear away.
    delete Comments().FindById(u"ABC-02"_qs);
    QString placed;
    bool missing = true;
    viewer->SyncPageMemos(u"ABC-4"_qs, QString(), placed, missing);
    EXPECT_FALSE(missing);
    EXPECT_EQ(MemoIds(), QStringList{u"ABC-01"_qs});
    EXPECT_EQ(FrameText(u"ABC-01"_qs), u"Now at the front."_qs);
    // The frame is looked up again after the sync instead of being kept from before, as a sync may
    // replace the element.
    web::Element* frame = viewer->FindMemoFrame(u"ABC-01"_qs);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getAttribute(u"param"_qs), u"200;30,40;E"_qs);
    TLxFramePlacement expected;
    // The expected place comes from the same computation the viewer offers, with the anchor now in
    // the page, so the test does not depend on font metrics.
    viewer->ComputeFramePlacement(viewer->FindMemoAnchor(u"ABC-01"_qs), TLxMemoPlacement{200, 30, 40}, expected);
    EXPECT_EQ(frame->style().pixelLeft(), expected.Left);
    EXPECT_EQ(frame->style().pixelTop(), expected.Top);
    EXPECT_EQ(frame->style().pixelWidth(), 200);
    // the deleted memo's words stay, unmarked
    EXPECT_EQ(MarkupCount(u"ABC-02"_qs), 0);
    EXPECT_EQ(ById(u"ABC-4.2"_qs)->innerText(), u"Keep the four screws in a safe place."_qs);

    // Without a page id only the memos already in the page are brought in line.
    viewer->ClearPageMemos();
    // ABC-01 is still in the tree and would fit this page, but an empty page id adds nothing to a
    // page that was just cleared.
    viewer->SyncPageMemos(QString(), QString(), placed, missing);
    EXPECT_TRUE(MemoIds().isEmpty());
    // Without a tree a sync must cope too, even when it is given a page id.
    viewer->Comments = nullptr;
    viewer->SyncPageMemos(u"ABC-4"_qs, QString(), placed, missing);
    EXPECT_TRUE(MemoIds().isEmpty());
}

// The memos a page lacks are shown together: the anchors first, then every frame placed
// from one layout of the page, whole blocks not laid out again for each memo.
TEST_F(MemoSyncTest, MemosOfOneBlockAreShownTogetherFromOneLayout)
{
    loader->Add(kBase + u"_lxserver.css"_qs, kSheet);
    ASSERT_TRUE(LoadPage(u"sync.html"_qs, SyncPage(kParagraphs)));
    AddMemo(u"ABC-01"_qs, u"ABC"_qs, u"ABC-4.1"_qs, u"main switch"_qs, u"first"_qs);
    AddMemo(u"ABC-02"_qs, u"ABC"_qs, u"ABC-4.1"_qs, u"the cover"_qs, u"second, same block"_qs);
    AddMemo(u"ABC-03"_qs, u"ABC"_qs, u"ABC-4.2"_qs, u"four screws"_qs, u"third"_qs);
    web::Document* doc = view->HTMLDocument()->GetDocument();
    // Asking for the size needs a finished layout, so the counts taken below start from a page
    // that is already laid out.
    ASSERT_GT(doc->contentSize().height(), 0);
    const int renders = doc->layout().renderCount();
    const int builds = doc->layout().fullBuildCount();
    const int runs = doc->layout().buildCount();

    QString placed;
    bool missing = true;
    // ABC-02 is the memo asked for, so placed reports the id it is shown at, ABC-4.1, although the
    // other two memos are shown in the same call.
    viewer->SyncPageMemos(u"ABC-4"_qs, u"ABC-02"_qs, placed, missing);
    EXPECT_EQ(placed, u"ABC-4.1"_qs);
    EXPECT_FALSE(missing);
    // Three anchors have gone into two paragraphs by now, yet neither the render count nor the
    // count of full builds may have moved.
    EXPECT_EQ(doc->layout().renderCount(), renders);
    EXPECT_EQ(doc->layout().fullBuildCount(), builds);
    // One layout run for every place, one for the frames when they are read back here.
    EXPECT_EQ(doc->layout().buildCount(), runs + 2);
    EXPECT_EQ(AnchorText(u"ABC-01"_qs), u"main switch"_qs);
    EXPECT_EQ(AnchorText(u"ABC-02"_qs), u"the cover"_qs);
    EXPECT_EQ(AnchorText(u"ABC-03"_qs), u"four screws"_qs);
    // Each frame hangs from its own anchor, as placed from the page that holds them all.
    for (const QString& id : {u"ABC-01"_qs, u"ABC-02"_qs, u"ABC-03"_qs}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(MarkupCount(id), 2);
        web::Element* frame = viewer->FindMemoFrame(id);
        ASSERT_NE(frame, nullptr);
        TLxFramePlacement expected;
        // Computed with all three anchors in the page. A frame placed before a later anchor went
        // in could differ from this.
        viewer->ComputeFramePlacement(viewer->FindMemoAnchor(id), LxDefaultMemoPlacement, expected);
        EXPECT_EQ(frame->style().pixelLeft(), expected.Left);
        EXPECT_EQ(frame->style().pixelTop(), expected.Top);
    }
    // Both anchors stand in one paragraph at different words, so equal left edges would mean that
    // the frames were placed from the block and not from their own anchors.
    EXPECT_NE(viewer->FindMemoFrame(u"ABC-01"_qs)->style().pixelLeft(), viewer->FindMemoFrame(u"ABC-02"_qs)->style().pixelLeft());
    // The anchor of ABC-03 is one paragraph further down, and its frame has to follow it.
    EXPECT_LT(viewer->FindMemoFrame(u"ABC-01"_qs)->style().pixelTop(), viewer->FindMemoFrame(u"ABC-03"_qs)->style().pixelTop());
}

// The missing flag speaks for the whole page, while placed speaks only for the memo asked for. The
// cases therefore vary which of two memos cannot be read and where it stands in the tree relative
// to the one asked for.
TEST_F(MemoSyncTest, MissingTellsOfAnyUnreadableMemoOfThePage)
{
    ASSERT_TRUE(LoadPage(u"sync.html"_qs, SyncPage(kParagraphs)));
    // Absent and Broken spoil the element file, so the memo cannot be read. Unplaceable leaves the
    // file alone and points the comment at an id the page does not have.
    enum File { Good, Absent, Broken, Unplaceable };
    struct Case {
        const char* what;
        std::vector<File> memos; // the comments in tree order
        int select;              // index of the memo asked for
        bool missing;
        bool placed;
    };
    const Case cases[] = {
        {"all readable", {Good, Good}, 1, false, true},
        {"an unreadable memo before the asked one", {Absent, Good}, 1, true, true},
        {"an unreadable memo after the asked one", {Good, Broken}, 0, true, true},
        {"the asked memo unreadable", {Good, Absent}, 1, true, false},
        // read, but its place is gone from the page: shown nowhere, its DocId kept
        {"the asked memo cannot be placed", {Good, Unplaceable}, 1, false, false},
    };
    // Both arrays are indexed by the position of the memo in the case, so a case can hold two
    // memos at most unless they grow as well.
    const QString words[] = {u"main switch"_qs, u"four screws"_qs};
    const QString navi[] = {u"ABC-4.1"_qs, u"ABC-4.2"_qs};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Page and tree both start empty for each case, because the ids ABC-M0 and ABC-M1 are used
        // again. AddMemo then writes the element files anew, also after a case that removed or
        // spoiled one.
        viewer->ClearPageMemos();
        ResetComments();
        std::vector<TLxCommentTreeItem*> items;
        for (size_t i = 0; i < c.memos.size(); ++i) {
            const QString id = u"ABC-M"_qs + QString::number(i);
            TLxCommentTreeItem* item = AddMemo(id, u"ABC"_qs, navi[i], words[i], u"text"_qs);
            ASSERT_NE(item, nullptr);
            QString file;
            TLxMemoFunctionViewer::GetMemoFileName(id, true, file);
            if (c.memos[i] == Absent)
                ASSERT_TRUE(QFile::remove(file));
            else if (c.memos[i] == Broken)
                WriteBytes(file, "<memoelm width=\"x\">");
            else if (c.memos[i] == Unplaceable)
                item->NaviId = u"ABC-4.8"_qs; // no such element, and no neighbour holds its words
            // A marker value: it shows afterwards whether the sync recorded the current page in
            // the comment or left it alone.
            item->ManualParam.Html = u"/before.html"_qs;
            items.push_back(item);
        }
        QString placed = u"old"_qs;
        // Starts as the opposite of the expected value, so a call that leaves it unwritten fails
        // in either kind of case.
        bool missing = !c.missing;
        TLxCommentTreeItem* asked = items[size_t(c.select)];
        // The id is passed in lower case, abc-m1 for ABC-M1, and has to find its comment all the
        // same.
        viewer->SyncPageMemos(u"ABC-4"_qs, asked->Id.toLower(), placed, missing);
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(placed, c.placed ? asked->NaviId : QString());
        // the asked memo records where it is shown; one not shown keeps its last place
        EXPECT_EQ(asked->ManualParam.DocId, navi[c.select]);
        // A memo that was shown gets the path of the current page. One that was not keeps
        // /before.html, so its last known place is not lost.
        EXPECT_EQ(asked->ManualParam.Html, c.placed ? u"/sync.html"_qs : u"/before.html"_qs);
        // Checked for both memos, not just the asked one: an unreadable memo must not keep its
        // readable neighbour from being shown, and must leave no half markup behind.
        for (size_t i = 0; i < c.memos.size(); ++i)
            EXPECT_EQ(MarkupCount(items[i]->Id), c.memos[i] == Good ? 2 : 0) << i;
    }
}

// ShowMemo is driven with a captured record and no comment tree entry. It tries the recorded
// navigation element, then a recorded neighbour like it, and last the fallback id, where only an
// error frame can be shown.
TEST_F(MemoSyncTest, AMemoWhoseElementMovedIsShownByANeighbourOrAtItsFallback)
{
    // The marked paragraph has no id, so its record hangs on the nearest id before it, ABC-4.5,
    // and keeps the earlier heading ABC-4.4 as a neighbour.
    const QByteArray original = "<h2 class='s' id='ABC-4.4'>Filters</h2><p>Check the filter mat.</p>"
                                "<h2 class='s' id='ABC-4.5'>Seals</h2><p>Grease the seal ring.</p>";
    ASSERT_TRUE(LoadPage(u"moved.html"_qs, SyncPage(original)));
    TLxCommentElementRec rec;
    ASSERT_TRUE(Capture(ByText(u"P"_qs, u"Grease"_qs), u"seal ring"_qs, rec));
    rec.Placement = LxDefaultMemoPlacement;
    // The cases below rest on these two facts. If capturing chose other ids, they would no longer
    // test the way over the neighbour.
    ASSERT_EQ(rec.NaviIdAttr, u"ABC-4.5"_qs);
    ASSERT_TRUE(rec.PrevId.contains(u"ABC-4.4"_qs));

    struct Case {
        const char* what;
        QByteArray body;
        QString placed;
        QString frameClass; // empty: no frame
        QString errorId;
        bool anchored;
    };
    // In the second case ABC-4.4 steps in since it is an h2 of class s like the lost heading. In
    // the third it is a p, and ABC-4.5 is gone too, so neither anchor nor frame appears and placed
    // is emptied. In the fourth ABC-4.5 is still there but the words are not, which leaves the
    // error frame.
    const Case cases[] = {
        {"as it was", original, u"ABC-4.5"_qs, u"mmfrmnml"_qs, QString(), true},
        {"its heading lost its id: an earlier heading of the same tag and class",
         "<h2 class='s' id='ABC-4.4'>Filters</h2><p>Check the filter mat.</p><h2 class='s'>Seals</h2>"
         "<p>Grease the seal ring.</p>",
         u"ABC-4.4"_qs, u"mmfrmnml"_qs, QString(), true},
        {"a neighbour of another tag does not count",
         "<p id='ABC-4.4'>Filters</p><p>Check the filter mat.</p><h2 class='s'>Seals</h2><p>Grease the seal ring.</p>",
         QString(), QString(), QString(), false},
        {"the words are gone: an error frame at the navigation element",
         "<h2 class='s' id='ABC-4.5'>Seals</h2><p>Grease the ring.</p>", u"ABC-4.5"_qs, u"mmfrmerr"_qs,
         u"ABC-4.5"_qs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading replaces the document, so the markup of the case before is gone without being
        // cleared.
        ASSERT_TRUE(LoadPage(u"moved.html"_qs, SyncPage(c.body)));
        QString placed = u"old"_qs;
        viewer->ShowMemo(u"ABC-S"_qs, u"seal ring"_qs, placed, rec, u"ABC-4.5"_qs, u"Use grease B."_qs);
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(AnchorText(u"ABC-S"_qs), c.anchored ? u"seal ring"_qs : QString());
        web::Element* frame = viewer->FindMemoFrame(u"ABC-S"_qs);
        EXPECT_EQ(frame ? frame->className() : QString(), c.frameClass);
        if (frame) {
            // Only the error frame carries the id it fell back to; on a normal frame the attribute
            // is empty.
            EXPECT_EQ(frame->getAttribute(u"nid"_qs), c.errorId);
            EXPECT_EQ(FrameText(u"ABC-S"_qs), u"Use grease B."_qs);
        }
        // the record given is left as it was
        EXPECT_EQ(rec.NaviIdAttr, u"ABC-4.5"_qs);
    }
}

// ShowMemoById shows a single memo from the tree and clears orphans on the way. It refuses a memo
// that belongs to another page, is not in the tree, or has no element file.
TEST_F(MemoSyncTest, ShowMemoByIdShowsOneMemoOfThisPageAndDropsOrphans)
{
    ASSERT_TRUE(LoadPage(u"sync.html"_qs, SyncPage(kParagraphs)));
    TLxCommentTreeItem* m1 = AddMemo(u"ABC-01"_qs, u"ABC"_qs, u"ABC-4.1"_qs, u"main switch"_qs, u"first"_qs);
    TLxCommentTreeItem* gone = AddMemo(u"ABC-02"_qs, u"ABC"_qs, u"ABC-4.2"_qs, u"four screws"_qs, u"gone"_qs);
    TLxCommentTreeItem* far = AddMemo(u"ABC-03"_qs, u"ABC"_qs, u"ABC-4.3"_qs, u"Close"_qs, u"far"_qs);
    // Without this line the memo would belong to the page through ABC-4.3, and the refusal further
    // down would not be tested.
    far->ManualParam.DocId = u"ABC-7"_qs;
    QString placed;
    bool missing = false;
    viewer->SyncPageMemos(u"ABC-4"_qs, QString(), placed, missing);
    ASSERT_EQ(MarkupCount(u"ABC-02"_qs), 2);
    delete gone; // deleted in another window
    // A marker again: the call has to replace it with /sync.html.
    m1->ManualParam.Html = u"/before.html"_qs;

    const int before = hooks;
    // The lower-case id finds ABC-01, and the page keeps the spelling of the tree.
    EXPECT_TRUE(viewer->ShowMemoById(u"abc-01"_qs));
    EXPECT_EQ(hooks, before + 1);
    EXPECT_EQ(MemoIds(), QStringList{u"ABC-01"_qs});
    // The orphan's anchor is gone, but the words it enclosed stay.
    EXPECT_EQ(ById(u"ABC-4.2"_qs)->innerText(), u"Keep the four screws in a safe place."_qs);
    EXPECT_EQ(m1->ManualParam.DocId, u"ABC-4.1"_qs);
    EXPECT_EQ(m1->ManualParam.Html, u"/sync.html"_qs);
    EXPECT_EQ(MarkupCount(u"ABC-01"_qs), 2);

    // A memo of another page, one the tree does not have, one whose file is gone.
    EXPECT_FALSE(viewer->ShowMemoById(u"ABC-03"_qs));
    EXPECT_FALSE(viewer->ShowMemoById(u"ABC-99"_qs));
    QString file;
    TLxMemoFunctionViewer::GetMemoFileName(u"ABC-01"_qs, true, file);
    // The page is cleared first. Otherwise the markup of ABC-01 from the earlier call would still
    // stand there, and the empty list below could not show that nothing was put back.
    viewer->ClearPageMemos();
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_FALSE(viewer->ShowMemoById(u"ABC-01"_qs));
    EXPECT_TRUE(MemoIds().isEmpty());
    // A lower bound and not an exact count, as ClearPageMemos ran in between.
    EXPECT_GE(hooks, before + 4);
}

// Creating a memo takes two steps: CreateMemo makes the anchor and the element file from the
// selection, then ShowNewMemo adds the frame once the text is known. If the second step cannot
// finish, it deletes the file so that none is left without a memo.
TEST_F(MemoSyncTest, ANewMemoGetsItsFrameOrLosesItsFile)
{
    ASSERT_TRUE(LoadPage(u"new.html"_qs, SyncPage(kParagraphs)));
    struct Made {
        TLxCommentManualParam param;
        QString id, file;
        TLxCommentElementRec rec;
    };
    // The selection has to be set before CreateMemo, which takes the marked words from it and
    // hands back id, file and record for the second step.
    auto create = [&](const QString& navi, const QString& words) {
        Made m;
        Select(ById(navi), words);
        viewer->CreateMemo(u"ABC-4"_qs, m.param, m.id, m.file, m.rec);
        return m;
    };
    const Made kept = create(u"ABC-4.1"_qs, u"main switch"_qs);
    ASSERT_FALSE(kept.id.isEmpty());
    int before = hooks;
    EXPECT_TRUE(viewer->ShowNewMemo(kept.id, kept.param.Mark, kept.rec, u"Line one\r\nline two"_qs));
    EXPECT_EQ(hooks, before + 1);
    EXPECT_TRUE(QFileInfo::exists(kept.file));
    web::Element* frame = viewer->FindMemoFrame(kept.id);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->className(), u"mmfrmnml"_qs);
    // The line break typed by the user, CR and LF together, becomes one br element in the frame.
    EXPECT_TRUE(frame->innerHTML().contains(u"Line one<br>line two"_qs, Qt::CaseInsensitive)) << frame->innerHTML().toStdString();

    // The user gave no text: no frame, the file goes; the main window then takes the
    // anchor out.
    const Made dropped = create(u"ABC-4.2"_qs, u"four screws"_qs);
    ASSERT_FALSE(dropped.id.isEmpty());
    before = hooks;
    // An empty text counts as no memo. The anchor is still in the page after this call; RemoveMemo
    // takes it out below.
    EXPECT_FALSE(viewer->ShowNewMemo(dropped.id, dropped.param.Mark, dropped.rec, QString()));
    EXPECT_EQ(hooks, before + 1);
    EXPECT_FALSE(QFileInfo::exists(dropped.file));
    EXPECT_EQ(viewer->FindMemoFrame(dropped.id), nullptr);
    // The element file is already gone here, and the call still succeeds because there was an
    // anchor to remove.
    EXPECT_TRUE(viewer->RemoveMemo(dropped.id, true));
    EXPECT_EQ(MarkupCount(dropped.id), 0);
    EXPECT_EQ(ById(u"ABC-4.2"_qs)->innerText(), u"Keep the four screws in a safe place."_qs);

    // An anchor CreateMemo never made gets no frame either.
    const QString stray = kept.file.left(kept.file.size() - 5) + u"X.memo"_qs;
    ASSERT_TRUE(QFile::copy(kept.file, stray));
    // The element file exists but the page has no anchor for this id. The copy is deleted, while
    // the file it was copied from must stay.
    EXPECT_FALSE(viewer->ShowNewMemo(kept.id + u"X"_qs, u"t"_qs, kept.rec, u"text"_qs));
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_TRUE(QFileInfo::exists(kept.file));
}

// The steps build on each other: ABC-01 is edited and stays to the end, ABC-02 loses its markup
// and comes back twice, ABC-03 goes for good with its file.
TEST_F(MemoSyncTest, EditsMoveRetextAndRemoveMemosInThePage)
{
    ASSERT_TRUE(LoadPage(u"edit.html"_qs, SyncPage(kParagraphs)));
    AddMemo(u"ABC-01"_qs, u"ABC"_qs, u"ABC-4.1"_qs, u"main switch"_qs, u"first"_qs);
    AddMemo(u"ABC-02"_qs, u"ABC"_qs, u"ABC-4.2"_qs, u"four screws"_qs, u"second"_qs);
    AddMemo(u"ABC-03"_qs, u"ABC"_qs, u"ABC-4.3"_qs, u"cover again"_qs, u"third"_qs);
    QString placed;
    bool missing = false;
    viewer->SyncPageMemos(u"ABC-4"_qs, QString(), placed, missing);
    ASSERT_EQ(MemoIds().size(), 3);

    // text
    EXPECT_FALSE(viewer->SetMemoText(u"ABC-01"_qs, QString()));
    EXPECT_EQ(FrameText(u"ABC-01"_qs), u"first"_qs);
    EXPECT_FALSE(viewer->SetMemoText(u"ABC-99"_qs, u"x"_qs));
    // The characters must reach the frame as text. If they were taken as markup, the b tag would
    // vanish from what is read back.
    EXPECT_TRUE(viewer->SetMemoText(u"ABC-01"_qs, u"a <b> & c"_qs));
    EXPECT_EQ(FrameText(u"ABC-01"_qs), u"a <b> & c"_qs);

    // place
    EXPECT_FALSE(viewer->MoveMemo(QString(), u"ABC-4.1"_qs, TLxMemoPlacement{200, 30, 40}));
    EXPECT_FALSE(viewer->MoveMemo(u"ABC-99"_qs, u"ABC-4.1"_qs, TLxMemoPlacement{200, 30, 40}));
    EXPECT_TRUE(viewer->MoveMemo(u"ABC-01"_qs, u"ABC-4.1"_qs, TLxMemoPlacement{200, 30, 40}));
    web::Element* frame = viewer->FindMemoFrame(u"ABC-01"_qs);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getAttribute(u"param"_qs), u"200;30,40;E"_qs);
    EXPECT_EQ(frame->style().pixelWidth(), 200);
    // The move must carry over the text set just before it.
    EXPECT_EQ(FrameText(u"ABC-01"_qs), u"a <b> & c"_qs);

    // removal, with and without the element file
    QString file1, file2, file3;
    // The names are fetched up front, so the files can be checked after the memos have left the
    // page.
    TLxMemoFunctionViewer::GetMemoFileName(u"ABC-01"_qs, true, file1);
    TLxMemoFunctionViewer::GetMemoFileName(u"ABC-02"_qs, true, file2);
    TLxMemoFunctionViewer::GetMemoFileName(u"ABC-03"_qs, true, file3);
    int before = hooks;
    // The second argument decides over the element file: false takes out only the markup, true
    // deletes the file as well.
    EXPECT_TRUE(viewer->RemoveMemo(u"ABC-02"_qs, false));
    EXPECT_EQ(hooks, before + 1);
    EXPECT_TRUE(QFileInfo::exists(file2));
    EXPECT_TRUE(viewer->RemoveMemo(u"ABC-03"_qs, true));
    EXPECT_FALSE(QFileInfo::exists(file3));
    EXPECT_FALSE(viewer->RemoveMemo(u"ABC-03"_qs, false)); // nothing left to remove
    EXPECT_EQ(MemoIds(), QStringList{u"ABC-01"_qs});
    EXPECT_EQ(ById(u"ABC-4.2"_qs)->innerText(), u"Keep the four screws in a safe place."_qs);
    EXPECT_EQ(ById(u"ABC-4.3"_qs)->innerText(), u"Close the cover again."_qs);

    // orphans: the comment of the second memo deleted while its page was shown again
    viewer->SyncPageMemos(u"ABC-4"_qs, QString(), placed, missing);
    ASSERT_EQ(MemoIds(), (QStringList{u"ABC-01"_qs, u"ABC-02"_qs}));
    delete Comments().FindById(u"ABC-02"_qs);
    before = hooks;
    // With both arguments false the orphan leaves the page without a hook and its file stays. With
    // both true, further down, the hook runs once and the file goes too.
    viewer->RemoveOrphanMemos(false, false);
    EXPECT_EQ(hooks, before);
    EXPECT_EQ(MemoIds(), QStringList{u"ABC-01"_qs});
    EXPECT_TRUE(QFileInfo::exists(file2));
    ASSERT_TRUE(viewer->ShowMemoById(u"ABC-01"_qs)); // already there: nothing doubles
    EXPECT_EQ(MarkupCount(u"ABC-01"_qs), 2);
    // an orphan put back into the page, then cleared with its file
    TLxCommentElementRec rec;
    // The record has to be read while the file still exists. ShowMemo then puts the memo back
    // without a comment in the tree, which makes it an orphan again.
    ASSERT_TRUE(KesReadMemoElement(file2, rec, false));
    viewer->ShowMemo(u"ABC-02"_qs, u"t"_qs, placed, rec, u"ABC-4.2"_qs, u"x"_qs);
    ASSERT_EQ(MarkupCount(u"ABC-02"_qs), 2);
    before = hooks;
    viewer->RemoveOrphanMemos(true, true);
    EXPECT_EQ(hooks, before + 1);
    EXPECT_EQ(MarkupCount(u"ABC-02"_qs), 0);
    EXPECT_FALSE(QFileInfo::exists(file2));
    // ABC-01 still has its comment, so clearing orphans with their files must not touch it.
    EXPECT_TRUE(QFileInfo::exists(file1));
    EXPECT_EQ(MemoIds(), QStringList{u"ABC-01"_qs});
}

// Takes an id with a path step in it through the calls that read or delete element files. The file
// it would lead to must survive them all.
TEST_F(MemoSyncTest, AMemoIdThatIsNoPlainNameDeletesNoFile)
{
    ASSERT_TRUE(LoadPage(u"ids.html"_qs, SyncPage(kParagraphs)));
    QString inside;
    // A plain id is used only to learn the folder of the element files.
    TLxMemoFunctionViewer::GetMemoFileName(u"ABC-01"_qs, true, inside);
    ASSERT_FALSE(inside.isEmpty());
    const QString folder = QFileInfo(inside).absolutePath();
    // No memo has been written in this test, so the folder may not exist yet.
    ASSERT_TRUE(QDir().mkpath(folder));
    // From the memo folder, ../victim with the extension added would name exactly this file, one
    // level up.
    const QString victim = QFileInfo(folder + u"/../victim.memo"_qs).absoluteFilePath();
    WriteBytes(victim, "keep");
    const QString hostile = u"../victim"_qs;
    // a comment of that id whose markup stands in the page, as a crafted tree would put it
    TLxCommentTreeItem* item = Comments().AddCommentItem(nullptr, 0x409, false, hostile, u"m"_qs);
    item->ManualParam.Manual = u"ABC"_qs;
    item->ManualParam.DocId = u"ABC-4.1"_qs;
    QString placed;
    bool missing = false;
    // The comment passes as one of this page through its manual and DocId, so the sync does try to
    // read it, and the refused name shows up as missing.
    viewer->SyncPageMemos(u"ABC-4"_qs, hostile, placed, missing);
    EXPECT_TRUE(missing) << "no element file can be read by such a name";
    EXPECT_FALSE(viewer->ShowNewMemo(hostile, u"m"_qs, TLxCommentElementRec(), u"text"_qs));
    EXPECT_FALSE(viewer->ShowMemoById(hostile));
    viewer->RemoveMemo(hostile, true);
    // The comment goes before the markup is set, so the id in the page is an orphan when the
    // orphans are cleared.
    delete item;
    ById(u"ABC-4.1"_qs)->setInnerHTML(u"Turn the <span class=memo mmid=\"../victim\">main switch</span> off."_qs);
    ASSERT_EQ(MemoIds(), QStringList{hostile});
    // Called with both arguments true, the form that deletes element files, since only that one
    // could reach the file.
    viewer->RemoveOrphanMemos(true, true);
    EXPECT_TRUE(MemoIds().isEmpty()) << "the page still loses it";
    EXPECT_TRUE(QFileInfo::exists(victim));
}
