// dlshow: the download programs on a loopback server, for looking at their windows
// under a display of one's own (FOLVANE_ROOT names the bundle to use).
//   dlshow service SAMPLES   the service fetches three sample manuals, the second held
//                            half-way until standard input ends
//   dlshow auth              the module asks for credentials for a server's realm; each
//                            report is printed as "REPORT <event> <value>", and the
//                            server's "ann"/"pw" opens it
// Standard input ending stops it.

#include "LoopbackServers.h"

#include "OstRegUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include "HelperLines.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <thread>

namespace {

// Written by the reader thread and polled by the main thread, hence atomic.
std::atomic<bool> g_inputEnded{false};

// A file that is missing or cannot be opened reads the same as an empty one.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    // Opening a file for writing does not create its folder, so that is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QString Program(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// Reading a line blocks, so it is done on a thread of its own while this one keeps windows and Qt
// events alive. The lines themselves are dropped; only the end of the input counts.
void PumpUntilInputEnds()
{
    std::thread reader([] {
        QString line;
        while (HelperReadLine(line)) {
        }
        g_inputEnded = true;
    });
    while (!g_inputEnded) {
        win::MSG msg;
        // PeekMessage returns at once when the queue is empty, so all waiting messages are handled
        // before Qt gets its turn of at most about 20 ms.
        while (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE))
            win::DispatchMessage(&msg);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The flag is the last thing the thread sets, so the join is short. A thread destroyed without
    // it would end the program.
    reader.join();
}

// The order matters: replies are registered before the server starts, the addresses are asked for
// once it runs, and the task file is written before the service that works on it is launched.
int Service(const QString& samples)
{
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("1.0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("1.0"));
    LoopbackServer server(false);
    const struct {
        const char* path;
        const char* file;
        const char* model;
        const char* title;
        bool gated;
    } manuals[] = {
        {"/a.fol", "FVA100ENG_B.fol", "FVA100ENG", "FV-A100 Operation Manual", false},
        {"/b.fol", "FVB200ENG_A.fol", "FVB200ENG", "FV-B200 Technical Bulletin", true},
        {"/c.fol", "FVA100JPN_B.fol", "FVA100JPN", "FV-A100 Operation Manual (Japanese)", false},
    };
    QByteArray items;
    const QString folder = KesGetIOManager()->GetDownloadFolder();
    for (const auto& m : manuals) {
        LoopbackReply reply;
        reply.body = Read(samples + QLatin1Char('/') + QLatin1String(m.file)).toStdString();
        reply.kind = LoopbackReply::Chunked;
        // Only the second manual is gated; its reply waits for OpenGate below.
        reply.gated = m.gated;
        server.Reply(m.path, reply);
    }
    if (!server.Start())
        return 2;
    // The first entry gives model FVA100ENG, version 1-FVA100ENG and a file FVA100ENG_B.fol in the
    // download folder. The values are not escaped for XML, so the table must hold no quotes,
    // ampersands or angle brackets.
    for (const auto& m : manuals)
        items += QByteArray("<item type=\"MANUAL\" model=\"") + m.model + "\" version=\"1-" + m.model + "\" display=\"" +
                 m.model + "\" title=\"" + m.title + "\" url1=\"" + QByteArray::fromStdString(server.Url(m.path)) +
                 "\" file=\"" + (folder + QLatin1String(m.file)).toUtf8() + "\"/>\r\n";
    Write(folder + QStringLiteral("lxdltask.xml"), "<dltask owner=\"0\" langid=\"9\">\r\n" + items + "</dltask>\r\n");
    QProcess dataShare;
    dataShare.start(Program(QStringLiteral("datsrvstandin")), {});
    QProcess service;
    service.start(Program(QStringLiteral("lxdlfsrv")), {});
    HelperSay(QStringLiteral("READY"));
    PumpUntilInputEnds();
    server.OpenGate();
    if (const win::HWND window = KesFindDownloadServerWindow())
        win::SendMessage(window, KesMsgLxDlfSrvService(), 10, 1);
    service.waitForFinished(20000);
    dataShare.kill();
    dataShare.waitForFinished();
    return 0;
}

// The owner window has to exist before the request is written, since its handle goes into both the
// request and the module's command line.
int Auth()
{
    LoopbackServer server(false);
    server.Route("/p.fol", BasicProtected("Manual Downloads", "ann", "pw", "package"));
    if (!server.Start())
        return 2;
    win::WindowParams params;
    params.className = QStringLiteral("DlShowOwner");
    const win::UINT message = KesMsgLxDlFileMessage();
    params.proc = [message](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg != message)
            return win::DefWindowProc(m);
        HelperSay(QStringLiteral("REPORT %1 %2").arg(m.wParam & 0xFFFF).arg(m.lParam));
        // The event is the low 16 bits of wParam. Events 0 to 2 are answered with 1, later ones
        // with 0: a wParam of 0x00070002 is event 2 and gets 1, 0x00070003 gets 0.
        return (m.wParam & 0xFFFF) <= 2 ? 1 : 0;
    };
    const win::HWND owner = win::CreateWindow(params);
    const QString target = KesGetIOManager()->GetDownloadFolder() + QStringLiteral("p.fol");
    const int number = KesWriteDownloadRequest(owner, 7, true, target, QString(), QString::fromStdString(server.Url("/p.fol")));
    QProcess module;
    module.start(Program(QStringLiteral("lxdlfile")),
                 {QStringLiteral("-h:") + QString::number(owner, 16).toUpper(), QStringLiteral("-i:") + QString::number(number, 16)});
    HelperSay(QStringLiteral("READY"));
    // The module's reports reach the window procedure only while this thread pumps messages. The
    // loop ends with the module, or at once if it could not start.
    while (module.state() != QProcess::NotRunning) {
        win::MSG msg;
        while (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE))
            win::DispatchMessage(&msg);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // After a successful download this prints the served body, "package"; with no file at the
    // target nothing follows the word.
    HelperSay(QStringLiteral("STORED ") + QString::fromUtf8(Read(target)));
    win::DestroyWindow(owner);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // value(1) yields an empty string when there is no argument, so it needs no check of the size.
    // A service call without its samples folder falls through to exit code 1, while 2 means that
    // the loopback server did not start.
    if (args.value(1) == QLatin1String("service") && args.size() > 2)
        return Service(args.value(2));
    if (args.value(1) == QLatin1String("auth"))
        return Auth();
    return 1;
}
