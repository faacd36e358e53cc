#pragma once

// The font selection dialog (TKesLXReaderFonts): the installed fonts that suit the
// languages in use, the recommended ones first, a sample line in the chosen font, and the
// chosen face name and point size. The search runs once the dialog is up; it cannot be
// closed meanwhile.

#include "LxReadDialogForm.h"

#include "WinTypes.h"

#include <QString>

#include <functional>
#include <memory>

class TLxLanguageManager;
class TLxUIFontMetrics;
class TLxUIFontSelecter;

namespace vcl {
class TBevel;
class TButton;
class TComboBox;
class TEdit;
class TGroupBox;
class TLabel;
class TPanel;
class TProgressBar;
} // namespace vcl

class TKesLXReaderFonts : public TLxReadDialogForm {
public:
    // Metrics: the installed fonts (the screen's without).
    explicit TKesLXReaderFonts(vcl::TComponent* AOwner, std::unique_ptr<TLxUIFontMetrics> Metrics = nullptr);
    ~TKesLXReaderFonts() override;
    QString ClassName() const override;

    void Setup(win::HWND AHost, TLxLanguageManager* ALanguage, int ASize, const QString& AName);
    void SearchFonts();
    void ShowProgress(TLxUIFontSelecter* Selecter, const QString& FaceName, int Max, int Position);
    void lstFONTClick(vcl::TObject* Sender);
    void btnUPDATEClick(vcl::TObject* Sender);
    void btnCANCELClick(vcl::TObject* Sender);

    bool IsBusy() const { return FBusy; }
    const QString& GetChosenName() const { return FChosenName; }
    int GetChosenSize() const { return FChosenSize; }
    TLxUIFontSelecter* GetSelecter() const { return FSelecter.get(); }
    // The question before OK (Text, Caption): OK or Cancel. A message box over the dialog
    // unless replaced.
    std::function<int(const QString& Text, const QString& Caption)> AskQuestion;

    vcl::TLabel* lblMSG = nullptr;
    vcl::TGroupBox* grpFONT = nullptr;
    vcl::TPanel* pnlSEL = nullptr;
    vcl::TComboBox* lstFONT = nullptr;
    vcl::TPanel* pnlPRG = nullptr;
    vcl::TProgressBar* barPRG = nullptr;
    vcl::TPanel* pnlSMP = nullptr;
    vcl::TLabel* lblSMP = nullptr;
    vcl::TPanel* pnlEDTSMP = nullptr;
    vcl::TEdit* edtSMP = nullptr;
    vcl::TBevel* bvlBTM = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnUPDATE = nullptr;
    vcl::TButton* btnCANCEL = nullptr;

protected:
    QString HelpTopic() const override;
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;
    void CloseRequest() override;
    void WndProc(vcl::TMessage& Message) override;

private:
    // The list filled (or not): the sample instead of the progress, the given face chosen.
    void FinishSearch();
    // The text of "LANG." + the language's four hexadecimal digits.
    QString LanguageName(win::DWORD LangId);

    bool FBusy = true;
    bool FSearchStarted = false;
    std::unique_ptr<TLxUIFontSelecter> FSelecter;
    QString FGivenName;
    int FGivenSize = 0;
    QString FChosenName;
    int FChosenSize = 0;
    QString FLanguageNames;
    QString FRecommendedHeader;
    QString FOtherHeader;
    QString FSampleWord;
};

// Shows the dialog over Host; on OK FontName and FontSize take the choice and True.
bool KesRunFontDialog(win::HWND Host, TLxLanguageManager* LanguageManager, QString& FontName, int& FontSize);
