// A stand-in for the programs the launcher starts, named after the one it stands for
// (a copy called lxreader, lxdbsrv or lxserver). It appends "<name> TAB <process id> TAB
// <arguments>" to the file FOLVANE_LAUNCHER_PEER_LOG, holds that program's window (and the web server's
// mutex) and, as the viewer, answers the launcher's boot broadcast; asked whether it is
// still starting it says yes FOLVANE_LAUNCHER_PEER_STARTING times. It ends on WM_CLOSE.

#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QFile log(qEnvironmentVariable("FOLVANE_LAUNCHER_PEER_LOG"));
    if (log.open(QIODevice::Append)) {
        const QString line = name + u'\t' + QString::number(QCoreApplication::applicationPid()) + u'\t' +
                             QCoreApplication::arguments().mid(1).join(u' ');
        log.write(line.toUtf8() + "\n");
        log.close();
    }
    QString className;
    win::HMUTEX mutex = nullptr;
    if (name == QLatin1String("lxreader")) {
        className = KesLXReaderClassName;
    } else if (name == QLatin1String("lxdbsrv")) {
        className = KesLXDBServerClassName;
    } else if (name == QLatin1String("lxserver")) {
        className = KesLXServerClassName;
        mutex = win::CreateMutex(false, KesLXServerClassName);
    } else {
        return 3;
    }
    int starting = qEnvironmentVariableIntValue("FOLVANE_LAUNCHER_PEER_STARTING");
    const win::UINT bootWait = KesMsgFolViewerQueryBootWait();
    const win::DWORD self = win::GetCurrentProcessId();
    win::HWND window = 0;
    win::WindowParams params;
    params.className = className;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == bootWait) {
            if (m.wParam == 0)
                return starting-- > 0 ? 1 : 0;
            if (win::DWORD(m.lParam) == self)
                win::SendMessage(win::HWND(m.wParam), bootWait, window, m.wParam);
            return 0;
        }
        if (m.msg == win::WM_CLOSE) {
            QCoreApplication::quit();
            return 0;
        }
        return win::DefWindowProc(m);
    };
    window = win::CreateWindow(params);
    const int rc = window ? QCoreApplication::exec() : 2;
    if (mutex)
        win::CloseHandle(mutex);
    return rc;
}
