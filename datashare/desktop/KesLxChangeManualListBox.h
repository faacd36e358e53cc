#pragma once

// The dialog that tells the user what a synchronisation changed on this PC (window class
// TKesLxChangeManualListBox): which kinds of user data were refreshed and, in three
// collapsible list panels stacked like an accordion, which manuals were added, changed or
// deleted. Modal and top-most; the viewer looks for it by its class name.

#include "VclForms.h"

#include <QString>

class TDSDiffManualManager;
class TLxLanguageManager;
class TLxOpenCloseListPanel;
class TLxChangeListSplitter;

namespace vcl {
class TButton;
class TImage;
class TLabel;
class TPanel;
} // namespace vcl

inline const QString KesLxChangeManualListBoxClassName = QStringLiteral("TKesLxChangeManualListBox");

// Shows the dialog modally for the difference (nothing without both); traced as events
// 720 (before), 722 (set up) and 721 (closed).
void ShowChangeManualList(TLxLanguageManager* LanguageManager, TDSDiffManualManager* DiffManager);

class TKesLxChangeManualListBox : public vcl::TForm {
public:
    explicit TKesLxChangeManualListBox(vcl::TComponent* AOwner);
    ~TKesLxChangeManualListBox() override;

    QString ClassName() const override;

    void Setup(TLxLanguageManager* LanguageManager, TDSDiffManualManager* DiffManager);
    // Opens or closes the first of the requested panels that is visible and lays the
    // panels out; False when none of them is.
    bool Toggle(bool Added, bool Changed, bool Deleted);

    // The splitters: whether the added (changed) panel may take NewSize; NewSize is
    // clamped into what the other panels leave.
    void splADDVERCanResize(int& NewSize, bool& Accept);
    void splVERDELCanResize(int& NewSize, bool& Accept);
    void splADDVERMoved();
    void splVERDELMoved();

    TLxOpenCloseListPanel* AddedPanel() const { return pnlADDMAN; }
    TLxOpenCloseListPanel* ChangedPanel() const { return pnlVERMAN; }
    TLxOpenCloseListPanel* DeletedPanel() const { return pnlDELMAN; }
    vcl::TPanel* FramePanel() const { return pnlFRAME; }
    vcl::TPanel* RowPanel() const { return pnlROWMAN; }
    vcl::TPanel* TopPanel() const { return pnlTOP; }
    vcl::TControl* AddSplitter() const;
    vcl::TControl* DeleteSplitter() const;
    vcl::TButton* OkButton() const { return btnOK; }
    QString MessageText() const;
    int VisiblePanels() const { return FVisiblePanels; }
    int RowHeight() const { return FRowHeight; }
    // The dialog was brought to the front after showing.
    bool WasShown() const { return FShown; }

protected:
    void WndProc(vcl::TMessage& Message) override;
    void DoShow() override;

private:
    void Build();
    void FormShow();
    void FormKeyUp(vcl::WORD& Key, vcl::TShiftState Shift);
    void btnOKClick();
    void pnlBTMResize();
    void pnlFRAMEResize();
    void ListPanelOpenPanel(vcl::TObject* Sender);
    void ShowAfter();
    void RequestFocus();
    // The height a panel needs at least: its open minimum, else its title.
    static int NeededHeight(TLxOpenCloseListPanel* Panel);

    vcl::TPanel* pnlTOP = nullptr;
    vcl::TPanel* pnlICON = nullptr;
    vcl::TImage* boxICON = nullptr;
    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlFRAME = nullptr;
    TLxOpenCloseListPanel* pnlADDMAN = nullptr;
    TLxChangeListSplitter* splADDVER = nullptr;
    vcl::TPanel* pnlROWMAN = nullptr;
    TLxOpenCloseListPanel* pnlVERMAN = nullptr;
    TLxChangeListSplitter* splVERDEL = nullptr;
    TLxOpenCloseListPanel* pnlDELMAN = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnOK = nullptr;

    TLxLanguageManager* FLanguage = nullptr;
    TDSDiffManualManager* FDiff = nullptr;
    bool FShown = false;
    int FVisiblePanels = 0;
    int FLayoutCount = 0;
    bool FResizing = false;
    int FBottomHeight = 64;
    int FRowHeight = 20;
};
