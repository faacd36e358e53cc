#pragma once

// The print dialog, the first window of every print job: the current printer with its
// paper and orientation (its setup dialog a click away), what to print (all pages, the
// current page, chosen tables of contents, the current view) and how pages go on the
// sheet. Printer, orientation and the page fit are remembered for the user.

#include "PrintForm.h"

#include "VclPrinters.h"

#include "WinTypes.h"

#include <QString>

class TLxLanguageManager;
class TLxPrintStatus;

namespace vcl {
class TButton;
class TComboBox;
class TEdit;
class TGroupBox;
class TImage;
class TLabel;
class TPanel;
class TRadioButton;
} // namespace vcl

// The name of a paper size code of the system's device mode (1 to 41); empty for others.
void OstPaperSizeName(int PaperSize, QString& Name);
// The text the dialog shows for a printer's paper: the form name, else the name of its
// paper size code, else "<width> x <length>" in millimetres.
QString KesPrinterPaperName(const vcl::TPrinterDevMode& Mode);

class TfrmPRINT : public PrintForm {
public:
    explicit TfrmPRINT(vcl::TComponent* AOwner);
    QString ClassName() const override;

    void Setup(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status);
    void UpdatePrinter(bool ReadSettings);

    void btnPROPERTYClick(vcl::TObject* Sender);
    void btnPRINTClick(vcl::TObject* Sender);
    void btnCANCELClick(vcl::TObject* Sender);
    void lstFITSChange(vcl::TObject* Sender);
    void RadioButtonsClick(vcl::TObject* Sender);

    int GetFitIndex() const { return FFitIndex; }
    int GetOrientation() const { return FOrientation; }

    vcl::TGroupBox* grpPRINTER = nullptr;
    vcl::TLabel* lblNAME = nullptr;
    vcl::TLabel* lblSTATUS = nullptr;
    vcl::TEdit* edtPRINTER = nullptr;
    vcl::TEdit* edtSTATUS = nullptr;
    vcl::TButton* btnPROPERTY = nullptr;
    vcl::TGroupBox* grpPAREA = nullptr;
    vcl::TRadioButton* radALLPAGE = nullptr;
    vcl::TRadioButton* radCURPAGE = nullptr;
    vcl::TRadioButton* radSELTOCS = nullptr;
    vcl::TRadioButton* radCURVIEW = nullptr;
    vcl::TGroupBox* grpFITS = nullptr;
    vcl::TComboBox* lstFITS = nullptr;
    vcl::TPanel* pnlFITS = nullptr;
    vcl::TImage* imgFITS = nullptr;
    vcl::TButton* btnPRINT = nullptr;
    vcl::TButton* btnCANCEL = nullptr;

protected:
    void ShowAfter(win::WPARAM WParam, win::LPARAM LParam) override;

private:
    void BuildComponents();
    void ShowNoPrinter();
    int FFitIndex = 0;
    int FOrientation = 1;
};
