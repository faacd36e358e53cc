#include "LxTopicsTreeCollection.h"

#include "WinLocale.h"

TLxTopicsTreeItem* TLxTopicsTreeCollection::AddTopicItem(TLxTopicsTreeItem* Parent, std::uint32_t LangId,
                                                         TLxTopicsTreeItem* LinkedItem, win::BYTE Kind,
                                                         std::int32_t TocId, const QString& Url, const QString& NaviId,
                                                         const QString& Caption, std::int32_t Flag)
{
    TOstCustomTreeItem* parent = Parent ? static_cast<TOstCustomTreeItem*>(Parent) : GetRoot();
    auto* item = new TLxTopicsTreeItem(this);
    parent->AttachChild(item, -1);
    item->Text = Caption;
    item->LangId = LangId;
    item->Flag = Flag;
    item->LinkedItem = LinkedItem;
    item->Kind = Kind;
    item->TocId = TocId;
    item->Url = Url;
    item->NaviId = NaviId;
    return item;
}

TOstCustomTreeItem* TLxTopicsTreeCollection::CreateItem()
{
    return new TLxTopicsTreeItem(this);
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
    TOstCustomTreeItem* parent = Parent ? static_cast<TOstCustomTreeItem*>(Parent) : Items->GetRoot();
    int at = parent->GetCount();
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
    item->LangId = LangId;
    item->Kind = Kind;
    return item;
}
