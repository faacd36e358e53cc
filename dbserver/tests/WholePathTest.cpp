// From a sample package to a served page: makefol writes the sample library, lxdbconv
// registers it with the data-share stand-in granting the job, and, started in the
// launcher's order after lxdbsrv, lxserver of the same bundle answers an HTTP client with
// one of its pages at the address it registered.

#include "InstalledSuite.h"
#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "FolPackage.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "OstRegUtl.h"

#include "TcpClient.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class WholePathTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(ProgFolder()));
        // The server runs from a program folder of the bundle's installation.
        for (const QString& name : {QStringLiteral("lxserver"), QStringLiteral("lxdbsrv"), QStringLiteral("ostsqldb.so"),
                                    QStringLiteral("lxserver.dat"), QStringLiteral("lxprint.dat")}) {
            const QString target = ProgFolder() + name;
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(name), target)) << name.toStdString();
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
        }
        MarkSuiteInstalled();
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                          ProgFolder() + QStringLiteral("lxreader"));
    }

    QString ProgFolder() const { return Root() + QStringLiteral("/prog/"); }

    static QByteArray Get(int port, const QByteArray& target)
    {
        http::TTCPClient client;
        client.Port = port;
        client.ConnectTimeout = 5000;
        client.ReadTimeout = 20000;
        if (!client.Connect()
            || !client.Write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
            return {};
        return client.ReadAll();
    }
};

TEST_F(WholePathTest, RegisteredSamplePageIsServed)
{
    const QString samples = Root() + QStringLiteral("/samples");
    TestProcess makefol;
    ASSERT_TRUE(makefol.Start(TestProcess::ProgramPath(QStringLiteral("makefol")), {QStringLiteral("--samples"), samples}));
    ASSERT_TRUE(makefol.WaitForExit(60000));
    ASSERT_EQ(makefol.ExitCode(), 0);

    TestProcess dataShare;
    ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {}));
    ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());
    TestProcess conv;
    ASSERT_TRUE(conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")),
                           {QStringLiteral("-m:regsubp"), QStringLiteral("-e:") + samples}));
    ASSERT_TRUE(conv.WaitForExit(90000));
    ASSERT_EQ(conv.ExitCode(), 0);

    // The database server first: on the user's first start it makes the user's settings
    // afresh, which would take the page server's address with them.
    dataShare.Kill();
    TestProcess dbServer;
    ASSERT_TRUE(dbServer.Start(ProgFolder() + QStringLiteral("lxdbsrv")));
    ASSERT_TRUE(WaitUntil([] { return KesFindDBServerWindow() != 0; }));
    TestProcess server;
    ASSERT_TRUE(server.Start(ProgFolder() + QStringLiteral("lxserver"), {},
                             {QStringLiteral("FOLVANE_LXSERVER_PORTS=47210-47240")}));
    int port = 0;
    WaitUntil([&] {
        const win::HWND window = win::FindWindow(KesLXServerClassName);
        port = window ? int(win::SendMessage(window, KesMsgLxServerMessage(), 2, 0)) : 0;
        return port > 0;
    });
    ASSERT_GT(port, 0);
    QString uri;
    KesReadServerURI(uri);
    EXPECT_TRUE(uri.contains(QLatin1Char(':') + QString::number(port))) << uri.toStdString();

    const folpack::Package first = folpack::SampleManuals().first();
    const QString key = KesBuildManualKey(first.Model, first.Version);
    // The page that install.sh sends a person to.
    TestProcess firstPage;
    ASSERT_TRUE(firstPage.Start(TestProcess::ProgramPath(QStringLiteral("makefol")), {QStringLiteral("--first-page")}));
    const QString path = firstPage.WaitForLine(key);
    ASSERT_EQ(path, key + QLatin1Char('/') + first.Pages.first().Url);
    const QByteArray answer = Get(port, "/" + path.toUtf8());
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200") || answer.startsWith("HTTP/1.0 200")) << answer.left(200).constData();
    EXPECT_TRUE(answer.contains("Content-Type: text/html")) << answer.left(400).constData();
    EXPECT_TRUE(answer.contains(first.Pages.first().Title.toUtf8())) << answer.left(400).constData();
    // Rewritten for the viewer with the shipped style sheet, which is served.
    EXPECT_TRUE(answer.contains("<link href=\"/_lxserver.css\" rel=\"stylesheet\" type=\"text/css\" /></head>"))
        << answer.constData();
    EXPECT_TRUE(answer.contains("<div id=\"foleot\" class=\"hidebox\">--[(--EOT--)]--</div>")) << answer.constData();
    EXPECT_TRUE(answer.contains("<div name=\"memos\" class=\"hidebox\"></div></body>")) << answer.constData();
    const QByteArray sheet = Get(port, "/_lxserver.css");
    EXPECT_TRUE(sheet.contains("Content-Type: text/css")) << sheet.left(400).constData();
    EXPECT_TRUE(sheet.contains("div.hidebox { display: none; }")) << sheet.left(400).constData();
    // A page that no manual has is not served from the registered one.
    const QByteArray missing = Get(port, "/" + key.toUtf8() + "/text/none.html");
    EXPECT_FALSE(missing.contains(first.Pages.first().Title.toUtf8())) << missing.left(400).constData();

    const win::HWND window = win::FindWindow(KesLXServerClassName);
    ASSERT_NE(window, 0u);
    win::PostMessage(window, win::WM_CLOSE);
    EXPECT_TRUE(server.WaitForExit(kWaitMs));
    win::PostMessage(KesFindDBServerWindow(), win::WM_CLOSE);
    EXPECT_TRUE(dbServer.WaitForExit(kWaitMs));
}

} // namespace
