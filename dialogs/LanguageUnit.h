#pragma once

// The two-language selection dialog (TKesLXReaderLanguage): the main and the second
// language of two-language mode, each chosen from the language list; the second list never
// offers the main choice. OK asks before it switches and ends with the pair chosen.

#include "LxReadDialogForm.h"

#include "kesLxDialogTypes.h"

#include "WinTypes.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class TLxLanguageManager;

namespace vcl {
class TBevel;
class TButton;
class TComboBox;
class TGroupBox;
class TLabel;
class TPanel;
} // namespace vcl

class TLxLangComboBoxControl;

class TKesLXReaderLanguage : public TLxReadDialogForm {
public:
    explicit TKesLXReaderLanguage(vcl::TComponent* AOwner);
    ~TKesLXReaderLanguage() override;
    QString ClassName() const override;

    void Setup(win::HWND Host, TLxLanguageManager* LanguageManager, const TLxLanguageSelection& Selection);
    void FillSecondList(bool FromSelection);
    void ReadMainChoice();
    void UpdateChoice();
    void lstMLANGClick(vcl::TObject* Sender);
    void lstSLANGClick(vcl::TObject* Sender);
    void btnUPDATEClick(vcl::TObject* Sender);
    void btnCANCELClick(vcl::TObject* Sender);

    const TLxLanguageSelection& GetSelection() const { return FSelection; }
    win::DWORD GetMainChoice() const { return FMainChoice; }
    win::DWORD GetSecondChoice() const { return FSecondChoice; }
    TLxLangComboBoxControl* GetLangControl() const { return lstLANGCTRL; }
    // The question before OK (Text, Caption): OK or Cancel. A message box over the dialog
    // unless replaced.
    std::function<int(const QString& Text, const QString& Caption)> AskQuestion;

    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlLANGS = nullptr;
    vcl::TGroupBox* grpMLANG = nullptr;
    vcl::TGroupBox* grpSLANG = nullptr;
    vcl::TComboBox* lstMLANG = nullptr;
    vcl::TComboBox* lstSLANG = nullptr;
    vcl::TPanel* pnlFONT = nullptr;
    vcl::TLabel* lnkFONT = nullptr;
    vcl::TBevel* bvlBTM = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnUPDATE = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    TLxLangComboBoxControl* lstLANGCTRL = nullptr;

protected:
    QString HelpTopic() const override;
    void FormShow() override;

private:
    void FillList(vcl::TComboBox* List, win::DWORD Skip);
    static win::DWORD IdOf(vcl::TComboBox* List);
    static int LastMatching(vcl::TComboBox* List, win::DWORD LangId);
    QString LanguageText(win::DWORD LangId) const;

    TLxLanguageSelection FSelection;
    QList<QPair<QString, win::DWORD>> FLanguageList;
    win::DWORD FMainChoice = 0;
    win::DWORD FSecondChoice = 0;
};

// The dialog over Host for one modal run; on OK Selection is the pair chosen and true.
bool KesRunDblLanguageDialog(win::HWND Host, TLxLanguageManager* LanguageManager, TLxLanguageSelection& Selection);
