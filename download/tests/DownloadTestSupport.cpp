/*
 * Gives the download tests an environment of their own, with a private runtime folder, no proxies
 * and no session bus, plus a keyring for those that ask for it. Changes to the environment are
 * held as ScopedEnv objects in env_, and clearing that list ends them. The keyring belongs to the
 * whole program instead: the first StartKeyring creates it, later tests share it, and a global
 * test environment deletes it at the end. ReportWindow stands apart and records the messages the
 * download module sends to its owner.
 */
#include "DownloadTestSupport.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "KesLxSecretStore.h"

#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

// The base class goes first because the folders made here lie under its Root().
void DownloadTest::SetUp()
{
    FolvaneIOManagerTest::SetUp();
    const QString run = Root() + QStringLiteral("/run");
    QDir().mkpath(run);
    // The XDG rules require a runtime folder that its owner alone can access, and libraries may
    // refuse one with wider rights.
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No session bus: the secret service is never asked (the library would keep a first,
    // failed connection for the life of the process).
    env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", QByteArray()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(run)));
    // A proxy set on the developer's machine would otherwise catch the requests meant for the
    // loopback servers.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        env_.push_back(std::make_unique<ScopedEnv>(name, QByteArray()));
    QDir().mkpath(DownloadFolder());
}

void DownloadTest::TearDown()
{
    env_.clear();
    FolvaneIOManagerTest::TearDown();
}

// Callers append file names directly, so the folder must come with its trailing separator.
QString DownloadTest::DownloadFolder() const
{
    return KesGetIOManager()->GetDownloadFolder();
}

namespace {

// One session bus and keyring for the whole test program: the secret service library
// keeps its first connection to the session bus for the life of the process.
struct PrivateKeyring {
    // Declared first and so destroyed last: the bus and the daemon are gone before the folder they
    // use is removed.
    QTemporaryDir home;
    TestProcess bus;
    TestProcess daemon;
    QString address;
    // The order is fixed: the daemon needs the bus address, and that is known only once the bus
    // has printed it. The first step that fails ends the start with false.
    bool Start()
    {
        if (!home.isValid())
            return false;
        const QString run = home.path() + QStringLiteral("/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QStringList env = {QStringLiteral("HOME=") + home.path(), QStringLiteral("XDG_DATA_HOME=") + home.path(),
                                 QStringLiteral("XDG_RUNTIME_DIR=") + run};
        // A bus that starts no services itself: the desktop's own keyring would take the
        // service's name first, with its keyring locked.
        const QString config = home.path() + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                   "</busconfig>\n");
        file.close();
        // --nofork keeps the bus as the direct child, so that ending the child ends the bus. The
        // address goes to standard output because the socket's name is chosen at run time.
        if (!bus.Start(QStringLiteral("/usr/bin/dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")},
                       env))
            return false;
        address = bus.WaitForLine(QStringLiteral("unix:")).trimmed();
        if (address.isEmpty())
            return false;
        // --unlock reads the keyring's password from standard input, which the here-document
        // supplies, so no prompt appears.
        return daemon.Start(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"),
                             // The shell becomes the daemon, so that ending it ends the daemon.
                             QStringLiteral("exec /usr/bin/gnome-keyring-daemon --foreground --unlock "
                                            "--components=secrets <<END\ntest\nEND\n")},
                            env + QStringList{QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address});
    }
};

PrivateKeyring* g_keyring = nullptr;

// Ends the keyring's processes once every test has run.
class KeyringEnvironment : public ::testing::Environment {
public:
    // Deleting a null pointer does nothing, which covers a run in which no test asked for the
    // keyring.
    void TearDown() override
    {
        delete g_keyring;
        g_keyring = nullptr;
    }
};

// The variable exists so that the registration happens during static initialisation, before the
// tests run. GoogleTest takes ownership of the object, so it is not deleted here.
const auto* const g_keyringEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

} // namespace

bool DownloadTest::StartKeyring()
{
    if (!g_keyring) {
        g_keyring = new PrivateKeyring;
        if (!g_keyring->Start())
            return false;
    }
    PrivateKeyring* keyring = g_keyring;
    // Needed in each test that uses the keyring, since SetUp blanks the address and TearDown
    // clears env_.
    env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", keyring->address.toUtf8()));
    const TKesSecretKey probe{0, QStringLiteral("probe"), 1, QStringLiteral("probe")};
    // The daemon's process starts before its service can be reached on the bus, so a trial entry
    // is stored again and again until that succeeds or the wait runs out.
    const bool ready = WaitUntil([&] { return KesSecretStorePassword(probe, QStringLiteral("u"), QStringLiteral("p")); });
    // The keyring outlives this test, so the trial entry must not be left for others to find.
    KesSecretClearAll();
    return ready;
}

// Compares raw bytes, so a text stored in another encoding is not found, while an empty Text
// matches every file. Hidden files are included because settings are often kept in them.
QStringList DownloadTest::FilesHolding(const QByteArray& Text) const
{
    QStringList found;
    QDirIterator files(Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (ReadFile(path).contains(Text))
            found.append(path);
    }
    return found;
}

ReportWindow::ReportWindow()
{
    win::WindowParams params;
    params.className = QStringLiteral("DownloadReportWindow");
    const win::UINT message = KesMsgLxDlFileMessage();
    // The procedure captures this, so the window object must not be moved or copied while its
    // window exists.
    params.proc = [this, message](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg != message)
            return win::DefWindowProc(m);
        // wParam carries two 16-bit values: 0x00020005 is split into 2 and 5.
        const ModuleReport report{win::WORD(m.wParam >> 16), win::WORD(m.wParam & 0xFFFF), m.lParam};
        // Stored before Answer is called, so an Answer that uses Count already sees the current
        // report.
        Reports.append(report);
        if (Answer)
            return Answer(report);
        // Without an Answer, events 1 and 2 are agreed to with 1 and the others get 0.
        return report.event == 1 || report.event == 2 ? 1 : 0;
    };
    hwnd_ = win::CreateWindow(params);
}

ReportWindow::~ReportWindow()
{
    if (hwnd_)
        win::DestroyWindow(hwnd_);
}

int ReportWindow::Count(win::WORD Event) const
{
    int count = 0;
    for (const ModuleReport& r : Reports)
        if (r.event == Event)
            ++count;
    return count;
}
