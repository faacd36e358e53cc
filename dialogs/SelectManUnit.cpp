/*
 * Lets the user tick manuals in one list, or in two for a selection of two languages, and then
 * deletes them or records the choice. Init fills the lists from the index database and must answer
 * True before the dialog is shown. Modes up to 2 delete: the ticked rows are written to a request
 * file and the converter is started to carry it out. Modes 3 (export) and 4 (import) only copy the
 * ticks into the caller's collection. Both lists share the popup menu, the info panel and the OK
 * button, whose state follows the ticks when deleting.
 */
#include "SelectManUnit.h"

#include "kesLxDBIndexSelect.h"
#include "kesLxManualList.h"
#include "kesLxReadDlgUtl.h"

#include "OstMenuCtl.h"
#include "kesLxEnabled.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "LxSelManualCollection.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclImgList.h"
#include "VclMenus.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <algorithm>

using namespace vcl;

namespace {

QString Hex(quint64 Value)
{
    // Upper case without padding: 255 becomes FF and 10 becomes A.
    return QString::number(Value, 16).toUpper();
}

// Three pictures per author kind: a closed book, standard documents blue and the
// user's own documents green, each in a plain, a lighter and a darker tone.
std::unique_ptr<TImageList> ManualImages()
{
    auto images = std::make_unique<TImageList>(15, 21);
    const QColor bases[2] = {QColor(40, 90, 170), QColor(40, 140, 70)};
    for (const QColor& base : bases) {
        // This order fixes the picture indexes: 0 to 2 are the plain, lighter and darker blue, 3
        // to 5 the same tones in green.
        for (const QColor& tone : {base, base.lighter(140), base.darker(140)}) {
            QImage image(15, 21, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.fillRect(1, 1, 13, 19, tone);
            painter.fillRect(3, 2, 1, 17, tone.darker(160));
            painter.fillRect(6, 5, 6, 2, Qt::white);
            painter.setPen(tone.darker(180));
            painter.drawRect(1, 1, 12, 18);
            // Painting has to end before the image is handed to the list.
            painter.end();
            images->AddImage(image);
        }
    }
    return images;
}

TMenuItem* AddItem(TPopupMenu* Menu, const QString& Name)
{
    // The menu is the item's owner, so it frees the item.
    auto* item = new TMenuItem(Menu);
    item->SetName(Name);
    Menu->Items()->Add(item);
    return item;
}

} // namespace

TKesLxReaderSelManual::TKesLxReaderSelManual(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    // WndProc compares incoming messages with this number to move the progress bar.
    FMsgResMessage = KesMsgLxDbConvResMessage();
    BuildFrame(640, 430);
    SetBorderStyle(bsSizeable);
    SetColor(clBtnFace);
    pnlENABLED->SetColor(clBtnFace);
    pnlENABLED->Padding()->SetBounds(8, 8, 8, 0);

    pnlTOP = AddPanel(pnlENABLED, QStringLiteral("pnlTOP"), alTop);
    pnlTOP->SetHeight(25);
    lblTOPMSG = AddLabel(pnlTOP, QStringLiteral("lblTOPMSG"), 0, 0, 624, 25);
    lblTOPMSG->SetAlign(alClient);
    lblTOPMSG->SetWordWrap(true);
    lblDESC = AddLabel(pnlENABLED, QStringLiteral("lblDESC"), 0, 25, 624, 35);
    lblDESC->SetAlign(alTop);
    lblDESC->SetWordWrap(true);

    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(45);
    btnALLCHK = AddButton(pnlBTM, QStringLiteral("btnALLCHK"), 0, 8, 30, 30);
    btnALLCHK->SetCaption(QString(QChar(0x2611)));
    btnALLCHK->SetShowHint(true);
    btnALLUNCHK = AddButton(pnlBTM, QStringLiteral("btnALLUNCHK"), 34, 8, 30, 30);
    btnALLUNCHK->SetCaption(QString(QChar(0x2610)));
    btnALLUNCHK->SetShowHint(true);
    barPROG = new TProgressBar(this);
    barPROG->SetName(QStringLiteral("barPROG"));
    barPROG->SetParent(pnlBTM);
    barPROG->SetBounds(76, 14, 280, 18);
    btnDELETE = AddButton(pnlBTM, QStringLiteral("btnDELETE"), 374, 8, 120, 30);
    btnDELETE->SetDefault(true);
    btnCANCEL = AddButton(pnlBTM, QStringLiteral("btnCANCEL"), 504, 8, 120, 30);
    btnCANCEL->Cancel = true;
    btnDELETE->OnClick = [this](TObject* Sender) { btnDELETEClick(Sender); };
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    // The two buttons share the menu's handler, which tells its callers apart by Sender.
    btnALLCHK->OnClick = [this](TObject* Sender) { mnuPopupMenuClick(Sender); };
    btnALLUNCHK->OnClick = [this](TObject* Sender) { mnuPopupMenuClick(Sender); };

    pnlINFO = AddPanel(pnlENABLED, QStringLiteral("pnlINFO"), alBottom);
    pnlINFO->SetHeight(60);
    pnlINFO->BevelInner = bvRaised;
    pnlINFO->BevelOuter = bvLowered;
    imgMAN = new TImage(this);
    imgMAN->SetName(QStringLiteral("imgMAN"));
    imgMAN->SetParent(pnlINFO);
    imgMAN->SetBounds(10, 10, 15, 21);
    edtMAN = new TEdit(this);
    edtFILE = new TEdit(this);
    int top = 8;
    for (TEdit* edit : {edtMAN, edtFILE}) {
        edit->SetName(edit == edtMAN ? QStringLiteral("edtMAN") : QStringLiteral("edtFILE"));
        edit->SetParent(pnlINFO);
        edit->SetReadOnly(true);
        edit->SetTabStop(false);
        edit->SetColor(clBtnFace);
        edit->SetBounds(36, top, 580, 20);
        top += 24;
    }
    lblFILE = AddLabel(pnlINFO, QStringLiteral("lblFILE"), 36, 34, 60, 18);
    lblFILE->SetAutoSize(true);

    pnlLIST = AddPanel(pnlENABLED, QStringLiteral("pnlLIST"), alClient);
    // Made before the lists, which are given a bare pointer to it below.
    FImages = ManualImages();
    mnuPOPUP = new TPopupMenu(this);
    mnuPOPUP->SetName(QStringLiteral("mnuPOPUP"));
    mnuCHK = AddItem(mnuPOPUP, QStringLiteral("mnuCHK"));
    mnuUNCHK = AddItem(mnuPOPUP, QStringLiteral("mnuUNCHK"));
    AddItem(mnuPOPUP, QStringLiteral("mnuLINE"))->Caption = QStringLiteral("-");
    mnuALLCHK = AddItem(mnuPOPUP, QStringLiteral("mnuALLCHK"));
    mnuALLUNCHK = AddItem(mnuPOPUP, QStringLiteral("mnuALLUNCHK"));
    for (TMenuItem* item : {mnuCHK, mnuUNCHK, mnuALLCHK, mnuALLUNCHK})
        item->OnClick = [this](TObject* Sender) { mnuPopupMenuClick(Sender); };
    mnuPOPUP->OnPopup = [this](TObject* Sender) { mnuPOPUPPopup(Sender); };

    lstSMAN = new TLxManualList(this);
    lstSMAN->SetName(QStringLiteral("lstSMAN"));
    lstSMAN->SetParent(pnlLIST);
    // The second list has a height of its own at the bottom, while the main list fills what is
    // left. Hiding the second therefore gives the main list the whole panel.
    lstSMAN->SetAlign(alBottom);
    lstSMAN->SetAlignWithMargins(true);
    lstSMAN->Margins()->SetBounds(0, 4, 0, 0);
    lstMMAN = new TLxManualList(this);
    lstMMAN->SetName(QStringLiteral("lstMMAN"));
    lstMMAN->SetParent(pnlLIST);
    lstMMAN->SetAlign(alClient);
    for (TLxManualList* list : {lstMMAN, lstSMAN}) {
        list->Constraints.MinHeight = 50;
        list->SetManualImages(FImages.get());
        list->SetManualPopupMenu(mnuPOPUP);
        list->OnSelected = [this](TObject* Sender, TLxSelManualItem* Item, int ImageIndex) {
            ManualListSelected(Sender, Item, ImageIndex);
        };
        list->OnUpdateChecked = [this](TObject* Sender) { ManualListUpdateChecked(Sender); };
        list->OnCheckButtonClick = [this](TObject* Sender) { ManualListUpdateChecked(Sender); };
    }
    pnlLIST->OnResize = [this](TObject*) { pnlLISTResize(); };
    pnlINFO->OnResize = [this](TObject*) { pnlINFOResize(); };

    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
    edtMAN->Clear();
    edtFILE->Clear();
    Built();
}

TKesLxReaderSelManual::~TKesLxReaderSelManual()
{
    FCollection = nullptr;
    // The lists point at the images and the selecter; they go first.
    delete lstMMAN;
    delete lstSMAN;
    FSelecter.reset();
}

QString TKesLxReaderSelManual::ClassName() const
{
    return QStringLiteral("TKesLxReaderSelManual");
}

QString TKesLxReaderSelManual::HelpTopic() const
{
    // Every mode other than 3 and 4 gets the help on deleting.
    if (FMode == 4)
        return Text("READER.HELP.IMPORT");
    if (FMode == 3)
        return Text("READER.HELP.EXPORT");
    return Text("READER.HELP.DELETE");
}

// Prepares the dialog for one run and answers False when no manual is listed, in which case
// KesRunSelManualDialog never shows it. Request and Collection may be null. The collection stays
// the caller's and has to live until the dialog is done, as StoreSelection writes into it.
bool TKesLxReaderSelManual::Init(win::HWND AOwner, TLxLanguageManager* ALanguage, const TLxLanguageSelection& Selection,
                                 int AMode, const TLxSelManualRequest* Request, TLxSelManualCollection* Collection,
                                 std::uint16_t ClassMask)
{
    Prepare(AOwner, ALanguage);
    FMode = win::BYTE(AMode);
    FClassMask = ClassMask;
    FCollection = Collection;
    FDataRoot = KesGetDataRootFolder();
    // Has to exist before the lists are loaded, since they read through it and keep pointing at
    // it.
    FSelecter = std::make_unique<TLxDBIndexDatabseSelecter>(KesGetIOManager()->GetIndexDatabaseFileName(false, 0));

    const bool deleting = FMode <= 2;
    if (deleting) {
        SetCaption(Text("READDLG.DELMAN.TITLE"));
        FTopMessage = Text("READDLG.DELMAN.TOPMSG");
        lblDESC->SetCaption(Text("READDLG.DELMAN.DESC"));
        btnDELETE->SetCaption(Text("READDLG.DELMAN.DELETE"));
        lblFILE->SetCaption(Text("READDLG.DELMAN.MACOL2"));
    } else {
        const bool import = FMode == 4;
        SetCaption(Text(import ? "READDLG.IMPORT.TITLE" : "READDLG.EXPORT.TITLE") + QStringLiteral(" - ")
                   + Text("READDLG.IMPEXP.MANUAL"));
        FTopMessage = Text(import ? "READDLG.IMPORT.MANUAL.MSG" : "READDLG.EXPORT.MANUAL.MSG");
        lblFILE->SetCaption(Text(import ? "READDLG.IMPORT.MACOL2" : "READDLG.DELMAN.MACOL2"));
        lblDESC->SetCaption(QString());
        lblDESC->SetVisible(false);
        btnDELETE->SetCaption(Text("READDLG.IMPEXP.OK"));
    }
    btnCANCEL->SetCaption(Text("READDLG.DELMAN.CANCEL"));
    OstSetMenuItem(mnuCHK, Text("READDLG.DELMAN.CHK"), QString(), scNone);
    OstSetMenuItem(mnuUNCHK, Text("READDLG.DELMAN.UNCHK"), QString(), scNone);
    OstSetMenuItem(mnuALLCHK, Text("READDLG.DELMAN.ALLCHK"), QString(), scNone);
    OstSetMenuItem(mnuALLUNCHK, Text("READDLG.DELMAN.ALLUNCHK"), QString(), scNone);
    btnALLCHK->Hint = mnuALLCHK->Caption;
    btnALLUNCHK->Hint = mnuALLUNCHK->Caption;
    // A description without a line break gets the height of one line, 25 instead of 35.
    if (lblDESC->GetVisible() && !lblDESC->GetCaption().contains(QLatin1Char('\r')))
        lblDESC->SetHeight(25);
    // The label is measured because its text depends on the language and mode; the file name
    // starts 10 pixels after it.
    lblFILE->SetWidth(lblFILE->Canvas() ? lblFILE->Canvas()->TextWidth(lblFILE->GetCaption()) : lblFILE->GetWidth());
    edtFILE->SetLeft(lblFILE->GetLeft() + lblFILE->GetWidth() + 10);

    const TLxSelManualRequest none;
    // Stands in for a null Request so that the language counts can be read. The lists are still
    // passed the pointer itself, null or not.
    const TLxSelManualRequest& request = Request ? *Request : none;
    // With two languages each list loads one of them. Otherwise the main list loads alone, with 0
    // as its language.
    if (Selection.Main == KesTwoLanguageId) {
        lstSMAN->SetVisible(true);
        lstMMAN->Load(ALanguage, KesSelectionMainLangId(Selection, false), FSelecter.get(), FMode, Request,
                      Collection, ClassMask, request.FirstLanguageCount);
        lstSMAN->Load(ALanguage, KesSelectionSecondLangId(Selection, false), FSelecter.get(), FMode, Request,
                      Collection, ClassMask, request.SecondLanguageCount);
        FCount = lstMMAN->GetManualCount() + lstSMAN->GetManualCount();
        // These buttons act on the main list only, so they are offered only when it is the sole
        // list. With two lists the popup menu does their work for the list it was opened on.
        btnALLCHK->SetVisible(false);
        btnALLUNCHK->SetVisible(false);
    } else {
        lstSMAN->SetVisible(false);
        lstMMAN->Load(ALanguage, 0, FSelecter.get(), FMode, Request, Collection, ClassMask,
                      request.FirstLanguageCount);
        // The listed manuals, not the message row that stands in a list without any.
        FCount = lstMMAN->GetManualCount();
        btnALLCHK->SetVisible(true);
        btnALLUNCHK->SetVisible(true);
    }
    pnlLISTResize();
    lblTOPMSG->SetCaption(FTopMessage
                          + OstReplaceAll(Text("READDLG.DELMAN.COUNT"), QStringLiteral("%s"), QString::number(FCount)));
    UpdateDeleteButton();
    // Counts the manuals of both lists, so one empty list does not stop the dialog.
    return FCount > 0;
}

void TKesLxReaderSelManual::pnlLISTResize()
{
    if (lstSMAN->GetVisible()) {
        // Half the panel less 2 pixels, but never under 50: a height of 300 gives 148, and 80
        // gives 50 instead of 38.
        const int half = std::max(50, pnlLIST->ClientHeight() / 2 - 2);
        lstSMAN->SetHeight(half);
    }
}

void TKesLxReaderSelManual::pnlINFOResize()
{
    // The edits start at different places, so each is stretched from its own left edge to 10
    // pixels before the panel's right one.
    for (TEdit* edit : {edtMAN, edtFILE})
        edit->SetWidth(std::max(0, pnlINFO->ClientWidth() - edit->GetLeft() - 10));
}

void TKesLxReaderSelManual::UpdateDeleteButton()
{
    // Import and export may be confirmed with nothing ticked; only deleting needs at least one
    // manual.
    if (FMode > 2) {
        btnDELETE->SetEnabled(true);
        return;
    }
    // The second list is asked only when it is visible and the main list has no tick.
    bool checked = lstMMAN->StoreChecked(false);
    if (!checked && lstSMAN->GetVisible())
        checked = lstSMAN->StoreChecked(false);
    btnDELETE->SetEnabled(checked);
}

void TKesLxReaderSelManual::ManualListUpdateChecked(TObject*)
{
    UpdateDeleteButton();
}

// Shows the chosen manual in the info panel. Everything is hidden and emptied first, so a null
// Item leaves the panel blank instead of showing the manual before it.
void TKesLxReaderSelManual::ManualListSelected(TObject*, TLxSelManualItem* Item, int ImageIndex)
{
    for (TControl* control : std::initializer_list<TControl*>{imgMAN, edtMAN, lblFILE, edtFILE})
        control->SetVisible(false);
    edtMAN->Clear();
    edtFILE->Clear();
    imgMAN->Picture()->SetGraphic(nullptr);
    if (!Item)
        return;
    edtMAN->SetText(QLatin1Char('[') + Item->Model + QStringLiteral("] ") + Item->Caption);
    QString file = Item->FilePath;
    const QString native = QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A bare file name, or a path under the data root, is replaced by a name built from the
    // displayed number and the file's suffix: Display AB12 with a file x1.PDF there shows
    // ab12.pdf. Without a number the file's own name is used. Any other path is shown unchanged.
    if (!native.contains(QLatin1Char('/')) || native.startsWith(FDataRoot, Qt::CaseInsensitive)) {
        const QFileInfo info(native);
        const QString number = OstKeepAlphaNumeric(Item->Display);
        file = (number.isEmpty() ? info.fileName()
                                 : number + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix()))
                   .toLower();
    }
    edtFILE->SetText(file);
    // An index outside the image list, or a picture that can't be fetched, leaves the image hidden
    // while the texts still appear.
    if (ImageIndex >= 0 && ImageIndex < FImages->Count()) {
        TBitmap bitmap;
        if (FImages->GetBitmap(ImageIndex, &bitmap)) {
            imgMAN->Picture()->SetGraphic(&bitmap);
            imgMAN->SetVisible(true);
        }
    }
    for (TControl* control : std::initializer_list<TControl*>{edtMAN, lblFILE, edtFILE})
        control->SetVisible(true);
    pnlINFOResize();
}

TLxManualList* TKesLxReaderSelManual::PopupTarget() const
{
    // Until the menu has been opened once there is no remembered list, and the main one is taken.
    return FPopupList ? FPopupList : lstMMAN;
}

void TKesLxReaderSelManual::mnuPOPUPPopup(TObject*)
{
    // Remembers the list the menu belongs to, for the click that follows. Anything but the main
    // list's view counts as the second list, provided that one is visible.
    FPopupList = mnuPOPUP->PopupComponent != lstMMAN->GetView() && lstSMAN->GetVisible() ? lstSMAN : lstMMAN;
    TListView* view = FPopupList->GetView();
    const int selected = view->SelCount();
    TListItem* row = view->GetSelected();
    const bool usable = !FPopupList->IsMessageState() && view->GetEnabled();
    // Several selected rows may differ in their ticks, so both commands are offered. For a single
    // row only the one that would change it is, and with no row neither.
    mnuCHK->Enabled = usable && (selected > 1 || (row && !row->GetChecked()));
    mnuUNCHK->Enabled = usable && (selected > 1 || (row && row->GetChecked()));
    mnuALLCHK->Enabled = usable;
    mnuALLUNCHK->Enabled = usable;
}

void TKesLxReaderSelManual::mnuPopupMenuClick(TObject* Sender)
{
    // The buttons name their list by themselves; only menu commands go by where the menu was
    // opened.
    TLxManualList* target = Sender == btnALLCHK || Sender == btnALLUNCHK ? lstMMAN : PopupTarget();
    if (Sender == mnuCHK)
        target->SetChecked(false, true);
    else if (Sender == mnuUNCHK)
        target->SetChecked(false, false);
    else if (Sender == mnuALLCHK || Sender == btnALLCHK)
        target->SetChecked(true, true);
    else if (Sender == mnuALLUNCHK || Sender == btnALLUNCHK)
        target->SetChecked(true, false);
    UpdateDeleteButton();
}

int TKesLxReaderSelManual::Message(const QString& Text, win::UINT Flags)
{
    // A handler set here replaces the message box. It has to answer with the box's button codes,
    // as the delete question is compared with IDOK.
    if (ShowMessage)
        return ShowMessage(Text, Flags);
    return OstMessageBox(WindowHandle(), Text, GetCaption(), Flags | win::MB_SETFOREGROUND);
}

void TKesLxReaderSelManual::Step()
{
    barPROG->StepBy(1);
    // The work runs on this thread, so without this the bar would not repaint between steps.
    Application->ProcessMessages();
}

void TKesLxReaderSelManual::btnDELETEClick(TObject*)
{
    // Called with True here, before anything closes the dialog, as closing clears the rows;
    // StoreSelection relies on the selection being up to date.
    lstMMAN->StoreChecked(true);
    if (lstSMAN->GetVisible())
        lstSMAN->StoreChecked(true);
    UpdateDeleteButton();
    // The button may have been enabled by an older state; without a tick, deleting stops here.
    if (!btnDELETE->GetEnabled())
        return;
    if (FMode > 2) {
        // Export and import end here: the choice goes to the collection and nothing is written or
        // deleted.
        StoreSelection();
        FDone = true;
        SetModalResult(mrOk);
        return;
    }
    if (Message(Text("READDLG.DELMAN.QUERY"), win::MB_OKCANCEL | win::MB_ICONQUESTION) != win::IDOK)
        return;
    // From here on the ticks must not change, as the request is written from the rows while
    // messages are being processed.
    lstMMAN->GetView()->SetEnabled(false);
    lstSMAN->GetView()->SetEnabled(false);
    btnALLCHK->SetVisible(false);
    btnALLUNCHK->SetVisible(false);
    barPROG->SetRange(0, 100);
    barPROG->SetPosition(0);
    barPROG->SetVisible(true);
    btnDELETE->SetEnabled(false);
    // This also keeps the window open during the work, because FormCloseQuery refuses to close
    // while Cancel is disabled and FDone is not set.
    btnCANCEL->SetEnabled(false);
    Application->ProcessMessages();
    const win::HWND owner = GetOwnerWindow();
    try {
        if (owner)
            KesNotifyViewerDialog(owner, WindowHandle(), true, false);
        if (!WriteDeleteRequest())
            Message(Text("READDLG.DELMAN.ERRDEL"), win::MB_OK | win::MB_ICONWARNING);
        if (owner)
            KesNotifyViewerDialog(owner, WindowHandle(), false, false);
    } catch (...) {
    }
    // Set before the modal result, since the close query would otherwise refuse. The dialog ends
    // with OK after a failed deletion too; the user has then seen the warning.
    FDone = true;
    SetModalResult(mrOk);
}

void TKesLxReaderSelManual::btnCANCELClick(TObject*)
{
    SetModalResult(mrCancel);
}

// Writes the request file and runs the converter on it. The first line is this window's handle in
// hex, followed by one line per ticked manual with its number in hex, a comma and its database
// key. True needs a complete file, a converter that started and an exit code of 0.
bool TKesLxReaderSelManual::WriteDeleteRequest()
{
    FRequestFile.clear();
    const QString folder = KesGetIOManager()->GetRegEpubFolder();
    OstForceDirectories(folder, false, 0);
    // The time to the second and the process number keep requests of different processes apart;
    // process 6700 adds 1A2C.
    const QString base = folder + QStringLiteral("DEL") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))
                         + QLatin1Char('-') + Hex(win::GetCurrentProcessId());
    // The text is written under this name and renamed when complete, so a half-written request
    // never carries the final suffix.
    const QString temporary = base + QStringLiteral(".$$$");
    const QString final = base + QStringLiteral(".edel");
    OstDeleteFile(temporary, 0);

    bool success = false;
    {
        TOstFileStream stream(temporary, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
        // A request is the converter's order to delete: never one that stood there before.
        stream.SetCreateNew(true);
        if (stream.Open(1) && stream.WriteLine(Hex(WindowHandle())) > 0) {
            const int rows = lstMMAN->GetView()->Items()->Count()
                             + (lstSMAN->GetVisible() ? lstSMAN->GetView()->Items()->Count() : 0);
            // The rows fill about half the bar: with 10 rows the range is 24, and the start at 1,
            // ten steps and the closing one reach 12. The rest is left for the steps that WndProc
            // makes when the converter's messages arrive.
            barPROG->SetRange(0, 2 * rows + 4);
            barPROG->SetPosition(1);
            Application->ProcessMessages();
            TLxDBIndexManualTableSelecter* table = FSelecter->GetManualTable();
            if (table->OpenRead(false)) {
                int written = 0;
                bool abandoned = false;
                for (TLxManualList* list : {lstMMAN, lstSMAN}) {
                    if (list == lstSMAN && !lstSMAN->GetVisible())
                        break;
                    TListItems* items = list->GetView()->Items();
                    // One failed row ends both lists, as the flag is shared between them.
                    for (int i = 0; i < items->Count() && !abandoned; ++i) {
                        Step();
                        TListItem* row = items->Item(i);
                        // The row's Data carries the manual's number in place of a pointer. Rows
                        // without a positive number, and the message row of an empty list, are
                        // passed over.
                        const auto id = std::int32_t(reinterpret_cast<std::intptr_t>(row->Data));
                        if (list->IsMessageState() || !row->GetChecked() || id <= 0)
                            continue;
                        // Fresh for each row, so a lookup that fills in nothing can't reuse the
                        // key of the row before.
                        QString key;
                        table->GetManualDBFile(id, key);
                        // A manual that vanished makes the whole request fail.
                        if (key.isEmpty() || stream.WriteLine(Hex(quint32(id)) + QLatin1Char(',') + key) <= 0)
                            abandoned = true;
                        else
                            ++written;
                    }
                }
                table->Close();
                Step();
                // A request without a single manual counts as failed, so the converter is not
                // started for it.
                success = !abandoned && written > 0;
            }
        }
        stream.Close(false);
        // Read after closing, so that an error in writing out the last data also counts.
        success = success && stream.GetLastError() == 0;
    }
    OstDeleteFile(final, 0);
    if (!success) {
        OstDeleteFile(temporary, 0);
        return false;
    }
    if (!OstRenameFile(temporary, final, true, 1)) {
        OstDeleteFile(temporary, 0);
        return false;
    }
    // Stays empty unless the request reached its final name.
    FRequestFile = final;
    win::DWORD exitCode = 0;
    // The callback keeps messages flowing while the converter works, which lets its progress
    // messages reach WndProc and the window repaint.
    const bool started =
        KesRunDBConverter(WindowHandle(), OstQuoteCommandArgument(QStringLiteral("-m:delepub")), exitCode,
                          [](int, bool&) { Application->ProcessMessages(); });
    if (!started) {
        // Left standing, a later run of the converter would delete these manuals unasked.
        OstDeleteFile(final, 0);
        return false;
    }
    return exitCode == 0;
}

void TKesLxReaderSelManual::StoreSelection()
{
    // A caller that passed only a Request has no collection to fill.
    if (!FCollection)
        return;
    for (TLxManualList* list : {lstMMAN, lstSMAN}) {
        if (!list->GetVisible())
            continue;
        TLxSelManualCollection* manuals = list->GetManuals();
        for (int i = 0; i < manuals->GetCount(); ++i) {
            // Ticks are carried over by model, and a model the collection doesn't hold is skipped.
            // Entries that no visible list shows keep their old selection.
            if (TLxSelManualItem* item = FCollection->FindByModel(manuals->GetItem(i)->Model))
                item->Selected = manuals->GetItem(i)->Selected;
        }
    }
    // Needed after the flags were changed directly, as the collection's counts would otherwise
    // still describe the old selection.
    FCollection->UpdateCounts();
}

void TKesLxReaderSelManual::FormCloseQuery(bool& CanClose)
{
    CanClose = FDone || btnCANCEL->GetEnabled();
    if (CanClose) {
        // The rows are gone after this, so everything that reads ticks from the views must have
        // run before the close.
        lstMMAN->ClearView();
        lstSMAN->ClearView();
    }
}

void TKesLxReaderSelManual::FormShow()
{
    // Taken before the window is enlarged, so the user can shrink it back to the size it was built
    // with.
    Constraints.MinWidth = GetWidth();
    Constraints.MinHeight = GetHeight();
    int workWidth = 0, workHeight = 0;
    KesGetWorkAreaSize(GetOwnerWindow(), workWidth, workHeight);
    const int frame = GetHeight() - ClientHeight();
    int height = GetHeight();
    // Takes the largest client height that fits the work area: with a frame of 30 and 580
    // available, 590 is too tall and 570 is used. When even 520 doesn't fit, the window is made 20
    // less than the work area, unless that falls below the minimum; then its height stays.
    for (const int wanted : {560, 540, 520}) {
        if (wanted + frame <= workHeight) {
            height = wanted + frame;
            break;
        }
        if (wanted == 520 && workHeight - 20 >= Constraints.MinHeight)
            height = workHeight - 20;
    }
    SetHeight(height);
    TLxReadDialogForm::FormShow();
    // The bar is of use only while deleting, and btnDELETEClick shows it then.
    barPROG->SetVisible(false);
}

void TKesLxReaderSelManual::ShowAfter(win::WPARAM Kind)
{
    if (Kind != 0)
        return;
    TLxReadDialogForm::ShowAfter(Kind);
    lstMMAN->GetView()->ClearSelection();
    lstSMAN->GetView()->ClearSelection();
    const auto usable = [](TLxManualList* List) {
        return List->GetVisible() && List->GetManualCount() > 0 && List->GetView()->CanFocus();
    };
    // The second list's first row is set before the main list's, and DoSelected comes last, so the
    // info panel ends up showing the main list's manual. The second list takes the focus only if
    // the main one is empty or can't.
    if (usable(lstMMAN)) {
        KesSetFocusSafely(lstMMAN->GetView());
        if (usable(lstSMAN))
            lstSMAN->GetView()->SetItemIndex(0);
        lstMMAN->GetView()->SetItemIndex(0);
        lstMMAN->DoSelected();
    } else if (usable(lstSMAN)) {
        KesSetFocusSafely(lstSMAN->GetView());
        lstSMAN->GetView()->SetItemIndex(0);
        lstSMAN->DoSelected();
    }
    imgMAN->Invalidate();
}

void TKesLxReaderSelManual::WndProc(TMessage& Message)
{
    // The number is checked for 0 first, since an unregistered message would otherwise match
    // WM_NULL. Only a WParam of 7 moves the bar; other values go on to the base class.
    if (FMsgResMessage && Message.Msg == FMsgResMessage && Message.WParam == 7) {
        Message.Result = 0;
        Step();
        return;
    }
    TLxReadDialogForm::WndProc(Message);
}

bool KesRunSelManualDialog(win::HWND AOwner, TLxLanguageManager* ALanguage, const TLxLanguageSelection& Selection,
                           int AMode, const TLxSelManualRequest* Request, TLxSelManualCollection* Collection,
                           std::uint16_t ClassMask)
{
    // Without a request or a collection there is nothing to list from.
    if (!Request && !Collection)
        return false;
    auto form = std::make_unique<TKesLxReaderSelManual>(nullptr);
    if (!form->Init(AOwner, ALanguage, Selection, AMode, Request, Collection, ClassMask))
        return false;
    // False thus covers both a cancelled dialog and one that was never shown for want of manuals.
    return form->ShowModal() == mrOk;
}
