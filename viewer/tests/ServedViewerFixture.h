#pragma once
// A real lxreader with the real database and content servers started from the server
// folder, as the install command leaves them; the windows are closed at the end.

#include "ViewerProgram.h"

#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QFile>

class ServedViewerTest : public ViewerProgramTest {
protected:
    void TearDown() override
    {
        for (win::HWND window : {win::FindWindow(KesLXReaderClassName), win::FindWindow(KesLXServerClassName),
                                 KesFindDBServerWindow()})
            if (window)
                win::PostMessage(window, win::WM_CLOSE);
        viewer.WaitForExit(kWaitMs);
        server.WaitForExit(kWaitMs);
        dbServer.WaitForExit(kWaitMs);
        ViewerProgramTest::TearDown();
    }

    // The servers' own files in the server folder, in place of the stand-ins.
    void InstallServers()
    {
        for (const QString& name : {QStringLiteral("lxserver"), QStringLiteral("lxdbsrv"), QStringLiteral("ostsqldb.so"),
                                    QStringLiteral("lxserver.dat"), QStringLiteral("lxprint.dat")}) {
            const QString target = root_ + name;
            QFile::remove(target);
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(name), target)) << name.toStdString();
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
        }
    }

    // The database server, then the content server on one of Ports ("first-last").
    void StartServers(const QString& Ports)
    {
        ASSERT_TRUE(dbServer.Start(root_ + QStringLiteral("lxdbsrv")));
        ASSERT_TRUE(WaitUntil([] { return KesFindDBServerWindow() != 0; }));
        ASSERT_TRUE(server.Start(root_ + QStringLiteral("lxserver"), {}, {QStringLiteral("FOLVANE_LXSERVER_PORTS=") + Ports}));
        ASSERT_TRUE(WaitUntil([] {
            const win::HWND window = win::FindWindow(KesLXServerClassName);
            return window && win::SendMessage(window, KesMsgLxServerMessage(), 2, 0) > 0;
        }));
    }

    TestProcess dbServer;
    TestProcess server;
    TestProcess viewer;
};
