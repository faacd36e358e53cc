#pragma once

// The download list manager: the list locations of download.xml per language and
// document class, the downloads they make (one per pair of addresses), the fetched lists
// loaded into the pages' manual models with their state against the stored manuals, and
// the task list lxdltask.xml that the download service works through.

#include "kesLxDLDocList.h"

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TLxLanguageManager;
class TLxDBIndexDatabse;
class TLxDBRecordIDList;
class TLxDLLangIDDocClassesMgr;
struct TLxDLLangIDDocClassesNode;
class TOstMLNode;

class TLxDocListDownloadManager;
class TLxDocListDownloadLANGItem;
class TLxDocListDownloadPageItem;
class TLxDocListDownloadURLCollection;

// The update download of a language: its host, file name and the whole address (host,
// path and file joined as they stand). Language 0 is the manager's current language.
// All three empty when the language has no entry.
void KesGetUpdateLocation(TLxLanguageManager* Manager, QString& Host, QString& FileName, win::DWORD LangId,
                          QString& Address);

// One url entry of download.xml.
class TLxDocListDownloadURLItem : public TObject {
public:
    explicit TLxDocListDownloadURLItem(TLxDocListDownloadURLCollection* Collection);

    void UpdateDisplayName(TLxLanguageManager* LanguageManager);
    // "<download folder><file>".
    QString FileName() const;
    // Loads this list into its page once; whether it counts as loaded.
    bool LoadList(const QStringList& Filter);
    // The language of the page that owns the entry (0 when detached).
    win::DWORD LangId() const;
    void CountFailure();
    TLxDocListDownloadPageItem* GetPage() const;

    QString Code;
    QString No;
    QString Https;
    QString Http;
    QString File;
    QString Elm;
    QString NoLang;
    QString Root;
    bool NoErr = false;
    QString DisplayName;
    // 0 not tried, 1 fetched, 2 failed.
    win::BYTE DownloadState = 0;
    // 0 not loaded, 1 loaded, 2 failed.
    win::BYTE LoadState = 0;

private:
    TLxDocListDownloadURLCollection* FCollection;
};

class TLxDocListDownloadURLCollection : public TOstObjectCollection {
public:
    explicit TLxDocListDownloadURLCollection(TLxDocListDownloadPageItem* Page) : FPage(Page) {}
    TLxDocListDownloadURLItem* GetItem(int Index) const { return ItemAs<TLxDocListDownloadURLItem>(Index); }
    TLxDocListDownloadPageItem* GetPage() const { return FPage; }
    int NoErrCount = 0;

private:
    TLxDocListDownloadPageItem* FPage;
};

// The manuals of one language and document class.
class TLxDocListDownloadPageItem : public TObject {
public:
    TLxDocListDownloadPageItem(TLxDocListDownloadLANGItem* Language, win::BYTE DocClass, bool Scope, bool ClassHeld);

    TLxDocListDownloadLANGItem* GetLanguage() const { return FLanguage; }
    // A page made only of optional lists, without manuals and whose class is not held,
    // has no tab.
    bool IsShown() const;
    // Whether the dialog made a tab for the page and shows it.
    bool TabShown() const { return TabSheet && TabVisible; }
    void Reset();

    win::BYTE DocClass;
    TLxDocListDownloadURLCollection URLs;
    QString Caption;
    int ManualCount = 0;
    int FailureCount = 0;
    TLxDlManualCollection Manuals;
    TLxDlTreeCollection Tree;
    bool Scope;
    bool ClassHeld;
    TLxDocListDownloadPageItem* Prev = nullptr;
    TLxDocListDownloadPageItem* Next = nullptr;
    // The dialog's tab sheet and view of the page (not owned).
    TObject* TabSheet = nullptr;
    TObject* View = nullptr;
    bool TabVisible = false;

private:
    friend class TLxDocListDownloadURLItem;
    void LoadListFile(const TLxDocListDownloadURLItem* Url, const QStringList& Filter, bool& HadRoot);

    TLxDocListDownloadLANGItem* FLanguage;
};

class TLxDocListDownloadLANGItem : public TObject {
public:
    TLxDocListDownloadLANGItem(TLxDocListDownloadManager* Manager, win::DWORD LangId);
    ~TLxDocListDownloadLANGItem() override;

    // Reads the list locations of the lang element Node.
    void LoadFromNode(TOstMLNode* Node);
    int GetPageCount() const { return FPages.GetCount(); }
    TLxDocListDownloadPageItem* GetPage(int Index) const { return FPages.ItemAs<TLxDocListDownloadPageItem>(Index); }
    TLxDocListDownloadPageItem* FindPage(win::BYTE DocClass) const;
    TLxDocListDownloadPageItem* FirstPage() const { return FFirst; }
    TLxDocListDownloadPageItem* LastPage() const { return FLast; }
    bool TabShown() const { return TabSheet && TabVisible; }

    win::DWORD LangId;
    QString DisplayName;
    bool Queued = false;
    TLxDocListDownloadLANGItem* Prev = nullptr;
    TLxDocListDownloadLANGItem* Next = nullptr;
    TObject* TabSheet = nullptr;
    TObject* PageControl = nullptr;
    bool TabVisible = false;

private:
    TLxDocListDownloadManager* FManager;
    TOstObjectCollection FPages;
    TLxDocListDownloadPageItem* FFirst = nullptr;
    TLxDocListDownloadPageItem* FLast = nullptr;
};

// One download: the primary entry and the entries that name the same two addresses.
class TLxDocListDownloadTaskItem : public TObject {
public:
    explicit TLxDocListDownloadTaskItem(TLxDocListDownloadURLItem* Primary) : Primary(Primary) {}

    // Copies the fetched list to the further entries' files, once.
    void Distribute();
    bool LoadLists(const QStringList& Filter);
    void CountFailure();
    int GetExtraCount() const { return int(Extra.size()); }
    TLxDocListDownloadURLItem* GetExtra(int Index) const { return Extra.value(Index); }

    TLxDocListDownloadURLItem* Primary;
    QList<TLxDocListDownloadURLItem*> Extra;
    bool Distributed = false;
};

class TLxDocListDownloadTaskCollection : public TOstObjectCollection {
public:
    TLxDocListDownloadTaskItem* GetItem(int Index) const { return ItemAs<TLxDocListDownloadTaskItem>(Index); }
    TLxDocListDownloadTaskItem* Add(TLxDocListDownloadURLItem* URLEntry);
};

class TLxDocListDownloadManager : public TObject {
public:
    // DocClassChain (not owned, may be null): the host's languages with the classes the
    // viewer holds. download.xml of the program's language folder is read.
    TLxDocListDownloadManager(TLxLanguageManager* LanguageManager, TLxDLLangIDDocClassesNode* DocClassChain,
                              bool NewDownload, bool AllManuals, bool WideScope);
    ~TLxDocListDownloadManager() override;

    bool LoadDownloadXml(const QString& FileName, bool Scope);
    void UpdateTexts();
    void ClearDownloadFolder();
    void QueueLanguage(win::DWORD LangId, bool AllPages);
    void ResetPages();
    bool CheckListFile(const QString& FileName, TLxDocListDownloadTaskItem* Task);
    void LoadInstalledModels(const TLxDBRecordIDList* SelectedIds);
    int ApplyInstalledVersions();
    int GetManualCount() const;
    bool AnySelectable() const;
    bool AnyChecked() const;
    // The number of item lines written, -1 when no file was written.
    int WriteTaskList(win::HWND Owner, const QString& UpdateHost, TLxDlViewerVersionMgr* VersionMgr);
    TLxDocListDownloadPageItem* FindNextListPage(TLxDocListDownloadPageItem* Page, bool Backwards) const;
    TLxDocListDownloadLANGItem* LanguageOfSheet(const TObject* TabSheet) const;
    TLxDocListDownloadPageItem* PageOfSheet(TLxDocListDownloadLANGItem* Language, const TObject* TabSheet) const;

    int GetLanguageCount() const { return FLanguages.GetCount(); }
    TLxDocListDownloadLANGItem* GetLanguage(int Index) const
    {
        return FLanguages.ItemAs<TLxDocListDownloadLANGItem>(Index);
    }
    TLxDocListDownloadLANGItem* FindLanguage(win::DWORD LangId) const;
    TLxDocListDownloadLANGItem* FirstLanguage() const { return FFirst; }
    TLxDocListDownloadTaskCollection& GetTasks() { return FTasks; }
    TLxLanguageManager* GetLanguageManager() const { return FLanguageManager; }
    const QStringList& GetFilter() const { return FFilter; }
    bool ClassHeld(win::DWORD LangId, int DocClass) const;
    bool GetScope() const { return FScope; }

    bool NewDownload;
    bool AllManuals;
    std::int32_t SelectedLangId = 0;
    win::BYTE SelectedDocClass = 0;

private:
    TLxDocListDownloadLANGItem* AddFromNode(TOstMLNode* Node);
    void RemoveLanguage(TLxDocListDownloadLANGItem* Language);
    void AllPages(const std::function<void(TLxDocListDownloadPageItem*)>& Each) const;

    TLxLanguageManager* FLanguageManager;
    TOstObjectCollection FLanguages;
    TLxDocListDownloadLANGItem* FFirst = nullptr;
    TLxDocListDownloadLANGItem* FLast = nullptr;
    TLxDocListDownloadTaskCollection FTasks;
    std::vector<TLxDLLangIDDocClassesNode> FChain;
    std::unique_ptr<TLxDLLangIDDocClassesMgr> FClasses;
    std::unique_ptr<TLxDBIndexDatabse> FDatabase;
    QStringList FFilter;
    bool FScope = false;
};
