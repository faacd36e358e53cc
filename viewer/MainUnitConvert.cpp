// The main window's side of "WM_LXDBCONV_RESMESSAGE": the progress bar of a running
// conversion, the lists of packages the converter could not take, and the reloads of
// exactly the navigation trees that changed, put off while the user is busy with them.

#include "MainUnit.h"

#include "LxDocumentClassPanel.h"
#include "LxDocumentTreeView.h"
#include "LxUserDataTreeView.h"
#include "OstTabCtl.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadSearchFrame.h"

#include "kesLxBase.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "kesLxDBSerialize.h"
#include "kesLxFovIOManager.h"

#include "VclControls.h"
#include "VclForms.h"

#include "WinError.h"
#include "WinMessageBox.h"

#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Times are held as fractions of a day, so a difference of two times multiplied by this gives
// milliseconds: 0.25 day becomes 21600000.
constexpr double kMsPerDay = 86400000.0;
// One second in the same day-based unit, so that 60 * kSecond can be added directly to a time from
// Now().
constexpr double kSecond = 1.0 / 86400.0;

const QString kCaption = QStringLiteral("Folvane Viewer");

// The converter's result lists are a few lines of package names: more than this is not
// read.
constexpr std::int64_t kConvertResultLimit = 1024 * 1024;

// A null view counts as not busy, so callers can pass the active tree of a panel that does not
// exist.
bool TreeInClick(const TLxCustomTreeView* View)
{
    return View && View->IsBusy();
}

bool PlacedInParent(const vcl::TControl* Control)
{
    return Control && Control->GetParent() != nullptr;
}

} // namespace

// An installed Clock replaces the system time. The progress estimate and the reload deadline both
// read the time here, so they follow the same clock.
win::TDateTime TKesLXReader000::Now() const
{
    return Clock ? Clock() : win::Now();
}

QString TKesLXReader000::GetConvertResultFileName() const
{
    // The window handle goes into the name as eight upper-case hex digits, so each main window
    // reads its own result file: handle 0x1A2B gives CR00001A2B.eres. The padding is part of the
    // name, and changing its width or case would build a different one.
    return KesGetIOManager()->GetRegEpubFolder() + QStringLiteral("CR") +
           QString::number(quint32(WindowHandle()), 16).toUpper().rightJustified(8, QLatin1Char('0')) +
           QStringLiteral(".eres");
}

// Collects the lines between Header and "<EOF>" into List, each with EntryText in front. It
// returns false only if the file could not be opened. A file without the wanted section returns
// true with an empty List.
bool TKesLXReader000::ReadConvertResultList(const QString& FileName, const QString& Header, const QString& EntryText,
                                            QString& List)
{
    List.clear();
    // The request folder is open to every user of the suite: only the converter's file,
    // a regular file of this user, is read, without retry prompts (a pipe or a file that
    // cannot be opened is no network failure), and no further than any list it writes.
    TOstFileStream stream(FileName, ostfmRead, ostfeRaw, QString(), 0);
    stream.SetTrustedFileOnly(true);
    if (!stream.Open(0)) {
        const win::DWORD error = stream.GetLastError();
        // A missing file or folder is an ordinary case and is not logged; other open errors are.
        if (error != win::ERROR_FILE_NOT_FOUND && error != win::ERROR_PATH_NOT_FOUND)
            KesWriteLog(QStringLiteral("Conversion result skipped, no regular file of this user (error %1) - \"%2\"")
                            .arg(error)
                            .arg(KesEscapeControlChars(FileName)));
        return false;
    }
    const std::int64_t size = stream.GetSize();
    // The buffer is limited before the conversion to int, so a huge file can neither overflow the
    // size nor claim the memory for it.
    QByteArray bytes(int(std::min<std::int64_t>(size, kConvertResultLimit)), Qt::Uninitialized);
    const int read = bytes.isEmpty() ? 0 : stream.ReadBuffer(bytes.data(), int(bytes.size()));
    stream.Close(false);
    // A negative count from a failed read is taken as zero bytes.
    bytes.truncate(std::max(read, 0));
    // True when the limit or a short read left bytes behind: a file of 1500000 bytes yields at
    // most 1048576. The text is then cut at the last line break, so no half package name is
    // listed; without a line break nothing remains.
    if (size > read) {
        // What lies past the limit is left out, and the line it cuts with it.
        bytes.truncate(std::max<qsizetype>(bytes.lastIndexOf("\r\n"), 0));
        KesWriteLog(QStringLiteral("Conversion result cut after %1 of %2 bytes - \"%3\"")
                        .arg(bytes.size())
                        .arg(size)
                        .arg(KesEscapeControlChars(FileName)));
    }
    // The UTF-8 byte order mark has to go before the split, or a header on the first line would
    // not compare equal.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // The flag is switched on by the header and off by "<EOF>", so sections with other headers are
    // skipped, and a second section with the same header is appended to the first.
    bool inside = false;
    for (const QString& raw : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"))) {
        const QString line = raw.trimmed();
        if (!inside) {
            inside = line.compare(Header, Qt::CaseInsensitive) == 0;
        } else if (line.compare(QStringLiteral("<EOF>"), Qt::CaseInsensitive) == 0) {
            inside = false;
        } else if (!line.isEmpty()) {
            List += EntryText + line + QStringLiteral("\r\n");
        }
    }
    // Removes the line break after the last entry.
    List = List.trimmed();
    return true;
}

// Shows one section of the result file in the message list and returns the button pressed. The
// other result codes ignore the answer; code 108 turns it into its reply to the converter.
int TKesLXReader000::ShowConvertResultList(const QString& Header, const QString& CaptionKey, win::UINT Flags,
                                           bool DisableFloating)
{
    const QString file = GetConvertResultFileName();
    QString list;
    // The file is deleted before the box opens, and only once it has been read. One that could not
    // be opened stays where it is.
    if (ReadConvertResultList(file, Header, FLanguage->GetText(QStringLiteral("READER.MAIN.CONVLIST")), list))
        OstDeleteFile(file, 0);
    if (DisableFloating)
        FReadManager->SetFloatingWindowsEnabled(false);
    // Floating windows are enabled again on every way out. The read manager is checked once more
    // because the message box runs in between and the manager may be gone when it closes.
    const auto enable = qScopeGuard([&] {
        if (DisableFloating && FReadManager)
            FReadManager->SetFloatingWindowsEnabled(true);
    });
    // Without a message list hook the result is 0, which equals no button, so the question of code
    // 108 counts as not confirmed.
    return ShowMessageList ? ShowMessageList(kCaption, FLanguage->GetText(CaptionKey), list, Flags) : 0;
}

void TKesLXReader000::BeginConvertProgress()
{
    // Counts the conversions begun and not yet ended; EndConvertProgress takes one off.
    ++FProgressDepth;
    FProgressStart = Now();
    // A range of 1 with position 0 shows an empty bar until the first progress message brings the
    // real counts.
    barPROGRESS->SetMax(1);
    barPROGRESS->SetPosition(0);
    lblPROGRESS->SetCaption(QString());
    // The two panels lie over each other in the status bar: the progress panel comes up
    // into it and the status panel leaves it upwards.
    const int height = barSTATUS->ClientHeight();
    pnlPROGRESS->SetTop(0);
    pnlPROGRESS->SetVisible(true);
    pnlPROGRESS->BringToFront();
    pnlSTATUS->SetTop(-height);
}

// High is the number done and Low the total, despite their names: they become the bar's position
// and its maximum.
void TKesLXReader000::ShowConvertProgress(int High, int Low)
{
    barPROGRESS->SetMax(Low);
    barPROGRESS->SetPosition(High);
    QString label;
    // The estimate waits until a good fifth of the work is done, since early values would jump.
    // With Low = 100 the label stays empty up to High = 22. For a total of zero or more, High is
    // at least 3 here, so the division below is never by zero.
    if (High > Low / 5 + 2) {
        // A clock set back during the conversion would give a negative time, which is raised to
        // zero.
        const double elapsed = std::max(0.0, (Now() - FProgressStart) * kMsPerDay);
        // The average time for one item is multiplied by the items left plus one, then scaled and
        // truncated. With 5000 ms elapsed, High = 25 and Low = 100 this is 200 * 76 / 400 = 38.
        double estimate = std::trunc(elapsed / High * double(Low - High + 1) / 400.0);
        // The value stays between zero and the number of items left, and the label then shows at
        // least 1, even when High has reached or passed Low.
        estimate = std::min(std::max(estimate, 0.0), double(Low - High));
        const qint64 shown = std::max<qint64>(1, qint64(estimate));
        label = FLanguage->GetText(QStringLiteral("READER.STATUS.PROG"));
        label.replace(QStringLiteral("%s"), QString::number(shown));
    }
    lblPROGRESS->SetCaption(label);
    // The bar stands right of the label.
    pnlPROGRESS->Realign();
}

void TKesLXReader000::EndConvertProgress()
{
    pnlSTATUS->SetTop(0);
    pnlPROGRESS->SetTop(barSTATUS->ClientHeight());
    pnlPROGRESS->SetVisible(false);
    // An end without a matching begin must not take the counter below zero.
    if (FProgressDepth > 0)
        --FProgressDepth;
}

// Dispatches one converter result by its code. The return value is 0 except for code 108, where 1
// means that the user answered Yes.
win::LRESULT TKesLXReader000::HandleConverterResult(int Code, int High, int Low)
{
    if (!FReadManager || !FLanguage)
        return 0;
    win::LRESULT result = 0;
    switch (Code) {
    case 1:
        BeginConvertProgress();
        break;
    case 2:
    case 5:
        ShowConvertProgress(High, Low);
        break;
    case 3:
        ShowConvertResultList(QStringLiteral("<ERRORFILES>"), QStringLiteral("READER.MAIN.CONVERRLST"),
                              win::MB_ICONWARNING, true);
        break;
    case 4:
        ShowConvertResultList(QStringLiteral("<NOSUPPORTS>"), QStringLiteral("READER.MAIN.CONVNOSLST"),
                              win::MB_ICONWARNING, false);
        break;
    case 10:
        EndConvertProgress();
        break;
    case 20:
    case 32:
        // A reload already running is not entered a second time, not even for code 32; bit 0x01
        // remembers that the full reload is still owed.
        if (FReadManager->GetTreeReloading()) {
            FPendingReloads |= 0x01;
        } else if (Code == 32 || (!FReadManager->HasOpenDialog() && !IsTreeGroupInClick(0x01))) {
            ReloadTrees(false, false, false);
            // The dialog check is repeated because the state may have changed during the reload.
            if (Code == 20 && !FReadManager->HasOpenDialog() && ShowStartHint)
                ShowStartHint();
        } else {
            FPendingReloads |= 0x01;
        }
        break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        // Codes 21 to 26 map to bits 0x02 to 0x40, the same bits that FPendingReloads keeps: code
        // 23 gives 1 << 3 = 0x08, the documents tree.
        ReloadTreeGroup(win::DWORD(1) << (Code - 20));
        break;
    case 106:
        FReadManager->ShowMessageBox(WindowHandle(), FLanguage->GetText(QStringLiteral("READER.MAIN.ERRCONVDB")),
                                     kCaption, win::MB_ICONWARNING);
        break;
    case 108:
        // No is the default button, so pressing Enter without reading does not confirm.
        if (ShowConvertResultList(QStringLiteral("<OLDVERSION>"), QStringLiteral("READER.MAIN.CONVOLDLST"),
                                  win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2, true) == win::IDYES)
            result = 1;
        break;
    default:
        break;
    }
    // Waiting messages are handled before the reply, so the window repaints while results stream
    // in. Other handlers can therefore run here, and state read before this call may have changed
    // after it.
    vcl::Application->ProcessMessages();
    return result;
}

// Tells whether the user is busy with a tree that the given reload would replace. For the product
// and type panels only the tree now active is asked. Bit 0x01 covers products, types and documents
// together.
bool TKesLXReader000::IsTreeGroupInClick(win::DWORD Bit) const
{
    const TKesNavigationTrees& n = Navigation;
    const TLxCustomTreeView* product = n.Products ? n.Products->GetActiveTreeView() : nullptr;
    const TLxCustomTreeView* type = n.Types ? n.Types->GetActiveTreeView() : nullptr;
    switch (Bit) {
    case 0x01: return TreeInClick(product) || TreeInClick(type) || TreeInClick(n.Documents);
    case 0x02: return TreeInClick(product);
    case 0x04: return TreeInClick(type);
    case 0x08: return TreeInClick(n.Documents);
    case 0x10: return TreeInClick(n.Bookmarks);
    case 0x20: return TreeInClick(n.CheckLists);
    case 0x40: return TreeInClick(n.Comments);
    default: return false;
    }
}

void TKesLXReader000::ReloadTreeGroup(win::DWORD Bit)
{
    // The bit stays set as the record of the postponed reload; setting it twice is harmless, so
    // several messages for one group collapse into one reload.
    if (FReadManager->HasOpenDialog() || IsTreeGroupInClick(Bit)) {
        FPendingReloads |= Bit;
        return;
    }
    // The bit is cleared before the reload, so a request that arrives while the reload runs is
    // kept.
    FPendingReloads &= ~Bit;
    switch (Bit) {
    case 0x02: ReloadProductTrees(true, 0); break;
    case 0x04: ReloadTypeTrees(true, 0); break;
    case 0x08: FReadManager->ReloadNumberTree(Navigation.Documents); break;
    case 0x10: FReadManager->ReloadBookmarkTree(Navigation.Bookmarks, false); break;
    case 0x20: FReadManager->ReloadCheckListTree(Navigation.CheckLists, false); break;
    case 0x40: ReloadComments(); break;
    default: break;
    }
}

// Connects the navigation state to the client frame's trees. The hooks set here look frmCLIENT up
// when called rather than now, so they do nothing once it is gone.
void TKesLXReader000::BindNavigationTrees()
{
    if (!frmCLIENT)
        return;
    Navigation.Products = frmCLIENT->vewPRODUCT;
    Navigation.Types = frmCLIENT->vewTYPES;
    Navigation.Documents = frmCLIENT->vewDOCUMENTS;
    Navigation.Bookmarks = frmCLIENT->vewBMARK;
    Navigation.Comments = frmCLIENT->vewCOMMENT;
    // The pane tells whether each panel changed, not which of its trees: a changed panel
    // has all its trees reloaded.
    Navigation.LoadProductTrees = [this](const QString& FirstName, const QString& SecondName, win::BYTE& ProductFlags,
                                         win::BYTE& TypeFlags) {
        bool products = false;
        bool types = false;
        if (frmCLIENT && FReadManager)
            frmCLIENT->LoadProductTrees(FReadManager->GetDocumentAuthorMode(), FirstName, SecondName, products, types);
        // Bits 0 to 3 stand for the four product trees. The two type trees use bits 0 and 2, hence
        // 0x05, and ReloadTypeTrees tests the same two bits.
        ProductFlags = products ? 0x0F : 0;
        TypeFlags = types ? 0x05 : 0;
    };
    CloseBookmarkPreview = [this] {
        if (frmCLIENT)
            frmCLIENT->CloseBookmarkPreview();
    };
    Navigation.ShowToolbarMessage = [this](const QString& Key) {
        if (barTOOLBAR)
            barTOOLBAR->SetStatusMessage(Key, QString());
    };
}

TLxLanguageSelection TKesLXReader000::CurrentSelection() const
{
    // The read manager carries the window's language once it has one.
    if (FReadManager && FReadManager->GetSelection().Main != 0)
        return FReadManager->GetSelection();
    return FLanguage ? FLanguage->GetSelection() : TLxLanguageSelection();
}

// With Rebuild all four trees are reloaded and Flags is ignored. Otherwise bit n selects tree n,
// so 0x05 takes trees 0 and 2.
void TKesLXReader000::ReloadProductTrees(bool Rebuild, win::BYTE Flags)
{
    TLxDocumentClassPanel* panel = Navigation.Products;
    if (!panel)
        return;
    const TLxLanguageSelection selection = CurrentSelection();
    const win::DWORD first = KesSelectionMainLangId(selection, false);
    const win::DWORD second = KesSelectionSecondLangId(selection, false);
    const bool twoLanguages = selection.Main == KesTwoLanguageId;
    // Trees 0 and 1 hold the standard documents, 2 and 3 the user documents; the odd
    // ones are those of the second language, which the full reload takes only in the
    // two-language mode.
    for (int tree = 0; tree < 4; ++tree) {
        const bool secondLanguage = (tree & 1) != 0;
        // tree / 2 gives 0 for the standard and 1 for the user documents. In one-language mode
        // trees 1 and 3 are passed over even if their bits are set.
        if (Rebuild || ((Flags & (1 << tree)) != 0 && (!secondLanguage || twoLanguages)))
            FReadManager->ReloadDocumentTree(panel->GetTreeView(tree), tree / 2, false, secondLanguage ? second : first);
    }
}

void TKesLXReader000::ReloadTypeTrees(bool Rebuild, win::BYTE Flags)
{
    TLxModelTitlePanel* panel = Navigation.Types;
    if (!panel)
        return;
    if (Rebuild || (Flags & 1) != 0)
        FReadManager->ReloadTypeTree(panel->GetTreeView(0), 0);
    if (Rebuild || (Flags & 4) != 0)
        FReadManager->ReloadTypeTree(panel->GetTreeView(1), 1);
}

void TKesLXReader000::ReloadComments()
{
    if (!FReadManager)
        return;
    FReadManager->ReloadCommentTree(Navigation.Comments, false);
    // The memos of the manual tabs' loaded pages follow the manual tabs' own refresh.
    if (RefreshTabMemos)
        RefreshTabMemos();
}

// Returns false, with nothing touched, when the reload cannot run now: one is already running,
// another user of the database is ahead, or the trees are not yet placed in the window.
// ReloadTrees turns that into a pending reload.
bool TKesLXReader000::ReloadNavigationTrees(bool Force, bool KeepState, bool ChangedOnly)
{
    // The folder states survive every tree reload, KeepState or not.
    (void)KeepState;
    if (!FReadManager || FReadManager->GetTreeReloading())
        return false;
    TLxDBSerialize* serialize = KesGetIOManager()->GetDBSerialize();
    if (!serialize || serialize->IsOtherAhead(true))
        return false;
    TLxDocumentClassPanel* products = Navigation.Products;
    TLxModelTitlePanel* types = Navigation.Types;
    const auto anyPlaced = [](const auto* Panel, int Count) {
        for (int i = 0; i < Count; ++i)
            if (PlacedInParent(Panel->GetTreeView(i)))
                return true;
        return false;
    };
    // One placed tree in each of the two panels is enough; a missing tree counts as not placed.
    if (!products || !types || !anyPlaced(products, 4) || !anyPlaced(types, 2))
        return false;

    FReadManager->BeginFullReload();
    serialize->BeginAccess(false);
    TOstTabControl* tabs = FReadManager->GetTabControl();
    if (tabs)
        tabs->MouseInputLocked = true;
    // Armed before the wait for the turn, so that database access, the tab lock and the reloading
    // state are released on every way out. The command state is updated last, when the reload no
    // longer counts as running.
    const auto done = qScopeGuard([&] {
        serialize->EndAccess(false);
        FReadManager->SetDatabaseReading(false);
        if (tabs)
            tabs->MouseInputLocked = false;
        FReadManager->SetTreeReloading(false);
        if (UpdateCommandState)
            UpdateCommandState(false);
    });
    serialize->WaitForTurn(true);

    const TLxLanguageSelection selection = CurrentSelection();
    const bool twoLanguages = selection.Main == KesTwoLanguageId;
    const QString firstName =
        FLanguage->GetText(QStringLiteral("LANG.") + KesLangIdToHex(KesSelectionMainLangId(selection, false), false));
    const QString secondName =
        twoLanguages ? FLanguage->GetText(QStringLiteral("LANG.") +
                                          KesLangIdToHex(KesSelectionSecondLangId(selection, false), false))
                     : QString();
    win::BYTE productFlags = 0;
    win::BYTE typeFlags = 0;
    // This must run before the trees are reloaded, because it fills the flags that tell which of
    // them changed.
    if (Navigation.LoadProductTrees)
        Navigation.LoadProductTrees(firstName, secondName, productFlags, typeFlags);
    // Mode 0 would make ApplySelectionMode return early below, so the first reload settles on the
    // products.
    if (Navigation.SelectionMode == 0)
        Navigation.SelectionMode = 1;
    FReadManager->ReloadManualList();

    const bool rebuild = Force || !ChangedOnly;
    // Rebuild is passed as false even for a full reload, because it would also load the
    // second-language trees. The mask picks them instead: 0x0F with two languages, 0x05 with one.
    ReloadProductTrees(false, rebuild ? win::BYTE(twoLanguages ? 0x0F : 0x05) : productFlags);
    ReloadTypeTrees(rebuild, typeFlags);
    FReadManager->ReloadNumberTree(Navigation.Documents);

    TLxReadSearchFrame* search = Navigation.SearchPage;
    TLxProductTreeView* standard = products->GetTreeView(0);
    // The first standard tree decides whether there is anything to read. StartState leaves 0 only
    // once, to 2 with documents or 1 without, and later reloads keep it.
    if (standard && standard->Items()->Count() > 0) {
        if (Navigation.StartState == 0)
            Navigation.StartState = 2;
        // A running search for the next hit keeps its own toolbar message.
        if (!(search && search->GetShowMode() == mrssNEXTFIND) && Navigation.ShowToolbarMessage)
            Navigation.ShowToolbarMessage(QStringLiteral("READER.SERACH.MSG2"));
        if (search && search->GetShowMode() == mrssWELCOME)
            search->SetShowMode(mrssSTARTFIND);
    } else {
        if (Navigation.StartState == 0)
            Navigation.StartState = 1;
        if (Navigation.ShowToolbarMessage)
            Navigation.ShowToolbarMessage(QStringLiteral("READER.SERACH.MSG1"));
        if (search)
            search->SetShowMode(mrssWELCOME);
    }

    const bool productButtonUp = FReaderControl && !FReaderControl->GetRow1Visible();
    // The hint becomes pending only when no tab is being opened, the reload was not forced, the
    // hint has not been shown and the toolbar's first row is not hidden. In FEngMode it also needs
    // StartState 1, that is, a start without documents.
    if (!(FOpeningTab || (FEngMode && Navigation.StartState != 1) || Force || FHintShown || productButtonUp))
        FHintPending = true;

    // The checked types are collected from the trees, so this has to follow their reload.
    ApplySelectionMode();

    if (!Force && !ChangedOnly && RevalidateManualTabs)
        RevalidateManualTabs();
    return true;
}

bool TKesLXReader000::ReloadTrees(bool Force, bool KeepState, bool ChangedOnly)
{
    // The next check is moved a minute ahead so that none falls due during a long reload.
    // Afterwards it is set to one second from the end, which soon retries a reload that was
    // refused.
    FNextReloadCheck = Now() + 60 * kSecond;
    const bool reloaded = ReloadNavigationTrees(Force, KeepState, ChangedOnly);
    if (reloaded)
        FPendingReloads &= ~win::DWORD(0x01);
    else
        FPendingReloads |= 0x01;
    FNextReloadCheck = Now() + kSecond;
    return reloaded;
}

// Runs ReloadTrees inside the read manager's reload bracket, with the hourglass if asked for. The
// guard closes the bracket and restores the earlier cursor on every way out.
bool TKesLXReader000::ReloadTreesWaiting(bool Force, bool KeepState, bool ShowWait, bool ChangedOnly)
{
    if (!FReadManager)
        return false;
    FReadManager->BeginReloadBracket();
    const vcl::TCursor cursor = vcl::Screen->GetCursor();
    if (ShowWait)
        vcl::Screen->SetCursor(vcl::crHourGlass);
    const auto done = qScopeGuard([&] {
        if (ShowWait)
            vcl::Screen->SetCursor(cursor);
        if (FReadManager)
            FReadManager->EndReloadBracket();
    });
    return ReloadTrees(Force, KeepState, ChangedOnly);
}

void TKesLXReader000::ApplySelectionMode()
{
    if (!FReadManager)
        return;
    if (Navigation.SelectionChoice) {
        const int choice = Navigation.SelectionChoice();
        // Choices 0 to 2 become modes 1 to 3; another value, such as -1 for no choice, leaves the
        // mode as it was.
        if (choice >= 0 && choice <= 2)
            Navigation.SelectionMode = choice + 1;
    }
    const int mode = Navigation.SelectionMode;
    if (mode == 0)
        return;
    TLxCheckedModelTypes* checked = FReadManager->GetCheckedModelTypes();
    TLxReadRefManualCollection* manuals = FReadManager->GetAllManuals()->GetSelection();
    checked->Mode = win::BYTE(mode);
    switch (mode) {
    case 1:
        if (Navigation.Products)
            Navigation.Products->CollectCheckedTypes(manuals, checked);
        break;
    case 2:
        if (Navigation.Types)
            Navigation.Types->CollectCheckedTypes(manuals, checked);
        break;
    case 3:
        // Mode 3 picks single manuals, so the checked types of an earlier mode are emptied and
        // marked not valid before the documents tree makes its selection.
        checked->BeginUpdate();
        checked->Clear();
        checked->EndUpdate();
        checked->Valid = 0;
        if (Navigation.Documents)
            Navigation.Documents->SelectCheckedManuals(manuals, nullptr, false);
        break;
    default:
        break;
    }
}
