#pragma once

// The download progress dialog (TKesLxReaderDlProgress): a short series of downloads
// through the download module under one bar. In list mode it fetches the document lists
// of the queued languages and the viewer version list and compares them with the stored
// manuals; in manual mode it fetches lists until the named manual is found, then its
// package, and has the converter register it. The run around it reports what failed and
// may repeat the series once without SSL.

#include "LxReadDialogForm.h"

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>

#include <functional>
#include <memory>

#include <vector>

class TLxDocListDownloadManager;
class TLxDocListDownloadTaskItem;
class TLxDlViewerVersionMgr;
class TLxDBRecordIDList;
struct TLxDLLangDocClassNode;
struct TLxDLLangIDDocClassesNode;

namespace vcl {
class TButton;
class TLabel;
class TProgressBar;
class TTimer;
} // namespace vcl

class TKesLxReaderDlProgressTaskCollection;

// Item kinds.
constexpr win::BYTE dlpkLIST = 1;
constexpr win::BYTE dlpkVERSION = 2;
constexpr win::BYTE dlpkPACKAGE = 3;

class TKesLxReaderDlProgressTaskItem : public TObject {
public:
    TKesLxReaderDlProgressTaskItem(TKesLxReaderDlProgressTaskCollection* Collection, win::BYTE Kind, int Weight);

    // A list item's status lives in its task's URL entries.
    win::BYTE GetStatus();
    void SetStatus(win::BYTE Status);

    TKesLxReaderDlProgressTaskCollection* Collection;
    bool Ordered = false;
    win::BYTE Kind;
    TLxDocListDownloadTaskItem* Task = nullptr;
    int TaskIndex = -1;
    QString Title;
    QString ManualModel;
    QString Url1;
    QString Url2;
    QString TargetFile;
    QString StoredFile;
    int Start = 0;
    int Weight;
    win::WORD Ident = 0;

private:
    win::BYTE FStatus = 0;
};

class TKesLxReaderDlProgressTaskCollection : public TOstObjectCollection {
public:
    TKesLxReaderDlProgressTaskItem* GetItem(int Index) const { return ItemAs<TKesLxReaderDlProgressTaskItem>(Index); }
    TKesLxReaderDlProgressTaskItem* AddListItem(const QString& Title, TLxDocListDownloadTaskItem* Task, int TaskIndex);
    TKesLxReaderDlProgressTaskItem* AddVersionItem(const QString& Title, const QString& Url, const QString& StoredFile,
                                                   const QString& TargetFile);
    TKesLxReaderDlProgressTaskItem* AddPackageItem(const QString& Title, const QString& ManualModel,
                                                   const QString& TargetFile, const QString& Url2, const QString& Url1);
    void OrderItems(bool ManualMode);
    TKesLxReaderDlProgressTaskItem* ItemInOrder(int Index) const;
    bool AnyListDone();
    bool AllListsDone();
    bool VersionListDone();
    bool NoListDone();
    // The titles of the failed items (NotDone: of those not done), list items without a
    // task left out, each followed by CR LF.
    QString FailedTitles(bool NotDone);
    void Clear() override;

    void Counted(win::BYTE Status);

    int TotalWeight = 0;
    int CurrentIndex = -1;
    int DoneCount = 0;
    int FailedCount = 0;
    TKesLxReaderDlProgressTaskItem* VersionItem = nullptr;
    TKesLxReaderDlProgressTaskItem* PackageItem = nullptr;

private:
    QList<TKesLxReaderDlProgressTaskItem*> FOrder;
};

// What the run shows besides its own dialog, when set in place of the message list box
// of the failed lists and the proxy error dialog.
struct TLxDlProgressHooks {
    std::function<int(win::HWND Owner, const QString& Message, const QString& List, win::UINT Flags,
                      const QString& Question)>
        ShowMessageList;
    std::function<int(win::HWND Owner, TLxLanguageManager* Language)> ShowProxyError;
};

class TKesLxReaderDlProgress : public TLxReadDialogForm {
public:
    explicit TKesLxReaderDlProgress(vcl::TComponent* AOwner);
    ~TKesLxReaderDlProgress() override;
    QString ClassName() const override;

    void Init(win::HWND AOwner, TLxLanguageManager* ALanguage, TLxDocListDownloadManager* Manager,
              const TLxDBRecordIDList* RecordIds, const QString& AManualModel, const QString& AInstalledVersion,
              const QString& ADisplayName, win::DWORD ALangId, win::BYTE AAutoAuth);
    void SetPosition(int Position);
    TKesLxReaderDlProgressTaskItem* NextItem();
    void LocateManual();
    int StartItem(TKesLxReaderDlProgressTaskItem* Item, bool InsideModuleMessage);
    void FinishItem();
    void HandleEvent(win::WORD Ident, win::WORD Event, win::LRESULT& Result, win::LPARAM Value);
    void ShowHelp(bool Network);
    bool ShowFailedList(bool NotDone, bool HelpNetwork, bool NoHelp);
    void btnCANCELClick(vcl::TObject* Sender);
    void timWAITTimer(vcl::TObject* Sender);

    TKesLxReaderDlProgressTaskCollection& GetItems() { return FItems; }
    TLxDlViewerVersionMgr* GetVersionMgr() const { return FVersionMgr.get(); }
    std::unique_ptr<TLxDlViewerVersionMgr> TakeVersionMgr();
    bool IsManualMode() const { return !FManualModel.isEmpty(); }
    bool GetSuccess() const { return FSuccess; }
    bool GetReady() const { return FReady; }
    bool GetManualLocated() const { return FManualLocated; }
    bool GetCancelled() const { return FCancelled; }
    bool GetClosedByViewer() const { return FClosedByViewer; }
    bool GetPlainHttpFailed() const { return FPlainHttpFailed; }
    int GetProxyError() const { return FProxyError; }
    int GetLastError() const { return FLastError; }
    int GetResultCode() const { return FResultCode; }
    win::BYTE GetAutoAuth() const { return FAutoAuth; }
    const QString& GetFoundCaption() const { return FFoundCaption; }
    const QString& GetPackagePath() const { return FPackagePath; }
    TLxDlProgressHooks Hooks;

    vcl::TLabel* lblMSG = nullptr;
    vcl::TProgressBar* barPROGRESS = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TTimer* timWAIT = nullptr;

protected:
    QString HelpTopic() const override;
    bool KeysEnabled() const override { return true; }
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;
    void CloseRequest() override;
    void WndProc(vcl::TMessage& Message) override;

private:
    void FormCloseQuery(bool& CanClose);
    void SeriesOver();
    void RegisterPackage();
    void DeleteFiles(TKesLxReaderDlProgressTaskItem* Item);
    bool StoreVerified(TKesLxReaderDlProgressTaskItem* Item);

    TKesLxReaderDlProgressTaskCollection FItems;
    TLxDocListDownloadManager* FManager = nullptr;
    const TLxDBRecordIDList* FRecordIds = nullptr;
    std::unique_ptr<TLxDlViewerVersionMgr> FVersionMgr;
    TKesLxReaderDlProgressTaskItem* FCurrent = nullptr;
    TLxDocListDownloadTaskItem* FFinishedTask = nullptr;
    QString FManualModel;
    QString FInstalledVersion;
    QString FDisplayName;
    win::DWORD FLangId = 0;
    QString FFoundCaption;
    QString FPackagePath;
    QString FPendingPackage;
    win::BYTE FAutoAuth = 0;
    int FLastError = 0;
    int FProxyError = 0;
    int FResultCode = 0;
    bool FPlainHttpFailed = false;
    bool FCancelled = false;
    bool FCancelRequested = false;
    bool FCancelConfirmed = false;
    bool FManualLocated = false;
    bool FReady = false;
    bool FSuccess = false;
    bool FCanClose = false;
    bool FClosedByViewer = false;
    bool FMessageSeen = false;
    bool FAsking = false;
    bool FSeriesOver = false;
};

// The run: 1 cancelled (or closed by the viewer), 2 failed, 3 the manual is already
// stored in the listed version, 4 finished.
int KesRunDownloadProgress(win::HWND OwnerWindow, TLxLanguageManager* LangManager,
                           TLxDocListDownloadManager* DownloadManager, const TLxDBRecordIDList* RecordIds,
                           const QString& ManualModel, const QString& InstalledVersion, const QString& DisplayName,
                           win::DWORD LangId, win::BYTE& AutoAuth, bool& VersionListLoaded, bool& ListsLoaded,
                           QString& PackageFile, const TLxDlProgressHooks* Hooks = nullptr,
                           std::unique_ptr<TLxDlViewerVersionMgr>* VersionMgr = nullptr);

// The host's chain of languages and their document classes as the index's chain, linked
// in the vector's own storage (at most 4096 languages); empty for none.
std::vector<TLxDLLangIDDocClassesNode> KesCopyLangDocClassChain(const TLxDLLangDocClassNode* Source);

// The export's body (DocClassSource the host's chain of languages and the document
// classes it holds): the lists of the manual's language (and, for a new manual, of every
// listed language), or of the selection's languages, fetched by the run.
int KesShowDownloadProgress(win::HWND OwnerWindow, TLxLanguageManager* LangManager,
                            const TLxDBRecordIDList* RecordIds, QString& PackageFile, bool& ListsLoaded,
                            bool& VersionListLoaded, win::BYTE& AutoAuth, const TLxDLLangDocClassNode* DocClassSource,
                            win::DWORD LangId, const QString& DisplayName, const QString& InstalledVersion,
                            const QString& ManualModel, bool NewDownload);
