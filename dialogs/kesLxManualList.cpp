/*
 * Fills a report list with check boxes from manual records and keeps a collection of items behind
 * its rows. Load selects the entries, sets the captions, builds the rows and, if none come out,
 * puts in a single message row, marked by FMessageRow. Row i and item i of FManuals stand for the
 * same manual; StoreChecked and DoSelected rely on this, so rows must not be sorted or removed on
 * their own. FFilling is up while Load, FillView and ClearView change rows, which keeps the view's
 * events from reaching OnSelected and OnUpdateChecked. Ticks in the view reach the items when
 * StoreChecked(true) is called.
 */
#include "kesLxManualList.h"

#include "kesLxDBIndexSelect.h"

#include "LxCategoryTypeInfo.h"
#include "LxSelManualCollection.h"
#include "OstStrUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclComCtrls.h"
#include "VclGraphics.h"
#include "VclImgList.h"
#include "VclStdCtrls.h"

using namespace vcl;

namespace {

// A field of the title record read as a decimal value (0 when unreadable).
int DecimalField(QString& Rest)
{
    bool ok = false;
    // The token is taken off the front of Rest, so successive calls read successive fields of the
    // record.
    const int value = OstFetchToken(Rest, QString(QChar(3))).toInt(&ok);
    return ok ? value : 0;
}

bool ClassInMask(std::uint16_t ClassMask, int Bit)
{
    // A mask of 5 (binary 101) admits the classes 0 and 2. A class outside 0 to 7 passes only with
    // mask 0, which turns the filter off.
    return ClassMask == 0 || (Bit >= 0 && Bit <= 7 && ((ClassMask >> Bit) & 1) != 0);
}

} // namespace

TLxManualList::TLxManualList(TComponent* AOwner)
    : TLxCheckButtonPanel(AOwner), FManuals(std::make_unique<TLxSelManualCollection>())
{
    pnlTITLE = new TPanel(this);
    pnlTITLE->SetName(QStringLiteral("pnlTITLE"));
    pnlTITLE->SetParent(this);
    pnlTITLE->SetAlign(alTop);
    pnlTITLE->SetHeight(24);
    pnlTITLE->Alignment = taLeftJustify;
    pnlTITLE->BevelInner = bvRaised;
    pnlTITLE->BevelOuter = bvLowered;

    lvwMAN = new TListView(this);
    lvwMAN->SetName(QStringLiteral("lvwMAN"));
    TListColumn* number = lvwMAN->Columns()->Add();
    number->Caption = QStringLiteral("COL0");
    number->Width = 180;
    TListColumn* manual = lvwMAN->Columns()->Add();
    manual->Caption = QStringLiteral("COL1");
    manual->Width = 420;
    lvwMAN->SetParent(this);
    lvwMAN->SetAlign(alClient);
    lvwMAN->Checkboxes = true;
    lvwMAN->GridLines = true;
    lvwMAN->HideSelection = false;
    lvwMAN->SetMultiSelect(true);
    lvwMAN->ReadOnly = true;
    lvwMAN->RowSelect = true;
    lvwMAN->ViewStyle = vsReport;
    lvwMAN->SetTabOrder(1);
    // The event's arguments are ignored: DoSelected asks the view for its selected row, so a
    // deselection is reported too.
    lvwMAN->OnSelectItem = [this](TObject*, TListItem*, bool) {
        if (!FFilling && OnSelected)
            DoSelected();
    };
    lvwMAN->OnItemChecked = [this](TObject*, TListItem*) {
        if (!FFilling && OnUpdateChecked)
            OnUpdateChecked(this);
    };
}

TLxManualList::~TLxManualList() = default;

void TLxManualList::Load(TLxLanguageManager* Language, win::DWORD LangId, TLxDBIndexDatabseSelecter* Selecter,
                         int Mode, const TLxSelManualRequest* Request, const TLxSelManualCollection* Collection,
                         std::uint16_t ClassMask, int StoredCount)
{
    // An earlier Load may have ended in the message state, which takes away the check boxes and
    // the images; both come back before the new rows.
    FMessageRow = false;
    lvwMAN->Checkboxes = true;
    lvwMAN->SmallImages = FImages;
    // Both fields must be set before LoadItems runs, as it filters by FLangId and reads through
    // FSelecter.
    FLangId = LangId;
    FSelecter = Selecter;
    // Modes 1 and 2 tick the manuals read by id; the flag has no effect on entries copied from
    // Collection.
    LoadItems(Request, Collection, ClassMask, Mode == 1 || Mode == 2);

    const auto text = [Language](const QString& Key) { return Language ? Language->GetText(Key) : QString(); };
    SetLangTitleCaption(LangId != 0 ? QStringLiteral("  ") + text(QStringLiteral("LANG.") + KesLangIdToHex(LangId, false))
                                    : QString());
    SetColNumberCaption(text(QStringLiteral("READDLG.DELMAN.MACOL0")));
    SetColManualCaption(text(QStringLiteral("READDLG.DELMAN.MACOL1")));
    SetCheckButtonHints(text(QStringLiteral("READDLG.DELMAN.ALLCHK")), text(QStringLiteral("READDLG.DELMAN.ALLUNCHK")));
    pnlTITLE->SetVisible(LangId != 0);
    SetCheckStripVisible(LangId != 0);

    // The rows must be there before UpdateEnabled, which derives the enabled state from their
    // number.
    FillView();
    UpdateEnabled();
    if (lvwMAN->Items()->Count() == 0 || !lvwMAN->GetEnabled()) {
        FMessageRow = true;
        FFilling = true;
        lvwMAN->Items()->Clear();
        lvwMAN->Checkboxes = false;
        lvwMAN->SmallImages = nullptr;
        TListItem* row = lvwMAN->Items()->Add();
        QString message;
        // Mode 1 with a StoredCount above 0 matches neither case and gets a row with empty text.
        if (Mode == 4)
            message = text(QStringLiteral("READDLG.DELMAN.NOEXIST"));
        else if (Mode != 1 || StoredCount <= 0)
            message = text(QStringLiteral("READDLG.DELMAN.NOSTORE"));
        row->SubItems()->Add(message);
        FFilling = false;
        // Called again now that FMessageRow is set, so that the one row does not count and the
        // view ends up disabled and grey.
        UpdateEnabled();
    }
}

void TLxManualList::LoadItems(const TLxSelManualRequest* Request, const TLxSelManualCollection* Collection,
                              std::uint16_t ClassMask, bool Checked)
{
    FManuals->Clear();
    // Ids take precedence over Collection. Once they are given, an empty id list or a table that
    // does not open leaves the list empty, without falling back to Collection.
    if (Request && Request->Ids && FSelecter) {
        TLxDBRecordIDList ids;
        ids.Borrow(Request->Ids);
        if (ids.GetCount() == 0)
            return;
        TLxDBIndexManualTableSelecter* table = FSelecter->GetManualTable();
        if (!table->OpenRead(false))
            return;
        const QString separator(QChar(3));
        for (int i = 0; i < ids.GetCount(); ++i) {
            QString rest;
            // The fields come parted by character 3 in a fixed order: language, model, version,
            // display, path, author, class, media. What is left in rest after them goes to Add as
            // it stands.
            table->GetManualTitleFile(ids.GetItem(i), QChar(3), rest);
            if (rest.isEmpty())
                continue;
            win::DWORD lang = 0;
            KesHexToLangId(OstFetchToken(rest, separator), lang);
            if (FLangId != 0 && !KesSameLangId(lang, FLangId))
                continue;
            const QString model = OstFetchToken(rest, separator);
            const QString version = OstFetchToken(rest, separator);
            const QString display = OstFetchToken(rest, separator);
            const QString path = OstFetchToken(rest, separator);
            // Each read shortens rest, so these stay separate statements: C++ does not fix the
            // order in which the arguments of a single call are evaluated.
            const int author = KesToAuthorKind(DecimalField(rest));
            const int docClass = KesToDocClass(DecimalField(rest));
            const int media = KesToMediaKind(DecimalField(rest));
            if (!ClassInMask(ClassMask, docClass))
                continue;
            FManuals
                ->Add(ids.GetItem(i), lang, model, version, display, rest, path, std::uint8_t(author),
                      std::uint8_t(docClass), std::uint8_t(media))
                ->Selected = Checked;
        }
        table->Close();
        // Selected was set on the items after Add, so the counts are brought up to date once at
        // the end.
        FManuals->UpdateCounts();
        return;
    }
    if (!Collection)
        return;
    for (int i = 0; i < Collection->GetCount(); ++i) {
        const TLxSelManualItem* item = Collection->GetItem(i);
        if (FLangId != 0 && !KesSameLangId(item->LangId, FLangId))
            continue;
        if (!ClassInMask(ClassMask, item->ClassSlot))
            continue;
        FManuals->AddCopy(item);
    }
    FManuals->UpdateCounts();
}

void TLxManualList::FillView()
{
    FFilling = true;
    TListItems* rows = lvwMAN->Items();
    rows->BeginUpdate();
    rows->Clear();
    for (int i = 0; i < FManuals->GetCount(); ++i) {
        const TLxSelManualItem* item = FManuals->GetItem(i);
        TListItem* row = rows->Add();
        // The id itself is stored in the pointer-sized Data, so there is nothing to free with the
        // row.
        row->Data = reinterpret_cast<void*>(std::intptr_t(item->ManualId));
        row->SetChecked(item->Selected);
        row->Caption = item->Display;
        row->SubItems()->Add(item->Caption);
        // The image list holds three images per AuthorKind: kind 2 with variant 1 gives index 7.
        row->ImageIndex = 3 * item->AuthorKind + item->ImageVariant;
    }
    rows->EndUpdate();
    // Done while FFilling is still up, so choosing the first row does not call OnSelected;
    // DoSelected can be called afterwards to report it.
    if (rows->Count() > 0)
        lvwMAN->SetItemIndex(0);
    FFilling = false;
}

void TLxManualList::UpdateEnabled()
{
    const bool enabled = lvwMAN->Items()->Count() > 0 && !FMessageRow;
    lvwMAN->SetEnabled(enabled);
    lvwMAN->SetColor(enabled ? clWindow : clBtnFace);
    SetCheckButtonsEnabled(enabled);
}

int TLxManualList::GetManualCount() const
{
    return IsViewEnabled() ? lvwMAN->Items()->Count() : 0;
}

bool TLxManualList::IsViewEnabled() const
{
    return lvwMAN->GetEnabled() && !FMessageRow;
}

bool TLxManualList::StoreChecked(bool Store)
{
    if (FMessageRow)
        return false;
    bool any = false;
    TListItems* rows = lvwMAN->Items();
    for (int i = 0; i < rows->Count(); ++i) {
        const bool checked = rows->Item(i)->GetChecked();
        any = any || checked;
        if (Store && i < FManuals->GetCount())
            FManuals->GetItem(i)->Selected = checked;
    }
    if (Store)
        FManuals->UpdateCounts();
    return any;
}

void TLxManualList::SetChecked(bool All, bool Checked)
{
    if (FMessageRow)
        return;
    TListItems* rows = lvwMAN->Items();
    // FFilling is not raised here, so check events that the view sends meanwhile go on to
    // OnUpdateChecked.
    for (int i = 0; i < rows->Count(); ++i) {
        TListItem* row = rows->Item(i);
        if (All || row->GetSelected())
            row->SetChecked(Checked);
    }
    lvwMAN->Invalidate();
}

void TLxManualList::CheckAllEntries(bool Checked)
{
    SetChecked(true, Checked);
}

void TLxManualList::DoSelected()
{
    if (!OnSelected)
        return;
    TListItem* row = lvwMAN->GetSelected();
    TLxSelManualItem* item = nullptr;
    if (row && !FMessageRow && row->Index() < FManuals->GetCount())
        item = FManuals->GetItem(row->Index());
    // Without a selected row the handler gets a null item and -1. In the message state the item is
    // null as well.
    OnSelected(this, item, row ? row->ImageIndex : -1);
}

void TLxManualList::ClearView()
{
    // Empties the view alone. FManuals and FMessageRow stay as they are, so a StoreChecked(true)
    // after this finds no rows and changes no item's flag.
    FFilling = true;
    lvwMAN->Items()->Clear();
    FFilling = false;
}

void TLxManualList::SetLangTitleCaption(const QString& Text)
{
    pnlTITLE->SetCaption(Text);
}

QString TLxManualList::GetLangTitleCaption() const
{
    return pnlTITLE->GetText();
}

void TLxManualList::SetColNumberCaption(const QString& Text)
{
    lvwMAN->Columns()->Items(0)->Caption = Text;
    lvwMAN->Columns()->Changed();
}

void TLxManualList::SetColManualCaption(const QString& Text)
{
    lvwMAN->Columns()->Items(1)->Caption = Text;
    lvwMAN->Columns()->Changed();
}

void TLxManualList::SetManualImages(TImageList* Images)
{
    // Kept in FImages as well, because the message state takes the images off the view and the
    // next Load restores them from there.
    FImages = Images;
    lvwMAN->SmallImages = Images;
}

void TLxManualList::SetManualPopupMenu(TPopupMenu* Menu)
{
    lvwMAN->SetPopupMenu(Menu);
}
