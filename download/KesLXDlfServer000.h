#pragma once

// The download service's window (class and mutex TKesLXDlfServer000): the tasks of the
// viewer's task list, fetched one at a time by download module processes that it
// steers through their reports; a manual package is converted into the library here,
// a viewer setup package unpacked for the updater.

#include "LxDownloadTaskCollection.h"

#include "VclForms.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

class TLxEnabledCtrlPanel;
class TLxLanguageManager;
class TOstLinkButton;

namespace vcl {
class TButton;
class TImage;
class TImageList;
class TLabel;
class TListView;
class TListItem;
class TPanel;
class TProgressBar;
class TTimer;
} // namespace vcl

// Display states.
constexpr win::BYTE mdswsINIT = 1;
constexpr win::BYTE mdswsDOWNLOAD = 2;
constexpr win::BYTE mdswsSTOPPED = 3;
constexpr win::BYTE mdswsFINISH = 4;
constexpr win::BYTE mdswsEND = 5;

// The service's times in milliseconds; the environment variable
// FOLVANE_LXDLFSRV_TIME_PERCENT scales them (tests).
struct TKesDlfSrvTimes {
    int TimerMs = 1000;
    int CheckMs = 30000;      // a download without a change of label or progress
    int NoProgressMs = 180000; // without any progress
    int RetryGapMs = 60000;   // after a retry, before the next check
    int FinishedMs = 20000;   // after a report or finished work
    int NoConnectionMs = 1000;
};
TKesDlfSrvTimes KesReadDlfSrvTimes();

class TKesLXDlfServer000 : public vcl::TForm {
public:
    explicit TKesLXDlfServer000(vcl::TComponent* AOwner);
    ~TKesLXDlfServer000() override;

    QString ClassName() const override;

    void FormShow();
    void ApplyLanguage(bool KeepList);
    void SetDisplayState(win::BYTE State, const QString& Text = QString(), int Position = 0);
    void PlaceNearOwner(win::HWND Owner);
    void RebuildList();
    int RequestQueryDownload(bool ReplyMode);
    win::LRESULT DownloadMessage(win::WORD Event, win::WORD Ident, win::LPARAM Value);
    int StoreDownloadFile(win::WORD Ident);
    bool IsHtmlErrorPage(const QString& FileName) const;
    bool ConvertDownloadedManual(win::WORD Ident, const QString& FileName);
    bool UnzipSetupFile(TLxDownloadTaskItem* Task, const QString& Archive);
    void timTIMEOUTTimer(vcl::TObject* Sender);
    void ButtonsClick(vcl::TObject* Sender);
    void Reload();

    TLxDownloadTaskCollection& GetTasks() { return FTasks; }
    win::BYTE GetDisplayState() const { return FDisplayState; }
    QString StateText(win::BYTE State) const;

    TLxEnabledCtrlPanel* pnlENABLED = nullptr;
    vcl::TPanel* pnlTOPBACK = nullptr;
    vcl::TPanel* pnlTOP = nullptr;
    vcl::TLabel* lblDOWNLOAD = nullptr;
    vcl::TProgressBar* barPROGRESS = nullptr;
    vcl::TPanel* pnlMSG = nullptr;
    vcl::TImage* boxICON = nullptr;
    vcl::TLabel* lblMESSAGE = nullptr;
    vcl::TListView* lstTASK = nullptr;
    vcl::TPanel* pnlBOTTOM = nullptr;
    vcl::TButton* btnCLOSE = nullptr;
    vcl::TButton* btnRESTART = nullptr;
    vcl::TButton* btnALLSTOP = nullptr;
    TOstLinkButton* btnHELP = nullptr;
    vcl::TTimer* timTIMEOUT = nullptr;
    vcl::TImageList* imgROWS = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void BuildComponents();
    void Log(const QString& Text);
    bool Announce();
    void CloseAnnouncement();
    void ShowAfter();
    void ProcessPending();
    void RepaintList();
    void ClearCurrent();
    void WorkFinished();
    void ConversionDone(win::WPARAM Kind, win::LPARAM Value);
    void StopAll();
    void Restart();
    bool CloseQuery();
    void FormClose();
    void ListData(vcl::TObject* Sender, vcl::TListItem* Item);
    qint64 Now() const;

    std::unique_ptr<vcl::TImageList> FRowImages;
    std::unique_ptr<TLxLanguageManager> FLanguage;
    TLxDownloadTaskCollection FTasks;
    TKesDlfSrvTimes FTimes;
    bool FRebuilding = false;
    win::BYTE FDisplayState = 0;
    win::HWND FOwner = 0;
    QString FStateTexts[10];
    qint64 FCheckTime = 0;
    bool FStalled = false;
    qint64 FNoProgressTime = 0;
    QString FLastLabel;
    int FLastPosition = 0;
    QString FRetryLabel;
    int FAnnouncements = 0;
    bool FRestartIsRetry = false;
    bool FViewerReady = false;
    bool FClosing = false;
    bool FPolling = false;
    bool FFinished = false;
    bool FStopped = false;
    bool FQueryUpdateSent = false;
    QString FCurrentModel;
    win::WORD FCurrentIdent = 0;
    QString FCurrentUrl1;
    QString FCurrentUrl2;
    QString FCurrentFile;
    QString FCurrentLabel;
    win::UINT FMsgService = 0;
    win::UINT FMsgDlFile = 0;
    win::UINT FMsgConvRes = 0;
    win::UINT FMsgShowAfter = 0;
    win::UINT FMsgFontLang = 0;
};

// The program: ends at once when the data folders cannot be used or the service runs.
int KesRunDownloadService();
