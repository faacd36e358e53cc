#pragma once

// The progress window (TKesLxReadProgress) of the library's import and export jobs: the
// job runs inside it, reports through the callback the window installs, and may be
// cancelled; the bar creeps toward the target the job reported.

#include "LxReadDialogForm.h"

#include "WinTypes.h"

#include <QString>

#include <functional>

namespace vcl {
class TButton;
class TLabel;
class TProgressBar;
class TTimer;
} // namespace vcl

class TKesLxReadProgress;

// What a job reports (-1 leaves a number as it is); with Ask the text is a question whose
// Yes cancels. CancelledByUser tells the job to stop.
using TLxReadProgressReport = std::function<void(bool Ask, int CancelEnable, int Position, int Target, int Max,
                                                 const QString& Text, bool& CancelledByUser)>;
using TLxReadProgressJob = std::function<void(void* JobData, TKesLxReadProgress* Window)>;

class TKesLxReadProgress : public TLxReadDialogForm {
public:
    explicit TKesLxReadProgress(vcl::TComponent* AOwner);
    ~TKesLxReadProgress() override;
    QString ClassName() const override;

    void Prepare(win::HWND AOwner, win::HWND AParent, TLxLanguageManager* ALanguage, TLxReadProgressReport* Holder,
                 TLxReadProgressJob AJob, void* AJobData, const QString& ALogFile, const QString& FirstMessage,
                 const QString& Caption);
    void ReportProgress(bool Ask, int CancelEnable, int Position, int Target, int Max, const QString& Text,
                        bool& CancelledByUser);
    void timPROGRESSTimer(vcl::TObject* Sender);
    void btnCANCELClick(vcl::TObject* Sender);

    int GetTarget() const { return FTarget; }
    bool GetFinished() const { return FFinished; }
    bool GetCancelled() const { return FCancelled; }
    const QString& GetLogFile() const { return FLogFile; }
    // The question of a job (Text, caption); Yes or No. A message box over the window
    // unless replaced.
    std::function<int(const QString& Text, const QString& Caption)> AskQuestion;
    // The pause that keeps a full bar in sight at the job's end (1 s).
    int EndPauseMs = 1000;

    vcl::TLabel* lblMSG = nullptr;
    vcl::TProgressBar* barPROGRESS = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TTimer* timPROGRESS = nullptr;

protected:
    QString HelpTopic() const override;
    bool KeysEnabled() const override { return true; }
    void PlaceDialog() override;
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;
    // The viewer's close-all leaves a running job's window open.
    void CloseRequest() override {}
    void FormClose() override;

private:
    void FormCloseQuery(bool& CanClose);

    win::HWND FParent = 0;
    QString FLogFile;
    TLxReadProgressJob FJob;
    void* FJobData = nullptr;
    int FTarget = 0;
    bool FFinished = false;
    bool FCancelled = false;
    bool FAsking = false;
};

// Runs Job in a progress window over Parent: True when the window ended with OK (the
// job ran to its end).
bool KesShowReadProgress(win::HWND Owner, win::HWND Parent, TLxLanguageManager* LanguageManager,
                         TLxReadProgressReport* ProgressHolder, const TLxReadProgressJob& Job, void* JobData,
                         const QString& LogFile, const QString& FirstMessage, const QString& Caption);
// The progress window while one is shown; 0 otherwise.
win::HWND KesGetReadProgressWindow();
// Asks the import/export program working for Parent to cancel ("WM_LXIEFILE_MESSAGE" 0, 0).
void KesSendIEFileCancelRequest(win::HWND Parent);
