/*
 * Records page elements and their ancestors as plain source indexes with a level, and finds them
 * again by comparing those numbers with live elements. The numbers hold only while the page stays
 * unchanged, so each inserted element must be followed by ShiftAfter before the next search.
 */
#include "LxMarkupCollection.h"

#include "WebDocument.h"

#include <algorithm>

TLxMarkupItem* TLxMarkupCollection::AddElement(web::Element* Element)
{
    if (!Element)
        return nullptr;
    auto* item = new TLxMarkupItem(Element->sourceIndex(), 0);
    Add(item);
    int level = 1;
    for (web::Element* e = Element->parentElement(); e; e = e->parentElement(), ++level) {
        const int index = e->sourceIndex();
        bool held = false;
        for (int i = 0; i < GetCount() && !held; ++i)
            held = GetItem(i)->SourceIndex == index;
        // Whatever is held already had its own ancestors recorded when it was added, so the rest
        // of the chain is present. A shared ancestor keeps the level of its first recording.
        if (held)
            break;
        Add(new TLxMarkupItem(index, level));
        MaxLevel = std::max(MaxLevel, level);
    }
    return item;
}

TLxMarkupItem* TLxMarkupCollection::FindElement(web::Element* Element, int Level) const
{
    if (!Element)
        return nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        TLxMarkupItem* item = GetItem(i);
        if (Level <= 0) {
            if (item->SourceIndex == Element->sourceIndex())
                return item;
            continue;
        }
        if (item->Level != Level)
            continue;
        web::Element* found = nullptr;
        // Climbs from Element, so an item matches when it is Element or encloses it.
        KesFindBySourceIndex(Element, item->SourceIndex, found);
        if (found)
            return item;
    }
    return nullptr;
}

void TLxMarkupCollection::ShiftAfter(int SourceIndex)
{
    for (int i = 0; i < GetCount(); ++i)
        if (TLxMarkupItem* item = GetItem(i); item->SourceIndex > SourceIndex)
            ++item->SourceIndex;
}

void KesFindBySourceIndex(web::Element* Element, int SourceIndex, web::Element*& Found)
{
    Found = nullptr;
    for (web::Element* e = Element; e; e = e->parentElement())
        if (e->sourceIndex() == SourceIndex) {
            Found = e;
            return;
        }
}
