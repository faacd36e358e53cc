#pragma once

// The wait dialog of the wait-dialog library (window class TKesLXReaderQueryWait). By
// wait kind it waits for the lock of an exclusive-control method from the data-share
// service (0), for the owner viewer to become ready for one of five checks (1 to 5,
// asked with "WM_QUERYWAIT_CHECKSTATUS"), or for another PC to finish making the share
// of the new data environment (6). Wait dialogs of different programs find each other
// with "WM_QUERYWAIT_SEARCH"; a later one waits until the earlier ones are gone.

#include "VclForms.h"

#include "WinTypes.h"

#include <QList>
#include <QString>

#include <memory>

class TLxEnabledCtrlPanel;
class TLxLanguageManager;
class TLxQueryWaitManager;
class TLxQueryWaitNewMakeThread;
class TOstLinkButton;

namespace vcl {
class TButton;
class TImage;
class TLabel;
class TPanel;
class TTimer;
} // namespace vcl

inline const QString KesQueryWaitClassName = QStringLiteral("TKesLXReaderQueryWait");

class TKesLXReaderQueryWait : public vcl::TForm {
public:
    explicit TKesLXReaderQueryWait(vcl::TComponent* AOwner);
    ~TKesLXReaderQueryWait() override;

    QString ClassName() const override;

    void Initialize(win::HWND AOwner, TLxLanguageManager* ALanguage, int AOption, int AWaitKind, int AMethod);
    void StartLockWait();
    void RefreshDisplay();
    void ShowViewerCheckText(bool Documents, bool Force);
    void WaitStateChanged(TLxQueryWaitManager* Sender, int AMethod, int State);
    QString GetHolderText();
    void ShowShareMaker();

    void btnCANCELClick(vcl::TObject* Sender);
    void btnRETRYClick(vcl::TObject* Sender);
    void btnUNLOCKClick(vcl::TObject* Sender);
    void timUNLOCKTimer(vcl::TObject* Sender);
    void timOTHERTimer(vcl::TObject* Sender);

    // What the dialog holds and shows, for its callers and tests.
    int GetResult() const { return Result; }
    int GetWaitKind() const { return WaitKind; }
    TLxQueryWaitManager* GetManager() const { return Manager.get(); }
    TLxQueryWaitNewMakeThread* GetNewMakeThread() const { return NewMakeThread.get(); }
    const QList<win::HWND>& GetOtherDialogs() const { return OtherDialogs; }
    QString MessageText() const;
    QString StatusText() const;
    bool StatusShown() const;
    bool RetryShown() const;
    bool UnlockShown() const { return FUnlockShown; }
    int UnlockInterval() const;
    bool UnlockTimerRunning() const;
    bool OtherTimerRunning() const;
    int GetCheckText() const { return CheckText; }
    int GetLayoutShown() const { return LayoutShown; }
    bool LegendShown() const;
    // The waiting picture is a picture of several frames that follow each other now.
    bool WaitPictureAnimated() const;

    // The time between two readings of the owner file in kind 6 (0: the protocol's).
    static void SetNewMakeCheckInterval(int Milliseconds);

    // The components.
    TLxEnabledCtrlPanel* pnlENABLED = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TButton* btnRETRY = nullptr;
    vcl::TPanel* pnlFRM = nullptr;
    vcl::TImage* imgINFO = nullptr;
    vcl::TLabel* lblSTAT = nullptr;
    vcl::TImage* imgCAPA = nullptr;
    TOstLinkButton* btnUNLOCK = nullptr;
    vcl::TPanel* pnlMSG = nullptr;
    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlICONS = nullptr;
    vcl::TLabel* lblICONS = nullptr;
    vcl::TImage* imgICONS = nullptr;
    vcl::TTimer* timUNLOCK = nullptr;
    vcl::TTimer* timOTHER = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void BuildComponents();
    void FormCreate();
    void FormDestroy();
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void FormClose();
    void FormKeyUp(vcl::WORD& Key);
    void ShowAfter(win::WPARAM Kind);
    void NormalLayout();
    void CloseWith(int AResult);
    void UnlockCheck();
    void SetUnlockShown(bool Shown);
    QString Text(const char* Key) const;
    QString HolderLines(const QString& Host, const QString& User, const QString& Since) const;

    win::HWND Owner = 0;
    TLxLanguageManager* Language = nullptr;
    std::unique_ptr<TLxQueryWaitManager> Manager;
    bool Closing = false;
    bool F1Held = false;
    bool F1Asked = false;
    int Method = 0;
    int WaitKind = 0;
    int Option = 0;
    std::unique_ptr<TLxQueryWaitNewMakeThread> NewMakeThread;
    int HolderMethod = 0;
    QString HolderHost;
    QString HolderUser;
    bool HolderFound = false;
    QString HolderText;
    int HolderMisses = 0;
    // When the holder took the lock, from its marker in the share; empty when not known.
    QString HolderSince;
    QList<win::HWND> OtherDialogs;
    // Dialogs that announced themselves after this one.
    QList<win::HWND> LaterDialogs;
    int ReadyCount = 0;
    bool MakerShown = false;
    int CheckText = -1;
    int LayoutShown = -1;
    bool InTimer = false;
    bool FUnlockShown = false;
    bool UnlockBusy = false;
    int Result = 0;

    win::UINT FMsgShowAfter = 0;
    win::UINT FMsgSearch = 0;
    win::UINT FMsgCheckStatus = 0;
};

// Runs one wait dialog modally (the library's export without its host checks): the
// dialog's result masked with 0x7F; for kind 0 a granted lock counts only when the
// method's local update marker is there.
int KesRunQueryWaitDialog(win::HWND Owner, TLxLanguageManager* Language, int Method, int WaitKind, int Option);
