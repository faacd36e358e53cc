// A search handed to a running lxreader opens its hit in a manual tab, end to end: the
// sample library and one manual of a word found nowhere else, made by makefol and
// registered by lxdbconv; the database server and the content server running from the
// server folder; the installed viewer started as the launcher starts it; and a later start
// handing over a -C search. The viewer's search finds the one hit and opens its page in a
// tab: the window's caption names the tab, and the page view asks the content server,
// through a relay that records the requests, for the hit's page. With
// FOLVANE_SEARCHTAB_SHOT set to a file name (and a display), the screen is saved there
// once the page is asked for.

#include "SampleLibrary.h"
#include "ServedViewerFixture.h"

#include "FolPackage.h"

#include "KesCommandOption.h"
#include "OstRegUtl.h"

#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPixmap>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Two pages; the second holds the one paragraph of the library that names zirconium.
folpack::Package UniqueWordManual()
{
    folpack::Package p;
    p.Model = QStringLiteral("FVS200ENG");
    p.Version = QStringLiteral("A");
    p.Display = QStringLiteral("FV-S200");
    p.Title = QStringLiteral("Valve service manual");
    // The suite's own language id, as the sample manuals carry it; paragraphs are found by
    // their anchor on the page, as the converter's own manuals have them.
    p.LangId = 0x0009;
    p.AnchoredIds = true;
    for (int n = 1; n <= 2; ++n) {
        const QString title = QStringLiteral("Valve section %1").arg(n);
        // Page ids name their manual before the first "-", as the viewer resolves them; a
        // paragraph's element id is its navigation id (page id, "." and anchor), the id a
        // hit's jump and its highlight look for on the page.
        QString body = QStringLiteral("<h1 id=\"FVS200ENG-V%1\">").arg(n) + title + QStringLiteral("</h1>\r\n");
        body += QStringLiteral("<p id=\"FVS200ENG-V%1.P1\">Close the valve before service.</p>\r\n").arg(n);
        if (n == 2)
            body += QStringLiteral("<p id=\"FVS200ENG-V2.P2\">The seat ring is made of zirconium.</p>\r\n");
        const QString html = QStringLiteral("<!DOCTYPE html>\r\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>") +
                             title + QStringLiteral("</title></head>\r\n<body>\r\n") + body +
                             QStringLiteral("<a id=\"foleop\" />\r\n</body></html>\r\n");
        p.Pages << folpack::Page{QStringLiteral("text/v%1.html").arg(n), title, html, 1};
    }
    return p;
}

// Passes every connection on to the content server and keeps the request lines.
class RequestRelay {
public:
    bool Listen(quint16 TargetPort)
    {
        target_ = TargetPort;
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                auto* upstream = new QTcpSocket(client);
                upstream->connectToHost(QHostAddress::LocalHost, target_);
                QObject::connect(client, &QTcpSocket::readyRead, [this, client, upstream] {
                    const QByteArray data = client->readAll();
                    for (const QByteArray& line : data.split('\n'))
                        if (line.startsWith("GET ") || line.startsWith("POST "))
                            Requests << QString::fromLatin1(line.trimmed());
                    upstream->write(data);
                });
                QObject::connect(upstream, &QTcpSocket::readyRead, [client, upstream] { client->write(upstream->readAll()); });
                QObject::connect(upstream, &QTcpSocket::disconnected, [client] { client->disconnectFromHost(); });
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            }
        });
        return server_.listen(QHostAddress::LocalHost);
    }
    quint16 Port() const { return server_.serverPort(); }

    QStringList Requests;

private:
    QTcpServer server_;
    quint16 target_ = 0;
};

class SearchTabProgramTest : public ServedViewerTest {
protected:
    void RegisterLibrary()
    {
        const QString samples = ScratchFolder() + QStringLiteral("/samples");
        ASSERT_TRUE(QDir().mkpath(samples));
        QString error;
        ASSERT_TRUE(folpack::WritePackage(UniqueWordManual(), samples + QStringLiteral("/FVS200ENG_A.fol"), &error))
            << error.toStdString();
        RegisterSampleLibrary(samples);
    }
};

TEST_F(SearchTabProgramTest, ASearchHandedToTheViewerOpensItsOnlyHitInAManualTab)
{
    ASSERT_NO_FATAL_FAILURE(InstallServers());
    ASSERT_NO_FATAL_FAILURE(RegisterLibrary());
    ASSERT_NO_FATAL_FAILURE(StartServers(QStringLiteral("47511-47540")));

    // The viewer reaches the content server through the relay.
    QString address;
    KesReadServerURI(address);
    const int port = QUrl(address).port();
    ASSERT_GT(port, 0) << address.toStdString();
    RequestRelay relay;
    ASSERT_TRUE(relay.Listen(quint16(port)));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"),
                                  QStringLiteral("http://127.0.0.1:%1/").arg(relay.Port())));

    // As the launcher starts it; the window option makes it take start actions later.
    ASSERT_TRUE(StartViewer(viewer, {QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-W:3")}));
    const win::HWND window = WaitForViewerWindow(viewer, kWaitMs);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitUntil([&] { return win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0) == 0; },
                          kWaitMs, WaitPump::Messages));
    // The search page is the only tab: no page was asked for.
    EXPECT_EQ(win::GetWindowText(window), QStringLiteral("Folvane Viewer"));
    EXPECT_TRUE(relay.Requests.isEmpty()) << relay.Requests.join(u'\n').toStdString();

    // A later start hands its search over to the running viewer, as the launcher does.
    TKesCommandOption later(false);
    later.ParseArguments({QStringLiteral("FolvaneViewer"), QStringLiteral("-RD:FOLVIEWER"),
                          QStringLiteral("-C:ALL=zirconium")});
    ASSERT_TRUE(later.ForwardToViewer(window, QString()));

    QString title;
    ASSERT_TRUE(WaitUntil(
        [&] {
            title = win::GetWindowText(window);
            return title != QStringLiteral("Folvane Viewer");
        },
        kWaitMs, WaitPump::Messages))
        << Boxes().value(0).text.toStdString();
    // The tab is named after the hit's heading...
    EXPECT_EQ(title, QStringLiteral("Folvane Viewer - Valve section 2"));
    // ...and shows the hit's page, fetched from the content server by manual and page.
    const auto asked = [&] {
        for (const QString& line : relay.Requests)
            if (line.startsWith(QStringLiteral("GET /FVS200ENG_A/text/v2.html")))
                return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(asked, kWaitMs, WaitPump::Messages)) << relay.Requests.join(u'\n').toStdString();
    EXPECT_TRUE(WaitUntil([&] { return win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0) == 0; },
                          kWaitMs, WaitPump::Messages));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().value(0).text.toStdString();

    const QByteArray shot = qgetenv("FOLVANE_SEARCHTAB_SHOT");
    if (!shot.isEmpty() && QGuiApplication::primaryScreen()) {
        WaitUntil([] { return false; }, 1500, WaitPump::Messages);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
    }
}

} // namespace

