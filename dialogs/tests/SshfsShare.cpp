/*
 * Mounts a local folder through sshfs, served by an sshd that is started on a free loopback port
 * with newly made keys. Mount asks Missing whether the machine has what is needed, then has
 * StartDaemon start the daemon or keep the running one, and starts sshfs clients until one mounts.
 * The port and the key folder are shared through port_ and work_, while clients_ and points_ grow
 * together, one entry for each mount. Hold and Release stop and continue clients with signals, and
 * the destructor must release them before it can unmount.
 */
#include "SshfsShare.h"

#include "WaitUntil.h"

#include "WinFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The port in the zeroed address is 0, so bind lets the system choose a free one and getsockname
// reads it back. The socket is closed before returning so that sshd can bind the port itself. A
// result of 0 means failure, and StartDaemon checks for it.
int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool Listens(int Port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(Port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Blocks until the program ends. A program that cannot start or that crashes gives a negative
// code, so it counts as failed too.
bool Run(const QString& Program, const QStringList& Args)
{
    return QProcess::execute(Program, Args) == 0;
}

} // namespace

SshfsShare::~SshfsShare()
{
    // A client stopped by Hold cannot serve its mount or end by itself, so it must go on before
    // the unmounting and the waits below.
    Release();
    for (const QString& point : points_)
        Unmount(point);
    // The clients run in the foreground and end once their mount is gone; Kill is for one that has
    // not ended in time. The daemon goes last, since the clients are connected to it.
    for (auto& client : clients_)
        if (client->IsRunning() && !client->WaitForExit(10000))
            client->Kill();
    clients_.clear();
    daemon_.reset();
}

QString SshfsShare::Missing()
{
    if (::geteuid() != 0)
        return QStringLiteral("the superuser");
    for (const char* path : {"/dev/fuse", "/usr/bin/sshfs", "/usr/sbin/sshd", "/usr/bin/ssh-keygen", "/bin/fusermount3"})
        if (!QFileInfo::exists(QLatin1String(path)))
            return QLatin1String(path);
    return QString();
}

bool SshfsShare::StartDaemon(const QString& Work)
{
    // A running daemon is kept with its first key folder and port, so Work matters here only when
    // a daemon has to be started.
    if (daemon_ && daemon_->IsRunning())
        return true;
    work_ = Work + QStringLiteral("/ssh");
    QDir().mkpath(work_);
    QDir().mkpath(QStringLiteral("/run/sshd"));
    QFile::setPermissions(work_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* key : {"host_key", "client_key"})
        if (!Run(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                                                work_ + u'/' + QLatin1String(key)}))
            return false;
    // QFile::copy does not overwrite, so a Work folder that already holds authorized_keys makes
    // the start fail.
    if (!QFile::copy(work_ + QStringLiteral("/client_key.pub"), work_ + QStringLiteral("/authorized_keys")))
        return false;
    port_ = FreeLoopbackPort();
    QFile config(work_ + QStringLiteral("/sshd_config"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QStringLiteral("ListenAddress 127.0.0.1\nPort %1\nHostKey %2/host_key\nAuthorizedKeysFile %2/authorized_keys\n"
                                "PidFile %2/sshd.pid\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                                "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nSubsystem sftp internal-sftp\n")
                     .arg(port_)
                     .arg(work_)
                     .toUtf8());
    // Closing writes the buffered text out, which must happen before sshd reads the file.
    config.close();
    // With -D sshd does not detach, so IsRunning follows the daemon itself. The wait also ends
    // when the daemon dies, hence the last check.
    daemon_ = std::make_unique<TestProcess>();
    // A client started before the daemon listens can mount for a moment and then fail.
    return port_ > 0
        && daemon_->Start(QStringLiteral("/usr/sbin/sshd"),
                          {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config.fileName()})
        && WaitUntil([&] { return Listens(port_) || !daemon_->IsRunning(); }, 20000) && daemon_->IsRunning();
}

QString SshfsShare::Mount(const QString& Folder, const QString& Work)
{
    if (!Missing().isEmpty() || !StartDaemon(Work))
        return QString();
    // Numbered by the mounts made so far: mnt0, then mnt1. A failed attempt does not use up a
    // number.
    const QString point = Work + QStringLiteral("/mnt") + QString::number(points_.size());
    QDir().mkpath(point);
    // A client that cannot connect ends, and the next one tries again.
    for (int attempt = 0; attempt < 40; ++attempt) {
        auto client = std::make_unique<TestProcess>();
        // With -f the client stays in the foreground, so its process id is the one Hold and
        // Release must signal. The host key is new and unknown to ssh, so checking is off and
        // nothing is remembered.
        if (!client->Start(QStringLiteral("/usr/bin/sshfs"),
                           {QStringLiteral("-f"), QStringLiteral("-p"), QString::number(port_), QStringLiteral("-o"),
                            QStringLiteral("IdentityFile=") + work_ + QStringLiteral("/client_key"),
                            QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                            QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                            QStringLiteral("LogLevel=ERROR"), QStringLiteral("root@127.0.0.1:") + Folder, point}))
            return QString();
        auto mounted = [&] { return win::GetDriveType(point) == win::DRIVE_REMOTE; };
        // A client that could not connect may still count as running for a moment: only
        // the mount itself tells.
        WaitUntil([&] { return mounted() || !client->IsRunning(); }, 20000);
        if (mounted()) {
            clients_.push_back(std::move(client));
            points_ << point;
            return point;
        }
        client->WaitForExit(5000);
    }
    return QString();
}

// Stops only the client of the latest mount, and answers false when there is none.
bool SshfsShare::Hold()
{
    return !clients_.empty()
        && QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-STOP"), QString::number(clients_.back()->ProcessId())}) == 0;
}

bool SshfsShare::Release()
{
    bool ok = true;
    // Continues each running client, held or not, as the signal does nothing to one that is not
    // stopped. The earlier result is tested last, so one failure does not keep the remaining
    // clients from being signalled.
    for (auto& client : clients_)
        if (client->IsRunning())
            ok = QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-CONT"), QString::number(client->ProcessId())}) == 0
                && ok;
    return ok;
}

// The lazy umount is the fallback for a mount that is still in use: it is detached at once and
// cleaned up when its last user is done.
void SshfsShare::Unmount(const QString& Point)
{
    if (!Run(QStringLiteral("fusermount3"), {QStringLiteral("-u"), Point}))
        Run(QStringLiteral("umount"), {QStringLiteral("-l"), Point});
}
