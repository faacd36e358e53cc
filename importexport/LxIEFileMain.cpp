/*
 * Carries out one import or export for the window that started it and reports the outcome to that
 * window by message. KesRunIEFile prepares logging, pauses the database server and calls Work,
 * which reads the options and the description xpkdata.xml from the work folder and then runs
 * ExecuteImport or ExecuteExport. Work may return early or throw at many points, so it leaves its
 * progress in a TRun. KesRunIEFile reads that afterwards to send the end state, release the job,
 * resume the server and close the converter request.
 */
#include "LxIEFileMain.h"

#include "LxIEFileExport.h"
#include "LxIEFileImport.h"
#include "LxImportExportCollection.h"
#include "kesLxIEFileUtl.h"

#include "LxConvertManual.h"
#include "kesLxDBConvert.h"

#include "OstCmdUtl.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstSysUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QLatin1String>

#include <memory>

namespace {

// LxImportExportManager.cpp compares the end state with the same three values, so both sets must
// change together.
constexpr std::uint32_t kEndSucceeded = 0x01000000;
constexpr std::uint32_t kEndCancelled = 0x02000000;
constexpr std::uint32_t kEndFailed = 0x03000000;

void Log(const QString& Text)
{
    KesIEFileLog(Text);
}

QString OptionValue(const TOstCmdOptionCollection& Options, const char* Name)
{
    const TOstCmdOptionItem* item = Options.FindOption(QLatin1String(Name));
    return item ? item->Value : QString();
}

// One run; what its end must send and release is kept here.
struct TRun {
    win::HWND Owner = 0;
    std::unique_ptr<TLxImportExportCollection> Job;
    std::unique_ptr<TLxLanguageManager> Language;
    // Zero until a converter request is about to go out; a nonzero value tells KesRunIEFile to
    // send the closing one.
    int Method = 0;
    bool Success = false;
    bool ItemError = false;
    bool Cancelled = false;
    // Work sets this to 0 as soon as the owner window proves valid, so later failures exit with 0
    // too.
    int ExitCode = 1;
};

void Work(TRun& Run, const QStringList& Arguments)
{
    TOstCmdOptionCollection options;
    options.Parse(Arguments);
    Run.Owner = KesDBConvWindowValue(OptionValue(options, "h"));
    if (Run.Owner == 0 || !win::IsWindow(Run.Owner)) {
        Log(QStringLiteral("Owner window - Error ") + OptionValue(options, "h"));
        return;
    }
    Run.ExitCode = 0;
    const QString mode = OptionValue(options, "m").trimmed().toLower();
    QString kindText = OptionValue(options, "t");
    kindText.remove(u'H');
    std::uint32_t kind = KesDBConvHexValue(kindText);
    // Kinds run from 0 to 2; a larger value such as 5 is exported as kind 0.
    if (kind > 2)
        kind = 0;
    const bool append = OptionValue(options, "o").trimmed().toUpper().contains(u'A');
    QString work = OptionValue(options, "p").trimmed();
    Log(QStringLiteral("CommandLine=") + options.CommandLine);
    if (mode.isEmpty() || work.isEmpty())
        return;
    work = OstIncludeTrailingBackslash(work);

    TLxLanguageSelection selection;
    KesReadRegLangID(selection);
    Run.Job = std::make_unique<TLxImportExportCollection>(selection);
    OstDeleteFile(work + QStringLiteral("xpklog.txt"), 0);
    if (!Run.Job->Xml->ReadFile(work + QStringLiteral("xpkdata.xml"))) {
        Log(QStringLiteral("TLxImportExportXML.ReadFile - Error ") + work + QStringLiteral("xpkdata.xml"));
        return;
    }
    // The job was built with this PC's language setting; the description's selection replaces it
    // before the texts are loaded.
    Run.Job->Selection = Run.Job->Xml->Selection;
    Run.Language = std::make_unique<TLxLanguageManager>();
    Run.Language->Load(Run.Owner, Run.Job->Selection, 0);

    if (mode == QLatin1String("import")) {
        KesBeginConvertLog(KesGetIOManager()->GetImportExportLogFileName(), false);
        Log(OstGetExeFileName() + QStringLiteral(" import"));
        // Set before the request, so the closing request follows even when this one fails.
        Run.Method = recmEXC_IMPORT;
        if (!SendExecuteDBConverter(recmEXC_IMPORT, 3, false)) {
            Log(QStringLiteral("SendExecuteDBConverter - Error"));
            return;
        }
        Run.Success = ExecuteImport(Run.Owner, Run.Job.get(), append, Run.ItemError, Run.Cancelled, work);
        KesIEFileSendStep(Run.Owner, 3007);
        // 3100 stands for failed, 3101 for done with item errors, 3102 for done; a cancelled run
        // sends no result code.
        if (!Run.Cancelled)
            KesIEFileSendResult(Run.Owner, !Run.Success ? 3100 : Run.ItemError ? 3101 : 3102);
    } else if (mode == QLatin1String("export")) {
        Run.Method = recmEXC_EXPORT;
        if (!SendExecuteDBConverter(recmEXC_EXPORT, 4, false)) {
            Log(QStringLiteral("SendExecuteDBConverter - Error"));
            KesIEFileSendResult(Run.Owner, 2100);
            return;
        }
        Run.Success = ExecuteExport(Run.Owner, Run.Job.get(), int(kind), Run.ItemError, Run.Cancelled, work);
        KesIEFileSendStep(Run.Owner, 2007);
        // Success is tested first here: 2101 goes out for an export that did not succeed but has
        // item errors.
        if (!Run.Cancelled)
            KesIEFileSendResult(Run.Owner, Run.Success ? 2102 : Run.ItemError ? 2101 : 2100);
    } else {
        Log(QStringLiteral("Unknown mode - ") + mode);
    }
}

} // namespace

int KesRunIEFile(const QStringList& Arguments)
{
    TRun run;
    win::RegisterWindowMessage(QStringLiteral("WM_LXDLFILE_MESSAGE"));
    KesMsgLxIEFileMessage();
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    const QString logFile = KesGetIOManager()->GetImportExportLogFileName();
    KesBeginConvertLog(logFile, true);
    OstSetDefaultLogFile(logFile);
    OstDisableWindowsGhosting();
    KesRequestDBServerStop(2, true);
    try {
        Work(run, Arguments);
    } catch (...) {
        Log(QStringLiteral("KesRunIEFile - Exception"));
    }
    try {
        if (run.Job) {
            // Cancelling outranks the rest, and item errors count as failure: an import with
            // Success and ItemError both true has sent 3101 and now sends kEndFailed.
            const std::uint32_t state =
                run.Cancelled ? kEndCancelled : run.Success && !run.ItemError ? kEndSucceeded : kEndFailed;
            KesIEFileSendEndState(run.Owner, state);
            run.Job.reset();
            run.Language.reset();
        }
    } catch (...) {
        Log(QStringLiteral("KesRunIEFile - Exception"));
    }
    // Both try blocks swallow exceptions, so a failed run still gets here and the server paused
    // above is resumed.
    KesRequestDBServerStop(2, false);
    if (run.Method != 0)
        SendExecuteDBConverter(run.Method, 1, false);
    Log(QStringLiteral("ExitCode - ") + QString::number(run.ExitCode));
    return run.ExitCode;
}
