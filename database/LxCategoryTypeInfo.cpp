/*
 * Holds the data types behind a tree of manual categories, along with helpers for addresses, zoom
 * and text. Content addresses are taken apart into a record whose Kind tells the caller what was
 * addressed. Category nodes own their id lists, which are created on first use and store the count
 * in front of the ids in one block, so that a list can also look into a foreign buffer. Model
 * types sit in several observed lists, and a change in one of them resets the shared Valid field
 * of their holder.
 */
#include "LxCategoryTypeInfo.h"

#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"

#include "WinLocale.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// Atomic, so the flag can be set and read from different threads without a lock. It is off until
// KesSetFocusEnabled is called.
std::atomic<bool> focusEnabled{false};

bool StartsWithIgnoreCase(const QString& Text, const QString& Prefix)
{
    return Text.size() >= Prefix.size() && win::EqualIgnoreCase(Text.left(Prefix.size()), Prefix);
}

// Shared bounds failure of the id lists; [[noreturn]] tells the compiler that an accessor does not
// go on to the read after calling it.
[[noreturn]] void OutOfRange(int Index)
{
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
}

} // namespace

// ---------------------------------------------------------------------------------------
// Content addresses

void KesParseContentURL(const QString& URL, TLxURLParamRec& Param)
{
    // Reset first, so the early returns below hand back defaults and not values from an earlier
    // address.
    Param = TLxURLParamRec();
    if (URL.isEmpty())
        return;
    if (!StartsWithIgnoreCase(URL, QStringLiteral("http://"))) {
        // The page code writes the commands in either case.
        const bool edit = StartsWithIgnoreCase(URL, QStringLiteral("mm.edt:"));
        if (edit || StartsWithIgnoreCase(URL, QStringLiteral("mm.del:"))) {
            // Both command prefixes are 7 characters long: "mm.edt:12" gives MemoId "12" and Kind
            // 4, "mm.del:12" gives Kind 5. Without an id Kind keeps its default.
            Param.MemoId = URL.mid(7);
            if (!Param.MemoId.isEmpty())
                Param.Kind = edit ? 4 : 5;
        }
        return;
    }

    const int hash = int(URL.indexOf(u'#'));
    const int question = int(URL.indexOf(u'?'));
    // The earlier of the two marks, or -1 when neither is there: with '#' at 20 and '?' at 30 the
    // path ends at 20.
    int mark = hash < 0 ? question : (question < 0 ? hash : std::min(hash, question));
    QString head = URL;
    if (mark >= 0) {
        const QString tail = URL.mid(mark);
        head = URL.left(mark);
        // An address that ends in a bare "#" counts as no address at all, so its path is not read
        // either.
        if (tail == QLatin1String("#")) {
            Param = TLxURLParamRec();
            return;
        }
        const QChar first = tail.at(0);
        const QChar other = first == u'#' ? u'?' : u'#';
        // Query and anchor may come in either order. "?q=1#top" has its second mark at 4 and gives
        // Query "q=1" and Anchor "top"; "#top?q=1" gives the same.
        const int second = int(tail.indexOf(other, 1));
        const QString firstPart = second < 0 ? tail.mid(1) : tail.mid(1, second - 1);
        const QString secondPart = second < 0 ? QString() : tail.mid(second + 1);
        if (first == u'#') {
            Param.Anchor = firstPart;
            Param.Query = secondPart;
        } else {
            Param.Query = firstPart;
            Param.Anchor = secondPart;
        }
        // Decoded after the marks were found, so an encoded '#' or '?' in the anchor does not
        // split it. Query stays as written.
        Param.Anchor = OstURLDecode(Param.Anchor);
    }

    const QStringList segments = head.split(u'/');
    if (segments.size() < 3)
        return;
    Param.File = OstURLDecode(segments.at(segments.size() - 1));
    Param.Folder = OstURLDecode(segments.at(segments.size() - 2));
    Param.Manual = OstURLDecode(segments.at(segments.size() - 3));
    // The fields filled so far stay set; Kind at its default tells the caller that the address is
    // incomplete.
    if (Param.File.isEmpty() || Param.Folder.isEmpty() || Param.Manual.isEmpty())
        return;
    // The extension is tested before the folder, so "a.html" in folder "text" is Kind 6 and not 1.
    const int dot = int(Param.File.lastIndexOf(u'.'));
    const QString extension = dot >= 0 ? Param.File.mid(dot) : QString();
    if (win::EqualIgnoreCase(extension, QStringLiteral(".html")))
        Param.Kind = 6;
    else if (win::EqualIgnoreCase(Param.Folder, QStringLiteral("text")))
        Param.Kind = 1;
    else if (win::EqualIgnoreCase(Param.Folder, QStringLiteral("ldr")))
        Param.Kind = 2;
    else if (win::EqualIgnoreCase(Param.Folder, QStringLiteral("lbl")))
        Param.Kind = 3;
    else
        Param.Kind = 7;
}

void KesGetContentURLAnchor(const QString& URL, QString& Anchor)
{
    TLxURLParamRec param;
    KesParseContentURL(URL, param);
    Anchor = param.Anchor;
}

void KesNormalizeUrlForCompare(const QString& URL, QString& Text)
{
    Text = win::CharLowerW(URL);
    const int hash = int(Text.indexOf(u'#'));
    const int question = int(Text.indexOf(u'?'));
    const int mark = hash < 0 ? question : (question < 0 ? hash : std::min(hash, question));
    if (mark >= 0)
        Text.truncate(mark);
}

// ---------------------------------------------------------------------------------------
// Record id lists

TLxDBRecordIDList::~TLxDBRecordIDList()
{
    Clear();
}

// Returns the list to its empty, owning state. A borrowed buffer is only let go, since its memory
// belongs to the lender.
void TLxDBRecordIDList::Clear()
{
    if (!FBorrowed)
        std::free(FBuffer);
    FBuffer = nullptr;
    FCapacity = 0;
    FBorrowed = false;
}

// The copy owns its memory even when Source borrows, so it can be extended and does not depend on
// the lender.
void TLxDBRecordIDList::Assign(const TLxDBRecordIDList* Source)
{
    // Clear would free the very buffer about to be copied.
    if (Source == this)
        return;
    Clear();
    const int count = Source ? Source->GetCount() : 0;
    if (count == 0)
        return;
    // One cell more than there are ids, for the count in cell 0: three ids take four cells.
    FBuffer = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * (size_t(count) + 1)));
    if (!FBuffer)
        return;
    std::copy(Source->FBuffer, Source->FBuffer + count + 1, FBuffer);
    FCapacity = count;
}

// Keeps ids distinct: a known id returns its existing index. -1 means not added, either because
// the buffer is borrowed or because memory ran out.
int TLxDBRecordIDList::Add(std::int32_t ID)
{
    if (FBorrowed)
        return -1;
    const int index = IndexOf(ID);
    if (index >= 0)
        return index;
    const int count = GetCount();
    if (count >= FCapacity) {
        // Capacity grows in steps of 30 and leaves out the count cell, hence the +1 in the
        // allocation.
        const int capacity = FCapacity + 30;
        auto* grown = static_cast<std::int32_t*>(std::realloc(FBuffer, sizeof(std::int32_t) * (size_t(capacity) + 1)));
        // After a failed realloc the old block is still valid and still in FBuffer, so the list
        // keeps its ids.
        if (!grown)
            return -1;
        // A first block comes back uninitialised, and GetCount reads cell 0.
        if (!FBuffer)
            grown[0] = 0;
        FBuffer = grown;
        FCapacity = capacity;
    }
    FBuffer[count + 1] = ID;
    FBuffer[0] = count + 1;
    return count;
}

int TLxDBRecordIDList::IndexOf(std::int32_t ID) const
{
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (FBuffer[i + 1] == ID)
            return i;
    return -1;
}

int TLxDBRecordIDList::GetCount() const
{
    // A list without a buffer is empty. For a borrowed buffer the count is read from the lender's
    // cell 0 on each call.
    return FBuffer ? FBuffer[0] : 0;
}

std::int32_t TLxDBRecordIDList::GetItem(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        OutOfRange(Index);
    return FBuffer[Index + 1];
}

// Reserves room ahead of a series of Add calls. It does not shrink the list, and on failure the
// old block stays in use.
void TLxDBRecordIDList::SetCapacity(int N)
{
    if (FBorrowed || N < 1 || N < FCapacity)
        return;
    auto* grown = static_cast<std::int32_t*>(std::realloc(FBuffer, sizeof(std::int32_t) * (size_t(N) + 1)));
    if (!grown)
        return;
    if (!FBuffer)
        grown[0] = 0;
    FBuffer = grown;
    FCapacity = N;
}

// Shows a foreign buffer without copying it. The buffer needs the same layout, count first and
// then the ids, and has to outlive its use here; Add and SetCapacity refuse to work until Clear
// ends the loan.
void TLxDBRecordIDList::Borrow(const std::int32_t* Buffer)
{
    Clear();
    if (!Buffer)
        return;
    FBuffer = const_cast<std::int32_t*>(Buffer); // never written while borrowed
    FCapacity = std::max(0, Buffer[0]);
    FBorrowed = true;
}

// ---------------------------------------------------------------------------------------
// Comment records

void KesInitCommentManualParam(TLxCommentManualParam& Param)
{
    // Assigning a fresh record resets each field to its default, so a field added to the type
    // later needs no change here.
    Param = TLxCommentManualParam();
}

void KesMakeMemoPlacement(int Width, int CenterX, int TopY, TLxMemoPlacement& Placement)
{
    Placement = TLxMemoPlacement{Width, CenterX, TopY};
}

void KesClearMemoPlacement(TLxMemoPlacement& Placement)
{
    Placement = TLxMemoPlacement();
}

void KesInitCommentElementRec(TLxCommentElementRec& Rec)
{
    Rec = TLxCommentElementRec();
}

// ---------------------------------------------------------------------------------------
// Document classes per language

TLxDLLangIDDocClassesMgr::TLxDLLangIDDocClassesMgr(TLxDLLangIDDocClassesNode* FixedChain)
    : FFixed(FixedChain)
{
}

TLxDLLangIDDocClassesMgr::~TLxDLLangIDDocClassesMgr()
{
    // Frees the chain built by AddDocClass; a fixed chain was handed in from outside and is left
    // alone.
    Clear();
}

void TLxDLLangIDDocClassesMgr::Clear()
{
    while (FChain) {
        TLxDLLangIDDocClassesNode* next = FChain->Next;
        delete FChain;
        FChain = next;
    }
}

// Collects the classes of a language as bits in one node, adding the node at the end if the
// language is new. A fixed chain is read-only, so the answer is null then. The returned node stays
// the manager's and is gone after Clear.
TLxDLLangIDDocClassesNode* TLxDLLangIDDocClassesMgr::AddDocClass(std::int32_t LangID, int DocClass)
{
    if (FFixed)
        return nullptr;
    TLxDLLangIDDocClassesNode* node = FChain;
    TLxDLLangIDDocClassesNode* last = nullptr;
    for (; node && node->LangID != LangID; node = node->Next)
        last = node;
    if (!node) {
        node = new TLxDLLangIDDocClassesNode{LangID, 0, nullptr};
        (last ? last->Next : FChain) = node;
    }
    // Paired classes share bit 4, and HasDocClass maps them the same way; change both together.
    // Class 2, if not paired, sets 1 << 2 = 4.
    const int bit = KesIsPairedDocClass(DocClass) ? 4 : DocClass;
    // Shifting by a negative amount or by 32 and more is undefined; such a class leaves the node
    // without a new bit.
    if (bit >= 0 && bit < 32)
        node->DocClasses |= 1u << bit;
    return node;
}

TLxDLLangIDDocClassesNode* TLxDLLangIDDocClassesMgr::GetFirst() const
{
    return FFixed ? FFixed : FChain;
}

bool TLxDLLangIDDocClassesMgr::HasDocClass(std::int32_t LangID, int DocClass) const
{
    // Classes above 7 are answered with false, even though AddDocClass can store bits up to 31.
    if (DocClass < 0 || DocClass > 7)
        return false;
    for (const TLxDLLangIDDocClassesNode* node = GetFirst(); node; node = node->Next)
        if (node->LangID == LangID)
            return (node->DocClasses & (1u << (KesIsPairedDocClass(DocClass) ? 4 : DocClass))) != 0;
    return false;
}

// ---------------------------------------------------------------------------------------
// Model types

TLxModelTypeItem::TLxModelTypeItem(win::BYTE Kind, const QString& Name)
    : Kind(Kind)
    , Name(Name)
{
    // "<prefix>-<suffix>_<display>" names of the dated classes split like issue prefixes.
    if (!KesSplitIssuePrefix(Kind, Name, Prefix, Suffix, Display)) {
        // A failed split may have touched the outputs, so they are cleared and the whole name is
        // displayed.
        Prefix.clear();
        Suffix.clear();
        Display = Name;
    }
}

TLxModelTypeCollection::~TLxModelTypeCollection()
{
    BeforeDestruction();
}

// Returns the existing item when kind and name, compared without case, are already listed, and
// gives no change notice then. Null means the name was empty.
TLxModelTypeItem* TLxModelTypeCollection::AddType(win::BYTE Kind, const QString& Name)
{
    if (Name.isEmpty())
        return nullptr;
    const int index = IndexOfType(Kind, Name);
    if (index >= 0)
        return GetItem(index);
    auto* item = new TLxModelTypeItem(Kind, Name);
    Add(item);
    DoChange();
    return item;
}

int TLxModelTypeCollection::IndexOfType(win::BYTE Kind, const QString& Name) const
{
    if (Name.isEmpty())
        return -1;
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Kind == Kind && win::EqualIgnoreCase(GetItem(i)->Name, Name))
            return i;
    return -1;
}

void TLxModelTypeCollection::Clear()
{
    TOstObjectCollection::Clear();
    // No notice while the collection is being destroyed, because the object that OnChange reaches
    // may be going away as well.
    if (!IsDestroying())
        DoChange();
}

void TLxModelTypeCollection::BeginUpdate()
{
    ++FUpdateCount;
}

// Calls nest: going from depth 2 to 1 is silent, from 1 to 0 gives a notice. A call without a
// matching BeginUpdate leaves the depth at 0 and gives a notice too.
void TLxModelTypeCollection::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0)
        DoChange();
}

void TLxModelTypeCollection::DoChange()
{
    if (OnChange)
        OnChange(this);
}

TLxCheckedModelTypes::TLxCheckedModelTypes()
{
    for (auto& list : FLists) {
        list = std::make_unique<TLxModelTypeCollection>();
        // The handler keeps a pointer to this object, so the object has to stay at its address as
        // long as its lists can report changes.
        list->OnChange = [this](TObject*) { Valid = 0; };
    }
}

void TLxCheckedModelTypes::BeginUpdate()
{
    for (auto& list : FLists)
        list->BeginUpdate();
}

void TLxCheckedModelTypes::EndUpdate()
{
    for (auto& list : FLists)
        list->EndUpdate();
}

void TLxCheckedModelTypes::Clear()
{
    BeginUpdate();
    try {
        for (auto& list : FLists)
            list->Clear();
    } catch (...) {
        // Without this an exception would leave the lists one update level too deep, and later
        // EndUpdate calls would not reach 0.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TLxModelTypeCollection* TLxCheckedModelTypes::GetList(int Index) const
{
    // The mask drops the high bits, so 0x82 addresses list 2. An index past the last list gives
    // null.
    const int index = Index & 0x7F;
    return index < int(FLists.size()) ? FLists[size_t(index)].get() : nullptr;
}

// Mode picks the lists that count. With 2, 1, 3 and 4 entries Mode 1 gives 10, Mode 2 gives 2 + 3
// = 5 and Mode 3 gives 2; another mode gives 0.
int TLxCheckedModelTypes::GetCheckedCount() const
{
    switch (Mode) {
    case 1:
        return FLists[0]->GetCount() + FLists[1]->GetCount() + FLists[2]->GetCount() + FLists[3]->GetCount();
    case 2:
        return FLists[0]->GetCount() + FLists[2]->GetCount();
    case 3:
        return FLists[0]->GetCount();
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Manual id lists and category nodes

void TLxManualLangIDCollection::Assign(const TLxManualLangIDCollection* Source)
{
    if (Source == this)
        return;
    FItems = Source ? Source->FItems : QList<std::intptr_t>();
}

void TLxManualLangIDCollection::Clear()
{
    FItems.clear();
}

int TLxManualLangIDCollection::IndexOf(std::intptr_t ID) const
{
    return int(FItems.indexOf(ID));
}

// Keeps ids distinct and in order of arrival; a known id returns its old index.
int TLxManualLangIDCollection::Add(std::intptr_t ID)
{
    const int index = IndexOf(ID);
    if (index >= 0)
        return index;
    FItems.append(ID);
    return GetCount() - 1;
}

std::intptr_t TLxManualLangIDCollection::GetItem(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        OutOfRange(Index);
    return FItems.at(Index);
}

TLxCategoryTypeInfo::~TLxCategoryTypeInfo()
{
    Clear();
}

// The id lists are emptied but not deleted, so pointers handed out by GetManualIDs and
// GetJoinManualIDs stay valid.
void TLxCategoryTypeInfo::Clear()
{
    Level = 0;
    LangID = 0;
    Flags = 0;
    DocClass = 0;
    Count = 0;
    Author = 0;
    IllustID = 0;
    TypeText.clear();
    PathText.clear();
    if (FManualIDs)
        FManualIDs->Clear();
    if (FJoinManualIDs)
        FJoinManualIDs->Clear();
}

void TLxCategoryTypeInfo::Assign(const TLxCategoryTypeInfo* Source)
{
    // Without this test Clear would wipe the source before it is read.
    if (Source == this)
        return;
    Clear();
    if (!Source)
        return;
    Level = Source->Level;
    LangID = Source->LangID;
    Flags = Source->Flags;
    DocClass = Source->DocClass;
    Count = Source->Count;
    Author = Source->Author;
    IllustID = Source->IllustID;
    TypeText = Source->TypeText;
    PathText = Source->PathText;
    // The list is created only if there is something to copy, and its ids go into memory of this
    // node's own.
    if (Source->HasManualIDs())
        GetManualIDs()->Assign(Source->FManualIDs.get());
}

// Resets the whole node first, then gives both id lists the same ids in the same order.
void TLxCategoryTypeInfo::AssignManualLangIDs(const TLxManualLangIDCollection* Source)
{
    Clear();
    if (!Source)
        return;
    for (int i = 0; i < Source->GetCount(); ++i) {
        // Ids are cut to 32 bits, so on a 64-bit platform 0x100000005 becomes 5. Ids that become
        // equal this way are stored once, since Add skips duplicates.
        const auto id = std::int32_t(Source->GetItem(i));
        GetManualIDs()->Add(id);
        GetJoinManualIDs()->Add(id);
    }
}

// Type and path texts decide, without case; language, level and document class are not compared.
// Null is never the same.
bool TLxCategoryTypeInfo::IsSameType(const TLxCategoryTypeInfo* Other) const
{
    return Other && win::EqualIgnoreCase(TypeText, Other->TypeText) && win::EqualIgnoreCase(PathText, Other->PathText);
}

void TLxCategoryTypeInfo::GetTypeName(QString& Name) const
{
    QString prefix, suffix;
    // Name receives the display part of a dated type text. If the text does not split, the full
    // text replaces whatever the attempt left there.
    if (!KesSplitIssuePrefix(DocClass, TypeText, prefix, suffix, Name))
        Name = TypeText;
}

bool TLxCategoryTypeInfo::HasManualIDs() const
{
    // Asks without creating the list, unlike GetManualIDs, so testing a node costs no allocation.
    return FManualIDs && FManualIDs->GetCount() > 0;
}

bool TLxCategoryTypeInfo::HasJoinManualIDs() const
{
    return FJoinManualIDs && FJoinManualIDs->GetCount() > 0;
}

// Creates the list on first use and does not return null. The node owns it; callers must not
// delete it.
TLxDBRecordIDList* TLxCategoryTypeInfo::GetManualIDs()
{
    if (!FManualIDs)
        FManualIDs = std::make_unique<TLxDBRecordIDList>();
    return FManualIDs.get();
}

TLxDBRecordIDList* TLxCategoryTypeInfo::GetJoinManualIDs()
{
    if (!FJoinManualIDs)
        FJoinManualIDs = std::make_unique<TLxDBRecordIDList>();
    return FJoinManualIDs.get();
}

// ---------------------------------------------------------------------------------------
// Keyword-index navigation entries

TLxIndicesNaviItem* TLxIndicesNaviCollection::AddItem(std::int32_t Kind, std::int32_t Value, const QString& Title,
                                                      const QString& Words, const QString& NaviId,
                                                      const QString& Show, const QString& Text)
{
    // Entries are appended without a test for duplicates.
    auto* item = new TLxIndicesNaviItem();
    item->Kind = Kind;
    item->Value = Value;
    item->Title = Title;
    item->Words = Words;
    item->NaviId = NaviId;
    item->Show = Show;
    item->Text = Text;
    Add(item);
    return item;
}

// ---------------------------------------------------------------------------------------
// Viewer-wide helpers

void KesSetFocusEnabled(bool Enabled)
{
    focusEnabled.store(Enabled);
}

bool KesIsFocusEnabled()
{
    return focusEnabled.load();
}

int KesStepZoomPercent(int Percent, bool ZoomIn)
{
    // Integer division rounds down to a multiple of ten first, so 87 goes to 90 when zooming in
    // and to 70 when zooming out. Zooming in stops at 200 and zooming out at 50.
    const int base = Percent / 10 * 10;
    return ZoomIn ? std::min(base + 10, 200) : std::max(base - 10, 50);
}

void KesGetPrefixBeforeHyphen(const QString& Text, QString& Prefix)
{
    // Upper case makes prefixes that differ only in case come out alike.
    Prefix = win::CharUpperW(KesTextBeforeHyphen(Text));
}
