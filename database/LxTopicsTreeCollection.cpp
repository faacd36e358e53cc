#include "LxTopicsTreeCollection.h"

#include "WinLocale.h"

TLxTopicsTreeItem* TLxTopicsTreeCollection::AddTopicItem(TLxTopicsTreeItem* Parent, std::uint32_t LangId,
                                                         TLxTopicsTreeItem* LinkedItem, win::BYTE Kind,
                                                         std::int32_t TocId, const QString& Url, const QString& NaviId,
                                                         const QString& Caption, std::int32_t Flag)
{
    auto item = std::make_unique<TLxTopicsTreeItem>(Caption);
    item->LangId = LangId;
    item->Flag = Flag;
    item->LinkedItem = LinkedItem;
    item->Kind = Kind;
    item->TocId = TocId;
    item->Url = Url;
    item->NaviId = NaviId;
    TOstTreeItem* parent = Parent ? static_cast<TOstTreeItem*>(Parent) : GetRoot();
    return static_cast<TLxTopicsTreeItem*>(parent->AddChild(std::move(item)));
}

TLxIndicesNaviCollection* TLxIndicesTreeItem::GetNaviLinks()
{
    if (!FNaviLinks)
        FNaviLinks = std::make_unique<TLxIndicesNaviCollection>();
    return FNaviLinks.get();
}

TLxIndicesTreeItem* KesFindOrAddIndexItem(TOstTreeItems* Items, TLxIndicesTreeItem* Parent, std::uint32_t LangId,
                                          win::BYTE Kind, const QString& Caption)
{
    TOstTreeItem* parent = Parent ? static_cast<TOstTreeItem*>(Parent) : Items->GetRoot();
    int at = parent->GetCount();
    for (int i = 0; i < parent->GetCount(); ++i) {
        // The user locale's order, as the index views list their keywords.
        const int order = win::lstrcmpiW(parent->GetItem(i)->Caption, Caption);
        if (order == 0)
            return static_cast<TLxIndicesTreeItem*>(parent->GetItem(i));
        if (order > 0 && at == parent->GetCount())
            at = i;
    }
    auto item = std::make_unique<TLxIndicesTreeItem>(Caption);
    item->LangId = LangId;
    item->Kind = Kind;
    return static_cast<TLxIndicesTreeItem*>(parent->InsertChild(at, std::move(item)));
}
