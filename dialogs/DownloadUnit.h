#pragma once

// The download dialog (TKesLxReaderDownload): the user ticks new manuals, or newer
// versions of stored ones, per language and document class, and perhaps a newer viewer.
// The lists are fetched by the progress run before it opens; on Download it writes the
// task list for the download service and wakes the service (or starts it), which fetches
// and installs the packages in the background.

#include "LxReadDialogForm.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxDocListDownloadManager;
class TLxDocListDownloadPageItem;
class TLxDlTreeItem;
class TLxDlViewerVersionMgr;
class TLxDBRecordIDList;
class TLxDownloadLangView;
class TLxDownloadPageControl;
class TLxGraphicLabel;
class TLxReadDownloadListVersionView;
struct TLxDLLangIDDocClassesNode;
struct TLxDLLangDocClassNode;

namespace vcl {
class TBitBtn;
class TButton;
class TCheckListBox;
class TEdit;
class TGroupBox;
class TLabel;
class TMenuItem;
class TPaintBox;
class TPanel;
class TPopupMenu;
} // namespace vcl

class TKesLxReaderDownload : public TLxReadDialogForm {
public:
    explicit TKesLxReaderDownload(vcl::TComponent* AOwner);
    ~TKesLxReaderDownload() override;
    QString ClassName() const override;

    bool Initialize(win::HWND AOwner, TLxLanguageManager* ALanguage, TLxDocListDownloadManager* Manager,
                    win::BYTE AutoAuth, bool VersionListLoaded, bool ListsLoaded, const TLxDBRecordIDList* SelectedIds);
    void UpdateLanguageChecks(bool KeepPanels);
    void RefreshViews();
    void UpdateViewerVersion(bool Loaded);
    void LayoutProgramGroup();
    void StartDownload();
    bool Find(bool Backwards);
    void ResetSearch();
    void UpdateFindButtons();
    TLxDocListDownloadPageItem* CurrentPage() const;
    TLxDownloadLangView* CurrentView() const;

    void ViewChangeChecked(vcl::TObject* Sender);
    void lstLANGClickCheck(vcl::TObject* Sender);
    void btnLALLCHKClick(vcl::TObject* Sender);
    void btnLRELOADClick(vcl::TObject* Sender);
    void btnALLCHKClick(vcl::TObject* Sender);
    void btnALLUNCHKClick(vcl::TObject* Sender);
    void btnCANCELClick(vcl::TObject* Sender);
    void btnDOWNLOADClick(vcl::TObject* Sender);
    void mnuPOPUPPopup(vcl::TObject* Sender);
    void PopupMenuClick(vcl::TObject* Sender);
    void edtFINDChange(vcl::TObject* Sender);
    void edtFINDKeyDown(vcl::WORD& Key, vcl::TShiftState Shift);
    void edtFINDKeyPress(QChar& Key);
    void edtFINDKeyUp(vcl::WORD& Key, vcl::TShiftState Shift);

    win::BYTE GetAutoAuth() const { return FAutoAuth; }
    bool AnyLanguageChecked() const { return FAnyLanguage; }
    TLxDocListDownloadManager* GetManager() const { return FManager; }
    TLxDlViewerVersionMgr* GetVersionMgr() const { return FVersionMgr.get(); }
    bool IsSearching() const { return FSearching; }

    vcl::TGroupBox* grpMANUAL = nullptr;
    vcl::TPanel* pnlLANG = nullptr;
    vcl::TLabel* lblLANG = nullptr;
    vcl::TPanel* pnlLANGBTM = nullptr;
    vcl::TButton* btnLALLCHK = nullptr;
    vcl::TButton* btnLALLUNCHK = nullptr;
    vcl::TBitBtn* btnLRELOAD = nullptr;
    vcl::TCheckListBox* lstLANG = nullptr;
    TLxGraphicLabel* lblNOLANG = nullptr;
    vcl::TPanel* pnlMANUALS = nullptr;
    vcl::TPanel* pnlFIND = nullptr;
    vcl::TPaintBox* imgFIND = nullptr;
    vcl::TButton* btnFNEXT = nullptr;
    vcl::TButton* btnFPREV = nullptr;
    vcl::TPanel* pnlFEDT = nullptr;
    vcl::TEdit* edtFIND = nullptr;
    TLxDownloadPageControl* pagLMAN = nullptr;
    vcl::TPanel* pnlINFNEW = nullptr;
    vcl::TPaintBox* boxDESC1 = nullptr;
    vcl::TPaintBox* boxDESC2 = nullptr;
    vcl::TPaintBox* boxDESC3 = nullptr;
    vcl::TGroupBox* grpPROGRAM = nullptr;
    vcl::TLabel* lblNEWVER = nullptr;
    TLxGraphicLabel* lblERRVER = nullptr;
    TLxReadDownloadListVersionView* lstPROGRAM = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TButton* btnDOWNLOAD = nullptr;
    vcl::TPopupMenu* mnuPOPUP = nullptr;
    vcl::TMenuItem* mnuCHK = nullptr;
    vcl::TMenuItem* mnuUNCHK = nullptr;
    vcl::TMenuItem* mnuALLCHK = nullptr;
    vcl::TMenuItem* mnuALLUNCHK = nullptr;
    vcl::TMenuItem* mnuEXPAND = nullptr;
    vcl::TMenuItem* mnuCOLLAPSE = nullptr;

protected:
    QString HelpTopic() const override;
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;
    void WndProc(vcl::TMessage& Message) override;

private:
    void BuildControls();
    void FormKeyDown(vcl::WORD& Key, vcl::TShiftState Shift);
    void FormKeyPress(QChar& Key);
    void DescIconPaint(vcl::TPaintBox* Box);
    void ActivateLanguageTab(win::DWORD LangId, bool& Done);
    void SetAllLanguageChecks(bool Checked);
    int Ask(const QString& Text, win::UINT Flags, const QString& Caption);

    TLxDocListDownloadManager* FManager = nullptr;
    std::unique_ptr<TLxDlViewerVersionMgr> FVersionMgr;
    const TLxDBRecordIDList* FSelectedIds = nullptr;
    win::BYTE FAutoAuth = 0;
    bool FListsLoaded = false;
    bool FVersionAvailable = false;
    bool FAnyLanguage = false;
    win::UINT FMsgDlfSrvService = 0;
    win::UINT FMsgResMessage = 0;
    // The search.
    bool FSearching = false;
    bool FReverse = false;
    bool FLastBackwards = false;
    QString FLastText;
    TLxDownloadLangView* FLastView = nullptr;
    TLxDlTreeItem* FLastItem = nullptr;
    TLxDownloadLangView* FFirstView = nullptr;
    TLxDlTreeItem* FFirstItem = nullptr;
};

// Normalize of the find box: half-width, upper case, with Strip the blank and the marks
// of the search left out.
QString KesDownloadFindNormalize(const QString& Text, bool Strip);

// The dialog: True when it closed with Download. SelectedIds (may be null) limits an
// update to those manuals; DocClassChain (may be null) holds the classes the viewer has.
bool KesRunDownloadDialog(win::HWND Owner, TLxLanguageManager* LanguageManager, bool NewDownload, bool AllManuals,
                          const TLxDBRecordIDList* SelectedIds, TLxDLLangIDDocClassesNode* DocClassChain,
                          win::BYTE& AutoAuth);

// The export's body: Ids a count followed by the record ids (or null), DocClasses the
// host's chain of languages and the document classes it holds (or null).
bool KesRunDownloadDialogExport(win::HWND Owner, TLxLanguageManager* LanguageManager, bool NewDownload,
                                bool AllManuals, const std::int32_t* Ids, const TLxDLLangDocClassNode* DocClasses,
                                win::BYTE& AutoAuth);
