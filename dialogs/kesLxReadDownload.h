#pragma once

// The list views of the download dialog: the tree of a page's downloadable manuals and
// the single row of the offered viewer version. Both draw every row themselves from the
// download model; the list holds no items of its own, only their number. The images of
// the rows (check boxes, manual states, expanders) are one pair of lists per process.

#include "VclComCtrls.h"

#include "WinTypes.h"

#include <QString>

class TLxDlTreeCollection;
class TLxDlTreeItem;
class TLxDlTreeViewCollection;
class TLxDlViewerVersionMgr;

namespace vcl {
class TImageList;
class TTabSheet;
} // namespace vcl

// 0 empty, 1 disabled empty box, 2 disabled checked box, 3 empty box, 4 checked box,
// 5 partly checked box, 6 manual with an update, 7 current manual, 8 new manual.
vcl::TImageList* KesDownloadItemImages();
// 0 collapsed, 1 expanded.
vcl::TImageList* KesDownloadStateImages();

class TLxReadCustomDownloadView : public vcl::TCustomListView {
public:
    explicit TLxReadCustomDownloadView(vcl::TComponent* AOwner);

    int ImageSize() const { return FImageSize; }
    void DoChangeChecked();

    vcl::TNotifyEvent OnChangeChecked;

protected:
    virtual void ItemClick(int Row, int X, int Y) { (void)Row, (void)X, (void)Y; }
    virtual void ItemHover(int Row, int X, int Y) { (void)Row, (void)X, (void)Y; }
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void DoEnter() override;

    int FImageSize;
};

class TLxReadDownloadListTreeView : public TLxReadCustomDownloadView {
public:
    explicit TLxReadDownloadListTreeView(vcl::TComponent* AOwner);
    ~TLxReadDownloadListTreeView() override;

    void SetupColumns(int Width);
    // Shows Roots (null: nothing) with the item at SelectPath selected, its folders opened.
    void Show(TLxDlTreeCollection* Roots, const QString& SelectPath);
    void ExpandAll();
    void CollapseAll();
    int ExpandRow(int Index, bool Recursive);
    int CollapseRow(int Index, bool Recursive);
    int SelectItem(TLxDlTreeItem* Item);
    void SetSelectedCheck(bool Check);
    bool SelectedChecked() const;
    void SetSheets(vcl::TTabSheet* PageSheet, vcl::TTabSheet* LanguageSheet);
    bool IsOnActivePage() const;

    TLxDlTreeCollection* GetRoots() const { return FRoots; }
    TLxDlTreeViewCollection* GetRows() const { return FRows; }
    TLxDlTreeItem* SelectedItem() const;
    // Toggles the check of the row's item as a click on its box does.
    void ToggleRow(int Index);
    int GetMinFirstWidth() const { return FMinFirstWidth; }

    QString ColumnManualName;
    QString ColumnManualNo;
    QString ColumnStoreVersion;
    QString ColumnNewVersion;

protected:
    void ItemClick(int Row, int X, int Y) override;
    void ItemHover(int Row, int X, int Y) override;
    void DblClick() override;
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;

private:
    void DrawRow(vcl::TListItem* Item, vcl::TRect Rect, vcl::TOwnerDrawState State);
    void SetRowCount(int Select);
    void ScrollRows(int Rows);

    TLxDlTreeViewCollection* FRows;
    TLxDlTreeCollection* FRoots = nullptr;
    int FLayoutWidth = -1;
    int FMinFirstWidth = 0;
    vcl::TTabSheet* FPageSheet = nullptr;
    vcl::TTabSheet* FLanguageSheet = nullptr;
};

class TLxReadDownloadListVersionView : public TLxReadCustomDownloadView {
public:
    explicit TLxReadDownloadListVersionView(vcl::TComponent* AOwner);

    void Bind(TLxDlViewerVersionMgr* VersionMgr, bool Available);
    void SetNewerAvailable(bool Value);
    bool GetNewerAvailable() const { return FNewer; }
    bool GetChecked() const { return FChecked; }
    void SetChecked(bool Value) { FChecked = Value; }
    bool GetBlocked() const { return FBlocked; }
    void SetBlocked(bool Value) { FBlocked = Value; }
    // Toggles the check, only while a newer version is offered and the row is not blocked.
    void Toggle();
    vcl::TRect CheckRect() const { return FCheckRect; }

    QString ColumnName;
    QString ColumnCurVersion;
    QString ColumnNewVersion;

protected:
    void ItemClick(int Row, int X, int Y) override;
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;

private:
    void DrawRow(vcl::TListItem* Item, vcl::TRect Rect, vcl::TOwnerDrawState State);

    TLxDlViewerVersionMgr* FVersionMgr = nullptr;
    bool FChecked = false;
    bool FNewer = false;
    bool FBlocked = false;
    vcl::TRect FCheckRect{-1, -1, -1, -1};
};
