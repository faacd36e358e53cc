#pragma once

// The progress window of the data-share service (window class TKesLXDSProgress000): the
// message, a progress bar, the file and count lines and Cancel, fed by the share actions
// on the worker thread through the registered progress messages, whose answers tell the
// worker whether the user cancelled. At most one exists; the operations below reach it
// from the main thread.

#include "LxDSProgressModel.h"

#include "VclForms.h"

#include <QString>

#include <functional>

class TLxLanguageManager;
class TOstShutdownBlockReason;

namespace vcl {
class TButton;
class TImage;
class TLabel;
class TPanel;
class TProgressBar;
class TTimer;
} // namespace vcl

// (command, method, window, reply window, parameter)
using TLxDSProgressCancelCallback =
    std::function<void(int Command, int Method, win::HWND Window, win::HWND ReplyWindow, int Param)>;
// (text, balloon icon): the message when the window shows, an empty text when it closes.
using TLxDSProgressTextCallback = std::function<void(const QString& Text, int Icon)>;

struct TLxDSProgressArgs {
    TLxLanguageManager* Language = nullptr;
    // The service's shut-down block, released when the window goes; may be null.
    TOstShutdownBlockReason* ShutdownBlock = nullptr;
    QString Message;
    TLxDSProgressCancelCallback CancelCallback;
    TLxDSProgressTextCallback TextCallback;
    int Step = 0;
    int StepCount = 0;
    int Flags = 0;
    win::HWND Window = 0;
    win::HWND ReplyWindow = 0;
    int Param = 0;
    int Method = 0;
    int Command = 0;
    bool UnlockWatch = false;
    bool KeepOpen = false;
    bool CancelEnabled = false;
    bool WaitForShow = false;
    win::HWND Owner = 0;
};

class TKesLXDSProgress000 : public vcl::TForm {
public:
    explicit TKesLXDSProgress000(vcl::TComponent* AOwner);
    ~TKesLXDSProgress000() override;

    QString ClassName() const override;

    // First set-up of a new window; Reinitialise for the next command of a live one.
    void Initialise(const TLxDSProgressArgs& Args);
    void Reinitialise(const TLxDSProgressArgs& Args);
    // Rebuilds what the window shows from its state.
    void RefreshDisplay();
    // Brings the window forward, showing it again when it was hidden.
    void BringForward();
    void HideWindow();
    // The end of the action: closes 2 s later (at once after a confirmed cancel).
    void Finish();
    void CloseNow();
    void DisableCancel();
    // The converter's current file on the file line, shortened to the bar's width.
    void ShowFilePath(const QString& Path);
    // Presses Cancel as the user would.
    void CancelClick();

    TLxDSProgressModel& Model() { return FModel; }
    const QString& GetMessage() const { return FMessage; }
    QString MessageLine() const;
    QString FileLine() const;
    QString CountLineText() const;
    bool CancelVisible() const;
    bool CancelButtonEnabled() const;
    int BarPosition() const;
    bool IsHidden() const { return FHidden; }
    // Interval of the close delay (2000 ms unless set, for tests).
    static void SetCloseDelay(int Milliseconds);
    static void SetAnimationInterval(int Milliseconds);

protected:
    void WndProc(vcl::TMessage& Message) override;
    void DoShow() override;

private:
    void Build();
    void Layout();
    void ApplyModel();
    void Centre();
    void MoveOffDesktop();
    void ReadHolder();
    void UpdateMessageLine();
    void OnCloseQueryHandler(bool& CanClose);
    void ShowAfter(win::WPARAM Kind);

    vcl::TPanel* pnlFRM = nullptr;
    vcl::TPanel* pnlMSG = nullptr;
    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlCAPA = nullptr;
    vcl::TImage* imgCAPA = nullptr;
    vcl::TLabel* lblPROGRESS = nullptr;
    vcl::TPanel* pnlPROG = nullptr;
    vcl::TProgressBar* barPROGRESS = nullptr;
    vcl::TLabel* btnUNLOCK = nullptr;
    vcl::TLabel* lblCOUNT = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TTimer* timPROG = nullptr;
    vcl::TTimer* timCLOSE = nullptr;
    vcl::TTimer* timOTHER = nullptr;

    TLxDSProgressModel FModel;
    TLxLanguageManager* FLanguage = nullptr;
    TOstShutdownBlockReason* FShutdownBlock = nullptr;
    TLxDSProgressCancelCallback FCancelCallback;
    TLxDSProgressTextCallback FTextCallback;
    QString FMessage;
    win::HWND FOwnerWindow = 0;
    bool FKeepOpen = false;
    bool FUnlockWatch = false;
    int FCommand = 0;
    int FMethod = 0;
    int FParam = 0;
    win::HWND FWindow = 0;
    win::HWND FReplyWindow = 0;
    int FHolderMethod = 0;
    QString FHolderHost;
    QString FHolderUser;
    bool FHolderFound = false;
    QString FHolderText;
    int FHolderMisses = 0;
    bool FCloseAllowed = false;
    bool FShownOnce = false;
    bool FCentred = false;
    bool FFirstShowDone = false;
    bool FHidden = false;
    vcl::TRect FSavedBounds;
};

// ---- Process-wide operations (main thread) ----

win::HWND ShowProgress(const TLxDSProgressArgs& Args);
void ShowProgressDialog();
void HideProgressDialog();
win::HWND GetProgressWindow();
TKesLXDSProgress000* GetProgressForm();
bool IsProgressCancelled();
bool IsProgressOpen();
void FinishProgress();
void CloseProgressWindow();
void DisableProgressCancel();
// A result of the database converter during an inclusion of manuals.
void ProgressConverterMessage(int Code, const QString& Text, int HighWord, int LowWord);
