#pragma once

// The data-share service lxdatsrv as a real process in a data root of its own, its
// times made short.

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "SuiteServers.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "helpers/DSEnvironment.h"

#include "OstFileStream.h"
#include "OstThrdSrc.h"
#include "OstRegUtl.h"
#include "kesLxSettings.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <memory>
#include <vector>

class ServiceTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        MarkSuiteInstalled();
        ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
    }
    void TearDown() override
    {
        for (auto& service : services_) {
            if (!service->IsRunning())
                continue;
            if (const win::HWND window = KesFindClassWindow(KesLXDataServerClassName))
                win::PostMessage(window, win::WM_CLOSE, 0, 0);
            if (!service->WaitForExit(10000))
                service->Kill();
        }
        // A service that was killed leaves the servers it started running.
        if (!services_.empty()) {
            EXPECT_TRUE(StopServiceAndServers().startsWith(QLatin1String("STOP 1 ")));
        }
        services_.clear();
        // A service that was killed leaves the servers it started.
        EXPECT_TRUE(StopSuiteServers());
        for (win::HWND window : windows_)
            if (win::IsWindow(window))
                win::DestroyWindow(window);
        // The main-thread helper's window belongs to this test's roots: the next test
        // makes its own.
        delete TOstSyncHelper::Instance();
        FolvaneIOManagerTest::TearDown();
    }

    // The environment of a service whose automatic exit comes ExitSeconds after its
    // start and whose timer ticks every 100 ms.
    static QStringList ShortTimes(int ExitSeconds)
    {
        return {QStringLiteral("FOLVANE_LXDATSRV_EXIT_DELAY_S=") + QString::number(ExitSeconds),
                QStringLiteral("FOLVANE_LXDATSRV_FIRST_TICK_MS=100"), QStringLiteral("FOLVANE_LXDATSRV_TICK_MS=100"),
                QStringLiteral("FOLVANE_LXDATSRV_GRACE_MS=300"), QStringLiteral("FOLVANE_LXDATSRV_GRACE_SHORT_MS=100")};
    }

    // Leaves the start command where KesStartDataServer would.
    static void WriteStartCommand(const QString& Command)
    {
        const QString file = KesGetIOManager()->GetTempFolder() + QStringLiteral("lxdatsrv.txt");
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile::remove(file);
        ASSERT_TRUE(OstWriteTextFile(file, Command, ostfeUtf8Bom, false, false, 0));
    }

    TestProcess& StartService(const QStringList& Env)
    {
        services_.push_back(std::make_unique<TestProcess>());
        TestProcess& service = *services_.back();
        EXPECT_TRUE(service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {}, Env));
        return service;
    }

    static win::HWND ServiceWindow() { return KesFindClassWindow(KesLXDataServerClassName); }
    // Until the service has been shown: its window published in the handle file.
    static bool WaitForService()
    {
        return WaitUntil([] { return ServiceWindow() != 0 && PublishedWindow() == ServiceWindow(); }, kWaitMs,
                         WaitPump::Messages);
    }
    static win::HWND PublishedWindow()
    {
        QFile file(KesGetDataServerHandleFileName());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        bool ok = false;
        const win::HWND window = win::HWND(QString::fromUtf8(file.readAll()).trimmed().toULongLong(&ok, 16));
        return ok ? window : 0;
    }

    // A window of the viewer's class in the test's own process.
    win::HWND OpenViewer()
    {
        win::WindowParams params;
        params.className = KesLXReaderClassName;
        const win::HWND window = win::CreateWindow(params);
        windows_.push_back(window);
        return window;
    }

    // The installed viewer's language folder with the English list and Texts (KEY=text
    // lines), so that the service shows texts of its own.
    void InstallTexts(const QString& Texts)
    {
        ASSERT_TRUE(InstallViewerTexts(ScratchFolder() + QStringLiteral("/app/"), Texts.toUtf8()));
    }
    static void WriteFile(const QString& Name, const QByteArray& Content)
    {
        QFile file(Name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(Content), Content.size());
    }

    // The texts of the service's log lines (what follows the module, process and time).
    static QStringList ServiceLogTexts()
    {
        QStringList texts;
        for (const QString& line : ServiceLog().split(QStringLiteral("\r\n"))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() >= 5)
                texts << fields.mid(4).join(QLatin1Char('\t'));
        }
        return texts;
    }

    // The service's log (its task manager's log file), or the log of a start for setup.
    static QString ServiceLog(bool Setup = false)
    {
        QFile file(Setup ? KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdatsrv_setup.log")
                         : KesGetIOManager()->GetDataServerLogFileName());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    std::vector<std::unique_ptr<TestProcess>> services_;
    std::vector<win::HWND> windows_;
};
