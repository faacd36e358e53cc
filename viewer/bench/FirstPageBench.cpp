// firstpagebench [runs]
// firstpagebench --handover [runs]
// firstpagebench --launcher [runs]
// How long the viewer takes to show the first page of the library, against laying the
// same page out by itself. In a bundle of its own, the sample library is made (makefol)
// and registered (lxdbconv), and the database and content servers run from the server
// folder. Each run starts lxreader as the launcher starts it for an engineering tool:
// with the start action that opens the first manual of the model type "Manual" (-T)
// among its options, and the bench's caller window (-H). The clock stops when the
// viewer reports to that window that it has carried the start action out: the opening
// ends only once the page's DocumentComplete has reported back, or after its 10 s wait.
// Then tools/pagerender lays the same page out as a whole process, with its pictures and
// sheet from the folders beside the page's, as the viewer shows it. Runs 3 times each
// unless told, prints every run, the medians and their ratio.
// The bench sleeps on its messages until the viewer reports, so that no poll interrupts
// the viewer while it works, and the clock stops when the report wakes the bench; only
// then it checks once that the viewer has booted and shows the manual. The clock is
// QElapsedTimer's monotonic clock read in nanoseconds (CLOCK_MONOTONIC, resolution
// 1 ns); figures are printed to 0.1 ms.
// With --handover the viewer starts without the start action; once it reports the end of
// its start, the bench hands the start action over to the running viewer, as a second
// start of the launcher does, and the clock stops at the viewer's second report.
// With --launcher each run starts the launcher FolvaneViewer as an engineering tool does,
// with the model type "Manual" (-T), while no viewer and no server runs: the launcher
// starts lxreader with that start action, the viewer starts the content server when it
// needs the page, and the launcher then the database server. The clock stops when the
// viewer shows the first page in a tab and has finished its start; then everything is
// closed for the next run.

#include "FolPackage.h"

#include "KesCommandOption.h"
#include "kesLxDatShareRequest.h"
#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

QString Here() { return QCoreApplication::applicationDirPath() + QLatin1Char('/'); }

bool Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool CopyProgram(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner);
}

// The viewer's program folder with its language, and the servers in the server folder.
bool Install(const QString& prog, bool WithLauncher)
{
    bool ok = QDir().mkpath(prog + QStringLiteral("language")) &&
              CopyProgram(Here() + QStringLiteral("lxreader"), prog + QStringLiteral("lxreader")) &&
              CopyProgram(Here() + QStringLiteral("datsrvstandin"), prog + QStringLiteral("lxdatsrv")) &&
              CopyProgram(Here() + QStringLiteral("ostsqldb.so"), prog + QStringLiteral("ostsqldb.so"));
    for (const char* name : {"FolvaneViewer", "lxreadlg.so", "lxprtsrv", "lxillust.so", "lxserver", "lxdbconv",
                             "lxiefile", "lxdatdlg.so", "lxdlfile", "lxdlfsrv", "lxdbsrv", "folhelp", "ostgwf64",
                             "ostdlfex.so", "ostuzpex.so", "language/download.xml", "language/others.xml"})
        ok = ok && Write(prog + QString::fromLatin1(name), "x");
    // The launcher and the viewer start the servers from the program folder.
    if (WithLauncher)
        for (const char* name : {"FolvaneViewer", "lxserver", "lxdbsrv", "lxserver.dat", "lxprint.dat"})
            ok = ok && CopyProgram(Here() + QString::fromLatin1(name), prog + QString::fromLatin1(name));
    ok = ok && Write(prog + QStringLiteral("language/language.xml"),
                     "<language><lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" font=\"DejaVu Sans\" "
                     "size=\"9\" /></language>") &&
         Write(prog + QStringLiteral("language/0009.dat"), "\xEF\xBB\xBF[begin]\r\nVIEWER.ERROR.MODULES=Missing.\r\n[end]\r\n");
    ok = ok && OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                 prog + QStringLiteral("lxreader"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("1.0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("1.0"));
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), 0x0009);
    TLxFovIOManager* io = KesGetIOManager();
    ok = ok && io->CreateLocalFolders(true, 0);
    const QString servers = io->GetDataRootFolder();
    for (const char* name : {"lxserver", "lxdbsrv", "ostsqldb.so", "lxserver.dat", "lxprint.dat"})
        ok = ok && CopyProgram(Here() + QString::fromLatin1(name), servers + QString::fromLatin1(name));
    ok = ok && Write(servers + QStringLiteral("lxdatsrv"), "x");
    return ok;
}

bool Run(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::usleep(500);
    }
    return true;
}

// The shown main window of that viewer process (0: of any).
win::HWND ShownViewer(qint64 process)
{
    win::HWND found = 0;
    win::EnumWindows([&](win::HWND window) {
        win::DWORD owner = 0;
        win::GetWindowThreadProcessId(window, &owner);
        if ((process == 0 || qint64(owner) == process) && win::IsWindowVisible(window) &&
            win::GetClassName(window) == KesLXReaderClassName) {
            found = window;
            return false;
        }
        return true;
    });
    return found;
}

bool IsBooted(win::HWND window) { return win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0) == 0; }

// The bench's caller window: it counts the results the viewer reports to it.
class TCallerWindow {
public:
    TCallerWindow()
    {
        const win::UINT result = win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_RESULT"));
        win::WindowParams params;
        params.className = QStringLiteral("FirstPageBenchCaller");
        params.proc = [this, result](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg != result)
                return win::DefWindowProc(m);
            ++FResults;
            // A sent message is handled inside the wait without ending it: a posted one
            // ends it.
            win::PostMessage(FWindow, win::WM_NULL, 0, 0);
            return 0;
        };
        FWindow = win::CreateWindow(params);
    }
    ~TCallerWindow()
    {
        if (FWindow != 0)
            win::DestroyWindow(FWindow);
    }
    TCallerWindow(const TCallerWindow&) = delete;
    TCallerWindow& operator=(const TCallerWindow&) = delete;

    win::HWND Handle() const { return FWindow; }
    QString Option() const { return QStringLiteral("-H:") + QString::number(quint64(FWindow)); }
    int Results() const { return FResults; }
    // Handles the bench's messages until Count results have come in all, or TimeoutMs.
    bool WaitForResults(int Count, int TimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (FResults < Count) {
            const qint64 left = TimeoutMs - clock.elapsed();
            if (left <= 0)
                return false;
            if (win::WaitMessageTimeout(win::DWORD(left)))
                win::ProcessPendingMessages(100);
        }
        return true;
    }

private:
    win::HWND FWindow = 0;
    int FResults = 0;
};

// Milliseconds from the viewer's start to its first page shown (-1 when that failed). With
// HandOver the start action is handed to the viewer once it has started; Booted is then
// the time until it reported that start.
double ViewerToFirstPage(const QString& prog, bool HandOver, double& Booted)
{
    TCallerWindow caller;
    if (caller.Handle() == 0)
        return -1;
    QStringList options{QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-W:3")};
    if (!HandOver)
        options << QStringLiteral("-T:Manual");
    options << caller.Option();
    QProcess viewer;
    QElapsedTimer clock;
    clock.start();
    viewer.start(prog + QStringLiteral("lxreader"), options);
    win::HWND window = 0;
    const auto shown = [&] { return (window = ShownViewer(viewer.processId())) != 0 && IsBooted(window); };
    // A viewer that reports a failed start (or none) is not shown booted either.
    bool ok = viewer.waitForStarted(5000) && caller.WaitForResults(1, 20000);
    Booted = double(clock.nsecsElapsed()) / 1e6;
    if (ok && HandOver) {
        ok = WaitFor(shown, 20000);
        TKesCommandOption later(false);
        later.ParseArguments({QStringLiteral("FolvaneViewer"), QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-T:Manual"),
                              caller.Option()});
        ok = ok && later.ForwardToViewer(window, QString()) && caller.WaitForResults(2, 20000);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    ok = ok && WaitFor(shown, 20000) && win::GetWindowText(window).startsWith(QStringLiteral("Folvane Viewer - "));
    if (window != 0)
        win::PostMessage(window, win::WM_CLOSE, 0, 0);
    if (!viewer.waitForFinished(10000))
        viewer.kill();
    viewer.waitForFinished(2000);
    return ok ? ms : -1;
}

bool ViewerAndServersGone()
{
    return win::FindWindow(KesLXServerClassName) == 0 && KesFindDBServerWindow() == 0 &&
           win::FindWindow(KesLXReaderClassName) == 0;
}

void CloseViewerAndServers()
{
    for (const win::HWND window :
         {win::FindWindow(KesLXReaderClassName), win::FindWindow(KesLXServerClassName), KesFindDBServerWindow()})
        if (window)
            win::PostMessage(window, win::WM_CLOSE, 0, 0);
}

// Closes the viewer and the servers until none is left: a server that a viewer or a
// server started late is closed as well.
bool CloseUntilGone()
{
    QElapsedTimer closing;
    closing.start();
    return WaitFor(
        [&] {
            if (ViewerAndServersGone())
                return true;
            if (closing.elapsed() > 250) {
                CloseViewerAndServers();
                closing.restart();
            }
            return false;
        },
        20000);
}

// Milliseconds from the launcher's start to the first page shown by the viewer it
// started (-1 when that failed).
double LauncherToFirstPage(const QString& prog)
{
    if (!CloseUntilGone())
        return -1;
    QProcess launcher;
    QElapsedTimer clock;
    clock.start();
    launcher.start(prog + QStringLiteral("FolvaneViewer"), {QStringLiteral("-T:Manual")});
    win::HWND window = 0;
    const bool ok = launcher.waitForStarted(5000) && WaitFor(
        [&] {
            window = ShownViewer(0);
            return window != 0 && IsBooted(window) &&
                   win::GetWindowText(window).startsWith(QStringLiteral("Folvane Viewer - "));
        },
        30000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    // The launcher ends once it has seen the servers run.
    if (!launcher.waitForFinished(20000))
        launcher.kill();
    CloseViewerAndServers();
    WaitFor(ViewerAndServersGone, 20000);
    return ok ? ms : -1;
}

double PageRender(const QString& page, const QString& root)
{
    QElapsedTimer clock;
    clock.start();
    const bool ok = Run(Here() + QStringLiteral("pagerender"),
                        {page, QStringLiteral("--width"), QStringLiteral("800"), QStringLiteral("--root"), root}, 20000);
    return ok ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int arg = 1;
    const bool viaLauncher = argc > arg && QByteArray(argv[arg]) == "--launcher";
    const bool handOver = argc > arg && QByteArray(argv[arg]) == "--handover";
    if (viaLauncher || handOver)
        ++arg;
    const int runs = argc > arg ? std::max(1, std::atoi(argv[arg])) : 3;
    QTemporaryDir bundle(QStringLiteral("/tmp/firstpagebench-XXXXXX"));
    if (!bundle.isValid())
        return 1;
    qputenv("FOLVANE_ROOT", QFile::encodeName(bundle.path()));
    win::ResetRoots();
    const QString prog = bundle.path() + QStringLiteral("/prog/");
    if (!Install(prog, viaLauncher)) {
        std::fprintf(stderr, "cannot install the viewer in %s\n", qUtf8Printable(bundle.path()));
        return 1;
    }
    // The first page of the first sample, with its pictures and sheet, as files.
    const folpack::Package first = folpack::SampleManuals().at(0);
    const QString pages = bundle.path() + QStringLiteral("/page/");
    Write(pages + first.Pages.at(0).Url, first.Pages.at(0).Html.toUtf8());
    for (const folpack::Resource& r : first.Resources)
        Write(pages + r.Url, r.Data);

    QProcess service;
    service.start(prog + QStringLiteral("lxdatsrv"), {});
    service.waitForReadyRead(5000);
    const QString samples = bundle.path() + QStringLiteral("/samples");
    const QString servers = KesGetIOManager()->GetDataRootFolder();
    QProcess dbServer, server;
    bool ok = Run(Here() + QStringLiteral("makefol"), {QStringLiteral("--samples"), samples}, 60000) &&
              Run(Here() + QStringLiteral("lxdbconv"), {QStringLiteral("-m:regsubp"), QStringLiteral("-e:") + samples},
                  90000);
    // In the launcher's runs the launcher and the viewer start the servers.
    if (ok && !viaLauncher) {
        dbServer.start(servers + QStringLiteral("lxdbsrv"), {});
        ok = WaitFor([] { return KesFindDBServerWindow() != 0; }, 20000);
    }
    if (ok && !viaLauncher) {
        server.start(servers + QStringLiteral("lxserver"), {});
        ok = WaitFor(
            [] {
                const win::HWND window = win::FindWindow(KesLXServerClassName);
                return window && win::SendMessage(window, KesMsgLxServerMessage(), 2, 0) > 0;
            },
            20000);
    }
    std::vector<double> viewer, booted, render;
    QElapsedTimer sinceStart;
    for (int i = 0; ok && i < runs; ++i) {
        double boot = 0;
        if (viaLauncher) {
            // The launcher refuses an engineering tool's start that repeats the last one
            // within a second.
            if (sinceStart.isValid())
                QThread::msleep(quint64(std::max<qint64>(0, 1100 - sinceStart.elapsed())));
            sinceStart.start();
            viewer.push_back(LauncherToFirstPage(prog));
        } else {
            viewer.push_back(ViewerToFirstPage(prog, handOver, boot));
        }
        booted.push_back(boot);
        render.push_back(PageRender(pages + first.Pages.at(0).Url, pages));
    }
    CloseViewerAndServers();
    server.waitForFinished(10000);
    dbServer.waitForFinished(10000);
    // None outlives the bundle, not even one that the last run started late.
    if (viaLauncher) {
        QThread::msleep(300);
        CloseUntilGone();
    }
    service.kill();
    service.waitForFinished(2000);
    if (!ok) {
        std::fprintf(stderr, "the library could not be made or served\n");
        return 1;
    }
    for (size_t i = 0; i < viewer.size(); ++i) {
        if (viaLauncher)
            std::printf("run %zu: FolvaneViewer to first page %.1f ms, pagerender %.1f ms\n", i + 1, viewer[i],
                        render[i]);
        else if (handOver)
            std::printf("run %zu: lxreader to first page %.1f ms (started and booted at %.1f ms), pagerender %.1f ms\n",
                        i + 1, viewer[i], booted[i], render[i]);
        else
            std::printf("run %zu: lxreader to first page %.1f ms, pagerender %.1f ms\n", i + 1, viewer[i], render[i]);
    }
    const double v = Median(viewer), r = Median(render);
    std::printf("median: %s %.1f ms, pagerender %.1f ms, ratio %.2f\n", viaLauncher ? "FolvaneViewer" : "lxreader", v,
                r, r > 0 ? v / r : 0.0);
    return 0;
}
