/*
 * Builds and searches the contents tree by navigation id and keeps index keywords in sorted order.
 * The top items of a contents tree are its chapters, and the part of an id before the first "-"
 * names the chapter, so a topic search picks the top item first and then walks only its subtree.
 * New topics are attached to their parent and then filled by SetTopic, which also sets visibility
 * and images. Navigation ids are compared ignoring case.
 */
#include "LxTopicsTreeCollection.h"

#include "kesLxBase.h"

#include "WinLocale.h"

namespace {

// Without the separator the whole text comes back: "M01-S02" cut at "-" gives "M01", and "M01"
// gives itself, so a chapter's own id also leads to that chapter.
QString Before(const QString& Text, QChar Separator)
{
    const qsizetype at = Text.indexOf(Separator);
    return at < 0 ? Text : Text.left(at);
}

bool SameText(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// A null item matches nothing, so the result of a failed cast can be passed in directly. A TocId
// of 0 or less leaves the id alone to decide.
bool Matches(const TLxTopicsTreeItem* Item, std::int32_t TocId, const QString& NaviId)
{
    return Item && SameText(Item->NaviId, NaviId) && (TocId <= 0 || Item->TocId == TocId);
}

// The deepest last descendant, as long as the children are topics.
TLxTopicsTreeItem* DeepestLast(TLxTopicsTreeItem* Item)
{
    // Null in gives null out, which GetPrevChapterNaviId needs when there is no chapter before.
    while (Item) {
        auto* last = dynamic_cast<TLxTopicsTreeItem*>(Item->GetLastChild());
        if (!last)
            break;
        Item = last;
    }
    return Item;
}

} // namespace

int KesPdfPageOfNaviId(const QString& NaviId)
{
    const qsizetype at = NaviId.indexOf(QLatin1String("-PDF"));
    if (at < 0)
        return 0;
    bool ok = false;
    // For "M01-PDF12" the marker is at 3 and the rest from 7 is "12", so the page is 12. Text
    // after the number makes the conversion fail and gives 0, hence FindTopic cuts the id at "."
    // first.
    const int page = NaviId.mid(at + 4).trimmed().toInt(&ok);
    return ok ? page : 0;
}

// ---------------------------------------------------------------------------------------
// Topics

TLxTopicsTreeItem::~TLxTopicsTreeItem()
{
    // If the items are deleted from the collection's base destructor, the cast gives null and the
    // CurrentItem member, already gone by then, is not touched.
    if (auto* collection = dynamic_cast<TLxTopicsTreeCollection*>(GetItems()); collection && collection->CurrentItem == this)
        collection->CurrentItem = nullptr;
}

void TLxTopicsTreeItem::SetTopic(std::uint32_t LangId, win::BYTE APdfToc, TLxTopicsTreeItem* ALinkedItem,
                                 win::BYTE AKind, std::int32_t ATocId, const QString& AUrl, const QString& ANaviId)
{
    SetLangId(LangId);
    PdfToc = APdfToc;
    LinkedItem = ALinkedItem;
    Kind = AKind;
    TocId = ATocId;
    Url = AUrl;
    NaviId = ANaviId;
    // The count starts again at 0 and AddTopicItem does not raise the parent's. Whoever changes it
    // must call UpdateNodeImages afterwards, because an entry's image depends on it.
    ChildTopicCount = 0;
    Visible = Kind != lxtkREFERENCE && !LinkedItem;
    UpdateNodeImages(false);
}

void TLxTopicsTreeItem::GetPagePath(QString& Path) const
{
    // NaviId "M01-S02" with Url "p7.html" gives "M01/p7".
    Path = Before(NaviId, u'-') + u'/' + Before(Url, u'.');
}

bool TLxTopicsTreeItem::UseAlternateImages() const
{
    TLxCustomTreeCollection* collection = GetCollection();
    // Topics in the second language of the selection get the alternate images, which tells the two
    // languages apart in one tree.
    return collection && KesSameLangId(GetLangId(), KesSelectionSecondLangId(collection->GetLanguage(), false));
}

void TLxTopicsTreeItem::UpdateNodeImages(bool ReadExpanded)
{
    TLxCustomTreeCollection* collection = GetCollection();
    // With KeepImageKinds set, the kinds the item already has stay as they are and only the base
    // refresh runs.
    if (!collection || !collection->KeepImageKinds) {
        if (Kind == lxtkTOP)
            SetImageKinds(25, 3);
        else if (Kind == lxtkENTRY)
            SetImageKinds(36, ChildTopicCount > 0 ? 3 : 1);
    }
    TLxCustomTreeItem::UpdateNodeImages(ReadExpanded);
}

TLxTopicsTreeItem* TLxTopicsTreeCollection::AddTopicItem(TLxTopicsTreeItem* Parent, std::uint32_t LangId,
                                                         TLxTopicsTreeItem* LinkedItem, win::BYTE Kind,
                                                         std::int32_t TocId, const QString& Url, const QString& NaviId,
                                                         const QString& Caption, win::BYTE PdfToc)
{
    TOstCustomTreeItem* parent = Parent ? static_cast<TOstCustomTreeItem*>(Parent) : GetRoot();
    // An item of the collection's own class, as a derived collection makes them.
    TOstCustomTreeItem* made = CreateItem();
    auto* item = dynamic_cast<TLxTopicsTreeItem*>(made);
    // CreateItem can be overridden to make another class; such an item is dropped and a plain
    // topic takes its place, so the result is never null.
    if (!item) {
        delete made;
        item = new TLxTopicsTreeItem(this);
    }
    parent->AttachChild(item, -1);
    item->Text = Caption;
    item->SetTopic(LangId, PdfToc, LinkedItem, Kind, TocId, Url, NaviId);
    return item;
}

QString TLxTopicsTreeCollection::GetFirstNaviId() const
{
    auto* first = dynamic_cast<TLxTopicsTreeItem*>(GetFirstItem());
    return first ? first->NaviId : QString();
}

QString TLxTopicsTreeCollection::GetLastNaviId() const
{
    TOstCustomTreeItem* last = nullptr;
    for (TOstCustomTreeItem* item = GetFirstItem(); item; item = item->GetNext())
        last = item;
    auto* topic = dynamic_cast<TLxTopicsTreeItem*>(last);
    return topic ? topic->NaviId : QString();
}

QString TLxTopicsTreeCollection::GetNextChapterNaviId(const QString& NaviId) const
{
    const QString chapter = Before(NaviId, u'-');
    if (NaviId.isEmpty())
        return QString();
    for (int i = 0; i < GetCount(); ++i) {
        auto* top = dynamic_cast<TLxTopicsTreeItem*>(GetItem(i));
        if (top && SameText(top->NaviId, chapter)) {
            // For the last chapter i + 1 equals the count, and in GetPrevChapterNaviId i - 1 is -1
            // for the first one. Both count on GetItem giving null there.
            auto* next = dynamic_cast<TLxTopicsTreeItem*>(GetItem(i + 1));
            return next ? next->NaviId : QString();
        }
    }
    return QString();
}

QString TLxTopicsTreeCollection::GetPrevChapterNaviId(const QString& NaviId) const
{
    const QString chapter = Before(NaviId, u'-');
    if (NaviId.isEmpty())
        return QString();
    for (int i = 0; i < GetCount(); ++i) {
        auto* top = dynamic_cast<TLxTopicsTreeItem*>(GetItem(i));
        if (top && SameText(top->NaviId, chapter)) {
            TLxTopicsTreeItem* previous = DeepestLast(dynamic_cast<TLxTopicsTreeItem*>(GetItem(i - 1)));
            return previous ? previous->NaviId : QString();
        }
    }
    return QString();
}

TLxTopicsTreeItem* TLxTopicsTreeCollection::FindTopic(std::int32_t TocId, const QString& NaviId,
                                                      TLxTopicsTreeItem* Current) const
{
    // Several topics may share a navigation id, so the current one is preferred over the first in
    // the tree. It is read only after Contains has confirmed that it belongs here.
    if (Current && Contains(Current) && Matches(Current, TocId, NaviId))
        return Current;
    if (GetCount() == 0)
        return nullptr;
    // "M01-S02.html" gives the base "M01-S02" to look for and the chapter "M01" to look in.
    const QString base = Before(NaviId, u'.');
    const QString chapterId = Before(NaviId, u'-');
    if (base.isEmpty() || chapterId.isEmpty())
        return nullptr;
    TLxTopicsTreeItem* chapter = nullptr;
    for (int i = 0; i < GetCount() && !chapter; ++i) {
        auto* top = dynamic_cast<TLxTopicsTreeItem*>(GetItem(i));
        if (top && SameText(top->NaviId, chapterId))
            chapter = top;
    }
    if (!chapter)
        return nullptr;
    // The end of the chapter's subtree: GetNext would otherwise run on into the next chapter.
    TLxTopicsTreeItem* last = DeepestLast(chapter);
    if (chapter->PdfToc == 1) {
        const int page = KesPdfPageOfNaviId(base);
        if (page <= 0)
            return chapter;
        // Walks backwards, so the first topic that starts before the page is the nearest one,
        // provided the pages rise in tree order. With topics at pages 3, 8 and 15, page 10 passes
        // over 15 and returns 8. An exact match is tested first because a topic on the page itself
        // is not below it.
        for (TOstCustomTreeItem* item = last; item && item != chapter; item = item->GetPrev()) {
            auto* topic = dynamic_cast<TLxTopicsTreeItem*>(item);
            if (!topic)
                continue;
            if (Matches(topic, TocId, base))
                return topic;
            const int own = KesPdfPageOfNaviId(topic->NaviId);
            if (own > 0 && own < page)
                return topic;
        }
        return Matches(chapter, TocId, base) ? chapter : nullptr;
    }
    for (TOstCustomTreeItem* item = chapter; item; item = item->GetNext()) {
        auto* topic = dynamic_cast<TLxTopicsTreeItem*>(item);
        if (Matches(topic, TocId, base))
            return topic;
        if (item == last)
            break;
    }
    return nullptr;
}

int TLxTopicsTreeCollection::IndexOfNaviId(const QString& NaviId, int StartIndex) const
{
    const QString base = Before(NaviId, u'.');
    if (base.isEmpty())
        return -1;
    int index = 0;
    // The index counts every item in pre-order, topic or not. Passing the last result plus 1 as
    // StartIndex finds the next occurrence.
    for (TOstCustomTreeItem* item = GetFirstItem(); item; item = item->GetNext(), ++index) {
        auto* topic = dynamic_cast<TLxTopicsTreeItem*>(item);
        if (index >= StartIndex && topic && SameText(topic->NaviId, base))
            return index;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------
// Keyword indexes

TLxIndicesNaviCollection* TLxIndicesTreeItem::GetNaviLinks()
{
    // Asking for the links creates them, after which HasNaviLinks is true even if the list is
    // empty; use HasNaviLinks for a mere test.
    if (!FNaviLinks)
        FNaviLinks = std::make_unique<TLxIndicesNaviCollection>();
    return FNaviLinks.get();
}

void TLxIndicesTreeItem::SetKeyword(std::uint32_t LangId, win::BYTE AKeywordKind)
{
    SetLangId(LangId);
    KeywordKind = AKeywordKind;
    UpdateNodeImages(false);
}

void TLxIndicesTreeItem::UpdateNodeImages(bool ReadExpanded)
{
    // The value depends on the child count, so the images need refreshing when a keyword gets its
    // first child or loses its last.
    SetImageKinds(0, KeywordKind == lxikGROUP || GetCount() > 0 ? 3 : 0);
    TLxCustomTreeItem::UpdateNodeImages(ReadExpanded);
}

TLxIndicesTreeItem* KesFindOrAddIndexItem(TOstTreeItems* Items, TLxIndicesTreeItem* Parent, std::uint32_t LangId,
                                          win::BYTE Kind, const QString& Caption)
{
    TOstCustomTreeItem* parent = Parent ? static_cast<TOstCustomTreeItem*>(Parent) : Items->GetRoot();
    int at = parent->GetCount();
    // The place is taken from the first child that sorts later, but the scan goes on so that an
    // equal text further down is still found. Adding "Clutch" to "Axle", "Brake", "Door" sets the
    // place to 2, before "Door". The index also counts children of other classes, so it stays
    // valid for AttachChild.
    for (int i = 0; i < parent->GetCount(); ++i) {
        auto* child = dynamic_cast<TLxIndicesTreeItem*>(parent->GetChild(i));
        if (!child)
            continue;
        // The user locale's order, as the index views list their keywords.
        const int order = win::lstrcmpiW(child->Text, Caption);
        if (order == 0)
            return child;
        if (order > 0 && at == parent->GetCount())
            at = i;
    }
    auto* item = new TLxIndicesTreeItem(Items);
    parent->AttachChild(item, at);
    item->Text = Caption;
    item->SetKeyword(LangId, Kind);
    return item;
}
