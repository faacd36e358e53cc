/*
 * The callers' side of two resident programs, the data-share service and the database server,
 * together with the packing of the message parameters they share. Starting either one goes through
 * StartOrWake: the command is put into a text file, then the program is started or told by message
 * to read it, and the Read functions take the command out again. Lock and update requests go
 * through KesDatShareSendMessage, which can start the service first, while the queries go straight
 * to the window and fall back to a fixed answer when there is none.
 */
#include "kesLxDatShareRequest.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettingsAccess.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <cmath>

namespace {

// The position is the method index, the value its code in a request. They agree up to 6 and then
// part: index 7 has code 16, index 11 has code 256. Position 0 means no method.
constexpr win::WORD kMethodCodes[] = {0, 1, 2, 3, 4, 5, 6, 16, 32, 48, 64, 256};
constexpr int kMethodCount = int(std::size(kMethodCodes));

// frdk* bit -> control-code-400 flag.
constexpr int kKindFlags[] = {1, 2, 4, 8, 16};

// Atomic, as one thread may set the waits while another is using them.
std::atomic<int> windowWaitMs{2000};
std::atomic<int> settleMs{1000};
std::atomic<int> dbStopWaitMs{2000};
// The longest wait for the answer to a question to another program.
constexpr win::UINT queryTimeoutMs = 5000;

// Writer and reader both build the path here, so the two sides cannot drift apart.
QString StartCommandFileName(const QString& Program)
{
    return KesGetIOManager()->GetTempFolder() + Program + QStringLiteral(".txt");
}

// The start command for a resident program: written when given, else removed.
bool PrepareStartCommand(const QString& FileName, const QString& Command)
{
    // Without a command an old file must go, or the program would carry out a command from an
    // earlier start.
    if (Command.isEmpty()) {
        OstDeleteFile(FileName, 1);
        return true;
    }
    if (!KesForceDataFolder(KesGetIOManager()->GetTempFolder(), true, 1))
        return false;
    return KesWriteExchangeFile(FileName, {Command}, 1);
}

// Takes the command out: the file is deleted after reading, whether or not it could be read, so
// that a command is not carried out twice. A missing file gives an empty command.
void ReadStartCommand(const QString& FileName, QString& Command)
{
    Command.clear();
    QStringList lines;
    if (KesReadExchangeFile(FileName, lines, 1))
        Command = lines.value(0).trimmed();
    OstDeleteFile(FileName, 0);
}

// Writes the start command, then wakes the running program (it re-reads the file) or
// starts it; a program that did not start leaves no command behind. A program that runs
// but has no window yet reads the file itself when it gets there.
bool StartOrWake(const QString& Program, const QString& CommandFile, const QString& Command, const QString& MutexName,
                 const std::function<win::HWND()>& FindWindow, win::UINT WakeMessage, win::WPARAM WakeWParam)
{
    // The file must be complete before the program is woken or started, since the program reads it
    // in answer. If it cannot be written, nothing is sent or started.
    if (!PrepareStartCommand(CommandFile, Command))
        return false;
    const win::HWND window = FindWindow();
    // Either sign is enough to count as running; a second copy is started only when both the mutex
    // and the window are missing.
    if (KesIsMutexRunning(MutexName) || window != 0) {
        if (window != 0)
            win::SendNotifyMessage(window, WakeMessage, WakeWParam, 0);
        return true;
    }
    const bool started = KesStartResidentProgram(Program);
    if (!started)
        OstDeleteFile(CommandFile, 0);
    return started;
}

// The class is compared as well, because window handles are reused and a remembered number may by
// now belong to another program.
bool IsServiceWindow(win::HWND Window)
{
    return Window != 0 && win::IsWindow(Window) &&
           win::GetClassName(Window).compare(KesLXDataServerClassName, Qt::CaseInsensitive) == 0;
}

// False also when there is no IO manager or no current parameter set.
bool IsShared(int Method)
{
    TLxFovIOManager* io = KesGetIOManager();
    const TLxFolReferParam* current = io ? io->GetParam(0) : nullptr;
    return current && current->IsSharedFor(Method);
}

} // namespace

// ---- Method codes and packings ----

win::WORD KesMethodCode(int MethodIndex)
{
    // An index outside the table gives 0, the code for no method.
    return MethodIndex >= 0 && MethodIndex < kMethodCount ? kMethodCodes[MethodIndex] : 0;
}

// The search begins at 1 because 0 is also the answer for an unknown code. Codes are compared
// whole, not as bits: 48 is index 9, not 16 and 32 together, and 7 gives 0.
int KesMethodIndexFromCode(win::WORD Code)
{
    for (int i = 1; i < kMethodCount; ++i)
        if (kMethodCodes[i] == Code)
            return i;
    return 0;
}

// Command must already carry its number in the high word with the low word empty, as the code is
// simply added: 0x20000 with method index 8 gives 0x20020.
win::WPARAM KesPackDatShareRequest(win::WPARAM Command, int MethodIndex)
{
    return Command + KesMethodCode(MethodIndex);
}

// Command comes back shifted down, so 0x20020 gives command 2 and method index 8; it is not the
// value that was passed to the packing.
void KesDecodeDatShareRequest(win::WPARAM WParam, int& Command, int& MethodIndex)
{
    Command = int((WParam >> 16) & 0xFFFF);
    MethodIndex = KesMethodIndexFromCode(win::WORD(WParam & 0xFFFF));
}

// Laid out the other way round from a request: the method is in the high word, as its index and
// not its code, and the control code in the low word. Index 3 with control code 400 gives 0x30190.
win::WPARAM KesPackDatShareExecute(int ControlCode, int MethodIndex)
{
    return (win::WPARAM(MethodIndex & 0xFFFF) << 16) | win::WPARAM(ControlCode & 0xFFFF);
}

// A method index of 12 or more is refused, with both outputs left at 0.
bool KesDecodeDatShareExecute(win::WPARAM WParam, int& ControlCode, int& MethodIndex)
{
    ControlCode = 0;
    MethodIndex = 0;
    const int method = int((WParam >> 16) & 0xFFFF);
    if (method >= kMethodCount)
        return false;
    ControlCode = int(WParam & 0xFFFF);
    MethodIndex = method;
    return true;
}

win::WPARAM KesPackStartEndParam(int MethodIndex, int Phase)
{
    return (win::WPARAM(MethodIndex & 0xFFFF) << 16) | win::WPARAM(Phase & 0xFFFF);
}

// The two halves are judged separately, so an output may be set although the result is false.
// 0xB0006 gives method 11, phase 6 and true; 0xC0002 gives method 0, phase 2 and false; 0x30007
// gives method 3, phase 0 and false.
bool KesDecodeStartEndParam(win::WPARAM WParam, int& MethodIndex, int& Phase)
{
    MethodIndex = 0;
    Phase = 0;
    bool methodSet = false;
    // The limit is the highest method index, 11, with a full low word; it must grow along with
    // kMethodCodes.
    if (WParam <= 0xBFFFF) {
        MethodIndex = int(WParam >> 16);
        methodSet = true;
    }
    const int low = int(WParam & 0xFFFF);
    if (low > 6)
        return false;
    Phase = low;
    return methodSet;
}

// The frdk values are used as positions in kKindFlags, so they must stay within its five entries.
// Bits outside that range are dropped.
int KesDatabaseKindsToFlags(TLxFolReferKinds Kinds)
{
    int flags = 0;
    for (int bit = frdkDOCUMENT; bit <= frdkMEMO; ++bit)
        if (Kinds & (1 << bit))
            flags |= kKindFlags[bit];
    return flags;
}

// Reverses KesDatabaseKindsToFlags; higher bits, such as the 0x10000 added by
// KesQueryCarryOverKinds, are ignored.
TLxFolReferKinds KesFlagsToDatabaseKinds(int Flags)
{
    TLxFolReferKinds kinds = 0;
    for (int bit = frdkDOCUMENT; bit <= frdkMEMO; ++bit)
        if (Flags & kKindFlags[bit])
            kinds |= TLxFolReferKinds(1 << bit);
    return kinds;
}

// ---- Data-share service ----

void KesGetDataServerExePath(QString& Path)
{
    Path = KesGetProgramFolder() + QStringLiteral("lxdatsrv");
}

bool KesIsExecutedDatShareSrv()
{
    return KesIsMutexRunning(KesLXDataServerClassName);
}

QString KesGetDataServerHandleFileName()
{
    return KesGetTempWorkFolder() + QStringLiteral("lxdshwnd.txt");
}

// Looks for the window by class first and falls back on the handle the service saved in its file.
win::HWND KesGetDatShareSrvWindowHandle(bool DeleteHandleFile)
{
    const win::HWND window = KesFindClassWindow(KesLXDataServerClassName);
    if (window != 0)
        return window;
    const QString fileName = KesGetDataServerHandleFileName();
    // Reached only when no window was found by class, so the handle file of a service that can be
    // found stays in place.
    if (DeleteHandleFile) {
        OstDeleteFile(fileName, 0);
        return 0;
    }
    QStringList lines;
    if (!KesReadExchangeFile(fileName, lines, 0))
        return 0;
    bool ok = false;
    const win::HWND named = win::HWND(lines.value(0).trimmed().toUInt(&ok, 16));
    // A stale or foreign handle names no service.
    return ok && IsServiceWindow(named) ? named : 0;
}

bool KesSaveDataServerWindowHandle(win::HWND Window)
{
    const QString fileName = KesGetDataServerHandleFileName();
    // Zero withdraws the saved handle; a file that was already missing counts as success.
    if (Window == 0)
        return OstDeleteFile(fileName, 0) || !OstFileExists(fileName, 0);
    // Eight hexadecimal digits, so 0x1A2B4 is written as "0001A2B4".
    return KesWriteExchangeFile(fileName, {QStringLiteral("%1").arg(Window, 8, 16, QLatin1Char('0')).toUpper()}, 1);
}

bool KesExecuteDatShareSrv(const QString& CommandText, bool FromAppMain)
{
    QString program;
    // The service is then taken from the folder of the main program; if that path is unknown,
    // program stays empty and the call fails below.
    if (FromAppMain) {
        QString appMain;
        KesGetAppMainPath(appMain);
        if (!appMain.isEmpty())
            program = OstIncludeTrailingBackslash(OstExtractFileDir(appMain)) + QStringLiteral("lxdatsrv");
    } else {
        KesGetDataServerExePath(program);
    }
    if (program.isEmpty() || !OstFileExists(program, 0))
        return false;

    return StartOrWake(program, StartCommandFileName(QStringLiteral("lxdatsrv")), CommandText, KesLXDataServerClassName,
                       [] { return KesGetDatShareSrvWindowHandle(false); }, KesMsgLxDatSrvExecute(),
                       KesPackDatShareExecute(KesDatSrvExecReadCommand, 0));
}

void KesReadDataServerCommand(QString& Command)
{
    ReadStartCommand(StartCommandFileName(QStringLiteral("lxdatsrv")), Command);
}

win::HWND KesFindDataServerProgressWindow(bool AskService)
{
    if (!AskService)
        return KesFindClassWindow(KesLXDSProgressClassName);
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    if (service == 0)
        return 0;
    // The service answers with the window handle itself as the message result.
    return win::HWND(win::SendMessage(service, KesMsgLxDatSrvExecute(),
                                      KesPackDatShareExecute(KesDatSrvExecProgressWindow, 0), 0));
}

bool KesIsDataServerBusy()
{
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    // A service that runs but has no window yet counts as not busy. The progress window is looked
    // for only when there is no sign of the service at all.
    if (service != 0 || KesIsExecutedDatShareSrv())
        return service != 0 &&
               win::SendMessage(service, KesMsgLxDatSrvExecute(), KesPackDatShareExecute(KesDatSrvExecIsBusy, 0), 0) != 0;
    return KesFindClassWindow(KesLXDSProgressClassName) != 0;
}

int KesQueryDataShareNetState()
{
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    if (service == 0)
        return 0;
    return int(win::SendMessage(service, KesMsgLxDatSrvExecute(), KesPackDatShareExecute(KesDatSrvExecNetState, 0), 0));
}

TLxFolReferKinds KesQueryCarryOverKinds(bool SwitchingOff, TLxFolReferKinds Kinds, bool ThisPCShare)
{
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    if (service == 0)
        return 0;
    // When this PC is the share, the document kind is taken out before the service is asked.
    if (ThisPCShare)
        Kinds = TLxFolReferKinds(Kinds & ~(1u << frdkDOCUMENT));
    // Bit 0x10000 lies above the kind flags and tells the service that sharing is being switched
    // off: flags 0x12 are then sent as 0x10012.
    const win::LPARAM flags = KesDatabaseKindsToFlags(Kinds) | (SwitchingOff ? 0x10000 : 0);
    win::LRESULT answer = 0;
    if (!win::SendMessageTimeout(service, KesMsgLxDatSrvExecute(), KesPackDatShareExecute(KesDatSrvExecKinds, 0), flags,
                                 win::SMTO_NORMAL, 5000, &answer))
        return 0;
    return KesFlagsToDatabaseKinds(int(answer));
}

void KesSetDatShareStartWaits(int WindowWaitMs, int SettleMs)
{
    windowWaitMs = WindowWaitMs;
    settleMs = SettleMs;
}

// Gives -2 when the service does not run and was not started, and -1 when it has no usable window.
// Otherwise the result is the service's own answer with Wait, or without it 1 or 0 for whether the
// message could be handed over.
int KesDatShareSendMessage(int Method, win::WPARAM Command, win::LPARAM LParam, bool StartIfNeeded, bool Wait)
{
    if (!KesIsExecutedDatShareSrv()) {
        if (!StartIfNeeded || !KesExecuteDatShareSrv(QString(), false))
            return -2;
        if (!KesWaitWhile([] { return KesGetDatShareSrvWindowHandle(false) == 0; }, windowWaitMs, 100))
            return -1;
        // Only after a fresh start: the window may exist before the service is ready for requests,
        // so it is given time to settle.
        OstDelayMilliseconds(settleMs);
    }
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    if (!IsServiceWindow(service))
        return -1;
    const win::WPARAM wParam = KesPackDatShareRequest(Command, Method);
    if (Wait)
        return int(win::SendMessage(service, KesMsgLxDatSrvRequest(), wParam, LParam));
    return win::SendNotifyMessage(service, KesMsgLxDatSrvRequest(), wParam, LParam) ? 1 : 0;
}

win::BYTE KesQueryDataShareBusyState(int Method, win::HWND RequesterWindow)
{
    // A method that is not shared gets 5 without asking; recmNONE skips this test and is always
    // put to the service if it runs.
    if (Method != recmNONE && !IsShared(Method))
        return 5;
    // Asked with a time-out: a service that does not answer counts as no service.
    int answer = -2;
    if (KesIsExecutedDatShareSrv()) {
        const win::HWND service = KesGetDatShareSrvWindowHandle(false);
        win::LRESULT result = 0;
        answer = IsServiceWindow(service) &&
                         win::SendMessageTimeout(service, KesMsgLxDatSrvRequest(),
                                                 KesPackDatShareRequest(KesDatSrvReqBusyState, Method),
                                                 win::LPARAM(RequesterWindow), win::SMTO_ABORTIFHUNG, queryTimeoutMs,
                                                 &result)
                     ? int(result)
                     : -1;
    }
    // Tens become units, 30 giving 3. Everything else gives 0: no service, no window, no answer in
    // time or an unknown value.
    switch (answer) {
    case 10: return 1;
    case 20: return 2;
    case 30: return 3;
    case 40: return 4;
    case 50: return 5;
    default: return 0;
    }
}

// For a method that is not shared there is nothing to unlock, which counts as success. The service
// is not started for this, so without it the result is false; true means that the message was
// handed over, not that the service has acted on it.
bool KesUnlockDataShareKind(int Method, bool Updated, win::HWND RequesterWindow)
{
    if (!IsShared(Method))
        return true;
    return KesDatShareSendMessage(Method, Updated ? KesDatSrvReqUnlockUpdate : KesDatSrvReqUnlockCancel,
                                  win::LPARAM(RequesterWindow), false, false) == 1;
}

bool KesDatShareUpdated(int Method)
{
    if (!IsShared(Method))
        return true;
    return KesDatShareSendMessage(Method, KesDatSrvReqUpdated, 0, false, false) == 1;
}

bool KesSendProgressRatio(win::HWND Window, bool Active, int Done, int Total)
{
    if (Window == 0)
        return true;
    // The ratio is in thousandths: 1 of 3 gives 333. The first test makes 0 of 0 a full 1000, and
    // the second keeps a Total of 0 out of the division.
    win::LPARAM ratio = 0;
    if (Done >= Total)
        ratio = 1000;
    else if (Total < 1)
        ratio = 0;
    else
        ratio = win::LPARAM(std::lround(1000.0 / Total * Done));
    win::LRESULT answer = win::SendMessage(Window, KesMsgLxDatSrvEnableProgress(), Active ? 1 : 0, ratio);
    // An answer of 99 asks for the message again, so it is repeated every 200 ms for as long as
    // that answer comes.
    while (answer == 99) {
        OstDelayMilliseconds(200);
        answer = win::SendMessage(Window, KesMsgLxDatSrvEnableProgress(), Active ? 1 : 0, ratio);
    }
    return answer == 0;
}

// ---- Database server ----

void KesGetDBServerExePath(QString& Path)
{
    Path = KesGetProgramFolder() + QStringLiteral("lxdbsrv");
}

win::HWND KesFindDBServerWindow()
{
    return KesFindClassWindow(KesLXDBServerClassName);
}

bool KesIsDBServerRunning()
{
    return KesIsMutexRunning(KesLXDBServerClassName);
}

QString KesGetDBServerCommandFileName()
{
    return StartCommandFileName(QStringLiteral("lxdbsrv"));
}

bool KesStartDatabaseServer(const QString& Command)
{
    QString program;
    KesGetDBServerExePath(program);
    if (!OstFileExists(program, 0))
        return false;
    return StartOrWake(program, KesGetDBServerCommandFileName(), Command, KesLXDBServerClassName, KesFindDBServerWindow,
                       KesMsgLxDbSrvRequestUpdate(), 0);
}

void KesReadDBServerCommand(QString& Command)
{
    ReadStartCommand(KesGetDBServerCommandFileName(), Command);
}

// Stop travels inverted, 0 for true and 1 for false. The message is only posted, so true means
// that a window was there, not that the server has stopped.
bool KesRequestDBServerStop(int RequesterId, bool Stop)
{
    const win::HWND window = KesFindDBServerWindow();
    if (window == 0)
        return false;
    win::PostMessage(window, KesMsgLxDbSrvRequestStop(), win::WPARAM(RequesterId), Stop ? 0 : 1);
    return true;
}

bool KesQueryDBServerUpdating()
{
    const win::HWND window = KesFindDBServerWindow();
    if (window == 0)
        return true;
    // A server that does not answer is taken as one that updates, as a missing one is.
    win::LRESULT updating = 0;
    if (!win::SendMessageTimeout(window, KesMsgLxDbSrvQueryUpdManual(), 0, 0, win::SMTO_ABORTIFHUNG, queryTimeoutMs,
                                 &updating))
        return true;
    return updating != 0;
}

void KesSetDBServerStopWait(int WaitMs)
{
    dbStopWaitMs = WaitMs;
}

void KesStopDatabaseServer(win::HWND ExceptWindow)
{
    KesStopResidentServer(KesLXDBServerClassName, ExceptWindow, ExceptWindow != 0, dbStopWaitMs);
}

// Needs an existing IO manager, whereas KesGetDataShareInstallLogName gives an empty name without
// one.
QString GetDataShareInstallLogName()
{
    return KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdsinst.log");
}
