#pragma once

// The page view of one manual tab: the display scale view with the viewer's page logic.
// After a page has loaded, the tab binds the hover handlers of pop-up note links and memo
// elements, highlights search words and asks which navigation anchor stands at the top
// of the visible area. Pop-up notes are placed beside the pointer while it hovers over
// their link; the user's memos live in the page through the memo viewer and the drag
// element, which the view owns; the anchors of the page are kept with their offsets so
// that the tab can follow the scroll position in the topics tree; and copied or found
// text never holds the end-of-text mark the local web server puts at the end of a page.

#include "LxContentDragElement.h"
#include "LxDisplayScaleView.h"
#include "LxMemoViewer.h"
#include "OstListUtl.h"

#include "VclControls.h"
#include "WebDocument.h"
#include "WebTextRange.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TLxTopicsTreeView;

using TLxContentViewChangeCommentEvent = std::function<void(win::TObject* Sender, TLxContentDragElement* ADragElement)>;
using TLxContentViewCopyEvent = std::function<void(win::TObject* Sender, const QString& ACopyText)>;

// One anchor of the shown page: its id and its vertical offset in document pixels.
class TLxContentNaviIDItem : public TObject {
public:
    TLxContentNaviIDItem(const QString& AId, int ATop);

    QString Id;
    int Top = 0;
    // The id holds no ".": it names a topic.
    bool IsTopicId = false;
    // Starts as IsTopicId; cleared when the topics tree does not hold the topic.
    bool InTopicsTree = false;
};

class TLxContentNaviIDCollection : public TOstObjectCollection {
public:
    TLxContentNaviIDItem* Add(const QString& Id, int Top);
    TLxContentNaviIDItem* GetItem(int Index) const { return ItemAs<TLxContentNaviIDItem>(Index); }
};

class TLxContentView : public TLxDisplayScaleView {
public:
    explicit TLxContentView(vcl::TComponent* AOwner);
    ~TLxContentView() override;

    // ---- Events ----
    // The drag element has moved or resized a memo frame.
    TLxContentViewChangeCommentEvent OnChangeComment;
    // 800 ms after a button was released or double-clicked in the page, and after every
    // hover event the view handles.
    vcl::TNotifyEvent OnChangeSelectText;
    // The text that goes to the clipboard.
    TLxContentViewCopyEvent OnCopy;

    // ---- Owned members ----
    TLxMemoViewer* GetMemoViewer() const { return MemoViewer.get(); }
    TLxContentNaviIDCollection* GetNaviIds() const { return NaviIds.get(); }
    TLxContentDragElement* GetDragElement() const { return DragElement.get(); }
    // The tab's topics tree; set by the tab.
    TLxTopicsTreeView* TopicsView = nullptr;

    // ---- Page set-up ----
    // The first element id of the body that is not an end anchor; empty when none.
    void GetFirstNaviId(QString& Id);
    // The last element id of the body that is not an end anchor (ids after them count).
    void GetLastNaviId(QString& Id);
    void HookElementEvents();
    void CollectNaviAnchors();
    bool HasNaviId(const QString& Id);

    // ---- Scroll following ----
    void GetTopNaviId(bool Force, QString& Id);
    void GetVisibleNaviId(QString& Id);
    int GetTopicAnchorCount() const;
    void GetTopicAnchor(int Index, QString& Id) const;
    const QString& GetCurrentTopicId() const { return CurrentTopicId; }

    // ---- Memos ----
    void CancelMemoDrag();
    bool QueryCanAddMemo();
    virtual void UpdateMemoPositions();
    virtual void DoChangeComment();
    void DoChangeSelectText();

    // ---- Search-word highlight ----
    // RowMode colours the table row IdA; otherwise the words are highlighted, within the
    // range IdA to IdB (or the elements of IdList) when one is given.
    void Highlight(const QStringList& Words, const QString& IdList, const QString& IdA, const QString& IdB,
                   bool RowMode, bool FirstOnly, web::Element*& FirstElement);
    void HighlightWords(const QStringList& Words, const QString& IdList, const QString& IdA, const QString& IdB,
                        bool FirstOnly, web::Element*& FirstElement);
    // An empty Colour takes the row's colour away.
    void HighlightTableRow(const QString& RowId, const QString& Colour, web::Element*& Element);
    void ResetMarkup();
    bool GetMarkupPending() const { return MarkupPending; }
    const QString& GetMarkedRowId() const { return MarkedRowId; }

    // ---- The selection notice ----
    bool GetSelectCheckPending() const { return SelectCheckPending; }
    // Milliseconds on the control's clock (Clock when set).
    qint64 GetSelectCheckTime() const { return SelectCheckTime; }
    // How long after a button release the notice comes, in milliseconds.
    int SelectCheckDelay = 800;

    // ---- Overrides of the browser control ----
    void CopyToClipboard() override;
    // The range's text cut before the end-of-text mark; FlattenLines makes one line.
    QString GetRangeText(web::TextRange* Range, bool FlattenLines) override;
    // Hits inside pop-up notes are refused.
    void DoQueryFindRange(web::TextRange* ATxtRange, web::Element* AElement, bool& AFinded) override;
    void DoKeyScanTick() override;
    void DoInvokeHtmlEvent(web::Event* EventObj, web::Element* Element, const QString& EventType,
                           TOstInvokeEventRec& Params) override;

    // The scroll top and id the last full GetTopNaviId saw; -100 forces a full run.
    int LastScrollTop = -100;
    QString LastTopId;

protected:
    void WndProc(vcl::TMessage& Message) override;
    void DoZoomed() override;
    void DoResize() override;

    // The wrapper with a ready document, else null.
    TOstHTMLDocument* ReadyDocument() const;

private:
    void PlacePopup(web::Element* Note, bool FromPuid);
    web::Element* FindPopupByPuid(web::Element* Link);
    void SwitchMemoFrames(web::Element* Element, const QString& FromClass, const QString& ToClass);
    qint64 ClockNow() const;

    std::unique_ptr<TLxMemoViewer> MemoViewer;
    std::unique_ptr<TLxContentNaviIDCollection> NaviIds;
    std::unique_ptr<TLxContentDragElement> DragElement;
    // Not owning: entries of NaviIds.
    std::unique_ptr<QList<TLxContentNaviIDItem*>> TopicAnchors;
    QString CurrentTopicId;
    bool MarkupPending = false;
    QString MarkedRowId;
    bool SelectCheckPending = false;
    qint64 SelectCheckTime = 0;
};

// Element or an ancestor has the class "popup"; False for null.
bool KesIsInPopup(web::Element* Element);
// Element itself or its nearest ancestor of that class (ignoring case); null when none.
void KesFindClassAncestor(web::Element* Element, const QString& ClassName, web::Element*& Found);
