/*
 * Supplies the identifiers of the window messages that the suite's programs send each other, and
 * finds the viewer's windows by class name. Each message function passes its index to Get, which
 * takes the name from kNames and lets KesRegisterMessageOnce answer from the cache or register the
 * name. Registration goes through a replaceable registrar or, without one, the system. The cache
 * is shared by all threads and a slot is renewed when the roots version changes.
 */
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <mutex>

namespace {

// The values index both kNames and cache, so a new message must be put at the same place here and
// in kNames. An entry added to only one of them would shift the names of those after it.
// kMessageCount has to stay last, as it sizes both arrays.
enum MessageIndex {
    kShowAfter,
    kFolViewerQueryBootWait,
    kLxReaderCommand,
    kLxReaderUpdateFontLang,
    kLxReaderQueryDialog,
    kLxReaderShowWindow,
    kLxReaderUpdateMenu,
    kLxReaderDisabled,
    kLxServerMessage,
    kLxReaderAimaiUpdate,
    kLxDbSrvRequestUpdate,
    kLxDbSrvRequestStop,
    kLxDbSrvQueryUpdManual,
    kLxUpdateQueryUpdate,
    kLxDbConvResMessage,
    kLxTxtVewResMessage,
    kLxDlfSrvService,
    kLxDlFileMessage,
    kLxDatSrvRequest,
    kLxDatSrvExecute,
    kLxDatSrvExecDialog,
    kLxDatSrvResult,
    kLxDatSrvStartEnd,
    kLxDatSrvEnableProgress,
    kLxDatSrvUpdateSection,
    kLxDatSrvFileCount,
    kLxDatSrvTotalCount,
    kLxDatSrvQueryCutHosts,
    kQueryWaitCheckStatus,
    kShowPdfAcrobat,
    kRequestCloseAcrobat,
    kFovQuickClose,
    kFovNoAccessDatabase,
    kMessageCount
};

// The names exactly as every program of the suite registers them, misspellings included.
const char* const kNames[kMessageCount] = {
    "WM_SHOWAFTER",
    "WM_FOLVIEWER_QUERYBOOTWAIT",
    "WM_LXREADER_COMMAND",
    "WM_LXREADER_UPDATEFONTLANG",
    "WM_LXREADER_QUERYDIALOG",
    "WM_LXREADER_SHOWWINDOW",
    "WM_LXREADER_UPDATEMENU",
    "WM_LXREADER_DISABLED",
    "WM_LXSERVER_MESSAGE",
    "WM_LXREADER_AIMAIUPDATE",
    "WM_LXDBSRV_REQUESTUPDATE",
    "WM_LXDBSRV_REQUESTSTOP",
    "WM_LXDBSRV_QUERYUPDMANUAL",
    "WM_LXUPDATE_QUERYUPDATE",
    "WM_LXDBCONV_RESMESSAGE",
    "WM_LXTXTVEW_RESMESSAGE",
    "WM_LXDLFSRV_SERVICE",
    "WM_LXDLFILE_MESSAGE",
    "WM_LXDATSRV_REQUEST",
    "WM_LXDATSRV_EXECUTE",
    "WM_LXDATSRV_EXECDIALOG",
    "WM_LXDATSRV_RESULT",
    "WM_LXDATSRV_STARTEND",
    "WM_LXDATSRV_EABLEPROG",
    "WM_LXDATSRV_UPDATESECTION",
    "WM_LXDATSRV_FILECOUNT",
    "WM_LXDATSRV_TOTALCOUNT",
    "WM_LXDATSRV_QUERYCUTHOSTS",
    "WM_QUERYWAIT_CHECKSTATUS",
    "WM_SHOWPDF_ACROBAT",
    "WM_REQUESTCLOSE_ACROBAT",
    "WM_FOV_QUICKCLOSE",
    "WM_FOV_NOACCESS_DATABASE",
};

// One slot per message: the roots version in the upper 32 bits, the identifier in the lower 32.
// Version 3 with identifier 0xC123 is kept as 0x000000030000C123. Zero means not registered yet.
TKesMessageCache cache[kMessageCount];

// Guards the registrar only; the cache slots are atomic and are used without it.
std::mutex registrarLock;
TKesMessageRegistrar registrar;

win::UINT Register(const QString& name)
{
    TKesMessageRegistrar r;
    {
        // The registrar is copied under the lock and called after its release, so a registrar that
        // itself calls KesSetMessageRegistrar does not deadlock.
        std::lock_guard<std::mutex> guard(registrarLock);
        r = registrar;
    }
    return r ? r(name) : win::RegisterWindowMessage(name);
}

win::UINT Get(MessageIndex index)
{
    return KesRegisterMessageOnce(cache[index], QString::fromLatin1(kNames[index]));
}

bool IsViewerClass(win::HWND hwnd)
{
    // The class name is read into a buffer of 1024 characters.
    const QString name = win::GetClassName(hwnd).left(1023).trimmed();
    return name.compare(KesLXReaderClassName, Qt::CaseInsensitive) == 0;
}

} // namespace

// Cache belongs to the caller and has to outlive the calls, since it is what saves the next
// registration. The result is 0 when the registration fails.
win::UINT KesRegisterMessageOnce(TKesMessageCache& Cache, const QString& Name)
{
    // Read before registering: if the roots change in between, the slot is stored under the older
    // version and the next call registers again.
    const std::uint64_t version = win::RootsVersion();
    const std::uint64_t kept = Cache.load(std::memory_order_acquire);
    win::UINT id = win::UINT(kept & 0xFFFFFFFFu);
    if (id == 0 || (kept >> 32) != version) {
        // Two threads may both register; both get the same identifier.
        id = Register(Name);
        // Identifier and version go into one store, so a reader never pairs an identifier with
        // another version. A failure stores 0, which makes the next call try again.
        Cache.store(id ? (version << 32) | id : 0, std::memory_order_release);
    }
    return id;
}

// An empty Registrar brings back registration by the system. Caches that other callers pass to
// KesRegisterMessageOnce are not reset here.
void KesSetMessageRegistrar(TKesMessageRegistrar Registrar)
{
    {
        std::lock_guard<std::mutex> guard(registrarLock);
        registrar = std::move(Registrar);
    }
    // Slots are cleared after the exchange; clearing first would let a call in between fill a slot
    // from the old registrar again.
    for (auto& c : cache)
        c.store(0);
}

// These identifiers are known only at run time, so they cannot be case labels in a switch. A
// failed registration gives 0, which is WM_NULL, so a handler should not take 0 for a match.
win::UINT KesMsgShowAfter() { return Get(kShowAfter); }
win::UINT KesMsgFolViewerQueryBootWait() { return Get(kFolViewerQueryBootWait); }
win::UINT KesMsgLxReaderCommand() { return Get(kLxReaderCommand); }
win::UINT KesMsgLxReaderUpdateFontLang() { return Get(kLxReaderUpdateFontLang); }
win::UINT KesMsgLxReaderQueryDialog() { return Get(kLxReaderQueryDialog); }
win::UINT KesMsgLxReaderShowWindow() { return Get(kLxReaderShowWindow); }
win::UINT KesMsgLxReaderUpdateMenu() { return Get(kLxReaderUpdateMenu); }
win::UINT KesMsgLxReaderDisabled() { return Get(kLxReaderDisabled); }
win::UINT KesMsgLxServerMessage() { return Get(kLxServerMessage); }
win::UINT KesMsgLxReaderAimaiUpdate() { return Get(kLxReaderAimaiUpdate); }
win::UINT KesMsgLxDbSrvRequestUpdate() { return Get(kLxDbSrvRequestUpdate); }
win::UINT KesMsgLxDbSrvRequestStop() { return Get(kLxDbSrvRequestStop); }
win::UINT KesMsgLxDbSrvQueryUpdManual() { return Get(kLxDbSrvQueryUpdManual); }
win::UINT KesMsgLxUpdateQueryUpdate() { return Get(kLxUpdateQueryUpdate); }
win::UINT KesMsgLxDbConvResMessage() { return Get(kLxDbConvResMessage); }
win::UINT KesMsgLxTxtVewResMessage() { return Get(kLxTxtVewResMessage); }
win::UINT KesMsgLxDlfSrvService() { return Get(kLxDlfSrvService); }
win::UINT KesMsgLxDlFileMessage() { return Get(kLxDlFileMessage); }
win::UINT KesMsgLxDatSrvRequest() { return Get(kLxDatSrvRequest); }
win::UINT KesMsgLxDatSrvExecute() { return Get(kLxDatSrvExecute); }
win::UINT KesMsgLxDatSrvExecDialog() { return Get(kLxDatSrvExecDialog); }
win::UINT KesMsgLxDatSrvResult() { return Get(kLxDatSrvResult); }
win::UINT KesMsgLxDatSrvStartEnd() { return Get(kLxDatSrvStartEnd); }
win::UINT KesMsgLxDatSrvEnableProgress() { return Get(kLxDatSrvEnableProgress); }
win::UINT KesMsgLxDatSrvUpdateSection() { return Get(kLxDatSrvUpdateSection); }
win::UINT KesMsgLxDatSrvFileCount() { return Get(kLxDatSrvFileCount); }
win::UINT KesMsgLxDatSrvTotalCount() { return Get(kLxDatSrvTotalCount); }
win::UINT KesMsgLxDatSrvQueryCutHosts() { return Get(kLxDatSrvQueryCutHosts); }
win::UINT KesMsgQueryWaitCheckStatus() { return Get(kQueryWaitCheckStatus); }
win::UINT KesMsgShowPdfAcrobat() { return Get(kShowPdfAcrobat); }
win::UINT KesMsgRequestCloseAcrobat() { return Get(kRequestCloseAcrobat); }
win::UINT KesMsgFovQuickClose() { return Get(kFovQuickClose); }
win::UINT KesMsgFovNoAccessDatabase() { return Get(kFovNoAccessDatabase); }

// The command travels in wParam and the dialog's handle in lParam. Unregister wins over Alternate:
// with both set, 1 is sent, not 10. The message is posted, so the viewer handles it later, and the
// returned identifier says nothing about delivery; it is returned even when a window is 0 and
// nothing is posted.
win::UINT KesNotifyViewerDialog(win::HWND ViewerWindow, win::HWND DialogWindow, bool Unregister, bool Alternate)
{
    const win::UINT msg = KesMsgLxReaderShowWindow();
    if (ViewerWindow != 0 && DialogWindow != 0) {
        const win::WPARAM command = Unregister ? 1 : Alternate ? 10 : 0;
        win::PostMessage(ViewerWindow, msg, command, win::LPARAM(DialogWindow));
    }
    return msg;
}

// The answer holds for the moment of the call only; the program that owns the mutex may start or
// end right after it.
bool KesIsMutexRunning(const QString& Name)
{
    return win::MutexExists(Name);
}

win::HWND KesFindClassWindow(const QString& ClassName)
{
    // An empty name finds nothing, rather than being passed on as a search without a class.
    if (ClassName.isEmpty())
        return 0;
    return win::FindWindow(ClassName);
}

QList<win::HWND> KesCollectViewerWindows(win::HWND ExceptWindow)
{
    QList<win::HWND> found;
    // Returning true keeps the enumeration going, so every match is collected. An ExceptWindow of
    // 0 leaves out no window.
    win::EnumWindows([&](win::HWND hwnd) {
        if (hwnd != ExceptWindow && IsViewerClass(hwnd))
            found << hwnd;
        return true;
    });
    return found;
}

win::HWND KesFindFirstViewerWindow(win::HWND ExceptWindow)
{
    win::HWND found = 0;
    win::EnumWindows([&](win::HWND hwnd) {
        if (hwnd != ExceptWindow && IsViewerClass(hwnd)) {
            found = hwnd;
            // Returning false ends the enumeration, so the first match in its order is the result;
            // 0 remains when there is none.
            return false;
        }
        return true;
    });
    return found;
}
