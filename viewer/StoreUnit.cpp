/*
 * Collects the package files of a folder in a register request, a text file that takes its final
 * name only when it is complete. A request goes through Create, WriteLine and then Commit or
 * Discard. KesListPackageFiles fills it from one folder without going deeper, while
 * KesShowStoreProgress walks the whole tree behind a modal window. That window scans inside a
 * handler of a message it posts to itself and pumps messages as it goes, so a cancel arrives in
 * the middle of the scan as a flag that the loops test.
 */
#include "StoreUnit.h"

#include "LxReadManager.h"
#include "kesLxEnabled.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclMessages.h"

#include "WinMessageBox.h"
#include "WinProcess.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>

using namespace vcl;

namespace {

constexpr auto kCaption = "Folvane Viewer";

// Every entry of a folder search; hidden and system entries and links are passed over
// where a folder is concerned.
constexpr win::DWORD kAnyEntry = win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN |
                                 win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_DIRECTORY |
                                 win::FILE_ATTRIBUTE_ARCHIVE;
constexpr win::DWORD kSkipped = win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM;

QString Hex(quint64 Value)
{
    return QString::number(Value, 16).toUpper();
}

QString WithSlash(const QString& Folder)
{
    return OstIncludeTrailingBackslash(Folder);
}

// Entering these two entries would send the scan round the same folder or back to its parent.
bool IsDotEntry(const QString& Name)
{
    return Name == QLatin1String(".") || Name == QLatin1String("..");
}

// What an entry of a folder is to the search: nothing, a package or a folder to enter.
// A link to a folder is no folder here: following it could lead back up the tree.
enum class EntryKind { None, Package, Folder };

// The hidden and system test comes first, so it rules out packages as well as folders.
EntryKind KindOf(const TOstSearchRec& Rec)
{
    if (IsDotEntry(Rec.Name) || (Rec.Attr & kSkipped))
        return EntryKind::None;
    if (Rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY)
        return (Rec.Attr & win::FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::None : EntryKind::Folder;
    return KesIsPackageFile(Rec.Name) ? EntryKind::Package : EntryKind::None;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The register request

TKesRegisterRequest::TKesRegisterRequest(win::HWND Window) : FWindow(Window)
{
    // The process id keeps apart requests that two processes make in the same second; id 6700
    // gives the ending "-1A2C". Both names share one base, so Commit only has to change the
    // extension.
    const QString base = KesGetIOManager()->GetRegEpubFolder() + QStringLiteral("REG") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) + QLatin1Char('-') +
                         Hex(win::GetCurrentProcessId());
    FTemporary = base + QStringLiteral(".$$$");
    FFinal = base + QStringLiteral(".ereg");
}

TKesRegisterRequest::~TKesRegisterRequest()
{
    // A request given up while open or after a failed write leaves no files behind. Discard and a
    // failed Commit clear both flags, so nothing is done twice.
    if (!FCommitted && (FOpen || FFailed))
        Discard();
}

bool TKesRegisterRequest::Create()
{
    OstForceDirectories(KesGetIOManager()->GetRegEpubFolder(), false, 0);
    // A file of the same name left by an earlier request of this process.
    OstDeleteFile(FTemporary, 0);
    // Share mode 0 keeps others from opening the file while it is written, and CREATE_NEW fails if
    // the old file could not be deleted.
    FFile = win::CreateFile(FTemporary, win::GENERIC_WRITE, 0, win::CREATE_NEW, win::FILE_ATTRIBUTE_ENCRYPTED);
    if (FFile == win::INVALID_HFILE) {
        FFailed = true;
        OstDeleteFile(FFinal, 0);
        return false;
    }
    FOpen = true;
    FCount = 0;
    // The file starts with the UTF-8 byte order mark, then a line with the window handle in hex.
    // Window handles have only 32 significant bits, so the cast loses nothing.
    const QByteArray bom("\xEF\xBB\xBF");
    win::DWORD written = 0;
    if (!win::WriteFile(FFile, bom.constData(), win::DWORD(bom.size()), &written) || written != win::DWORD(bom.size())
        || !WriteLine(Hex(quint32(FWindow)))) {
        Discard();
        return false;
    }
    // WriteLine has counted the handle line; the count starts again so that it covers only the
    // lines added by callers.
    FCount = 0;
    return true;
}

bool TKesRegisterRequest::WriteLine(const QString& Line)
{
    // A failure sticks: after one short or failed write every later line is refused, and Commit
    // will not publish the list.
    if (!FOpen || FFailed)
        return false;
    const QByteArray bytes = Line.toUtf8() + "\r\n";
    win::DWORD written = 0;
    if (!win::WriteFile(FFile, bytes.constData(), win::DWORD(bytes.size()), &written) ||
        written != win::DWORD(bytes.size())) {
        FFailed = true;
        return false;
    }
    ++FCount;
    return true;
}

bool TKesRegisterRequest::Close()
{
    // May be called repeatedly; without an open file it only reports whether a failure is on
    // record. A failing CloseHandle counts as a failed write.
    if (!FOpen)
        return !FFailed;
    FOpen = false;
    if (!win::CloseHandle(FFile))
        FFailed = true;
    FFile = win::INVALID_HFILE;
    return !FFailed;
}

bool TKesRegisterRequest::Commit()
{
    // The handle must be closed before the rename, as the file was opened without sharing. Because
    // the rename comes last, a half-written list never appears under the .ereg name.
    const bool whole = Close();
    OstDeleteFile(FFinal, 0);
    if (!whole || !OstRenameFile(FTemporary, FFinal, true, 1)) {
        OstDeleteFile(FTemporary, 0);
        // The temporary file has been dealt with here, so the destructor has nothing left to
        // discard.
        FFailed = false;
        return false;
    }
    FCommitted = true;
    return true;
}

void TKesRegisterRequest::Discard()
{
    // Closing comes first because a file held open without sharing cannot be deleted.
    Close();
    OstDeleteFile(FTemporary, 0);
    OstDeleteFile(FFinal, 0);
    FFailed = false;
}

// ---------------------------------------------------------------------------------------
// Folder search

bool KesListPackageFiles(TKesRegisterRequest& Request, const QString& Folder, bool& HasSubFolders)
{
    // Returns true when at least one package line was written. Subfolders are only reported
    // through HasSubFolders, which leaves it to the caller whether to start a full scan.
    HasSubFolders = false;
    if (!OstDirectoryExistsOnReadyDrive(Folder, 0))
        return false;
    const QString folder = WithSlash(Folder);
    bool written = false;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(folder + QStringLiteral("*.*"), kAnyEntry, rec, 0);
    while (error == 0) {
        switch (KindOf(rec)) {
        case EntryKind::Folder: HasSubFolders = true; break;
        // WriteLine stands on the left of the || so that it runs for each package; the other way
        // round, the first success would stop all further writes.
        case EntryKind::Package: written = Request.WriteLine(folder + rec.Name) || written; break;
        case EntryKind::None: break;
        }
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    return written;
}

void KesShortenPathForWidth(const QString& Path, int Width, TCanvas* Canvas, QString& Text)
{
    // Keeps as many leading folders as fit, then "..." and the last name. If each character were 1
    // wide and Width 17, "books/old/2019/novels" (21) would become "books/.../novels" (16), since
    // adding "old/" makes 20. The last name is never cut, so the result can still be wider than
    // Width. Without a canvas the path stays whole.
    Text = OstExcludeTrailingBackslash(Path);
    if (!Canvas || Canvas->TextWidth(Text) <= Width)
        return;
    QStringList names = Text.split(QLatin1Char('/'));
    const QString last = names.takeLast();
    const QString tail = QStringLiteral(".../") + last;
    if (Canvas->TextWidth(tail) >= Width) {
        Text = tail;
        return;
    }
    QString prefix;
    for (const QString& name : names) {
        const QString next = prefix + name + QLatin1Char('/');
        if (Canvas->TextWidth(next + tail) >= Width)
            break;
        prefix = next;
    }
    Text = prefix + tail;
}

// ---------------------------------------------------------------------------------------
// The store progress window

TKesLxReaderStore::TKesLxReaderStore(TComponent* AOwner) : TForm(AOwner)
{
    SetBorderStyle(bsDialog);
    SetClientWidth(560);
    SetClientHeight(160);
    // Lets the form see F1 before the focused button does.
    KeyPreview = true;
    pnlENABLED = TLxEnabledCtrlPanel::FillForm(this);
    lblDIR = new TLabel(this);
    lblDIR->SetName(QStringLiteral("lblDIR"));
    lblDIR->SetParent(pnlENABLED);
    lblDIR->SetAutoSize(false);
    lblDIR->SetTransparent(true);
    // An ampersand in a folder name is shown as it is instead of underlining the next letter.
    lblDIR->ShowAccelChar = false;
    lblDIR->SetBounds(30, 20, 500, 80);
    btnCANCEL = new TButton(this);
    btnCANCEL->SetName(QStringLiteral("btnCANCEL"));
    btnCANCEL->SetParent(pnlENABLED);
    btnCANCEL->SetBounds(220, 110, 120, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    OnShow = [this](TObject*) { FormShow(); };
    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
    OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
    OnKeyUp = [this](TObject*, win::WORD& Key, TShiftState) { FormKeyUp(Key); };
    pnlENABLED->Loaded();
    pnlENABLED->SetCtrlEnabled(true);
}

TKesLxReaderStore::~TKesLxReaderStore() = default;

QString TKesLxReaderStore::ClassName() const
{
    return QStringLiteral("TKesLxReaderStore");
}

void TKesLxReaderStore::Prepare(win::HWND Owner, TLxReadManager* Manager, TKesRegisterRequest* Request,
                                const QString& Folder)
{
    // Resets the state for a new scan. The pointers are kept and used until the window closes, so
    // their objects must live that long. Without a manager the texts and font stay as they are;
    // without a request the scan finds nothing.
    FOwner = Owner;
    FManager = Manager;
    FRequest = Request;
    FRootFolder = WithSlash(Folder);
    FFound = FScanning = FCancelled = FClosed = false;
    FEntryCount = FLabelCount = 0;
    if (Manager) {
        TOstFontRec font;
        Manager->AssignFont(font, false);
        if (!font.Name.isEmpty()) {
            Font()->SetName(font.Name);
            Font()->SetSize(font.Size);
        }
        SetCaption(Manager->GetText(QStringLiteral("READER.STORE.TITLE")));
        btnCANCEL->SetCaption(Manager->GetText(QStringLiteral("READER.STORE.CANCEL")));
    }
    lblDIR->SetCaption(QString());
}

void TKesLxReaderStore::FormShow()
{
    PlaceOverOwner();
    if (FOwner)
        KesNotifyViewerDialog(FOwner, Handle(), false, false);
    // Posted rather than called, so that showing the window finishes before the long scan starts.
    win::PostMessage(Handle(), KesMsgShowAfter(), 0, 0);
}

void TKesLxReaderStore::PlaceOverOwner()
{
    int left = GetLeft(), top = GetTop();
    // An owner that is no control of this program is not found, and the window keeps its current
    // position as the starting point.
    if (TWinControl* owner = FOwner ? TWinControl::FindControl(FOwner) : nullptr) {
        const TPoint origin = owner->ClientToScreen(Point(0, 0));
        left = origin.X + (owner->ClientWidth() - GetWidth()) / 2;
        top = origin.Y + (owner->ClientHeight() - GetHeight()) / 2;
    }
    TOstBounds area;
    OstGetCursorWorkArea(area);
    if (win::HWND hidden = Application->Handle())
        win::SetWindowPos(hidden, 0, area.Left, area.Top, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    // Inside the work area: first the right and bottom edges, then the left and top ones.
    left = std::max(area.Left, std::min(left, area.Left + area.Width - GetWidth()));
    // The outer max wins, so a window taller than the work area keeps its top edge in view. With
    // an area from 0 to 1040 and a height of 200, a top of 900 becomes 840.
    top = std::max(area.Top, std::min(top, area.Top + area.Height - GetHeight()));
    SetBounds(left, top, GetWidth(), GetHeight());
}

void TKesLxReaderStore::WndProc(TMessage& Message)
{
    // The test against 0 keeps an id of 0 from matching WM_NULL.
    if (Message.Msg == KesMsgShowAfter() && Message.Msg != 0) {
        if (Message.WParam == 0)
            ShowAfter();
        return;
    }
    if (Message.Msg == KesMsgLxReaderShowWindow() && Message.Msg != 0 && Message.WParam == 100 &&
        win::HWND(Message.LParam) == FOwner) {
        // This message about the owner cancels without asking; the scan stops at its next test of
        // the flag.
        FCancelled = true;
        Application->ProcessMessages();
        return;
    }
    TForm::WndProc(Message);
}

void TKesLxReaderStore::ShowAfter()
{
    // If F1 is still held from before the window opened, its release must not open the help;
    // FormKeyUp swallows that one release.
    FF1Latched = GetAsyncKeyState(VK_F1) < 0;
    const win::HWND self = Handle();
    OstBringWindowToFront(self);
    // Puts the owner directly behind this window without activating it.
    if (FOwner && win::IsWindow(FOwner))
        win::SetWindowPos(FOwner, self, 0, 0, 0, 0,
                          win::SWP_FRAMECHANGED | win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    win::SetForegroundWindow(self);
    Repaint();
    FScanning = true;
    Application->ProcessMessages();
    ScanFolder(FRootFolder);
    FScanning = false;
    // Ends the modal loop. mrOk needs at least one package written and no cancel, so a tree
    // without packages also gives mrCancel.
    SetModalResult(!FFound || FCancelled ? mrCancel : mrOk);
}

void TKesLxReaderStore::ShowFolder(const QString& Folder)
{
    // The path is shown relative to the root, so the label is empty for the root itself.
    QString relative = Folder.startsWith(FRootFolder) ? Folder.mid(FRootFolder.size()) : Folder;
    QString text;
    // The text must be measured in the form's font, or the shortened path would not match the
    // label.
    Canvas()->GetFont()->Assign(Font());
    KesShortenPathForWidth(relative, lblDIR->GetWidth(), Canvas(), text);
    lblDIR->SetCaption(text);
    Application->ProcessMessages();
}

void TKesLxReaderStore::ScanFolder(const QString& Folder)
{
    if (FCancelled || !OstDirectoryExistsOnReadyDrive(Folder, 0))
        return;
    const QString folder = WithSlash(Folder);
    if (OnFolder)
        OnFolder(folder);
    // Only every third folder is shown, counted across the whole tree, which saves redraws.
    if (FLabelCount == 0)
        ShowFolder(folder);
    FLabelCount = (FLabelCount + 1) % 3;
    QStringList folders;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(folder + QStringLiteral("*.*"), kAnyEntry, rec, 0);
    while (error == 0 && !FCancelled) {
        switch (KindOf(rec)) {
        case EntryKind::Folder: folders << rec.Name; break;
        case EntryKind::Package:
            if (FRequest && FRequest->WriteLine(folder + rec.Name))
                FFound = true;
            break;
        case EntryKind::None: break;
        }
        // The count runs on from folder to folder; every 31st entry lets messages in, among them a
        // click on the cancel button.
        if (++FEntryCount > 30) {
            FEntryCount = 0;
            Application->ProcessMessages();
        }
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    // Subfolders are entered only after the search is closed, so a deep tree never holds more than
    // one search open. A folder's own packages therefore come before those below it.
    for (const QString& name : folders) {
        if (FCancelled)
            break;
        ScanFolder(folder + name);
    }
}

void TKesLxReaderStore::btnCANCELClick(TObject*)
{
    // Outside a scan there is nothing to ask. During one, the click arrives through the scan's own
    // message pumping, so the scan stands still while the question is open. No is the default
    // button.
    if (FScanning && !FCancelled) {
        const QString text = FManager ? FManager->GetText(QStringLiteral("READER.STORE.CANCELQRY")) : QString();
        int answer = 0;
        if (AskQuestion)
            answer = AskQuestion(text, GetCaption());
        else if (FManager)
            answer = FManager->ShowMessageBox(Handle(), text, GetCaption(),
                                              win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION);
        if (answer == win::IDYES && FScanning) {
            FCancelled = true;
            btnCANCEL->SetEnabled(false);
        }
    }
    Application->ProcessMessages();
}

void TKesLxReaderStore::FormCloseQuery(bool& CanClose)
{
    // Closing during a scan asks the same question, but even after Yes the window stays, because
    // ScanFolder is still running beneath this call. The scan then winds down and ShowAfter sets
    // the modal result.
    btnCANCELClick(this);
    CanClose = !FScanning;
}

void TKesLxReaderStore::FormClose()
{
    FClosed = true;
    if (FOwner)
        KesNotifyViewerDialog(FOwner, Handle(), true, false);
}

void TKesLxReaderStore::FormKeyUp(win::WORD& Key)
{
    if (Key != VK_F1)
        return;
    if (FF1Latched) {
        FF1Latched = false;
        return;
    }
    // A ShowHelpTopic handler takes the place of the manager's help file.
    if (ShowHelpTopic)
        ShowHelpTopic(QStringLiteral("READER.HELP.TOPIC"));
    else if (FManager)
        OstShowHtmlHelpTopic(0, FManager->GetHelpFile(true), FManager->GetText(QStringLiteral("READER.HELP.TOPIC")),
                             win::DWORD(FManager->GetCodePage()));
}

bool KesShowStoreProgress(win::HWND Owner, TLxReadManager* Manager, TKesRegisterRequest* Request, bool& Cancelled,
                          const QString& Folder, const std::function<void(TKesLxReaderStore* Window)>& Prepared)
{
    // A folder that is missing or on a drive that is not ready returns false before any window is
    // made. The request is only filled here; Commit or Discard is left to the caller.
    Cancelled = false;
    if (!OstDirectoryExistsOnReadyDrive(Folder, 0))
        return false;
    TKesLxReaderStore window(nullptr);
    window.Prepare(Owner, Manager, Request, Folder);
    // Runs after Prepare and before the window is shown, so the caller can set handlers such as
    // OnFolder or AskQuestion in time for the scan.
    if (Prepared)
        Prepared(&window);
    const TModalResult result = window.ShowModal();
    Cancelled = window.GetCancelled();
    return result == mrOk;
}
