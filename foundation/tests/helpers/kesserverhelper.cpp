// A stand-in for the resident programs that the service requests start and wake. Its
// role is the name it is started by (a link named lxdatsrv, lxdbsrv or lxserver in the
// data root), so that the product's own start routines can start it without arguments.
// It reads no standard input: it answers window messages, appends what it got to
// "<data root><role>-standin.txt" ("command <text>", "request <command> <method>
// <lParam>", "execute <code> <method>", "startend <method> <phase> <pid>", "stop <w>
// <l>", "message <w> <l>", "close"), and ends on WM_CLOSE, when its bundle folder is
// gone, or after a minute at the latest.
//
//   lxdatsrv   mutex and window TKesLXDataServer000; reads lxdatsrv.txt at its start and
//              on WM_LXDATSRV_EXECUTE code 0, writes lxdshwnd.txt; answers the busy
//              state with $KES_STANDIN_BUSYSTATE (50), code 100 with $KES_STANDIN_BUSY
//              (0), code 300 with $KES_STANDIN_NETSTATE (2), other requests with 1
//   lxdbsrv    mutex and window TKesLXDBServer000; reads lxdbsrv.txt at its start and on
//              WM_LXDBSRV_REQUESTUPDATE; answers WM_LXDBSRV_QUERYUPDMANUAL with
//              $KES_STANDIN_UPDATING (0)
//   lxserver   mutex and window TKesLXServer000; listens on a free loopback port (the
//              viewer takes only an address that a socket of its user listens on) and
//              publishes its address in the registry unless "<data root>lxserver-nouri"
//              exists, which it then removes

#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstRegUtl.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString role;
QString logFile;

void Log(const QString& line)
{
    QFile file(logFile);
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    return ok ? value : fallback;
}

const QString kServerKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\Server");

win::LRESULT DataServerProc(const win::WindowMessage& m)
{
    if (m.msg == KesMsgLxDatSrvExecute()) {
        int code = 0, method = 0;
        if (!KesDecodeDatShareExecute(m.wParam, code, method))
            return 0;
        Log(QStringLiteral("execute %1 %2").arg(code).arg(method));
        switch (code) {
        case KesDatSrvExecReadCommand: {
            QString command;
            KesReadDataServerCommand(command);
            Log(QStringLiteral("command ") + command);
            return 1;
        }
        case KesDatSrvExecIsBusy: return EnvInt("KES_STANDIN_BUSY", 0);
        case KesDatSrvExecNetState: return EnvInt("KES_STANDIN_NETSTATE", 2);
        case KesDatSrvExecKinds: return m.lParam;
        default: return 0;
        }
    }
    if (m.msg == KesMsgLxDatSrvRequest()) {
        int command = 0, method = 0;
        KesDecodeDatShareRequest(m.wParam, command, method);
        Log(QStringLiteral("request %1 %2 %3").arg(command, 0, 16).arg(method).arg(m.lParam));
        return command == 1 ? EnvInt("KES_STANDIN_BUSYSTATE", 50) : 1;
    }
    if (m.msg == KesMsgLxDatSrvStartEnd()) {
        int method = 0, phase = 0;
        const bool ok = KesDecodeStartEndParam(m.wParam, method, phase);
        Log(QStringLiteral("startend %1 %2 %3 %4").arg(method).arg(phase).arg(m.lParam).arg(ok ? 1 : 0));
        return ok ? 1 : 0;
    }
    if (m.msg == win::WM_DESTROY)
        KesSaveDataServerWindowHandle(0);
    return win::DefWindowProc(m);
}

win::LRESULT DBServerProc(const win::WindowMessage& m)
{
    if (m.msg == KesMsgLxDbSrvRequestUpdate()) {
        if (m.wParam == 0) {
            QString command;
            KesReadDBServerCommand(command);
            Log(QStringLiteral("command ") + command);
        }
        return 1;
    }
    if (m.msg == KesMsgLxDbSrvRequestStop()) {
        Log(QStringLiteral("stop %1 %2").arg(m.wParam).arg(m.lParam));
        return 1;
    }
    if (m.msg == KesMsgLxDbSrvQueryUpdManual())
        return EnvInt("KES_STANDIN_UPDATING", 0);
    return win::DefWindowProc(m);
}

// A socket listening on a free port of 127.0.0.1 for the life of the process; 0 when none.
int ListenOnLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    return ntohs(a.sin_port);
}

win::LRESULT WebServerProc(const win::WindowMessage& m)
{
    if (m.msg == KesMsgLxServerMessage()) {
        Log(QStringLiteral("message %1 %2").arg(m.wParam).arg(m.lParam));
        return 1;
    }
    if (m.msg == win::WM_DESTROY)
        OstRegDeleteValue(win::HKEY_CURRENT_USER, kServerKey, QStringLiteral("URI"), true);
    return win::DefWindowProc(m);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    role = QFileInfo(app.arguments().value(0)).fileName();
    const QString root = KesGetDataRootFolder();
    logFile = root + role + QStringLiteral("-standin.txt");

    QString className;
    win::WNDPROC proc;
    if (role == QLatin1String("lxdatsrv")) {
        className = KesLXDataServerClassName;
        proc = DataServerProc;
        QString command;
        KesReadDataServerCommand(command);
        Log(QStringLiteral("command ") + command);
    } else if (role == QLatin1String("lxdbsrv")) {
        className = KesLXDBServerClassName;
        proc = DBServerProc;
        QString command;
        KesReadDBServerCommand(command);
        Log(QStringLiteral("command ") + command);
    } else if (role == QLatin1String("lxserver")) {
        className = KesLXServerClassName;
        proc = WebServerProc;
        const int port = ListenOnLoopback();
        if (QFile::exists(root + QStringLiteral("lxserver-nouri")))
            QFile::remove(root + QStringLiteral("lxserver-nouri"));
        else if (port != 0)
            OstRegWriteString(win::HKEY_CURRENT_USER, kServerKey, QStringLiteral("URI"),
                              QStringLiteral("http://127.0.0.1:%1/").arg(port), true);
    } else {
        return 2;
    }

    win::HMUTEX mutex = win::CreateMutex(true, className);
    win::WindowParams params;
    params.className = className;
    params.proc = [proc](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == win::WM_CLOSE) {
            Log(QStringLiteral("close"));
            win::DestroyWindow(m.hwnd);
            QCoreApplication::quit();
            return 0;
        }
        return proc(m);
    };
    const win::HWND window = win::CreateWindow(params);
    if (role == QLatin1String("lxdatsrv"))
        KesSaveDataServerWindowHandle(window);
    Log(QStringLiteral("ready %1").arg(window, 0, 16));

    const QString bundle = win::RootBundle();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!bundle.isEmpty() && !QFileInfo::exists(bundle))
            QCoreApplication::quit();
    });
    watch.start(500);
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    const int rc = app.exec();
    if (win::IsWindow(window))
        win::DestroyWindow(window);
    if (mutex) {
        win::ReleaseMutex(mutex);
        win::CloseHandle(mutex);
    }
    return rc;
}
