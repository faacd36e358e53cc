/*
 * Builds a bottom strip with two buttons and routes their clicks to the list of a subclass. A
 * click first calls the pure virtual CheckAllEntries and then the optional OnCheckButtonClick, so
 * the handler runs after the list was changed. The buttons are enabled or disabled as a pair.
 */
#include "LxCheckButtonPanel.h"

#include "VclStdCtrls.h"

using namespace vcl;

namespace {

TButton* StripButton(TPanel* Strip, const QString& Name, const QString& Glyph, int Left)
{
    auto* button = new TButton(Strip);
    button->SetName(Name);
    button->SetParent(Strip);
    button->SetBounds(Left, 2, 30, 30);
    button->SetCaption(Glyph);
    button->SetShowHint(true);
    return button;
}

} // namespace

TLxCheckButtonPanel::TLxCheckButtonPanel(TComponent* AOwner) : TPanel(AOwner)
{
    BevelOuter = bvNone;
    BevelInner = bvNone;
    ShowCaption = false;
    pnlCHECK = new TPanel(this);
    pnlCHECK->SetName(QStringLiteral("pnlCHECK"));
    pnlCHECK->SetParent(this);
    pnlCHECK->SetAlign(alBottom);
    pnlCHECK->SetHeight(34);
    pnlCHECK->BevelOuter = bvNone;
    pnlCHECK->BevelInner = bvNone;
    pnlCHECK->ShowCaption = false;
    btnALLCHK = StripButton(pnlCHECK, QStringLiteral("btnALLCHK"), QString(QChar(0x2611)), 0);
    // The buttons are 30 wide, so a left edge of 34 leaves a gap of 4.
    btnALLUNCHK = StripButton(pnlCHECK, QStringLiteral("btnALLUNCHK"), QString(QChar(0x2610)), 34);
    for (TButton* button : {btnALLCHK, btnALLUNCHK}) {
        // The pointer is captured by value, so each handler keeps its own button after the loop
        // ends; btnALLCHK passes true and the other false.
        button->OnClick = [this, button](TObject* Sender) {
            CheckAllEntries(button == btnALLCHK);
            if (OnCheckButtonClick)
                OnCheckButtonClick(Sender);
        };
    }
}

void TLxCheckButtonPanel::SetCheckStripVisible(bool Visible)
{
    pnlCHECK->SetVisible(Visible);
}

bool TLxCheckButtonPanel::GetCheckStripVisible() const
{
    return pnlCHECK->GetVisible();
}

void TLxCheckButtonPanel::SetCheckButtonsEnabled(bool Enabled)
{
    btnALLCHK->SetEnabled(Enabled);
    btnALLUNCHK->SetEnabled(Enabled);
}

void TLxCheckButtonPanel::SetCheckButtonHints(const QString& CheckAll, const QString& UncheckAll)
{
    btnALLCHK->Hint = CheckAll;
    btnALLUNCHK->Hint = UncheckAll;
}
