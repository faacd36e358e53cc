/*
 * Builds the HTML pages to be printed from the sections ticked in a table-of-contents tree. Make
 * opens the manual's content database and gives MakePages a reader for it; MakePages walks the
 * tree, loads a page when it meets a ticked item, cuts the unticked stretches between headings and
 * saves the rest to the print folder. Saved pages are listed in FStatus->MadePages. The cuts work
 * on FBody, which points into the parser's document, so a page must be loaded first. Items of one
 * page must stand together in the tree, because a change of URL finishes the page.
 */
#include "KesSelectTocsMaker.h"

#include "LxPrintStatus.h"
#include "LxSelectTocsTree.h"

#include "LxDBContentDatabse.h"

#include "OstIOUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include <QCoreApplication>
#include <QDateTime>

#include <exception>

namespace {

bool Named(TOstMLNode* Node, const char* Name)
{
    return Node && Node->GetName().compare(QLatin1String(Name), Qt::CaseInsensitive) == 0;
}

bool IsTagOfType(TOstMLNode* Node, TOstMLNodeType A, TOstMLNodeType B)
{
    return Node && (Node->GetNodeType() == A || Node->GetNodeType() == B);
}

} // namespace

// Keeps the start tag with its end tag, so that RemoveRange can tell when an element it has
// entered is complete.
TKesSelectTocsAreaNodeItem* TKesSelectTocsAreaNodeCollection::AddNode(TOstMLNode* Start)
{
    auto* item = new TKesSelectTocsAreaNodeItem(Start, Start ? Start->FindEndNode() : nullptr);
    Add(item);
    return item;
}

// A null End matches nothing; otherwise it would find an element that has no end tag.
TKesSelectTocsAreaNodeItem* TKesSelectTocsAreaNodeCollection::FindByEndNode(TOstMLNode* End) const
{
    for (int i = 0; End && i < GetCount(); ++i)
        if (auto* item = ItemAs<TKesSelectTocsAreaNodeItem>(i); item->EndNode == End)
            return item;
    return nullptr;
}

// Drops the entries of Element and of everything inside it. Runs backwards so that a deletion does
// not shift the indexes still to come.
void TKesSelectTocsAreaNodeCollection::RemoveByNode(TOstMLNode* Element)
{
    for (int i = GetCount() - 1; i >= 0; --i) {
        auto* item = ItemAs<TKesSelectTocsAreaNodeItem>(i);
        if (item->StartNode == Element || (item->StartNode && item->StartNode->IsDescendantOf(Element)))
            Delete(i);
    }
}

// ---------------------------------------------------------------------------------------

TKesSelectTocsMaker::TKesSelectTocsMaker(TLxLanguageManager* LanguageManager, TLxPrintStatus* Status)
    : FLanguage(LanguageManager), FStatus(Status), FParser(std::make_unique<TOstMLDocumentParser>()),
      FAreas(std::make_unique<TKesSelectTocsAreaNodeCollection>())
{
}

TKesSelectTocsMaker::~TKesSelectTocsMaker()
{
    // The entries point at the parser's nodes, so they go before the parser does.
    FAreas.reset();
    FBody = nullptr;
}

// Process number and time keep the files of different runs apart: key "M1" in process 4660 on the
// 5th at 14:30:09 gives "M1_1234_05143009_".
QString TKesSelectTocsMaker::NamePrefix(const QString& ManualKey)
{
    return ManualKey + u'_' + QString::number(QCoreApplication::applicationPid(), 16).toUpper() + u'_'
           + QDateTime::currentDateTime().toString(QStringLiteral("ddHHmmss")) + u'_';
}

bool TKesSelectTocsMaker::LoadPageText(const QString& Text)
{
    // Entries and body point into the document that the next load replaces, so they are dropped
    // first, even when the text is empty.
    FAreas->Clear();
    FBody = nullptr;
    if (Text.isEmpty())
        return false;
    FParser->LoadFromString(Text);
    FBody = FParser->GetRoot()->FindElement(QStringLiteral("body"));
    return FBody != nullptr;
}

QString TKesSelectTocsMaker::ReadPageText(TLxDBContentDatabse* Database, const QString& Url)
{
    if (!Database)
        return QString();
    TLxDBBlob blob;
    QString text;
    QString type;
    std::int32_t stat = 0;
    const bool read = Database->GetContentTable()->ReadFileStream(Url, false, blob, text, type, stat);
    // Released before the result is judged, so that the early return below does not skip it.
    KesFreeDBBlob(blob);
    if (!read || stat != 1 || text.isEmpty()) {
        KesWriteLog(QStringLiteral("TKesSelectTocsMaker.LoadPage --- NoTextPage(") + KesEscapeControlChars(Url) + u')');
        return QString();
    }
    return text;
}

bool TKesSelectTocsMaker::LoadPage(TLxDBContentDatabse* Database, const QString& Url)
{
    return LoadPageText(ReadPageText(Database, Url));
}

QString TKesSelectTocsMaker::GetPageText() const
{
    return FParser->GetText(false);
}

// Recognises the anchor with the id "foleop". Searches and cuts stop there, so what follows it
// stays on the page.
bool TKesSelectTocsMaker::IsEndOfPage(TOstMLNode* Node) const
{
    return IsTagOfType(Node, mlntEmptyTag, mlntStartTag) && Named(Node, "a")
           && Node->GetAttributes()->GetValue(QStringLiteral("id")).compare(QLatin1String("foleop"), Qt::CaseInsensitive)
                  == 0;
}

// Looks for h1 to h6 with the given id, ignoring case, starting behind After or, without it, at
// the start of the body. After itself is never the result.
TOstMLNode* TKesSelectTocsMaker::FindHeading(const QString& Id, TOstMLNode* After) const
{
    if (!FBody || Id.isEmpty())
        return nullptr;
    for (TOstMLNode* node = After ? After->GetNextNode() : FBody->GetNextNode(); node && !IsEndOfPage(node);
         node = node->GetNextNode()) {
        if (!IsTagOfType(node, mlntStartTag, mlntEmptyTag))
            continue;
        const QString name = node->GetName();
        if (name.size() == 2 && (name[0] == u'h' || name[0] == u'H') && name[1] >= u'1' && name[1] <= u'6'
            && node->GetAttributes()->GetValue(QStringLiteral("id")).compare(Id, Qt::CaseInsensitive) == 0)
            return node;
    }
    return nullptr;
}

// Deletes the elements that lie wholly between From and To, with To itself kept. An element goes
// only when its end tag is reached, so in "<div><h2>A</h2><p>x</p><h2>B</h2></div>" a cut up to B
// removes A and the paragraph but keeps the div around them. Text directly inside such a kept
// element stays. A null To means up to the end of the page.
bool TKesSelectTocsMaker::RemoveRange(TOstMLNode* From, TOstMLNode* To)
{
    try {
        FAreas->Clear();
        TOstMLNode* node = From;
        while (node && node != To && !IsEndOfPage(node)) {
            const TOstMLNodeType type = node->GetNodeType();
            if (type == mlntEmptyTag) {
                // The next node is fetched first, because this one no longer exists after the
                // deletion.
                TOstMLNode* next = node->GetNextNode();
                OstMLDeleteNode(node, true);
                node = next;
            } else if (type == mlntStartTag) {
                FAreas->AddNode(node);
                node = node->GetNextNode();
            } else if (type == mlntEndTag) {
                TOstMLNode* next = node->GetNextNode();
                // An end tag without an entry belongs to an element opened before From; it is
                // passed over and the element stays.
                if (TKesSelectTocsAreaNodeItem* area = FAreas->FindByEndNode(node)) {
                    TOstMLNode* start = area->StartNode;
                    // The entries go before the nodes, since RemoveByNode still asks those nodes
                    // about their ancestors. The start is copied beforehand because this call also
                    // drops the area it came from.
                    FAreas->RemoveByNode(start);
                    OstMLDeleteNode(start, true);
                }
                node = next;
            } else {
                node = node->GetNextNode();
            }
        }
        FAreas->Clear();
        return true;
    } catch (const std::exception&) {
        FAreas->Clear();
        return false;
    }
}

bool TKesSelectTocsMaker::CutBefore(const QString& Id)
{
    if (!FBody || Id.isEmpty())
        return false;
    TOstMLNode* heading = FindHeading(Id, nullptr);
    if (!heading) {
        // Cutting to the end of the page would take the ticked section with it.
        KesWriteLog(QStringLiteral("TKesSelectTocsMaker.CutBefore --- NoHeading(") + KesEscapeControlChars(Id) + u')');
        return true;
    }
    return RemoveRange(FBody->GetNextNode(), heading);
}

// Removes from the heading to the end of the page. If the heading is missing, the page stays as it
// is and the call still succeeds.
bool TKesSelectTocsMaker::CutFrom(const QString& Id)
{
    if (!FBody || Id.isEmpty())
        return false;
    TOstMLNode* heading = FindHeading(Id, nullptr);
    return !heading || RemoveRange(heading, nullptr);
}

bool TKesSelectTocsMaker::CutBetween(const QString& FromId, const QString& ToId)
{
    if (!FBody || FromId.isEmpty() || ToId.isEmpty())
        return false;
    TOstMLNode* from = FindHeading(FromId, nullptr);
    if (!from)
        return true;
    // Searched only behind the first heading. A target standing before it would never be met by
    // the cut, which would then run on to the end of the page.
    TOstMLNode* to = FindHeading(ToId, from);
    if (!to) {
        KesWriteLog(QStringLiteral("TKesSelectTocsMaker.CutBetween --- NoHeading(") + KesEscapeControlChars(ToId) + u')');
        return true;
    }
    return RemoveRange(from, to);
}

bool TKesSelectTocsMaker::UnwrapDivs()
{
    if (!FBody)
        return false;
    try {
        TOstMLNode* node = FBody->GetNextNode();
        while (node && !IsEndOfPage(node)) {
            if (node->GetNodeType() == mlntStartTag && Named(node, "div")) {
                // Stays true for a div without children too, so empty ones left behind by the cuts
                // are handled like pure wrappers.
                bool onlyDivs = true;
                for (TOstMLNode* child = node->GetFirstChild(); child && onlyDivs; child = child->GetNextSibling())
                    onlyDivs = Named(child, "div");
                if (onlyDivs) {
                    TOstMLNode* next = OstMLDeleteNode(node, false);
                    node = next;
                    continue;
                }
            }
            node = node->GetNextNode();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TKesSelectTocsMaker::SavePage(const QString& Prefix, const QString& ManualKey, int& Number,
                                   const QString& Breadcrumb, const QString& Url)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!FStatus || !io || !UnwrapDivs())
        return false;
    const QString folder = io->GetPrintTempFolder();
    QString stem;
    // Counts up before the test, so the first name ends in 1 and the tenth in A, and passes over
    // names already in use. Number belongs to the caller, so the next page continues from here.
    do {
        ++Number;
        stem = Prefix + QString::number(Number, 16).toUpper();
    } while (OstFileExists(folder + stem + QStringLiteral(".html"), 0));
    KesForceFileFolder(folder + stem + QStringLiteral(".html"), false, 1);
    FParser->SetCodePage(65001);
    if (!FParser->SaveToFile(folder + stem + QStringLiteral(".html"), false, 0))
        return false;
    // Added only after the file has been written. The three fields, separated by tabs, are the
    // file stem, the address and the breadcrumb.
    FStatus->MadePages << stem + u'\t' + ManualKey + u'/' + Url + QStringLiteral("?prthtml=") + OstURLEncode(stem)
                              + u'\t' + Breadcrumb;
    return true;
}

bool TKesSelectTocsMaker::Make(TLxSelectTocsTreeCollection* Items)
{
    if (!FStatus || !Items || FStatus->ManualKey.isEmpty())
        return false;
    // Done before the checks that can fail, so that a failure does not leave the pages of an
    // earlier selection listed.
    FStatus->DeletePrintPages();
    const QString key = FStatus->ManualKey;
    TLxFovIOManager* io = KesGetIOManager();
    const QString sub = KesIsSafeManualName(key) ? TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-C.osql"))
                                                  : QString();
    if (!io || sub.isEmpty())
        return false;
    const QString file = io->ResolveSharedFile(io->GetDatabaseFolder(false, 1, true, 0) + sub, true, 0);
    if (!OstFileExists(file, 0))
        return false;
    TLxDBContentDatabse database(file);
    if (!database.OpenRead(false))
        return false;
    // The reader refers to the local database, which therefore stays open until all pages are
    // made.
    const bool made = MakePages(Items, [&database](const QString& Url) { return ReadPageText(&database, Url); });
    database.Close();
    return made;
}

// With A ticked, B not, C ticked and D not on one page, A loads it, B is remembered, C cuts from B
// to C, and finishing the page cuts from D onwards. A failure is remembered but does not stop the
// remaining pages; the result is true only without failures and with at least one page saved.
bool TKesSelectTocsMaker::MakePages(TLxSelectTocsTreeCollection* Items, const TKesSelectTocsPageReader& Read)
{
    if (!FStatus || !Items || !Read || FStatus->ManualKey.isEmpty())
        return false;
    FStatus->DeletePrintPages();
    const QString key = FStatus->ManualKey;
    const QString prefix = NamePrefix(key);
    int number = 0;
    QString page;
    bool loaded = false;
    // The first unticked heading since the last ticked one. Further unticked items do not replace
    // it, so one cut covers the whole run.
    QString pendingCut;
    QString pageBreadcrumb;
    bool previousChecked = false;
    bool failed = false;
    int saved = 0;
    QStringList path;
    // Does nothing for a page that was not loaded, so a page without ticked items leaves no file.
    auto finishPage = [&] {
        if (!loaded)
            return;
        if (!pendingCut.isEmpty() && !CutFrom(pendingCut))
            failed = true;
        if (SavePage(prefix, key, number, pageBreadcrumb, page))
            ++saved;
        else
            failed = true;
        pageBreadcrumb.clear();
        loaded = false;
    };
    for (TOstCustomTreeItem* i = Items->GetFirstItem(); i; i = i->GetNext()) {
        auto* item = dynamic_cast<TLxSelectTocsTreeItem*>(i);
        if (!item)
            continue;
        const int level = std::max(1, item->GetLevel());
        // Brings the path to the item's level: deeper or equal entries go, and skipped levels are
        // filled with empty texts. The breadcrumb leaves out the first level and the empty ones,
        // so "Manual", "Engine", "Oil" on levels 1 to 3 give "Engine > Oil".
        while (path.size() >= level)
            path.removeLast();
        while (path.size() < level - 1)
            path.append(QString());
        path.append(item->Text);
        QStringList shown;
        for (int k = 1; k < path.size(); ++k)
            if (!path.at(k).isEmpty())
                shown << path.at(k);
        const QString breadcrumb = level == 1 ? item->Text : shown.join(QStringLiteral(" > "));
        const bool checked = item->CheckState == lxscCHECKED;
        if (item->Url.compare(page, Qt::CaseInsensitive) != 0) {
            finishPage();
            page = item->Url;
            loaded = false;
            pendingCut.clear();
            // A ticked first item counts as following a ticked one, so whatever stands before its
            // heading is kept. An unticked first item leaves pendingCut empty, which later selects
            // CutBefore.
            previousChecked = checked;
            if (checked) {
                if (pageBreadcrumb.isEmpty())
                    pageBreadcrumb = breadcrumb;
                loaded = LoadPageText(Read(page));
                failed = failed || !loaded;
            }
        }
        if (checked) {
            // Reached when the page began with unticked items: it is read only at its first ticked
            // one, which also supplies the breadcrumb.
            if (!loaded) {
                if (pageBreadcrumb.isEmpty())
                    pageBreadcrumb = breadcrumb;
                loaded = LoadPageText(Read(page));
                failed = failed || !loaded;
            }
            if (!previousChecked) {
                const bool cut = pendingCut.isEmpty() ? CutBefore(item->NaviId) : CutBetween(pendingCut, item->NaviId);
                failed = failed || !cut;
            }
            pendingCut.clear();
            previousChecked = true;
        } else {
            if (previousChecked)
                pendingCut = item->NaviId;
            previousChecked = false;
        }
    }
    // No change of URL follows the last page, so it is finished here.
    finishPage();
    return !failed && saved > 0;
}
