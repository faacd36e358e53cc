#pragma once

// What the updater's two stage dialogs share: a fixed dialog of 500 x 300 with its
// message, a progress bar and a Close button, the language of the viewer that asked, and
// a chain of steps. A step ends by naming the next and the time before it; the timer's
// tick posts that step to the dialog. A failing step shows its error and closes the
// dialog. The dialog closes only when its step says it may; F1 does nothing.

#include "VclForms.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

class TLxLanguageManager;

namespace vcl {
class TButton;
class TLabel;
class TProgressBar;
class TTimer;
} // namespace vcl

// Appends Text to "<data root>logs/lxupdate.log".
void KesUpdaterLog(const QString& Text);

class TKesLXUpdaterDialog : public vcl::TForm {
public:
    explicit TKesLXUpdaterDialog(vcl::TComponent* AOwner);
    ~TKesLXUpdaterDialog() override;

    // The language selection {LangId} of OwnerWindow from the language folder of
    // FolderKind; caption, Close button and the message MessageKey.
    void Initialize(win::HWND OwnerWindow, win::DWORD LangId, int FolderKind, const QString& MessageKey);
    QString Text(const QString& Key) const;
    TLxLanguageManager& Language() const { return *FLanguage; }
    win::DWORD LanguageId() const { return FLangId; }
    // Centred on Reference (the work area when it is none), kept in the work area.
    void PlaceOn(vcl::TForm* Reference);

    vcl::TLabel* lblMSG = nullptr;
    vcl::TProgressBar* barPROGRESS = nullptr;
    vcl::TButton* btnCLOSE = nullptr;
    vcl::TTimer* timCHECK = nullptr;

    bool MayClose = false;
    int RetryCount = 0;
    int NextStep = 0;
    QString SetupFileName;

protected:
    virtual void RunStep(int Step) = 0;
    void PostStep(int Step);
    // Step after IntervalMs.
    void Next(int Step, int IntervalMs);
    // The step's error, a line break and "UPDATE.ALL.ERRWIN"; then the dialog closes.
    void Fail(const QString& Key);
    void CloseNow();
    // For a step that waits within itself: a close asked for meanwhile is answered now,
    // not once the step is over.
    void AnswerCloseRequest();
    void WndProc(vcl::TMessage& Message) override;

private:
    std::unique_ptr<TLxLanguageManager> FLanguage;
    win::DWORD FLangId = 0;
    win::UINT FMsgShowAfter = 0;
};
