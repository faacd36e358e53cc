/*
 * Lets the user pick a folder through the system's file-open dialog, with or without files listed.
 * KesSelectFolder sets the options first, then the file mode, which changes one of their bits,
 * then the start folder, whose form depends on that mode. Execute uses process-wide state to
 * refuse a second picker and to space two pickers apart.
 */
#include "OstDialogCtl.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"

#include "VclForms.h"

#include <QScopeGuard>

#include <chrono>

namespace {

bool pickerOpen = false;
int spacingMs = 1000;
// Starts at the present moment, so the first picker does not wait. The steady clock keeps the
// spacing right when the system time is changed.
std::chrono::steady_clock::time_point nextOpen = std::chrono::steady_clock::now();

const QString& DefaultName()
{
    static const QString name = QStringLiteral("It can not be selected.");
    return name;
}

} // namespace

// Counts from the next close; a waiting time already running keeps its length.
void KesSetFolderPickerSpacing(int Milliseconds)
{
    spacingMs = Milliseconds;
}

TOstCustomFolderOpenDialog::TOstCustomFolderOpenDialog(vcl::TComponent* AOwner)
    : vcl::TFileOpenDialog(AOwner), FDefaultName(DefaultName()), FSavedLabel(FileNameLabel)
{
}

void TOstCustomFolderOpenDialog::SetShowFiles(bool Value)
{
    // Without this test a second call with True would save the blank label over the real one.
    if (Value == GetShowFiles())
        return;
    if (Value) {
        FOptions &= ~win::DWORD(fdoPickFolders);
        FSavedLabel = FileNameLabel;
        FileNameLabel = QStringLiteral(" ");
    } else {
        FOptions |= fdoPickFolders;
        FileNameLabel = FSavedLabel;
    }
}

void TOstCustomFolderOpenDialog::SetShowFilesDefaultName(const QString& Value)
{
    FDefaultName = Value.trimmed();
    if (FDefaultName.isEmpty())
        FDefaultName = DefaultName();
}

// With files shown, FileName is a file or the placeholder inside the folder, so its directory part
// is the answer: "C:\Docs\a.txt" gives "C:\Docs".
QString TOstCustomFolderOpenDialog::GetFolderName() const
{
    if (FileName.isEmpty())
        return QString();
    return GetShowFiles() ? OstExtractFileDir(FileName) : FileName;
}

// Call it after SetShowFiles, as the mode decides whether FileName gets the placeholder or the
// folder itself.
void TOstCustomFolderOpenDialog::SetFolderName(const QString& Value)
{
    const QString folder = OstExcludeTrailingBackslash(Value);
    FileName = GetShowFiles() ? FDefaultName : folder;
    InitialDir = folder;
}

vcl::TFileDialogKind TOstCustomFolderOpenDialog::Kind() const
{
    return GetShowFiles() ? vcl::TFileDialogKind::Open : vcl::TFileDialogKind::Folder;
}

bool TOstCustomFolderOpenDialog::Execute(win::HWND ParentWnd)
{
    if (pickerOpen)
        return false;
    // Set before the wait below, so a request that arrives during the wait is refused too. The
    // guard comes after the refusal and thus resets the state just for the call that owns it.
    pickerOpen = true;
    const auto closed = qScopeGuard([] {
        nextOpen = std::chrono::steady_clock::now() + std::chrono::milliseconds(spacingMs);
        pickerOpen = false;
    });
    while (std::chrono::steady_clock::now() < nextOpen)
        OstDelayMilliseconds(100);
    try {
        return vcl::TFileOpenDialog::Execute(ParentWnd);
    } catch (...) {
        // A dialog that fails counts as cancelled.
        return false;
    }
}

bool KesSelectFolder(vcl::TCustomForm* Owner, const QString& Caption, QString& Folder, bool ShowFiles,
                     win::DWORD BrowseFlags, win::DWORD DialogOptions)
{
    (void)BrowseFlags;
    TOstFolderOpenDialog dialog(nullptr);
    // A handle is taken just from a form that has one, so that asking does not create its window.
    const win::HWND parent = Owner && Owner->HandleAllocated() ? Owner->Handle() : 0;
    dialog.Title = Caption;
    dialog.SetOptions(DialogOptions ? DialogOptions : KesFolderDialogOptions);
    dialog.SetShowFiles(ShowFiles);
    dialog.SetFolderName(Folder);
    if (!dialog.Execute(parent))
        return false;
    // Folder keeps its old value when the dialog is cancelled or yields no name.
    const QString chosen = dialog.GetFolderName();
    if (chosen.isEmpty())
        return false;
    Folder = chosen;
    return true;
}
