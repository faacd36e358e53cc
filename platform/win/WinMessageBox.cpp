/*
 * Shows a modal message box and finds its answer from a handler, a script file, the desktop's box
 * or a separate box program. MessageBox puts up a BoxWindow that disables other windows, asks a
 * handler if one is set, else the box program, else AnswerHere, and replaces an answer that the
 * box does not offer by its default button. The box program reports through
 * MessageBoxProgramStatus, whose exit status AskBoxProgram decodes. Handler and box program
 * settings are shared by all threads, each behind its own mutex.
 */
#include "WinMessageBox.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinFiles.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinUniqueFd.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace win {

namespace {

// Null until SetDesktopMessageBox is called. While it is set, MessageBox does not use the box
// program.
std::atomic<DesktopMessageBoxProc> desktopBox{nullptr};

// The box program's exit status: the answer plus where it came from.
constexpr DWORD scriptStatus = 16;
// Answers are added to these bases: 6 (IDYES) is sent as 22 from a script and as 38 from the
// desktop. The ranges 17 to 31 and 33 to 47 do not meet, and 0 remains for "no answer".
constexpr DWORD desktopStatus = 32;
// How often the wait for the box program looks whether it has ended; messages are
// handled as they come.
constexpr DWORD boxProgramPollMs = 10;

// The order is that of the buttons on the box, and DefaultAnswer indexes into it. An unknown type
// gives an empty list, which callers must test before asking for a default.
std::vector<int> ButtonsOf(UINT flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OK:
        return {IDOK};
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {};
    }
}

int DefaultAnswer(const std::vector<int>& buttons, UINT flags)
{
    // The default button's number sits in bits 8 and up: MB_YESNO with MB_DEFBUTTON2 gives index
    // 1, thus IDNO. An index past the last button falls back to the first. The list must not be
    // empty.
    const size_t index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

bool Offers(const std::vector<int>& buttons, int answer)
{
    return std::find(buttons.begin(), buttons.end(), answer) != buttons.end();
}

struct AnswerName {
    int id;
    const char* name;
};
// Serves both the log and the parsing of script words. Each name must begin with the two letters
// "ID", because ParseAnswer drops them to accept the short form.
constexpr AnswerName answerNames[] = {
    {IDOK, "IDOK"},         {IDCANCEL, "IDCANCEL"}, {IDABORT, "IDABORT"}, {IDRETRY, "IDRETRY"},
    {IDIGNORE, "IDIGNORE"}, {IDYES, "IDYES"},       {IDNO, "IDNO"},
};

QString NameOf(int answer)
{
    for (const AnswerName& a : answerNames)
        if (a.id == answer)
            return QLatin1String(a.name);
    return QString::number(answer);
}

// "IDYES", "yes" or "6"; 0 for anything else.
int ParseAnswer(const QString& word)
{
    bool isNumber = false;
    // Any number is accepted here, even one that names no button; the Offers test in the callers
    // sorts those out.
    const int number = word.toInt(&isNumber);
    if (isNumber)
        return number;
    for (const AnswerName& a : answerNames) {
        const QLatin1String name(a.name);
        if (word.compare(name, Qt::CaseInsensitive) == 0 || word.compare(name.mid(2), Qt::CaseInsensitive) == 0)
            return a.id;
    }
    return 0;
}

QString Escaped(const QString& text)
{
    // A log record is one line with tabs between its fields, so these characters must not appear
    // raw in a text. The backslash is doubled to keep a literal "\n" in a text distinct from a
    // line break.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::mutex handlerLock;

MessageBoxHandler& Handler()
{
    // Never deleted, so a box shown while static objects are being destroyed still finds a valid
    // handler object.
    static auto* handler = new MessageBoxHandler;
    return *handler;
}

MessageBoxHandler CurrentHandler()
{
    // Returns a copy, so the handler runs without the lock and may itself show a box or install
    // another handler.
    std::lock_guard<std::mutex> guard(handlerLock);
    return Handler();
}

// Takes the next answer of the script and removes it from the file, under a lock that
// the boxes of every program share. False when none is left or the script is unusable.
bool TakeScriptAnswer(const QString& path, QString* answer)
{
    const QByteArray native = QFile::encodeName(path);
    const UniqueFd fd(::open(native.constData(), O_RDWR | O_CLOEXEC));
    if (!fd)
        return false;
    // Answers decide what a program does: only the user's own file counts.
    if (!IsOwnRegularFile(HFILE(fd.get()), path)) {
        std::fprintf(stderr, "MessageBox: the script %s is not a file of this user\n", native.constData());
        return false;
    }
    // Waits until other programs are done with the script and repeats the call when a signal
    // interrupts it. Closing the descriptor at the end of the function releases the lock.
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    QByteArray content;
    char buffer[4096];
    ssize_t n;
    while ((n = ::pread(fd.get(), buffer, sizeof buffer, off_t(content.size()))) > 0)
        content.append(buffer, int(n));
    bool taken = false;
    qsizetype start = 0;
    // Blank lines and "#" lines before the answer are skipped, and they leave the file along with
    // it. For "# first\nyes\nno\n" the answer is "yes", start ends at 12, and "no\n" remains.
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        // The last line may lack its line break; it then reaches to the end of the content.
        const qsizetype next = end < 0 ? content.size() : end + 1;
        if (end < 0)
            end = content.size();
        const QByteArray line = content.mid(start, end - start).trimmed();
        start = next;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        *answer = QString::fromUtf8(line);
        taken = true;
        break;
    }
    if (taken) {
        // The remainder is moved to the front before the file is cut to its length. If either step
        // fails, the answer counts as not taken, even though it was already stored in *answer.
        const QByteArray rest = content.mid(start);
        if (::pwrite(fd.get(), rest.constData(), size_t(rest.size()), 0) != rest.size() ||
            ::ftruncate(fd.get(), off_t(rest.size())) != 0)
            taken = false;
    }
    return taken;
}

void AppendLog(const QString& path, const QByteArray& line)
{
    // A new log is readable and writable only by its owner. A log that cannot be opened is
    // ignored, since the box's answer must not depend on it.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        return;
    // One write per line: lines of several programs do not interleave.
    [[maybe_unused]] ssize_t n = ::write(fd.get(), line.constData(), size_t(line.size()));
}

std::shared_ptr<core::Window> LocalTopLevel(HWND hwnd)
{
    std::shared_ptr<core::Window> window = core::FindLocal(hwnd);
    // Climbs from a child window to its top-level window. Each parent is read under the table
    // lock, which is released before the next lookup. The limit of 64 ends the climb if the
    // parents form a loop; null is also returned when a window is not found locally.
    for (int depth = 0; window && depth < 64; ++depth) {
        HWND parent;
        {
            std::lock_guard<std::mutex> guard(core::TableLock());
            parent = window->parent;
        }
        if (!parent)
            return window;
        window = core::FindLocal(parent);
    }
    return nullptr;
}

// The box's own window and what it changes while it is up.
class BoxWindow {
public:
    BoxWindow(HWND owner, const QString& caption, UINT flags)
    {
        const std::shared_ptr<core::Window> local = owner ? LocalTopLevel(owner) : nullptr;
        // A child given as owner is replaced by its top-level window, the one that has to be
        // blocked. An owner that is not found locally is kept as it is, but is not disabled here.
        owner_ = local ? local->hwnd : owner;
        localOwner_ = local != nullptr;
        // Noted before the box exists, since showing the box can change the foreground window.
        previousForeground_ = GetForegroundWindow();
        DWORD foregroundPid = 0;
        GetWindowThreadProcessId(previousForeground_, &foregroundPid);

        WindowParams params;
        params.className = QStringLiteral("#32770");
        params.title = caption;
        params.owner = owner_;
        params.visible = true;
        // The box ends only by its answer.
        params.proc = [](const WindowMessage& m) -> LRESULT {
            // WM_CLOSE is swallowed, because the default handling would destroy the window while
            // the answer is still pending.
            return m.msg == WM_CLOSE ? 0 : DefWindowProc(m);
        };
        hwnd_ = CreateWindow(params);

        if (localOwner_)
            Disable(owner_);
        // A task-modal box blocks all top-level windows of the calling thread, not just the owner.
        // The box itself is left out so that it stays usable.
        if (flags & MB_TASKMODAL) {
            const DWORD thread = GetCurrentThreadId();
            for (const auto& window : core::LocalWindows()) {
                bool candidate;
                {
                    std::lock_guard<std::mutex> guard(core::TableLock());
                    candidate = !window->parent && window->threadId == thread && window->hwnd != hwnd_;
                }
                if (candidate)
                    Disable(window->hwnd);
            }
        }
        if (hwnd_) {
            // Without MB_SETFOREGROUND the box comes to the front only if this process was there
            // already, so a background program does not push itself forward.
            if ((flags & MB_SETFOREGROUND) || foregroundPid == GetCurrentProcessId())
                SetForegroundWindow(hwnd_);
            SetFocus(hwnd_);
        }
    }

    ~BoxWindow()
    {
        // Windows are enabled again before the foreground and focus go back, so that the owner can
        // take input when it gets them.
        for (HWND hwnd : disabled_)
            EnableWindow(hwnd, true);
        // As the system does, the owner comes back to the front and gets the focus.
        if (hwnd_ && GetForegroundWindow() == hwnd_) {
            if (owner_ && IsWindow(owner_))
                SetForegroundWindow(owner_);
            else if (previousForeground_ && IsWindow(previousForeground_))
                SetForegroundWindow(previousForeground_);
        }
        if (localOwner_ && IsWindow(owner_)) {
            DWORD thread = GetWindowThreadProcessId(owner_);
            // The focus is set only for an owner of the calling thread, as keyboard focus belongs
            // to a thread's own windows.
            if (thread == GetCurrentThreadId())
                SetFocus(owner_);
        }
        // Destroyed last: the test above needs to know whether the box is still the foreground
        // window.
        if (hwnd_)
            DestroyWindow(hwnd_);
    }

    BoxWindow(const BoxWindow&) = delete;
    BoxWindow& operator=(const BoxWindow&) = delete;

private:
    void Disable(HWND hwnd)
    {
        // Records only windows that this box disabled. One that was disabled before, by the
        // program or by an outer box, stays so after this box ends; a window met twice is listed
        // once.
        if (IsWindowEnabled(hwnd)) {
            EnableWindow(hwnd, false);
            disabled_.push_back(hwnd);
        }
    }

    HWND hwnd_ = 0;
    HWND owner_ = 0;
    bool localOwner_ = false;
    HWND previousForeground_ = 0;
    std::vector<HWND> disabled_;
};

// The answer of a box that no handler answers: the script's, else the desktop's.
void AnswerHere(const QString& script, const QString& text, const QString& caption, UINT flags, int* answer,
                QLatin1String* source)
{
    // A named script rules out the desktop even when it is used up or unreadable, so an unattended
    // run does not stop to wait for a user. The outputs are then left untouched, and the caller's
    // default applies.
    if (!script.isEmpty()) {
        QString word;
        if (TakeScriptAnswer(script, &word)) {
            *answer = ParseAnswer(word);
            *source = QLatin1String("script");
        }
    } else if (DesktopMessageBoxProc desktop = desktopBox.load()) {
        *answer = desktop(text, caption, flags);
        *source = QLatin1String("desktop");
    }
}

struct BoxProgramUse {
    std::mutex lock;
    bool wanted = false;
    QString displayName;
};

BoxProgramUse& BoxProgram()
{
    // Not deleted at exit, for the same reason as the handler object.
    static auto* use = new BoxProgramUse;
    return *use;
}

// Whether this program's boxes go to the box program, and under which name.
bool BoxProgramWanted(QString* displayName)
{
    BoxProgramUse& use = BoxProgram();
    // Flag and name are read under one lock, so they come from the same UseMessageBoxProgram call.
    std::lock_guard<std::mutex> guard(use.lock);
    *displayName = use.displayName;
    return use.wanted;
}

bool OnADisplay()
{
    // A variable that is set but empty counts as no display.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Waits for the end of the box program, handling the calling thread's messages as a
// modal box's loop does. False, with WM_QUIT's exit code, when WM_QUIT came first.
bool WaitHandlingMessages(HPROCESS process, int* quitCode)
{
    for (;;) {
        MSG m;
        // The queue is emptied before each look at the process, so windows keep repainting while
        // the box is up. The zero timeout below only probes; the pause between rounds is the
        // message wait, which a new message cuts short.
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                *quitCode = int(m.wParam);
                return false;
            }
            DispatchMessage(&m);
        }
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            return true;
        WaitMessageTimeout(boxProgramPollMs);
    }
}

// The box program's answer; false when it could not be started.
bool AskBoxProgram(const QString& text, const QString& caption, UINT flags, const QString& displayName,
                   int* answer, QLatin1String* source)
{
    ProcessStart start;
    start.program = ProgramFolder() + QLatin1Char('/') + QLatin1String(messageBoxProgram);
    // The box program has to read its arguments in this order. The flags are hexadecimal without a
    // prefix, so 0x24 is passed as "24".
    start.arguments = {QString::number(flags, 16), caption, text, QCoreApplication::applicationName(), displayName};
    PROCESS_INFORMATION info;
    if (!CreateProcess(start, &info))
        return false;
    int quitCode = 0;
    const bool ended = WaitHandlingMessages(info.hProcess, &quitCode);
    DWORD status = 0;
    if (ended) {
        GetExitCodeProcess(info.hProcess, &status);
    } else {
        // The box is no longer wanted once the program is quitting. Waiting after the kill makes
        // sure that it has ended before the handle is closed; status stays 0, which means no
        // answer.
        TerminateProcess(info.hProcess, 0);
        WaitForSingleObject(info.hProcess, INFINITE);
    }
    CloseHandle(info.hProcess);
    if (!ended)
        PostQuitMessage(quitCode); // for the loop that the box interrupted
    *answer = 0;
    *source = QLatin1String("default");
    // 22 is decoded to 6 from the script, 38 to 6 from the desktop. Any other status leaves the
    // answer 0, which no box offers, so MessageBox takes the default. The function still returns
    // true then, so the question is not asked a second time.
    if (status > scriptStatus && status < scriptStatus + 16) {
        *answer = int(status - scriptStatus);
        *source = QLatin1String("script");
    } else if (status > desktopStatus && status < desktopStatus + 16) {
        *answer = int(status - desktopStatus);
        *source = QLatin1String("desktop");
    }
    return true;
}

} // namespace

std::vector<int> MessageBoxButtons(UINT flags)
{
    return ButtonsOf(flags);
}

int MessageBoxDefaultAnswer(UINT flags)
{
    const std::vector<int> buttons = ButtonsOf(flags);
    // 0 marks an unknown box type; the test also keeps DefaultAnswer from being given an empty
    // list.
    return buttons.empty() ? 0 : DefaultAnswer(buttons, flags);
}

void SetDesktopMessageBox(DesktopMessageBoxProc proc)
{
    desktopBox.store(proc);
}

void UseMessageBoxProgram(const QString& displayName)
{
    BoxProgramUse& use = BoxProgram();
    std::lock_guard<std::mutex> guard(use.lock);
    use.wanted = true;
    use.displayName = displayName;
}

// Run in the box program, this is the sending side of AskBoxProgram. 0 tells the waiting program
// to use its default button.
int MessageBoxProgramStatus(UINT flags, const QString& caption, const QString& text)
{
    const std::vector<int> buttons = ButtonsOf(flags);
    if (buttons.empty())
        return 0;
    int answer = 0;
    QLatin1String source("default");
    AnswerHere(qEnvironmentVariable("FOLVANE_MSGBOX_SCRIPT"), text, caption, flags, &answer, &source);
    if (!Offers(buttons, answer))
        return 0;
    // The source can only be the script or the desktop here, as the untouched answer 0 was turned
    // away by the test above.
    return int((source == QLatin1String("script") ? scriptStatus : desktopStatus) + DWORD(answer));
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard<std::mutex> guard(handlerLock);
    // Returns the previous handler so that a caller can put it back later. A box that already
    // copied the old handler goes on using it.
    MessageBoxHandler old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

int MessageBox(HWND owner, const QString& text, const QString& caption, UINT flags)
{
    const std::vector<int> buttons = ButtonsOf(flags);
    if (buttons.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Only a null caption becomes "Error"; an empty one stays empty. The handler below still
    // receives the caption as the caller gave it.
    const QString shownCaption = caption.isNull() ? QStringLiteral("Error") : caption;
    const QString script = qEnvironmentVariable("FOLVANE_MSGBOX_SCRIPT");
    QString log = qEnvironmentVariable("FOLVANE_MSGBOX_LOG");
    if (log.isEmpty() && !script.isEmpty())
        log = script + QStringLiteral(".log");

    int answer = 0;
    QLatin1String source("default");
    {
        // The inner scope removes the box and enables the other windows again before the log is
        // written.
        BoxWindow box(owner, shownCaption, flags);
        if (MessageBoxHandler handler = CurrentHandler()) {
            try {
                answer = handler(owner, text, caption, flags);
            } catch (...) {
                // An exception must not leave through the box. The answer 0 is offered by no box
                // type, so the default button is used.
                answer = 0;
            }
            source = QLatin1String("handler");
        } else {
            QString displayName;
            // The order of the tests matters: the first fills displayName, and the last starts a
            // process, so it runs only when the others hold. If the program cannot be started,
            // this process finds the answer itself.
            const bool viaProgram = BoxProgramWanted(&displayName) && !desktopBox.load() && OnADisplay() &&
                                    AskBoxProgram(text, shownCaption, flags, displayName, &answer, &source);
            if (!viaProgram)
                AnswerHere(script, text, shownCaption, flags, &answer, &source);
        }
        if (!Offers(buttons, answer)) {
            answer = DefaultAnswer(buttons, flags);
            source = QLatin1String("default");
        }
    }

    // The fields are process id, flags as eight hexadecimal digits, caption, text, answer and
    // source. Flags 0x24 answered by a script give "0x00000024", then the two texts, "IDYES" and
    // "script".
    const QString line = QString::number(GetCurrentProcessId()) + QLatin1Char('\t') +
                         QStringLiteral("0x") + QString::number(flags, 16).toUpper().rightJustified(8, QLatin1Char('0')) +
                         QLatin1Char('\t') + Escaped(shownCaption) + QLatin1Char('\t') + Escaped(text) +
                         QLatin1Char('\t') + NameOf(answer) + QLatin1Char('\t') + source + QLatin1Char('\n');
    // Without a log, only defaulted answers are reported, on stderr, because nobody chose them.
    if (!log.isEmpty())
        AppendLog(log, line.toUtf8());
    else if (source == QLatin1String("default"))
        std::fputs((QStringLiteral("MessageBox: ") + line).toUtf8().constData(), stderr);
    return answer;
}

} // namespace win
