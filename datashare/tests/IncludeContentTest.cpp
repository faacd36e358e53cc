/*
 * Runs the include content manager over a list file in which "1;folder" is pending and "0;folder"
 * is done. For each pending folder the manager calls StartConverter, waits for the process and
 * lets its exit decide whether the folder's flag drops to 0. The tests put their own function
 * there, which either starts the real converter or a small shell command with a chosen end. The
 * real converter also needs a service window to announce its job to, so that window has to exist
 * before the run. Results are read from the list file and the log, since Execute returns false in
 * each of these runs.
 */
#include "LxDSIncludeContentManager.h"
#include "LxDataShareCustomTaskRequestManager.h"

#include "InstalledSuite.h"
#include "TestProcess.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"

#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include "DataShareTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

class IncludeContentTest : public DataShareTest {
protected:
    // The base class goes first because the IO manager is new for each test, and the paths below
    // are asked from it.
    void SetUp() override
    {
        DataShareTest::SetUp();
        io = KesGetIOManager();
        list = io->GetIncDocsFileName();
        QDir().mkpath(QFileInfo(list).path());
        QDir().mkpath(io->GetLogsFolder());
    }
    // The list is written with a UTF-8 byte order mark, and ListText cuts off those three bytes.
    // The comparisons therefore see only the lines, provided the manager writes the mark again
    // when it rewrites the list.
    void WriteList(const QByteArray& lines) { WriteFile(list, QByteArray("\xEF\xBB\xBF") + lines); }
    QByteArray ListText() { return ReadFile(list).mid(3); }
    QByteArray Log() { return ReadFile(io->GetLogsFolder() + QStringLiteral("incdocs.log")); }
    // Short waits, the grace period as it stands.
    static void Scale(TLxDSIncludeContentManager& action)
    {
        action.WaitStepMs = 50;
        action.PauseMs = 10;
        action.RetryWaitMs = 50;
    }

    TLxFovIOManager* io = nullptr;
    QString list;
};

// The service's window as the converter finds it: the jobs it announces are registered
// with the task manager, as the service's main window does.
class ServiceWindow {
public:
    explicit ServiceWindow(TLxDataShareCustomTaskRequestManager& Manager)
    {
        const win::UINT startEnd = KesMsgLxDatSrvStartEnd();
        win::WindowParams params;
        params.className = KesLXDataServerClassName;
        // The window procedure keeps references to the manager and to this object. The manager
        // must therefore outlive the window, and the object must not be copied; declaring it after
        // the manager gives the right order of destruction.
        params.proc = [&Manager, startEnd, this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg != startEnd)
                return win::DefWindowProc(m);
            int method = 0;
            int phase = 0;
            KesDecodeStartEndParam(m.wParam, method, phase);
            phases.push_back(phase);
            // Phase 1 is the end of a job and removes it; another phase registers it. Both use the
            // same lParam value and method, so an end finds the job its start added.
            if (phase == 1)
                Manager.RemoveDBConvert(win::DWORD(m.lParam), method);
            else
                Manager.AddDBConvert(win::DWORD(m.lParam), method);
            return 1;
        };
        FWindow = win::CreateWindow(params);
    }
    ~ServiceWindow() { win::DestroyWindow(FWindow); }
    ServiceWindow(const ServiceWindow&) = delete;
    ServiceWindow& operator=(const ServiceWindow&) = delete;
    win::HWND Handle() const { return FWindow; }
    // Phases in the order they arrived, for the tests to compare.
    std::vector<int> phases;

private:
    win::HWND FWindow = 0;
};

TEST_F(IncludeContentTest, TheInstalledConverterRegistersEachPendingFolderAndTheListGoes)
{
    // The installed viewer's folder, with the real converter in it.
    MarkSuiteInstalled();
    const QString program = ScratchFolder() + QStringLiteral("/program/");
    QDir().mkpath(program);
    WriteFile(program + QStringLiteral("lxreader"), "viewer");
    ASSERT_TRUE(QFile::link(TestProcess::ProgramPath(QStringLiteral("lxdbconv")), program + QStringLiteral("lxdbconv")));
    // The registry names the viewer's file, and the converter is expected beside it: the log line
    // checked at the end shows it started from this folder.
    ASSERT_TRUE(OstRegWriteString(
        win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), program + QStringLiteral("lxreader"), true));
    const QString a = ScratchFolder() + QStringLiteral("/pkgA");
    const QString b = ScratchFolder() + QStringLiteral("/pkgB");
    QDir().mkpath(a);
    QDir().mkpath(b);
    // The first folder is already done, so it is never started and does not have to exist, but it
    // still counts in the total.
    WriteList("0;" + QFile::encodeName(ScratchFolder()) + "/old\r\n1;" + QFile::encodeName(a) + "\r\n1;"
              + QFile::encodeName(b) + "\r\n");

    TLxDataShareCustomTaskRequestManager manager;
    {
        // No service to take the jobs: the converters end with an error and nothing counts as included.
        TLxDSIncludeContentManager action(&manager, nullptr, 0);
        Scale(action);
        EXPECT_FALSE(action.Execute());
        EXPECT_TRUE(KesExistsIncludeContent());
        const QByteArray log = Log();
        EXPECT_TRUE(log.contains(QByteArray("IncludeManual Error=\"" + QFile::encodeName(b) + "\" (ExitCode=114)")))
            << log.constData();
        EXPECT_FALSE(log.contains("IncludeManual Success=")) << log.constData();
    }
    ServiceWindow service(manager);
    ASSERT_NE(service.Handle(), win::HWND(0));
    TLxDSIncludeContentManager action(&manager, nullptr, 0);
    Scale(action);
    std::vector<std::pair<int, int>> counters;
    std::vector<QString> folders;
    action.StartConverter = [&](win::HWND Window, const QString& Folder) {
        // The counters are taken at the moment of each start, since they move on during the run.
        counters.emplace_back(action.GetTotalIndex(), action.GetTotalCount());
        folders.push_back(Folder);
        return KesStartIncludeConverter(Window, Folder);
    };
    ASSERT_TRUE(KesExistsIncludeContent());
    EXPECT_FALSE(action.Execute());
    EXPECT_EQ(folders, (std::vector<QString>{a, b}));
    // The index is the place in the whole list: with "old" as 1 of 3, the two pending folders are
    // 2 of 3 and 3 of 3.
    EXPECT_EQ(counters, (std::vector<std::pair<int, int>>{{2, 3}, {3, 3}}));
    // Each converter announced its job and its end to the service's window; none is left.
    EXPECT_EQ(service.phases, (std::vector<int>{2, 1, 2, 1}))
        << ReadFile(io->GetLogsFolder() + QStringLiteral("lxdbconv.log")).constData();
    EXPECT_FALSE(manager.ExistsDBConvert());
    // Once this run has left no folder pending, the list file is removed.
    EXPECT_FALSE(QFileInfo::exists(list));
    const QByteArray log = Log();
    EXPECT_TRUE(log.contains(QByteArray("IncludeManual=" + QFile::encodeName(program) + "lxdbconv.exe \"-m:regsubp\" \"-e:"
                                        + QFile::encodeName(a) + "\"")))
        << log.constData();
    EXPECT_TRUE(log.contains(QByteArray("IncludeManual Success=\"" + QFile::encodeName(b) + "\""))) << log.constData();
}

TEST_F(IncludeContentTest, AFolderWhoseConverterDidNotRunItsJobStaysPending)
{
    // One converter cannot be started, one is killed, one ends with an error code (as a
    // converter that found no service does), and one runs its job.
    WriteList("1;/pkg/broken\r\n1;/pkg/killed\r\n1;/pkg/failed\r\n1;/pkg/done\r\n");
    TLxDataShareCustomTaskRequestManager manager;
    TLxDSIncludeContentManager action(&manager, nullptr, 0);
    Scale(action);
    std::vector<QString> starts;
    std::vector<std::pair<int, int>> counters;
    action.StartConverter = [&](win::HWND, const QString& Folder) -> win::HPROCESS {
        starts.push_back(Folder);
        counters.emplace_back(action.GetTotalIndex(), action.GetTotalCount());
        // The last part of the folder's path chooses how its converter ends.
        const QString name = QFileInfo(Folder).fileName();
        if (name == QLatin1String("broken"))
            return nullptr;
        // "$$" is the shell's own process number, so "kill -9 $$" makes it end by a signal instead
        // of an exit code.
        const QString script = name == QLatin1String("killed") ? QStringLiteral("kill -9 $$")
            : name == QLatin1String("failed")                  ? QStringLiteral("exit 114")
                                                               : QStringLiteral("exit 0");
        win::PROCESS_INFORMATION info;
        // The script contains a blank, so it is quoted to reach "sh -c" as one argument; otherwise
        // "exit 114" would run as a bare "exit".
        if (!OstStartProcessEx(QStringLiteral("sh"), QStringLiteral("-c ") + OstQuoteCommandArgument(script),
                               win::SW_SHOW, false, info))
            return nullptr;
        return info.hProcess;
    };
    EXPECT_FALSE(action.Execute());
    // Two starts of the broken one, then the next folders; no third try in this run.
    EXPECT_EQ(starts, (std::vector<QString>{QStringLiteral("/pkg/broken"), QStringLiteral("/pkg/broken"),
                                            QStringLiteral("/pkg/killed"),
                                            QStringLiteral("/pkg/failed"), QStringLiteral("/pkg/done")}));
    // The retry keeps its place in the count, so 1 of 4 appears twice.
    EXPECT_EQ(counters, (std::vector<std::pair<int, int>>{{1, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    // Only the folder whose converter ran its job counts as included; the list stays.
    EXPECT_EQ(ListText(),
              QByteArray("1;/pkg/broken\r\n1;/pkg/killed\r\n1;/pkg/failed\r\n0;/pkg/done\r\n"));
    const QByteArray log = Log();
    EXPECT_TRUE(log.contains("Retry IncludeManual=")) << log.constData();
    // No process ran, so there is no exit code; the line end in the expected text makes sure that
    // none is logged.
    EXPECT_TRUE(log.contains("IncludeManual Error=\"/pkg/broken\"\r\n")) << log.constData();
    // A process ended by signal 9 is reported as 128 + 9 = 137.
    EXPECT_TRUE(log.contains("IncludeManual Error=\"/pkg/killed\" (ExitCode=137)")) << log.constData();
    EXPECT_TRUE(log.contains("IncludeManual Error=\"/pkg/failed\" (ExitCode=114)")) << log.constData();
    EXPECT_TRUE(log.contains("IncludeManual Success=\"/pkg/done\"")) << log.constData();
}

TEST_F(IncludeContentTest, NothingPendingOrACancelEndsTheRun)
{
    TLxDataShareCustomTaskRequestManager manager;
    int starts = 0;
    // Counts the starts and runs "true", which exits with 0 and so stands for a job that was done.
    auto start = [&](win::HWND, const QString&) -> win::HPROCESS {
        ++starts;
        win::PROCESS_INFORMATION info;
        return OstStartProcessEx(QStringLiteral("true"), QString(), win::SW_SHOW, false, info) ? info.hProcess : nullptr;
    };
    {
        WriteList("0;/pkg/a\r\n0;/pkg/b\r\n");
        TLxDSIncludeContentManager action(&manager, nullptr, 0);
        action.StartConverter = start;
        EXPECT_FALSE(action.Execute());
        EXPECT_EQ(starts, 0);
        // A run that finds nothing pending leaves the list as it is and does not remove it.
        EXPECT_EQ(ListText(), QByteArray("0;/pkg/a\r\n0;/pkg/b\r\n"));
    }
    {
        WriteList("1;/pkg/a\r\n1;/pkg/b\r\n");
        TLxDSIncludeContentManager action(&manager, nullptr, 0);
        Scale(action);
        action.StartConverter = [&](win::HWND W, const QString& F) {
            // The cancel comes from inside the first start, while that folder is being handled.
            // Its converter is still started and waited for, and only the second folder is left
            // out.
            action.Cancel();
            return start(W, F);
        };
        EXPECT_FALSE(action.Execute());
        EXPECT_EQ(starts, 1);
        // The converter that was started ran to its end; the rest waits for the next run.
        EXPECT_EQ(ListText(), QByteArray("0;/pkg/a\r\n1;/pkg/b\r\n"));
    }
}

} // namespace
