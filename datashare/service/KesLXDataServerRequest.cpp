// The request protocol of the data-share service's main window: every registered
// message that the programs of the suite send to it, decoded and answered here, with
// the work it queues on the task manager and the main actions it posts to itself.
//
// The message fabric delivers only what processes of this user send, so every
// request here comes from this user's own programs; the requests that change the data
// environment or cut other PCs off rely on that.

#include "KesLXDataServer000.h"

#include "LxDataShareLockedWindowCheck.h"
#include "LxDataShareNetworkMonitor.h"
#include "LxDataShareTaskRequestManager.h"
#include "LxVariousData.h"

#include "KesLXDSProgress000.h"

#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxDSInstallTrace.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "OstFileStream.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstThreadMessageBox.h"
#include "OstWinUtl.h"

#include "WinMessageBox.h"
#include "WinTime.h"
#include "WinWindows.h"

namespace {

// Now() counts in days, as the VCL date type does, so a span in seconds is divided by this before
// it is added: 10.0 / 86400.0 is ten seconds.
constexpr double kSecondsPerDay = 86400.0;

// Keeps the low 32 bits and pads to eight upper-case digits, so 0x1A2B becomes "00001A2B". Apart
// from the log lines, DoConverterResult builds a file name with it, so a change of width or
// padding changes which file is looked for.
QString Hex8(quint64 Value)
{
    return QStringLiteral("%1").arg(Value & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
}

QString Params(win::WPARAM W, win::LPARAM L)
{
    return QStringLiteral("(W=") + Hex8(quint64(W)) + QStringLiteral(",L=") + Hex8(quint64(L)) + u')';
}

// The method index in the high word of an execute or start/end message: values above
// the table count as none.
int HighWordMethod(win::WPARAM W)
{
    // A W of 0x00020001 gives method 2. The mask keeps the value from going negative, so the upper
    // bound is the one check needed before it is used as a method index.
    const int method = int((W >> 16) & 0xFFFF);
    return method < KesTaskMethodCount ? method : int(recmNONE);
}

// Environment 0, or null while there is no I/O manager; callers have to test the result before
// they use it.
TLxFolReferParam* CurrentParam()
{
    TLxFovIOManager* manager = KesGetIOManager();
    return manager ? manager->GetParam(0) : nullptr;
}

bool IsKindShared(int Kind)
{
    TLxFolReferParam* param = CurrentParam();
    return param && param->IsShared() && param->IsSharedDatabaseKind(Kind);
}

// Serves the log lines alone. Commands without a name here, such as 0x0001 and 0x0002, give an
// empty string, and DoDataServerRequest then leaves the CMD= part out.
QString RequestCommandName(int Command)
{
    switch (Command) {
    case 0x0003: return QStringLiteral("LXDATSRV_REQ_WPHIGH_UPDATEREFER");
    case 0x0010: return QStringLiteral("LXDATSRV_REQ_WPHIGH_QUERYSTATUS");
    case 0x0020: return QStringLiteral("LXDATSRV_REQ_WPHIGH_WAITLOCK");
    case 0x0030: return QStringLiteral("LXDATSRV_REQ_WPHIGH_WAITEXIT");
    case 0x0060: return QStringLiteral("LXDATSRV_REQ_WPHIGH_REQUEST");
    case 0x0100: return QStringLiteral("LXDATSRV_REQ_WPHIGH_UNLOCKUPDATE");
    case 0x0200: return QStringLiteral("LXDATSRV_REQ_WPHIGH_UNLOCKCANCEL");
    case 0x0300: return QStringLiteral("LXDATSRV_REQ_WPHIGH_UPDATED");
    default: return QString();
    }
}

// The share path of an environment when Path lies below it (ignoring case), else empty.
QString SharePlaceOf(const QString& Path, int Env)
{
    TLxFovIOManager* manager = KesGetIOManager();
    if (!manager || Path.isEmpty())
        return QString();
    TLxFolReferParam* param = manager->GetParam(Env);
    if (!param || !param->IsShared())
        return QString();
    // The share's own spelling is returned rather than the start of Path, so files named with
    // different letter case lead to the same place text in the prompt.
    const QString share = param->GetPath();
    return Path.startsWith(share, Qt::CaseInsensitive) ? share : QString();
}

// A setting in milliseconds from the environment, else Default seconds.
double SecondsSetting(const char* Name, double Default)
{
    bool ok = false;
    // A value of 1500 gives 1.5 seconds. Text that is not a number, or a negative number, falls
    // back to Default, while 0 is accepted as a real setting.
    const int value = qEnvironmentVariableIntValue(Name, &ok);
    return ok && value >= 0 ? value / 1000.0 : Default;
}

QString FolderOf(const QString& File)
{
    // A name without a folder part comes back unchanged. Otherwise the folder ends in a backslash,
    // which lets RetryPlace compare two results as plain text.
    const QString folder = OstExtractFileDir(File);
    return folder.isEmpty() ? File : OstIncludeTrailingBackslash(folder);
}

} // namespace

// ---- Window procedure ----

bool TKesLXDataServer000::RequestWndProc(vcl::TMessage& Message)
{
    // True means the message was one of the service's own and Message.Result holds the answer;
    // false leaves it to the caller.
    const win::UINT msg = Message.Msg;
    // Zero is WM_NULL, and it is also what Windows returns when registering a message fails.
    // Leaving here keeps a null message from matching an identifier that was never obtained.
    if (msg == 0)
        return false;
    try {
        if (msg == KesMsgLxDatSrvRequest()) {
            // New requests and the delayed progress dialog are turned away once closing has begun.
            // The start/end and execute messages below test the task manager alone, so they are
            // still answered during that time.
            if (Closing || !TaskManager)
                return false;
            // Cleared before the handler runs: if it throws, the catch block below returns true
            // and the sender reads this 0.
            Message.Result = 0;
            Message.Result = DoDataServerRequest(Message.WParam, Message.LParam);
            return true;
        }
        if (msg == KesMsgLxReaderDisabled()) {
            if (!TaskManager)
                return false;
            Message.Result = 0;
            // LParam names the window to be told. Zero counts as handled and sends nothing.
            if (Message.LParam != 0)
                TaskManager->SendViewerDisabledTo(win::HWND(Message.LParam));
            return true;
        }
        if (msg == KesMsgLxDatSrvStartEnd()) {
            if (!TaskManager)
                return false;
            Message.Result = 0;
            Message.Result = DoStartEndRequest(Message.WParam, Message.LParam);
            return true;
        }
        if (msg == KesMsgLxDatSrvExecute()) {
            if (!TaskManager)
                return false;
            Message.Result = 0;
            Message.Result = DoExecuteRequest(Message.WParam, Message.LParam);
            return true;
        }
        if (msg == KesMsgLxDbConvResMessage()) {
            if (!TaskManager)
                return false;
            Message.Result = 0;
            DoConverterResult(Message.WParam, Message.LParam);
            return true;
        }
        if (msg == KesMsgLxDatSrvExecDialog()) {
            Message.Result = 0;
            Message.Result = DoExecDialog(Message.WParam);
            return true;
        }
        if (msg == KesMsgShowAfter()) {
            if (Closing || !TaskManager)
                return false;
            Message.Result = 0;
            if (Message.WParam == 200)
                ShowProgressDialog();
            return true;
        }
        if (msg == MainActionMessage()) {
            Message.Result = 0;
            DoMainAction(Message.WParam, Message.LParam);
            return true;
        }
        if (msg == OstGetIOAccessRetryMessage()) {
            Message.Result = 0;
            Message.Result = DoAccessRetry(Message.WParam, Message.LParam);
            return true;
        }
        if (msg == KesMsgLxDatSrvQueryCutHosts()) {
            Message.Result = 0;
            Message.Result = DoQueryCutHosts(Message.WParam, Message.LParam);
            return true;
        }
    } catch (...) {
        // A handler that failed answers as one that did nothing.
        return true;
    }
    return false;
}

// ---- WM_LXDATSRV_REQUEST ----

win::LRESULT TKesLXDataServer000::DoDataServerRequest(win::WPARAM W, win::LPARAM L)
{
    int command = 0;
    int method = 0;
    // Splits W into the command, which selects the case below, and the method index, which says
    // whose lock or state the command is about.
    KesDecodeDatShareRequest(W, command, method);
    const QString name = RequestCommandName(command);
    const QString head = QStringLiteral("WM_LXDATSRV_REQUEST")
        + (name.isEmpty() ? QString() : QStringLiteral(" CMD=") + name);
    switch (command) {
    case 0x0001: {
        const int result = QueryBusyState(method);
        WriteLog(head + QStringLiteral(" - BusyState") + Params(W, L) + QStringLiteral(" Result=")
                        + QString::number(result));
        return result;
    }
    case 0x0002:
        WriteLog(head + QStringLiteral(" - ChangeLanguage") + Params(W, L));
        ChangeLanguage(win::WORD(L & 0xFFFF));
        return 1;
    case 0x0003:
        // When sharing is on but the share cannot be used, the change is not started here: the
        // requester is stored first and the forced termination asked for afterwards, so the
        // requester is already known when that takes effect.
        if (IsSharingOn() && !TaskManager->IsShareUsable()) {
            WriteLog(head + QStringLiteral(" - RequestForcedTerminate") + Params(W, L));
            PendingReferRequester = L;
            TaskManager->RequestForcedTerminate();
        } else {
            WriteLog(head + QStringLiteral(" - ChangeReferEnv") + Params(W, L));
            // Posted rather than called, so the sender gets its 1 before the change starts. The 1
            // means accepted, not done; DoMainAction still drops the action if the setup dialog
            // mode is on when it arrives.
            PostMainAction(500, L);
        }
        return 1;
    case 0x0050:
        return 1;
    case 0x0010:
    case 0x0020:
    case 0x0030:
    case 0x0060:
    case 0x0100:
    case 0x0200:
    case 0x0300:
        return DoMethodRequest(command, method, head, W, L);
    default:
        WriteLog(head + QStringLiteral(" - Unknown") + Params(W, L));
        return 0;
    }
}

// Answers 50 when the work asked about could start and 40 when it could not; 10, 20 and 30 report
// a state of the share and win over either. With recmNONE the question is whether the whole
// service could close.
int TKesLXDataServer000::QueryBusyState(int Method)
{
    int result = 40;
    // Without a network monitor the state counts as dsnmNone. The 40 from the default branch does
    // not end the method; it means that the network gives no reason to refuse, and the tests go
    // on.
    switch (TaskManager->GetNetworkMonitor() ? TaskManager->GetNetworkMonitor()->GetCurrentState() : dsnmNone) {
    case dsnmErrorAccessShared: result = 10; break;
    case dsnmUnSupportShared: result = 30; break;
    case dsnmCannotUsedShared: result = 20; break;
    default: result = 40; break;
    }
    if (result != 40)
        return result;
    if (!IsSharingOn())
        return QueryCanCloseMode(false) ? 50 : 40;
    // With sharing on, nothing is reported free until DoMainAction has set Ready after action 100
    // or 200.
    if (!Ready)
        return 40;
    switch (Method) {
    case recmNONE:
        return QueryCanCloseMode(false) ? 50 : 40;
    case recmEXC_DOCUMENT:
    case recmEXC_IMPORT:
    case recmEXC_EXPORT:
    case recmEXC_FUZZY:
    case recmCHK_SYNC: {
        // Exclusive work and the sync check need the whole service idle, not just their own method
        // unlocked, so a running setup, update, manual import or sync is enough for 40.
        if (ShowMode || SetupMode || InitialUpdateMode || UpdateDatabaseMode || IncludeManualsMode || SyncStatus >= 1)
            return 40;
        // A lock on one of these methods blocks the others too: if method 3 is requested or
        // locked, a query about method 1 also gets 40.
        for (int m : {1, 2, 3, 4, 5, 6, 11})
            if (TaskManager->GetMethodState(m) != dstsmUNLOCKED)
                return 40;
        return GetProgressWindow() == 0 ? 50 : 40;
    }
    default:
        // The remaining methods depend on their own state alone. A lock that is requested but not
        // yet held already counts as busy.
        return TaskManager->GetMethodState(Method) != dstsmUNLOCKED ? 40 : 50;
    }
}

// Runs the lock protocol for one method. Lock, unlock and asynchronous requests are queued on the
// task manager, so an answer of 1 says that the request was taken, not that the lock has changed
// hands; command 0x0010 reads the state reached so far.
win::LRESULT TKesLXDataServer000::DoMethodRequest(
    int Command, int Method, const QString& Head, win::WPARAM W, win::LPARAM L)
{
    if (!IsSharingOn()) {
        WriteLog(Head + QStringLiteral(" - NoShared") + Params(W, L));
        return 0;
    }
    const win::HWND window = win::HWND(L);
    // Without a method only the status query has an answer. Its 30 means here that the service
    // could close, while further down 30 means that a lock is requested, so a reader of the result
    // has to know which method was sent.
    if (Method == recmNONE) {
        if (Command != 0x0010) {
            WriteLog(Head + QStringLiteral(" - recmNONE") + Params(W, L));
            return 0;
        }
        const int result = QueryCanCloseMode(false) ? 30 : 40;
        WriteLog(Head + QStringLiteral(" - recmNONE") + Params(W, L) + QStringLiteral(" Result=")
                        + Hex8(quint64(result)));
        return result;
    }
    TLxDataShareLockedWindowCheckCollection* locked = TaskManager->GetLockedWindows();
    switch (Command) {
    case 0x0010: {
        // The 10 stays when the share is not usable; the method state is read only when it is.
        int result = 10;
        if (TaskManager->IsShareUsable()) {
            switch (TaskManager->GetMethodState(Method)) {
            case dstsmUNLOCKED: result = 20; break;
            case dstsmREQUESTED: result = 30; break;
            default: result = 40; break;
            }
        }
        WriteLog(Head + QStringLiteral(" - ") + KesReferExCtrlMethodName(Method) + Params(W, L)
                        + QStringLiteral(" Result=") + Hex8(quint64(result)));
        return result;
    }
    case 0x0020: {
        // The requesting window is asked for its main window, and the reply is taken as a handle.
        // That main window becomes the holder entered in the locked window list, so a zero or dead
        // handle ends the request before anything is queued.
        const win::HWND main = win::HWND(TaskManager->SendResultMessage(window, 0, 1));
        WriteLog(Head + QStringLiteral(" - ") + KesReferExCtrlMethodName(Method) + Params(W, L)
                        + QStringLiteral(" MainWindow=") + Hex8(quint64(main)));
        if (main == 0 || !win::IsWindow(main))
            return 0;
        // The sync check starts through InitCheckSyncData instead of a queued lock request. The
        // requester is stored before that call. The answer is 1 even if the check did not start,
        // but the window is listed only if it did.
        if (Method == recmCHK_SYNC) {
            CheckSyncRequester = main;
            CheckSyncRequesterParam = int(L);
            if (InitCheckSyncData(main, window, true)) {
                TaskManager->Lock();
                locked->AddWindow(Method, main);
                TaskManager->Unlock();
            }
            return 1;
        }
        // Queue first, list second: a refused request returns here and leaves no window behind as
        // holder of a lock that was never asked for.
        if (!TaskManager->NewRequest(dstrcLOCK, Method, false, 0, main, window, 0, false))
            return 0;
        TaskManager->Lock();
        locked->AddWindow(Method, main);
        TaskManager->Unlock();
        return 1;
    }
    case 0x0030:
    case 0x0200:
    case 0x0100: {
        // The three commands release the lock in the same way and differ in this flag alone:
        // 0x0100 passes true, while 0x0200 and 0x0030 pass false.
        const bool updated = Command == 0x0100;
        WriteLog(Head + QStringLiteral(" - ") + KesReferExCtrlMethodName(Method) + Params(W, L));
        if (!TaskManager->NewRequest(dstrcUNLOCK, Method, false, 0, window, 0, 0, updated))
            return 0;
        TaskManager->Lock();
        // Removes by method, not by window, and only after the unlock was accepted; a refused
        // unlock keeps its entry. As in the lock case, the list is changed between Lock and Unlock
        // of the task manager.
        locked->RemoveMethod(Method);
        TaskManager->Unlock();
        return 1;
    }
    case 0x0060:
        WriteLog(Head + QStringLiteral(" - ") + KesReferExCtrlMethodName(Method) + Params(W, L));
        // No asynchronous work is queued while the data environment is being changed.
        if (ChangeEnvRunning)
            return 0;
        return TaskManager->NewRequest(dstrcASYNC, Method, false, 0, window, 0, 0, false) ? 1 : 0;
    case 0x0300:
        WriteLog(Head + QStringLiteral(" - ") + KesReferExCtrlMethodName(Method) + Params(W, L));
        // Only marks the method as updated; nothing is queued and the lock stays as it is.
        TaskManager->SetMethodUpdated(Method, true);
        return 1;
    default:
        return 0;
    }
}

// ---- WM_LXDATSRV_STARTEND ----

win::LRESULT TKesLXDataServer000::DoStartEndRequest(win::WPARAM W, win::LPARAM L)
{
    // The high word carries the method and the low word the phase; L is the process id of the
    // converter. Phase 1 is the end, 0 and 2 to 6 are starts, and higher phases are answered with
    // 0 and change nothing. A start answered with 1 may go ahead.
    const int method = HighWordMethod(W);
    const int phase = int(W & 0xFFFF);
    const win::DWORD processId = win::DWORD(L);
    win::LRESULT result = 0;
    WriteLog(QStringLiteral("WM_LXDATSRV_STARTEND - ") + (phase == 1 ? QStringLiteral("End") : QStringLiteral("Start"))
                    + Params(W, L));
    if (phase > 6) {
        result = 0;
    } else if (phase != 1) {
        // Entered before the wait below, so the converter is already counted while its document
        // lock is still on the way.
        TaskManager->AddDBConvert(processId, method);
        if (method == recmEXC_DOCUMENT) {
            if (IsKindShared(frdkDOCUMENT)) {
                TaskManager->NewRequest(dstrcLOCK, recmEXC_DOCUMENT, false, 0, WindowHandle(), 0, processId, false);
                WaitForDocumentLock();
                // The wait handles messages, so the task manager can be gone by now and is tested
                // again. If the lock was not obtained while a database update is running, the
                // manual import is ended here, and the converter gets 0.
                if (TaskManager && TaskManager->GetMethodState(recmEXC_DOCUMENT) == dstsmLOCKED)
                    result = 1;
                else if (UpdateDatabaseMode)
                    EndEngToolIncludeManuals(nullptr);
            } else {
                result = 1;
            }
        } else {
            result = 1;
        }
    } else {
        // The unlock is queued only when the task manager reports this as the last converter for
        // the method. With two running, the first to end leaves the document lock in place for the
        // second. The final true marks the data as updated, as command 0x0100 does.
        const bool last = TaskManager->RemoveDBConvert(processId, method);
        if (last && method == recmEXC_DOCUMENT && IsKindShared(frdkDOCUMENT))
            TaskManager->NewRequest(dstrcUNLOCK, recmEXC_DOCUMENT, false, 0, WindowHandle(), 0, processId, true);
        result = 0;
    }
    KesWriteInstallTrace(0x0701, QStringLiteral("Msg.Result=") + QString::number(result));
    return result;
}

// Keeps answering other programs while the worker takes the document lock for a
// converter; ends when the lock is held, the share is gone or full (no marker can be
// written there, and the converter could not publish its manual anyway) or the service
// closes.
void TKesLXDataServer000::WaitForDocumentLock()
{
    for (;;) {
        // Tested again in each round, because the messages handled at the bottom of the loop can
        // close the service or remove the task manager.
        if (Closing || !TaskManager)
            return;
        if (TaskManager->GetMethodState(recmEXC_DOCUMENT) == dstsmLOCKED)
            return;
        // The manager and folder are fetched anew each time, since a message handled in between
        // may have changed them. There is no time limit: while the share stays reachable and has
        // room, a lock that does not come keeps the converter waiting.
        TLxFovIOManager* manager = KesGetIOManager();
        const QString folder = manager ? manager->GetSharedDatabaseFolder() : QString();
        if (folder.isEmpty() || !manager->DirectoryExists(folder, 0, 0))
            return;
        if (IsShareDiskFull()) {
            WriteLog(QStringLiteral("WaitForDocumentLock - ShareFull"));
            return;
        }
        // Messages are handled before the pause, so other programs wait about one poll interval at
        // most between rounds. Because of this, other handlers of this window can run inside the
        // wait.
        OstProcessMessages(100);
        OstDelayMilliseconds(StartEndPollMs);
    }
}

// ---- WM_LXDATSRV_EXECUTE ----

win::LRESULT TKesLXDataServer000::DoExecuteRequest(win::WPARAM W, win::LPARAM L)
{
    const int function = int(W & 0xFFFF);
    switch (function) {
    case 0: {
        QString command;
        KesReadDataServerCommand(command);
        WriteLog(QStringLiteral("WM_LXDATSRV_EXECUTE - ReadCommand") + Params(W, L) + QStringLiteral(" Command=")
                        + command);
        // The work is posted as main action 200 and the answer is 0 for any command text, so the
        // sender cannot tell from it whether the command was known.
        if (command == QLatin1String("SETUP"))
            PostMainAction(200, 1);
        return 0;
    }
    case 20:
        return ChangeEnvRunning ? 0 : 1;
    case 100:
        // The sense is reversed against function 20: here 1 means that the service cannot close at
        // the moment, while there 1 means that no environment change is running.
        return QueryCanCloseMode(false) ? 0 : 1;
    case 200: {
        const win::HWND progress = GetProgressWindow();
        TKesLXDSProgress000* form = GetProgressForm();
        const bool open = progress != 0 && form && !form->Model().Closing;
        // Bit 2 stands for an open progress window that is not closing, bit 1 for modules that are
        // not restarting. Only both together, 3, hand out the window handle; an open window during
        // a restart gives 2 and so the answer 0.
        const int status = (open ? 2 : 0) + (ModulesRestarting ? 0 : 1);
        WriteLog(QStringLiteral("WM_LXDATSRV_EXECUTE - ProgressWindow") + Params(W, L) + QStringLiteral(" Status=0x")
                        + QStringLiteral("%1").arg(status, 2, 16, QLatin1Char('0')).toUpper());
        return status == 3 ? win::LRESULT(progress) : 0;
    }
    case 300: {
        // Answers 0 when there is no monitored share, which is also the answer for the states not
        // listed below.
        if (!IsSharingOn() || !TaskManager->IsMonitorActive() || !TaskManager->GetNetworkMonitor())
            return 0;
        switch (TaskManager->GetNetworkMonitor()->GetCurrentState()) {
        case dsnmUnSupportShared: return 1;
        case dsnmCannotUsedShared: return 2;
        case dsnmDelayAccessShared:
        case dsnmCanNetworkShared: return 3;
        default: return 0;
        }
    }
    case 400: {
        // Bit 16 of L chooses shared or local data and the low five bits choose the kinds to look
        // for. The result uses the same bits: L = 0x10005 asks for shared manuals and checklists,
        // and the answer is 5 if both exist or 4 if only checklists do. Kinds not asked for are
        // not looked up.
        const bool shared = (L & 0x10000) != 0;
        int result = 0;
        if ((L & 1) && HasManaulData(shared))
            result |= 1;
        if ((L & 2) && HasFuzzyData(LanguageManager.get(), shared))
            result |= 2;
        if ((L & 4) && HasChecklistData(shared))
            result |= 4;
        if ((L & 8) && HasBookmarkData(shared))
            result |= 8;
        if ((L & 16) && HasMemoData(shared))
            result |= 16;
        return result;
    }
    default:
        return 0;
    }
}

// ---- WM_LXDBCONV_RESMESSAGE ----

void TKesLXDataServer000::DoConverterResult(win::WPARAM W, win::LPARAM L)
{
    // Converter messages count only while manuals are being included; late ones are dropped.
    if (!IncludeManualsMode)
        return;
    const int code = int(W);
    QString text;
    // Only code 6 brings text, and it comes through a file because the message itself carries just
    // two numbers. The file name holds this window's handle, for example RP00001A2B.eres, so the
    // converter has to use the same handle and format.
    if (code == 6) {
        TLxFovIOManager* manager = KesGetIOManager();
        const QString file = manager->GetRegEpubFolder() + QStringLiteral("RP") + Hex8(quint64(WindowHandle()))
            + QStringLiteral(".eres");
        if (OstReadTextFile(file, text, ostfeUtf8Bom, 1))
            text = text.trimmed();
        else
            text.clear();
    }
    // An unreadable file still reports its code, with empty text. L holds two 16-bit numbers,
    // passed high word first: 0x0003000A arrives as 3 and 10.
    ProgressConverterMessage(code, text, int((quint64(L) >> 16) & 0xFFFF), int(quint64(L) & 0xFFFF));
}

// ---- WM_LXDATSRV_EXECDIALOG ----

win::LRESULT TKesLXDataServer000::DoExecDialog(win::WPARAM W)
{
    // Accepts only a W whose high word is 1; anything else leaves the window untouched.
    if (W < 0x10000 || W > 0x1FFFF)
        return 0;
    // The owner of the installer's progress dialog: a window that is there but takes
    // no room.
    SetBorderStyle(vcl::bsNone);
    SetBounds(-1, -1, 1, 1);
    // Read last, because in the VCL a change of the border style can recreate the window, and a
    // handle taken before it might no longer be valid.
    return win::LRESULT(Handle());
}

// ---- WM_LXDATSRV_MAINACTION ----

void TKesLXDataServer000::DoMainAction(win::WPARAM W, win::LPARAM L)
{
    const int action = int(W);
    // Handled before the ShowMode test, since this action is the one that shows the setup dialog.
    // Ready is set only after that call returns.
    if (action == 100) {
        SetupShowDialog();
        Ready = true;
        return;
    }
    // Actions that arrive during the setup dialog are logged and dropped, not kept for later;
    // whoever still needs one has to post it again.
    if (ShowMode) {
        WriteLog(QStringLiteral("WM_LXDATSRV_MAINACTION - SetupShowMode") + Params(W, L));
        return;
    }
    switch (action) {
    case 200:
        SetupAfterUpdateDatabase(int(L));
        Ready = true;
        break;
    case 300: InitUpdateNewDatabase(int(L)); break;
    case 400: InitEngToolIncludeManuals(int(L)); break;
    case 500: InitChangeReferEnv(win::HWND(L), false); break;
    case 520: InitChangeReferEnv(win::HWND(L), true); break;
    case 550: InitAppendCopyData(win::HWND(L)); break;
    case 600: InitCheckSyncData(win::HWND(L), 0, true); break;
    case 700:
        AutoCheckDeadline = Now() + 10.0 / kSecondsPerDay;
        // The ten second deadline and the pending flag are set before the check starts, so the
        // check already finds them. If it does not start, the flag is taken back at once.
        AutoCheckPending = SyncStatus < 1;
        if (!InitCheckSyncData(0, 0, false))
            AutoCheckPending = false;
        break;
    case 800: InitExecuteSyncData(win::HWND(L), 1); break;
    case 900: InitExecuteSyncData(0, 0); break;
    // Modes 0 and 1 belong to actions 900 and 800, so the values posted here are moved up by two:
    // L = 0 becomes mode 2.
    case 950: InitExecuteSyncData(0, int(L) + 2); break;
    default: break;
    }
}

// ---- WM_OSTIOACEESSRETRY ----

QString TKesLXDataServer000::RetryPlace(const QString& File1, const QString& File2)
{
    // Environment 0 is tried before environment 1, so a file below both shares is named by the
    // first.
    auto placeOf = [](const QString& file) {
        QString place = SharePlaceOf(file, 0);
        if (place.isEmpty())
            place = SharePlaceOf(file, 1);
        return place;
    };
    const QString place1 = placeOf(File1);
    if (File2.isEmpty())
        return place1.isEmpty() ? FolderOf(File1) : place1;
    // With two files one share is enough for the prompt, and that of the first file wins over that
    // of the second.
    if (!place1.isEmpty())
        return place1;
    const QString place2 = placeOf(File2);
    if (!place2.isEmpty())
        return place2;
    const QString folder1 = FolderOf(File1);
    const QString folder2 = FolderOf(File2);
    // Neither file lies on a share. One common folder is named once; two different ones are put
    // into a language text that names both, which is empty while no language manager exists.
    if (folder1.compare(folder2, Qt::CaseInsensitive) == 0)
        return folder1;
    QString text = LanguageManager ? LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.ERR.REAND")) : QString();
    text.replace(QStringLiteral("%s1"), folder1);
    text.replace(QStringLiteral("%s2"), folder2);
    return text;
}

win::LRESULT TKesLXDataServer000::DoAccessRetry(win::WPARAM W, win::LPARAM L)
{
    // After a confirmed cancel, further failures are answered with cancel at once, without a
    // prompt or a log line, so that one lost share does not bring up a row of boxes. No timer ends
    // this; the first request after the time has passed clears the flag and is handled normally.
    if (RetryQuiet) {
        if (Now() > RetryQuietUntil)
            RetryQuiet = false;
        else
            return miarrCANCEL;
    }
    TOstIOAccessRetryManager* manager = OstGetIOAccessRetryManager();
    win::DWORD error = 0;
    QString file1;
    QString file2;
    const win::BYTE kind = manager->ReadRequest(win::DWORD(W), win::DWORD(L), error, file1, file2);
    const QString place = RetryPlace(file1, file2);
    WriteLog(QStringLiteral("WM_OSTIOACEESSRETRY - [") + TOstIOAccessRetryManager::GetOperationName(kind)
                    + QStringLiteral("] Path=") + place + QStringLiteral(", Error=") + QString::number(error)
                    + QStringLiteral(", File1=") + file1 + QStringLiteral(", File2=") + file2);
    // Left before BeginAnswer and the action count, so nothing has to be undone here.
    if (kind == miarcNONE) {
        WriteLog(QStringLiteral("WM_OSTIOACEESSRETRY - miarcNONE exit."));
        return miarrCANCEL;
    }
    // The count and BeginAnswer stay in force while the prompts are open and are undone together
    // at the end. The code between has no return, and exceptions are caught, so both are reached;
    // an added early return would leave them unbalanced.
    ++ActionCount;
    manager->BeginAnswer();
    win::BYTE answer = miarrCANCEL;
    try {
        manager->ResetStoredAnswer();
        win::BYTE stored = 0;
        // An answer that the manager still holds after the reset is used as it is, and the user is
        // not asked.
        if (manager->GetStoredAnswer(stored)) {
            answer = stored;
            WriteLog(QStringLiteral("QueryUnMessageResult exit."));
        } else {
            TOstThreadMessageBox* box = OstGetThreadMessageBox();
            const QString caption = QStringLiteral("Folvane Viewer");
            QString retryText = LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.ERR.RETRY"));
            retryText.replace(QStringLiteral("%s"), place);
            const QString queryText = LanguageManager->GetText(QStringLiteral("READDLG.DATSHA.ERR.QUERY"));
            // Runs until there is a decision: Retry ends it at once, and cancelling needs a Yes in
            // the second box. A No there leads back to the retry prompt.
            for (;;) {
                const int retry = box->ShowAndWait(0, retryText, caption,
                    win::MB_RETRYCANCEL | win::MB_ICONERROR | win::MB_TOPMOST | win::MB_SETFOREGROUND, false, 0);
                if (retry == win::IDRETRY) {
                    answer = manager->SetAnswer(miarrRERTY);
                    break;
                }
                // A prompt that came meanwhile may have had its cancel confirmed.
                if (RetryQuiet) {
                    answer = manager->SetAnswer(miarrCANCEL);
                    break;
                }
                const int confirm = box->ShowAndWait(0, queryText, caption,
                    win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2 | win::MB_TOPMOST | win::MB_SETFOREGROUND,
                    false, 0);
                if (confirm == win::IDYES) {
                    // The quiet time starts before the answer is set and lasts RetryQuietSeconds
                    // unless the environment overrides it: 5000 there gives 5.0 / 86400 of a day.
                    RetryQuiet = true;
                    RetryQuietUntil = Now()
                        + SecondsSetting("FOLVANE_LXDATSRV_RETRY_QUIET_MS", RetryQuietSeconds) / kSecondsPerDay;
                    // What SetAnswer returns is sent back, not the constant handed to it; the same
                    // holds for the other two calls.
                    answer = manager->SetAnswer(miarrCANCEL);
                    break;
                }
            }
        }
    } catch (...) {
        // A failure while asking counts as cancel, so the waiting file operation still gets an
        // answer and the closing steps below run.
        answer = miarrCANCEL;
    }
    WriteLog(QStringLiteral("WM_OSTIOACEESSRETRY - Result=") + TOstIOAccessRetryManager::GetAnswerName(answer));
    manager->EndAnswer();
    ActionCount = ActionCount > 0 ? ActionCount - 1 : 0;
    return answer;
}

// ---- WM_LXDATSRV_QUERYCUTHOSTS ----

win::LRESULT TKesLXDataServer000::DoQueryCutHosts(win::WPARAM W, win::LPARAM L)
{
    TLxFovIOManager* manager = KesGetIOManager();
    TLxFovExCtrlOtherHostCollection* hosts = manager ? manager->GetExclusionControl()->GetOtherHosts() : nullptr;
    if (!hosts)
        return 0;
    // A W other than 0 asks for the cut, 0 only for the state. The cut answers 2 when no host was
    // stale, 1 when the stale ones were removed and 0 when that failed.
    if (W != 0) {
        // Only the markers of hosts whose heartbeat has stopped are taken away.
        win::LRESULT result = 2;
        if (hosts->AnyStale())
            result = hosts->CutStaleHosts() ? 1 : 0;
        // The cached state may no longer hold after a cut, so -1 makes the next query look at the
        // hosts again.
        CutHostsCache = -1;
        WriteLog(QStringLiteral("WM_LXDATSRV_QUERYCUTHOSTS - ExistsNoChangeHosts W=") + QString::number(W)
                        + QStringLiteral(",L=") + Hex8(quint64(L)) + QStringLiteral(") Result=") + QString::number(result));
        return result;
    }
    const win::TDateTime now = Now();
    // Repeated queries are served from the cache, which saves going through the host markers each
    // time. A negative cache means that nothing is stored yet.
    if (CutHostsCache >= 0 && now <= CutHostsCacheUntil)
        return CutHostsCache;
    CutHostsCache = hosts->AnyStale() ? 1 : 0;
    // A finding of stale hosts is kept for two seconds and a finding of none for four, so a host
    // that has come back is noticed sooner than one that has just stopped.
    CutHostsCacheUntil = now + (CutHostsCache == 1 ? 2.0 : 4.0) / kSecondsPerDay;
    return CutHostsCache;
}
