#pragma once

// The print service lxprtsrv: one print job a run. The viewer writes the job file and
// starts the program with "-i:<job file>"; the hidden main window reads the job, runs
// the print dialog, the table-of-contents selection and the plot-out window for it and
// closes. The same dialog flow runs inside the viewer's process from lxprtsrv.so.

#include "kesLxBase.h"

#include "VclForms.h"

#include "WinTypes.h"

#include <QString>

class TLxLanguageManager;

// The job as the job file or the library's caller gives it.
struct TLxPrintJob {
    win::HWND OwnerWnd = 0;
    TLxLanguageSelection Languages;
    QString CurModel;
    QString CurManual;
    QString CurTitle;
    QString CurUrl;
    QString Breadcrumb;
    QString PageFile;
    QString MetaFile;
    win::DWORD CurLangID = 0;
};

// Reads a job file (UTF-8 with byte-order mark, CR LF, "Key=Value" lines, keys in any
// case, up to the first empty line or line without key) and deletes it. True for a job
// with an owner window and a language selection. Only a regular file of this user (or
// of the superuser) is read.
bool KesReadPrintJobFile(const QString& FileName, TLxPrintJob& Job);
// The print dialog and what follows it, with the texts of the job's languages.
void KesShowPrintDialog(const TLxPrintJob& Job);
void KesRunPrintDialog(win::HWND Owner, TLxLanguageManager* LanguageManager, const TLxPrintJob& Job);

// The program: ends at once when the data folders cannot be used; else runs the job of
// its command line (none without "-i"). The exit code.
int KesRunPrintService();

// The hidden main window (a tool window that is never shown).
class TKesLxPrintSrv : public vcl::TForm {
public:
    explicit TKesLxPrintSrv(vcl::TComponent* AOwner);
    QString ClassName() const override;

    const TLxPrintJob& GetJob() const { return FJob; }

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void RunJob();
    TLxPrintJob FJob;
    win::UINT FMsgShowAfter = 0;
    bool FRan = false;
};
