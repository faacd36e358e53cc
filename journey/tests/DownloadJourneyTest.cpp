// A user whose viewer hands a list of manuals to the download service: its window shows
// the download under way, All stop and Restart act on it, and a server that asks for a
// password gets the one the user types into the small dialog.

#include "JourneyFixture.h"

#include "LoopbackServers.h"

#include "FolPackage.h"
#include "WaitUntil.h"

#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDevice>

namespace {

QByteArray ReadBytes(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The service window's layout (client 700 x 320): the progress bar under the label of
// the top panel, the buttons at the right of the bottom panel.
const QRect kProgressBar(16, 36, 668, 18);
const QRect kTopPanel(0, 0, 700, 70);
const QPoint kAllStop(420, 298);
const QPoint kRestart(530, 298);
const QPoint kClose(640, 298);
// The password dialog's (client 500 x 260).
const QPoint kPasswordOk(327, 231);
// The blue of the information sign the message panel shows.
const QRgb kInformationBlue = qRgb(0x2f, 0x7f, 0xd8);

// How far the bar is filled: the right end of its blocks (bluish) in its middle row, as
// a part of its width; 0 for an area that is no bar with a light, empty right end.
double FilledPart(const QImage& Bar)
{
    if (Bar.isNull() || Bar.width() < 10)
        return 0;
    const int y = Bar.height() / 2;
    const QRgb end = Bar.pixel(Bar.width() - 4, y);
    if (qRed(end) < 220 || qGreen(end) < 220 || qBlue(end) < 220)
        return 0;
    int right = -1;
    for (int x = 0; x < Bar.width(); ++x) {
        const QRgb c = Bar.pixel(x, y);
        if (qBlue(c) > qRed(c) + 60)
            right = x;
    }
    return double(right + 1) / double(Bar.width());
}

class DownloadJourney : public JourneyTest {
protected:
    win::HWND ServiceWindow() const { return win::FindWindow(QStringLiteral("TKesLXDlfServer000")); }
    win::LRESULT AskService(win::WPARAM W, win::LPARAM L) const
    {
        return win::SendMessage(ServiceWindow(), KesMsgLxDlfSrvService(), W, L);
    }
    // The client rectangle on the screen of the first window of Process titled Title.
    QRect WindowOf(qint64 Process, const QString& Title)
    {
        std::uint32_t window = 0;
        WaitUntil([&] { return (window = desktop.FindWindow(Process, Title)) != 0; }, 20000, WaitPump::Messages);
        return window ? desktop.WindowRect(window) : QRect();
    }
    QImage ShotOf(const QRect& Window, const QRect& Client) const
    {
        return desktop.Grab(Client.translated(Window.topLeft()));
    }
    bool WaitForShot(const QRect& Window, const QRect& Client, const std::function<bool(const QImage&)>& Holds)
    {
        return WaitUntil([&] { return Holds(ShotOf(Window, Client)); }, 30000, WaitPump::Messages);
    }
    QString ServiceLog() const
    {
        return QString::fromUtf8(ReadBytes(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdlfsrv.log")));
    }

    void TearDown() override
    {
        desktop.Handled = [this] { Settle(); };
        JourneyTest::TearDown();
    }
    // Each input is taken in by the program whose window has the focus before the next
    // is sent.
    void FollowInputIn(win::HWND Window)
    {
        focused_ = Window;
        desktop.Handled = [this] {
            for (int i = 0; i < 2 && focused_ && win::IsWindow(focused_); ++i)
                win::SendMessage(focused_, win::WM_NULL, 0, 0);
        };
    }

    TestProcess service_;
    win::HWND focused_ = 0;
};

TEST_F(DownloadJourney, ManualsComeDownStopAndRestartAndAServerGetsThePasswordTheUserTypes)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    // Two manuals that the library does not hold yet, on a verified server: the first
    // held half-way until the journey lets it go on, the second behind a password.
    const QString packages = ScratchFolder() + QStringLiteral("/packages/");
    QDir().mkpath(packages);
    for (const auto& [index, model] : {std::pair{1, "FVD100ENG"}, std::pair{2, "FVD200ENG"}}) {
        QString error;
        ASSERT_TRUE(folpack::WritePackage(folpack::GeneratedManual(index, 4, QLatin1String(model), QStringLiteral("A")),
                                          packages + QLatin1String(model) + QStringLiteral(".fol"), &error))
            << error.toStdString();
    }
    const QString ca = ScratchFolder() + QStringLiteral("/ca.pem");
    LoopbackServer server(true, ca.toStdString());
    LoopbackReply held;
    held.body = ReadBytes(packages + QStringLiteral("FVD100ENG.fol")).toStdString();
    held.gated = true;
    server.Reply("/FVD100ENG.fol", held);
    server.Route("/FVD200ENG.fol", BasicProtected("Manual Downloads", "ann", "S3cret",
                                                  ReadBytes(packages + QStringLiteral("FVD200ENG.fol")).toStdString()));
    ASSERT_TRUE(server.Start());
    OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DownloadCAFile"), ca);

    // What the viewer's download dialog writes for the service.
    const QString folder = KesGetIOManager()->GetDownloadFolder();
    QDir().mkpath(folder);
    QByteArray items;
    for (const char* model : {"FVD100ENG", "FVD200ENG"})
        items += QByteArray("<item type=\"MANUAL\" model=\"") + model + "\" version=\"" + model + "-A\" display=\"" + model +
                 "\" title=\"Generated manual " + model + "\" url1=\"" +
                 QByteArray::fromStdString(server.Url(std::string("/") + model + ".fol")) + "\" file=\"" +
                 (folder + QLatin1String(model) + QStringLiteral(".fol")).toUtf8() + "\"/>\r\n";
    QFile list(folder + QStringLiteral("lxdltask.xml"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<dltask owner=\"" +
               QByteArray::number(quint32(Viewer())) + "\" langid=\"9\">\r\n" + items + "</dltask>\r\n");
    list.close();

    // No desktop keyring in the journey: a remembered password stays nowhere.
    const QString run = ScratchFolder() + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(service_.Start(prefix + QStringLiteral("/bin/lxdlfsrv"), {},
                               {QStringLiteral("DISPLAY=") + desktop.Display(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                QStringLiteral("FOLVANE_ROOT=") + dataRoot, QStringLiteral("DBUS_SESSION_BUS_ADDRESS="),
                                QStringLiteral("XDG_RUNTIME_DIR=") + run}));
    ASSERT_TRUE(WaitUntil([&] { return ServiceWindow() != 0; }, 30000, WaitPump::Messages));
    const QRect window = WindowOf(service_.ProcessId(), QStringLiteral("Folvane Viewer"));
    ASSERT_FALSE(window.isEmpty());
    FollowInputIn(ServiceWindow());

    // Half of the first manual has come: the bar shows it.
    ASSERT_TRUE(WaitForShot(window, kProgressBar, [](const QImage& Bar) {
        const double part = FilledPart(Bar);
        return part > 0.3 && part < 0.6;
    })) << ServiceLog().toStdString();
    EXPECT_EQ(AskService(200, 0), 1);
    SaveEnd(QStringLiteral("download-service-mid-download"));

    // All stop: the message panel with its sign takes the place of the bar.
    desktop.Click(window.topLeft() + kAllStop);
    ASSERT_TRUE(WaitForShot(window, kTopPanel, [](const QImage& Top) { return CountPixels(Top, kInformationBlue, 8) > 50; }))
        << ServiceLog().toStdString();
    EXPECT_EQ(AskService(200, 0), 0);
    SaveEnd(QStringLiteral("download-service-stopped"));

    // Restart: the same manual is fetched anew; once it may go on, it is converted.
    desktop.Click(window.topLeft() + kRestart);
    ASSERT_TRUE(WaitUntil([&] { return server.Hits("/FVD100ENG.fol") == 2 && AskService(200, 0) == 1; }, 30000,
                          WaitPump::Messages))
        << ServiceLog().toStdString();
    server.OpenGate();
    // The first manual in the library brings the viewer's first-start hint; the user
    // closes it before answering the second server.
    ASSERT_NO_FATAL_FAILURE(CloseStartHint());

    // The second server asks for a password: the dialog comes up in front of the window.
    win::HWND dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = win::FindWindow(QStringLiteral("TKesLXAuthDialog000"))) != 0; }, 120000,
                          WaitPump::Messages))
        << ServiceLog().toStdString();
    win::DWORD module = 0;
    win::GetWindowThreadProcessId(dialog, &module);
    const QRect box = WindowOf(module, QStringLiteral("Folvane Viewer"));
    ASSERT_FALSE(box.isEmpty());
    // It stands over the service's window, whose program is another one.
    EXPECT_LE(std::abs(box.center().x() - window.center().x()), 40) << box.x() << " " << window.x();
    EXPECT_LE(std::abs(box.center().y() - window.center().y()), 40) << box.y() << " " << window.y();
    FollowInputIn(dialog);
    // The dialog's first show gives the user field the focus: the user types there.
    desktop.Handled();
    desktop.Type(QStringLiteral("ann"));
    desktop.Key(QStringLiteral("Return"));
    desktop.Type(QStringLiteral("S3cret"));
    SaveEnd(QStringLiteral("download-password-dialog"));
    desktop.Click(box.topLeft() + kPasswordOk);
    FollowInputIn(ServiceWindow());

    // Both manuals are in the library: the window says the work is finished.
    ASSERT_TRUE(WaitUntil([&] { return AskService(10, 0) == 0; }, 180000, WaitPump::Messages)) << ServiceLog().toStdString();
    EXPECT_EQ(server.Hits("/FVD200ENG.fol"), 2); // the challenge, and the reply to the typed pair
    EXPECT_EQ(ServiceLog().count(QStringLiteral("KesDatShareUpdated(recmEXC_DOCUMENT)")), 2);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("FVD100ENG.fol")));
    // The password went to the server only, into no file of the user's data.
    QDirIterator files(dataRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(ReadBytes(file).contains("S3cret")) << file.toStdString();
    }
    ASSERT_TRUE(WaitForShot(window, kTopPanel, [](const QImage& Top) { return CountPixels(Top, kInformationBlue, 8) > 50; }));
    SaveEnd(QStringLiteral("download-service-finished"));

    desktop.Click(window.topLeft() + kClose);
    EXPECT_TRUE(service_.WaitForExit(30000));
}

} // namespace
