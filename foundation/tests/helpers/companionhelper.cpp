// Stands in for the suite's companion programs. Copied under a companion's name it
// plays that program:
//   lxserver [announce]   the local web server: its mutex and hidden window; counts the
//                         companion notices; WM_CLOSE ends it unless told to ignore it
//                         (WM_USER + 2, wParam 1); WM_USER + 1 answers the notice count;
//                         with announce it says "READY hwnd=<hex> pid=<pid>"
//   lxprtsrv -i:<job>     the print service: checks the job as the print service does,
//                         waits for "<job>.go", writes "<job>.done" (ACCEPTED or REJECTED)
//   lxdbconv, lxupdate,
//   lxdlfile, lxdlfsrv    write their arguments, one a line, to "<FOLVANE_ROOT>/<name>.args"
// Under its own name:
//   exit <code>           ends with that code
//   env <name>            says "ENV <value>"
//   args ...              says "ARG <argument>" for each argument
//   wait <file>           ends with 7 once the file exists
//   user <name>           ends with 0 when it runs as that user, else 4
#include "kesLxBase.h"
#include "kesLxMessages.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"

#include "HelperLines.h"
#include "WaitUntil.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinRoots.h"
#include "WinSystem.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdlib>

// Copied as a downloaded installer, it is one of version 2.10.0.5.
OST_FILE_VERSION(2, 10, 0, 5);

namespace {

constexpr win::UINT kQueryNotices = 0x0400 + 1;
constexpr win::UINT kIgnoreClose = 0x0400 + 2;

int RunServer(bool announce, int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    win::HMUTEX mutex = win::CreateMutex(true, KesLXServerClassName);
    if (!mutex || win::GetLastError() == 183)
        return 3;
    int notices = 0;
    bool ignoreClose = false;
    win::WindowParams params;
    params.className = KesLXServerClassName;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxServerMessage()) {
            if (m.wParam == 1)
                ++notices;
            return 0;
        }
        if (m.msg == kQueryNotices)
            return notices;
        if (m.msg == kIgnoreClose) {
            ignoreClose = m.wParam != 0;
            return 1;
        }
        if (m.msg == win::WM_CLOSE && ignoreClose)
            return 0;
        if (m.msg == win::WM_DESTROY) {
            win::PostQuitMessage(0);
            return 0;
        }
        return win::DefWindowProc(m);
    };
    const win::HWND wnd = win::CreateWindow(params);
    if (!wnd)
        return 2;
    if (announce)
        HelperSay(QStringLiteral("READY hwnd=%1 pid=%2").arg(wnd, 0, 16).arg(win::GetCurrentProcessId()));
    win::MSG msg;
    while (win::GetMessage(&msg))
        win::DispatchMessage(&msg);
    win::CloseHandle(mutex);
    return 0;
}

int RunPrintService(const QStringList& args)
{
    QString job;
    for (const QString& arg : args)
        if (arg.startsWith(QLatin1String("-i:"), Qt::CaseInsensitive))
            job = arg.mid(3);
    if (job.isEmpty())
        return 2;
    TOstFileStream stream(job, ostfmRead, ostfeUtf8Bom, QStringLiteral("\r\n"));
    QString owner;
    QString lang;
    if (stream.Open(0)) {
        QString line;
        while (stream.ReadLine(line) > 0) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString key = OstTrim(line.left(eq));
            const QString value = OstTrim(line.mid(eq + 1));
            if (key.compare(QLatin1String("OwnerWnd"), Qt::CaseInsensitive) == 0)
                owner = value;
            else if (key.compare(QLatin1String("LangID"), Qt::CaseInsensitive) == 0)
                lang = value;
        }
    }
    stream.Close(false);
    bool ok = false;
    TLxLanguageSelection selection;
    const bool accepted = owner.toUInt(&ok, 16) != 0 && ok && KesTextToLanguageSelection(lang, selection);
    WaitUntil([&] { return QFile::exists(job + QStringLiteral(".go")); });
    QFile done(job + QStringLiteral(".done"));
    if (!done.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return 2;
    done.write(accepted ? "ACCEPTED" : "REJECTED");
    return accepted ? 0 : 1;
}

int RecordArguments(const QString& name, const QStringList& args)
{
    QFile file(win::RootBundle() + QLatin1Char('/') + name + QStringLiteral(".args"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    for (const QString& arg : args)
        file.write(arg.toUtf8() + '\n');
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString self = QFileInfo(QFile::decodeName(argv[0])).fileName();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (self == QLatin1String("lxserver"))
        return RunServer(!args.isEmpty(), argc, argv);
    if (self == QLatin1String("lxprtsrv"))
        return RunPrintService(args);
    if (self == QLatin1String("lxdbconv") || self == QLatin1String("lxupdate") || self == QLatin1String("lxdlfile") ||
        self == QLatin1String("lxdlfsrv"))
        return RecordArguments(self, args);

    const QString mode = args.value(0);
    if (mode == QLatin1String("exit"))
        return args.value(1).toInt();
    if (mode == QLatin1String("env")) {
        HelperSay(QStringLiteral("ENV ") + qEnvironmentVariable(args.value(1).toLocal8Bit().constData()));
        return 0;
    }
    if (mode == QLatin1String("args")) {
        for (const QString& arg : args.mid(1))
            HelperSay(QStringLiteral("ARG ") + arg);
        return 0;
    }
    if (mode == QLatin1String("wait"))
        return WaitUntil([&] { return QFile::exists(args.value(1)); }) ? 7 : 2;
    if (mode == QLatin1String("user"))
        return win::GetUserName() == args.value(1) ? 0 : 4;
    return 1;
}
