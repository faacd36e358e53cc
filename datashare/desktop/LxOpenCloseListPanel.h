#pragma once

// A collapsible list panel: a title bar button that opens and closes it and, below it, a
// report-style list view whose rows are asked for as they are drawn. Several of them stack
// like an accordion in the change-list dialog.

#include "DSDiffManualManager.h"

#include "OstBtnCtl.h"

#include "VclComCtrls.h"
#include "VclControls.h"

#include <QString>

#include <memory>

namespace vcl {
class TImageList;
}

// The title bar of a list panel; with ShowPlusMinus a plus (closed) or minus (open) sign
// stands left of the caption.
class TLxOpenCloseTitleBarButton : public TOstButtonControl {
public:
    explicit TLxOpenCloseTitleBarButton(vcl::TComponent* AOwner);

    bool GetOpened() const { return FOpened; }
    void SetOpened(bool Value);
    bool GetShowPlusMinus() const { return FShowPlusMinus; }
    void SetShowPlusMinus(bool Value);

    // The width of the square that holds the sign.
    static constexpr int SignBoxWidth = 25;

protected:
    void DrawClientText(const vcl::TRect& Rect, TOstButtonStatus AStatus, const QString& Text) override;

private:
    bool FOpened = false;
    bool FShowPlusMinus = false;
};

// The list view of a panel: owner data, filled through the difference manager's Bind.
class TLxOpenCloseListView : public vcl::TListView, public TDSVirtualListView {
public:
    explicit TLxOpenCloseListView(vcl::TComponent* AOwner);
    void SetVirtualRows(int Count, TRowSource Source) override;
    // The text of a cell; empty outside the rows or columns.
    QString CellText(int Row, int Column) const;

private:
    TRowSource FSource;
};

class TLxOpenCloseListPanel : public vcl::TCustomControl {
public:
    explicit TLxOpenCloseListPanel(vcl::TComponent* AOwner);
    ~TLxOpenCloseListPanel() override;

    bool GetOpened() const { return FOpened; }
    void SetOpened(bool Value);
    // 0 the title, 1..3 the captions of the columns.
    QString GetText(int Index) const;
    void SetText(int Index, const QString& Value);
    QString Title() const { return GetText(0); }
    void SetTitle(const QString& Value) { SetText(0, Value); }

    TLxOpenCloseTitleBarButton* TitleButton() const { return FButton; }
    TLxOpenCloseListView* ListView() const { return FListView; }
    int TitleHeight() const;
    // The open panel's least height: its title and one row.
    int OpenMinHeight() const;

    // Row and column whose text is the list view's hint now; -1 when none.
    int HintItem() const { return FHintItem; }
    int HintColumn() const { return FHintColumn; }

    vcl::TNotifyEvent OnOpenPanel;

    // The registered message by which the panel defers its refits to its own queue.
    static win::UINT ResizeMessage();

protected:
    void WndProc(vcl::TMessage& Message) override;
    void CreateWnd() override;

private:
    void LayoutPanel();
    void ListViewResized();
    void FitFirstColumn();
    void ListMouseMove(vcl::TShiftState Shift, int X, int Y);
    void CheckHint(int X, int Y);

    bool FDestroying = false;
    int FLastListWidth = -1;
    win::LPARAM FResizeCounter = 0;
    vcl::TPoint FMousePos{-1, -1};
    int FHintItem = -1;
    int FHintColumn = -1;
    bool FOpened = false;
    QString FTexts[4];
    TLxOpenCloseTitleBarButton* FButton = nullptr;
    TLxOpenCloseListView* FListView = nullptr;
    std::unique_ptr<vcl::TImageList> FImages;
};
