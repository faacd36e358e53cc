/*
 * Drives the search box frame on a real form, mostly by calling its event handlers directly
 * instead of sending input. Each test builds its own Box, which counts three of the events the
 * frame raises, so a step is judged by the frame's getters and by how far a counter moved. A read
 * manager must be set before the box takes text; the layout and picture tests do without one.
 * Steps within a test build on each other, since filter kind, terms, language items and text carry
 * over.
 */
#include "kesLxReadFindFrame.h"

#include "LxReadManager.h"
#include "OstGraphicButton.h"
#include "OstImgCtl.h"
#include "OstMenuCtl.h"
#include "kesLxReadBitBtn.h"

#include "IOManagerTest.h"

#include "VclControls.h"
#include "VclForms.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The event handlers capture the address of the Box, so it must stay where it was built. Frame is
// a plain pointer because the form, as its owner, frees it.
struct Box {
    std::unique_ptr<vcl::TForm> Form = std::make_unique<vcl::TForm>(nullptr);
    TLxReadFindFrame* Frame = nullptr;
    TLxReadManager Manager{nullptr};
    int Waits = 0;
    int Changes = 0;
    int Clicks = 0;

    Box()
    {
        Form->SetBounds(0, 0, 800, 400);
        Frame = new TLxReadFindFrame(Form.get());
        // The owner given to the constructor only settles lifetime; the parent set here is what
        // places the frame on the form and what centring measures against.
        Frame->SetParent(Form.get());
        Frame->OnWaitDynamicTime = [this](vcl::TObject*) { ++Waits; };
        Frame->OnFindChange = [this](vcl::TObject*) { ++Changes; };
        Frame->OnFindClick = [this](vcl::TObject*) { ++Clicks; };
    }
};

class SearchBoxTest : public FolvaneIOManagerTest {};

} // namespace

TEST_F(SearchBoxTest, KindsDecideButtonsFuzzyItemAndLanguageMode)
{
    Box box;
    TLxReadFindFrame* f = box.Frame;
    f->SetReadManager(&box.Manager);
    // AND and fuzzy are set once, before the table, so the rows after PAGE show that both choices
    // survive a kind that switches them off.
    f->SetTermsKind(msksAND);
    f->SetAimaiMode(true);
    // Pretend two-language mode: both language items show, the first checked.
    f->mnuMLANG->Caption = QStringLiteral("English");
    f->mnuSLANG->Caption = QStringLiteral("Deutsch");
    f->mnuMLANG->Visible = true;
    f->mnuSLANG->Visible = true;
    // Set after the items are made visible, because the mode is held in the items: a hidden one
    // does not count.
    f->SetLangMode(mslmMAINONLY);

    struct Case {
        int Kind;
        TLxSearchKindStatus Stored;
        const char* FilterCaption;
        bool TermsEnabled;
        const char* TermsCaption;
        bool FuzzyEnabled;
        TLxSearchLangMode Lang;
        bool LangItemsShown;
    };
    // Stored differs from Kind in the last three rows: a value the filter does not offer, 200
    // included, becomes ALL. PAGE shows OR and disables the terms button although AND is still the
    // stored choice.
    const Case cases[] = {
        {msksALL, msksALL, "ALL", true, "AND", true, mslmMAINONLY, true},
        {msksERR, msksERR, "ERR", true, "AND", true, mslmMAINONLY, true},
        {msksSASD, msksSASD, "SA\\SD", true, "AND", true, mslmMAINONLY, true},
        {msksNOTE, msksNOTE, "NOTE", true, "AND", true, mslmALLLANG, false},
        {msksID, msksID, "PAGE", false, "OR", false, mslmALLLANG, false},
        {msksTYPE, msksALL, "ALL", true, "AND", true, mslmMAINONLY, true},
        {msksENGTOOL, msksALL, "ALL", true, "AND", true, mslmMAINONLY, true},
        {200, msksALL, "ALL", true, "AND", true, mslmMAINONLY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        // Only a rise is asked for, so the frame may raise the event more than once for a change
        // of kind.
        const int waits = box.Waits;
        f->SetFilterKind(c.Kind);
        EXPECT_GT(box.Waits, waits);
        EXPECT_EQ(f->GetFilterKind(), c.Stored);
        EXPECT_EQ(f->btnFLTR->GetCaption(), QLatin1String(c.FilterCaption));
        EXPECT_EQ(f->btnTERM->GetEnabled(), c.TermsEnabled);
        EXPECT_EQ(f->btnTERM->GetCaption(), QLatin1String(c.TermsCaption));
        // The option items are brought up to date when their menu opens, so the handler has to run
        // before they are checked.
        f->mnuOPTNPopup(f->mnuOPTN);
        EXPECT_EQ(f->mnuAIMAI->Enabled, c.FuzzyEnabled);
        EXPECT_EQ(f->mnuAIMAI->Checked, c.FuzzyEnabled);
        EXPECT_EQ(f->mnuMLANG->Visible, c.LangItemsShown);
        EXPECT_EQ(f->mnuBAR->Visible, c.LangItemsShown);
        // The language mode reads from the items as the last popup left them.
        f->mnuMLANG->Visible = true;
        EXPECT_EQ(f->GetLangMode(), c.Lang);
    }

    // Terms outside the captioned range fall back to AND; OR shows while enabled.
    f->SetFilterKind(msksALL);
    f->SetTermsKind(msksOR);
    EXPECT_EQ(f->btnTERM->GetCaption(), QStringLiteral("OR"));
    f->SetTermsKind(msksTYPE);
    EXPECT_EQ(f->GetTermsKind(), msksAND);
    EXPECT_EQ(f->btnTERM->GetCaption(), QStringLiteral("AND"));

    // The language items exclude each other; the second only counts while it shows.
    f->SetLangMode(mslmSUBONLY);
    EXPECT_FALSE(f->mnuMLANG->Checked);
    EXPECT_TRUE(f->mnuSLANG->Checked);
    EXPECT_EQ(f->GetLangMode(), mslmSUBONLY);
    f->OptionMenuClick(f->mnuMLANG);
    EXPECT_EQ(f->GetLangMode(), mslmMAINONLY);
    EXPECT_FALSE(f->mnuSLANG->Checked);
    f->mnuSLANG->Visible = false;
    f->SetLangMode(mslmSUBONLY);
    EXPECT_EQ(f->GetLangMode(), mslmALLLANG);

    // Fuzzy: unavailable reads off; the menu toggle is ignored while the mode is written.
    f->SetAimaiEnabled(false);
    EXPECT_FALSE(f->GetAimaiMode());
    // The filter kind is ALL here, which allows fuzzy; opening the menu must still not make it
    // available again.
    f->mnuOPTNPopup(f->mnuOPTN);
    EXPECT_FALSE(f->GetAimaiEnabled());
    f->SetAimaiEnabled(true);
    f->OptionMenuClick(f->mnuAIMAI);
    EXPECT_FALSE(f->GetAimaiMode());
}

TEST_F(SearchBoxTest, MenusTextAndEnterRaiseTheRequestEvents)
{
    Box box;
    TLxReadFindFrame* f = box.Frame;

    // Inert without a read manager.
    f->SetFindText(QStringLiteral("pump"));
    // Starts non-empty, so the check shows that GetFindText clears its output and does not merely
    // leave it alone.
    QString text = QStringLiteral("x");
    f->GetFindText(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(f->btnFIND->GetEnabled());

    f->SetReadManager(&box.Manager);
    EXPECT_EQ(f->edtFIND->GetMaxLength(), 200);
    // With a manager set the limit is 200 characters, and it holds for text set by code too: 250
    // go in and 200 come back.
    f->SetFindText(QString(250, u'a'));
    f->GetFindText(text);
    EXPECT_EQ(text.size(), 200);
    f->SetFindText(QStringLiteral("pump"));
    f->edtFINDChange(f->edtFIND);
    f->GetFindText(text);
    EXPECT_EQ(text, QStringLiteral("pump"));
    EXPECT_TRUE(f->btnFIND->GetEnabled());

    // Every filter and terms item selects its kind; separators select nothing.
    int separators = 0;
    for (int i = 0; i < f->mnuFLTR->Items()->Count(); ++i) {
        vcl::TMenuItem* item = f->mnuFLTR->Items()->Items(i);
        // Only the separators are clicked in this loop; ItemKind gives -1 for them, and the click
        // must raise no change event.
        if (item->IsLine()) {
            ++separators;
            EXPECT_EQ(f->ItemKind(item), -1);
            const int changes = box.Changes;
            f->MenuFilterClick(item);
            EXPECT_EQ(box.Changes, changes);
        }
    }
    EXPECT_EQ(separators, 2);
    const int changes = box.Changes;
    f->MenuFilterClick(f->mnuFNID);
    EXPECT_EQ(f->GetFilterKind(), msksID);
    EXPECT_FALSE(f->btnTERM->GetEnabled());
    // Leaves the PAGE kind before OR is chosen, since that kind shows OR whatever the terms are.
    f->MenuFilterClick(f->mnuFCMD);
    EXPECT_EQ(f->GetFilterKind(), msksCMD);
    f->MenuTermsClick(f->mnuTOR);
    EXPECT_EQ(f->GetTermsKind(), msksOR);
    // One change event for each of the three selections: page ids, commands and OR.
    EXPECT_EQ(box.Changes, changes + 3);

    // Enter in the edit and Enter on a kind button search; an empty box does not.
    QChar enter(u'\r');
    f->edtFINDKeyPress(f->edtFIND, enter);
    // The key is passed by reference, and a null character tells the edit that it was dealt with.
    // FilterKeyDown below does the same by setting its key to 0.
    EXPECT_TRUE(enter.isNull());
    EXPECT_EQ(box.Clicks, 1);
    vcl::WORD key = vcl::VK_RETURN;
    f->FilterKeyDown(f->btnFLTR, key, 0);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(box.Clicks, 2);
    f->SetFindText(QString());
    f->edtFINDChange(f->edtFIND);
    // A new character is needed, because the first was nulled by the handler.
    QChar again(u'\r');
    f->edtFINDKeyPress(f->edtFIND, again);
    f->ButtonClick(f->btnFIND);
    EXPECT_EQ(box.Clicks, 2);

    // Other keys on a kind button go on to the owner's key handler, with the edit as sender.
    vcl::TObject* keySender = nullptr;
    f->OnEditKeyDown = [&](vcl::TObject* s, vcl::WORD&, vcl::TShiftState) { keySender = s; };
    // Set again because the Enter handled above left the key at 0.
    key = vcl::VK_TAB;
    f->FilterKeyDown(f->btnTERM, key, 0);
    EXPECT_EQ(keySender, f->edtFIND);
}

TEST_F(SearchBoxTest, CentresInItsParent)
{
    Box box;
    TLxReadFindFrame* f = box.Frame;
    struct Case {
        int ParentWidth;
        int Width;
    };
    // The widths follow a margin of 50 on each side, but not below 300 unless the parent itself is
    // narrower. A parent of 401 gives 401 - 100 = 301, one of 350 gives 300 and not 250, and one
    // of 250 is filled.
    for (const Case& c : {Case{250, 250}, Case{350, 300}, Case{400, 300}, Case{401, 301}, Case{900, 800}}) {
        SCOPED_TRACE(c.ParentWidth);
        box.Form->SetClientWidth(c.ParentWidth);
        box.Form->SetClientHeight(300);
        f->CenterInParent();
        EXPECT_EQ(f->GetWidth(), c.Width);
        EXPECT_EQ(f->GetHeight(), 45);
        EXPECT_EQ(f->GetLeft(), (c.ParentWidth - c.Width) / 2);
        EXPECT_EQ(f->GetTop(), (300 - 45) / 2);
        // The inner panel never gets narrower than the designed width.
        EXPECT_GE(f->pnlFIND->GetWidth(), 300);
    }
}

TEST_F(SearchBoxTest, TheSearchButtonShowsAMagnifierOnAFaceThatGreysWhenDisabled)
{
    Box box;
    TLxReadFindFrame* f = box.Frame;
    vcl::TGraphic* picture = f->btnFIND->GetPicture()->GetGraphic();
    ASSERT_NE(picture, nullptr);
    // The picture stacks six button states in one column, so a sixth of its height is one state.
    const int h = picture->GetHeight() / 6;
    ASSERT_EQ(h, 29);
    auto* bitmap = dynamic_cast<vcl::TBitmap*>(picture);
    ASSERT_NE(bitmap, nullptr);
    const QImage image = bitmap->Image();
    // Each state row: white lens strokes on a coloured face; the disabled row's face is
    // paler than the normal one.
    auto whiteIn = [&](int Row) {
        int count = 0;
        // Rows of the picture follow each other without a gap: state 1 covers y from 29 to 57. The
        // mask drops alpha, and only pure white counts, so blended edge pixels are left out.
        for (int y = Row * h; y < (Row + 1) * h; ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
        return count;
    };
    for (int row = 0; row < 6; ++row)
        EXPECT_GT(whiteIn(row), 20) << row;
    // Both samples are taken near the left edge at half the height of their state: y is 14 for the
    // normal face and 29 + 14 = 43 for the disabled one.
    const QColor normal = QColor::fromRgb(image.pixel(4, h / 2));
    const QColor disabled = QColor::fromRgb(image.pixel(4, h + h / 2));
    EXPECT_NE(normal.rgb(), QColor::fromRgb(0xD2DBEE).rgb());
    // Lightness runs from 0 to 255, so the margin of 40 asks for a clear difference and not a
    // rounding step.
    EXPECT_GT(disabled.lightness(), normal.lightness() + 40);
}
