#include "WinWindows.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinSession.h"

#include <QFile>

#include <algorithm>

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
    Window snapshot;
    {
        std::lock_guard<std::mutex> tableGuard(TableLock());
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
    }
    window->session->Publish(snapshot);
}

struct TopLevel {
    HWND hwnd;
    QString className;
    QString title;
    std::uint64_t created;
};

// The top-level windows of the current session: this process's from its table, the
// others' from their entries.
std::vector<TopLevel> CollectTopLevel(bool withText)
{
    std::shared_ptr<Session> session = Session::Current();
    std::vector<TopLevel> all;
    for (const auto& window : LocalWindows()) {
        std::lock_guard<std::mutex> guard(TableLock());
        if (window->parent || window->destroying || window->session != session)
            continue;
        all.push_back(TopLevel{window->hwnd, window->className, window->title, window->created});
    }
    for (const Entry& e : session->RemoteEntries(true))
        all.push_back(TopLevel{e.hwnd, withText ? e.className : QString(), withText ? e.title : QString(), e.created});
    std::sort(all.begin(), all.end(), [](const TopLevel& a, const TopLevel& b) {
        return a.created != b.created ? a.created > b.created : a.hwnd > b.hwnd;
    });
    return all;
}

bool RemoteEntry(HWND hwnd, Entry* entry)
{
    if (!hwnd || hwnd == HWND_BROADCAST)
        return false;
    return Session::Current()->ReadEntry(hwnd, entry);
}

} // namespace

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
    if (params.proc) {
        window->proc = std::make_shared<WNDPROC>(params.proc);
    } else if (WindowHandler* handler = params.handler) {
        window->proc = std::make_shared<WNDPROC>([handler](const WindowMessage& m) {
            return handler->WindowProc(m);
        });
    }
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
    if (CallProc(window, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    return hwnd;
}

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
        if (window->destroying)
            return true;
        window->destroying = true;
    }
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
    QString entry;
    {
        std::lock_guard<std::mutex> guard(publishLock);
        std::lock_guard<std::mutex> tableGuard(TableLock());
        entry.swap(window->entryPath);
    }
    if (!entry.isEmpty())
        ::unlink(QFile::encodeName(entry).constData());
    RemoveLocal(hwnd);
    return true;
}

LRESULT DefWindowProc(const WindowMessage& message)
{
    switch (message.msg) {
    case WM_CLOSE:
        DestroyWindow(message.hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        return 1;
    default:
        return 0;
    }
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(WindowMessage{hwnd, msg, wParam, lParam});
}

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
    if (!session->OwnerOf(hwnd, &pid) || pid == ::getpid())
        return false;
    return RemoteQuery(*session, pid, hwnd, nullptr);
}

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

bool EnumWindows(const std::function<bool(HWND)>& callback)
{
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
    Republish(window);
    return true;
}

bool ShowWindow(HWND hwnd, int showCmd)
{
    std::shared_ptr<Window> window = FindLocal(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    bool before;
    bool after = showCmd != SW_HIDE;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        before = window->visible;
        window->visible = after;
    }
    if (before != after)
        Republish(window);
    return before;
}

bool IsWindowVisible(HWND hwnd)
{
    // Visible only when every parent is.
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        std::shared_ptr<Window> window = FindLocal(hwnd);
        if (!window) {
            Entry e;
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
    std::shared_ptr<Window> window = FindLocal(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        wasDisabled = !window->enabled;
        window->enabled = enable;
    }
    if (wasDisabled == enable)
        Republish(window);
    return wasDisabled;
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
            *processId = DWORD(::getpid());
        return window->threadId;
    }
    std::shared_ptr<Session> session = Session::Current();
    pid_t pid = 0;
    DWORD threadId = 0;
    if (!session->OwnerOf(hwnd, &pid) || pid == ::getpid() ||
        !RemoteQuery(*session, pid, hwnd, &threadId)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId)
        *processId = DWORD(pid);
    return threadId;
}

} // namespace win
