/*
 * Carries one print job from its file to the print dialog and the plot-out window.
 * KesRunPrintService creates a hidden form whose constructor reads the file named by "-i" and
 * posts the form a message; once the loop runs, that message starts the job, and WM_CLOSE follows
 * whatever the outcome. An owner window of 0 in FJob means there is nothing to run. The dialog
 * functions do not depend on the form and can be called with a job from elsewhere.
 */
#include "KesLxPrintSrv.h"

#include "LxPrintStatus.h"
#include "frmPLOTOUT.h"
#include "frmPRINT.h"

#include "OstCmdUtl.h"
#include "OstFileStream.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "OstSysUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxStartupCheck.h"

#include "VclMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <memory>

using namespace vcl;

// Only the owner and the languages are reset at the start; other fields keep the caller's values
// unless the file sets them. Unknown keys are skipped.
bool KesReadPrintJobFile(const QString& FileName, TLxPrintJob& Job)
{
    Job.OwnerWnd = 0;
    Job.Languages = TLxLanguageSelection{};
    if (FileName.isEmpty() || !OstFileExists(FileName, 1))
        return false;
    TOstFileStream stream(FileName, ostfmRead, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
    // The print folder is the PC's: a job planted there by another user is not taken.
    stream.SetTrustedFileOnly(true);
    // A file that cannot be opened is deleted too, except when access was denied: then it is left
    // where it is.
    if (!stream.Open(1)) {
        if (stream.GetLastError() != win::ERROR_ACCESS_DENIED)
            OstDeleteFile(FileName, 0);
        return false;
    }
    bool languages = false;
    while (!stream.GetEndOfFile()) {
        QString line;
        stream.ReadLine(line);
        if (line.isEmpty())
            break;
        // Splits at the first equals sign, so "CurUrl=a?b=c" gives the value "a?b=c". A line
        // without one is all key with an empty value, while "=x" has no key and ends the reading.
        const qsizetype equals = line.indexOf(u'=');
        const QString key = OstTrim(equals < 0 ? line : line.left(equals));
        const QString value = equals < 0 ? QString() : OstTrim(line.mid(equals + 1));
        if (key.isEmpty())
            break;
        auto is = [&key](const char* Name) { return key.compare(QLatin1String(Name), Qt::CaseInsensitive) == 0; };
        if (is("OwnerWnd")) {
            bool ok = false;
            const uint handle = value.toUInt(&ok, 16);
            Job.OwnerWnd = ok ? win::HWND(handle) : 0;
        } else if (is("LangID")) {
            languages = KesTextToLanguageSelection(value, Job.Languages);
        } else if (is("CurLangID")) {
            win::DWORD id = 0;
            if (KesHexToLangId(value, id))
                Job.CurLangID = id;
        } else if (is("CurModel")) {
            Job.CurModel = value;
        } else if (is("CurManual")) {
            Job.CurManual = value;
        } else if (is("CurTitle")) {
            Job.CurTitle = value;
        } else if (is("CurUrl")) {
            Job.CurUrl = value;
        } else if (is("Breadcrumb")) {
            Job.Breadcrumb = value;
        } else if (is("PageFile")) {
            Job.PageFile = value;
        } else if (is("MetaFile")) {
            Job.MetaFile = value;
        }
    }
    // Closed before the deletion, which also happens when the job turns out to be incomplete.
    stream.Close(true);
    OstDeleteFile(FileName, 0);
    return Job.OwnerWnd != 0 && languages;
}

// Owns the language manager for the whole dialog flow, which only borrows the pointer.
void KesShowPrintDialog(const TLxPrintJob& Job)
{
    auto language = std::make_unique<TLxLanguageManager>();
    language->Load(Job.OwnerWnd, Job.Languages, 0);
    Application->HelpFile = language->GetHelpFile(false);
    KesRunPrintDialog(Job.OwnerWnd, language.get(), Job);
}

void KesRunPrintDialog(win::HWND Owner, TLxLanguageManager* LanguageManager, const TLxPrintJob& Job)
{
    auto status = std::make_unique<TLxPrintStatus>(Job.CurModel, Job.CurManual, Job.CurTitle, Job.CurUrl,
                                                   Job.Breadcrumb, Job.PageFile, Job.MetaFile, Job.CurLangID);
    // Only this flag leaves the inner block, so the dialog is destroyed before the plot-out window
    // opens. Both work on the same status object.
    bool print = false;
    {
        TfrmPRINT dialog(nullptr);
        dialog.Setup(Owner, LanguageManager, status.get());
        print = dialog.ShowModal() == mrOk;
    }
    if (print)
        KesRunPlotOut(Owner, LanguageManager, status.get());
}

// ---------------------------------------------------------------------------------------

TKesLxPrintSrv::TKesLxPrintSrv(TComponent* AOwner) : TForm(AOwner)
{
    SetBorderStyle(bsToolWindow);
    SetClientWidth(305);
    SetClientHeight(61);
    SetCaption(QString());
    FMsgShowAfter = KesMsgShowAfter();
    OstGetIOAccessRetryManager()->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    OstDisableWindowsGhosting();
    TOstCmdOptionCollection options(true);
    if (TOstCmdOptionItem* job = options.FindOption(QStringLiteral("i"))) {
        // A failed read may have filled in one of the two required fields, for example an owner
        // without languages. Clearing both makes RunJob return at once.
        if (!KesReadPrintJobFile(job->Value, FJob)) {
            FJob.OwnerWnd = 0;
            FJob.Languages = TLxLanguageSelection{};
        }
    }
    SetCaption(FJob.CurTitle);
    // The window is never shown: the job starts once the message loop runs.
    win::PostMessage(Handle(), FMsgShowAfter, 0, 0);
}

QString TKesLxPrintSrv::ClassName() const
{
    return QStringLiteral("TKesLxPrintSrv");
}

void TKesLxPrintSrv::WndProc(TMessage& Message)
{
    // The first test keeps an identifier of 0 from matching WM_NULL.
    if (FMsgShowAfter && Message.Msg == FMsgShowAfter) {
        Message.Result = 0;
        // No exception may get past this point, because the close message below is what ends a
        // program whose window nobody can see.
        try {
            RunJob();
        } catch (...) {
        }
        win::PostMessage(WindowHandle(), win::WM_CLOSE, 0, 0);
        return;
    }
    TForm::WndProc(Message);
}

void TKesLxPrintSrv::RunJob()
{
    if (FRan)
        return;
    // Set before the dialog opens: a modal dialog handles messages itself, so a second start
    // message could otherwise enter here again.
    FRan = true;
    OstGetIOAccessRetryManager()->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    if (FJob.OwnerWnd == 0 || FJob.Languages.Main == 0)
        return;
    // An owner that has closed meanwhile does not cancel the job; the dialog then runs without an
    // owner. This must come after the test above, where 0 means no job.
    if (!win::IsWindow(FJob.OwnerWnd))
        FJob.OwnerWnd = 0;
    KesShowPrintDialog(FJob);
}

int KesRunPrintService()
{
    if (KesCheckStartupDataAccess(false, false))
        return 0;
    KesSetAppUserModelID(QStringLiteral("HARVENKO.FolvaneViewer"));
    Application->MainFormOnTaskbar = true;
    Application->ShowMainForm = false;
    TKesLxPrintSrv* form = nullptr;
    // The form's constructor reads the job here, before Run starts the loop that delivers its
    // start message.
    Application->CreateForm(form);
    Application->Run();
    delete form;
    return 0;
}
