#pragma once

// A content view on a shown form whose pages come from a real lxserver of the test's own
// bundle: makefol writes the sample library, lxdbconv converts it (the data-share
// stand-in granting the job), and lxdbsrv and lxserver are started from a program folder
// of the bundle, in the launcher's order. The server publishes its address in the
// bundle's registry, where the view finds it.

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "SampleLibrary.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "FolPackage.h"
#include "LxContentView.h"
#include "OstHTMLDocument.h"
#include "OstRegUtl.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>

#include <memory>

class ServedPageFixture : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        SetBrowserVersionText(QStringLiteral("11"));
        ASSERT_NO_FATAL_FAILURE(StartServers());
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(40, 40, 620, 420);
        view = new TLxContentView(form.get());
        view->SetParent(form.get());
        view->SetBounds(0, 0, 600, 400);
        view->ProtectRetryInterval = 10;
        view->OnDocumentComplete = [this](win::TObject*, web::WebBrowser*, const QString&) { ++completes; };
        form->Show();
    }
    void TearDown() override
    {
        form.reset();
        vcl::SetScreenPixelsPerInch(96);
        if (const win::HWND window = win::FindWindow(KesLXServerClassName)) {
            win::PostMessage(window, win::WM_CLOSE);
            server.WaitForExit(kWaitMs);
        }
        if (const win::HWND db = KesFindDBServerWindow()) {
            win::PostMessage(db, win::WM_CLOSE);
            dbServer.WaitForExit(kWaitMs);
        }
        FolvaneIOManagerTest::TearDown();
    }

    QString ProgFolder() const { return Root() + QStringLiteral("/prog/"); }

    void StartServers()
    {
        ASSERT_TRUE(QDir().mkpath(ProgFolder()));
        for (const QString& name : {QStringLiteral("lxserver"), QStringLiteral("lxdbsrv"), QStringLiteral("ostsqldb.so"),
                                    QStringLiteral("lxserver.dat"), QStringLiteral("lxprint.dat")}) {
            const QString target = ProgFolder() + name;
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(name), target)) << name.toStdString();
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
        }
        MarkSuiteInstalled();
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                          ProgFolder() + QStringLiteral("lxreader"));
        const QString samples = Root() + QStringLiteral("/samples");
        RegisterSampleLibrary(samples);
        // The database server first: on the user's first start it makes the user's
        // settings afresh, which would take the page server's address with them.
        ASSERT_TRUE(dbServer.Start(ProgFolder() + QStringLiteral("lxdbsrv")));
        ASSERT_TRUE(WaitUntil([] { return KesFindDBServerWindow() != 0; }));
        ASSERT_TRUE(server.Start(ProgFolder() + QStringLiteral("lxserver"), {},
                                 {QStringLiteral("FOLVANE_LXSERVER_PORTS=47410-47440")}));
        int port = 0;
        WaitUntil([&] {
            const win::HWND window = win::FindWindow(KesLXServerClassName);
            port = window ? int(win::SendMessage(window, KesMsgLxServerMessage(), 2, 0)) : 0;
            return port > 0;
        });
        ASSERT_GT(port, 0);
        KesReadServerURI(base);
        ASSERT_FALSE(base.isEmpty());
        if (!base.endsWith(u'/'))
            base += u'/';
    }

    // The address of a page of a sample manual (0 the first, English one).
    QString PageUrl(int manual, int page) const
    {
        const folpack::Package p = folpack::SampleManuals().at(manual);
        return base + KesBuildManualKey(p.Model, p.Version) + u'/' + p.Pages.at(page).Url;
    }
    bool Load(const QString& url)
    {
        const int before = completes;
        if (!view->Navigate(url))
            return false;
        return WaitUntil([&] { return completes > before && !view->Busy() && view->HTMLDocument()->Ready(); }, 20000,
                         WaitPump::Messages);
    }
    static void Pump(int ms)
    {
        WaitUntil([] { return false; }, ms, WaitPump::Messages);
    }
    TOstHTMLDocument* Html() const { return view->HTMLDocument(); }
    web::Element* ById(const QString& id) const { return view->HTMLDocument()->FindElementById(id); }

    TestProcess dbServer;
    TestProcess server;
    QString base;
    std::unique_ptr<vcl::TForm> form;
    TLxContentView* view = nullptr;
    int completes = 0;
};
