#pragma once

// The folder picker: one at a time in the process, and never two within a second of
// each other (a picker opened right after another one closed would come up behind it).

#include "VclDialogs.h"

#include "WinTypes.h"

#include <QString>

#include <functional>

namespace vcl {
class TCustomForm;
}

// The options of the picking dialog, as the system's file dialogs number them.
enum TOstFolderDialogOption : win::DWORD {
    fdoPickFolders = 0x20,
    fdoForceFileSystem = 0x40,
    fdoPathMustExist = 0x800,
    fdoNoReadOnlyReturn = 0x8000,
    fdoHideMRUPlaces = 0x20000,
    fdoDontAddToRecent = 0x2000000,
    fdoDefaultNoMiniMode = 0x20000000,
};
// The options a new picker starts with, and those the main window passes.
constexpr win::DWORD KesFolderDialogOptions = fdoPickFolders | fdoForceFileSystem | fdoPathMustExist |
                                              fdoNoReadOnlyReturn | fdoHideMRUPlaces | fdoDontAddToRecent |
                                              fdoDefaultNoMiniMode;
// The browse flags of the older picker: an edit box, shares and the new dialog style.
constexpr win::DWORD KesFolderBrowseFlags = 0x10 | 0x8000 | 0x40;

// A file-open dialog that picks a folder. With ShowFiles the files are listed too; the
// file name then shows a placeholder, and the folder is the one the chosen name is in.
class TOstCustomFolderOpenDialog : public vcl::TFileOpenDialog {
public:
    explicit TOstCustomFolderOpenDialog(vcl::TComponent* AOwner);

    win::DWORD GetOptions() const { return FOptions; }
    void SetOptions(win::DWORD Value) { FOptions = Value; }
    bool GetShowFiles() const { return !(FOptions & fdoPickFolders); }
    void SetShowFiles(bool Value);
    const QString& GetShowFilesDefaultName() const { return FDefaultName; }
    void SetShowFilesDefaultName(const QString& Value);
    QString GetFolderName() const;
    void SetFolderName(const QString& Value);
    // The label of the file-name box; one blank while files are shown.
    QString FileNameLabel;

    // False at once while another picker is open; otherwise waits until a second has
    // passed since the last one closed.
    bool Execute(win::HWND ParentWnd = 0) override;

protected:
    vcl::TFileDialogKind Kind() const override;

private:
    win::DWORD FOptions = KesFolderDialogOptions;
    QString FDefaultName;
    QString FSavedLabel;
};

class TOstFolderOpenDialog : public TOstCustomFolderOpenDialog {
public:
    using TOstCustomFolderOpenDialog::TOstCustomFolderOpenDialog;
};

// Lets the user choose a folder, starting at Folder; True with Folder holding the choice.
// Owner (a form or null) owns the picker. A second picker asked for while one is open
// answers False at once. BrowseFlags belong to the older picker and are not used here.
bool KesSelectFolder(vcl::TCustomForm* Owner, const QString& Caption, QString& Folder, bool ShowFiles,
                     win::DWORD BrowseFlags, win::DWORD DialogOptions);

// How long a picker waits after the last one closed (1000 ms unless set).
void KesSetFolderPickerSpacing(int Milliseconds);
