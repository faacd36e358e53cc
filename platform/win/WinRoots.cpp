#include "WinRoots.h"

#include "WinSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

struct Roots {
    QString bundle;
    QString commonAppData;
    QString home;
    QString documents;
    QString temp;
    QString runtime;
    QString machineHive;
    QString userHive;
    bool tempReady = false;
    bool runtimeReady = false;
};

std::mutex rootsLock;
std::optional<Roots> cached;
std::atomic<unsigned> rootsVersion{0};

QString EnvPath(const char* name)
{
    QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString() : QDir::cleanPath(QFile::decodeName(v));
}

Roots Compute()
{
    Roots r;
    r.bundle = EnvPath("FOLVANE_ROOT");
    const QString user = GetUserName();
    if (!r.bundle.isEmpty()) {
        const QString& b = r.bundle;
        r.commonAppData = b + QStringLiteral("/ProgramData");
        r.machineHive = b + QStringLiteral("/etc/HKLM.reg");
        r.home = b + QStringLiteral("/home/") + user;
        r.documents = r.home + QStringLiteral("/Documents");
        r.userHive = r.home + QStringLiteral("/HKCU.reg");
        r.temp = b + QStringLiteral("/tmp/") + user;
        r.runtime = b + QStringLiteral("/run/") + user;
        return r;
    }
    const QString uid = QString::number(::geteuid());
    r.commonAppData = QStringLiteral("/var/lib");
    r.machineHive = QStringLiteral("/etc/folvane/HKLM.reg");
    r.home = EnvPath("HOME");
    if (r.home.isEmpty())
        r.home = QDir::homePath();
    r.documents = r.home + QStringLiteral("/Documents");
    QString config = EnvPath("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = r.home + QStringLiteral("/.config");
    r.userHive = config + QStringLiteral("/folvane/HKCU.reg");
    QString tmp = EnvPath("TMPDIR");
    if (tmp.isEmpty())
        tmp = QStringLiteral("/tmp");
    r.temp = tmp + QStringLiteral("/folvane-") + uid;
    QString run = EnvPath("XDG_RUNTIME_DIR");
    r.runtime = run.isEmpty() ? QStringLiteral("/tmp/folvane-run-") + uid : run + QStringLiteral("/folvane");
    return r;
}

Roots Get()
{
    std::lock_guard<std::mutex> guard(rootsLock);
    if (!cached)
        cached = Compute();
    return *cached;
}

// The private folders are checked once per computed roots; a failed check is repeated
// on the next call. A folder that cannot be made private (another user's, a link put in
// its place under /tmp) is not handed out at all: what would go into it could be read or
// planted by somebody else.
QString Private(QString Roots::*path, bool Roots::*ready)
{
    QString folder;
    {
        std::lock_guard<std::mutex> guard(rootsLock);
        if (!cached)
            cached = Compute();
        folder = (*cached).*path;
        if ((*cached).*ready)
            return folder;
    }
    bool ok = EnsurePrivateFolder(folder);
    std::lock_guard<std::mutex> guard(rootsLock);
    if (ok && cached && (*cached).*path == folder)
        (*cached).*ready = true;
    return ok ? folder : QString();
}

} // namespace

QString RootBundle() { return Get().bundle; }
QString CommonAppDataFolder() { return Get().commonAppData; }
QString UserHomeFolder() { return Get().home; }
QString UserDocumentsFolder() { return Get().documents; }
QString MachineHivePath() { return Get().machineHive; }
QString UserHivePath() { return Get().userHive; }

QString UserTempFolder()
{
    return Private(&Roots::temp, &Roots::tempReady);
}

QString RuntimeFolder()
{
    return Private(&Roots::runtime, &Roots::runtimeReady);
}

QString ProgramFolder()
{
    // The kernel names the program by a path without links: its folder needs no
    // resolving. A program file deleted while it runs has no folder (nor a name).
    char name[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", name, sizeof name);
    const QByteArray path = n > 0 && size_t(n) < sizeof name ? QByteArray(name, n) : QByteArray();
    if (!path.startsWith('/') || path.endsWith(" (deleted)"))
        return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const qsizetype slash = path.lastIndexOf('/');
    return QFile::decodeName(slash == 0 ? QByteArray("/") : path.left(slash));
}

void ResetRoots()
{
    std::lock_guard<std::mutex> guard(rootsLock);
    cached.reset();
    ++rootsVersion;
}

unsigned RootsVersion()
{
    return rootsVersion.load();
}

namespace {

// Missing parents are made 0755 whatever the umask, so that none of them is open for
// writing to others.
bool MakeParents(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    if (::stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const QString up = QFileInfo(folder).absolutePath();
    if (up != folder && !MakeParents(up))
        return false;
    if (::mkdir(native.constData(), 0755) != 0)
        return errno == EEXIST;
    return ::chmod(native.constData(), 0755) == 0;
}

} // namespace

bool EnsurePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        if (!MakeParents(QFileInfo(path).absolutePath()))
            return false;
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    // A symbolic link or a folder of somebody else could be read by that somebody.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace win
