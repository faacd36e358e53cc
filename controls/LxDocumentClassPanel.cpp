/*
 * Arranges manual trees in two panels: one has four product trees, for standard and user documents
 * in a first and a second language, the other two type trees, for standard and user documents.
 * SetDocuments and SetTypes hand the languages to the trees' collections, set the mode, try to
 * restore a stored layout and return a bit for each tree in use. ArrangeSubPanels derives from the
 * mode which trees are used and whether they have a bar. GetStateText writes the layout as
 * colon-separated fields, and ApplyStateText takes it back only when it fits the current mode.
 */
#include "LxDocumentClassPanel.h"

#include <QStringList>

#include <initializer_list>
#include <utility>

using namespace vcl;

namespace {

// A bar caption by index (its high bit ignored); whether it changed.
template <std::size_t N>
bool ChangeCaption(std::array<QString, N>& Captions, int Index, const QString& Text)
{
    // The mask also makes a negative index positive, so the one test against N is enough: -1
    // becomes 127 and is refused.
    const std::size_t index = std::size_t(Index & 0x7F);
    if (index >= N || Captions[index] == Text)
        return false;
    Captions[index] = Text;
    return true;
}

// With KesTwoLanguageId in Main, Main only marks the selection as bilingual and names no language;
// First then takes its place.
win::DWORD MainIdOf(const TLxLanguageSelection& Selection)
{
    return Selection.Main == KesTwoLanguageId ? Selection.First : Selection.Main;
}

// 0 stands for no second language; the second-language trees get it while a single language is
// selected.
win::DWORD SecondIdOf(const TLxLanguageSelection& Selection)
{
    return Selection.Main == KesTwoLanguageId ? Selection.Second : 0;
}

bool TwoLanguages(const TLxLanguageSelection& Selection)
{
    return Selection.Main == KesTwoLanguageId;
}

// Both two-language selections of the same first and second language, or both single
// selections of the same main language.
bool SameLanguages(const TLxLanguageSelection& A, const TLxLanguageSelection& B)
{
    if (TwoLanguages(A) != TwoLanguages(B))
        return false;
    if (TwoLanguages(A))
        return KesSameLangId(A.First, B.First) && KesSameLangId(A.Second, B.Second);
    return KesSameLangId(A.Main, B.Main);
}

// Sets both flags on every sub-panel, so one call states the whole arrangement: {0, 2} with Bars
// gives 0 and 2 a bar and takes 1 and 3 out of use.
void SetUse(TLxDocumentSubPanelCollection* SubPanels, std::initializer_list<int> Used, bool Bars)
{
    for (int i = 0; i < SubPanels->Count(); ++i) {
        TLxDocumentSubPanelItem* item = SubPanels->GetItem(i);
        bool used = false;
        for (int u : Used)
            used = used || u == i;
        item->Used = used;
        item->HasBar = used && Bars;
    }
}

// ":used,bar,open,height" per sub-panel.
QString SubPanelFields(TLxDocumentSubPanelCollection* SubPanels)
{
    QString text;
    for (int i = 0; i < SubPanels->Count(); ++i) {
        TLxDocumentSubPanelItem* item = SubPanels->GetItem(i);
        text += u':' + QString::number(item->Used ? 1 : 0) + u',' + QString::number(item->HasBar ? 1 : 0) + u','
                + QString::number(item->IsOpen() ? 1 : 0) + u',' + QString::number(item->GetLayoutHeight(false));
    }
    return text;
}

// Text that is no number gives -1 with Ok false. A negative number passes with Ok true, so callers
// that need a size test the sign as well.
int ReadInt(const QString& Text, bool& Ok)
{
    const int value = Text.trimmed().toInt(&Ok);
    if (!Ok)
        return -1;
    return value;
}

// The sub-panel fields from Fields[First] on, the heights scaled to the container; true
// when every sub-panel was applied.
bool ApplySubPanelFields(TLxDocumentViewCustomEventPanel* Panel, const QStringList& Fields, int First,
                         int StoredHeight)
{
    TLxDocumentSubPanelCollection* subPanels = Panel->GetSubPanels();
    // StoredHeight must be above 0, which ReadCountAndHeight makes sure of. A container of 600
    // against a stored 400 gives 1.5, and a stored height of 120 becomes 180.
    const double scale = double(Panel->GetContainerHeight()) / double(StoredHeight);
    for (int i = 0; i < subPanels->Count(); ++i) {
        TLxDocumentSubPanelItem* item = subPanels->GetItem(i);
        // A missing field reads as an empty string, which splits into one value and so fails the
        // size test.
        const QStringList values = Fields.value(First + i).split(u',');
        if (values.size() < 4)
            return false;
        bool ok = false;
        const int used = ReadInt(values[0], ok);
        // The stored flags are compared, not applied, since the arrangement comes from the mode. A
        // mismatch further on leaves the earlier sub-panels changed; SetDocuments and SetTypes
        // reset the saved heights when they get false.
        if (!ok || used < 0 || (used == 1) != item->Used)
            return false;
        const int bar = ReadInt(values[1], ok);
        if (!ok || bar < 0 || (bar == 1) != item->HasBar)
            return false;
        const int open = ReadInt(values[2], ok);
        if (!ok || open < 0)
            return false;
        item->Bar->SetOpened(open == 1);
        const int height = ReadInt(values[3], ok);
        if (!ok || height < 0)
            return false;
        item->SavedHeight = int(height * scale);
        item->HeightPending = item->Used;
    }
    return true;
}

// The head fields before the sub-panels: the count and the stored container height.
bool ReadCountAndHeight(const QStringList& Fields, int CountAt, int Expected, int& Height)
{
    bool ok = false;
    const int count = ReadInt(Fields.value(CountAt), ok);
    if (!ok || count <= 0 || count != Expected)
        return false;
    Height = ReadInt(Fields.value(CountAt + 1), ok);
    // The size test asks for at least one sub-panel field after the height.
    return ok && Height > 0 && Fields.size() > CountAt + 2;
}

// The fields after "<Prefix>=", or none when the prefix does not match.
bool SplitStateText(const QString& Text, const QString& Prefix, QStringList& Fields)
{
    // An empty text has no "=" and is refused, so a panel without a stored layout starts with the
    // defaults.
    const QString text = Text.trimmed();
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0 || text.left(eq) != Prefix)
        return false;
    Fields = text.mid(eq + 1).split(u':');
    return true;
}

// The static_cast is unchecked: Tree has to be the class that the panel's constructor put at these
// indexes. The result is null when none of the trees is both visible and focused.
template <class Tree>
Tree* FocusedOf(TLxDocumentSubPanelCollection* SubPanels, std::initializer_list<int> Indexes)
{
    for (int i : Indexes) {
        TLxDocumentSubPanelItem* item = SubPanels->GetItem(i);
        if (item && item->TreeView->GetVisible() && item->TreeView->Focused())
            return static_cast<Tree*>(item->TreeView);
    }
    return nullptr;
}

// Cleared names the lists whose trees are not in use, so that no checks from an earlier mode stay
// in them. Types must not be null; both callers test it first.
void CollectInto(TLxDocumentSubPanelCollection* SubPanels, TLxReadRefManualCollection* Manuals,
                 TLxCheckedModelTypes* Types, std::initializer_list<int> Cleared,
                 std::initializer_list<std::pair<int, int>> TreeToList)
{
    for (int i : Cleared)
        if (TLxModelTypeCollection* list = Types->GetList(i))
            list->Clear();
    // The first tree is called with false and the later ones with true; they share one Manuals
    // collection.
    bool keep = false;
    for (const auto& [tree, list] : TreeToList) {
        if (TLxDocumentSubPanelItem* item = SubPanels->GetItem(tree))
            item->TreeView->SelectCheckedManuals(Manuals, Types->GetList(list), keep);
        keep = true;
    }
}

} // namespace

// ---- By document class ----

TLxDocumentClassPanel::TLxDocumentClassPanel(TComponent* AOwner) : TLxDocumentViewCustomEventPanel(AOwner)
{
    // The order is fixed and used by index throughout the class: 0 and 1 are standard documents in
    // the first and second language, 2 and 3 user documents likewise. Odd indexes are thus the
    // second language.
    for (int i = 0; i < 4; ++i)
        FSubPanels->AddSubPanel(new TLxProductTreeView(this), i < 2 ? 0 : 1, i == 3);
}

void TLxDocumentClassPanel::SetLangMode(TLxDocumentViewLangMode Value)
{
    if (FLangMode == Value)
        return;
    FLangMode = Value;
    PanelsChanged = true;
    Rearrange(true);
}

// The captions are set whatever the mode. While the author mode or the language mode is still
// none, the use of the sub-panels stays as it is.
void TLxDocumentClassPanel::ArrangeSubPanels()
{
    for (int i = 0; i < 4; ++i)
        FSubPanels->GetItem(i)->Bar->SetBarCaption(FCaptions[std::size_t(i)]);
    if (GetAutherMode() == mdvamNONE || FLangMode == mdvlmNONE)
        return;
    const bool two = FLangMode == mdvlmTWOLANG;
    switch (GetAutherMode()) {
    case mdvamSTDDOCONLY: two ? SetUse(FSubPanels.get(), {0, 1}, true) : SetUse(FSubPanels.get(), {0}, false); break;
    case mdvamUSRDOCONLY: two ? SetUse(FSubPanels.get(), {2, 3}, true) : SetUse(FSubPanels.get(), {2}, false); break;
    case mdvamDOCBOTH:
        two ? SetUse(FSubPanels.get(), {0, 1, 2, 3}, true) : SetUse(FSubPanels.get(), {0, 2}, true);
        break;
    default: break;
    }
}

// Returns bit i for tree i in use: 3 is trees 0 and 1, 12 is 2 and 3, 5 is 0 and 2. 0 means that
// nothing changed or the mode uses no tree. Force has an effect only when the mode or the
// languages change; it lets StateText be applied again.
win::BYTE TLxDocumentClassPanel::SetDocuments(const TLxLanguageSelection& Selection,
                                              TLxDocumentViewAutherMode AutherMode, bool Force,
                                              const QString& StateText)
{
    BeginUpdate();
    const bool two = TwoLanguages(Selection);
    const bool unchanged = AutherMode == GetAutherMode() && Selection.Main == Language.Main
                           && SameLanguages(Selection, Language);
    win::BYTE result = 0;
    if (unchanged) {
        FSubPanels->HeightMemory.Clear();
        EndUpdate();
        return 0;
    }
    switch (AutherMode) {
    case mdvamSTDDOCONLY: result = two ? 3 : 1; break;
    case mdvamUSRDOCONLY: result = two ? 12 : 4; break;
    case mdvamDOCBOTH: result = two ? 15 : 5; break;
    default: break;
    }
    // Language, author mode and language mode have to be set before ApplyStateText, which checks
    // the stored text against all three.
    Language = Selection;
    for (int i = 0; i < 4; ++i) {
        TLxProductTreeView* tree = GetTreeView(i);
        TLxDocumentTreeCollection* collection = tree->GetCollection();
        const bool second = i % 2 == 1;
        collection->SetLanguage(Selection);
        collection->SetLanguageId(second ? SecondIdOf(Selection) : MainIdOf(Selection));
        collection->SetSecondLanguage(second);
        tree->SetTabOrder(i);
    }
    SetAutherMode(AutherMode);
    SetLangMode(two ? mdvlmTWOLANG : mdvlmONELANG);
    if (Force)
        StateApplied = false;
    bool applied = false;
    // The stored layout gets one try. A text that does not fit uses it up as well, and later
    // changes of mode start from the defaults unless Force is given.
    if (!StateApplied) {
        StateApplied = true;
        applied = ApplyStateText(StateText);
    }
    if (!applied) {
        FSubPanels->SetAllSavedHeights(-1, true);
        for (int i = 0; i < 4; ++i) {
            TLxDocumentSubPanelItem* item = FSubPanels->GetItem(i);
            // A sub-panel without a bar has nothing to open it with, so one that was closed in an
            // arrangement with bars is opened here.
            if (!item->Used || !item->HasBar)
                item->Bar->SetOpened(true);
        }
    }
    FSubPanels->HeightMemory.Clear();
    EndUpdate();
    return result;
}

void TLxDocumentClassPanel::GetStateText(QString& Text)
{
    // The order is languages, author mode, language mode, count, container height, then the
    // sub-panels from field 5. ApplyStateText reads by these positions, and the text of the
    // languages must hold no colon, since the reader splits there.
    Text = QStringLiteral("DC1=") + KesLanguageSelectionToText(Language) + u':' + QString::number(GetAutherMode())
           + u':' + QString::number(FLangMode) + u':' + QString::number(FSubPanels->Count()) + u':'
           + QString::number(GetContainerHeight()) + SubPanelFields(FSubPanels.get());
}

bool TLxDocumentClassPanel::ApplyStateText(const QString& Text)
{
    QStringList fields;
    if (!SplitStateText(Text, QStringLiteral("DC1"), fields))
        return false;
    TLxLanguageSelection stored;
    if (!KesTextToLanguageSelection(fields.value(0), stored) || !SameLanguages(stored, Language))
        return false;
    bool ok = false;
    // ReadInt runs first and sets ok, so the test after it concerns this field.
    if (ReadInt(fields.value(1), ok) != int(GetAutherMode()) || !ok)
        return false;
    if (ReadInt(fields.value(2), ok) != int(FLangMode) || !ok)
        return false;
    int height = 0;
    if (!ReadCountAndHeight(fields, 3, FSubPanels->Count(), height))
        return false;
    BeginUpdate();
    // Up to here nothing was changed. Used and HasBar must follow the current mode before the
    // stored flags are compared with them.
    ArrangeSubPanels();
    const bool result = ApplySubPanelFields(this, fields, 5, height);
    EndUpdate();
    return result;
}

void TLxDocumentClassPanel::SetCaption(int Index, const QString& Text)
{
    if (!ChangeCaption(FCaptions, Index, Text))
        return;
    PanelsChanged = true;
    Rearrange(true);
}

TLxProductTreeView* TLxDocumentClassPanel::GetTreeView(int Index) const
{
    TLxDocumentSubPanelItem* item = GetSubPanel(Index);
    return item ? static_cast<TLxProductTreeView*>(item->TreeView) : nullptr;
}

// With one tree in use that tree is the answer, with several the focused one. Otherwise it is
// DefaultTreeView, or null when that is unset or of another class.
TLxProductTreeView* TLxDocumentClassPanel::GetActiveTreeView() const
{
    TLxProductTreeView* found = nullptr;
    const bool two = FLangMode == mdvlmTWOLANG;
    if (FLangMode != mdvlmNONE) {
        switch (GetAutherMode()) {
        case mdvamSTDDOCONLY:
            found = two ? FocusedOf<TLxProductTreeView>(FSubPanels.get(), {0, 1}) : GetTreeView(0);
            break;
        case mdvamUSRDOCONLY:
            found = two ? FocusedOf<TLxProductTreeView>(FSubPanels.get(), {2, 3}) : GetTreeView(2);
            break;
        case mdvamDOCBOTH:
            found = two ? FocusedOf<TLxProductTreeView>(FSubPanels.get(), {0, 1, 2, 3})
                        : FocusedOf<TLxProductTreeView>(FSubPanels.get(), {0, 2});
            break;
        default: break;
        }
    }
    return found ? found : dynamic_cast<TLxProductTreeView*>(DefaultTreeView);
}

// Looks only at trees the mode uses, so documents left in the others do not count. StandardOnly in
// the mode for user documents alone leaves the list empty and gives false.
bool TLxDocumentClassPanel::HasDocuments(bool StandardOnly) const
{
    const bool two = FLangMode == mdvlmTWOLANG;
    QList<int> trees;
    switch (GetAutherMode()) {
    case mdvamSTDDOCONLY: trees = two ? QList<int>{0, 1} : QList<int>{0}; break;
    case mdvamUSRDOCONLY:
        if (!StandardOnly)
            trees = two ? QList<int>{2, 3} : QList<int>{2};
        break;
    case mdvamDOCBOTH:
        if (StandardOnly)
            trees = two ? QList<int>{0, 1} : QList<int>{0};
        else
            trees = two ? QList<int>{0, 1, 2, 3} : QList<int>{0, 2};
        break;
    default: break;
    }
    for (int i : trees)
        if (GetTreeView(i)->GetCollection()->GetCount() > 0)
            return true;
    return false;
}

void TLxDocumentClassPanel::CollectCheckedTypes(TLxReadRefManualCollection* Manuals, TLxCheckedModelTypes* Types)
{
    if (!Types)
        return;
    const bool two = FLangMode == mdvlmTWOLANG;
    TLxDocumentSubPanelCollection* s = FSubPanels.get();
    // Here list i belongs to tree i. With standard documents in one language only tree 0 is read
    // and lists 1, 2 and 3 are cleared.
    switch (GetAutherMode()) {
    case mdvamSTDDOCONLY:
        two ? CollectInto(s, Manuals, Types, {2, 3}, {{0, 0}, {1, 1}}) : CollectInto(s, Manuals, Types, {1, 2, 3}, {{0, 0}});
        break;
    case mdvamUSRDOCONLY:
        two ? CollectInto(s, Manuals, Types, {0, 1}, {{2, 2}, {3, 3}}) : CollectInto(s, Manuals, Types, {3, 0, 1}, {{2, 2}});
        break;
    case mdvamDOCBOTH:
        two ? CollectInto(s, Manuals, Types, {}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}})
            : CollectInto(s, Manuals, Types, {1, 3}, {{0, 0}, {2, 2}});
        break;
    default: break;
    }
}

// ---- By model type ----

TLxModelTitlePanel::TLxModelTitlePanel(TComponent* AOwner) : TLxDocumentViewCustomEventPanel(AOwner)
{
    // Tree 0 is for standard and tree 1 for user documents; there is no tree for a second
    // language.
    FSubPanels->AddSubPanel(new TLxTypesTreeView(this), 0, false);
    FSubPanels->AddSubPanel(new TLxTypesTreeView(this), 1, true);
}

void TLxModelTitlePanel::ArrangeSubPanels()
{
    for (int i = 0; i < 2; ++i)
        FSubPanels->GetItem(i)->Bar->SetBarCaption(FCaptions[std::size_t(i)]);
    switch (GetAutherMode()) {
    case mdvamSTDDOCONLY: SetUse(FSubPanels.get(), {0}, false); break;
    case mdvamUSRDOCONLY: SetUse(FSubPanels.get(), {1}, false); break;
    case mdvamDOCBOTH: SetUse(FSubPanels.get(), {0, 1}, true); break;
    default: break;
    }
}

win::BYTE TLxModelTitlePanel::SetTypes(const TLxLanguageSelection& Selection, TLxDocumentViewAutherMode AutherMode,
                                       bool Force, const QString& StateText)
{
    BeginUpdate();
    const bool unchanged = AutherMode == GetAutherMode() && Selection.Main == Language.Main
                           && SameLanguages(Selection, Language);
    if (unchanged) {
        FSubPanels->HeightMemory.Clear();
        EndUpdate();
        return 0;
    }
    // The bits are those of SetDocuments, so the user tree, index 1 here, reports 4 and not 2.
    win::BYTE result = 0;
    switch (AutherMode) {
    case mdvamSTDDOCONLY: result = 1; break;
    case mdvamUSRDOCONLY: result = 4; break;
    case mdvamDOCBOTH: result = 5; break;
    default: break;
    }
    Language = Selection;
    for (int i = 0; i < 2; ++i) {
        TLxTypesTreeView* tree = GetTreeView(i);
        tree->GetCollection()->SetLanguage(Selection);
        // For a bilingual selection this is its first language.
        tree->GetCollection()->SetLanguageId(MainIdOf(Selection));
        tree->GetCollection()->SetSecondLanguage(false);
        tree->SetTabOrder(i);
    }
    SetAutherMode(AutherMode);
    if (Force)
        StateApplied = false;
    bool applied = false;
    if (!StateApplied) {
        StateApplied = true;
        applied = ApplyStateText(StateText);
    }
    if (!applied) {
        FSubPanels->SetAllSavedHeights(-1, true);
        for (int i = 0; i < 2; ++i) {
            TLxDocumentSubPanelItem* item = FSubPanels->GetItem(i);
            if (!item->Used || !item->HasBar)
                item->Bar->SetOpened(true);
        }
    }
    FSubPanels->HeightMemory.Clear();
    EndUpdate();
    return result;
}

void TLxModelTitlePanel::GetStateText(QString& Text)
{
    // The languages are not stored, so a layout is restored whatever language is selected. The
    // sub-panels start at field 3.
    Text = QStringLiteral("MT1=") + QString::number(GetAutherMode()) + u':' + QString::number(FSubPanels->Count())
           + u':' + QString::number(GetContainerHeight()) + SubPanelFields(FSubPanels.get());
}

bool TLxModelTitlePanel::ApplyStateText(const QString& Text)
{
    QStringList fields;
    if (!SplitStateText(Text, QStringLiteral("MT1"), fields))
        return false;
    bool ok = false;
    if (ReadInt(fields.value(0), ok) != int(GetAutherMode()) || !ok)
        return false;
    int height = 0;
    if (!ReadCountAndHeight(fields, 1, FSubPanels->Count(), height))
        return false;
    BeginUpdate();
    // The flags are brought up to date first, because a stored flag that differs from them makes
    // the restore fail.
    ArrangeSubPanels();
    const bool result = ApplySubPanelFields(this, fields, 3, height);
    EndUpdate();
    return result;
}

void TLxModelTitlePanel::SetCaption(int Index, const QString& Text)
{
    if (!ChangeCaption(FCaptions, Index, Text))
        return;
    PanelsChanged = true;
    Rearrange(true);
}

TLxTypesTreeView* TLxModelTitlePanel::GetTreeView(int Index) const
{
    TLxDocumentSubPanelItem* item = GetSubPanel(Index);
    return item ? static_cast<TLxTypesTreeView*>(item->TreeView) : nullptr;
}

// Focus matters only when both trees are in use; a single tree is returned without it.
TLxTypesTreeView* TLxModelTitlePanel::GetActiveTreeView() const
{
    TLxTypesTreeView* found = nullptr;
    switch (GetAutherMode()) {
    case mdvamSTDDOCONLY: found = GetTreeView(0); break;
    case mdvamUSRDOCONLY: found = GetTreeView(1); break;
    case mdvamDOCBOTH: found = FocusedOf<TLxTypesTreeView>(FSubPanels.get(), {0, 1}); break;
    default: break;
    }
    return found ? found : dynamic_cast<TLxTypesTreeView*>(DefaultTreeView);
}

void TLxModelTitlePanel::CollectCheckedTypes(TLxReadRefManualCollection* Manuals, TLxCheckedModelTypes* Types)
{
    if (!Types)
        return;
    // Lists are numbered as in the document class panel, so tree 1 goes with list 2. Lists 1 and 3
    // belong to second-language trees and are cleared in each of the three modes.
    TLxDocumentSubPanelCollection* s = FSubPanels.get();
    switch (GetAutherMode()) {
    case mdvamSTDDOCONLY: CollectInto(s, Manuals, Types, {1, 2, 3}, {{0, 0}}); break;
    case mdvamUSRDOCONLY: CollectInto(s, Manuals, Types, {3, 0, 1}, {{1, 2}}); break;
    case mdvamDOCBOTH: CollectInto(s, Manuals, Types, {1, 3}, {{0, 0}, {1, 2}}); break;
    default: break;
    }
}
