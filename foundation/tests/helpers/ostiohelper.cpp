// A second process for the file and retry tests, driven by lines on stdin:
//
//   ostiohelper prompt            a prompt window answering "WM_OSTIOACEESSRETRY" with the
//                                 replies queued by "ANSWER <n> [CREATE <path>]"
//   ostiohelper responder         a prompt window that follows the data-share service's
//                                 protocol; "ASK RETRY|CANCEL", "CONFIRM YES|NO" queue the
//                                 user's choices, "CLOCK <seconds>" moves its clock
//   ostiohelper hold <file> <share> [<ms>]
//                                 holds <file> open for writing with share "none", "read"
//                                 or "all" until "RELEASE" (or <ms> passed)
//   ostiohelper log <file> <count> <maxsize> <text>
//                                 writes <count> log lines and exits
//
// Every mode answers "PING" with "PONG".
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "WinError.h"
#include "WinFiles.h"
#include "WinSecurity.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <memory>
#include <unistd.h>

namespace {

// Flushes after each line, because stdout is fully buffered when it is a pipe and a test waiting
// for the answer would otherwise see nothing until the helper ends.
void Say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// One scripted answer to a request. A non-empty create names a file that is made before the answer
// goes back, so the requester's next try can find it.
struct Reply {
    win::LRESULT value = 0;
    QString create;
};

// Answers wait here in arrival order: commands push at the back and the window procedure takes
// from the front, so a test can queue several before the first request.
std::deque<Reply> replies;
std::deque<bool> asks;
std::deque<bool> confirms;
// Seconds added to the prompt's clock. The sum is in days, hence the division by 86400: "CLOCK
// 43200" moves it half a day ahead.
double clockOffsetSeconds = 0;
// Set by the prompt and hold modes before main starts to read stdin; main hands it each line
// except "PING".
std::function<void(const QString&)> onCommand;

// Prints the request twice, as the manager decodes it and as the raw bytes of its file in hex, so
// a test can check both the meaning and the stored format. If the file cannot be opened, the "FILE
// " line carries no digits.
void DescribeRequest(win::WPARAM wParam, win::LPARAM lParam)
{
    TOstIOAccessRetryManager* manager = OstGetIOAccessRetryManager();
    win::DWORD error = 0;
    QString file1;
    QString file2;
    const win::BYTE kind = manager->ReadRequest(win::DWORD(wParam), win::DWORD(lParam), error, file1, file2);
    QFile raw(TOstIOAccessRetryManager::RequestFileName(win::DWORD(wParam), win::DWORD(lParam)));
    QByteArray bytes;
    if (raw.open(QIODevice::ReadOnly))
        bytes = raw.readAll();
    // Both file names go into one arg call, which fills their places in a single pass; a "%6"
    // inside the first name is therefore not taken for a place holder. The bar separates the names
    // because they may contain spaces.
    Say(QStringLiteral("REQUEST %1 %2 %3 %4 %5|%6").arg(wParam).arg(lParam).arg(kind).arg(error).arg(file1, file2));
    Say(QStringLiteral("FILE ") + QString::fromLatin1(bytes.toHex()));
}

// Answers without the prompt class. A request of kind 0 returns 0 at once, prints no "ANSWERED"
// line and leaves the queue as it was.
win::LRESULT AnswerPlain(const win::WindowMessage& m)
{
    DescribeRequest(m.wParam, m.lParam);
    TOstIOAccessRetryManager* manager = OstGetIOAccessRetryManager();
    win::DWORD error = 0;
    QString file1;
    QString file2;
    if (manager->ReadRequest(win::DWORD(m.wParam), win::DWORD(m.lParam), error, file1, file2) == 0)
        return 0;
    manager->ResetStoredAnswer();
    manager->BeginAnswer();
    win::LRESULT result = 0;
    win::BYTE stored = 0;
    // An answer the manager already holds wins over the script, and the queued reply then stays
    // for the next request. With neither, the result is 0 and nothing is stored.
    if (manager->GetStoredAnswer(stored)) {
        result = stored;
    } else if (!replies.empty()) {
        // Copied, not referenced, since pop_front destroys the element.
        Reply reply = replies.front();
        replies.pop_front();
        if (!reply.create.isEmpty()) {
            QFile f(reply.create);
            // Opening for writing is enough to create the file, or to empty an existing one; it is
            // closed at the end of this block, before the answer is returned.
            f.open(QIODevice::WriteOnly);
        }
        result = reply.value;
        manager->SetAnswer(win::BYTE(reply.value));
    }
    manager->EndAnswer();
    Say(QStringLiteral("ANSWERED %1").arg(result));
    return result;
}

// Sets up the window and the command handler and returns at once; the requests are served later
// from main's event loop. The result is main's rc, so 1 ends the program when no window was made.
int RunPromptWindow(bool responderMode)
{
    // The window procedure runs long after this function has returned: it owns what it
    // uses.
    auto prompt = std::make_shared<TOstIOAccessRetryPrompt>();
    prompt->Clock = [] { return win::Now() + clockOffsetSeconds / 86400.0; };
    prompt->OnAskRetry = [](const QString& place, win::BYTE kind, win::DWORD error) {
        Say(QStringLiteral("ASKED %1 %2 %3").arg(kind).arg(error).arg(place));
        // With nothing queued the retry is declined, and OnConfirmCancel below defaults to yes, so
        // an unscripted prompt neither waits nor asks for a person.
        bool retry = false;
        if (!asks.empty()) {
            retry = asks.front();
            asks.pop_front();
        }
        return retry;
    };
    prompt->OnConfirmCancel = [] {
        Say(QStringLiteral("CONFIRMING"));
        bool yes = true;
        if (!confirms.empty()) {
            yes = confirms.front();
            confirms.pop_front();
        }
        return yes;
    };
    prompt->OnLog = [](const QString& line) { Say(QStringLiteral("LOG ") + line); };

    const win::UINT message = OstGetIOAccessRetryMessage();
    win::WindowParams params;
    params.className = QStringLiteral("TOstIORetryTestPrompt");
    params.proc = [prompt, message, responderMode](const win::WindowMessage& m) -> win::LRESULT {
        // A message number of 0 means the registration failed. Without the second test WM_NULL,
        // which is also 0, would be answered as a request.
        if (m.msg != message || message == 0)
            return win::DefWindowProc(m);
        if (!responderMode)
            return AnswerPlain(m);
        const win::LRESULT result = prompt->Answer(m.wParam, m.lParam);
        Say(QStringLiteral("ANSWERED %1").arg(result));
        return result;
    };
    const win::HWND hwnd = win::CreateWindow(params);
    onCommand = [](const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QStringLiteral("ANSWER")) {
            Reply reply;
            reply.value = words.value(1).toLongLong();
            // The path is cut from the whole line and not from the words, so its spaces survive:
            // "ANSWER 1 CREATE /tmp/a b" gives "/tmp/a b".
            if (words.value(2) == QStringLiteral("CREATE"))
                reply.create = line.section(QStringLiteral(" CREATE "), 1);
            replies.push_back(reply);
        } else if (words.value(0) == QStringLiteral("ASK")) {
            asks.push_back(words.value(1) == QStringLiteral("RETRY"));
        } else if (words.value(0) == QStringLiteral("CONFIRM")) {
            confirms.push_back(words.value(1) == QStringLiteral("YES"));
        } else if (words.value(0) == QStringLiteral("CLOCK")) {
            // Replaces the earlier offset and does not add to it; "CLOCK 0" brings the real time
            // back.
            clockOffsetSeconds = words.value(1).toDouble();
        }
    };
    Say(QStringLiteral("HWND %1").arg(hwnd, 0, 16));
    return hwnd == 0 ? 1 : 0;
}

int RunHold(const QStringList& args)
{
    const QString share = args.value(1);
    // A share word other than "all" or "read" gives 0, which lets nobody else open the file while
    // it is held.
    const win::DWORD mode = share == QStringLiteral("all")
        ? win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE
        : share == QStringLiteral("read") ? win::FILE_SHARE_READ : 0;
    const win::HFILE h = win::CreateFile(args.value(0), win::GENERIC_WRITE, mode, win::OPEN_ALWAYS);
    if (h == win::INVALID_HFILE) {
        Say(QStringLiteral("FAILED %1").arg(win::GetLastError()));
        return 1;
    }
    // Captures the handle by value, because the command and the timer call it after RunHold has
    // returned.
    auto release = [h] {
        win::CloseHandle(h);
        Say(QStringLiteral("RELEASED"));
        QCoreApplication::exit(0);
    };
    onCommand = [release](const QString& line) {
        if (line == QStringLiteral("RELEASE"))
            release();
    };
    if (!args.value(2).isEmpty())
        QTimer::singleShot(args.value(2).toInt(), release);
    Say(QStringLiteral("HELD"));
    return 0;
}

// Runs to its end without an event loop. Line i is "<text> <i>", and the exit code is 1 as soon as
// one write failed, with the number of failures after "DONE".
int RunLog(const QStringList& args)
{
    const int count = args.value(1).toInt();
    const qint64 maxSize = args.value(2).toLongLong();
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (!OstWriteLog(QStringLiteral("%1 %2").arg(args.value(3)).arg(i), args.value(0), true, false, maxSize))
            ++failed;
    }
    Say(QStringLiteral("DONE %1").arg(failed));
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    args.removeFirst();
    if (mode == QStringLiteral("log"))
        return RunLog(args);

    // Stays 1 for an unknown mode, which then ends the program before the event loop starts.
    int rc = 1;
    if (mode == QStringLiteral("prompt") || mode == QStringLiteral("responder"))
        rc = RunPromptWindow(mode == QStringLiteral("responder"));
    else if (mode == QStringLiteral("hold"))
        rc = RunHold(args);
    if (rc != 0)
        return rc;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        // End of input or a read error ends the helper, so it does not outlive the test that holds
        // the other end of the pipe.
        if (n <= 0) {
            QCoreApplication::exit(0);
            return;
        }
        // A read may stop anywhere in a line. "PI" followed by "NG\nREL" yields "PING" and keeps
        // "REL" for the next read; decoding only whole lines also keeps a UTF-8 character from
        // being cut in two.
        pending.append(buffer, n);
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (line == QStringLiteral("PING"))
                Say(QStringLiteral("PONG"));
            else if (onCommand)
                onCommand(line);
        }
    });
    return app.exec();
}
