#pragma once

// File open, save and folder dialogs.
//
// Who answers, in this order: the handler set with SetFileDialogHandler (tests in the
// same program); the script named by FOLVANE_FILEDLG_SCRIPT, a file of answers one a line
// (a path, several paths separated by "|" for a multiple selection, or "cancel"; blank
// lines and lines starting with '#' are skipped) that the dialogs of every program with
// that variable take in turn, each removing the line it took, a dialog without an answer
// left being cancelled; on a desktop, the user in a Qt file dialog; otherwise (headless)
// the dialog is cancelled.

#include "VclClasses.h"
#include "VclMessages.h"
#include "VclPrinters.h"

#include <QPageSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vcl {

enum TOpenOption : unsigned {
    ofReadOnly = 1u << 0,
    ofOverwritePrompt = 1u << 1,
    ofHideReadOnly = 1u << 2,
    ofNoChangeDir = 1u << 3,
    ofAllowMultiSelect = 1u << 9,
    ofPathMustExist = 1u << 11,
    ofFileMustExist = 1u << 12,
    ofNoReadOnlyReturn = 1u << 15,
    ofEnableSizing = 1u << 22,
};
using TOpenOptions = unsigned;

enum class TFileDialogKind { Open, Save, Folder };

// What a dialog asks; the handler's answer is the chosen paths (empty: cancelled).
struct TFileDialogRequest {
    TFileDialogKind Kind = TFileDialogKind::Open;
    QString Title;
    QString InitialDir;
    QString FileName;
    QString Filter;
    int FilterIndex = 1;
    QString DefaultExt;
    TOpenOptions Options = 0;
};
using TFileDialogHandler = std::function<QStringList(const TFileDialogRequest& Request)>;
// Sets the handler (null removes it) and returns the previous one.
TFileDialogHandler SetFileDialogHandler(TFileDialogHandler Handler);

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);
    ~TOpenDialog() override;
    QString FileName;
    // "Text files|*.txt|All files|*.*"
    QString Filter;
    int FilterIndex = 1;
    QString InitialDir;
    QString DefaultExt;
    QString Title;
    TOpenOptions Options = ofHideReadOnly | ofEnableSizing;
    TStrings* Files() const { return files_.get(); }
    // True when paths were chosen: FileName is the first, Files all of them.
    virtual bool Execute(HWND ParentWnd = 0);
    TNotifyEvent OnShow;
    TNotifyEvent OnClose;

protected:
    virtual TFileDialogKind Kind() const { return TFileDialogKind::Open; }

private:
    std::unique_ptr<TStrings> files_;
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;

protected:
    TFileDialogKind Kind() const override { return TFileDialogKind::Save; }
};

// A folder chooser; FileName is the chosen folder.
class TFileOpenDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;

protected:
    TFileDialogKind Kind() const override { return TFileDialogKind::Folder; }
};

// Asks for a folder, starting at Directory; true with Directory set to the choice.
bool SelectDirectory(const QString& Caption, const QString& Root, QString& Directory);

// The filter of the class library ("name|pattern|...") as Qt name filters.
QStringList FilterToNameFilters(const QString& Filter);

// The printer setup dialog: the user picks the printer, its paper, its orientation and
// the copies for the process's printer. Who answers: the handler set with
// SetPrinterSetupHandler (tests), on a desktop the user in a dialog of the printers and
// their papers, otherwise (headless) nobody: the dialog is cancelled.
struct TPrinterSetupRequest {
    QStringList Printers;
    int PrinterIndex = -1; // -1: the system's default printer
    TPrinterOrientation Orientation = poPortrait;
    int Copies = 1;
    // An invalid size leaves the paper as it is.
    QPageSize PageSize;
};
// Edits the request; true for OK.
using TPrinterSetupHandler = std::function<bool(TPrinterSetupRequest& Request)>;
// Sets the handler (null removes it) and returns the previous one.
TPrinterSetupHandler SetPrinterSetupHandler(TPrinterSetupHandler Handler);

class TPrinterSetupDialog : public TComponent {
public:
    explicit TPrinterSetupDialog(TComponent* AOwner);
    // True when the user confirmed: the chosen settings are the printer's then (a printer
    // that is not listed leaves the printer as it was). Cancelled, nothing changes.
    bool Execute(HWND ParentWnd = 0);
    TNotifyEvent OnShow;
    TNotifyEvent OnClose;
};

} // namespace vcl
