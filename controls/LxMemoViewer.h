#pragma once

// The memo layer of a page view: the user's notes shown in the page they belong to. A
// note marks some words of the page (the memo anchor, a SPAN of class "memo") and shows
// its text in a frame of the memo container. Every operation reads the page's DOM as it
// is now; the viewer keeps nothing about the shown page.
//
// A note finds its words again through the ids of the page: the navigation element (an
// element with an id), the marked element (the first block around the marked words) and
// the relation between the two with a path of tag names, and lists of other ids nearby
// for when the page has changed.

#include "LxCategoryTypeInfo.h"
#include "OstWebBrowserPageDraw.h"
#include "kesLxBase.h"

#include "WebDocument.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TLxDisplayScaleView;
class TLxCommentTreeCollection;
class TLxCommentTreeItem;
class TOstHTMLDocument;
class TOstIEHtmlElement;
class TOstIEHtmlElementCollection;

// Ids collected while a memo is made, nearest first, each list joined by ";".
struct TLxEnumNaviIDRec {
    QString ParentIds;
    QString HeadIds;
    QString PrevIds;
    QString NextIds;
};

// Where a frame sits in the page (document pixels), and the stored placement it came from.
struct TLxFramePlacement {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    TLxMemoPlacement Placement;
};

// A selection cut out of its block: the marked part's plain text and HTML, the block's
// HTML around it, and how many characters of the block's text come before it (CR LF
// counted once; -1 unset).
struct TLxHtmlSplitRec {
    QString Text;
    QString Before;
    QString Marked;
    QString After;
    int Offset = -1;
};

// A memo for ShowMemoList, and the navigation id it came to hang from (empty when nothing
// could be shown).
struct TLxMemoShowItem {
    QString MemoId;
    QString Title;
    QString NaviId;
    QString Text;
    TLxCommentElementRec Rec;
    QString PlacedId;
};

// Five id slots; empty slots come last.
using TLxIdSlots = std::array<QString, 5>;

class TLxCustomMemoViewer {
public:
    explicit TLxCustomMemoViewer(TLxDisplayScaleView* AContentView);
    virtual ~TLxCustomMemoViewer();
    TLxCustomMemoViewer(const TLxCustomMemoViewer&) = delete;
    TLxCustomMemoViewer& operator=(const TLxCustomMemoViewer&) = delete;

    virtual void ShowMemos(bool Visible) = 0;

    void SetLanguage(const TLxLanguageSelection& ALanguage) { Language = ALanguage; }
    void SetMemosVisible(bool Visible);
    TOstHTMLDocument* GetDocument() const;
    // Element ids of the page in document order, unchanged; -1 for a null list or no
    // ready document.
    int GetPageIds(QStringList* List);

    TLxDisplayScaleView* ContentView;
    TLxCommentTreeCollection* Comments = nullptr;
    TLxLanguageSelection Language;
    QString EditCaption = QStringLiteral("Edit");
    QString DeleteCaption = QStringLiteral("Delete");
    bool MemosVisible = true;
    // Called after an operation has rewritten page markup, so that the view binds its
    // element events again.
    std::function<void()> OnHookElementEvents;

protected:
    // The wrapper with a document (and ready, when asked), else null.
    TOstHTMLDocument* UsableDocument(bool NeedReady) const;
    void HookElementEvents();
};

class TLxMemoFunctionViewer : public TLxCustomMemoViewer {
public:
    using TLxCustomMemoViewer::TLxCustomMemoViewer;

    // ---- Vocabulary ----
    static bool IsMemoAnchorTag(const QString& Tag, const QString& ClassName);
    static bool IsMemoAnchor(const web::Element* Element);
    static bool IsMemoAnchorToken(const TOstIEHtmlElement* Token);
    static bool IsMemoFrameTag(const QString& Tag, const QString& ClassName);
    static bool IsMemoFrame(const web::Element* Element);
    static bool IsMemoFrameToken(const TOstIEHtmlElement* Token);
    static bool IsHideBoxTag(const QString& Tag, const QString& ClassName);
    static bool IsHideBox(const web::Element* Element);
    static bool IsHideBoxToken(const TOstIEHtmlElement* Token);
    static bool IsBlockTag(const QString& Tag);
    static bool IsBlockToken(const TOstIEHtmlElement* Token);
    static bool IsInlineTag(const QString& Tag, const QString& ClassName);
    static bool IsInlineElement(const web::Element* Element);
    static bool GetNaviId(const web::Element* Element, QString& Id);
    static void GetMemoFileName(const QString& MemoId, bool NoFallback, QString& FileName);

    // ---- Page queries ----
    void ShowMemos(bool Visible) override;
    int GetPageMemoIds(QStringList* List, bool Anchors, bool Frames);
    bool HasMemos();
    void UpdateCaptions();
    web::Element* FindMemoContainer();
    web::Element* FindMemoFrame(const QString& MemoId, web::Element* Container = nullptr);

    // ---- Location ----
    bool CollectNaviIds(web::Element* Marked, web::Element*& Navi, TLxEnumNaviIDRec& Ids, QString& NaviId);
    void CollectAncestorIds(web::Element* Marked, TLxEnumNaviIDRec& Ids);
    bool GetNaviRelation(web::Element* Marked, web::Element* Navi, QString& Path, QString& NaviId, int& Kind,
                         web::Element*& NaviElement, const QString& NaviIdIn);
    bool FindChildNaviElement(web::Element* Element, web::Element*& Child, QString& Id);
    static bool IsAncestorOf(const web::Element* Ancestor, const web::Element* Element, bool ParentOnly);
    bool GetChildPath(web::Element* Child, web::Element* Element, QString& Path);
    bool GetDescendantPath(web::Element* Navi, web::Element* Marked, QString& Path);
    bool GetDescendantPathFromParent(web::Element* Navi, web::Element* Marked, QString& Path);
    bool GetFollowingPath(web::Element* Navi, web::Element* Marked, QString& Path);
    static bool MatchesNaviElement(const web::Element* Element, const TLxCommentElementRec& Rec);
    static bool MatchesMarkedElement(const web::Element* Element, const TLxCommentElementRec& Rec);
    web::Element* LocateMarkedElement(web::Element* NaviElement, const TLxCommentElementRec& Rec);
    web::Element* LocateUpward(web::Element* Element, const QString& Path, const TLxCommentElementRec& Rec);
    web::Element* LocateDownward(web::Element* Element, const QString& Path, const TLxCommentElementRec& Rec);
    web::Element* LocateForward(web::Element* Element, const QString& Path, const TLxCommentElementRec& Rec);
    web::Element* FindElement(const QString& Id);
    web::Element* FindMemoTarget(QString& Id, const TLxCommentElementRec& Rec);
    web::Element* FindMemoTargetById(const QString& MemoId, QString& Id);

    // ---- Anchors ----
    web::Element* FindMemoAnchor(const QString& MemoId);
    // The anchor of the memo, made when the page does not hold it yet; null when the
    // marked words are not found (the page is then as it was).
    web::Element* InsertMemoAnchor(const QString& MemoId, const QString& NaviId, const TLxCommentElementRec& Rec);
    // Takes the anchor's tags out of the page and keeps its content.
    bool RemoveMemoAnchor(web::Element* Anchor);
    static bool SplitAtText(TOstIEHtmlElementCollection* Tokens, const QString& Text, int Position, QString& Before,
                            QString& Marked, QString& After);
    // Every memo frame and anchor out of the page; the text stays.
    void ClearPageMemos();

    // ---- Frames ----
    web::Element* InsertMemoFrame(const QString& MemoId, const QString& Title, const TLxFramePlacement& Placement,
                                  web::Element* Container, const QString& ErrorNaviId, const QString& Text);
    // The element's rectangle, or its parent's when that fails; needs a ready document.
    bool GetElementRect(web::Element* Element, TOstHtmlElementRect& Rect);
    // The point a frame hangs from; with Wrapped, a point on the line where an element
    // running over several lines ends.
    static void GetAnchorPoint(const TOstHtmlElementRect& Rect, bool Wrapped, int& X, int& Y);
    void ComputeFramePlacement(web::Element* Anchor, const TLxMemoPlacement& Placement,
                               TLxFramePlacement& FramePlacement);
    // "width;cenx,topy;E"
    static void EncodePlacement(const TLxMemoPlacement& Placement, QString& Param);
    static bool DecodePlacement(const QString& Param, TLxMemoPlacement& Placement);
    bool UpdateMemo(const QString& MemoId, const QString& Text, bool Remove, bool SetText, bool SetPlacement,
                    const TLxMemoPlacement& Placement, const QString& NaviId);
    bool RemoveElement(web::Element* Element);
    void UpdateMemoPositions();
    static void GetFrameIds(const web::Element* Frame, QString& NaviId, QString& MemoId);
    void StoreFramePlacement(const QString& MemoId, const QString& NaviId, TLxMemoPlacement& Placement,
                             const TOstHtmlElementRect& FrameRect, web::Element* Frame);
    bool SetFrameClass(web::Element* Anchor, const QString& FromClass, const QString& ToClass);
    void ScrollToMemo(const QString& NaviId, const QString& MemoId);

    // ---- Capture ----
    bool CanCreateMemo();
    // A new memo from the selection: its file written and its anchor in the page; MemoId
    // empty (and no file left) when that failed.
    void CreateMemo(const QString& Manual, TLxCommentManualParam& Param, QString& MemoId, QString& FileName,
                    TLxCommentElementRec& Rec);
    std::unique_ptr<web::TextRange> GetMemoSelection();
    static web::Element* GetBlockElement(web::Element* Element);
    static bool IsInsideMemo(const web::Element* Element);
    bool CanMarkRange(web::TextRange* Range, web::Element* Block);
    bool SplitSelection(const QString& PageUrl, web::TextRange* Range, TLxHtmlSplitRec& Split, web::Element* Block);
    static bool WidenSelection(const TLxHtmlSplitRec& Split, int& Offset, QString& Text);
    void CreateMemoFile(const QString& Manual, const QString& PageUrl, QString& MemoId, QString& FileName,
                        TLxCommentManualParam& Param, const TLxCommentElementRec& Rec);
    static bool HasMemoToken(const TOstIEHtmlElementCollection* Tokens, bool FramesOnly);
    static bool HasBlockToken(const TOstIEHtmlElementCollection* Tokens, int First, int Last);
    static bool GetTextTokenRange(TOstIEHtmlElementCollection* Tokens, int& First, int& Last);

    // ---- Synchronisation and editing ----
    // Anchor and frame of one memo; PlacedId is the navigation id it hangs from (a
    // neighbour's when its own is gone), empty when nothing could be shown.
    void ShowMemo(const QString& MemoId, const QString& Title, QString& PlacedId, const TLxCommentElementRec& Rec,
                  const QString& NaviId, const QString& Text);
    // Several memos at once: every anchor is made first, then every frame is placed from
    // the page as the anchors left it, so that the page is laid out once for all of them.
    void ShowMemoList(std::vector<TLxMemoShowItem>& Memos);
    // The page's memos brought in line with Comments after a load or a change of the
    // tree. PlacedId: where the memo SelectId now hangs; Missing: some memo of the page
    // could not be read from its element file.
    void SyncPageMemos(const QString& PageNaviId, const QString& SelectId, QString& PlacedId, bool& Missing);
    bool ShowMemoById(const QString& MemoId);
    // The frame of a memo CreateMemo has just anchored; its element file goes when no
    // frame could be shown.
    bool ShowNewMemo(const QString& MemoId, const QString& Title, const TLxCommentElementRec& Rec,
                     const QString& Text);
    bool MoveMemo(const QString& MemoId, const QString& NaviId, const TLxMemoPlacement& Placement);
    bool SetMemoText(const QString& MemoId, const QString& Text);
    bool RemoveMemo(const QString& MemoId, bool DeleteFile);
    // Every memo of the page that Comments does not hold taken out of it.
    void RemoveOrphanMemos(bool HookEvents, bool DeleteFiles);

private:
    // Records on the comment where its memo was shown, as the page names it.
    static void NoteShownPlace(TLxCommentTreeItem* Item, const QString& PlacedId, const QString& PageUrl);

    // The body's elements in document order; empty without a document.
    QList<web::Element*> BodyElements();
};

class TLxMemoViewer : public TLxMemoFunctionViewer {
public:
    using TLxMemoFunctionViewer::TLxMemoFunctionViewer;
};

// A selection of 1 to 2048 characters once blanks and control characters are trimmed.
bool KesIsMemoTextLength(const QString& Text);
// The page size memo frames may use, in document pixels.
void KesGetPageExtent(TLxDisplayScaleView* View, int& Width, int& Height);
// "3.2.1" gives "3.2.1;3"; an id without "." stays as it is.
void KesExpandSectionId(const QString& Id, QString& Candidates);
bool KesIsIdInPage(const QString& Id, const QStringList& PageIds);
int KesPushIdSlot(const QString& Id, bool Append, TLxIdSlots& Slots);
void KesRemoveIdFromList(const QString& List, const QString& Id, QString& Result);
// Index in InText of the occurrence of Text nearest after Offset, looking at most Window
// characters back; -1 when none.
int KesFindTextNear(const QString& Text, const QString& InText, int Offset, int Window);
