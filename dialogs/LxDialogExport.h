#pragma once

// The frame of every export of the suite's dialog libraries (lxreadlg, lxdatdlg): the
// checks before anything is shown (the host program, the host's windows), the state a
// dialog runs in (the host's application window, the window that answers access retries,
// a language manager loaded for the owner, the help file), and the epilogue that puts
// it all back. A dialog's exception never crosses the export: it is logged and the
// export answers its default.

#include "kesLxBase.h"
#include "kesLxDialogTypes.h"

#include "WinTypes.h"

#include <QList>
#include <QString>

#include <functional>

class TLxLanguageManager;

// Which programs a library works for.
enum class TLxDialogHosts {
    Viewer,
    ViewerOrDataShare,
};

struct TLxDialogExportCall {
    // The export's name, for the log.
    const char* Export = "";
    TLxDialogHosts Hosts = TLxDialogHosts::Viewer;
    win::HWND AppWnd = 0;
    win::HWND Owner = 0;
    // A library that is also called without an owner window (the data-share service's
    // wait dialog) checks only the application window.
    bool OwnerRequired = true;
    TLxLanguageSelection Selection;
};

// Runs Dialog inside the frame. False, with nothing run, when the host or its windows
// fail the checks; False too when Dialog raised (the frame is put back and the
// exception logged). The language manager lives for the call only.
bool KesRunDialogExport(const TLxDialogExportCall& Call, const std::function<void(TLxLanguageManager*)>& Dialog);

// The in/out strings of one export: taking them copies the host's strings and frees the
// host's blocks at once (the pointers become null); giving them back makes new host
// copies (null for an empty text). Untaken strings are never touched.
class TLxHostStrings {
public:
    TLxHostStrings(TLxHostStringAlloc Alloc, const QList<char16_t**>& Strings);
    TLxHostStrings(const TLxHostStrings&) = delete;
    TLxHostStrings& operator=(const TLxHostStrings&) = delete;

    void Take();
    QString& Text(int Index) { return FTexts[Index]; }
    void GiveBack();

private:
    TLxHostStringAlloc FAlloc;
    QList<char16_t**> FStrings;
    QList<QString> FTexts;
};

// A zero-terminated UTF-16 text of the host as a string (empty for null).
QString KesHostText(const char16_t* Text);
