#pragma once

// Panels that stack several document trees vertically, each under a caption bar that
// opens and closes it, with a splitter between neighbouring open trees. The event panel
// owns the stack, passes the tree settings to every tree, merges their events into one
// set, remembers the tree heights per combination of open sub-panels, re-arranges once
// the container's height has settled, and writes and reads the trees' checks as a
// check list.

#include "LxDocumentTreeView.h"
#include "OstSplitter.h"

#include "OstListUtl.h"
#include "kesLxBase.h"

#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclGraphics.h"

#include <QString>

#include <functional>
#include <memory>

enum TLxDocumentViewAutherMode { mdvamNONE, mdvamSTDDOCONLY, mdvamUSRDOCONLY, mdvamDOCBOTH };
enum TLxDocumentViewLangMode { mdvlmNONE, mdvlmONELANG, mdvlmTWOLANG };

using TLxDocumentViewChangePanelsEvent = std::function<void(TObject* Sender, bool AChangeShowPanel)>;

class TLxDocumentSubPanelItem;
class TLxDocumentSubPanelCollection;
class TLxDocumentViewCustomEventPanel;

constexpr vcl::TColor LxDocumentViewColor = 2236962;   // 34 in each channel
constexpr vcl::TColor LxDocumentPanelColor = 3355443;  // 51 in each channel
constexpr int LxDocumentViewBarHeight = 19;
constexpr int LxDocumentSplitterHeight = 4;

class TLxDocumentViewCustomPanel : public vcl::TCustomPanel {
public:
    explicit TLxDocumentViewCustomPanel(vcl::TComponent* AOwner);
    // Called after every font change.
    virtual void ApplyFont() {}

protected:
    void CMFontChanged(vcl::TMessage& Message) override;
};

class TLxDocumentViewBar : public TLxDocumentViewCustomPanel {
public:
    explicit TLxDocumentViewBar(vcl::TComponent* AOwner);

    const QString& GetBarCaption() const { return FBarCaption; }
    // Also the hint, shown only when not empty.
    void SetBarCaption(const QString& Value);
    bool GetOpened() const { return FOpened; }
    // The heights of the state before are stored, then the panel re-arranges in full.
    void SetOpened(bool Value);
    void Click() override;

    TLxDocumentSubPanelItem* Item = nullptr;

protected:
    void Paint() override;

private:
    QString FBarCaption;
    bool FOpened = false;
};

class TLxDocumentSubPanelSplitter : public TOstSplitter {
public:
    explicit TLxDocumentSubPanelSplitter(vcl::TComponent* AOwner);
    TLxDocumentSubPanelItem* Item = nullptr;
};

// Binds bar, tree and splitter of one sub-panel; owns all three.
class TLxDocumentSubPanelItem {
public:
    TLxDocumentSubPanelItem(TLxDocumentSubPanelCollection* ACollection, int AIndex,
                            TLxCustomDocumentTreeView* ATreeView, bool NoSplitter);
    ~TLxDocumentSubPanelItem();
    TLxDocumentSubPanelItem(const TLxDocumentSubPanelItem&) = delete;
    TLxDocumentSubPanelItem& operator=(const TLxDocumentSubPanelItem&) = delete;

    bool IsOpen() const { return Used && (!HasBar || Bar->GetOpened()); }
    bool CanSplit() const { return Splitter && HasBar && IsOpen(); }
    int GetShownHeight() const;
    // With Clear the pending flag is cleared (the layout reads it so).
    int GetLayoutHeight(bool Clear);
    int GetHeadHeight() const;
    void RememberHeight();
    void SetFont(vcl::TFont* Font);
    void HideAll();

    TLxDocumentSubPanelCollection* Collection;
    int Index;
    TLxDocumentViewBar* Bar = nullptr;
    TLxCustomDocumentTreeView* TreeView;
    TLxDocumentSubPanelSplitter* Splitter = nullptr;
    bool Used = false;
    bool HasBar = false;
    bool SplitterShown = false;
    int HeadHeight = 0;
    int Height = 0;
    int SavedHeight = -1;
    bool HeightPending = false;
};

class TLxDocumentSubPanelCollection {
public:
    explicit TLxDocumentSubPanelCollection(TLxDocumentViewCustomEventPanel* APanel);
    ~TLxDocumentSubPanelCollection();
    TLxDocumentSubPanelCollection(const TLxDocumentSubPanelCollection&) = delete;
    TLxDocumentSubPanelCollection& operator=(const TLxDocumentSubPanelCollection&) = delete;

    TLxDocumentSubPanelItem* AddSubPanel(TLxCustomDocumentTreeView* TreeView, int AuthorKind, bool NoSplitter);
    TLxDocumentSubPanelItem* GetItem(int Index) const;
    int Count() const { return int(FItems.size()); }
    void SetAllSavedHeights(int Value, bool Pending);
    void RememberAllHeights();
    void RepaintAll();
    TLxCustomDocumentTreeView* NextOpenTreeView(int Index) const;
    // "1" per open sub-panel, "0" per other.
    QString GetOpenPattern() const;
    // The container height, then ";" and each sub-panel's shown height.
    QString GetHeightsText() const;
    void StoreHeights();
    QString LookupHeights();
    // Stacks the sub-panels in the container of W x H.
    void LayoutSubPanels(int W, int H);

    TLxDocumentViewCustomEventPanel* Panel;
    TOstKeyValueList HeightMemory{false};

private:
    int PlaceItem(TLxDocumentSubPanelItem* Item, int Left, int Top, int Width, int Space, vcl::TAlign Align,
                  bool LastOpen);
    QList<TLxDocumentSubPanelItem*> FItems;
};

struct TKesSubDataResult;

class TLxDocumentViewCustomEventPanel : public TLxDocumentViewCustomPanel {
public:
    explicit TLxDocumentViewCustomEventPanel(vcl::TComponent* AOwner);
    ~TLxDocumentViewCustomEventPanel() override;

    TLxDocumentSubPanelCollection* GetSubPanels() const { return FSubPanels.get(); }
    // The sub-panel of an index (its high bit ignored), null when there is none.
    TLxDocumentSubPanelItem* GetSubPanel(int Index) const { return FSubPanels->GetItem(Index & 0x7F); }
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    void Rearrange(bool Full);
    void SetAllTreesState(bool Value);
    // The container: the parent, or the panel itself without one.
    int GetContainerHeight() const;
    void ApplyFont() override;
    bool IsAttached() const { return FAttached; }
    bool IsRearranging() const { return FRearranging; }

    TLxDocumentViewAutherMode GetAutherMode() const { return FAutherMode; }
    void SetAutherMode(TLxDocumentViewAutherMode Value);

    TLxCustomDocumentTreeView* DefaultTreeView = nullptr;
    bool PanelsChanged = false;
    int MeasuredHeight = 0;
    int LastHeight = 0;
    TLxLanguageSelection Language;

    // The tree settings, read from the first tree and written to all.
    int GetChangeDelay() const;
    void SetChangeDelay(int Value);
    TLxTreeItemClickMode GetClickMode() const;
    void SetClickMode(TLxTreeItemClickMode Value);
    bool GetViewShowHint() const;
    void SetViewShowHint(bool Value);
    TOstItemShowHintType GetItemShowHint() const;
    void SetItemShowHint(TOstItemShowHintType Value);
    int GetIndent() const;
    void SetIndent(int Value);
    int GetItemHeight() const;
    void SetItemHeight(int Value);
    bool GetCanEditing() const;
    void SetCanEditing(bool Value);
    bool GetSelectDefaultColor() const;
    void SetSelectDefaultColor(bool Value);
    vcl::TColor GetSelectEnterBackColor() const;
    void SetSelectEnterBackColor(vcl::TColor Value);
    vcl::TColor GetSelectLeaveBackColor() const;
    void SetSelectLeaveBackColor(vcl::TColor Value);
    vcl::TColor GetSelectEnterTextColor() const;
    void SetSelectEnterTextColor(vcl::TColor Value);
    vcl::TColor GetSelectLeaveTextColor() const;
    void SetSelectLeaveTextColor(vcl::TColor Value);

    // The check states of all trees into a new check-list file, and back.
    virtual bool ExportCheckList(TKesSubDataResult& Result);
    virtual bool ImportCheckList(const QString& Name, TLxDocumentTreeCollection* DocumentsTree);

    TLxDocumentViewChangePanelsEvent OnChangePanels;
    TLxTypesClickedCheckbox OnClickedCheckbox;
    TLxTreeItemClickEvent OnItemClick;
    vcl::TTVChangedEvent OnEnterItem;
    vcl::TNotifyEvent OnSetFocus;
    vcl::TNotifyEvent OnKillFocus;
    TOstTreeViewNodeEvent OnEndedDragDrop;
    TLxTypesPopupClickEvent OnPopupClick;
    TLxTypesPopupListEvent OnPopupManuals;
    vcl::TTVChangedEvent OnChange;
    vcl::TDragOverEvent OnDragOver;
    vcl::TKeyEvent OnKeyDown;
    vcl::TKeyPressEvent OnKeyPress;
    TOstTreeViewPopupMenuEvent OnPopupMenu;

    // How many posted checks the wait for a stable size makes (2 as the system does).
    int SettleCount = 2;

    // The bar's splitter handlers.
    void SplitterMoved(TObject* Sender);
    void SplitterPaint(TObject* Sender);
    // Binds the tree's events to the panel's.
    void BindTree(TLxCustomDocumentTreeView* Tree);

protected:
    // A kind sets the bar captions and each sub-panel's use and bar.
    virtual void ArrangeSubPanels() = 0;
    // A model title panel writes its types twice and keeps seen lists on import.
    virtual bool IsModelTitlePanel() const { return false; }
    void CreateWnd() override;
    void DestroyWnd() override;
    void Resize() override;
    void Dispatch(vcl::TMessage& Message) override;

    std::unique_ptr<TLxDocumentSubPanelCollection> FSubPanels;

private:
    void Attach(bool Value);
    void PostWait(int Count);
    // The first tree's value, or Default without one; and Value given to every tree.
    template <class T, class Get>
    T ReadFirst(Get Getter, T Default) const;
    template <class Set>
    void WriteAll(Set Setter);
    bool FAttached = false;
    bool FRearranging = false;
    bool FWaitPosted = false;
    int FUpdateCount = 0;
    TLxDocumentViewAutherMode FAutherMode = mdvamNONE;
};

// "WM_DOCUMENTVIEW_WAITRESIZE", registered once per process.
win::UINT KesDocumentViewWaitResizeMessage();
