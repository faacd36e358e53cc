/*
 * Tests the memo viewer's building blocks against small pages: which elements count as memo
 * markup, which ids a page offers, how frames are shown and placed, and how a marked element is
 * found again. For the last, a marked element is captured into a record holding a navigation
 * element with an id nearby, the kind of relation between the two and a path of tag names.
 * Relocating walks that record on the same page or a changed one. If that fails, FindMemoTarget
 * picks an element to show the memo at from the ids in the record.
 */
#include "MemoFixture.h"

#include "LxUserDataTreeCollection.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Each frame class has a rule of its own, so hiding can change the normal and error rules and
// leave the selected one alone.
const QByteArray kSheet = "span.mmfrmnml{visibility:visible;position:absolute}\n"
                          "span.mmfrmsel{visibility:visible}\n"
                          "span.mmfrmerr{visibility:visible;color:red}\n";

// Holds the odd cases on purpose: an anchor in upper case without an id, two frames whose ids M2
// and m2 differ only in case, and a paragraph whose id marks the end of the page.
const QByteArray kMemoPage =
    "<html><head><link rel='stylesheet' href='/_lxserver.css'></head><body>"
    "<p id='top'>Top <span class='memo' mmid='M1'>marked</span> and <span class='MEMO'>no id</span></p>"
    "<p id='FOLEOP'>end</p>"
    "<div class='hidebox' name='memos'>"
    "<span class='mmfrmnml' mmref='M2'><a class='mmabtn' href='mm.edt:M2'>E</a>"
    "<a class='mmabtn' href='mm.del:M2'>D</a><p>text</p></span>"
    "<span class='mmfrmerr' mmref='m2' nid='X'></span>"
    "<span class='mmfrmsel' mmref='M1'></span>"
    "</div></body></html>";

} // namespace

TEST(MemoVocabulary, TagsClassesAndNavigationIds)
{
    using V = TLxMemoFunctionViewer;
    struct Case {
        QString tag, cls;
        bool anchor, frame, hidebox, inlineTag;
    };
    // Tags and classes are compared without regard to case, but a class must match as a whole. A
    // span counts as inline here only as a memo anchor or frame, so SPAN with the class "memo x"
    // is not, while strong and br are inline by their tag.
    const Case cases[] = {
        {u"span"_qs, u"MEMO"_qs, true, false, false, true},
        {u"SPAN"_qs, u"memo x"_qs, false, false, false, false}, // the whole class name counts
        {u"span"_qs, u"mmfrmsel"_qs, false, true, false, true},
        {u"span"_qs, u"mmfrmerr"_qs, false, true, false, true},
        {u"div"_qs, u"memo"_qs, false, false, false, false},
        {u"div"_qs, u"HideBox"_qs, false, false, true, false},
        {u"strong"_qs, QString(), false, false, false, true},
        {u"br"_qs, QString(), false, false, false, true},
        {u"td"_qs, QString(), false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.tag + u"/"_qs + c.cls).toStdString());
        EXPECT_EQ(V::IsMemoAnchorTag(c.tag, c.cls), c.anchor);
        EXPECT_EQ(V::IsMemoFrameTag(c.tag, c.cls), c.frame);
        EXPECT_EQ(V::IsHideBoxTag(c.tag, c.cls), c.hidebox);
        EXPECT_EQ(V::IsInlineTag(c.tag, c.cls), c.inlineTag);
    }
    for (const char* t : {"div", "P", "h6", "li", "Td"})
        EXPECT_TRUE(V::IsBlockTag(QLatin1String(t))) << t;
    // Headings end at h6, so h7 is no block tag, and neither is an empty name.
    for (const char* t : {"span", "h7", "table", ""})
        EXPECT_FALSE(V::IsBlockTag(QLatin1String(t))) << t;

    web::Document doc;
    doc.loadString(u"<body><p id='sec2.a'>x</p><p id='FOLEOP'>e</p><p id='foleot'>t</p><p>none</p></body>"_qs,
                   u"http://h/p.html"_qs);
    const QList<web::Element*> ps = doc.getElementsByTagName(u"p"_qs);
    // Starts with a stale value, since a failed lookup has to empty the id and not leave the one
    // from before.
    QString id = u"stale"_qs;
    EXPECT_TRUE(V::GetNaviId(ps[0], id));
    // The id comes back in upper case, whatever its spelling in the page.
    EXPECT_EQ(id, u"SEC2.A"_qs);
    // These are the two end markers and the paragraph without an id. The markers have ids but do
    // not count as places to navigate to, in upper or lower case.
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(V::GetNaviId(ps[i], id));
        EXPECT_TRUE(id.isEmpty());
    }
    EXPECT_FALSE(V::GetNaviId(nullptr, id));
    EXPECT_FALSE(V::IsMemoAnchor(nullptr));
    EXPECT_FALSE(V::IsInlineElement(nullptr));
}

TEST(MemoVocabulary, IdListsAndSlots)
{
    struct Remove {
        const char *list, *id, *result;
    };
    // Whole entries are compared, with regard to case, and each occurrence goes: B;A;B without B
    // leaves A, while AB;A without A keeps AB.
    const Remove removes[] = {
        {"A;B;C", "B", "A;C"}, {"A;B;C", "b", "A;B;C"}, {"A;B", "X", "A;B"},
        {"B", "B", ""},        {"B;A;B", "B", "A"},     {"AB;A", "A", "AB"},
    };
    for (const Remove& r : removes) {
        QString out;
        KesRemoveIdFromList(QLatin1String(r.list), QLatin1String(r.id), out);
        EXPECT_EQ(out, QLatin1String(r.result)) << r.list << " - " << r.id;
    }

    QString candidates;
    KesExpandSectionId(u"3.2.1"_qs, candidates);
    // The candidates are the id itself and the part before its first dot. The level between, 3.2,
    // is left out, which is why a page holding only 3.2 does not count as the page of 3.2.1 below.
    EXPECT_EQ(candidates, u"3.2.1;3"_qs);
    KesExpandSectionId(u"A7"_qs, candidates);
    EXPECT_EQ(candidates, u"A7"_qs);
    EXPECT_TRUE(KesIsIdInPage(u"3.2.1"_qs, {u"x"_qs, u"3.2.1"_qs}));
    EXPECT_TRUE(KesIsIdInPage(u"3.2.1"_qs, {u"3"_qs}));
    EXPECT_FALSE(KesIsIdInPage(u"3.2.1"_qs, {u"3.2"_qs}));
    EXPECT_TRUE(KesIsIdInPage(u"abc.1"_qs, {u"ABC"_qs}));
    // An empty id belongs to no page, even if the list has an empty entry.
    EXPECT_FALSE(KesIsIdInPage(QString(), {QString()}));

    TLxIdSlots slots;
    // With true the id goes into the first free slot and its index is returned. With false it goes
    // to the front and the others move back by one.
    EXPECT_EQ(KesPushIdSlot(u"a"_qs, true, slots), 0);
    EXPECT_EQ(KesPushIdSlot(u"b"_qs, true, slots), 1);
    EXPECT_EQ(KesPushIdSlot(u"c"_qs, false, slots), 1); // last filled of slots 2..5 before the move
    EXPECT_EQ(slots, (TLxIdSlots{u"c"_qs, u"a"_qs, u"b"_qs, QString(), QString()}));
    TLxIdSlots full{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs};
    // The slots are full, so the move to the front pushes 5 out at the end.
    EXPECT_EQ(KesPushIdSlot(u"0"_qs, false, full), 4);
    EXPECT_EQ(full, (TLxIdSlots{u"0"_qs, u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs}));
    // With no slot free, an id to be added at the end is dropped: the last index is returned, but
    // the slot keeps its 4.
    EXPECT_EQ(KesPushIdSlot(u"6"_qs, true, full), 4);
    EXPECT_EQ(full[4], u"4"_qs);
    TLxIdSlots one;
    EXPECT_EQ(KesPushIdSlot(u"x"_qs, false, one), 0);
    EXPECT_EQ(one[0], u"x"_qs);
}

using MemoViewerTest = MemoFixture;

TEST_F(MemoViewerTest, StartsWithItsDefaultsAndAnswersNothingWithoutAPage)
{
    EXPECT_EQ(viewer->ContentView, view);
    EXPECT_EQ(viewer->Comments, nullptr);
    EXPECT_EQ(viewer->EditCaption, u"Edit"_qs);
    EXPECT_EQ(viewer->DeleteCaption, u"Delete"_qs);
    EXPECT_TRUE(viewer->MemosVisible);
    EXPECT_EQ(viewer->GetDocument(), view->HTMLDocument());
    QStringList list{u"old"_qs};
    // Without a page the count of page ids is -1, which tells this apart from a page that has
    // none. The memo ids just give 0.
    EXPECT_EQ(viewer->GetPageIds(&list), -1);
    EXPECT_EQ(viewer->GetPageMemoIds(&list, true, true), 0);
    EXPECT_FALSE(viewer->HasMemos());
    EXPECT_EQ(viewer->FindMemoContainer(), nullptr);
    viewer->SetMemosVisible(false); // nothing to flip
    // The setting is remembered even though there is no sheet to change yet.
    EXPECT_FALSE(viewer->MemosVisible);
    // A viewer without a view has to answer in the same way and not fail.
    TLxMemoViewer orphan(nullptr);
    EXPECT_EQ(orphan.GetPageIds(&list), -1);
    EXPECT_EQ(orphan.GetDocument(), nullptr);
    int w = 1, h = 1;
    KesGetPageExtent(nullptr, w, h);
    EXPECT_EQ(w + h, 0);
}

TEST_F(MemoViewerTest, PageIdsAndMemoIdsComeFromTheDom)
{
    loader->Add(kBase + u"_lxserver.css"_qs, kSheet);
    ASSERT_TRUE(LoadPage(u"memo.html"_qs, kMemoPage));
    QStringList ids{u"old"_qs};
    // Only top counts, as the second id is the end marker. The list is emptied first, and the id
    // keeps the spelling of the page here, unlike in GetNaviId.
    EXPECT_EQ(viewer->GetPageIds(&ids), 1);
    EXPECT_EQ(ids, QStringList{u"top"_qs});
    EXPECT_EQ(viewer->GetPageIds(nullptr), -1);

    struct Case {
        bool anchors, frames;
        QStringList expected;
    };
    // An anchor without its id does not count; frames of one memo give one entry.
    const Case cases[] = {
        {true, false, {u"M1"_qs}},
        {false, true, {u"M2"_qs, u"M1"_qs}},
        {true, true, {u"M1"_qs, u"M2"_qs}}, // an anchor takes the place before a frame
        {false, false, {}},
    };
    for (const Case& c : cases) {
        QStringList list{u"old"_qs};
        EXPECT_EQ(viewer->GetPageMemoIds(&list, c.anchors, c.frames), c.expected.size());
        EXPECT_EQ(list, c.expected);
    }
    EXPECT_TRUE(viewer->HasMemos());

    web::Element* container = viewer->FindMemoContainer();
    ASSERT_NE(container, nullptr);
    // The lookup ignores case and takes the first of the two matching frames.
    EXPECT_EQ(viewer->FindMemoFrame(u"m2"_qs), container->children().at(0));
    EXPECT_EQ(viewer->FindMemoFrame(u"M3"_qs), nullptr);
    EXPECT_EQ(viewer->FindMemoFrame(QString()), nullptr);
    // Emptying the container removes the frames, and taking mmid away leaves the anchor without an
    // id. A marked span without an id does not count as a memo.
    container->setInnerHTML(QString());
    ByText(u"span"_qs, u"marked"_qs)->removeAttribute(u"mmid"_qs);
    EXPECT_FALSE(viewer->HasMemos());
}

TEST_F(MemoViewerTest, ShowMemosFlipsTheServerSheetRules)
{
    loader->Add(kBase + u"_lxserver.css"_qs, kSheet);
    ASSERT_TRUE(LoadPage(u"memo.html"_qs, kMemoPage));
    web::Element* normal = viewer->FindMemoFrame(u"M2"_qs);
    ASSERT_NE(normal, nullptr);
    // The container holds the frames in a fixed order: normal, error, selected.
    web::Element* selected = normal->parentElement()->children().at(2);
    web::Element* error = normal->parentElement()->children().at(1);
    // Reads the computed style, so a change to the rules of the sheet shows although the elements
    // themselves are not touched.
    auto shown = [](web::Element* e) { return e->currentStyle(u"visibility"_qs); };
    EXPECT_EQ(shown(normal), u"visible"_qs);

    viewer->SetMemosVisible(false);
    EXPECT_FALSE(viewer->MemosVisible);
    EXPECT_EQ(shown(normal), u"hidden"_qs);
    EXPECT_EQ(shown(error), u"hidden"_qs);
    EXPECT_EQ(shown(selected), u"visible"_qs); // a selected frame is never touched
    viewer->SetMemosVisible(true);
    EXPECT_EQ(shown(normal), u"visible"_qs);
    EXPECT_EQ(shown(error), u"visible"_qs);

    // A page without the server's sheet: nothing changes, nothing fails.
    QByteArray other = kMemoPage;
    other.replace("/_lxserver.css", "/other.css");
    loader->Add(kBase + u"other.css"_qs, kSheet);
    ASSERT_TRUE(LoadPage(u"other.html"_qs, other));
    viewer->ShowMemos(false);
    EXPECT_EQ(shown(viewer->FindMemoFrame(u"M2"_qs)), u"visible"_qs);
}

TEST_F(MemoViewerTest, CaptionsFollowTheLanguageOnlyWithComments)
{
    ASSERT_TRUE(LoadPage(u"memo.html"_qs, kMemoPage));
    web::Element* frame = viewer->FindMemoFrame(u"M2"_qs);
    ASSERT_NE(frame, nullptr);
    viewer->EditCaption = u"Bearbeiten"_qs;
    viewer->DeleteCaption = u"L\u00f6schen"_qs;
    viewer->UpdateCaptions();
    // The captions are set, but the buttons keep their old text until the viewer has a comment
    // tree.
    EXPECT_EQ(frame->children().at(0)->innerText(), u"E"_qs); // no comment tree yet

    TLxCommentTreeCollection comments;
    viewer->Comments = &comments;
    viewer->UpdateCaptions();
    EXPECT_EQ(frame->children().at(0)->innerText(), u"Bearbeiten"_qs);
    EXPECT_EQ(frame->children().at(1)->innerText(), u"L\u00f6schen"_qs);
    // Only the two buttons are relabelled; the memo's own text stays.
    EXPECT_EQ(frame->children().at(2)->innerText(), u"text"_qs);
    // The tree is a local that ends with this test while the viewer lives on in the fixture, so
    // the pointer must not outlast it.
    viewer->Comments = nullptr;
}

TEST_F(MemoViewerTest, MemoFilesArePlainNamesOnly)
{
    QString name = u"stale"_qs;
    // An empty id gives an empty name and clears what stood in the variable before.
    TLxMemoFunctionViewer::GetMemoFileName(QString(), false, name);
    EXPECT_TRUE(name.isEmpty());
    TLxMemoFunctionViewer::GetMemoFileName(u"20261216A"_qs, true, name);
    EXPECT_EQ(QFileInfo(name).fileName(), u"20261216A.memo"_qs);
    // A separator of either kind makes the name invalid, also where the platform does not use the
    // backslash.
    for (const char* bad : {"../x", "a/b", "..\\up"}) {
        TLxMemoFunctionViewer::GetMemoFileName(QLatin1String(bad), false, name);
        EXPECT_TRUE(name.isEmpty()) << bad;
    }
}

// A memo placed past the page's end (its page got shorter, or it was dragged far out) still
// lands where the user can reach it: inside the page, which counts as at least the view
// where the page is shorter than the view, and as the part of the page the view shows
// where the page is zoomed.
TEST_F(MemoViewerTest, AFramePlacedPastThePagesEndLandsInsideThePage)
{
    struct Case {
        int paragraphs;
        int zoom;
        int bottom; // the page's extent: the text (40 px a line) or the 300 px view at the zoom
    };
    // Forty lines give 1600 px. Two lines give only 80, so the 300 px view counts, and at 200% the
    // view shows just 150 px of the page.
    for (const Case c : {Case{40, 100, 40 * 40}, Case{2, 100, 300}, Case{2, 200, 150}}) {
        SCOPED_TRACE(testing::Message() << c.paragraphs << " paragraphs at " << c.zoom << "%");
        ASSERT_TRUE(LoadPage(u"page.html"_qs, LongPage(c.paragraphs)));
        view->SetZoomScale(c.zoom);
        ASSERT_EQ(view->EffectiveZoom(), c.zoom);
        web::Element* anchor = ById(u"p0"_qs);
        ASSERT_NE(anchor, nullptr);
        TLxFramePlacement frame;
        // Offsets far beyond any of these pages, so both directions have to be limited.
        viewer->ComputeFramePlacement(anchor, TLxMemoPlacement{100, 5000, 99999}, frame);
        // The top stops 16 px above the end: 1584, 284 and 134 for the three cases. The right edge
        // of the 100 px wide frame stops 8 px before the scroll width.
        EXPECT_EQ(frame.Top, c.bottom - 16);
        EXPECT_EQ(frame.Left + 100, view->GetScrollSize().X - 8);
        // Near its anchor it stays where it was put.
        viewer->ComputeFramePlacement(anchor, TLxMemoPlacement{60, 40, 20}, frame);
        EXPECT_LT(frame.Top, c.bottom - 16);
        EXPECT_LT(frame.Left + 60, view->GetScrollSize().X - 8);
        EXPECT_GT(frame.Left, 0);
    }
}

namespace {

// A manual page: ids on headings and sections, the marked words mostly in elements without.
QByteArray ManualPage(const QByteArray& inserted = QByteArray(), const QByteArray& word = "bold",
                      bool withOwn = true)
{
    // The inserted markup goes in at two places, ahead of the Deep paragraph and ahead of the
    // After one, so both have a changed surrounding. The own paragraph can be left out to take
    // away the navigation element of Deep.
    return "<html><body>"
           "<h1 id='m-1'>Title</h1>"
           "<div id='sec'><p>Sec lead words</p>"
           "<h2 id='2.1'>Heading</h2>"
           "<p>First para</p>" +
           (withOwn ? QByteArray("<p id='own'>Own id para</p>") : QByteArray()) +
           "<div class='box'>" + inserted + "<p>Deep <b>" + word + "</b> words</p></div>"
           "</div>"
           "<div class='wrap'><p class='c'>Child <a id='lnk'>link</a> text</p></div>"
           "<div class='hd'><h3 id='3.1'>Three</h3></div>"
           "<p>Between</p>" +
           inserted +
           "<p>After three</p>"
           "<p id='FOLEOP'>end</p><p id='late'>late</p>"
           "</body></html>";
}

} // namespace

TEST_F(MemoViewerTest, TheNavigationIdsAroundAMarkedElement)
{
    ASSERT_TRUE(LoadPage(u"manual.html"_qs, ManualPage()));
    web::Element* deep = ByText(u"p"_qs, u"Deep"_qs);
    ASSERT_NE(deep, nullptr);
    web::Element* navi = nullptr;
    TLxEnumNaviIDRec ids;
    QString naviId;
    ASSERT_TRUE(viewer->CollectNaviIds(deep, navi, ids, naviId));
    EXPECT_EQ(navi, ById(u"own"_qs)); // the last id before the marked element
    EXPECT_EQ(naviId, u"OWN"_qs);
    // The lists hold the ids in upper case. Those before the marked element run from the nearest
    // backwards, those after it in page order.
    EXPECT_EQ(ids.ParentIds, u"SEC"_qs);
    EXPECT_EQ(ids.HeadIds, u"OWN;M-1"_qs); // the enclosing section is not kept here
    EXPECT_EQ(ids.PrevIds, u"2.1"_qs);
    // The paragraph with the id late follows the end marker and is therefore left out.
    EXPECT_EQ(ids.NextIds, u"LNK;3.1"_qs); // nothing after the end of the page

    web::Element* after = ByText(u"p"_qs, u"After"_qs);
    ASSERT_TRUE(viewer->CollectNaviIds(after, navi, ids, naviId));
    EXPECT_EQ(naviId, u"3.1"_qs);
    EXPECT_EQ(ids.PrevIds, u"3.1;2.1"_qs);
    // SEC has moved into this list, as the section is closed before this paragraph and no longer
    // encloses it.
    EXPECT_EQ(ids.HeadIds, u"LNK;OWN;SEC;M-1"_qs);
    EXPECT_TRUE(ids.NextIds.isEmpty());
    EXPECT_TRUE(ids.ParentIds.isEmpty());

    // Five ids after the marked element at most, its own descendants first.
    QByteArray many = "<body><div><p>Start <b id='in'>x</b></p>";
    for (int i = 1; i <= 7; ++i)
        many += "<p id='n" + QByteArray::number(i) + "'>n</p>";
    ASSERT_TRUE(LoadPage(u"many.html"_qs, many + "</div></body>"));
    web::Element* start = ByText(u"div"_qs, u"Start"_qs);
    ASSERT_TRUE(viewer->CollectNaviIds(start, navi, ids, naviId));
    // No id comes before the marked div, so the first one inside it becomes the navigation
    // element. N5 to N7 are past the limit of five.
    EXPECT_EQ(navi, ById(u"in"_qs));
    EXPECT_EQ(ids.NextIds, u"IN;N1;N2;N3;N4"_qs);
    EXPECT_TRUE(ids.HeadIds.isEmpty());

    ASSERT_TRUE(LoadPage(u"none.html"_qs, "<body><p>No ids</p><p id='foleot'>x</p></body>"));
    // The only id in the page is an end marker, so there is nothing to navigate by and navi is
    // reset.
    EXPECT_FALSE(viewer->CollectNaviIds(ByText(u"p"_qs, u"No"_qs), navi, ids, naviId));
    EXPECT_EQ(navi, nullptr);
}

TEST_F(MemoViewerTest, RelationKindsAndTheirPaths)
{
    ASSERT_TRUE(LoadPage(u"manual.html"_qs, ManualPage()));
    struct Case {
        QString tag, text, words;
        int kind;
        QString navi, path;
    };
    // Kind 0 means that the marked element has the id itself, 1 that the navigation element lies
    // inside it, 2 that it encloses it. For First, kind 3, the path P,H2 lists the elder siblings
    // in page order up to the heading 2.1. For After, kind 4, it names only the Between paragraph
    // that lies after the block of 3.1.
    const Case cases[] = {
        {u"p"_qs, u"Own"_qs, u"id para"_qs, 0, u"own"_qs, QString()},
        {u"p"_qs, u"Child"_qs, u"Child"_qs, 1, u"lnk"_qs, QString()},
        {u"p"_qs, u"Sec lead"_qs, u"lead"_qs, 2, u"sec"_qs, QString()},
        {u"p"_qs, u"Deep"_qs, u"bold words"_qs, 3, u"own"_qs, u"P,H2,P,P"_qs},
        {u"p"_qs, u"First"_qs, u"para"_qs, 3, u"2.1"_qs, u"P,H2"_qs},
        {u"p"_qs, u"After"_qs, u"three"_qs, 4, u"3.1"_qs, u"P"_qs},
        {u"div"_qs, u"Child"_qs, u"link"_qs, 4, u"own"_qs, u"DIV;P"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        web::Element* marked = ByText(c.tag, c.text);
        ASSERT_NE(marked, nullptr);
        TLxCommentElementRec rec;
        ASSERT_TRUE(Capture(marked, c.words, rec));
        EXPECT_EQ(rec.EnumType, c.kind);
        EXPECT_EQ(rec.NaviIdAttr, c.navi);
        EXPECT_EQ(rec.EnumText, c.path);
        // Relation and path have to lead back to the very same element, which proves capturing and
        // relocating agree on their meaning.
        EXPECT_EQ(Relocate(rec), marked); // found again on the unchanged page
    }

    // A path through several levels, and one into the elder siblings' blocks.
    ASSERT_TRUE(LoadPage(u"deep.html"_qs, "<body><div id='t'><p>a</p><p>b</p><ul><li>x</li>"
                                          "<li><p>one</p><div><p>cell words</p></div></li></ul></div></body>"));
    web::Element* cell = ByText(u"p"_qs, u"cell"_qs);
    TLxCommentElementRec rec;
    ASSERT_TRUE(Capture(cell, u"words"_qs, rec));
    EXPECT_EQ(rec.EnumType, 2);
    // A semicolon starts a new level. P,P passes a and b to reach the list, LI passes x to reach
    // the second item, and P passes one to reach the inner div.
    EXPECT_EQ(rec.EnumText, u"P,P;LI;P"_qs); // the deepest level has no elder sibling
    EXPECT_EQ(Relocate(rec), cell);

    QString path;
    // The div encloses the cell and does not precede it, so there is no following path and the
    // output is emptied.
    EXPECT_FALSE(viewer->GetFollowingPath(cell, ById(u"t"_qs), path)); // not after it
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(viewer->GetDescendantPath(ByText(u"p"_qs, u"a"_qs), cell, path));
    EXPECT_TRUE(TLxMemoFunctionViewer::IsAncestorOf(ById(u"t"_qs), cell, false));
    // With true only a direct parent counts, as the next check shows with the cell's own parent.
    EXPECT_FALSE(TLxMemoFunctionViewer::IsAncestorOf(ById(u"t"_qs), cell, true));
    EXPECT_TRUE(TLxMemoFunctionViewer::IsAncestorOf(cell->parentElement(), cell, true));
}

TEST_F(MemoViewerTest, DownwardPathsSkipElderSiblings)
{
    // P,P;DIV: past two P children, then inside the next child that is not a P.
    ASSERT_TRUE(LoadPage(u"down.html"_qs, "<body><div id='n'><p>w1</p><p>w2</p><span><div>decoy</div></span>"
                                          "<section><div>x</div><div>target words</div></section></div></body>"));
    // Filled by hand instead of captured, so the path can be one the page does not quite match.
    // Names and ids differ in case from the page on purpose.
    TLxCommentElementRec rec;
    KesInitCommentElementRec(rec);
    rec.NaviName = u"div"_qs;
    rec.NaviIdAttr = u"N"_qs;
    rec.MarkName = u"DIV"_qs;
    rec.MarkupText = u"target"_qs;
    rec.EnumType = 2;
    rec.EnumText = u"P,P;DIV"_qs;
    // The div in the span does not hold the marked words. In the section the DIV step passes x and
    // leads to the div with the target words.
    EXPECT_EQ(Relocate(rec), ByText(u"div"_qs, u"target"_qs));
    rec.EnumText = u"P,P,P;DIV"_qs; // the third P is not there: the span is searched and gives nothing
    EXPECT_EQ(Relocate(rec), ByText(u"div"_qs, u"target"_qs));
    rec.NaviClass = u"other"_qs; // the navigation element must still be what it was
    EXPECT_EQ(Relocate(rec), nullptr);
    rec.NaviClass.clear();
    // A kind outside those in use gives no element.
    rec.EnumType = 7;
    EXPECT_EQ(Relocate(rec), nullptr);
}

TEST_F(MemoViewerTest, RelocationAfterThePageChanged)
{
    ASSERT_TRUE(LoadPage(u"v1.html"_qs, ManualPage()));
    struct Marked {
        QString text, words;
    };
    const Marked marks[] = {{u"Deep"_qs, u"bold words"_qs}, {u"After"_qs, u"three"_qs}, {u"Own"_qs, u"para"_qs}};
    // The records are taken once from the first page and tried on the later ones, as a stored memo
    // would be.
    std::vector<TLxCommentElementRec> recs;
    for (const Marked& m : marks) {
        TLxCommentElementRec rec;
        ASSERT_TRUE(Capture(ByText(u"p"_qs, m.text), m.words, rec));
        recs.push_back(rec);
    }

    // A paragraph inserted above the marked one: each is still found.
    ASSERT_TRUE(LoadPage(u"v2.html"_qs, ManualPage("<p>Inserted paragraph</p>")));
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(Relocate(recs[i]), ByText(u"p"_qs, marks[i].text)) << i;

    // A word changed inside the marked words: not found, shown at the navigation element.
    ASSERT_TRUE(LoadPage(u"v3.html"_qs, ManualPage(QByteArray(), "bald")));
    // The marked words were "bold words". The element is where it was, but it must also contain
    // the words to be accepted.
    EXPECT_EQ(Relocate(recs[0]), nullptr);
    QString id;
    EXPECT_EQ(viewer->FindMemoTarget(id, recs[0]), ById(u"own"_qs));
    EXPECT_EQ(id, u"own"_qs);

    // The navigation element gone: the enclosing section's id is the fallback.
    ASSERT_TRUE(LoadPage(u"v4.html"_qs, ManualPage(QByteArray(), "bold", false)));
    // Confirms that the first choice is really gone, so the result below comes from the enclosing
    // section.
    EXPECT_EQ(viewer->FindElement(recs[0].NaviIdAttr), nullptr);
    id.clear();
    EXPECT_EQ(viewer->FindMemoTarget(id, recs[0]), ById(u"sec"_qs));
    // This id comes from the list in the record, hence the upper case; the page spells it sec.
    EXPECT_EQ(id, u"SEC"_qs);
    id = u"3.1"_qs; // an id given is taken as it is
    EXPECT_EQ(viewer->FindMemoTarget(id, recs[0]), ById(u"3.1"_qs));
    // A given id that is not in the page gives nothing. The ids of the record are then not tried.
    id = u"gone"_qs;
    EXPECT_EQ(viewer->FindMemoTarget(id, recs[0]), nullptr);

    // Nothing of the record left but a heading id: that one.
    TLxCommentElementRec bare = recs[0];
    bare.NaviIdAttr = u"x"_qs;
    bare.ParentId = u"Y;Z"_qs;
    bare.HeadId = u"q;M-1"_qs;
    id.clear();
    // The search goes past x, Y, Z and q, none of which is in the page, and ends at M-1, which
    // matches m-1 without regard to case.
    EXPECT_EQ(viewer->FindMemoTarget(id, bare), ById(u"m-1"_qs));
    EXPECT_EQ(id, u"M-1"_qs);
}

TEST_F(MemoViewerTest, TheTargetOfAMemoFromItsElementFile)
{
    ASSERT_TRUE(LoadPage(u"v1.html"_qs, ManualPage(QByteArray(), "bold", false)));
    TLxCommentElementRec rec;
    ASSERT_TRUE(Capture(ByText(u"p"_qs, u"Deep"_qs), u"bold"_qs, rec));
    // The recorded navigation id is made to fail, so the answer must come from the enclosing
    // section stored in the file.
    rec.NaviIdAttr = u"removed"_qs;
    rec.Placement = LxDefaultMemoPlacement;
    QString file;
    TLxMemoFunctionViewer::GetMemoFileName(u"MEMO1"_qs, true, file);
    // The folder has to exist before the element file can be written into it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(KesWriteMemoElement(file, rec));
    QString id;
    EXPECT_EQ(viewer->FindMemoTargetById(u"MEMO1"_qs, id), ById(u"sec"_qs));
    EXPECT_EQ(id, u"SEC"_qs);
    id.clear();
    EXPECT_EQ(viewer->FindMemoTargetById(u"MEMO2"_qs, id), nullptr); // no file
    // The element file of MEMO1 does exist, but an id with a path step in it gets no file name, so
    // nothing is read and id stays empty.
    EXPECT_EQ(viewer->FindMemoTargetById(u"../MEMO1"_qs, id), nullptr);
    EXPECT_TRUE(id.isEmpty());
}
