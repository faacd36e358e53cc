/*
 * Opens Qt's folder picker, one at a time, and makes a new one wait until the time the last one
 * left behind.
 */
#include "OstDialogCtl.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"

#include "VclForms.h"

#include <QDir>
#include <QFileDialog>

#include <chrono>

namespace {

bool pickerOpen = false;
int spacingMs = 1000;
std::chrono::steady_clock::time_point nextOpen = std::chrono::steady_clock::now();

} // namespace

void KesSetFolderPickerSpacing(int Milliseconds)
{
    spacingMs = Milliseconds;
}

bool KesSelectFolder(vcl::TCustomForm* Owner, const QString& Caption, QString& Folder, bool ShowFiles,
                     win::DWORD BrowseFlags, win::DWORD DialogOptions)
{
    (void)BrowseFlags;
    (void)DialogOptions;
    if (pickerOpen)
        return false;
    pickerOpen = true;
    // Its destructor runs however the function ends, so a cancelled picker also frees the flag and
    // starts the spacing.
    struct Closed {
        ~Closed()
        {
            nextOpen = std::chrono::steady_clock::now() + std::chrono::milliseconds(spacingMs);
            pickerOpen = false;
        }
    } closed;
    // The flag is already set here, so a call that arrives during this wait is answered False.
    while (std::chrono::steady_clock::now() < nextOpen)
        OstDelayMilliseconds(100);
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
    if (!ShowFiles)
        options |= QFileDialog::ShowDirsOnly;
    QWidget* parent = Owner ? Owner->Widget() : nullptr;
    const QString start = OstExcludeTrailingBackslash(Folder);
    const QString chosen = QFileDialog::getExistingDirectory(parent, Caption, start, options);
    // An empty answer means the user cancelled; Folder keeps its old value.
    if (chosen.isEmpty())
        return false;
    Folder = QDir::cleanPath(chosen);
    return true;
}
