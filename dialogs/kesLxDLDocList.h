#pragma once

// What can be downloaded: the manuals of a fetched document list, the folder tree a page
// shows them in with its check marks, the flat list of its visible rows, and the viewer
// version that is offered. The version rank decides whether a listed manual is newer
// than the stored one. The local name of every downloaded file comes from one routine.

#include "OstListUtl.h"

#include "VclGraphics.h"

#include "WinTypes.h"

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

class TOstMLNode;
class TLxDlTreeCollection;

// The file a download of Url is stored as: the name after its last "/" or "\" with the
// query and fragment cut off, trimmed; empty unless Url is an http or https address and
// the name stays inside its folder (not empty, no leading dot, no control character).
QString KesDownloadFileOfUrl(const QString& Url);
// Whether Url is an http:// or https:// address (any case).
bool KesIsDownloadUrl(const QString& Url);
// Whether Name can be a file of the download folders as it stands: not empty, no path
// delimiter, no leading dot, no control character.
bool KesIsDownloadFileName(const QString& Name);

// The rank of a manual's version letters (trimmed, upper case): 0 for an empty text or
// "-" (not stored); otherwise a longer text ranks above a shorter one, and texts of one
// length by their characters from the first. Exact up to 9 characters; longer texts
// rank above them all.
qint64 KesVersionRank(const QString& Text);

// Manual states.
constexpr win::BYTE dlmsUNKNOWN = 0;
constexpr win::BYTE dlmsUPDATE = 1;
constexpr win::BYTE dlmsCURRENT = 2;
constexpr win::BYTE dlmsNEW = 3;

class TLxDlManualItem : public TObject {
public:
    // From a list element: its name, ver and url attributes and its title child.
    explicit TLxDlManualItem(TOstMLNode* Node = nullptr);

    bool IsValid() const;
    // The state follows from the stored version against the listed one; a current
    // manual can no longer be chosen.
    void SetInstalledVersion(const QString& Version);
    // 1 neither selectable nor checked, 2 checked only, 3 selectable only, 4 both.
    int CheckImage() const;
    // 6 update, 7 current, 8 new, else 0.
    int StateImage() const;
    // The package's local file name (KesDownloadFileOfUrl of the url).
    QString PackageFileName() const;

    QString ModelKey;
    QString Name;
    QString InstalledVersion = QStringLiteral("-");
    QString ListVersion;
    QString Url;
    QString Title;
    win::BYTE State = dlmsUNKNOWN;
    bool Selectable = true;
    bool Checked = false;
};

class TLxDlManualCollection : public TOstObjectCollection {
public:
    TLxDlManualItem* GetItem(int Index) const { return ItemAs<TLxDlManualItem>(Index); }
    TLxDlManualItem* AddNode(TOstMLNode* Node);
    // Every manual in state 0 takes State and is selectable only for 1 and 3.
    void SetUnknownStates(win::BYTE State);
    void CheckAll();
    void UncheckAll();
    // The next manual from From on whose model key equals Model (any case); From moves
    // past it.
    TLxDlManualItem* FindByModel(const QString& Model, int& From) const;
    bool AnySelectable() const;
    bool AnyChecked() const;
    // Removes every current manual.
    void RemoveCurrent();
};

class TLxDlTreeItem : public TObject {
public:
    // Depth from the chain of parents of Collection; visible at depth 0.
    TLxDlTreeItem(TLxDlTreeCollection* Collection, TLxDlManualItem* Manual, const QString& Caption);
    ~TLxDlTreeItem() override;

    void Expand(bool Recursive);
    void Collapse(bool Recursive);
    void Check();
    void Uncheck();
    bool IsExpanded() const;
    // Recomputed and stored: a leaf's manual is selectable, a folder has an enabled child.
    bool IsEnabled();
    win::BYTE CheckState() const;
    int CheckImage() const;
    int StateImage() const;
    // The captions from the top down to this item, joined by TAB.
    QString Path() const;
    // Caption and depth of every item from this one down whose state is not 0.
    void CollectChecked(QList<QPair<QString, int>>& List) const;
    void RestoreChecked(const QList<QPair<QString, int>>& List, int From);

    TLxDlTreeCollection* GetCollection() const { return FCollection; }
    TLxDlTreeCollection* GetChildren() const { return FChildren; }
    TLxDlTreeItem* GetParent() const;
    bool HasChildren() const;

    QString Caption;
    int Depth = 0;
    TLxDlManualItem* Manual = nullptr; // not owned
    bool Expanded = false;
    bool Visible = false;
    bool Enabled = true;
    win::BYTE State = 0;
    vcl::TRect ExpanderRect{-1, -1, -1, -1};
    vcl::TRect CheckRect{-1, -1, -1, -1};
    vcl::TRect CaptionRect{-1, -1, -1, -1};
    bool CaptionTruncated = false;

private:
    friend class TLxDlTreeCollection;
    void Propagate();
    void UpdateVisibility();
    bool CheckTo(bool Checked);

    TLxDlTreeCollection* FCollection;
    TLxDlTreeCollection* FChildren;
};

class TLxDlTreeCollection : public TOstObjectCollection {
public:
    explicit TLxDlTreeCollection(TLxDlTreeItem* Parent = nullptr) : FParent(Parent) {}

    TLxDlTreeItem* GetItem(int Index) const { return ItemAs<TLxDlTreeItem>(Index); }
    TLxDlTreeItem* GetParent() const { return FParent; }
    int GetLeafCount() const { return FLeafCount; }
    // Leaves first, sorted by caption (locale order, case-sensitive), then folders.
    TLxDlTreeItem* AddItem(const QString& Caption, TLxDlManualItem* Manual);
    TLxDlTreeItem* FindFolder(const QString& Caption, bool IncludeLeaves) const;
    // Path's TAB-separated captions from this collection down; with Expand the folders
    // on the way are opened. Null when a part is missing.
    TLxDlTreeItem* FindPath(const QString& Path, bool Expand) const;
    // Pre-order over the whole tree of this collection.
    TLxDlTreeItem* NextInOrder(TLxDlTreeItem* Item) const;
    TLxDlTreeItem* PreviousInOrder(TLxDlTreeItem* Item) const;
    void RecomputeChecks();
    bool AnyEnabled();
    // Deletes the leaves whose manual is not in Keep and the folders left empty; the
    // leaves that remain.
    int PruneToManuals(const QList<TLxDlManualItem*>& Keep);

    void Delete(int Index) override;
    void Clear() override;

private:
    TLxDlTreeItem* FParent;
    int FLeafCount = 0;
};

// The rows of a tree that are visible now, in display order (not owned).
class TLxDlTreeViewCollection {
public:
    int GetCount() const { return int(FRows.size()); }
    TLxDlTreeItem* GetItem(int Index) const { return Index >= 0 && Index < GetCount() ? FRows[Index] : nullptr; }
    // The index at which Select stands, or -1.
    int Rebuild(const TLxDlTreeCollection* Roots, TLxDlTreeItem* Select);
    int ExpandAll(TLxDlTreeCollection* Roots, TLxDlTreeItem* Select);
    int CollapseAll(TLxDlTreeCollection* Roots, TLxDlTreeItem* Select);
    int ExpandItem(TLxDlTreeItem* Item, const TLxDlTreeCollection* Roots, bool Recursive);
    int CollapseItem(TLxDlTreeItem* Item, const TLxDlTreeCollection* Roots, bool Recursive);
    int IndexOfPath(const QString& Path) const;

private:
    QList<TLxDlTreeItem*> FRows;
};

// The viewer version that the version list offers.
class TLxDlViewerVersionMgr {
public:
    TLxDlViewerVersionMgr();
    void Clear();
    bool LoadFromFile(const QString& FileName);
    win::BYTE CompareWithInstalled();
    // Newer within the installed major version, or nothing installed.
    bool IsNewer() const { return FCompared == 3 || FCompared == 4; }
    void SetTaskValues(const QString& ArcRoot, const QString& InstLid, const QString& ActvLid);
    const QString& InstalledVersion() const { return FInstalledVersion; }
    const QString& InstalledVersionText() const { return FInstalledText; }

    QString SoftwareVersion;
    QString FilePath;
    QString ComparableVersion;
    QString FileName;
    QString ArchiveRoot;
    bool UpdateChosen = false;
    QString TaskArcRoot;
    QString TaskInstLid;
    QString TaskActvLid;

private:
    QString FInstalledVersion;
    QString FInstalledText;
    win::BYTE FCompared = 0;
};
