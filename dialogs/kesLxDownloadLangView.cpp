/*
 * Reads the language and list entries of download.xml into languages, pages and url entries, turns
 * queued entries into download tasks, and later fills the pages from the fetched lists and writes
 * the chosen manuals to lxdltask.xml. LoadInstalledModels (the filter) and QueueLanguage (the
 * tasks) have to run, and the list files have to lie in the download folder, before
 * ApplyInstalledVersions; WriteTaskList comes last. Tasks point at url entries that hang from the
 * languages' pages, so tasks are dropped before languages. Languages are linked as a ring and the
 * pages of one language as an open chain, and FindNextListPage relies on both.
 */
#include "kesLxDownloadLangView.h"

#include "LxCategoryTypeInfo.h"
#include "LxDBIndexDatabse.h"
#include "LxDBIndexManualTable.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"
#include "kesLxSettings.h"

#include <QDir>

namespace {

// Blanks around a value are cut, so an attribute made only of blanks counts as empty in the checks
// of the callers.
QString Attr(TOstMLNode* Node, const char* Name)
{
    return Node->GetAttributes()->GetValue(QLatin1String(Name)).trimmed();
}

bool IsStartTag(TOstMLNode* Node)
{
    return Node && Node->GetNodeType() == mlntStartTag;
}

// Unlike IsStartTag this does not accept a null Node; the callers test the node first.
bool NameIs(TOstMLNode* Node, const QString& Name)
{
    return Node->GetName().compare(Name, Qt::CaseInsensitive) == 0;
}

// The first start tag "download" of the document.
TOstMLNode* DownloadRoot(TOstMLDocumentParser& Document)
{
    // Handing the last hit back to FindElement resumes the search behind it, so a node of another
    // kind with the same name is passed over. The result belongs to Document and must not be used
    // after the parser is gone.
    for (TOstMLNode* node = Document.GetRoot()->FindElement(QStringLiteral("download")); node;
         node = Document.GetRoot()->FindElement(QStringLiteral("download"), node))
        if (IsStartTag(node))
            return node;
    return nullptr;
}

QString DownloadFolder()
{
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetDownloadFolder() : QString();
}

QString DownloadTempFolder()
{
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetDownloadTempFolder() : QString();
}

QString Hex4(win::DWORD LangId)
{
    return KesLangIdToHex(LangId, false);
}

// Line breaks inside the text are removed, not replaced by a blank, so a caption wrapped over two
// lines is joined directly. A missing element and an empty one both give an empty string;
// LoadListFile tells them apart with a search of its own.
QString LevelText(TOstMLNode* Manual, const char* Name)
{
    TOstMLNode* child = Manual->FindElement(QLatin1String(Name), true);
    if (!child)
        return QString();
    return child->GetInnerText().remove(QStringLiteral("\r\n")).trimmed();
}

} // namespace

void KesGetUpdateLocation(TLxLanguageManager* Manager, QString& Host, QString& FileName, win::DWORD LangId,
                          QString& Address)
{
    // The outputs are cleared before the first check, so each early return leaves them empty and
    // not with values from an earlier call.
    Host.clear();
    FileName.clear();
    Address.clear();
    if (!Manager)
        return;
    // Language 0 falls through to FindByLangID(0) when the manager has no current item, so the
    // null check below covers both ways.
    TLxLanguageItem* item = LangId == 0 && Manager->GetCurrentItem() ? Manager->GetCurrentItem()
                                                                     : Manager->GetLanguages().FindByLangID(LangId);
    if (!item)
        return;
    Host = item->Update.Host;
    FileName = item->Update.File;
    Address = Host + item->Update.Path + FileName;
}

// ---------------------------------------------------------------------------------------
// List locations

TLxDocListDownloadURLItem::TLxDocListDownloadURLItem(TLxDocListDownloadURLCollection* Collection)
    : FCollection(Collection)
{
}

TLxDocListDownloadPageItem* TLxDocListDownloadURLItem::GetPage() const
{
    return FCollection ? FCollection->GetPage() : nullptr;
}

win::DWORD TLxDocListDownloadURLItem::LangId() const
{
    TLxDocListDownloadPageItem* page = GetPage();
    return page && page->GetLanguage() ? page->GetLanguage()->LangId : 0;
}

// Folder and name are joined without a separator, so the download folder has to end in one.
// Without an IO manager the folder is empty and the bare file name is returned.
QString TLxDocListDownloadURLItem::FileName() const
{
    return DownloadFolder() + File;
}

void TLxDocListDownloadURLItem::CountFailure()
{
    if (TLxDocListDownloadPageItem* page = GetPage())
        ++page->FailureCount;
}

// Builds the name in two steps: the text for Code with No put in for %s, then the ERRLIST pattern
// with language and name. With Code "A", No "2" and the text "List %s" the name is "List 2";
// without a text it is "A2". The pattern "%s1: %s2" then gives "English: List 2".
void TLxDocListDownloadURLItem::UpdateDisplayName(TLxLanguageManager* LanguageManager)
{
    auto text = [&](const QString& Key) { return LanguageManager ? LanguageManager->GetText(Key) : QString(); };
    QString name = text(QStringLiteral("DOCLIST.") + Code).replace(QStringLiteral("%s"), No);
    if (name.isEmpty())
        name = Code + No;
    const win::DWORD lang = LangId();
    const QString language = lang != 0 ? text(QStringLiteral("LANG.") + Hex4(lang)) : QString();
    DisplayName = text(QStringLiteral("DOCLIST.ERRLIST"));
    // Without a pattern, language and name are joined by a blank; the trim removes the leading
    // blank that an empty language leaves.
    if (DisplayName.isEmpty())
        DisplayName = QString(language + u' ' + name).trimmed();
    else
        DisplayName = DisplayName.replace(QStringLiteral("%s1"), language).replace(QStringLiteral("%s2"), name);
}

bool TLxDocListDownloadURLItem::LoadList(const QStringList& Filter)
{
    // A list is read once per queueing: the stored result answers later calls until
    // TLxDocListDownloadTaskCollection::Add sets LoadState back to 0. Without this a second call
    // would add the same manuals to the page again.
    if (LoadState != 0)
        return LoadState == 1;
    TLxDocListDownloadPageItem* page = GetPage();
    if (!page)
        return false;
    bool hadRoot = false;
    page->LoadListFile(this, Filter, hadRoot);
    // An optional entry (NoErr) counts as loaded even when its file is missing or has no download
    // element.
    LoadState = hadRoot || NoErr ? 1 : 2;
    return LoadState == 1;
}

// ---------------------------------------------------------------------------------------
// Pages

TLxDocListDownloadPageItem::TLxDocListDownloadPageItem(TLxDocListDownloadLANGItem* Language, win::BYTE DocClass,
                                                       bool Scope, bool ClassHeld)
    : DocClass(DocClass), URLs(this), Scope(Scope), ClassHeld(ClassHeld), FLanguage(Language)
{
}

// With 3 entries of which 3 are optional, no manuals and a class that is not held, the page stays
// hidden; if only 2 of the 3 are optional it is shown, so that a failed list has a place to
// appear. ManualCount is what was loaded, so a page whose manuals all turned out to be current is
// still shown.
bool TLxDocListDownloadPageItem::IsShown() const
{
    return URLs.GetCount() > URLs.NoErrCount || ManualCount > 0 || ClassHeld;
}

// The tree goes first because its leaves were made with pointers to the manuals. The LoadState of
// the entries is left alone, so a list comes back into the emptied page only after its entry has
// been queued again.
void TLxDocListDownloadPageItem::Reset()
{
    ManualCount = 0;
    FailureCount = 0;
    Tree.Clear();
    Manuals.Clear();
}

// Adds the manuals of one list file to what the page already holds; several entries of a page
// share one tree. HadRoot tells the caller whether a download element was found, not whether any
// manual passed the filter.
void TLxDocListDownloadPageItem::LoadListFile(const TLxDocListDownloadURLItem* Url, const QStringList& Filter,
                                              bool& HadRoot)
{
    HadRoot = false;
    const QString file = Url->FileName();
    if (!OstFileExists(file, 0)) {
        ++FailureCount;
        return;
    }
    TOstMLDocumentParser document(true);
    if (!document.LoadFromFile(file, 1))
        return;
    TOstMLNode* root = DownloadRoot(document);
    if (!root) {
        ++FailureCount;
        return;
    }
    HadRoot = true;
    static const char* const levels[] = {"doctype", "model", "series", "type1", "type2", "type3"};
    for (TOstMLNode* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!IsStartTag(child) || !NameIs(child, Url->Elm))
            continue;
        // The check for an empty NoLang matters: without it, an entry that excludes no language
        // would drop the manuals whose lang is empty.
        if (!Url->NoLang.isEmpty() && Attr(child, "lang").compare(Url->NoLang, Qt::CaseInsensitive) == 0)
            continue;
        TLxDlManualItem* manual = Manuals.AddNode(child);
        // The item has to be created before its key can be tested, so a rejected one is taken off
        // the end again. An empty Filter lets every valid manual through.
        if (!manual->IsValid() || (!Filter.isEmpty() && !Filter.contains(manual->ModelKey, Qt::CaseInsensitive))) {
            Manuals.Delete(Manuals.GetCount() - 1);
            continue;
        }
        TLxDlTreeCollection* folder = &Tree;
        // Each level with a caption goes one folder deeper, and empty levels are skipped. A manual
        // with doctype "Guides", no model and series "S1" ends up under Guides, then S1.
        for (const char* level : levels) {
            QString caption = LevelText(child, level);
            // The entry's Root stands in for the doctype only when that element is absent; one
            // that is present but empty creates no folder. Comparing the pointers is enough here,
            // as level is copied from the same array.
            if (caption.isEmpty() && level == levels[0] && !child->FindElement(QLatin1String(level), true))
                caption = Url->Root;
            if (caption.isEmpty())
                continue;
            // An existing folder with this caption is reused, so manuals from different lists with
            // the same levels meet in one folder.
            TLxDlTreeItem* item = folder->FindFolder(caption, false);
            if (!item)
                item = folder->AddItem(caption, nullptr);
            folder = item->GetChildren();
        }
        // The leaf reads title, then key and version in brackets: title "Setup", key "AB12" and
        // list version "3" give "Setup [AB12-3]".
        folder->AddItem(manual->Title + QStringLiteral(" [") + manual->ModelKey + u'-' + manual->ListVersion + u']',
                        manual);
        ++ManualCount;
    }
}

// ---------------------------------------------------------------------------------------
// Languages

TLxDocListDownloadLANGItem::TLxDocListDownloadLANGItem(TLxDocListDownloadManager* Manager, win::DWORD LangId)
    : LangId(LangId), FManager(Manager)
{
}

TLxDocListDownloadLANGItem::~TLxDocListDownloadLANGItem() = default;

TLxDocListDownloadPageItem* TLxDocListDownloadLANGItem::FindPage(win::BYTE DocClass) const
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (GetPage(i)->DocClass == DocClass)
            return GetPage(i);
    return nullptr;
}

// Entries that fail a check are logged and skipped, so one bad entry does not cost the language
// its other lists. A page is created with the first valid entry of its class; a class with only
// bad entries gets none.
void TLxDocListDownloadLANGItem::LoadFromNode(TOstMLNode* Node)
{
    for (TOstMLNode* child = Node->GetFirstChild(); child; child = child->GetNextSibling()) {
        // Elements with content are taken whatever their name, but empty tags only when they are
        // called url.
        const bool qualifies = IsStartTag(child) || (child->GetNodeType() == mlntEmptyTag && NameIs(child, QStringLiteral("url")));
        if (!qualifies)
            continue;
        const auto fail = [&](const char* What) {
            KesWriteLog(QStringLiteral("[ERROR] TLxDocListDownloadLANGItem ") + QLatin1String(What) +
                        QStringLiteral(" - ") + Node->GetText() + child->GetText());
        };
        const QString code = Attr(child, "code");
        if (code.isEmpty()) {
            fail("code");
            continue;
        }
        bool number = false;
        const int docClass = Attr(child, "doc").toInt(&number, 10);
        // The range check comes before the casts to win::BYTE, where a value such as 256 would
        // otherwise turn into class 0. An empty or non-numeric doc leaves number false.
        if (!number || docClass < 0 || docClass > 5) {
            fail("doc");
            continue;
        }
        QString https = Attr(child, "https");
        QString http = Attr(child, "http");
        const QString file = Attr(child, "file");
        const QString elm = Attr(child, "elm");
        // The list is stored under its plain name in the download folder only.
        if ((https.isEmpty() && http.isEmpty()) || !KesIsDownloadFileName(file) || elm.isEmpty()) {
            fail("string");
            continue;
        }
        TLxDocListDownloadPageItem* page = FindPage(win::BYTE(docClass));
        if (!page) {
            // Scope and ClassHeld are copied into the page at this point, so the manager must have
            // both ready before it reads the languages.
            page = new TLxDocListDownloadPageItem(this, win::BYTE(docClass), FManager->GetScope(),
                                                  FManager->ClassHeld(LangId, docClass));
            FPages.Add(page);
            // Pages are linked in file order as an open chain: Prev of the first and Next of the
            // last stay null, which FindNextListPage takes as the sign to change language.
            page->Prev = FLast;
            if (FLast)
                FLast->Next = page;
            else
                FFirst = page;
            FLast = page;
        }
        auto* url = new TLxDocListDownloadURLItem(&page->URLs);
        url->Code = code;
        url->No = Attr(child, "no");
        // If one address is missing the other fills both fields. Tasks are matched on the pair, so
        // an entry that gives only https equals one that names the same address twice.
        url->Https = https.isEmpty() ? http : https;
        url->Http = http.isEmpty() ? https : http;
        url->File = file;
        url->Elm = elm;
        url->NoLang = Attr(child, "nolang");
        url->Root = Attr(child, "root");
        url->NoErr = Attr(child, "noerr").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        page->URLs.Add(url);
        // NoErrCount has to keep step with the optional entries in URLs, because IsShown compares
        // it with the number of entries.
        if (url->NoErr)
            ++page->URLs.NoErrCount;
    }
}

// ---------------------------------------------------------------------------------------
// Tasks

TLxDocListDownloadTaskItem* TLxDocListDownloadTaskCollection::Add(TLxDocListDownloadURLItem* URLEntry)
{
    // Queueing starts the entry afresh; without this reset LoadList would answer from the earlier
    // run and leave the page without its manuals.
    URLEntry->DownloadState = 0;
    URLEntry->LoadState = 0;
    for (int i = 0; i < GetCount(); ++i) {
        TLxDocListDownloadTaskItem* task = GetItem(i);
        if (task->Primary && task->Primary->Https.compare(URLEntry->Https, Qt::CaseInsensitive) == 0 &&
            task->Primary->Http.compare(URLEntry->Http, Qt::CaseInsensitive) == 0) {
            task->Extra << URLEntry;
            return task;
        }
    }
    auto* task = new TLxDocListDownloadTaskItem(URLEntry);
    // The base class has to be named, because the Add of this class hides the inherited one and
    // takes a url entry.
    TOstObjectCollection::Add(task);
    return task;
}

// Has to run before LoadLists, since each entry loads the list from its own file name. Extra
// entries that use the primary's file name need no copy, as the fetched file is already theirs.
void TLxDocListDownloadTaskItem::Distribute()
{
    if (Distributed || !Primary || Extra.isEmpty())
        return;
    Distributed = true;
    for (TLxDocListDownloadURLItem* url : Extra)
        if (url->File.compare(Primary->File, Qt::CaseInsensitive) != 0)
            OstCopyFile(Primary->FileName(), url->FileName(), false, true, 1);
}

bool TLxDocListDownloadTaskItem::LoadLists(const QStringList& Filter)
{
    if (!Primary)
        return false;
    const bool loaded = Primary->LoadList(Filter);
    // Extra entries may belong to other pages, so each one loads the list into its own page with
    // its own Elm, NoLang and Root. The result speaks for the primary entry alone.
    for (TLxDocListDownloadURLItem* url : Extra)
        url->LoadList(Filter);
    return loaded;
}

void TLxDocListDownloadTaskItem::CountFailure()
{
    if (Primary)
        Primary->CountFailure();
    // One failed download is counted on the page of each entry that waits for it.
    for (TLxDocListDownloadURLItem* url : Extra)
        url->CountFailure();
}

// ---------------------------------------------------------------------------------------
// The manager

TLxDocListDownloadManager::TLxDocListDownloadManager(TLxLanguageManager* LanguageManager,
                                                     TLxDLLangIDDocClassesNode* DocClassChain, bool NewDownload,
                                                     bool AllManuals, bool WideScope)
    : NewDownload(NewDownload), AllManuals(AllManuals), FLanguageManager(LanguageManager)
{
    TLxFovIOManager* io = KesGetIOManager();
    // Opened before the check for a language manager, so the installed manuals can be looked up
    // even when no download.xml is read.
    FDatabase = std::make_unique<TLxDBIndexDatabse>(io ? io->GetIndexDatabaseFileName(false) : QString());
    if (!LanguageManager)
        return;
    // Must exist before LoadDownloadXml, because the pages created there ask ClassHeld, which
    // answers false while FClasses is null.
    FClasses = std::make_unique<TLxDLLangIDDocClassesMgr>(DocClassChain);
    LoadDownloadXml(LanguageManager->GetLanguageFolder(0) + QStringLiteral("download.xml"),
                    NewDownload || AllManuals || WideScope);
}

TLxDocListDownloadManager::~TLxDocListDownloadManager()
{
    // Tasks keep plain pointers to url entries inside the languages' pages, so they are cleared
    // while those entries still exist.
    FTasks.Clear();
    FLanguages.Clear();
}

bool TLxDocListDownloadManager::ClassHeld(win::DWORD LangId, int DocClass) const
{
    return FClasses && FClasses->HasDocClass(std::int32_t(LangId), DocClass);
}

TLxDocListDownloadLANGItem* TLxDocListDownloadManager::FindLanguage(win::DWORD LangId) const
{
    for (int i = 0; i < GetLanguageCount(); ++i)
        if (GetLanguage(i)->LangId == LangId)
            return GetLanguage(i);
    return nullptr;
}

TLxDocListDownloadLANGItem* TLxDocListDownloadManager::AddFromNode(TOstMLNode* Node)
{
    win::DWORD id = 0;
    // Id 0 is refused because it stands for "no language" elsewhere in this code, for instance in
    // QueueLanguage and in LangId of a detached entry.
    if (!KesHexToLangId(Attr(Node, "langid"), id) || id == 0)
        return nullptr;
    // If a langid occurs twice the first element wins: the known item is returned and the entries
    // of the second element are not read.
    if (TLxDocListDownloadLANGItem* known = FindLanguage(id))
        return known;
    auto* language = new TLxDocListDownloadLANGItem(this, id);
    language->LoadFromNode(Node);
    // The new language goes between the last and the first. After A, B and C, C's Next is A and
    // A's Prev is C; a single language points to itself both ways.
    if (FLast) {
        language->Prev = FLast;
        language->Next = FFirst;
        FLast->Next = language;
        FFirst->Prev = language;
    } else {
        language->Prev = language->Next = language;
        FFirst = language;
    }
    FLast = language;
    FLanguages.Add(language);
    return language;
}

void TLxDocListDownloadManager::RemoveLanguage(TLxDocListDownloadLANGItem* Language)
{
    // The neighbours are read from the item itself, so it is unhooked before FLanguages lets go of
    // it. A Next that points back to the item marks the last one left, and the ring becomes empty.
    if (Language->Next == Language) {
        FFirst = FLast = nullptr;
    } else {
        Language->Prev->Next = Language->Next;
        Language->Next->Prev = Language->Prev;
        if (FFirst == Language)
            FFirst = Language->Next;
        if (FLast == Language)
            FLast = Language->Prev;
    }
    FLanguages.Remove(Language);
}

// Old tasks and languages are dropped before the file is tried, so a failed load leaves the
// manager empty and not with the previous content. True means that at least one language remained.
bool TLxDocListDownloadManager::LoadDownloadXml(const QString& FileName, bool Scope)
{
    FTasks.Clear();
    FLanguages.Clear();
    FFirst = FLast = nullptr;
    // Set before the languages are read, because LoadFromNode hands GetScope to each new page.
    FScope = Scope;
    TOstMLDocumentParser document(true);
    if (!OstFileExists(FileName, 0) || !document.LoadFromFile(FileName, 1)) {
        KesWriteLog(QStringLiteral("[ERROR] TLxDocListDownloadManager.LoadDownloadXml - LoadError ") + FileName);
        return false;
    }
    TOstMLNode* root = DownloadRoot(document);
    if (!root) {
        KesWriteLog(QStringLiteral("[ERROR] TLxDocListDownloadManager.LoadDownloadXml - RootError<download>"));
        return false;
    }
    for (TOstMLNode* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!IsStartTag(child) || !NameIs(child, QStringLiteral("lang")))
            continue;
        TLxDocListDownloadLANGItem* language = AddFromNode(child);
        if (!language)
            continue;
        // A language that the language manager does not know is built first and then taken out
        // again, so the ring has to stay intact through RemoveLanguage.
        if (!FLanguageManager || !FLanguageManager->GetLanguages().FindByLangID(language->LangId)) {
            KesWriteLog(QStringLiteral("[ERROR] TLxDocListDownloadManager.LoadDownloadXml - No Language - ") +
                        Hex4(language->LangId));
            RemoveLanguage(language);
        }
    }
    if (GetLanguageCount() > 0)
        return true;
    KesWriteLog(QStringLiteral("[ERROR] TLxDocListDownloadManager.LoadDownloadXml - No All Languages"));
    return false;
}

// Walks by index over the live collections, so Each must not add or remove languages or pages.
// There is no early stop: a return inside Each ends the work for that page only.
void TLxDocListDownloadManager::AllPages(const std::function<void(TLxDocListDownloadPageItem*)>& Each) const
{
    for (int l = 0; l < GetLanguageCount(); ++l)
        for (int p = 0; p < GetLanguage(l)->GetPageCount(); ++p)
            Each(GetLanguage(l)->GetPage(p));
}

void TLxDocListDownloadManager::UpdateTexts()
{
    if (!FLanguageManager)
        return;
    const win::DWORD main = KesSelectionMainLangId(FLanguageManager->GetSelection(), false);
    for (int l = 0; l < GetLanguageCount(); ++l) {
        TLxDocListDownloadLANGItem* language = GetLanguage(l);
        language->DisplayName = FLanguageManager->GetText(QStringLiteral("LANG.") + Hex4(language->LangId));
    }
    AllPages([&](TLxDocListDownloadPageItem* Page) {
        TLxLanguageDocClassNameCollection* names = FLanguageManager->GetDocClassNames(Page->DocClass);
        Page->Caption = names ? names->FindName(main) : QString();
        for (int u = 0; u < Page->URLs.GetCount(); ++u)
            Page->URLs.GetItem(u)->UpdateDisplayName(FLanguageManager);
    });
}

// Removes the xml files of earlier runs, lxdltask.xml among them, but spares the update file of
// the current language. If that name is empty, every xml file in the folder goes.
void TLxDocListDownloadManager::ClearDownloadFolder()
{
    FTasks.Clear();
    const QString folder = DownloadFolder();
    // An empty path means the current directory to QDir, so going on would delete xml files from
    // wherever the program runs.
    if (folder.isEmpty())
        return;
    QString host, keep, address;
    KesGetUpdateLocation(FLanguageManager, host, keep, 0, address);
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden);
    for (const QString& name : files)
        if (keep.isEmpty() || name.compare(keep, Qt::CaseInsensitive) != 0)
            OstDeleteFile(folder + name, 0);
}

// Queues the entries of a language's pages. In an update run, pages whose class is not held are
// left out unless AllPagesToo is set; a new download takes them all. Queued is set even when no
// page qualifies.
void TLxDocListDownloadManager::QueueLanguage(win::DWORD LangId, bool AllPagesToo)
{
    TLxDocListDownloadLANGItem* language = LangId != 0 ? FindLanguage(LangId) : nullptr;
    if (!language)
        return;
    language->Queued = true;
    for (int p = 0; p < language->GetPageCount(); ++p) {
        TLxDocListDownloadPageItem* page = language->GetPage(p);
        if (!NewDownload && !page->ClassHeld && !AllPagesToo)
            continue;
        for (int u = 0; u < page->URLs.GetCount(); ++u)
            FTasks.Add(page->URLs.GetItem(u));
    }
}

void TLxDocListDownloadManager::ResetPages()
{
    AllPages([](TLxDocListDownloadPageItem* Page) { Page->Reset(); });
}

// A missing file, one that does not parse and one without a download element are treated alike,
// and the failure is counted on the pages of the task. Task may be null when only the answer is
// wanted.
bool TLxDocListDownloadManager::CheckListFile(const QString& FileName, TLxDocListDownloadTaskItem* Task)
{
    TOstMLDocumentParser document(true);
    if (OstFileExists(FileName, 0) && document.LoadFromFile(FileName, 1) && DownloadRoot(document))
        return true;
    if (Task)
        Task->CountFailure();
    return false;
}

// Sets the models that LoadListFile lets through. Selected records take precedence; otherwise an
// update run uses the stored models, and a new download keeps the filter empty, which means no
// restriction.
void TLxDocListDownloadManager::LoadInstalledModels(const TLxDBRecordIDList* SelectedIds)
{
    FFilter.clear();
    SelectedLangId = 0;
    SelectedDocClass = 0;
    TLxDBIndexManualTable* table = FDatabase ? FDatabase->GetManualTable() : nullptr;
    if (!table)
        return;
    if (SelectedIds && SelectedIds->GetCount() > 0) {
        for (int i = 0; i < SelectedIds->GetCount(); ++i) {
            // Declared inside the loop so that a record without a key cannot pass on the key of
            // the one before it.
            QString key;
            table->GetManualNo(SelectedIds->GetItem(i), SelectedLangId, SelectedDocClass, key);
            if (!key.isEmpty())
                FFilter << KesManualKeyToModel(key);
        }
        return;
    }
    if (NewDownload)
        return;
    if (std::unique_ptr<QStringList> models = table->EnumAllLangManualList(false))
        FFilter = *models;
}

// Loads the lists of all tasks, then compares each page with the stored manuals. The result counts
// pages that loaded at least one manual, even if all of them prove current and are removed below.
int TLxDocListDownloadManager::ApplyInstalledVersions()
{
    for (int t = 0; t < FTasks.GetCount(); ++t) {
        TLxDocListDownloadTaskItem* task = FTasks.GetItem(t);
        if (!task->Primary)
            continue;
        task->Distribute();
        task->LoadLists(FFilter);
    }
    int pages = 0;
    TLxDBIndexManualTable* table = FDatabase ? FDatabase->GetManualTable() : nullptr;
    AllPages([&](TLxDocListDownloadPageItem* Page) {
        if (Page->ManualCount <= 0)
            return;
        Page->Tree.RecomputeChecks();
        // The states go from unknown, through the versions reported by the table, to new for what
        // is left unknown. Without a table nothing is reported, so every manual ends as new.
        for (int m = 0; m < Page->Manuals.GetCount(); ++m)
            Page->Manuals.GetItem(m)->State = dlmsUNKNOWN;
        if (table)
            table->UpdateStoreVersion([&](const QString& Model, const QString& Version) {
                // Several manuals of a page may carry the same model, so the search does not stop
                // at the first hit; the number of hits goes back to the table.
                int taken = 0;
                for (int m = 0; m < Page->Manuals.GetCount(); ++m) {
                    TLxDlManualItem* manual = Page->Manuals.GetItem(m);
                    if (manual->ModelKey.compare(Model, Qt::CaseInsensitive) == 0) {
                        manual->SetInstalledVersion(Version);
                        ++taken;
                    }
                }
                return taken;
            });
        Page->Manuals.SetUnknownStates(dlmsNEW);
        ++pages;
        // A new download also offers manuals that are already up to date; only an update run
        // strips them.
        if (NewDownload)
            return;
        // Current manuals go first and the tree is then cut to what remains. ManualCount keeps the
        // loaded number: 5 loaded and 2 current leave ManualCount at 5 and 3 manuals in the list.
        Page->Manuals.RemoveCurrent();
        QList<TLxDlManualItem*> keep;
        for (int m = 0; m < Page->Manuals.GetCount(); ++m)
            keep << Page->Manuals.GetItem(m);
        Page->Tree.PruneToManuals(keep);
    });
    return pages;
}

// Counts the manuals still listed, which after ApplyInstalledVersions can be fewer than the sum of
// the pages' ManualCount.
int TLxDocListDownloadManager::GetManualCount() const
{
    int count = 0;
    AllPages([&](TLxDocListDownloadPageItem* Page) { count += Page->Manuals.GetCount(); });
    return count;
}

// Pages without a visible tab, or in a language without one, do not count, so the answer matches
// what the user can reach; AnyChecked and WriteTaskList apply the same limit.
bool TLxDocListDownloadManager::AnySelectable() const
{
    bool any = false;
    AllPages([&](TLxDocListDownloadPageItem* Page) {
        any = any || (Page->GetLanguage()->TabShown() && Page->TabShown() && Page->Manuals.AnySelectable());
    });
    return any;
}

bool TLxDocListDownloadManager::AnyChecked() const
{
    bool any = false;
    AllPages([&](TLxDocListDownloadPageItem* Page) {
        any = any || (Page->GetLanguage()->TabShown() && Page->TabShown() && Page->Manuals.AnyChecked());
    });
    return any;
}

// The result starts at -1, becomes 0 once the root element is written and grows by one per item. A
// run with 3 manuals and the viewer returns 4. At 0 or below the file is removed again, so it
// remains only when it holds work.
int TLxDocListDownloadManager::WriteTaskList(win::HWND Owner, const QString& UpdateHost,
                                             TLxDlViewerVersionMgr* VersionMgr)
{
    if (!FLanguageManager || !VersionMgr)
        return -1;
    const QString folder = DownloadFolder();
    const QString temp = DownloadTempFolder();
    const QString path = folder + QStringLiteral("lxdltask.xml");
    // The old list is deleted before anything can fail, so an early return does not leave the
    // tasks of a previous run behind.
    OstDeleteFile(path, 0);
    const bool viewer = VersionMgr->UpdateChosen;
    if (GetLanguageCount() == 0 && !viewer)
        return -1;
    TOstFileStream stream(path, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
    if (!stream.Open(0))
        return -1;
    const auto q = [](const QString& Value) { return OstMLEncode(Value); };
    const win::DWORD main = KesSelectionMainLangId(FLanguageManager->GetSelection(), false);
    bool ok = stream.WriteLine(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) > 0;
    int result = -1;
    if (ok) {
        // Window handles run to 0xFFFFFFFF and the service reads the owner as decimal.
        ok = stream.WriteLine(QStringLiteral("<dltask owner=\"%1\" langid=\"%2\">")
                                  .arg(std::uint32_t(Owner))
                                  .arg(main)) > 0;
        result = ok ? 0 : -1;
    }
    for (int l = 0; ok && l < GetLanguageCount(); ++l) {
        TLxDocListDownloadLANGItem* language = GetLanguage(l);
        if (!language->TabShown())
            continue;
        for (int p = 0; ok && p < language->GetPageCount(); ++p) {
            TLxDocListDownloadPageItem* page = language->GetPage(p);
            if (!page->TabShown())
                continue;
            for (int m = 0; ok && m < page->Manuals.GetCount(); ++m) {
                TLxDlManualItem* manual = page->Manuals.GetItem(m);
                const QString file = manual->PackageFileName();
                // Skips manuals that are unchecked, already current, or lack an address or a
                // package file name, since such a line could not be carried out.
                if (!manual->Checked || manual->State == dlmsCURRENT || manual->Url.isEmpty() || file.isEmpty())
                    continue;
                // All values go into one arg call, which fills the places in a single pass; with
                // chained calls a title containing "%5" would be taken for a place to fill. The
                // version joins key and list version, for example "AB12-3".
                ok = stream.WriteLine(QStringLiteral("<item type=\"MANUAL\" model=\"%1\" version=\"%2\" display=\"%3\" "
                                                     "title=\"%4\" url1=\"%5\" url2=\"\" file=\"%6\" />")
                                          .arg(q(manual->ModelKey), q(manual->ModelKey + u'-' + manual->ListVersion),
                                               q(manual->Name), q(manual->Title), q(manual->Url), q(temp + file))) > 0;
                ++result;
            }
        }
    }
    if (ok && viewer) {
        // A path with a scheme is a whole address and is used as it stands; any other is appended
        // to UpdateHost without a separator.
        const QString url1 = VersionMgr->FilePath.contains(QStringLiteral("://")) ? VersionMgr->FilePath
                                                                                    : UpdateHost + VersionMgr->FilePath;
        const QString file = KesDownloadFileOfUrl(url1);
        // If no file name can be drawn from the address, ok turns false and the whole list is
        // given up, including the manual lines already written.
        ok = !file.isEmpty() &&
             stream.WriteLine(QStringLiteral("<item type=\"VIEWER\" version=\"%1\" display=\"%2\" title=\"%3\" "
                                             "url1=\"%4\" url2=\"\" file=\"%5\" arcroot=\"%6\" instlid=\"%7\" "
                                             "actvlid=\"%8\" />")
                                  .arg(q(VersionMgr->SoftwareVersion),
                                       q(QStringLiteral("Folvane Viewer ") + VersionMgr->SoftwareVersion),
                                       QStringLiteral("Folvane Viewer"), q(url1), q(temp + file),
                                       q(VersionMgr->ArchiveRoot), KesLangIdToHex(KesGetInstallLangID(), true),
                                       KesLangIdToHex(main, false))) > 0;
        if (ok)
            ++result;
    }
    if (!ok || stream.WriteLine(QStringLiteral("</dltask>")) <= 0)
        result = -1;
    // The stream is closed before the delete, because an open file can generally not be removed on
    // Windows.
    stream.Close(false);
    if (result < 1)
        OstDeleteFile(path, 0);
    return result;
}

// Finds the nearest page in the given direction that has a visible tab and manuals, moving on to
// other languages and around the ring. Null means that no page other than Page qualifies.
TLxDocListDownloadPageItem* TLxDocListDownloadManager::FindNextListPage(TLxDocListDownloadPageItem* Page,
                                                                        bool Backwards) const
{
    if (!Page)
        return nullptr;
    const auto holds = [](TLxDocListDownloadPageItem* P) { return P->TabShown() && P->Manuals.GetCount() > 0; };
    TLxDocListDownloadLANGItem* language = Page->GetLanguage();
    TLxDocListDownloadPageItem* page = Page;
    // Every page is passed at most once before the walk is back at Page.
    int steps = 0;
    // A bound well above any normal walk, so that broken links cannot loop forever: 10 manuals and
    // 2 languages give 10 + 64 * 3 * 8 = 1546 steps.
    const int limit = GetManualCount() + 64 * (GetLanguageCount() + 1) * 8;
    while (++steps < limit) {
        TLxDocListDownloadPageItem* next = Backwards ? page->Prev : page->Next;
        // The end of a page chain leads to the next language in the ring; languages without pages
        // yield null and are passed over in the same loop.
        while (!next) {
            language = language ? (Backwards ? language->Prev : language->Next) : nullptr;
            if (!language || ++steps >= limit)
                return nullptr;
            // The starting language is entered even if its tab is hidden, because the walk ends by
            // meeting Page again.
            if (language->TabShown() || language == Page->GetLanguage())
                next = Backwards ? language->LastPage() : language->FirstPage();
        }
        if (next == Page)
            return nullptr;
        page = next;
        if (holds(page))
            return page;
    }
    return nullptr;
}

TLxDocListDownloadLANGItem* TLxDocListDownloadManager::LanguageOfSheet(const TObject* TabSheet) const
{
    // A null TabSheet is refused, since it would match the first language that has no tab yet.
    for (int l = 0; TabSheet && l < GetLanguageCount(); ++l)
        if (GetLanguage(l)->TabSheet == TabSheet)
            return GetLanguage(l);
    return nullptr;
}

// A null Language searches the pages of all languages. The walk runs to its end, but the first
// match is kept.
TLxDocListDownloadPageItem* TLxDocListDownloadManager::PageOfSheet(TLxDocListDownloadLANGItem* Language,
                                                                   const TObject* TabSheet) const
{
    TLxDocListDownloadPageItem* found = nullptr;
    if (!TabSheet)
        return nullptr;
    AllPages([&](TLxDocListDownloadPageItem* Page) {
        if (!found && (!Language || Page->GetLanguage() == Language) && Page->TabSheet == TabSheet)
            found = Page;
    });
    return found;
}
