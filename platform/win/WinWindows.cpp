/*
 * Keeps the windows of this process and answers questions about those of the session's other
 * processes. Windows live in a local table guarded by TableLock; a top-level one also has an entry
 * published through its session, which is written again after changes that others read. Showing,
 * enabling and positioning go as messages to the window's own thread, where DefWindowProc applies
 * them. Readers look in the table first, then at the entry or the owning process. The foreground
 * window is kept in a small file of the session folder, the focus in each thread's queue.
 */
#include "WinWindows.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinSession.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace win {

using namespace core;

namespace core {

// A thread that ends takes its windows with it; their procedures are not called any more.
void DropWindowsOfThread(DWORD threadId)
{
    for (const auto& window : LocalWindows()) {
        if (window->threadId != threadId)
            continue;
        if (!window->entryPath.isEmpty())
            ::unlink(QFile::encodeName(window->entryPath).constData());
        RemoveLocal(window->hwnd);
    }
}

} // namespace core

namespace {

// Keeps writing an entry and withdrawing it apart. It is taken before TableLock wherever both are
// needed; the opposite order could deadlock.
std::mutex publishLock;

std::uint64_t NowNanoseconds()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

// Rewrites the entry of a published window after a change of what others read.
void Republish(const std::shared_ptr<Window>& window)
{
    if (window->parent || !window->session)
        return;
    std::lock_guard<std::mutex> guard(publishLock);
    // The copy lets Publish run without the table lock. If Publish is to write another field of
    // Window, that field must be copied here too, or its default would be published.
    Window snapshot;
    {
        std::lock_guard<std::mutex> tableGuard(TableLock());
        // Without this check a late change would write back the entry of a window that
        // DestroyWindow has just withdrawn.
        if (window->entryPath.isEmpty() || window->destroying)
            return;
        snapshot.hwnd = window->hwnd;
        snapshot.className = window->className;
        snapshot.title = window->title;
        snapshot.owner = window->owner;
        snapshot.visible = window->visible;
        snapshot.enabled = window->enabled;
        snapshot.threadId = window->threadId;
        snapshot.created = window->created;
        snapshot.hasFrame = window->hasFrame;
        snapshot.frameX = window->frameX;
        snapshot.frameY = window->frameY;
        snapshot.frameWidth = window->frameWidth;
        snapshot.frameHeight = window->frameHeight;
        snapshot.nativeWindow = window->nativeWindow;
    }
    window->session->Publish(snapshot);
}

struct TopLevel {
    HWND hwnd;
    QString className;
    QString title;
    std::uint64_t created;
};

// This process's top-level windows of the session, of every thread or of one (threadId
// not 0), unsorted.
std::vector<TopLevel> CollectLocalTopLevel(const Session& session, DWORD threadId)
{
    std::vector<TopLevel> all;
    for (const auto& window : LocalWindows()) {
        std::lock_guard<std::mutex> guard(TableLock());
        // Folders are compared rather than pointers, so two Session objects on the same folder
        // count as one session.
        if (window->parent || window->destroying || !window->session || window->session->folder != session.folder)
            continue;
        if (threadId && window->threadId != threadId)
            continue;
        all.push_back(TopLevel{window->hwnd, window->className, window->title, window->created});
    }
    return all;
}

// The newest stamp comes first and the larger handle breaks a tie. RaiseLocal gives a window a new
// stamp, so this is also the stacking order: the window stamped 100 stands behind the one stamped
// 200 until it is raised at 300.
void SortNewestFirst(std::vector<TopLevel>& all)
{
    std::sort(all.begin(), all.end(), [](const TopLevel& a, const TopLevel& b) {
        return a.created != b.created ? a.created > b.created : a.hwnd > b.hwnd;
    });
}

// The top-level windows of the current session: this process's from its table, the
// others' from their entries.
std::vector<TopLevel> CollectTopLevel(bool withText)
{
    std::shared_ptr<Session> session = Session::Current();
    std::vector<TopLevel> all = CollectLocalTopLevel(*session, 0);
    for (const Entry& e : session->RemoteEntries(true))
        all.push_back(TopLevel{e.hwnd, withText ? e.className : QString(), withText ? e.title : QString(), e.created});
    SortNewestFirst(all);
    return all;
}

// A state request answered by the window's own handler, on its thread, in this process or
// the owning one.
bool Request(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (!hwnd || hwnd == HWND_BROADCAST) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // A zero answer is ambiguous: it may mean "was hidden" or a failed send. With the error
    // cleared first, zero counts as a failure only when an error was left behind.
    SetLastError(ERROR_SUCCESS);
    *result = SendMessage(hwnd, msg, wParam, lParam);
    return *result != 0 || GetLastError() == ERROR_SUCCESS;
}

// One of the layer's own flags of a window of this process; false when it is not one.
bool SetFlag(HWND hwnd, bool Window::*flag, bool value, bool* before)
{
    std::shared_ptr<Window> window = FindLocal(hwnd);
    if (!window)
        return false;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        *before = (*window).*flag;
        (*window).*flag = value;
    }
    // An unchanged flag needs no new entry. Republish locks the table itself, so the lock above
    // must be released by now.
    if (*before != value)
        Republish(window);
    return true;
}

bool SetVisibleFlag(HWND hwnd, bool visible, bool* before)
{
    return SetFlag(hwnd, &Window::visible, visible, before);
}

bool SetEnabledFlag(HWND hwnd, bool enabled, bool* before)
{
    return SetFlag(hwnd, &Window::enabled, enabled, before);
}

bool RemoteEntry(HWND hwnd, Entry* entry)
{
    if (!hwnd || hwnd == HWND_BROADCAST)
        return false;
    return Session::Current()->ReadEntry(hwnd, entry);
}

} // namespace

// Builds the window for the calling thread, puts it in the table, publishes it if it has no
// parent, then sends WM_CREATE. The parent must belong to this process; the owner is not checked.
HWND CreateWindow(const WindowParams& params)
{
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    if (params.parent) {
        std::shared_ptr<Window> parent = FindLocal(params.parent);
        if (!parent) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    std::shared_ptr<Session> session = Session::Current();
    HWND hwnd = session->AllocateHandle();
    if (!hwnd) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto window = std::make_shared<Window>();
    window->hwnd = hwnd;
    window->className = params.className;
    window->title = params.title;
    window->parent = params.parent;
    window->owner = params.owner;
    window->visible = params.visible;
    window->enabled = params.enabled;
    window->threadId = queue->threadId;
    window->queue = queue;
    window->session = session;
    window->created = NowNanoseconds();
    // proc takes precedence over handler. The lambda keeps a raw pointer, so the handler must live
    // as long as the procedure may be called.
    if (params.proc) {
        window->proc = std::make_shared<WNDPROC>(params.proc);
    } else if (WindowHandler* handler = params.handler) {
        window->proc = std::make_shared<WNDPROC>([handler](const WindowMessage& m) {
            return handler->WindowProc(m);
        });
    }
    // The table comes before publishing: another process may act on the entry as soon as it
    // appears, and the handle must be found by then.
    if (!InsertLocal(window)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!window->parent) {
        std::lock_guard<std::mutex> guard(publishLock);
        QString path = session->Publish(*window);
        std::lock_guard<std::mutex> tableGuard(TableLock());
        window->entryPath = path;
    }
    // A handler refuses the window by answering -1. The error is set after DestroyWindow because
    // the handlers called there may change it.
    if (CallProc(window, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    return hwnd;
}

// Takes the window down on its own thread in a fixed order: owned windows, WM_DESTROY, children,
// WM_NCDESTROY, then timers, focus, entry and table. The table comes last so that handlers can
// still look the window up.
bool DestroyWindow(HWND hwnd)
{
    std::shared_ptr<Window> window = FindLocal(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (window->threadId != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(TableLock());
        // A handler that destroys its window again during WM_DESTROY ends here, as the first call
        // finishes the job.
        if (window->destroying)
            return true;
        window->destroying = true;
    }
    // Collects the handles first, since each destruction changes the table. Windows of other
    // threads are left out because DestroyWindow refuses them. If a handler has destroyed one of
    // the collected windows meanwhile, the nested call fails and its result is ignored.
    auto dependents = [&](bool children) {
        std::vector<HWND> found;
        for (const auto& w : LocalWindows())
            if ((children ? w->parent : w->owner) == hwnd && w->threadId == window->threadId)
                found.push_back(w->hwnd);
        return found;
    };
    for (HWND owned : dependents(false))
        DestroyWindow(owned);
    CallProc(window, WM_DESTROY, 0, 0);
    for (HWND child : dependents(true))
        DestroyWindow(child);
    CallProc(window, WM_NCDESTROY, 0, 0);
    window->queue->RemoveWindowTimers(hwnd);
    // A later window may get the same handle: it must not inherit the focus.
    HWND focused = hwnd;
    // The exchange happens only if the focus still is this window; one that a handler has moved
    // elsewhere stays.
    window->queue->focus.compare_exchange_strong(focused, 0);
    QString entry;
    {
        std::lock_guard<std::mutex> guard(publishLock);
        std::lock_guard<std::mutex> tableGuard(TableLock());
        // Once the path is emptied under both locks, a Republish already running has finished and
        // a later one finds nothing to write, so the file does not come back after the unlink.
        entry.swap(window->entryPath);
    }
    if (!entry.isEmpty())
        ::unlink(QFile::encodeName(entry).constData());
    RemoveLocal(hwnd);
    return true;
}

// Gives the default answers. The layer's own messages come from ShowWindow, EnableWindow and
// SetWindowPos through Request, and their result reports the former state or, for a position,
// whether the window is still there.
LRESULT DefWindowProc(const WindowMessage& message)
{
    switch (message.msg) {
    case WM_CLOSE:
        DestroyWindow(message.hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        return 1;
    case WM_LAYER_SHOWWINDOW: {
        bool before = false;
        SetVisibleFlag(message.hwnd, int(message.wParam) != SW_HIDE, &before);
        return before ? 1 : 0;
    }
    case WM_LAYER_ENABLEWINDOW: {
        bool before = true;
        SetEnabledFlag(message.hwnd, message.wParam != 0, &before);
        return before ? 0 : 1;
    }
    case WM_LAYER_SETWINDOWPOS: {
        // Only showing, hiding and raising have an effect here; the position and size are not
        // applied by default.
        const WindowPos pos = UnpackWindowPos(message.wParam, message.lParam);
        bool before = false;
        if (pos.flags & SWP_SHOWWINDOW)
            SetVisibleFlag(message.hwnd, true, &before);
        if (pos.flags & SWP_HIDEWINDOW)
            SetVisibleFlag(message.hwnd, false, &before);
        // Raising also activates, so either flag alone is enough to prevent it.
        if (!(pos.flags & (SWP_NOZORDER | SWP_NOACTIVATE)) && pos.insertAfter == HWND_TOP)
            BringWindowToTop(message.hwnd);
        return FindLocal(message.hwnd) ? 1 : 0;
    }
    default:
        return 0;
    }
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(WindowMessage{hwnd, msg, wParam, lParam});
}

// An empty procedure means the default one. Exceptions stop here and become 0, so they do not
// reach the caller.
LRESULT CallWindowProc(const WNDPROC& proc, const WindowMessage& message)
{
    try {
        return proc ? proc(message) : DefWindowProc(message);
    } catch (...) {
        return 0;
    }
}

WNDPROC GetWindowProc(HWND hwnd)
{
    std::shared_ptr<Window> window = FindLocal(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(TableLock());
    return window->proc ? *window->proc : WNDPROC();
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc)
{
    std::shared_ptr<Window> window = FindLocal(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A new object takes the place of the old one instead of overwriting it, so whoever still
    // holds the old shared pointer keeps an unchanged procedure. The copy returned can be chained
    // through CallWindowProc.
    auto replacement = std::make_shared<WNDPROC>(std::move(proc));
    std::lock_guard<std::mutex> guard(TableLock());
    WNDPROC old = window->proc ? *window->proc : WNDPROC();
    window->proc = replacement;
    return old;
}

bool IsWindow(HWND hwnd)
{
    if (!hwnd || hwnd == HWND_BROADCAST)
        return false;
    if (FindLocal(hwnd))
        return true;
    std::shared_ptr<Session> session = Session::Current();
    pid_t pid = 0;
    // A handle of this process that is not in the table is already gone, so only handles of other
    // processes are worth a query.
    if (!session->OwnerOf(hwnd, &pid) || pid == SelfPid())
        return false;
    return RemoteQuery(*session, pid, hwnd, nullptr);
}

// An empty class name matches all classes. For the title only a null string does: a non-null empty
// one finds windows without a title. Among several matches the newest stamp wins.
HWND FindWindow(const QString& className, const QString& title)
{
    for (const TopLevel& t : CollectTopLevel(true)) {
        if (!className.isEmpty() && t.className.compare(className, Qt::CaseInsensitive) != 0)
            continue;
        if (!title.isNull() && t.title.compare(title, Qt::CaseInsensitive) != 0)
            continue;
        return t.hwnd;
    }
    return 0;
}

QList<HWND> TopLevelWindows()
{
    QList<HWND> list;
    for (const TopLevel& t : CollectTopLevel(false))
        list.append(t.hwnd);
    return list;
}

QList<HWND> ThreadTopLevelWindows()
{
    std::vector<TopLevel> all = CollectLocalTopLevel(*Session::Current(), CurrentThreadId());
    SortNewestFirst(all);
    QList<HWND> list;
    for (const TopLevel& t : all)
        list.append(t.hwnd);
    return list;
}

bool EnumWindows(const std::function<bool(HWND)>& callback)
{
    // The list is complete before the first callback, so a callback may create or destroy windows;
    // a handle can then be dead when its turn comes.
    for (HWND hwnd : TopLevelWindows()) {
        if (!callback(hwnd))
            return false;
    }
    return true;
}

QString GetClassName(HWND hwnd)
{
    if (std::shared_ptr<Window> window = FindLocal(hwnd)) {
        std::lock_guard<std::mutex> guard(TableLock());
        return window->className;
    }
    Entry e;
    if (RemoteEntry(hwnd, &e))
        return e.className;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {};
}

QString GetWindowText(HWND hwnd)
{
    if (std::shared_ptr<Window> window = FindLocal(hwnd)) {
        std::lock_guard<std::mutex> guard(TableLock());
        return window->title;
    }
    Entry e;
    if (RemoteEntry(hwnd, &e))
        return e.title;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {};
}

bool SetWindowText(HWND hwnd, const QString& text)
{
    std::shared_ptr<Window> window = FindLocal(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(TableLock());
        window->title = text;
    }
    // Comes after the block because Republish takes the same non-recursive lock.
    Republish(window);
    return true;
}

// The result is the former visibility, not success: showing a hidden window gives false even when
// it worked.
bool ShowWindow(HWND hwnd, int showCmd)
{
    LRESULT before = 0;
    return Request(hwnd, WM_LAYER_SHOWWINDOW, WPARAM(showCmd), 0, &before) && before != 0;
}

bool IsWindowVisible(HWND hwnd)
{
    // Visible only when every parent is.
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        std::shared_ptr<Window> window = FindLocal(hwnd);
        if (!window) {
            Entry e;
            // The entry decides only for the window asked about; a parent missing from the table
            // makes the window count as hidden.
            return depth == 0 && RemoteEntry(hwnd, &e) && e.visible;
        }
        std::lock_guard<std::mutex> guard(TableLock());
        if (!window->visible)
            return false;
        hwnd = window->parent;
    }
    return true;
}

bool EnableWindow(HWND hwnd, bool enable)
{
    LRESULT wasDisabled = 0;
    return Request(hwnd, WM_LAYER_ENABLEWINDOW, enable ? 1 : 0, 0, &wasDisabled) && wasDisabled != 0;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    auto word = [](int value, int shift) {
        return (WPARAM(std::uint16_t(std::clamp(value, -32768, 32767)))) << shift;
    };
    // Four signed 16-bit fields share the 64 bits of wParam. Values are clamped, so 40000 becomes
    // 32767; x = -5 and y = 10 give 0x000AFFFB in the low half. lParam takes the handle in its
    // lower and the flags in its upper 32 bits.
    const WPARAM geometry = word(x, 0) | word(y, 16) | word(cx, 32) | word(cy, 48);
    const LPARAM order = LPARAM(std::uint64_t(insertAfter) | (std::uint64_t(flags) << 32));
    LRESULT done = 0;
    return Request(hwnd, WM_LAYER_SETWINDOWPOS, geometry, order, &done) && done != 0;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint)
{
    return SetWindowPos(hwnd, HWND_TOP, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Must mirror the packing in SetWindowPos. The step through int16_t brings the sign back: 0xFFFB
// reads as -5, not 65531.
WindowPos UnpackWindowPos(WPARAM wParam, LPARAM lParam)
{
    auto word = [&](int shift) { return int(std::int16_t(std::uint16_t(wParam >> shift))); };
    WindowPos pos;
    pos.x = word(0);
    pos.y = word(16);
    pos.cx = word(32);
    pos.cy = word(48);
    pos.insertAfter = HWND(std::uint64_t(lParam) & 0xFFFFFFFFu);
    pos.flags = UINT(std::uint64_t(lParam) >> 32);
    return pos;
}

bool IsWindowEnabled(HWND hwnd)
{
    if (std::shared_ptr<Window> window = FindLocal(hwnd)) {
        std::lock_guard<std::mutex> guard(TableLock());
        return window->enabled;
    }
    Entry e;
    return RemoteEntry(hwnd, &e) && e.enabled;
}

// A child answers with its parent, a top-level window with its owner. CreateWindow publishes
// top-level windows only, so for another process's window the owner is the whole answer.
HWND GetParent(HWND hwnd)
{
    if (std::shared_ptr<Window> window = FindLocal(hwnd)) {
        std::lock_guard<std::mutex> guard(TableLock());
        return window->parent ? window->parent : window->owner;
    }
    Entry e;
    if (RemoteEntry(hwnd, &e))
        return e.owner;
    return 0;
}

HWND SetParent(HWND hwnd, HWND newParent)
{
    std::shared_ptr<Window> window = FindLocal(hwnd);
    std::shared_ptr<Window> parent = FindLocal(newParent);
    if (!window || !parent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Walks up from the new parent: the window may not end up below itself.
    for (std::shared_ptr<Window> w = parent; w;) {
        if (w == window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        HWND up = 0;
        {
            std::lock_guard<std::mutex> guard(TableLock());
            up = w->parent;
        }
        w = up ? FindLocal(up) : nullptr;
    }
    std::lock_guard<std::mutex> guard(TableLock());
    // Only a window that already is a child may move. A top-level one has an entry, and Republish
    // skips windows with a parent, so that entry would stay behind unchanged.
    if (!window->parent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const HWND old = window->parent;
    window->parent = newParent;
    return old;
}

bool SetWindowFrame(HWND hwnd, const WindowFrame& frame)
{
    std::shared_ptr<Window> window = FindLocal(hwnd);
    if (!window || frame.width < 0 || frame.height < 0) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(TableLock());
        // The same frame again is a success without a new entry, so repeated reports cost no
        // publishing.
        if (window->hasFrame && window->frameX == frame.x && window->frameY == frame.y
            && window->frameWidth == frame.width && window->frameHeight == frame.height
            && window->nativeWindow == frame.nativeWindow)
            return true;
        window->hasFrame = true;
        window->frameX = frame.x;
        window->frameY = frame.y;
        window->frameWidth = frame.width;
        window->frameHeight = frame.height;
        window->nativeWindow = frame.nativeWindow;
    }
    Republish(window);
    return true;
}

// False with an error set here means an unknown window; a known window whose frame was never set
// gives false and leaves the error alone. In both cases *frame is untouched, and frame may be null
// for a mere check.
bool GetWindowFrame(HWND hwnd, WindowFrame* frame)
{
    bool known = false;
    WindowFrame found;
    if (std::shared_ptr<Window> window = FindLocal(hwnd)) {
        std::lock_guard<std::mutex> guard(TableLock());
        known = window->hasFrame;
        found = {window->frameX, window->frameY, window->frameWidth, window->frameHeight, window->nativeWindow};
    } else {
        Entry e;
        if (!RemoteEntry(hwnd, &e)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        known = e.hasFrame;
        found = {e.frameX, e.frameY, e.frameWidth, e.frameHeight, e.nativeWindow};
    }
    if (known && frame)
        *frame = found;
    return known;
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
    if (cmd != GW_OWNER)
        return 0;
    if (std::shared_ptr<Window> window = FindLocal(hwnd)) {
        std::lock_guard<std::mutex> guard(TableLock());
        return window->parent ? 0 : window->owner;
    }
    Entry e;
    if (RemoteEntry(hwnd, &e))
        return e.owner;
    return 0;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    if (processId)
        *processId = 0;
    if (!hwnd || hwnd == HWND_BROADCAST)
        return 0;
    if (std::shared_ptr<Window> window = FindLocal(hwnd)) {
        if (processId)
            *processId = DWORD(SelfPid());
        return window->threadId;
    }
    std::shared_ptr<Session> session = Session::Current();
    pid_t pid = 0;
    DWORD threadId = 0;
    if (!session->OwnerOf(hwnd, &pid) || pid == SelfPid() ||
        !RemoteQuery(*session, pid, hwnd, &threadId)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId)
        *processId = DWORD(pid);
    return threadId;
}

// ---------------------------------------------------------------------------------------
// Activation and focus

namespace core {

void RaiseLocal(HWND hwnd)
{
    std::shared_ptr<Window> window = FindLocal(hwnd);
    if (!window)
        return;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        if (window->parent || window->destroying)
            return;
        // The new stamp puts the window first in SortNewestFirst, so created holds the time of
        // creation or of the last raise.
        window->created = NowNanoseconds();
    }
    Republish(window);
}

} // namespace core

namespace {

// The system's default.
constexpr DWORD DefaultForegroundLockTimeout = 200000;

// Not moved by changes of the wall clock and common to the processes of a machine, so stamps in
// the foreground file can be compared between them.
std::uint64_t MonotonicMs()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000;
}

// Empty when the session has no usable folder.
QByteArray SessionFile(const char* name)
{
    const QString folder = Session::Current()->folder;
    return folder.isEmpty() ? QByteArray() : QFile::encodeName(folder) + '/' + name;
}

// A single read of at most 128 bytes serves the short lines kept here; a longer file is cut. A
// symbolic link is refused, and an empty file succeeds with empty content.
bool ReadSmallFile(const QByteArray& path, QByteArray* content)
{
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char buffer[128];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0)
        return false;
    *content = QByteArray(buffer, int(n));
    return true;
}

// Replaced at once, so that readers in other processes never see half of it.
bool ReplaceSmallFile(const QByteArray& path, const QByteArray& content)
{
    if (path.isEmpty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Process and thread in the name keep two writers off one temporary file. It lies beside the
    // target because rename works only within one file system.
    const QByteArray temp = path + ".tmp." + QByteArray::number(SelfPid()) + '.' +
                            QByteArray::number(CurrentThreadId());
    int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    int err = errno;
    ::close(fd);
    if (written && ::rename(temp.constData(), path.constData()) == 0)
        return true;
    // After a full write the error is that of rename; otherwise it is the one saved before close
    // could change it.
    err = written ? errno : err;
    ::unlink(temp.constData());
    SetLastErrorFromErrno(err, QString());
    return false;
}

// "<hwnd hex> <monotonic ms of the change>"
struct Foreground {
    HWND hwnd = 0;
    std::uint64_t changedMs = 0;
};

Foreground ReadForeground()
{
    Foreground f;
    QByteArray content;
    // A missing or malformed file leaves handle 0, which MayTakeForeground takes as a free
    // foreground. The line "1a2b 5000" yields handle 0x1a2b, changed at 5000 ms.
    if (ReadSmallFile(SessionFile("foreground"), &content)) {
        const QList<QByteArray> parts = content.trimmed().split(' ');
        if (parts.size() == 2) {
            f.hwnd = HWND(parts[0].toUInt(nullptr, 16));
            f.changedMs = parts[1].toULongLong();
        }
    }
    return f;
}

bool WriteForeground(HWND hwnd)
{
    return ReplaceSmallFile(SessionFile("foreground"), QByteArray::number(hwnd, 16) + ' ' +
                                                           QByteArray::number(qulonglong(MonotonicMs())) + '\n');
}

DWORD ForegroundLockTimeout()
{
    QByteArray content;
    bool ok = false;
    DWORD value = 0;
    if (ReadSmallFile(SessionFile("fglocktimeout"), &content))
        value = content.trimmed().toUInt(&ok);
    // The value is in milliseconds. A missing or unreadable number gives the default, while a
    // stored 0 switches the waiting period off.
    return ok ? value : DefaultForegroundLockTimeout;
}

// Changes of the foreground are decided by one thread of the session at a time.
class ForegroundGuard {
public:
    // The lock is on a file of its own because "foreground" is replaced by rename, and a lock on
    // it would stay with the old file. Each guard opens its own descriptor, so flock also keeps
    // threads of one process apart. A signal only restarts the wait.
    ForegroundGuard()
        : fd_(::open(SessionFile("foreground.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~ForegroundGuard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ForegroundGuard(const ForegroundGuard&) = delete;
    ForegroundGuard& operator=(const ForegroundGuard&) = delete;

private:
    int fd_;
};

std::mutex attachLock;

std::set<std::pair<DWORD, DWORD>>& Attachments()
{
    static auto* attachments = new std::set<std::pair<DWORD, DWORD>>;
    return *attachments;
}

bool Attached(DWORD a, DWORD b)
{
    std::lock_guard<std::mutex> guard(attachLock);
    // A pair counts in either direction, but not through a third thread: 1-2 and 2-3 do not join 1
    // and 3.
    return Attachments().count({a, b}) || Attachments().count({b, a});
}

// Other processes see top-level windows only.
HWND TopLevelOf(HWND hwnd)
{
    // Stops at a window that has no parent or is not in the table, so a handle from another
    // process comes back unchanged.
    for (int depth = 0; depth < 64; ++depth) {
        std::shared_ptr<Window> window = FindLocal(hwnd);
        if (!window)
            break;
        std::lock_guard<std::mutex> guard(TableLock());
        if (!window->parent)
            break;
        hwnd = window->parent;
    }
    return hwnd;
}

// Grants the foreground when nobody holds it, when its holder belongs to this process or its
// parent process, or when the threads are attached; otherwise only once the waiting period since
// the last change has run out.
bool MayTakeForeground(const Foreground& current)
{
    if (!current.hwnd)
        return true;
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(current.hwnd, &pid);
    if (!tid)
        return true; // the foreground window is gone
    if (pid == DWORD(SelfPid()) || pid == DWORD(::getppid()))
        return true;
    if (Attached(CurrentThreadId(), tid))
        return true;
    const DWORD timeout = ForegroundLockTimeout();
    const std::uint64_t now = MonotonicMs();
    // With a change at 50000 ms and a timeout of 200000, a request at 120000 is refused and one
    // from 250000 on is granted. A stamp later than now, as after a restart of the machine, counts
    // as expired; the unsigned subtraction would wrap on it.
    return timeout == 0 || current.changedMs > now || now - current.changedMs >= timeout;
}

bool Activate(HWND top)
{
    const DWORD savedError = GetLastError();
    // Held from reading to writing, so that the holder checked is still the holder when it is
    // replaced.
    ForegroundGuard guard;
    const Foreground current = ReadForeground();
    bool ok = current.hwnd == top || (MayTakeForeground(current) && WriteForeground(top));
    // GetWindowThreadProcessId sets an error when the old foreground window is gone; on success
    // the caller gets its former error back.
    if (ok)
        SetLastError(savedError);
    return ok;
}

} // namespace

HWND GetForegroundWindow()
{
    const DWORD savedError = GetLastError();
    const Foreground current = ReadForeground();
    const HWND hwnd = current.hwnd && IsWindow(current.hwnd) ? current.hwnd : 0;
    SetLastError(savedError);
    return hwnd;
}

bool SetForegroundWindow(HWND hwnd)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Records the foreground but leaves the stacking order as it is, unlike BringWindowToTop.
    return Activate(TopLevelOf(hwnd));
}

bool BringWindowToTop(HWND hwnd)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const HWND top = TopLevelOf(hwnd);
    if (!Activate(top))
        return false;
    // Raising needs the window's table record, which only the owning process has, so a foreign
    // window is asked by message.
    if (FindLocal(top))
        RaiseLocal(top);
    else
        SendNotifyMessage(top, WM_LAYER_RAISE);
    return true;
}

HWND GetFocus()
{
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    HWND focus = queue->focus.load();
    if (focus && !FindLocal(focus)) {
        // Its window is gone.
        queue->focus.compare_exchange_strong(focus, 0);
        return 0;
    }
    return focus;
}

HWND SetFocus(HWND hwnd)
{
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::shared_ptr<Window> window;
    if (hwnd) {
        window = FindLocal(hwnd);
        bool usable = false;
        if (window) {
            std::lock_guard<std::mutex> guard(TableLock());
            // Focus belongs to a thread, so only its own windows that are not being destroyed
            // qualify. Handle 0 skips this check and takes the focus away.
            usable = window->threadId == queue->threadId && !window->destroying;
        }
        if (!usable) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    const HWND old = GetFocus();
    if (old == hwnd)
        return old;
    // Stored before any message goes out, so a handler that calls GetFocus already sees the new
    // window.
    queue->focus = hwnd;
    if (std::shared_ptr<Window> loser = old ? FindLocal(old) : nullptr)
        CallProc(loser, WM_KILLFOCUS, WPARAM(hwnd), 0);
    // The loser's handler may have moved the focus on already.
    if (window && queue->focus.load() == hwnd)
        CallProc(window, WM_SETFOCUS, WPARAM(old), 0);
    return old;
}

bool AttachThreadInput(DWORD idAttach, DWORD idAttachTo, bool attach)
{
    if (!idAttach || !idAttachTo || idAttach == idAttachTo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard<std::mutex> guard(attachLock);
    if (attach) {
        Attachments().insert({idAttach, idAttachTo});
        return true;
    }
    // The pair must come in the same order as when attaching. Attaching twice keeps one pair, so a
    // single detach undoes both.
    if (Attachments().erase({idAttach, idAttachTo}) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

bool SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni)
{
    switch (action) {
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
        if (!pvParam)
            break;
        *static_cast<DWORD*>(pvParam) = ForegroundLockTimeout();
        return true;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
        // The new value travels in the pointer itself, which is not dereferenced. It goes to the
        // session folder, so ForegroundLockTimeout finds it in the session's other processes as
        // well.
        return ReplaceSmallFile(SessionFile("fglocktimeout"),
                                QByteArray::number(DWORD(reinterpret_cast<std::uintptr_t>(pvParam))) + '\n');
    default:
        break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

} // namespace win
