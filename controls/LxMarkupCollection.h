#pragma once

// The part of a page that a search-word highlight may touch: the elements of the range
// between two anchors, each with the chain of its ancestors recorded level by level, so
// that a highlight can widen from the elements themselves to their parents, then to
// their grandparents, only when the narrower level holds no match. Elements are held by
// their source index, which the highlight keeps up to date as it inserts elements.

#include "OstListUtl.h"

namespace web {
class Element;
}

class TLxMarkupItem : public TObject {
public:
    TLxMarkupItem(int ASourceIndex, int ALevel) : SourceIndex(ASourceIndex), Level(ALevel) {}

    int SourceIndex = 0;
    // 0 for an element of the range, n for an ancestor n steps above it.
    int Level = 0;
};

class TLxMarkupCollection : public TOstObjectCollection {
public:
    TLxMarkupCollection() = default;

    // Appends the element at level 0 (no duplicate test), then its ancestors up to the
    // first one already held.
    TLxMarkupItem* AddElement(web::Element* Element);
    // Level 0 or below: the item of the element itself, at any level. Above 0: the first
    // item of exactly that level that is the element or one of its ancestors.
    TLxMarkupItem* FindElement(web::Element* Element, int Level) const;
    // An element was inserted right after the given source index: what follows moves on.
    void ShiftAfter(int SourceIndex);
    TLxMarkupItem* GetItem(int Index) const { return ItemAs<TLxMarkupItem>(Index); }

    int MaxLevel = 0;
};

// Element itself or its nearest ancestor with that source index; null when none.
void KesFindBySourceIndex(web::Element* Element, int SourceIndex, web::Element*& Found);
