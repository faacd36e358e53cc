/*
 * Turns a parsed manual list into manual items, ranks their versions against the installed ones,
 * and shows them as leaves of a sorted folder tree. A leaf's check mark lives in its manual, while
 * a folder's mark, enabled flag and visibility are stored values, refreshed by walks up or down
 * the tree. The row list is a flat snapshot of the visible items and has to be rebuilt when the
 * tree changes. The viewer version part stands apart: it loads the offered version from a file,
 * and only a later comparison with the installed one decides whether it is newer.
 */
#include "kesLxDLDocList.h"

#include "OstMLUtl.h"
#include "OstRegUtl.h"
#include "OstIOUtl.h"
#include "kesLxCompanion.h"
#include "kesLxReadDlgUtl.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// The name after the last "/" or "\" of Text; Text itself without either.
QString LastPathPart(const QString& Text)
{
    // Either delimiter may be absent, which gives -1, so the larger index is the last delimiter of
    // both kinds.
    const qsizetype slash = std::max(Text.lastIndexOf(QLatin1Char('/')), Text.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? Text : Text.mid(slash + 1);
}

// One more than the highest character rank of 36, so a character never carries into the place
// before it.
constexpr qint64 kRankBase = 37;
constexpr int kRankDigits = 9;

qint64 RankPower(int Exponent)
{
    qint64 power = 1;
    for (int k = 0; k < Exponent; ++k)
        power *= kRankBase;
    return power;
}

// 1..10 for digits, 11..36 for letters, 0 for anything else: a letter follows every digit.
qint64 RankOf(QChar C)
{
    if (C >= QLatin1Char('0') && C <= QLatin1Char('9'))
        return C.unicode() - '0' + 1;
    if (C >= QLatin1Char('A') && C <= QLatin1Char('Z'))
        return C.unicode() - 'A' + 11;
    return 0;
}

// Leaf or folder state from the children: 1 all checked, 2 mixed, 0 none checked.
win::BYTE Aggregate(TLxDlTreeItem* Item, bool Deep)
{
    // With Deep the folders below are recomputed first and their stored states overwritten;
    // without it the children's states are taken as they stand. An item without children gives 0.
    bool someChecked = false;
    bool someUnchecked = false;
    TLxDlTreeCollection* children = Item->GetChildren();
    for (int i = 0; i < children->GetCount(); ++i) {
        TLxDlTreeItem* child = children->GetItem(i);
        // Has to come before CheckState is read, which returns the stored State for a folder.
        if (Deep && child->HasChildren())
            child->State = Aggregate(child, true);
        const win::BYTE state = child->CheckState();
        someChecked = someChecked || state == 1 || state == 2;
        someUnchecked = someUnchecked || state == 0 || state == 2;
        // Mixed is final, so the shallow pass can stop here; the deep pass goes on because the
        // remaining folders still need their own states refreshed.
        if (!Deep && someChecked && someUnchecked)
            break;
    }
    if (someChecked)
        return someUnchecked ? 2 : 1;
    return 0;
}

// The item that a pre-order walk visits last within Item's subtree; Item itself when it has no
// children.
TLxDlTreeItem* DeepestLast(TLxDlTreeItem* Item)
{
    while (Item && Item->HasChildren())
        Item = Item->GetChildren()->GetItem(Item->GetChildren()->GetCount() - 1);
    return Item;
}

// Appends in pre-order. A hidden item is skipped together with its subtree, which relies on
// UpdateVisibility hiding everything below a hidden item. Found is the row Select is about to take
// and stays untouched when Select is not met.
void AppendVisible(QList<TLxDlTreeItem*>& Rows, const TLxDlTreeCollection* Items, TLxDlTreeItem* Select, int& Found)
{
    for (int i = 0; i < Items->GetCount(); ++i) {
        TLxDlTreeItem* item = Items->GetItem(i);
        if (!item->Visible)
            continue;
        if (item == Select)
            Found = int(Rows.size());
        Rows.append(item);
        AppendVisible(Rows, item->GetChildren(), Select, Found);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Local names and versions

bool KesIsDownloadUrl(const QString& Url)
{
    return Url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           Url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool KesIsDownloadFileName(const QString& Name)
{
    // The leading dot test also turns away "." and "..", which name folders.
    if (Name.isEmpty() || Name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : Name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

QString KesDownloadFileOfUrl(const QString& Url)
{
    const QString url = Url.trimmed();
    if (!KesIsDownloadUrl(url))
        return QString();
    QString path = url;
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);
    // "http://host" alone names no file.
    if (path.indexOf(QLatin1Char('/'), path.indexOf(QLatin1String("//")) + 2) < 0)
        return QString();
    // An address that ends in a slash leaves an empty name here, which the name check turns into
    // an empty result.
    const QString name = LastPathPart(path).trimmed();
    return KesIsDownloadFileName(name) ? name : QString();
}

qint64 KesVersionRank(const QString& Text)
{
    const QString text = Text.trimmed().toUpper();
    if (text.isEmpty() || text == QLatin1String("-"))
        return 0;
    // The length is the leading place of the rank, above all nine characters. The cap of 1000
    // keeps the product near 1.3e17, well inside 64 bits.
    const int length = int(std::min<qsizetype>(text.size(), 1000));
    qint64 rank = qint64(length) * RankPower(kRankDigits);
    // "B" gives 1 * 37^9 + 12 * 37^8 and "AA" gives 2 * 37^9 plus its letters, so "AA" ranks above
    // any single letter. Characters after the ninth add nothing but their share in the length.
    for (int i = 0; i < kRankDigits && i < length; ++i)
        rank += RankOf(text.at(i)) * RankPower(kRankDigits - 1 - i);
    return rank;
}

// ---------------------------------------------------------------------------------------
// Manuals

TLxDlManualItem::TLxDlManualItem(TOstMLNode* Node)
{
    // Without a node the item keeps its defaults: state unknown, selectable, and not valid.
    if (!Node)
        return;
    TOstMLAttributes* attributes = Node->GetAttributes();
    Name = attributes->GetValue(QStringLiteral("name"));
    // Hyphens and case are dropped so that different spellings of a model meet in one key.
    ModelKey = QString(Name).remove(QLatin1Char('-')).trimmed().toUpper();
    ListVersion = attributes->GetValue(QStringLiteral("ver")).trimmed().toUpper();
    Url = attributes->GetValue(QStringLiteral("url")).trimmed();
    // Without a usable name, name and key come from the url's file name. With version "C" and a
    // url ending in "/AB-12C.zip", Name becomes "AB-12C" and ModelKey "AB12C", then "AB12" once
    // the version is chopped. If the file name does not end in the version, the key stays empty
    // and IsValid rejects the item.
    if (Name.trimmed().isEmpty()) {
        Name.clear();
        ModelKey.clear();
        if (Url.contains(QLatin1Char('/')) || Url.contains(QLatin1Char('\\'))) {
            QString part = LastPathPart(Url).trimmed();
            const qsizetype dot = part.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                part.truncate(dot);
            Name = part.trimmed().toUpper();
            ModelKey = QString(Name).remove(QLatin1Char('-')).trimmed().toUpper();
            // The file name is the model followed by the version.
            if (ModelKey.endsWith(ListVersion))
                ModelKey.chop(ListVersion.size());
            else
                ModelKey.clear();
        }
    }
    if (TOstMLNode* title = Node->FindElement(QStringLiteral("title"), true))
        Title = title->GetInnerText().trimmed().remove(QStringLiteral("\r\n"));
}

bool TLxDlManualItem::IsValid() const
{
    return !ModelKey.isEmpty() && !ListVersion.isEmpty() && !Name.isEmpty() && !Url.isEmpty() && !Title.isEmpty();
}

void TLxDlManualItem::SetInstalledVersion(const QString& Version)
{
    InstalledVersion = Version;
    // Ranks are compared, not texts: stored "B" against listed "C" is an update, stored "AA"
    // against listed "B" is current, and "-" is new. Only the current case touches Selectable, and
    // Checked is left alone, which is why AnyChecked tests both flags.
    const qint64 installed = KesVersionRank(Version);
    if (installed <= 0)
        State = dlmsNEW;
    else if (installed < KesVersionRank(ListVersion))
        State = dlmsUPDATE;
    else {
        State = dlmsCURRENT;
        Selectable = false;
    }
}

int TLxDlManualItem::CheckImage() const
{
    if (Selectable)
        return Checked ? 4 : 3;
    return Checked ? 2 : 1;
}

int TLxDlManualItem::StateImage() const
{
    switch (State) {
    case dlmsUPDATE:
        return 6;
    case dlmsCURRENT:
        return 7;
    case dlmsNEW:
        return 8;
    default:
        return 0;
    }
}

QString TLxDlManualItem::PackageFileName() const
{
    return KesDownloadFileOfUrl(Url);
}

TLxDlManualItem* TLxDlManualCollection::AddNode(TOstMLNode* Node)
{
    // The item is added whether or not the node was complete, so the caller has to ask IsValid.
    auto* manual = new TLxDlManualItem(Node);
    Add(manual);
    return manual;
}

void TLxDlManualCollection::SetUnknownStates(win::BYTE State)
{
    for (int i = 0; i < GetCount(); ++i) {
        TLxDlManualItem* manual = GetItem(i);
        // States already settled by SetInstalledVersion are kept.
        if (manual->State != dlmsUNKNOWN)
            continue;
        manual->State = State;
        manual->Selectable = State == dlmsUPDATE || State == dlmsNEW;
    }
}

void TLxDlManualCollection::CheckAll()
{
    // Only the manuals change here. Folder states of a tree showing them are out of date until
    // RecomputeChecks runs.
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Selectable)
            GetItem(i)->Checked = true;
}

void TLxDlManualCollection::UncheckAll()
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Selectable)
            GetItem(i)->Checked = false;
}

TLxDlManualItem* TLxDlManualCollection::FindByModel(const QString& Model, int& From) const
{
    // To visit every manual of a model, start with From at 0 and pass it back unchanged until null
    // is returned. A miss sets From to the count, so a further call ends at once.
    for (int i = std::max(From, 0); i < GetCount(); ++i)
        if (GetItem(i)->ModelKey.compare(Model, Qt::CaseInsensitive) == 0) {
            From = i + 1;
            return GetItem(i);
        }
    From = GetCount();
    return nullptr;
}

bool TLxDlManualCollection::AnySelectable() const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Selectable)
            return true;
    return false;
}

bool TLxDlManualCollection::AnyChecked() const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Selectable && GetItem(i)->Checked)
            return true;
    return false;
}

void TLxDlManualCollection::RemoveCurrent()
{
    // Runs backwards because each deletion moves the later items down. Tree leaves refer to
    // manuals by plain pointer and are not told, so a tree showing them has to be pruned
    // separately.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (GetItem(i)->State == dlmsCURRENT)
            Delete(i);
}

// ---------------------------------------------------------------------------------------
// Tree

TLxDlTreeItem::TLxDlTreeItem(TLxDlTreeCollection* Collection, TLxDlManualItem* Manual, const QString& Caption)
    : Caption(Caption), Manual(Manual), FCollection(Collection), FChildren(new TLxDlTreeCollection(this))
{
    // Depth is fixed here and never recomputed. An item below the top starts hidden even if its
    // folder is already open, and shows only after that folder's visibility is updated again, for
    // instance by Expand.
    for (TLxDlTreeItem* parent = GetParent(); parent; parent = parent->GetParent())
        ++Depth;
    Visible = Depth == 0;
}

TLxDlTreeItem::~TLxDlTreeItem()
{
    delete FChildren;
}

TLxDlTreeItem* TLxDlTreeItem::GetParent() const
{
    return FCollection ? FCollection->GetParent() : nullptr;
}

bool TLxDlTreeItem::HasChildren() const
{
    return FChildren->GetCount() > 0;
}

void TLxDlTreeItem::Expand(bool Recursive)
{
    // The children set their flags first; the final UpdateVisibility then settles the whole
    // subtree in one pass from this item.
    if (Recursive)
        for (int i = 0; i < FChildren->GetCount(); ++i)
            FChildren->GetItem(i)->Expand(true);
    Expanded = true;
    UpdateVisibility();
}

void TLxDlTreeItem::Collapse(bool Recursive)
{
    // Without Recursive the folders below keep their Expanded flags, so opening this item again
    // brings back the same view.
    Expanded = false;
    if (Recursive)
        for (int i = 0; i < FChildren->GetCount(); ++i)
            FChildren->GetItem(i)->Collapse(true);
    UpdateVisibility();
}

void TLxDlTreeItem::UpdateVisibility()
{
    // A child is visible only if its parent is both visible and open. The recursion also enters
    // closed folders, so nothing beneath them keeps an old visible flag.
    const bool shown = IsExpanded() && Visible;
    for (int i = 0; i < FChildren->GetCount(); ++i) {
        TLxDlTreeItem* child = FChildren->GetItem(i);
        child->Visible = shown;
        child->UpdateVisibility();
    }
}

bool TLxDlTreeItem::IsExpanded() const
{
    return Expanded && HasChildren();
}

bool TLxDlTreeItem::IsEnabled()
{
    if (Manual)
        Enabled = Manual->Selectable;
    else {
        bool any = false;
        // The child is asked before the "or", so no child is skipped and each one's stored Enabled
        // is refreshed.
        for (int i = 0; i < FChildren->GetCount(); ++i)
            any = FChildren->GetItem(i)->IsEnabled() || any;
        Enabled = any;
    }
    return Enabled;
}

bool TLxDlTreeItem::CheckTo(bool Checked)
{
    // A leaf takes its enabled flag fresh from the manual, but a folder trusts the stored one, so
    // IsEnabled has to run after manuals change their Selectable.
    if (Manual) {
        Enabled = Manual->Selectable;
        if (!Enabled)
            return false;
        Manual->Checked = Checked;
    } else if (!Enabled)
        return false;
    // Only items without children set a state. A folder's own state comes from the leaves
    // propagating upwards, so checking a folder with one selectable and one locked, unchecked leaf
    // ends in 2, mixed. The folder still returns true.
    if (!HasChildren()) {
        State = Checked ? 1 : 0;
        Propagate();
    } else
        for (int i = 0; i < FChildren->GetCount(); ++i)
            FChildren->GetItem(i)->CheckTo(Checked);
    return true;
}

void TLxDlTreeItem::Check()
{
    CheckTo(true);
}

void TLxDlTreeItem::Uncheck()
{
    CheckTo(false);
}

void TLxDlTreeItem::Propagate()
{
    // Works from the nearest parent up, so each shallow Aggregate reads a child state that is
    // already current.
    for (TLxDlTreeItem* parent = GetParent(); parent; parent = parent->GetParent())
        parent->State = Aggregate(parent, false);
}

win::BYTE TLxDlTreeItem::CheckState() const
{
    // For a leaf the manual's flag decides and State is ignored, so changes made through the
    // manual collection show at once.
    if (Manual)
        return Manual->Checked ? 1 : 0;
    return State;
}

int TLxDlTreeItem::CheckImage() const
{
    if (Manual)
        return Manual->CheckImage();
    // For enabled folders 3 is none checked, 4 all checked and 5 mixed.
    if (Enabled)
        return State == 1 ? 4 : State == 2 ? 5 : 3;
    return State == 2 ? 2 : 1;
}

int TLxDlTreeItem::StateImage() const
{
    return Manual ? Manual->StateImage() : 0;
}

QString TLxDlTreeItem::Path() const
{
    // FindPath and IndexOfPath split the result at TAB again, so captions must not contain one.
    QStringList parts{Caption};
    for (TLxDlTreeItem* parent = GetParent(); parent; parent = parent->GetParent())
        parts.prepend(parent->Caption);
    return parts.join(QLatin1Char('\t'));
}

void TLxDlTreeItem::CollectChecked(QList<QPair<QString, int>>& List) const
{
    // A folder in state 0 ends the walk for its whole subtree, so folder states must be current.
    // The list comes out in pre-order, which RestoreChecked depends on.
    if (CheckState() == 0)
        return;
    List.append({Caption, Depth});
    for (int i = 0; i < FChildren->GetCount(); ++i)
        FChildren->GetItem(i)->CollectChecked(List);
}

void TLxDlTreeItem::RestoreChecked(const QList<QPair<QString, int>>& List, int From)
{
    // The entries after a folder's entry belong to it until a smaller depth than its children's
    // appears. With (A,0), (x,1), (B,0), (y,1), a leaf y under A starts at index 1, passes x and
    // stops at B, while y under B starts at 3 and is checked. Nothing is unchecked here, and a
    // manual that is no longer selectable stays as it is.
    for (int i = std::max(From, 0); i < List.size(); ++i) {
        if (List[i].second < Depth)
            return;
        if (List[i].second != Depth || List[i].first != Caption)
            continue;
        if (!HasChildren())
            Check();
        else
            for (int k = 0; k < FChildren->GetCount(); ++k)
                if (!FChildren->GetItem(k)->Caption.isEmpty())
                    FChildren->GetItem(k)->RestoreChecked(List, i + 1);
        return;
    }
}

TLxDlTreeItem* TLxDlTreeCollection::AddItem(const QString& Caption, TLxDlManualItem* Manual)
{
    auto* item = new TLxDlTreeItem(this, Manual, Caption);
    // Leaves fill the indexes below FLeafCount and folders the rest; each range is sorted by
    // itself. With leaves a and c before a folder, a new leaf b searches 0 to 1 and goes in at 1,
    // and a leaf z goes in at 2, still ahead of the folder. Equal captions keep the order in which
    // they were added.
    const int first = Manual ? 0 : FLeafCount;
    const int end = Manual ? FLeafCount : GetCount();
    int at = end;
    for (int i = first; i < end; ++i)
        if (QString::localeAwareCompare(GetItem(i)->Caption, Caption) > 0) {
            at = i;
            break;
        }
    Insert(at, item);
    if (Manual)
        ++FLeafCount;
    return item;
}

TLxDlTreeItem* TLxDlTreeCollection::FindFolder(const QString& Caption, bool IncludeLeaves) const
{
    // Leaves stand first, so with IncludeLeaves a leaf wins over a folder of the same caption.
    for (int i = 0; i < GetCount(); ++i) {
        TLxDlTreeItem* item = GetItem(i);
        if ((IncludeLeaves || !item->Manual) && item->Caption.compare(Caption, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

TLxDlTreeItem* TLxDlTreeCollection::FindPath(const QString& Path, bool Expand) const
{
    // The search begins at the topmost collection, whichever collection of the tree is asked.
    const TLxDlTreeCollection* top = this;
    while (top->GetParent())
        top = top->GetParent()->GetCollection();
    const QStringList parts = Path.split(QLatin1Char('\t'));
    TLxDlTreeItem* item = nullptr;
    for (int i = 0; i < parts.size(); ++i) {
        item = (item ? item->GetChildren() : top)->FindFolder(parts[i], true);
        if (!item)
            return nullptr;
        // The last part is found but not opened. Folders opened before a missing part stay open,
        // and the row list needs a Rebuild to show them.
        if (Expand && i + 1 < parts.size() && !item->Manual)
            item->Expand(false);
    }
    return item;
}

TLxDlTreeItem* TLxDlTreeCollection::NextInOrder(TLxDlTreeItem* Item) const
{
    if (!Item)
        return GetCount() ? GetItem(0) : nullptr;
    if (Item->HasChildren())
        return Item->GetChildren()->GetItem(0);
    // Climbs until an ancestor has a next sibling. Reaching this collection without one ends the
    // walk, so a walk started on a subtree's collection does not leave it.
    for (TLxDlTreeItem* at = Item; at; at = at->GetParent()) {
        const TLxDlTreeCollection* siblings = at->GetCollection();
        const int index = siblings->IndexOf(at);
        if (index + 1 < siblings->GetCount())
            return siblings->GetItem(index + 1);
        if (siblings == this)
            return nullptr;
    }
    return nullptr;
}

TLxDlTreeItem* TLxDlTreeCollection::PreviousInOrder(TLxDlTreeItem* Item) const
{
    if (!Item)
        return GetCount() ? DeepestLast(GetItem(GetCount() - 1)) : nullptr;
    // The mirror of NextInOrder: the deepest last item of the sibling before, or the parent when
    // Item is the first child.
    const TLxDlTreeCollection* siblings = Item->GetCollection();
    const int index = siblings->IndexOf(Item);
    if (index > 0)
        return DeepestLast(siblings->GetItem(index - 1));
    return siblings == this ? nullptr : Item->GetParent();
}

void TLxDlTreeCollection::RecomputeChecks()
{
    // A leaf at this level gets 0, which has no effect because CheckState reads its manual.
    for (int i = 0; i < GetCount(); ++i)
        GetItem(i)->State = Aggregate(GetItem(i), true);
}

bool TLxDlTreeCollection::AnyEnabled()
{
    bool any = false;
    // Every item is asked even after the first hit, since IsEnabled also stores the flags that
    // CheckTo and CheckImage use for folders.
    for (int i = 0; i < GetCount(); ++i)
        any = GetItem(i)->IsEnabled() || any;
    return any;
}

int TLxDlTreeCollection::PruneToManuals(const QList<TLxDlManualItem*>& Keep)
{
    int leaves = 0;
    // Backwards, so deletions do not shift the indexes still to come. Folders are pruned before
    // they are judged, so a chain of folders without a kept leaf disappears entirely. Row lists
    // still hold the removed items until Rebuild.
    for (int i = GetCount() - 1; i >= 0; --i) {
        TLxDlTreeItem* item = GetItem(i);
        if (item->Manual) {
            if (Keep.contains(item->Manual))
                ++leaves;
            else
                Delete(i);
            continue;
        }
        const int below = item->GetChildren()->PruneToManuals(Keep);
        if (below == 0)
            Delete(i);
        leaves += below;
    }
    return leaves;
}

void TLxDlTreeCollection::Delete(int Index)
{
    // The item must be looked at before the base class removes it; a missed count would shift the
    // border between leaves and folders that AddItem relies on.
    if (Index >= 0 && Index < GetCount() && GetItem(Index)->Manual)
        --FLeafCount;
    TOstObjectCollection::Delete(Index);
}

void TLxDlTreeCollection::Clear()
{
    TOstObjectCollection::Clear();
    FLeafCount = 0;
}

// ---------------------------------------------------------------------------------------
// Visible rows

int TLxDlTreeViewCollection::Rebuild(const TLxDlTreeCollection* Roots, TLxDlTreeItem* Select)
{
    FRows.clear();
    // Stays -1 when Select is null or hidden inside a closed folder.
    int found = -1;
    if (Roots)
        AppendVisible(FRows, Roots, Select, found);
    return found;
}

int TLxDlTreeViewCollection::ExpandAll(TLxDlTreeCollection* Roots, TLxDlTreeItem* Select)
{
    for (int i = 0; Roots && i < Roots->GetCount(); ++i)
        Roots->GetItem(i)->Expand(true);
    return Rebuild(Roots, Select);
}

int TLxDlTreeViewCollection::CollapseAll(TLxDlTreeCollection* Roots, TLxDlTreeItem* Select)
{
    for (int i = 0; Roots && i < Roots->GetCount(); ++i)
        Roots->GetItem(i)->Collapse(true);
    return Rebuild(Roots, Select);
}

int TLxDlTreeViewCollection::ExpandItem(TLxDlTreeItem* Item, const TLxDlTreeCollection* Roots, bool Recursive)
{
    if (Item)
        Item->Expand(Recursive);
    // The returned index is the item's row after the change, because rows above and below may have
    // moved.
    return Rebuild(Roots, Item);
}

int TLxDlTreeViewCollection::CollapseItem(TLxDlTreeItem* Item, const TLxDlTreeCollection* Roots, bool Recursive)
{
    if (Item)
        Item->Collapse(Recursive);
    return Rebuild(Roots, Item);
}

int TLxDlTreeViewCollection::IndexOfPath(const QString& Path) const
{
    // Matches level by level in one pass, with exact case. For rows A, x, B, y with x and y one
    // level down, the path B, y gives 3. If the rest of the path is not visible, the deepest
    // matched row is returned, and -1 only if the first part is not found.
    const QStringList parts = Path.split(QLatin1Char('\t'));
    int found = -1;
    int part = 0;
    for (int i = 0; i < GetCount() && part < parts.size(); ++i) {
        const TLxDlTreeItem* row = FRows[i];
        // Past the matched row's subtree the rest of the path cannot follow.
        if (found >= 0 && row->Depth <= FRows[found]->Depth)
            break;
        if (row->Depth == part && row->Caption == parts[part]) {
            found = i;
            ++part;
        }
    }
    return found;
}

// ---------------------------------------------------------------------------------------
// Viewer version

TLxDlViewerVersionMgr::TLxDlViewerVersionMgr()
{
    // Read once per object; an empty version stands for nothing installed, and its display text
    // then stays empty too.
    if (!OstRegReadString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), FInstalledVersion))
        FInstalledVersion.clear();
    if (!FInstalledVersion.isEmpty())
        KesFormatVersionText(FInstalledVersion, false, true, FInstalledText);
}

void TLxDlViewerVersionMgr::Clear()
{
    // The installed version, the user's choice and the task values survive. Resetting FCompared
    // makes IsNewer false until CompareWithInstalled runs again.
    SoftwareVersion.clear();
    FilePath.clear();
    ComparableVersion.clear();
    FileName.clear();
    ArchiveRoot.clear();
    FCompared = 0;
}

bool TLxDlViewerVersionMgr::LoadFromFile(const QString& FileName)
{
    // Old values go first, so a failed load never leaves the previous offer in place. After false
    // the fields may be partly filled and must not be used.
    Clear();
    if (!OstFileExists(FileName, 0))
        return false;
    TOstMLDocumentParser document(true);
    if (!document.LoadFromFile(FileName, 1))
        return false;
    TOstMLNode* list = document.GetRoot()->FindElement(QStringLiteral("ver-list"));
    if (!list)
        return false;
    for (TOstMLNode* child = list->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (child->GetNodeType() != mlntStartTag)
            continue;
        if (child->GetName().compare(QLatin1String("software-version"), Qt::CaseInsensitive) == 0)
            SoftwareVersion = child->GetInnerText().trimmed().toUpper();
        else if (child->GetName().compare(QLatin1String("file-path"), Qt::CaseInsensitive) == 0)
            FilePath = child->GetInnerText().trimmed();
    }
    if (SoftwareVersion.isEmpty() || FilePath.isEmpty())
        return false;
    // A path ending in "/view5.exe" gives the file name "view5.exe" and the archive root "view5".
    // The member needs "this" because the parameter has the same name.
    this->FileName = FilePath.mid(FilePath.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
    const qsizetype dot = this->FileName.lastIndexOf(QLatin1Char('.'));
    ArchiveRoot = dot >= 0 ? this->FileName.left(dot) : this->FileName;
    KesParseVersionText(SoftwareVersion, ComparableVersion);
    return !ArchiveRoot.isEmpty() && !ComparableVersion.isEmpty();
}

win::BYTE TLxDlViewerVersionMgr::CompareWithInstalled()
{
    QString setup;
    // Call this after a successful LoadFromFile, since ComparableVersion decides both steps. A
    // setup file already stored for another version is removed first; one whose version cannot be
    // read is kept.
    KesGetUpdateSetupFile(false, setup);
    if (!setup.isEmpty() && OstFileExists(setup, 0)) {
        QString version;
        KesGetSetupFileVersion(setup, version);
        if (!version.isEmpty() && version != ComparableVersion)
            KesDeleteUpdateSetupFiles(setup);
    }
    FCompared = KesCompareVersionText(ComparableVersion, FInstalledVersion);
    return FCompared;
}

void TLxDlViewerVersionMgr::SetTaskValues(const QString& ArcRoot, const QString& InstLid, const QString& ActvLid)
{
    TaskArcRoot = ArcRoot;
    TaskInstLid = InstLid;
    TaskActvLid = ActvLid;
}
