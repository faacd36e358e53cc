// readerstartbench [runs]
// readerstartbench --show SECONDS [COUNT]
// Starts lxreader, installed in a bundle of its own, and the bare program of the class
// library in turn (runs times each, 10 unless given), and measures each from its start
// until its main window is shown; then closes it. The data-share service's stand-in runs
// throughout, so that every viewer start only wakes it. Prints the median of each and
// their ratio. With --show it starts COUNT viewers (1 unless given), one after the other,
// and leaves them on the screen for SECONDS, for a look at the windows.

#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString Here()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// The installed viewer of the bundle: its program folder and data root.
bool Install(const QString& prog)
{
    if (!QDir().mkpath(prog + QStringLiteral("language")))
        return false;
    bool ok = QFile::copy(Here() + QStringLiteral("lxreader"), prog + QStringLiteral("lxreader")) &&
              QFile::copy(Here() + QStringLiteral("datsrvstandin"), prog + QStringLiteral("lxdatsrv")) &&
              QFile::copy(Here() + QStringLiteral("ostsqldb.so"), prog + QStringLiteral("ostsqldb.so"));
    for (const char* name : {"FolvaneViewer", "lxreadlg.so", "lxprtsrv", "lxillust.so", "lxserver", "lxdbconv",
                             "lxiefile", "lxdatdlg.so", "lxdlfile", "lxdlfsrv", "lxdbsrv", "folhelp", "ostgwf64",
                             "ostdlfex.so", "ostuzpex.so", "language/download.xml", "language/others.xml"})
        Write(prog + QString::fromLatin1(name), "x");
    Write(prog + QStringLiteral("language/language.xml"),
          "<language><lang clcd=\"en-US\" lgcd=\"en\" langid=\"0009\" font=\"DejaVu Sans\" size=\"9\" /></language>");
    Write(prog + QStringLiteral("language/0009.dat"), "\xEF\xBB\xBF[begin]\r\nVIEWER.ERROR.MODULES=Missing.\r\n[end]\r\n");
    ok = ok && OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                 prog + QStringLiteral("lxreader"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("1.0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("1.0"));
    TLxFovIOManager* io = KesGetIOManager();
    ok = ok && io->CreateLocalFolders(true, 0);
    for (const char* name : {"lxdatsrv", "lxdbsrv", "lxserver", "ostsqldb.so"})
        Write(io->GetDataRootFolder() + QString::fromLatin1(name), "x");
    return ok;
}

// A visible top-level window of the process with that class.
win::HWND ShownWindow(qint64 process, const QString& className)
{
    win::HWND found = 0;
    win::EnumWindows([&](win::HWND window) {
        win::DWORD owner = 0;
        win::GetWindowThreadProcessId(window, &owner);
        if (qint64(owner) == process && win::IsWindowVisible(window) && win::GetClassName(window) == className) {
            found = window;
            return false;
        }
        return true;
    });
    return found;
}

// Milliseconds from start to shown window; -1 when it did not come within 20 s.
double StartToShown(const QString& program, const QString& className)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(5000))
        return -1;
    win::HWND window = 0;
    while ((window = ShownWindow(process.processId(), className)) == 0 && clock.elapsed() < 20000)
        QThread::usleep(200);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (window != 0)
        win::PostMessage(window, win::WM_CLOSE, 0, 0);
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(2000);
    return window != 0 ? ms : -1;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool show = argc > 2 && QByteArray(argv[1]) == "--show";
    const int runs = show ? 0 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir bundle(QStringLiteral("/tmp/readerbench-XXXXXX"));
    if (!bundle.isValid())
        return 1;
    qputenv("FOLVANE_ROOT", QFile::encodeName(bundle.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    win::ResetRoots();
    const QString prog = bundle.path() + QStringLiteral("/prog/");
    if (!Install(prog)) {
        std::fprintf(stderr, "cannot install the viewer in %s\n", qUtf8Printable(bundle.path()));
        return 1;
    }
    QProcess service;
    service.start(prog + QStringLiteral("lxdatsrv"), {});
    service.waitForReadyRead(5000);

    if (show) {
        const int count = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 8) : 1;
        std::vector<std::unique_ptr<QProcess>> viewers;
        std::vector<win::HWND> windows;
        for (int i = 0; i < count; ++i) {
            viewers.push_back(std::make_unique<QProcess>());
            viewers.back()->start(prog + QStringLiteral("lxreader"), {});
            QElapsedTimer clock;
            clock.start();
            win::HWND window = 0;
            while ((window = ShownWindow(viewers.back()->processId(), KesLXReaderClassName)) == 0 &&
                   clock.elapsed() < 20000)
                QThread::msleep(10);
            std::printf("%s\n", window != 0 ? "shown" : "not shown");
            std::fflush(stdout);
            windows.push_back(window);
        }
        QThread::sleep(std::max(1, std::atoi(argv[2])));
        for (size_t i = 0; i < viewers.size(); ++i) {
            if (windows[i] != 0)
                win::PostMessage(windows[i], win::WM_CLOSE, 0, 0);
            viewers[i]->waitForFinished(10000);
        }
        service.kill();
        service.waitForFinished(2000);
        return 0;
    }
    std::vector<double> viewer, bare;
    for (int i = 0; i < runs; ++i) {
        viewer.push_back(StartToShown(prog + QStringLiteral("lxreader"), KesLXReaderClassName));
        bare.push_back(StartToShown(Here() + QStringLiteral("bareform"), QStringLiteral("TBareForm")));
    }
    service.kill();
    service.waitForFinished(2000);
    for (size_t i = 0; i < viewer.size(); ++i)
        std::printf("run %zu: lxreader %.1f ms, bareform %.1f ms\n", i + 1, viewer[i], bare[i]);
    const double v = Median(viewer), b = Median(bare);
    std::printf("median: lxreader %.1f ms, bareform %.1f ms, ratio %.2f\n", v, b, b > 0 ? v / b : 0.0);
    return 0;
}
