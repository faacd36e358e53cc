/*
 * Turns selected words on a loaded page into a memo and checks what comes out at each stage. A
 * selection is made first, because the viewer works from the document's current one. It then
 * passes a length and place check, is split out of its block's HTML, and is finally stored as a
 * record, an anchor in the page and a file. The same words and offset are compared across these
 * results, so a change in how characters are counted shows up in several tests at once.
 */
#include "MemoFixture.h"

#include "LxUserDataTreeCollection.h"
#include "OstIEHtmlUtl.h"

#include "WebDocument.h"
#include "WebTextRange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Besides the given body, the page gets a paragraph inside memo frame markup, so a test can select
// words ("frame words") that already belong to a memo.
QByteArray CapturePage(const QByteArray& body)
{
    return "<html><body><h2 id='s1'>Section</h2>" + body +
           "<div class='hidebox' name='memos'><span class='mmfrmnml' mmref='F'><p>frame words</p></span></div>"
           "</body></html>";
}

} // namespace

// Whitespace at the ends does not count towards the length: 2048 letters plus three spaces pass
// although the string has 2051 characters, while 2049 letters fail. Text of nothing but whitespace
// counts as empty, like a null string.
TEST(MemoCaptureText, UsableSelectionsHoldOneTo2048Characters)
{
    EXPECT_TRUE(KesIsMemoTextLength(u"x"_qs));
    EXPECT_TRUE(KesIsMemoTextLength(u"  \t\r\n word \r\n"_qs));
    EXPECT_TRUE(KesIsMemoTextLength(QString(2048, u'a') + u"   "_qs));
    EXPECT_FALSE(KesIsMemoTextLength(QString(2049, u'a')));
    EXPECT_FALSE(KesIsMemoTextLength(u" \t\r\n "_qs));
    EXPECT_FALSE(KesIsMemoTextLength(QString()));
}

class MemoCaptureTest : public MemoFixture {
protected:
    web::Document* Doc() { return view->HTMLDocument()->GetDocument(); }
    // Selects the nth occurrence of the words inside the element's text.
    void Select(web::Element* e, const QString& words, int nth = 0)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // whatever selection was there before and is reported as failed.
        ASSERT_NE(e, nullptr);
        auto range = Doc()->createTextRange();
        ASSERT_TRUE(range->moveToElementText(e));
        const QString text = range->text();
        // Starting at -1 makes the first search begin at 0, and each later one begins a character
        // after the last hit. For the second "one" in "one two one" the hits are 0 and then 8.
        int at = -1;
        for (int i = 0; i <= nth; ++i)
            at = int(text.indexOf(words, at + 1));
        ASSERT_GE(at, 0) << words.toStdString();
        Doc()->selection().set(range->start() + at, range->start() + at + int(words.size()));
        // The offset was found in the text but applied to document positions, which agree only
        // while both count characters alike. Reading the selection back proves they did.
        ASSERT_EQ(Doc()->selection().createRange()->text(), words);
    }
    // Selects from the start of one element's text to the end of another's.
    void SelectSpan(web::Element* from, web::Element* to)
    {
        auto a = Doc()->createTextRange();
        auto b = Doc()->createTextRange();
        ASSERT_TRUE(a->moveToElementText(from));
        ASSERT_TRUE(b->moveToElementText(to));
        // The selection runs across the border between two blocks, which Select cannot produce
        // since it stays inside one element.
        Doc()->selection().set(a->start(), b->end());
    }
    // Everything one CreateMemo call hands back. An empty id is the sign that no memo was made, so
    // tests check it before looking at the rest.
    struct Made {
        TLxCommentManualParam param;
        QString id, file;
        TLxCommentElementRec rec;
    };
    // Works on the current selection, so Select has to come first.
    Made Create(const QString& manual = u"abc-123-x"_qs)
    {
        Made m;
        viewer->CreateMemo(manual, m.param, m.id, m.file, m.rec);
        return m;
    }
};

TEST_F(MemoCaptureTest, OnlyASelectionInsideOneBlockOutsideMemoMarkupCanCarryAMemo)
{
    // The second paragraph is longer than the limit, so a selection that is too long can still lie
    // inside a single block and be refused for its length alone.
    ASSERT_TRUE(LoadPage(u"check.html"_qs,
                         CapturePage("<p class='t'>One two three</p><p>" + QByteArray(2100, 'a') + " tail</p>"
                                     "<p>Second para</p><div class='hidebox'><p>hidden words</p></div>")));
    Select(ByText(u"P"_qs, u"One"_qs), u"two"_qs);
    EXPECT_TRUE(viewer->CanCreateMemo());
    Select(ByText(u"P"_qs, u"aaa"_qs), QString(2049, u'a'));
    EXPECT_FALSE(viewer->CanCreateMemo());
    // A single space is a real selection inside one block, but nothing is left of it once
    // whitespace is dropped.
    Select(ByText(u"P"_qs, u"One"_qs), u" "_qs);
    EXPECT_FALSE(viewer->CanCreateMemo());
    Select(ByText(u"P"_qs, u"frame"_qs), u"words"_qs);
    EXPECT_FALSE(viewer->CanCreateMemo());
    // This box has the hidebox class without being the memo container, so being in hidden text is
    // enough for a refusal.
    Select(ByText(u"P"_qs, u"hidden"_qs), u"hidden"_qs);
    EXPECT_FALSE(viewer->CanCreateMemo());
    SelectSpan(ByText(u"P"_qs, u"One"_qs), ByText(u"P"_qs, u"Second"_qs));
    EXPECT_FALSE(viewer->CanCreateMemo());
    Doc()->selection().empty();
    EXPECT_FALSE(viewer->CanCreateMemo());
}

TEST_F(MemoCaptureTest, TheSplitFindsTheSelectedPlaceAndWidensRepeatedWords)
{
    // One paragraph, the selection made in it and the record expected. An empty rangeText with
    // rangeOffset -1 means the marked text occurs once in the paragraph and needed no widening.
    struct Case {
        const char* name;
        QByteArray para;
        QString firstWords;  // the text the paragraph starts with
        QString words;
        int nth;
        QString text;        // the marked text
        int offset;
        QString rangeText;
        int rangeOffset;
    };
    // In "one two one" the second "one" starts at 8 and has no character after it, so it is
    // widened to the left only, giving " one" at 7. The first has none before it and becomes "one
    // " at 0. Selecting "manual" marks the link's whole text, which starts at 4, after "See ".
    const Case cases[] = {
        {"unique", "One two three", u"One"_qs, u"two"_qs, 0, u"two"_qs, 4, QString(), -1},
        {"the second of two", "one two one", u"one"_qs, u"one"_qs, 1, u"one"_qs, 8, u" one"_qs, 7},
        {"the first of two", "one two one", u"one"_qs, u"one"_qs, 0, u"one"_qs, 0, u"one "_qs, 0},
        {"in bold", "Deep <b>bold</b> words", u"Deep"_qs, u"bold"_qs, 0, u"bold"_qs, 5, QString(), -1},
        {"part of a link", "See <a href='x.html'>the manual page</a> now", u"See"_qs, u"manual"_qs, 0,
         u"the manual page"_qs, 4, QString(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadPage(QString::fromLatin1(c.name) + u".html"_qs, CapturePage("<p class='t'>" + c.para + "</p>")));
        web::Element* para = ByText(u"P"_qs, c.firstWords);
        const QString before = para->innerText();
        Select(para, c.words, c.nth);
        const Made m = Create();
        ASSERT_FALSE(m.id.isEmpty());
        EXPECT_EQ(m.rec.MarkupText, c.text);
        EXPECT_EQ(m.rec.MarkupOffset, c.offset);
        EXPECT_EQ(m.rec.RangeText, c.rangeText);
        EXPECT_EQ(m.rec.RangeOffset, c.rangeOffset);
        EXPECT_EQ(m.param.Offset, c.offset);
        EXPECT_EQ(m.param.Mark, c.text);
        // the words are wrapped where they were selected; the text reads as before
        web::Element* anchor = viewer->FindMemoAnchor(m.id);
        ASSERT_NE(anchor, nullptr);
        EXPECT_EQ(anchor->innerText(), c.text);
        // The paragraph is looked up again, so the checks do not depend on a pointer taken before
        // CreateMemo changed the HTML.
        para = ByText(u"P"_qs, c.firstWords);
        EXPECT_EQ(para->innerText(), before);
        // Searching from the offset returns that same offset only if the text stands exactly
        // there, so an earlier repeat of the word cannot satisfy this.
        EXPECT_EQ(para->innerText().indexOf(c.text, c.offset), c.offset);
        EXPECT_TRUE(Doc()->selection().createRange()->text().isEmpty());
    }
}

TEST_F(MemoCaptureTest, SplitGivesTheHtmlAroundTheMarkedWordsAndCountsLineBreaksOnce)
{
    ASSERT_TRUE(LoadPage(u"split.html"_qs, CapturePage("<p class='t'>first line\r\nsecond <i>it</i> line end</p>")));
    web::Element* para = ByText(u"P"_qs, u"first"_qs);
    // Kept for comparison, since the split has to leave the paragraph's HTML as it found it.
    const QString html = para->innerHTML();
    Select(para, u"line"_qs, 1);
    auto range = Doc()->selection().createRange();
    TLxHtmlSplitRec split;
    ASSERT_TRUE(viewer->SplitSelection(Doc()->location(), range.get(), split, para));
    EXPECT_EQ(split.Text, u"line"_qs);
    EXPECT_EQ(split.Marked, u"line"_qs);
    // Before and After hold HTML while Text and Offset deal in plain text, which is why the
    // closing tag shows up here.
    EXPECT_TRUE(split.Before.endsWith(u"</i> "_qs)) << split.Before.toStdString();
    EXPECT_EQ(split.After, u" end"_qs);
    // The count is 10 for "first line", 1 for the break, 7 for "second " and 3 for "it ", so 21.
    // Counting the source's "\r\n" as two would give 22.
    EXPECT_EQ(split.Offset, QStringView(u"first line\nsecond it ").size());
    // the pin is gone again
    EXPECT_EQ(para->innerHTML(), html);
    // "line" is in the first line too: widened a character each side until unique
    int offset = 0;
    QString text;
    // The first "line" also follows a space but ends at the line break, so " line " fits only the
    // second one. Its start moves from 21 to 20.
    EXPECT_TRUE(TLxMemoFunctionViewer::WidenSelection(split, offset, text));
    EXPECT_EQ(text, u" line "_qs);
    EXPECT_EQ(offset, split.Offset - 1);
    // "lined" does not occur in the paragraph. The call must fail and also clear both outputs,
    // which still hold the result of the call before.
    split.Text = u"lined"_qs;
    EXPECT_FALSE(TLxMemoFunctionViewer::WidenSelection(split, offset, text));
    EXPECT_EQ(offset, -1);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(MemoCaptureTest, TheMemoFileIsWrittenAndLeftNowhereWhenTheCaptureFails)
{
    ASSERT_TRUE(LoadPage(u"file.html"_qs, CapturePage("<p id='p1' class='t'>One two three</p>")));
    Select(ById(u"p1"_qs), u"two"_qs);
    const Made m = Create(u"abc-123"_qs);
    ASSERT_FALSE(m.id.isEmpty());
    EXPECT_TRUE(m.id.startsWith(u"ABC"_qs));
    EXPECT_EQ(m.param.Manual, u"ABC"_qs);
    EXPECT_EQ(m.param.Html, u"/file.html"_qs);
    // DocId has the element's id in capitals, while NaviIdAttr below keeps it as written in the
    // page.
    EXPECT_EQ(m.param.DocId, u"P1"_qs);
    EXPECT_EQ(m.rec.EnumType, 0);
    EXPECT_EQ(m.rec.NaviIdAttr, u"p1"_qs);
    EXPECT_EQ(m.rec.Placement.Width, 240);
    EXPECT_EQ(m.rec.Placement.TopY, 24);
    TLxCommentElementRec back;
    // Reads the record from disk, so the text and offset are shown to have reached the file and
    // not just the structure in memory.
    ASSERT_TRUE(KesReadMemoElement(m.file, back, false));
    EXPECT_EQ(back.MarkupText, u"two"_qs);
    EXPECT_EQ(back.MarkupOffset, 4);
    EXPECT_EQ(QFileInfo(m.file).fileName(), m.id + u".memo"_qs);

    // a second memo of the same moment gets its own id
    Select(ById(u"p1"_qs), u"three"_qs);
    const Made second = Create(u"abc-123"_qs);
    ASSERT_FALSE(second.id.isEmpty());
    EXPECT_NE(second.id, m.id);

    // the memo folder cannot be made: no id, no file, no anchor, the text unchanged
    const QString folder = QFileInfo(m.file).absolutePath();
    const QString kept = folder + u".kept"_qs;
    ASSERT_TRUE(QDir().rename(folder, kept));
    {
        // The inner block closes the file before the steps below remove it. A plain file under the
        // folder's name keeps a folder from being created there.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Select(ById(u"p1"_qs), u"One"_qs);
    const QString html = ById(u"p1"_qs)->innerHTML();
    const Made failed = Create(u"abc-123"_qs);
    EXPECT_TRUE(failed.id.isEmpty());
    EXPECT_TRUE(failed.file.isEmpty());
    EXPECT_EQ(ById(u"p1"_qs)->innerHTML(), html);
    QStringList anchors;
    viewer->GetPageMemoIds(&anchors, true, false);
    // The two anchors belong to "two" and "three"; the failed capture of "One" must not add a
    // third.
    EXPECT_EQ(anchors.size(), 2);
    // The blocker has to go before the real folder can take its name back; the folder must then
    // hold just the two earlier files.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(kept, folder));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}
