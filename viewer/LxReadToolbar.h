#pragma once

// The reading toolbar between the tab strip and the reading area: the buttons of the
// reading commands, the zoom controls with their menu, and a display area that shows the
// search page's status message or the breadcrumb of the shown topic. The toolbar decides
// which buttons are enabled from the shown manual frame, the history and the read
// manager, and reports clicks to the main window, which carries the commands out.

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>

class TLxBreadCrumb;
class TLxBreadCrumbItem;
class TLxReadManager;
class TOstGradationPanel;
class TOstGraphicButton;
class TOstMenuItem;
class TOstSimplePopupMenu;

enum TLxReadToolbatButtons : win::BYTE {
    mrtbPPRV,
    mrtbPNXT,
    mrtbPBAK,
    mrtbPFWD,
    mrtbPBMA,
    mrtbPCMTA,
    mrtbPCMTS,
    mrtbCLST,
    mrtbPILT,
    mrtbPFND,
    mrtbSYNC,
};

// What the toolbar reads of the manual frame it shows the state of. The manual frame
// answers it; the toolbar never keeps what it read.
class TLxReadToolbarFrameState {
public:
    virtual ~TLxReadToolbarFrameState() = default;
    // The frame's manual record has a current page.
    virtual bool HasCurrentPage() = 0;
    // A topic before (Previous) or after the selected one in the topics tree.
    virtual bool HasAdjacentTopic(bool Previous) = 0;
    virtual bool CanAddComment() = 0;
    // The breadcrumb of the shown topic: lines of a caption, a TAB and a link, each
    // ended by CR.
    virtual QString GetBreadcrumbLines() = 0;
};

class TLxReadManual;

// What the main window's reading commands ask of a manual frame, besides what the
// toolbar reads.
class TLxReadFrameCommands : public TLxReadToolbarFrameState {
public:
    // The frame's manual record (its kind, key and current page).
    virtual TLxReadManual* GetReadManual() = 0;
    // Queues the page for the frame's browser (Url empty: resolved from PageId); False
    // when it was refused.
    virtual bool ShowPage(win::BYTE Media, const QString& PageId, const QString& Url) = 0;
    virtual bool StepPage(bool PageMode, bool Forward, bool FromToolbar) = 0;
    // A page shown outside the browser (a PDF page).
    virtual void SetShownPage(std::int32_t TocId, const QString& Url) = 0;
    // The navigation id of the shown page.
    virtual QString GetCurrentNaviId() = 0;
    virtual void SetMemosVisible(bool Visible) = 0;
    virtual bool GetFindBoxShown() = 0;
    virtual void SetFindBoxShown(bool Shown) = 0;
};

class TLxReadToolbar;

using TLxReadToolbarClickEvent =
    std::function<void(vcl::TObject* Sender, TOstGraphicButton* AButton, TLxReadToolbatButtons AKind)>;
using TLxReadToolbarBreadcrumbEvent = std::function<void(vcl::TObject* Sender, const QString& ANaviID)>;
using TLxReadToolbarLinkEvent = std::function<void(vcl::TObject* Sender, const QString& ALinkNaviID)>;

class TLxReadToolbar : public vcl::TFrame {
public:
    // The zoom steps of the menu; the first and the last bound the zoom buttons.
    static constexpr int ZoomSteps[] = {50, 80, 90, 100, 110, 120, 160, 200};
    static constexpr int ButtonCount = 11;

    explicit TLxReadToolbar(vcl::TComponent* AOwner);
    ~TLxReadToolbar() override;

    void SetManager(TLxReadManager* AManager);
    TLxReadManager* GetManager() const { return FManager; }
    void UpdateLanguage();
    void SetStatusMessage(const QString& Key, const QString& Arg);
    void SetDisplayMode(win::BYTE Mode);
    win::BYTE GetDisplayMode() const { return FDisplayMode; }
    void ApplyDisplayMode();
    void SetFrame(TLxReadToolbarFrameState* AFrame);
    TLxReadToolbarFrameState* GetFrame() const { return FFrame; }
    // The manual frames' OnUpdateToolbar: only the shown frame (or none) updates.
    void UpdateFor(TLxReadToolbarFrameState* AFrame);
    void UpdateButtons();
    void UpdateSyncButton();
    void SetProductSelected(bool Value);
    bool GetProductSelected() const { return FProductSelected; }
    void SetZoomPercent(int Percent);
    void SetZoomEnabled(bool Enabled);
    std::int32_t GetZoomPercent() const { return FZoomPercent; }
    void SetBreadcrumb(const QString& Text);
    void SetCommentsDown(bool Down);
    void SetFindDown(bool Down);
    bool IsCommentsShown() const;
    bool IsFindShown() const;
    // The button of a kind (the low 7 bits count); null for other values.
    TOstGraphicButton* GetButton(int Kind) const;

    bool GetActionsAllowed() const { return FActionsAllowed; }
    const QString& GetStatusKey() const { return FStatusKey; }
    const QString& GetStatusArg() const { return FStatusArg; }
    const QString& GetStatusText() const { return FStatusText; }
    const QString& GetBreadcrumbText() const { return FBreadcrumbText; }

    // Written by the main window before it asks for an update: manual tabs exist or the
    // search page is past its welcome view; the search page is past its welcome view.
    bool ReadingActive = false;
    bool SearchShown = false;

    TLxReadToolbarClickEvent OnClick;
    TLxReadToolbarBreadcrumbEvent OnBreadcrumb;
    // Declared for a link click; nothing of the toolbar raises it.
    TLxReadToolbarLinkEvent OnNaviLinkClick;

    // The handlers.
    void ButtonsClick(vcl::TObject* Sender);
    void ZOOMClick(vcl::TObject* Sender);
    void ZoomMenuClick(vcl::TObject* Sender);
    void lblCRUMBClickItem(vcl::TObject* Sender, TLxBreadCrumbItem* Item);
    void barSPLTPaint(vcl::TObject* Sender);
    void pnlCRUMBPaint(vcl::TObject* Sender);

    // The components.
    TOstGradationPanel* barMANU = nullptr;
    TOstGraphicButton* btnPPRV = nullptr;
    TOstGraphicButton* btnPNXT = nullptr;
    TOstGraphicButton* btnPBAK = nullptr;
    TOstGraphicButton* btnPFWD = nullptr;
    TOstGraphicButton* btnPBMA = nullptr;
    TOstGraphicButton* btnPCMA = nullptr;
    TOstGraphicButton* btnPCMS = nullptr;
    TOstGraphicButton* btnCLIST = nullptr;
    TOstGraphicButton* btnPILT = nullptr;
    vcl::TPaintBox* barSPRT = nullptr;
    TOstGraphicButton* btnSYNC = nullptr;
    vcl::TPaintBox* barSPLT = nullptr;
    TOstGraphicButton* btnZOOMUP = nullptr;
    TOstGraphicButton* btnZOOMDOWN = nullptr;
    TOstGraphicButton* btnZOOM = nullptr;
    TOstGradationPanel* pnlCRUMB = nullptr;
    vcl::TLabel* lblSMSG = nullptr;
    TLxBreadCrumb* lblCRUMB = nullptr;
    TOstGraphicButton* btnPFND = nullptr;
    TOstSimplePopupMenu* mnuZOOM = nullptr;

private:
    void BuildComponents();
    TOstGraphicButton* MakeButton(const QString& Name, int Glyph, int Width, vcl::TAlign Align, int Left);
    vcl::TPaintBox* MakeSeparator(const QString& Name, int Left);

    TLxReadManager* FManager = nullptr;
    TLxReadToolbarFrameState* FFrame = nullptr;
    win::BYTE FDisplayMode = 0;
    QString FStatusKey;
    QString FStatusArg;
    QString FStatusText;
    QString FBreadcrumbText;
    bool FActionsAllowed = false;
    bool FProductSelected = true;
    std::int32_t FZoomPercent = 100;
};
