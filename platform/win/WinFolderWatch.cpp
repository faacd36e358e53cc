/*
 * Tells which watched folders changed, through one inotify descriptor made at the first Watch that
 * needs it. Watch refuses a path it cannot follow, sets kernel watches on the folders above and
 * then on the folder itself, and hands out a number. TakeChanges drains the queued events and
 * turns their watches back into folder numbers through the tables in Impl, dropping folders whose
 * path may now lead elsewhere. Both calls hold one mutex while they use this state.
 */
#include "WinFolderWatch.h"

#include "WinFiles.h"
#include "WinUniqueFd.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <sys/inotify.h>
#include <unistd.h>

namespace win {

namespace {

// What changes a watched folder's entries, and the watch's own end.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB
                                   | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// What moves a folder away below a folder above it.
constexpr uint32_t kAboveEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kEnded = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

} // namespace

// Two sets of tables share one descriptor: byPath, folders and ownOf for the folders asked for,
// aboveOf and above for those on the way to them. One kernel watch can stand in both sets. The
// methods here take no lock; the caller holds it.
struct FolderWatch::Impl {
    struct Folder {
        QString path;
        int wd = -1;
    };
    std::mutex lock;
    UniqueFd fd;
    bool broken = false; // no watching at all
    int next = 0;
    QHash<QString, int> byPath;         // watched folder: its number
    QHash<int, Folder> folders;         // number: folder
    QHash<int, QList<int>> ownOf;       // watch: the folders it watches itself
    QHash<int, QString> aboveOf;        // watch: the folder above watched ones it watches
    QHash<QString, int> above;          // folder above: its watch

    // A failed attempt is remembered in broken and not repeated. The descriptor must not block, or
    // the read loop in TakeChanges would wait at the end of the queue instead of returning.
    bool Open()
    {
        if (fd.valid())
            return true;
        if (broken)
            return false;
        fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        broken = !fd.valid();
        return !broken;
    }

    void Forget(int id, std::vector<int>& Changed)
    {
        const auto it = folders.find(id);
        if (it == folders.end())
            return;
        Changed.push_back(id);
        byPath.remove(it->path);
        QList<int>& own = ownOf[it->wd];
        own.removeAll(id);
        if (own.isEmpty())
            ownOf.remove(it->wd);
        folders.erase(it);
    }

    // Every folder below Path (or Path itself) changed and is watched no longer.
    void ForgetBelow(const QString& Path, std::vector<int>& Changed)
    {
        const QString prefix = Path.endsWith(u'/') ? Path : Path + u'/';
        QList<int> ids;
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            if (it->path == Path || it->path.startsWith(prefix))
                ids.append(it.key());
        for (const int id : ids)
            Forget(id, Changed);
    }

    // The tables name watches of the descriptor that goes here, so they are emptied with it. The
    // counter next goes on, so a number from before is not given to another folder.
    void Reset()
    {
        fd.reset();
        byPath.clear();
        folders.clear();
        ownOf.clear();
        aboveOf.clear();
        above.clear();
    }
};

FolderWatch::FolderWatch() : d(std::make_unique<Impl>()) {}

FolderWatch::~FolderWatch() = default;

int FolderWatch::Watch(const QString& Folder)
{
    const QString path = QDir::cleanPath(Folder);
    if (!QDir::isAbsolutePath(path) || path == QLatin1String("/"))
        return -1;
    std::lock_guard<std::mutex> guard(d->lock);
    if (const auto it = d->byPath.constFind(path); it != d->byPath.cend())
        return *it;
    if (!d->Open())
        return -1;
    // Through a link the folder could change under the path without a word of it.
    const QByteArray native = QFile::encodeName(path);
    // realpath gives null for a folder that does not exist, which is then refused like a path with
    // a link in it.
    char* real = ::realpath(native.constData(), nullptr);
    const bool plain = real && native == real;
    std::free(real);
    if (!plain || GetDriveType(path) != DRIVE_FIXED)
        return -1;
    // The folders above first, so that a rename of one of them after the folder's own
    // watch is set is seen.
    for (QString up = path.left(path.lastIndexOf(u'/')); !up.isEmpty(); up = up.left(up.lastIndexOf(u'/'))) {
        if (d->above.contains(up))
            continue;
        // inotify keeps one watch per folder and descriptor and returns it again. IN_MASK_ADD
        // widens its events; without it, a folder already watched for itself would lose IN_MODIFY,
        // IN_ATTRIB and IN_CLOSE_WRITE here.
        const int wd = ::inotify_add_watch(d->fd.get(), QFile::encodeName(up).constData(),
                                           kAboveEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD);
        if (wd < 0)
            return -1;
        d->above.insert(up, wd);
        d->aboveOf.insert(wd, up);
    }
    // The loop ends at an empty string, before the root: for /srv/a/b it takes /srv/a and /srv.
    if (!d->above.contains(QStringLiteral("/"))) {
        const int wd = ::inotify_add_watch(d->fd.get(), "/", kAboveEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD);
        if (wd < 0)
            return -1;
        d->above.insert(QStringLiteral("/"), wd);
        d->aboveOf.insert(wd, QStringLiteral("/"));
    }
    const int wd =
        ::inotify_add_watch(d->fd.get(), native.constData(), kFolderEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (wd < 0)
        return -1;
    const int id = d->next++;
    d->byPath.insert(path, id);
    d->folders.insert(id, {path, wd});
    d->ownOf[wd].append(id);
    return id;
}

// Changed is added to, not emptied, and can hold a number several times, once for each event.
void FolderWatch::TakeChanges(std::vector<int>& Changed, bool& All)
{
    All = false;
    std::lock_guard<std::mutex> guard(d->lock);
    if (!d->fd.valid())
        return;
    // Room for 16 events with the longest name. The kernel delivers whole events and refuses a
    // buffer too small for the next one.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = ::read(d->fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0 && errno != EAGAIN) {
                // Nothing more can be told: all counts as changed, watching starts anew.
                All = true;
                d->Reset();
            }
            return;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                All = true;
                d->Reset();
                return;
            }
            if (const auto own = d->ownOf.constFind(e->wd); own != d->ownOf.cend()) {
                // A copy, since Forget changes or removes the list in ownOf.
                const QList<int> ids = *own;
                for (const int id : ids) {
                    if (e->mask & kEnded)
                        d->Forget(id, Changed);
                    else
                        Changed.push_back(id);
                }
            }
            if (const auto up = d->aboveOf.constFind(e->wd); up != d->aboveOf.cend()) {
                const QString folder = *up;
                if (e->mask & kEnded) {
                    d->ForgetBelow(folder, Changed);
                    d->above.remove(folder);
                    d->aboveOf.remove(e->wd);
                } else if (e->len > 0) {
                    // An event for an entry of a folder above: with /srv and the name a, the
                    // watched folders /srv/a and /srv/a/b are forgotten, /srv/ab is not.
                    const QString name = QFile::decodeName(e->name);
                    d->ForgetBelow(folder == QLatin1String("/") ? QString(u'/' + name) : QString(folder + u'/' + name), Changed);
                }
            }
        }
    }
}

} // namespace win
