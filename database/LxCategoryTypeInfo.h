#pragma once

// The small types that the reading model passes between its database classes, trees
// and frames: content-page addresses, record id lists, per-language document classes,
// ticked model types, category nodes, keyword-index navigation entries, comment records
// and the main actions and tree kinds; and the few viewer-wide helpers beside them.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

enum TLxMainActionMode : win::BYTE {
    mmamNONE,
    mmamOPENPAGE,
    mmamNEWPAGEX,
    mmamBOOKMARK,
    mmamCOMMENTADD,
    mmamCOMMENTEDT,
    mmamCOMMENTEDTED,
    mmamCOMMENTDEL,
    mmamCMTBUNCHDEL,
    mmamALLCMTDELETE,
    mmamPAGEFIND,
    mmamCROSSFIND,
    mmamRETRYFIND,
    mmamCROFINDED,
    mmamPRINT,
};

using TLxMainActionEvent = std::function<void(TObject* Sender, TLxMainActionMode AMode, const QString& ANaviID,
                                              const QString& AParam, std::uint32_t ALangID)>;

enum TLxTreeViewTypeKind : win::BYTE {
    mttkTYPES,
    mttkPRODUCT,
    mttkDOCUMENTS,
    mttkBOOKMARK,
    mttkCOMMENT,
    mttkCHECKLIST,
    mttkTOPICS,
    mttkINDICES,
};

// ---- Content addresses ----

// Kind: 0 none, 1 text page, 2 leader, 3 label, 4 edit a memo, 5 delete a memo, 6 page
// with the extension ".html", 7 any other folder.
struct TLxURLParamRec {
    win::BYTE Kind = 0;
    QString Manual;
    QString MemoId;
    QString Folder;
    QString File;
    QString Anchor;
    QString Query;
};

void KesParseContentURL(const QString& URL, TLxURLParamRec& Param);
void KesGetContentURLAnchor(const QString& URL, QString& Anchor);
// Lower-cased and cut before the first "?" or "#".
void KesNormalizeUrlForCompare(const QString& URL, QString& Text);

// ---- Record id lists ----

// A growable array of 32-bit record ids in one buffer: the count, then Capacity ids. A
// borrowed buffer belongs to someone else and is read-only.
class TLxDBRecordIDList {
public:
    TLxDBRecordIDList() = default;
    ~TLxDBRecordIDList();
    TLxDBRecordIDList(const TLxDBRecordIDList&) = delete;
    TLxDBRecordIDList& operator=(const TLxDBRecordIDList&) = delete;

    void Clear();
    void Assign(const TLxDBRecordIDList* Source);
    // -1 when borrowed; the index of ID, appended when missing (room for 30 more each time).
    int Add(std::int32_t ID);
    int IndexOf(std::int32_t ID) const;
    int GetCount() const;
    // An Index outside 0..Count-1 throws std::out_of_range, as the collections do.
    std::int32_t GetItem(int Index) const;
    void SetCapacity(int N);
    // Reads Buffer (count, then the ids) without copying it.
    void Borrow(const std::int32_t* Buffer);

    int GetCapacity() const { return FCapacity; }
    bool GetBorrowed() const { return FBorrowed; }
    const std::int32_t* GetBuffer() const { return FBuffer; }

private:
    std::int32_t* FBuffer = nullptr;
    int FCapacity = 0;
    bool FBorrowed = false;
};

// ---- Comment records ----

struct TLxCommentManualParam {
    QString Manual;
    QString Html;
    QString DocId;
    std::int32_t Offset = -1;
    QString Mark;
};

struct TLxMemoPlacement {
    std::int32_t Width = 0;
    std::int32_t CenterX = 0;
    std::int32_t TopY = 0;
};

// Where a new memo goes.
constexpr TLxMemoPlacement LxDefaultMemoPlacement{240, 0, 24};

struct TLxCommentElementRec {
    TLxMemoPlacement Placement;
    QString MarkupText;
    std::int32_t MarkupOffset = -1;
    QString RangeText;
    std::int32_t RangeOffset = -1;
    QString MarkName;
    QString MarkClass;
    QString MarkId;
    QString MarkText;
    QString NaviName;
    QString NaviClass;
    QString NaviIdAttr;
    QString NaviText;
    std::int32_t EnumType = -1;
    QString EnumText;
    QString ParentId;
    QString HeadId;
    QString PrevId;
    QString NextId;
};

void KesInitCommentManualParam(TLxCommentManualParam& Param);
void KesMakeMemoPlacement(int Width, int CenterX, int TopY, TLxMemoPlacement& Placement);
void KesClearMemoPlacement(TLxMemoPlacement& Placement);
void KesInitCommentElementRec(TLxCommentElementRec& Rec);

// ---- Document classes per language ----

struct TLxDLLangIDDocClassesNode {
    std::int32_t LangID = 0;
    std::uint32_t DocClasses = 0;
    TLxDLLangIDDocClassesNode* Next = nullptr;
};

class TLxDLLangIDDocClassesMgr {
public:
    // With a FixedChain (not owned) nothing can be added.
    explicit TLxDLLangIDDocClassesMgr(TLxDLLangIDDocClassesNode* FixedChain = nullptr);
    ~TLxDLLangIDDocClassesMgr();
    TLxDLLangIDDocClassesMgr(const TLxDLLangIDDocClassesMgr&) = delete;
    TLxDLLangIDDocClassesMgr& operator=(const TLxDLLangIDDocClassesMgr&) = delete;

    void Clear();
    // The paired classes 1 and 4 share bit 4. Null with a fixed chain.
    TLxDLLangIDDocClassesNode* AddDocClass(std::int32_t LangID, int DocClass);
    TLxDLLangIDDocClassesNode* GetFirst() const;
    // Whether the first node of LangID holds DocClass (1 as its pair 4, as added; a class
    // above 7 never); False without a node of that language.
    bool HasDocClass(std::int32_t LangID, int DocClass) const;

private:
    TLxDLLangIDDocClassesNode* FFixed;
    TLxDLLangIDDocClassesNode* FChain = nullptr;
};

// ---- Model types ----

class TLxModelTypeItem : public TObject {
public:
    TLxModelTypeItem(win::BYTE Kind, const QString& Name);

    win::BYTE Kind;
    QString Name;
    QString Prefix;
    QString Suffix;
    QString Display;
};

class TLxModelTypeCollection : public TOstObjectCollection {
public:
    ~TLxModelTypeCollection() override;

    // Null for an empty Name; the item of that Kind and Name (ignoring case), else a
    // new one, followed by OnChange.
    TLxModelTypeItem* AddType(win::BYTE Kind, const QString& Name);
    int IndexOfType(win::BYTE Kind, const QString& Name) const;
    TLxModelTypeItem* GetItem(int Index) const { return ItemAs<TLxModelTypeItem>(Index); }
    void Clear() override;
    void BeginUpdate();
    void EndUpdate();
    void DoChange();

protected:
    // Only the calls above report changes.
    void Changed() override {}

private:
    int FUpdateCount = 0;
};

// The model types ticked in the four panes of the product tree.
class TLxCheckedModelTypes {
public:
    TLxCheckedModelTypes();
    TLxCheckedModelTypes(const TLxCheckedModelTypes&) = delete;
    TLxCheckedModelTypes& operator=(const TLxCheckedModelTypes&) = delete;

    void BeginUpdate();
    void EndUpdate();
    void Clear();
    // Null outside 0..3.
    TLxModelTypeCollection* GetList(int Index) const;
    // Mode 1 all lists, 2 lists 0 and 2, 3 list 0; else 0.
    int GetCheckedCount() const;

    win::BYTE Mode = 0;
    win::BYTE Valid = 0;

private:
    std::array<std::unique_ptr<TLxModelTypeCollection>, 4> FLists;
};

// ---- Manual id lists and category nodes ----

class TLxManualLangIDCollection {
public:
    void Assign(const TLxManualLangIDCollection* Source);
    void Clear();
    int IndexOf(std::intptr_t ID) const;
    int Add(std::intptr_t ID);
    // An Index outside 0..Count-1 throws std::out_of_range.
    std::intptr_t GetItem(int Index) const;
    int GetCount() const { return int(FItems.size()); }

private:
    QList<std::intptr_t> FItems;
};

class TLxCategoryTypeInfo {
public:
    TLxCategoryTypeInfo() = default;
    ~TLxCategoryTypeInfo();
    TLxCategoryTypeInfo(const TLxCategoryTypeInfo&) = delete;
    TLxCategoryTypeInfo& operator=(const TLxCategoryTypeInfo&) = delete;

    void Clear();
    // Numbers, texts and the manual ids; the join list is not copied.
    void Assign(const TLxCategoryTypeInfo* Source);
    void AssignManualLangIDs(const TLxManualLangIDCollection* Source);
    bool IsSameType(const TLxCategoryTypeInfo* Other) const;
    void GetTypeName(QString& Name) const;
    bool HasManualIDs() const;
    bool HasJoinManualIDs() const;
    TLxDBRecordIDList* GetManualIDs();
    TLxDBRecordIDList* GetJoinManualIDs();

    std::int32_t Level = 0;
    std::int32_t LangID = 0;
    win::BYTE Flags = 0;
    win::BYTE DocClass = 0;
    QString TypeText;
    QString PathText; // the captions of its parents joined by " > "
    std::int32_t Count = 0;
    win::BYTE Author = 0;       // 0 standard, 1 user documents
    std::int32_t IllustID = 0;  // the type's newest illustration entry, 0 when none

private:
    std::unique_ptr<TLxDBRecordIDList> FManualIDs;
    std::unique_ptr<TLxDBRecordIDList> FJoinManualIDs;
};

// ---- Keyword-index navigation entries ----

class TLxIndicesNaviItem : public TObject {
public:
    std::int32_t Kind = 0;
    QString Title;
    QString Words;
    QString NaviId;
    QString Show;
    QString Text;
    std::int32_t Value = 0;
};

class TLxIndicesNaviCollection : public TOstObjectCollection {
public:
    TLxIndicesNaviItem* AddItem(std::int32_t Kind, std::int32_t Value, const QString& Title, const QString& Words,
                                const QString& NaviId, const QString& Show, const QString& Text);
    TLxIndicesNaviItem* GetItem(int Index) const { return ItemAs<TLxIndicesNaviItem>(Index); }
};

// ---- Viewer-wide helpers ----

// Set by the main window once it has started, cleared when it closes.
void KesSetFocusEnabled(bool Enabled);
bool KesIsFocusEnabled();
// Percent cut down to a multiple of 10, then 10 more (at most 200) or 10 less (at least 50).
int KesStepZoomPercent(int Percent, bool ZoomIn);
// The upper-cased part of Text before its first "-" (all of it without one).
void KesGetPrefixBeforeHyphen(const QString& Text, QString& Prefix);
