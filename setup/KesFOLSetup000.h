#pragma once

// The language window of the setup: the languages of the list, each by its name in its
// own script, of which the user picks the one to install in. Start takes the chosen
// language once no viewer and no data-share service run any more; closing the window
// otherwise asks first.

#include "LxLangComboBoxControl.h"

#include "VclForms.h"

#include <QString>

#include <memory>

class TLxSetupManager;

namespace vcl {
class TButton;
class TLabel;
class TListBox;
} // namespace vcl

class TLxSetupLanguageItem;

// The chosen language's title as the form's caption and the program's, and its font as the
// form's; the language, or nullptr when none is chosen (the form unchanged).
const TLxSetupLanguageItem* KesApplySetupLanguage(vcl::TForm& Form, const TLxSetupManager& Manager);

class TKesFOLSetup000 : public vcl::TForm {
public:
    TKesFOLSetup000(vcl::TComponent* AOwner, TLxSetupManager& Manager);
    ~TKesFOLSetup000() override;

    QString ClassName() const override;

    // The window's texts and font from the selected language.
    void Relabel();
    void SelectRow(int Index);
    void btnSTARTClick();

    vcl::TLabel* lblMSG = nullptr;
    vcl::TListBox* lstLANG = nullptr;
    vcl::TButton* btnSTART = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    std::unique_ptr<TLxLangComboBoxControl> lstLANGCTRL;

    // The questions and warnings of the selected language (102, 105, 106, 107).
    QString QueryCancel, QueryRunning, WarnViewer, WarnService;

private:
    void DrawRow(int Index, const vcl::TRect& Rect, unsigned State);
    int Ask(const QString& Text, unsigned Flags);

    TLxSetupManager& FManager;
    bool FTaken = false;
};
