// The viewer's side of the content server, against the real lxserver: the address it
// keeps holds only while its server runs; a server that was ended is started again, and
// a program of another user that took the freed port is never taken for it.

#include "LxServerFixture.h"

#include "kesLxBase.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinSocketOwner.h"
#include "WinUniqueFd.h"
#include "WinWindows.h"

#include <QFile>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kFirstPort = 23400;

// A listener on 127.0.0.1:Port made as the user Owner (the kernel takes a socket's owner
// from the file-system user of the thread that makes it).
win::UniqueFd ListenAs(uid_t Owner, int Port)
{
    const uid_t before = ::setfsuid(Owner);
    win::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ::setfsuid(before);
    const int reuse = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0
        || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 4) != 0)
        return win::UniqueFd();
    return fd;
}

class ServerOwnerTest : public LxServerTest {
protected:
    void TearDown() override
    {
        // A server that the manager started is this test's to end.
        if (const win::HWND window = ServerWindow()) {
            win::DWORD process = 0;
            win::GetWindowThreadProcessId(window, &process);
            win::PostMessage(window, win::WM_CLOSE);
            if (!WaitUntil([&] { return !win::IsWindow(window); }) && process != 0)
                win::TerminateProcessById(process);
        }
        win::SetMessageBoxHandler(previous_);
        LxServerTest::TearDown();
    }

    void CountBoxes()
    {
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT) {
            boxes_ << text;
            return win::IDOK;
        });
    }

    win::MessageBoxHandler previous_;
    QStringList boxes_;
};

} // namespace

TEST_F(ServerOwnerTest, AnEndedServerIsStartedAgainAndAnotherUsersListenerIsNotTakenForIt)
{
    // The manager's own start of the server scans this test's ports too.
    ScopedEnv ports("FOLVANE_LXSERVER_PORTS", QByteArray::number(kFirstPort) + '-' + QByteArray::number(kFirstPort + 15));
    CountBoxes();
    TestProcess server;
    ASSERT_TRUE(StartServer(server, kFirstPort));
    const int first = WaitForPort();
    ASSERT_GT(first, 0);
    TLxLanguageManager manager;
    ASSERT_EQ(manager.GetServerURL(QStringLiteral("p.htm")), QStringLiteral("http://127.0.0.1:%1/p.htm").arg(first));

    // Killed: the port is free, and another user's program may take it at once.
    server.Kill();
    ASSERT_TRUE(server.WaitForExit(kWaitMs));
    win::UniqueFd theirs;
    if (::geteuid() == 0) {
        theirs = ListenAs(4242, first);
        ASSERT_TRUE(theirs.valid());
        ASSERT_FALSE(win::IsOwnLoopbackListener(first));
    }
    const QUrl again(manager.GetServerURL(QStringLiteral("p.htm")));
    ASSERT_TRUE(again.isValid()) << again.toString().toStdString();
    EXPECT_EQ(again.path(), QStringLiteral("/p.htm"));
    EXPECT_TRUE(win::IsOwnLoopbackListener(again.port())) << again.port();
    if (theirs.valid()) {
        EXPECT_NE(again.port(), first);
    }
    EXPECT_NE(ServerWindow(), 0u);
    EXPECT_TRUE(Get(again.port(), "/").ok);
    EXPECT_TRUE(boxes_.isEmpty());

    // Ended once more and not to be started: the user is told, once.
    const win::HWND window = ServerWindow();
    win::PostMessage(window, win::WM_CLOSE);
    ASSERT_TRUE(WaitUntil([&] { return !win::IsWindow(window); }));
    ASSERT_TRUE(QFile::remove(ProgFolder() + QStringLiteral("lxserver")));
    EXPECT_TRUE(manager.GetServerURL(QStringLiteral("p.htm")).isEmpty());
    EXPECT_TRUE(manager.GetServerURL(QStringLiteral("q.htm")).isEmpty());
    EXPECT_EQ(boxes_, QStringList{QStringLiteral("The content server could not be started.")});
    QFile log(KesGetLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("GetServerURL - the page server is not running"));
}
