#pragma once

// The manual selection dialog (TKesLxReaderSelManual): stored manuals with check boxes
// in one list or, in two-language mode, one per language. In the delete modes (0 all
// manuals, 1 a product's, 2 a type's) it writes the converter's delete request and runs
// "lxdbconv -m:delepub", its bar moving with the converter's progress; in the export (3)
// and import (4) modes it only marks the caller's collection.

#include "LxReadDialogForm.h"

#include "kesLxBase.h"
#include "kesLxDialogTypes.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TLxDBIndexDatabseSelecter;
class TLxLanguageManager;
class TLxManualList;
class TLxSelManualCollection;
class TLxSelManualItem;

namespace vcl {
class TButton;
class TEdit;
class TImage;
class TImageList;
class TLabel;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TProgressBar;
} // namespace vcl

class TKesLxReaderSelManual : public TLxReadDialogForm {
public:
    explicit TKesLxReaderSelManual(vcl::TComponent* AOwner);
    ~TKesLxReaderSelManual() override;
    QString ClassName() const override;

    // True when at least one manual is listed.
    bool Init(win::HWND AOwner, TLxLanguageManager* ALanguage, const TLxLanguageSelection& Selection, int AMode,
              const TLxSelManualRequest* Request, TLxSelManualCollection* Collection, std::uint16_t ClassMask);
    bool WriteDeleteRequest();
    void StoreSelection();

    void btnDELETEClick(vcl::TObject* Sender);
    void btnCANCELClick(vcl::TObject* Sender);
    void mnuPOPUPPopup(vcl::TObject* Sender);
    void mnuPopupMenuClick(vcl::TObject* Sender);
    void ManualListSelected(vcl::TObject* Sender, TLxSelManualItem* Item, int ImageIndex);
    void ManualListUpdateChecked(vcl::TObject* Sender);

    // The listed manuals: of both lists, or the rows of the one list.
    int GetCount() const { return FCount; }
    int GetMode() const { return FMode; }
    const QString& GetRequestFileName() const { return FRequestFile; }

    // The dialog's message boxes (Text, Flags): the pressed button. Over the dialog
    // unless replaced.
    std::function<int(const QString& Text, win::UINT Flags)> ShowMessage;

    vcl::TPanel* pnlTOP = nullptr;
    vcl::TLabel* lblTOPMSG = nullptr;
    vcl::TLabel* lblDESC = nullptr;
    vcl::TPanel* pnlLIST = nullptr;
    TLxManualList* lstMMAN = nullptr;
    TLxManualList* lstSMAN = nullptr;
    vcl::TPanel* pnlINFO = nullptr;
    vcl::TImage* imgMAN = nullptr;
    vcl::TLabel* lblFILE = nullptr;
    vcl::TEdit* edtMAN = nullptr;
    vcl::TEdit* edtFILE = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnALLCHK = nullptr;
    vcl::TButton* btnALLUNCHK = nullptr;
    vcl::TProgressBar* barPROG = nullptr;
    vcl::TButton* btnDELETE = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TPopupMenu* mnuPOPUP = nullptr;
    vcl::TMenuItem* mnuCHK = nullptr;
    vcl::TMenuItem* mnuUNCHK = nullptr;
    vcl::TMenuItem* mnuALLCHK = nullptr;
    vcl::TMenuItem* mnuALLUNCHK = nullptr;

protected:
    QString HelpTopic() const override;
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;
    void WndProc(vcl::TMessage& Message) override;

private:
    void FormCloseQuery(bool& CanClose);
    void pnlLISTResize();
    void pnlINFOResize();
    void UpdateDeleteButton();
    // The list the popup menu works on.
    TLxManualList* PopupTarget() const;
    int Message(const QString& Text, win::UINT Flags);
    void Step();

    win::BYTE FMode = 0;
    std::uint16_t FClassMask = 0;
    TLxSelManualCollection* FCollection = nullptr;
    std::unique_ptr<TLxDBIndexDatabseSelecter> FSelecter;
    std::unique_ptr<vcl::TImageList> FImages;
    QString FDataRoot;
    QString FTopMessage;
    QString FRequestFile;
    int FCount = 0;
    bool FDone = false;
    TLxManualList* FPopupList = nullptr;
    win::UINT FMsgResMessage = 0;
};

// Creates, initialises and shows the dialog; False at once without a request or a
// collection, and when nothing is listed. True when it closed with OK.
bool KesRunSelManualDialog(win::HWND AOwner, TLxLanguageManager* ALanguage, const TLxLanguageSelection& Selection,
                           int AMode, const TLxSelManualRequest* Request, TLxSelManualCollection* Collection,
                           std::uint16_t ClassMask);
