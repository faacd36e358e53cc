#pragma once

// The download guide (TKesLxDownloadGuide): the viewer shows it now and then to suggest
// downloading new or updated manuals, with the reminder interval to choose. Its message
// sits in a read-only rich edit that never keeps the focus.

#include "LxReadDialogForm.h"

#include "VclComCtrls.h"

#include "WinTypes.h"

#include <memory>

class TLxLanguageManager;

namespace vcl {
class TBevel;
class TBitmap;
class TButton;
class TComboBox;
class TImage;
class TLabel;
class TPanel;
} // namespace vcl

// A read-only rich edit that hands the focus on to its parent and shows the arrow.
class TLxUnfocusRichEdit : public vcl::TRichEdit {
public:
    explicit TLxUnfocusRichEdit(vcl::TComponent* AOwner);

protected:
    void Dispatch(vcl::TMessage& Message) override;
};

class TKesLxDownloadGuide : public TLxReadDialogForm {
public:
    explicit TKesLxDownloadGuide(vcl::TComponent* AOwner);
    ~TKesLxDownloadGuide() override;
    QString ClassName() const override;

    // Kind 0 no manuals stored, 1 stored, 2 none found by an engineering search, 3 found.
    void Init(win::HWND OwnerWindow, TLxLanguageManager* LangManager, bool UpdatesPossible, int Interval, int Kind);
    void SetMessage(const QString& Text);
    // "dguide.bmp" of the folder "language" beside the host program, else the built-in one.
    void LoadPicture();
    void ButtonsClick(vcl::TObject* Sender);

    // 0 every time, 1 daily, 2 weekly, 3 monthly, 4 never.
    int GetInterval() const { return FInterval; }
    // 0 cancelled, 1 new manuals, 2 updates.
    int GetResult() const { return FResult; }

    vcl::TPanel* pnlTOP = nullptr;
    vcl::TImage* imGMSG = nullptr;
    TLxUnfocusRichEdit* edtMSG = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnTYPE1 = nullptr;
    vcl::TButton* btnTYPE2 = nullptr;
    vcl::TButton* btnTYPE3 = nullptr;
    vcl::TPanel* pnlITVAL = nullptr;
    vcl::TBevel* bvlITVAL = nullptr;
    vcl::TLabel* lblITVAL = nullptr;
    vcl::TComboBox* lstITVAL = nullptr;

protected:
    QString HelpTopic() const override;

private:
    void DrawBuiltInPicture();

    std::unique_ptr<vcl::TBitmap> FPicture;
    bool FIsSearchCase = false;
    int FInterval = 1;
    int FResult = 0;
};

// Shows the guide modally over OwnerWindow; Interval is read and written back. The
// answer: 0 cancelled, 1 new manuals, 2 updates.
int KesShowDownloadGuide(win::HWND OwnerWindow, TLxLanguageManager* LangManager, int Kind, int& Interval,
                         bool UpdatesPossible);
