// The launcher with the real viewer: it waits for the viewer's answer to its boot
// broadcast and its boot, and a later engineering start hands its options to the running
// viewer instead of starting another one.

#include "kesLxFOLViewer.h"

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "KesCommandOption.h"
#include "OstFileStream.h"
#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

const char* const kLanguageList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<language verinfo=\"2.10\">\r\n"
    "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" charset=\"0\"\r\n"
    "      font=\"DejaVu Sans\" size=\"9\" cp=\"1252\" mtong=\"English\" en=\"English\" tabstyle=\"1F\" />\r\n"
    "</language>\r\n";

class LauncherViewerTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        KesSetMessageRegistrar(nullptr);
        MarkSuiteInstalled();
        TLxFovIOManager* io = KesGetIOManager();
        ASSERT_TRUE(io->CreateLocalFolders(true, 0));
        app_ = ScratchFolder() + QStringLiteral("/app/");
        ASSERT_TRUE(QDir().mkpath(app_ + QStringLiteral("language")));
        boxLog_ = ScratchFolder() + QStringLiteral("/boxes.log");
        peerLog_ = ScratchFolder() + QStringLiteral("/peers.log");
        const struct {
            const char* name;
            const char* from;
        } programs[] = {{"FolvaneViewer", "FolvaneViewer"}, {"lxreader", "lxreader"},  {"lxdatsrv", "datsrvstandin"},
                        {"ostsqldb.so", "ostsqldb.so"},     {"lxdbsrv", "launcherpeer"}, {"lxserver", "launcherpeer"}};
        for (const auto& p : programs)
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QLatin1String(p.from)), app_ + QLatin1String(p.name)))
                << p.name;
        for (const QString& module : KesGetRequiredProgramFiles())
            if (!QFile::exists(app_ + module))
                WriteFile(app_ + module, "x");
        WriteFile(app_ + QStringLiteral("language/language.xml"), kLanguageList);
        WriteFile(app_ + QStringLiteral("language/0009.dat"),
                  "\xEF\xBB\xBF[begin]\r\nVIEWER.ERROR.MODULES=Program files are missing.\r\n[end]\r\n");
        OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), 9);
        // The reference file is there already.
        for (const QString& file : KesGetRequiredDataRootFiles())
            if (!QFile::exists(io->GetDataRootFolder() + file))
                WriteFile(io->GetDataRootFolder() + file, "x");

        resultMessage_ = win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_RESULT"));
        win::WindowParams params;
        params.className = QStringLiteral("TEngineeringTool");
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == resultMessage_)
                results_ << int(m.lParam);
            return win::DefWindowProc(m);
        };
        tool_ = win::CreateWindow(params);
        ASSERT_NE(tool_, 0u);
    }

    void TearDown() override
    {
        for (const QString& name : {KesLXReaderClassName, KesLXDBServerClassName, KesLXServerClassName})
            for (int attempt = 0; attempt < 5; ++attempt) {
                const win::HWND window = KesFindClassWindow(name);
                if (!window)
                    break;
                win::PostMessage(window, win::WM_CLOSE, 0, 0);
                WaitUntil([&] { return !win::IsWindow(window); }, 5000, WaitPump::Messages);
            }
        // What is left of the programs started from the test's folder.
        for (const win::DWORD process : ProcessesOf({QStringLiteral("lxdatsrv"), QStringLiteral("lxreader")}))
            win::TerminateProcessById(process);
        win::DestroyWindow(tool_);
        FolvaneIOManagerTest::TearDown();
    }

    // The processes that own a window and run one of those programs of the test's folder.
    QList<win::DWORD> ProcessesOf(const QStringList& Names) const
    {
        QList<win::DWORD> found;
        win::EnumWindows([&](win::HWND window) {
            win::DWORD process = 0;
            win::GetWindowThreadProcessId(window, &process);
            for (const QString& name : Names)
                if (process != 0 && !found.contains(process) &&
                    win::QueryFullProcessImageName(process) == app_ + name)
                    found << process;
            return true;
        });
        return found;
    }

    // Runs the launcher to its end, handling the messages sent to the tool's window; the
    // time it took in ms, -1 when it did not end.
    qint64 Run(const QStringList& Args)
    {
        TestProcess launcher;
        QElapsedTimer clock;
        clock.start();
        if (!launcher.Start(app_ + QStringLiteral("FolvaneViewer"), Args,
                            {QStringLiteral("FOLVANE_MSGBOX_LOG=") + boxLog_,
                             QStringLiteral("FOLVANE_LAUNCHER_PEER_LOG=") + peerLog_}))
            return -1;
        if (!WaitUntil([&] { return !launcher.IsRunning(); }, 30000, WaitPump::Messages))
            return -1;
        return clock.elapsed();
    }

    QString ToolOption() const { return QStringLiteral("-H:%1H").arg(tool_, 0, 16); }

    QString app_;
    QString boxLog_;
    QString peerLog_;
    win::UINT resultMessage_ = 0;
    win::HWND tool_ = 0;
    QList<int> results_;
};

} // namespace

TEST_F(LauncherViewerTest, WaitsForTheViewersAnswerAndHandsALaterStartToIt)
{
    // The viewer answers the boot broadcast, so the launcher waits for its boot (the
    // viewer's report to the tool comes at its end).
    ASSERT_GE(Run({ToolOption()}), 0);
    EXPECT_EQ(results_, QList<int>{kcoValid});
    const QList<win::DWORD> viewers = ProcessesOf({QStringLiteral("lxreader")});
    ASSERT_EQ(viewers.size(), 1);
    const win::HWND viewer = KesFindClassWindow(KesLXReaderClassName);
    ASSERT_NE(viewer, 0u);

    // A second engineering start for the same tool and language, with other options
    // (after the repeated-start guard's half second): the running viewer takes them and
    // reports on them; no second viewer starts.
    QString record;
    ASSERT_TRUE(OstReadTextFile(TKesCommandOption::GetStartRecordFileName(), record, ostfeUtf8Bom, 0));
    const qint64 until = qint64(record.section(u'\t', 0, 0).toDouble() * 1000.0);
    ASSERT_TRUE(WaitUntil([&] { return QDateTime::currentMSecsSinceEpoch() > until + 20; }, 5000));
    results_.clear();
    ASSERT_GE(Run({ToolOption(), QStringLiteral("-T:NO-SUCH-TYPE")}), 0);
    EXPECT_EQ(results_, QList<int>{kcoTypesUnmatched});
    EXPECT_EQ(ProcessesOf({QStringLiteral("lxreader")}), viewers);
    EXPECT_EQ(KesFindClassWindow(KesLXReaderClassName), viewer);
    EXPECT_FALSE(QFile::exists(TKesCommandOption::GetCommandFileName(viewer)));
    EXPECT_FALSE(QFile::exists(boxLog_)) << ReadFile(boxLog_).toStdString();
}
