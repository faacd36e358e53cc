// The download guide's kinds and answers, and the graphic label's lines: laid out over a
// measure of ten pixels a character, so that every break can be followed by hand, and
// drawn with its picture where the picture text stands.

#include "FolvaneTest.h"

#include "KesLxDownloadGuide.h"
#include "kesLxGraphLabel.h"

#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>
#include <QStringList>

#include <memory>

namespace {

// Runs the download guide against the texts of the shipped language file and checks the graphic
// label without any form. For the guide, Init turns a kind into message, buttons and default; a
// click, Escape or a window message then sets the result, which is read back together with the
// interval. For the label, a caption is split into lines by a measuring function, and drawing
// repeats that layout with a canvas's real font. Expected positions are computed from the same
// measures, so no font metrics are written into the tests.
class DownloadGuideTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so nothing is compared with
        // texts that were not loaded.
        ASSERT_TRUE(language_.GetTexts().LoadFromFile(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0009.dat"),
                                                      false));
    }
    // Expected wording is looked up by key, so rewording the language file does not break the
    // tests.
    QString Text(const char* Key) { return language_.GetText(QLatin1String(Key)); }

    // The guides get a pointer to this member; they are local to the test bodies and so are gone
    // before it.
    TLxLanguageManager language_;
};

TEST_F(DownloadGuideTest, EachKindShowsItsMessageAndButtonsAndAnswersWhatItsButtonsMean)
{
    struct Case {
        int Kind;
        const char* Message;
        bool First;              // btnTYPE1 shown
        bool SecondEnabled;      // with no updates to be had
        const char* Default;
        const char* TabFirst;    // the button first in the tab order
        // The answers are 0 for cancel, 1 for new manuals and 2 for updates. The second button
        // gives 1 for kind 0, where it is the plain "yes" to new manuals.
        int AnswerOfSecond;      // btnTYPE2
    };
    const Case cases[] = {
        {0, "DLGUIDE.NOSTORE", false, true, "btnTYPE2", "btnTYPE2", 1},
        {1, "DLGUIDE.STORED", true, false, "btnTYPE3", "btnTYPE3", 2},
        {2, "DLGUIDE.NOFIND", true, false, "btnTYPE2", "btnTYPE2", 2},
        // Its "yes" stands for updates although there is no button for new manuals.
        {3, "DLGUIDE.FINDED", false, true, "btnTYPE2", "btnTYPE2", 2},
    };
    for (const Case& c : cases) {
        // Puts the kind into each failure message, since all kinds share the same checks.
        SCOPED_TRACE(c.Kind);
        auto guide = std::make_unique<TKesLxDownloadGuide>(nullptr);
        // The third argument says whether updates can be had. It is false here, which disables the
        // second button for the kinds that also offer new manuals.
        guide->Init(0, &language_, false, 1, c.Kind);
        EXPECT_EQ(guide->GetCaption(), Text("READDLG.DGUIDE.TITLE"));
        // If the key were missing, both sides of the next comparison could be empty and it would
        // prove nothing.
        EXPECT_FALSE(Text(c.Message).isEmpty());
        EXPECT_EQ(guide->edtMSG->GetText().trimmed(), Text(c.Message).trimmed());
        EXPECT_EQ(guide->btnTYPE1->GetVisible(), c.First);
        EXPECT_EQ(guide->btnTYPE2->GetEnabled(), c.SecondEnabled);
        // Where the first button is hidden, the second is the plain "yes"; beside the first it has
        // to name the updates.
        EXPECT_EQ(guide->btnTYPE2->GetCaption(),
                  Text(c.First ? "READDLG.DGUIDE.BTNMLUPD" : "READDLG.DGUIDE.BTNYES"));
        // All three are checked, so a second default button would be noticed as well.
        for (vcl::TButton* b : {guide->btnTYPE1, guide->btnTYPE2, guide->btnTYPE3}) {
            EXPECT_EQ(b->GetDefault(), b->GetName() == QLatin1String(c.Default)) << b->GetName().toStdString();
            if (b->GetName() == QLatin1String(c.TabFirst)) {
                EXPECT_EQ(b->GetTabOrder(), 0);
            }
        }
        // Updates possible: the update button can be pressed.
        auto withUpdates = std::make_unique<TKesLxDownloadGuide>(nullptr);
        withUpdates->Init(0, &language_, true, 1, c.Kind);
        EXPECT_TRUE(withUpdates->btnTYPE2->GetEnabled());

        // The handler is called with the button as its sender, without showing the form. One guide
        // takes several clicks, and each click replaces the answer of the one before.
        withUpdates->ButtonsClick(withUpdates->btnTYPE2);
        EXPECT_EQ(withUpdates->GetResult(), c.AnswerOfSecond);
        // Kinds 0 and 3 hide this button, so its answer is checked just where it can be pressed.
        if (c.First) {
            withUpdates->ButtonsClick(withUpdates->btnTYPE1);
            EXPECT_EQ(withUpdates->GetResult(), 1);
        }
        withUpdates->ButtonsClick(withUpdates->btnTYPE3);
        EXPECT_EQ(withUpdates->GetResult(), 0);
    }
}

TEST_F(DownloadGuideTest, TheIntervalComesBackAsChosenAndAnUnknownOneStartsDaily)
{
    // The list has five entries, so 0 to 4 are valid and come back unchanged. Both 5 and -1 lie
    // outside and fall back to 1.
    const std::pair<int, int> given[] = {{0, 0}, {3, 3}, {4, 4}, {5, 1}, {-1, 1}};
    for (const auto& [in, shown] : given) {
        auto guide = std::make_unique<TKesLxDownloadGuide>(nullptr);
        guide->Init(0, &language_, true, in, 1);
        // Asserted before an entry is read by index.
        ASSERT_EQ(guide->lstITVAL->Items()->Count(), 5);
        EXPECT_EQ(guide->lstITVAL->Items()->Strings(2), Text("READDLG.DGUIDE.INTVAL.ITEM2"));
        EXPECT_EQ(guide->lstITVAL->GetItemIndex(), shown) << in;
        EXPECT_EQ(guide->GetInterval(), shown) << in;
    }
    // The choice in the list is the interval, whichever button closes the guide.
    auto guide = std::make_unique<TKesLxDownloadGuide>(nullptr);
    guide->Init(0, &language_, true, 1, 1);
    guide->lstITVAL->SetItemIndex(2);
    guide->ButtonsClick(guide->btnTYPE3);
    EXPECT_EQ(guide->GetInterval(), 2);
    EXPECT_EQ(guide->GetResult(), 0);
}

TEST_F(DownloadGuideTest, EscapeAndTheViewersCloseRequestCancelTheGuide)
{
    win::WindowParams params;
    params.className = QStringLiteral("OwnerViewer");
    params.visible = true;
    const win::HWND owner = win::CreateWindow(params);
    // Each way of closing gets a fresh guide, so the second pass cannot profit from the first.
    for (const bool escape : {true, false}) {
        auto guide = std::make_unique<TKesLxDownloadGuide>(nullptr);
        guide->Init(owner, &language_, true, 1, 1);
        guide->Show();
        // Differs from the initial 1, so the last check shows that cancelling still keeps the
        // choice.
        guide->lstITVAL->SetItemIndex(3);
        if (escape) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            // The key goes to a button and not to the form, as it would with the focus there, so
            // the form has to get hold of it from its child.
            QApplication::sendEvent(guide->btnTYPE3->Widget(), &press);
            QApplication::sendEvent(guide->btnTYPE3->Widget(), &release);
            QApplication::processEvents();
        } else {
            // The send returns after the message is handled, so no event loop is needed here as it
            // is for the keys.
            win::SendMessage(guide->WindowHandle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(owner));
        }
        EXPECT_FALSE(guide->GetVisible()) << escape;
        EXPECT_EQ(guide->GetResult(), 0) << escape;
        EXPECT_EQ(guide->GetInterval(), 3) << escape;
    }
    // Both guides were destroyed at the end of their loop pass, before their owner goes.
    win::DestroyWindow(owner);
}

// ---- The graphic label ----

// Ten pixels a character, 16 high.
vcl::TSize Measure(const QString& Text)
{
    return vcl::TSize{int(Text.size()) * 10, 16};
}

// "text|width|pictures|height" per line.
QStringList LinesOf(TLxGraphicLabelLineCollection& Lines)
{
    QStringList out;
    for (int i = 0; i < Lines.GetCount(); ++i) {
        const TLxGraphicLabelLineItem* l = Lines.GetLine(i);
        // The text keeps the picture's marker, but the width counts the picture's advance in its
        // place.
        out << QStringLiteral("%1|%2|%3|%4").arg(l->Text).arg(l->Width).arg(l->PictureCount).arg(l->Height);
    }
    return out;
}

TEST(GraphicLabelLayout, LinesBreakAtBlanksAndKeepThePicturesWhereTheirTextStands)
{
    // A picture 18 wide (advance 20) and 24 high: taller than the line height of 20.
    vcl::TBitmap picture;
    picture.SetSize(18, 24);
    struct Case {
        const char* Name;
        QString Text;
        int Width;
        bool WordWrap;
        QString PictureText;
        QStringList Lines;
    };
    const QString pic = QStringLiteral("{%PIC%}");
    // "Press {%PIC%}" is 6 characters and one picture, 60 + 20 = 80, and two pictures among three
    // letters give 30 + 40 = 70. The picture's room of 20 is held back when a text must be cut,
    // not when it fits: "world again" takes 110 of 120. At width 100 the long word is cut after
    // (100 - 20) / 10 = 8 characters. After "ab" and a picture 60 are left, less 20 makes room for
    // "cdef".
    const Case cases[] = {
        {"fits", QStringLiteral("abc"), 200, true, pic, {QStringLiteral("abc|30|0|20")}},
        {"picture at the end", QStringLiteral("Press {%PIC%}"), 200, true, pic,
         {QStringLiteral("Press {%PIC%}|80|1|24")}},
        {"two pictures in one line", QStringLiteral("a{%PIC%}b{%PIC%}c"), 200, true, pic,
         {QStringLiteral("a{%PIC%}b{%PIC%}c|70|2|24")}},
        // 120 less the picture's room leaves ten characters: "hello worl", cut back to
        // its last blank; the rest fits the next line whole.
        {"broken after a blank", QStringLiteral("hello world again"), 120, true, pic,
         {QStringLiteral("hello |60|0|20"), QStringLiteral("world again|110|0|20")}},
        {"a word longer than the line is cut", QStringLiteral("abcdefghijklmno"), 100, true, pic,
         {QStringLiteral("abcdefgh|80|0|20"), QStringLiteral("ijklmno|70|0|20")}},
        {"no word wrap", QStringLiteral("hello world again"), 50, false, pic,
         {QStringLiteral("hello world again|170|0|20")}},
        // The room of a picture is kept free at the end of each piece.
        {"text after a picture wraps below it", QStringLiteral("ab{%PIC%}cdefghijkl"), 100, true, pic,
         {QStringLiteral("ab{%PIC%}cdef|80|1|24"), QStringLiteral("ghijkl|60|0|20")}},
        {"an empty paragraph between two", QStringLiteral("one\r\n\r\ntwo"), 200, true, pic,
         {QStringLiteral("one|30|0|20"), QStringLiteral("|0|0|20"), QStringLiteral("two|30|0|20")}},
        {"line breaks of any kind", QStringLiteral("one\ntwo\rthree"), 200, true, pic,
         {QStringLiteral("one|30|0|20"), QStringLiteral("two|30|0|20"), QStringLiteral("three|50|0|20")}},
        {"empty caption", QString(), 200, true, pic, {}},
        // Only the label's own picture text becomes the picture.
        {"another picture text", QStringLiteral("x{%PIC%}y{%BTN%}"), 300, true, QStringLiteral("{%BTN%}"),
         {QStringLiteral("x{%PIC%}y{%BTN%}|110|1|24")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TLxGraphicLabelLineCollection lines;
        // The bitmap is declared outside the loop and so outlives each collection that refers to
        // it.
        lines.GetPicture()->SetGraphic(&picture);
        // One pixel on either side of the 18 wide picture makes 20. All widths in the table rest
        // on it, so the test stops if it differs.
        ASSERT_EQ(lines.GetPictureAdvance(), 20);
        lines.SetWordWrap(c.WordWrap);
        lines.SetPictureText(c.PictureText);
        // The measuring function is passed in, so the layout needs no canvas.
        lines.Layout(c.Text, c.Width, Measure);
        EXPECT_EQ(LinesOf(lines), c.Lines);
        int total = 0;
        // Field 3, counted from 0, is the height at the end of each expected line; an empty
        // caption adds up to 0.
        for (const QString& l : c.Lines)
            total += l.section(u'|', 3).toInt();
        EXPECT_EQ(lines.GetTotalHeight(), total);
    }
}

TEST(GraphicLabelLayout, WithoutALineHeightEachLineTakesItsTextsHeight)
{
    TLxGraphicLabelLineCollection lines;
    // With no fixed height a line is 2 higher than its text, 16 + 2 = 18.
    lines.SetLineHeight(0);
    lines.Layout(QStringLiteral("one\r\ntwo"), 200, Measure);
    EXPECT_EQ(LinesOf(lines), (QStringList{QStringLiteral("one|30|0|18"), QStringLiteral("two|30|0|18")}));
    // Without a picture the picture text is text like any other.
    lines.SetLineHeight(20);
    lines.Layout(QStringLiteral("a{%PIC%}"), 200, Measure);
    // The marker is still counted as one picture but adds no width, so 10 is the "a" alone; the
    // height is the line height just set.
    EXPECT_EQ(LinesOf(lines), QStringList{QStringLiteral("a{%PIC%}|10|1|20")});
}

TEST(GraphicLabelPaint, ThePictureIsDrawnWhereItsTextStandsBetweenTheWords)
{
    // A red square in the text: its pixels sit right of the first word, left of the last.
    vcl::TBitmap square;
    square.SetSize(12, 12);
    square.GetCanvas()->GetBrush()->SetColor(vcl::clRed);
    square.GetCanvas()->FillRect(vcl::Rect(0, 0, 12, 12));
    vcl::TBitmap target;
    target.SetSize(300, 60);
    vcl::TCanvas* canvas = target.GetCanvas();
    canvas->GetBrush()->SetColor(vcl::clWhite);
    canvas->FillRect(vcl::Rect(0, 0, 300, 60));
    canvas->GetFont()->SetName(QStringLiteral("DejaVu Sans"));
    canvas->GetFont()->SetSize(10);
    canvas->GetFont()->SetColor(vcl::clBlack);
    TLxGraphicLabelLineCollection lines;
    lines.GetPicture()->SetGraphic(&square);
    lines.SetPictureText(QStringLiteral("{%BTN%}"));
    // Goes in as the room available and comes back narrowed to what the text takes up.
    vcl::TRect r = vcl::Rect(0, 0, 300, 60);
    lines.LayoutAndDraw(canvas, QStringLiteral("Click {%BTN%} to reload"), r);
    // Measured with the canvas's own font, so the expected columns hold whatever the glyph widths
    // are.
    const int before = canvas->TextWidth(QStringLiteral("Click "));
    const QImage image = target.Image();
    int redLeft = -1, redRight = -1;
    // One row through the square is enough: the text is black on white, so pure red comes from the
    // picture. A value of -1 would mean that no red was found.
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, 10) == QColor(Qt::red)) {
            if (redLeft < 0)
                redLeft = x;
            redRight = x;
        }
    // The 12 pixels sit in an advance of 14 with one free pixel on each side, so they cover the
    // columns from before + 1 to before + 12.
    EXPECT_EQ(redLeft, before + 1);
    EXPECT_EQ(redRight, before + 12);
    // Ink of the last words after the picture's advance.
    bool inkAfter = false;
    // The scan must start past the picture: pure red has a grey value of 87 and would pass for ink
    // under the limit of 100.
    for (int x = before + 14; x < before + 14 + canvas->TextWidth(QStringLiteral(" to reload")); ++x)
        for (int y = 0; y < 20; ++y)
            inkAfter |= qGray(image.pixel(x, y)) < 100;
    EXPECT_TRUE(inkAfter);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Right, before + 14 + canvas->TextWidth(QStringLiteral(" to reload")));

    vcl::TRect none = vcl::Rect(0, 0, 300, 60);
    // The same collection is used again, so the line of the former caption has to be dropped for
    // the count to be 0.
    lines.LayoutAndDraw(canvas, QString(), none);
    EXPECT_EQ(none.Width(), 0);
    EXPECT_EQ(lines.GetCount(), 0);
}

} // namespace
