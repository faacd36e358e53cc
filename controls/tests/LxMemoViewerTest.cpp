#include "MemoFixture.h"

#include "LxUserDataTreeCollection.h"

#include <QFileInfo>

namespace {

const QByteArray kSheet = "span.mmfrmnml{visibility:visible;position:absolute}\n"
                          "span.mmfrmsel{visibility:visible}\n"
                          "span.mmfrmerr{visibility:visible;color:red}\n";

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
    for (const char* t : {"span", "h7", "table", ""})
        EXPECT_FALSE(V::IsBlockTag(QLatin1String(t))) << t;

    web::Document doc;
    doc.loadString(u"<body><p id='sec2.a'>x</p><p id='FOLEOP'>e</p><p id='foleot'>t</p><p>none</p></body>"_qs,
                   u"http://h/p.html"_qs);
    const QList<web::Element*> ps = doc.getElementsByTagName(u"p"_qs);
    QString id = u"stale"_qs;
    EXPECT_TRUE(V::GetNaviId(ps[0], id));
    EXPECT_EQ(id, u"SEC2.A"_qs);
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
    EXPECT_EQ(candidates, u"3.2.1;3"_qs);
    KesExpandSectionId(u"A7"_qs, candidates);
    EXPECT_EQ(candidates, u"A7"_qs);
    EXPECT_TRUE(KesIsIdInPage(u"3.2.1"_qs, {u"x"_qs, u"3.2.1"_qs}));
    EXPECT_TRUE(KesIsIdInPage(u"3.2.1"_qs, {u"3"_qs}));
    EXPECT_FALSE(KesIsIdInPage(u"3.2.1"_qs, {u"3.2"_qs}));
    EXPECT_TRUE(KesIsIdInPage(u"abc.1"_qs, {u"ABC"_qs}));
    EXPECT_FALSE(KesIsIdInPage(QString(), {QString()}));

    TLxIdSlots slots;
    EXPECT_EQ(KesPushIdSlot(u"a"_qs, true, slots), 0);
    EXPECT_EQ(KesPushIdSlot(u"b"_qs, true, slots), 1);
    EXPECT_EQ(KesPushIdSlot(u"c"_qs, false, slots), 1); // last filled of slots 2..5 before the move
    EXPECT_EQ(slots, (TLxIdSlots{u"c"_qs, u"a"_qs, u"b"_qs, QString(), QString()}));
    TLxIdSlots full{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs};
    EXPECT_EQ(KesPushIdSlot(u"0"_qs, false, full), 4);
    EXPECT_EQ(full, (TLxIdSlots{u"0"_qs, u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs}));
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
    EXPECT_EQ(viewer->GetPageIds(&list), -1);
    EXPECT_EQ(viewer->GetPageMemoIds(&list, true, true), 0);
    EXPECT_FALSE(viewer->HasMemos());
    EXPECT_EQ(viewer->FindMemoContainer(), nullptr);
    viewer->SetMemosVisible(false); // nothing to flip
    EXPECT_FALSE(viewer->MemosVisible);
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
    EXPECT_EQ(viewer->FindMemoFrame(u"m2"_qs), container->children().at(0));
    EXPECT_EQ(viewer->FindMemoFrame(u"M3"_qs), nullptr);
    EXPECT_EQ(viewer->FindMemoFrame(QString()), nullptr);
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
    web::Element* selected = normal->parentElement()->children().at(2);
    web::Element* error = normal->parentElement()->children().at(1);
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
    EXPECT_EQ(frame->children().at(0)->innerText(), u"E"_qs); // no comment tree yet

    TLxCommentTreeCollection comments;
    viewer->Comments = &comments;
    viewer->UpdateCaptions();
    EXPECT_EQ(frame->children().at(0)->innerText(), u"Bearbeiten"_qs);
    EXPECT_EQ(frame->children().at(1)->innerText(), u"L\u00f6schen"_qs);
    EXPECT_EQ(frame->children().at(2)->innerText(), u"text"_qs);
    viewer->Comments = nullptr;
}

TEST_F(MemoViewerTest, MemoFilesArePlainNamesOnly)
{
    QString name = u"stale"_qs;
    TLxMemoFunctionViewer::GetMemoFileName(QString(), false, name);
    EXPECT_TRUE(name.isEmpty());
    TLxMemoFunctionViewer::GetMemoFileName(u"20261216A"_qs, true, name);
    EXPECT_EQ(QFileInfo(name).fileName(), u"20261216A.memo"_qs);
    for (const char* bad : {"../x", "a/b", "..\\up"}) {
        TLxMemoFunctionViewer::GetMemoFileName(QLatin1String(bad), false, name);
        EXPECT_TRUE(name.isEmpty()) << bad;
    }
}

TEST_F(MemoViewerTest, PageExtentCoversScrollAndViewport)
{
    ASSERT_TRUE(LoadPage(u"long.html"_qs, LongPage(40)));
    int w = 0, h = 0;
    KesGetPageExtent(view, w, h);
    EXPECT_EQ(w, view->GetScrollSize().X);
    EXPECT_EQ(h, 40 * 40);
    ASSERT_TRUE(LoadPage(u"short.html"_qs, LongPage(2)));
    KesGetPageExtent(view, w, h);
    EXPECT_GE(h, view->GetClientRect().Height()); // the viewport counts when the page is shorter
}
