#include "DownloadTestSupport.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "KesLxSecretStore.h"

#include "WinWindows.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

void DownloadTest::SetUp()
{
    FolvaneIOManagerTest::SetUp();
    const QString run = Root() + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS",
                                               QFile::encodeName(QStringLiteral("unix:path=") + run + QStringLiteral("/nobus"))));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(run)));
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        env_.push_back(std::make_unique<ScopedEnv>(name, QByteArray()));
    QDir().mkpath(DownloadFolder());
    KesSecretDisconnect();
}

void DownloadTest::TearDown()
{
    KesSecretDisconnect();
    keyring_.reset();
    bus_.reset();
    env_.clear();
    FolvaneIOManagerTest::TearDown();
}

QString DownloadTest::DownloadFolder() const
{
    return KesGetIOManager()->GetDownloadFolder();
}

bool DownloadTest::StartKeyring()
{
    const QString home = Root() + QStringLiteral("/home");
    QDir().mkpath(home);
    const QStringList env = {QStringLiteral("HOME=") + home, QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data"),
                             QStringLiteral("XDG_RUNTIME_DIR=") + Root() + QStringLiteral("/run")};
    bus_ = std::make_unique<TestProcess>();
    if (!bus_->Start(QStringLiteral("/usr/bin/dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")}, env))
        return false;
    const QString address = bus_->WaitForLine(QStringLiteral("unix:")).trimmed();
    if (address.isEmpty())
        return false;
    env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address.toUtf8()));
    KesSecretDisconnect();
    keyring_ = std::make_unique<TestProcess>();
    if (!keyring_->Start(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("printf test | exec /usr/bin/gnome-keyring-daemon --foreground --unlock "
                                         "--components=secrets")},
                         env))
        return false;
    const TKesSecretKey probe{0, QStringLiteral("probe"), 1, QStringLiteral("probe")};
    const bool ready = WaitUntil([&] { return KesSecretStorePassword(probe, QStringLiteral("u"), QStringLiteral("p")); });
    KesSecretClearPasswords(probe);
    return ready;
}

QStringList DownloadTest::FilesHolding(const QByteArray& Text) const
{
    QStringList found;
    QDirIterator files(Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.startsWith(Root() + QStringLiteral("/home")))
            continue; // the keyring's own files, encrypted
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
    params.proc = [this, message](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg != message)
            return win::DefWindowProc(m);
        const ModuleReport report{win::WORD(m.wParam >> 16), win::WORD(m.wParam & 0xFFFF), m.lParam};
        Reports.append(report);
        if (Answer)
            return Answer(report);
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
