#pragma once

// The import/export dialog (TKesLxReaderImpExp): for an export what the user's data
// hold, for an import what the chosen export file holds, as a check list of kinds with
// the standard documents under a heading row; all or only chosen manuals; the job is
// then carried out by the import/export manager through lxiefile.

#include "LxReadDialogForm.h"

#include "WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>

class TLxCheckListBox;
class TLxImportExportManager;

namespace vcl {
class TButton;
class TGroupBox;
class TLabel;
class TOpenDialog;
class TPanel;
class TRadioButton;
class TSaveDialog;
} // namespace vcl

class TKesLxReaderImpExp : public TLxReadDialogForm {
public:
    explicit TKesLxReaderImpExp(vcl::TComponent* AOwner);
    ~TKesLxReaderImpExp() override;
    QString ClassName() const override;

    bool Init(win::HWND AViewerWindow, TLxLanguageManager* ALanguage, bool AImport);

    // The rows of what the manager offers.
    void FillList();
    void UpdateEnabledClick();
    void AllCheckedClick(bool Check);
    void btnMANSELClick();
    void btnSTARTClick();

    TLxImportExportManager* GetManager() const { return FManager.get(); }
    bool IsImport() const { return FImport; }
    // The size of an export up to which it is written as a zip archive: what the
    // archive library takes.
    static constexpr std::int64_t ZipLimit = 2000000000;

    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlSEL = nullptr;
    vcl::TPanel* pnlITEMS = nullptr;
    TLxCheckListBox* lstITEMS = nullptr;
    vcl::TGroupBox* grpMANUAL = nullptr;
    vcl::TRadioButton* radMANALL = nullptr;
    vcl::TRadioButton* radMANSEL = nullptr;
    vcl::TButton* btnMANSEL = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnALLCHK = nullptr;
    vcl::TButton* btnALLUNCHK = nullptr;
    vcl::TButton* btnSTART = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    std::unique_ptr<vcl::TOpenDialog> dlgOPEN;
    std::unique_ptr<vcl::TSaveDialog> dlgSAVE;

protected:
    QString HelpTopic() const override;
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;
    void CloseRequest() override;
    void FormClose() override;
    void WndProc(vcl::TMessage& Message) override;

private:
    // The kind of a row (-1 for the heading row).
    int KindOf(int Row) const;
    QString Key(const QString& Key) const;

    std::unique_ptr<TLxImportExportManager> FManager;
    win::HWND FViewerWindow = 0;
    bool FImport = false;
    bool FBusy = false;
    bool FReady = false;
    bool FRegisteredAlt = false;
    QString FLastFolder;
    win::UINT FMsgIEFile = 0;
    win::UINT FMsgConvResult = 0;
};

// The dialog over the viewer: False without showing it when the import file was not
// chosen or cannot be read; else True when it closed with OK.
bool KesRunImportExportDialog(win::HWND ViewerWindow, TLxLanguageManager* LangManager, bool Import);
