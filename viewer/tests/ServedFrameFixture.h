#pragma once

// A manual frame in a tab of a shown form, with the read manager of the test's bundle and
// the pages of a real lxserver: makefol writes the sample library, lxdbconv converts it
// (the data-share stand-in granting the job), and lxdbsrv and lxserver run from a program
// folder of the bundle in the launcher's order. The form stands for the main window: it
// keeps the page-complete reports the frame sends it.

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "FolPackage.h"
#include "LxReadManager.h"
#include "OstTabCtl.h"
#include "kesLxReadManualFrame.h"

#include "OstHTMLDocument.h"
#include "OstRegUtl.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "VclMessages.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>

#include <memory>

// A manual whose topics name the anchors of its pages: three long chapters
// "FVT100ENG-PG1" to "FVT100ENG-PG3" (ids of the manual's own form), each an entry of the
// contents below the manual's own; the first links to the second.
inline const folpack::Package& FrameTestManual()
{
    static const folpack::Package manual = [] {
        folpack::Package p;
        p.Model = QStringLiteral("FVT100ENG");
        p.Version = QStringLiteral("A");
        p.Display = QStringLiteral("FV-T100");
        p.Title = QStringLiteral("Frame manual");
        for (int n = 1; n <= 3; ++n) {
            const QString title = QStringLiteral("Chapter %1 of the frame manual").arg(n);
            QString body = QStringLiteral("<h1 id=\"FVT100ENG-PG%1\">").arg(n) + title + QStringLiteral("</h1>\r\n");
            for (int k = 1; k <= 30; ++k)
                body += QStringLiteral("<p id=\"PG%2_%1\">Paragraph %1 of chapter %2 tells how the unit works.</p>\r\n")
                            .arg(k)
                            .arg(n);
            if (n == 1)
                body += QStringLiteral("<p id=\"PG1_31\"><a id=\"next\" href=\"c2.html\">Chapter 2</a></p>\r\n");
            const QString html = QStringLiteral("<!DOCTYPE html>\r\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>") +
                                 title + QStringLiteral("</title></head>\r\n<body>\r\n") + body +
                                 QStringLiteral("<a id=\"foleop\" />\r\n</body></html>\r\n");
            p.Pages << folpack::Page{QStringLiteral("text/c%1.html").arg(n), title, html, 1};
        }
        return p;
    }();
    return manual;
}

// The form the frame reports to.
class ProbeMainForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
    struct Report {
        win::WPARAM Frame;
        win::LPARAM Item;
    };
    QList<Report> Completes;
    // The commands it was sent ("WM_LXREADER_COMMAND", and the system command 1 that docks
    // a separate window's tab back), with their wParam.
    QList<QPair<win::UINT, win::WPARAM>> Commands;

protected:
    void WndProc(vcl::TMessage& Message) override
    {
        const win::UINT complate = win::RegisterWindowMessage(QStringLiteral("WM_LXREADER_COMPLATE"));
        if (Message.Msg == complate) {
            Completes << Report{Message.WParam, Message.LParam};
            return;
        }
        const win::UINT command = win::RegisterWindowMessage(QStringLiteral("WM_LXREADER_COMMAND"));
        if (Message.Msg == command || (Message.Msg == vcl::WM_SYSCOMMAND && Message.WParam == 1)) {
            Commands << qMakePair(Message.Msg, Message.WParam);
            return;
        }
        vcl::TForm::WndProc(Message);
    }
};

// A served sample library: the servers of the bundle and the library they serve.
class ServedLibraryFixture : public FolvaneIOManagerTest {
public:
    void TearDown() override
    {
        StopServers();
        FolvaneIOManagerTest::TearDown();
    }

protected:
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
        TestProcess makefol;
        ASSERT_TRUE(
            makefol.Start(TestProcess::ProgramPath(QStringLiteral("makefol")), {QStringLiteral("--samples"), samples}));
        ASSERT_TRUE(makefol.WaitForExit(60000));
        ASSERT_EQ(makefol.ExitCode(), 0);
        QString error;
        ASSERT_TRUE(folpack::WritePackage(TestManual(), samples + QStringLiteral("/FVT100ENG_A.fol"), &error))
            << error.toStdString();
        TestProcess dataShare;
        ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {}));
        ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());
        TestProcess conv;
        ASSERT_TRUE(conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")),
                               {QStringLiteral("-m:regsubp"), QStringLiteral("-e:") + samples}));
        ASSERT_TRUE(conv.WaitForExit(90000));
        ASSERT_EQ(conv.ExitCode(), 0);
        dataShare.Kill();
        // The database server first: on the user's first start it makes the user's
        // settings afresh, which would take the page server's address with them.
        ASSERT_TRUE(dbServer.Start(ProgFolder() + QStringLiteral("lxdbsrv")));
        ASSERT_TRUE(WaitUntil([] { return KesFindDBServerWindow() != 0; }));
        ASSERT_TRUE(server.Start(ProgFolder() + QStringLiteral("lxserver"), {},
                                 {QStringLiteral("FOLVANE_LXSERVER_PORTS=47441-47470")}));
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

    void StopServers()
    {
        if (const win::HWND window = win::FindWindow(KesLXServerClassName)) {
            win::PostMessage(window, win::WM_CLOSE);
            server.WaitForExit(kWaitMs);
        }
        if (const win::HWND db = KesFindDBServerWindow()) {
            win::PostMessage(db, win::WM_CLOSE);
            dbServer.WaitForExit(kWaitMs);
        }
    }

    static const folpack::Package& TestManual() { return FrameTestManual(); }
    QString TestPageUrl(int page) const
    {
        return base + KesBuildManualKey(TestManual().Model, TestManual().Version) + u'/' + TestManual().Pages.at(page).Url;
    }

    // The address of a page of a sample manual (0 the first, English one).
    QString PageUrl(int manual, int page) const
    {
        const folpack::Package p = folpack::SampleManuals().at(manual);
        return base + KesBuildManualKey(p.Model, p.Version) + u'/' + p.Pages.at(page).Url;
    }
    static void Pump(int ms)
    {
        WaitUntil([] { return false; }, ms, WaitPump::Messages);
    }

    TestProcess dbServer;
    TestProcess server;
    QString base;
};

class ServedFrameFixture : public ServedLibraryFixture {
protected:
    void SetUp() override
    {
        ServedLibraryFixture::SetUp();
        SetBrowserVersionText(QStringLiteral("11"));
        ASSERT_NO_FATAL_FAILURE(StartServers());
        manager = std::make_unique<TLxReadManager>(nullptr);
        form = std::make_unique<ProbeMainForm>(nullptr);
        form->SetBounds(40, 40, 640, 480);
        manager->SetMainWindow(form->Handle());
        tabs = new TOstTabControl(form.get());
        tabs->SetParent(form.get());
        tabs->SetAlign(vcl::alTop);
        tabs->SetHeight(25);
        item = tabs->GetTabs()->Add();
        item->SetCaption(QStringLiteral("FV-T100"));
        item->SetIconIndex(1);
        frame = new TLxReadManualFrame(form.get());
        frame->SetParent(form.get());
        frame->SetAlign(vcl::alClient);
        frame->TabItem = item;
        frame->GetContentView()->ProtectRetryInterval = 10;
        // The view's completions in their order, before the frame's own handling.
        auto own = frame->GetContentView()->OnDocumentComplete;
        frame->GetContentView()->OnDocumentComplete = [this, own](win::TObject* Sender, web::WebBrowser* Disp,
                                                                  const QString& Url) {
            viewCompletes << Url;
            own(Sender, Disp, Url);
        };
        frame->OnDocumentComplete = [this](vcl::TObject*) { ++pages; };
        frame->OnMainAction = [this](TObject*, TLxMainActionMode Mode, const QString& NaviId, const QString& Param,
                                     std::uint32_t) { actions << Action{Mode, NaviId, Param}; };
        form->Show();
        frame->SetManager(manager.get());
        frame->SetModelKey(TestManual().Model);
        ASSERT_TRUE(frame->LoadManualTrees(false));
    }
    void TearDown() override
    {
        form.reset();
        manager.reset();
        ServedLibraryFixture::TearDown();
    }

    // Asks for a page and waits until the frame has completed it.
    bool Show(const QString& Url, const QString& PageId = QString(), win::BYTE NoPush = 0)
    {
        const int before = pages;
        if (!ShowPageInFrame(frame, 0, PageId, Url, true, NoPush))
            return false;
        return WaitForPage(before);
    }
    bool WaitForPage(int Before)
    {
        return WaitUntil([&] { return pages > Before && frame->GetPageComplete(); }, kWaitMs, WaitPump::Messages);
    }
    QString BodyText() const
    {
        TOstHTMLDocument* html = frame->GetContentView()->HTMLDocument();
        web::Element* body = html ? html->GetBody() : nullptr;
        return body ? body->innerText() : QString();
    }

    struct Action {
        TLxMainActionMode Mode;
        QString NaviId;
        QString Param;
    };

    std::unique_ptr<TLxReadManager> manager;
    std::unique_ptr<ProbeMainForm> form;
    TOstTabControl* tabs = nullptr;
    TOstTabItem* item = nullptr;
    TLxReadManualFrame* frame = nullptr;
    QStringList viewCompletes;
    int pages = 0;
    QList<Action> actions;
};
