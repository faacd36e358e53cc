/*
 * Carries out Windows file calls on Linux: open handles, whole-file copies and moves, attributes,
 * wildcard searches and drives. An open handle is a file descriptor whose rights stand in the
 * handles table; calls that read, write or query through it look it up there first. Share modes
 * are kept as byte-range locks on the files themselves, so separate processes see each other's,
 * and deletes, moves and replacing copies check them through ShareProbe. Searches keep a listing
 * in a table of their own, and drive calls work from a cached mount table. Most failures leave
 * their number in the thread's last error.
 */
#include "WinFiles.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinRoots.h"
#include "WinUniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace win {

namespace {

constexpr DWORD ERROR_NEGATIVE_SEEK = 131;

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// Returns false, so that a caller can set the error and leave in one statement.
bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

// The default argument reads errno at the call, before the body runs. A caller that cleans up
// first must save errno and pass it, as CopyFile does after removing its temporary file.
bool FailErrno(const QString& path, int err = errno)
{
    SetLastErrorFromErrno(err, path);
    return false;
}

// Names Windows refuses: wildcards, the other reserved characters, control characters.
bool ValidPath(const QString& path, bool allowWildcards = false)
{
    // An empty path gives ERROR_PATH_NOT_FOUND, while a refused character gives
    // ERROR_INVALID_NAME. The last error is left alone when the path passes.
    if (path.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    for (QChar c : path) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == '"' || u == '<' || u == '>' || u == '|' ||
            (!allowWildcards && (u == '*' || u == '?'))) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    return true;
}

// Trailing slashes are dropped first, so "/a/b//" gives "b". The root keeps its single slash in
// the loop and then gives an empty name, which AttributesOf treats as not hidden.
QString NameOf(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". Repeated calls on
// an absolute path end at "/", which the loops that climb towards an existing folder rely on.
QString FolderOf(const QString& path)
{
    int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

FILETIME FromTimespec(const struct timespec& ts)
{
    return FileTimeFromUnix(std::int64_t(ts.tv_sec), std::int64_t(ts.tv_nsec));
}

// The 100-nanosecond ticks from 1601, where FILETIME starts, to 1970: 11644473600 seconds times
// 10000000.
constexpr std::uint64_t UnixEpochTicks = 116444736000000000ULL;

// A time before 1970 gives negative ticks, and C++ division rounds towards zero, so the remainder
// has to be brought back to a positive value. One tick before 1970 is -1: sec 0 and rest -1 become
// sec -1 and rest 9999999, which is 999999900 nanoseconds.
struct timespec ToTimespec(const FILETIME& ft)
{
    const std::int64_t ticks = std::int64_t(FileTimeToUInt64(ft) - UnixEpochTicks);
    std::int64_t sec = ticks / 10000000;
    std::int64_t rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --sec;
    }
    struct timespec ts;
    ts.tv_sec = time_t(sec);
    ts.tv_nsec = long(rest * 100);
    return ts;
}

// What the entry tells, with its birth time where the file system keeps one.
struct Entry {
    struct stat st;
    FILETIME creation;
    bool link = false; // the name is a symbolic link (st describes its target when it has one)
};

// Copies just the fields used here and zeroes the others, so link count, block count and change
// time in st mean nothing. The result is always true, which lets callers return it directly.
bool FromStatx(const struct statx& sx, Entry* e)
{
    std::memset(&e->st, 0, sizeof e->st);
    e->st.st_mode = sx.stx_mode;
    e->st.st_uid = sx.stx_uid;
    e->st.st_gid = sx.stx_gid;
    e->st.st_size = off_t(sx.stx_size);
    e->st.st_ino = sx.stx_ino;
    e->st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    e->st.st_atim = {time_t(sx.stx_atime.tv_sec), long(sx.stx_atime.tv_nsec)};
    e->st.st_mtim = {time_t(sx.stx_mtime.tv_sec), long(sx.stx_mtime.tv_nsec)};
    // Where the file system reports no birth time, the last write time stands in for it, so
    // creation always has a value.
    const struct statx_timestamp& born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    e->creation = FileTimeFromUnix(std::int64_t(born.tv_sec), std::int64_t(born.tv_nsec));
    return true;
}

// Follows links; still describes a dangling one.
bool StatEntry(const QByteArray& native, Entry* e)
{
    struct statx sx;
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, mask, &sx) != 0)
        return false;
    // Noted before sx is replaced by the target's data, since afterwards the mode no longer tells
    // that the name was a link. When the target cannot be read, sx keeps describing the link
    // itself and the call still succeeds.
    e->link = S_ISLNK(sx.stx_mode);
    if (e->link) {
        struct statx target;
        if (::statx(AT_FDCWD, native.constData(), 0, mask, &target) == 0)
            sx = target;
    }
    return FromStatx(sx, e);
}

// AT_EMPTY_PATH makes statx describe the descriptor itself, so the answer holds even after a
// rename. link stays false, because an open handle no longer knows by which name it was reached.
bool StatHandle(int fd, Entry* e)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    return FromStatx(sx, e);
}

// A regular file named ".profile" with mode 0444 gives ARCHIVE, READONLY and HIDDEN together. A
// dangling link is neither folder nor regular file, so it becomes SYSTEM plus REPARSE_POINT. The
// names "." and ".." are not hidden, and neither is an empty name.
DWORD AttributesOf(const Entry& e, const QString& name)
{
    const struct stat& st = e.st;
    DWORD a = e.link ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(st.st_mode))
        a |= FILE_ATTRIBUTE_ARCHIVE;
    else
        a |= FILE_ATTRIBUTE_SYSTEM;
    if (!(st.st_mode & S_IWUSR))
        a |= FILE_ATTRIBUTE_READONLY;
    if (name.size() > 1 && name.startsWith(QLatin1Char('.')) && name != QLatin1String(".."))
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// The fields that a search and GetFileAttributesEx report alike.
template <typename Data>
void FillFrom(const Entry& e, DWORD attributes, Data* data)
{
    data->dwFileAttributes = attributes;
    data->ftCreationTime = e.creation;
    data->ftLastAccessTime = FromTimespec(e.st.st_atim);
    data->ftLastWriteTime = FromTimespec(e.st.st_mtim);
    data->nFileSize = S_ISDIR(e.st.st_mode) ? 0 : qint64(e.st.st_size);
}

// Judges by the owner's write bit, whoever is running, and for regular files only. A folder
// without that bit is reported as read-only by AttributesOf but does not count as such here.
bool ReadOnly(const struct stat& st)
{
    return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// ---- share modes -------------------------------------------------------------------
//
// Each handle holds read locks on single bytes far beyond any real data: one byte per
// right it has (read, write, delete) and one per right it denies to others. An opener
// registers first and then looks for a conflicting registration of another handle; of
// two conflicting openers at least one sees the other. Where the file can be opened
// for writing, a gate byte held exclusively makes the two steps one, so that of two
// racing openers one succeeds.

constexpr off_t LockBase = off_t(0x7FFFFFFF00000000LL);
// The order is part of the scheme. The three Has slots and the three Denies slots follow the bit
// order of the Right constants, so a rights mask shifted by HasRead or DeniesRead is a slot mask.
// Slots 1 to 6 must also stay adjacent for ClearSlots. Processes running at the same time must
// agree on these numbers.
enum Slot { Gate = 0, HasRead = 1, HasWrite = 2, HasDelete = 3, DeniesRead = 4, DeniesWrite = 5, DeniesDelete = 6 };
constexpr unsigned RightRead = 1, RightWrite = 2, RightDelete = 4;

// These locks belong to the open file description and not to the process, so two handles of one
// process conflict like those of two processes. They vanish when the last descriptor of that
// description closes, even after a crash. The zeroed structure matters too: the kernel demands a
// zero l_pid for this kind of lock. A read lock needs a readable descriptor, a write lock a
// writable one.
bool SetSlots(int fd, int slot, int count, short type, bool wait)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockBase + slot;
    fl.l_len = count;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Asks whether a write lock would fit, because that collides with the read locks others hold for
// their registration. Locks of fd's own description never count against it. A query that fails is
// answered as not held.
bool HeldByOther(int fd, int slot, int count)
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockBase + slot;
    fl.l_len = count;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

// Drops slots 1 to 6, a length of 6 - 1 + 1, in one call. The gate is left as it is, since
// RegisterShare still holds it at this point.
void ClearSlots(int fd)
{
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockBase + HasRead;
    fl.l_len = DeniesDelete - HasRead + 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Runs f(first, count) for every run of neighbouring slots in the mask (bit n = slot n),
// while f returns true; false when one did not.
template <typename F>
bool ForEachRun(unsigned mask, F f)
{
    // The mask 0b101110 gives f(1, 3) and then f(5, 1). After a run the loop's own step passes one
    // more slot, which is known to be clear because it ended the run.
    for (int slot = 0; slot < 32; ++slot) {
        if (!((mask >> slot) & 1))
            continue;
        int count = 1;
        while (slot + count < 32 && ((mask >> (slot + count)) & 1))
            ++count;
        if (!f(slot, count))
            return false;
        slot += count;
    }
    return true;
}

// Registers on lockFd; false (and nothing registered) on a conflict. Neighbouring slots
// are locked and looked at in one call each.
bool RegisterShare(int lockFd, int gateFd, unsigned rights, unsigned denies)
{
    // A negative lockFd means that no readable descriptor could be had; sharing then goes
    // unchecked and the open succeeds.
    if (lockFd < 0)
        return true;
    // Waits until another opener has finished its two steps. Without a writable gateFd the
    // registration goes on ungated, and the order of registering first and looking second is what
    // keeps two conflicting openers from both succeeding.
    const bool gated = gateFd >= 0 && SetSlots(gateFd, Gate, 1, F_WRLCK, true);
    // Rights read and write (3) with write denied (2) give own slots 1, 2 and 5: (3 << 1) | (2 <<
    // 4) = 38. The slots to look for are 2, 4 and 5: (3 << 4) | (2 << 1) = 52, so another writer,
    // or a handle that denies reading or writing, is a conflict.
    const unsigned own = (rights << HasRead) | (denies << DeniesRead);
    // What others must not hold: a denial of a right wanted, a right denied.
    const unsigned others = (rights << DeniesRead) | (denies << HasRead);
    bool usable = true;
    // The lambda returns true whatever happens, so each run is tried even after one failed. Read
    // locks let any number of handles register the same slot side by side.
    ForEachRun(own, [&](int slot, int count) {
        usable = SetSlots(lockFd, slot, count, F_RDLCK, false) && usable;
        return true;
    });
    // A file system without these locks leaves sharing unchecked.
    const bool conflict = usable && !ForEachRun(others, [&](int slot, int count) { return !HeldByOther(lockFd, slot, count); });
    if (conflict)
        ClearSlots(lockFd);
    // For a handle open for reading and writing, gateFd is the handle's own descriptor. Without
    // this unlock the gate would stay shut until that handle closed, and later openers would wait
    // for it.
    if (gated)
        SetSlots(gateFd, Gate, 1, F_UNLCK, false);
    return !conflict;
}

// Handles never take the numbers of the standard streams: 0 means no handle to callers.
int AboveStandardStreams(int fd)
{
    // Takes over fd and returns the one to use instead. The duplicate gets the lowest free number
    // from 3 upwards and shares the open file description, so offset, status flags and locks carry
    // over. A negative fd passes through with errno untouched, which lets callers test the result
    // of open afterwards.
    if (fd < 0 || fd > 2)
        return fd;
    const UniqueFd low(fd);
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Opening through /proc/self/fd reaches the same file even when its name has changed or gone.
// Unlike a duplicate, the result is a new open file description with its own access mode, offset
// and locks. It is negative when the file's permissions refuse the wanted flags.
int Reopen(int fd, int flags)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return ::open(proc, flags | O_CLOEXEC);
}

// A short-lived registration for a delete, rename or replace of path.
class ShareProbe {
public:
    // False with 32 (or the given error) when a live handle denies the right.
    bool Take(const QByteArray& native, unsigned right, DWORD conflictError = ERROR_SHARING_VIOLATION)
    {
        // O_NOFOLLOW makes the open fail for a link, and the probe then passes: delete and rename
        // act on the link itself, not on the file it leads to. O_NONBLOCK keeps a FIFO from
        // holding up the call.
        fd_.reset(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd_)
            return true; // not readable: nothing of ours can hold it either way
        struct stat st;
        if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return true;
        // Only the gate is given up when this returns. The registration stays on fd_ for the life
        // of the probe, so callers keep the probe alive until their rename or unlink is done. For
        // RightDelete it holds slot 3 and looks for slot 6, and an opener that denies deletion
        // meanwhile runs into slot 3.
        const UniqueFd gate(Reopen(fd_.get(), O_RDWR));
        const bool ok = RegisterShare(fd_.get(), gate.get(), right, 0);
        if (!ok)
            SetLastError(conflictError);
        return ok;
    }

private:
    UniqueFd fd_;
};

// ---- handles -----------------------------------------------------------------------

struct OpenFile {
    int lockFd = -1; // -1, the handle's own descriptor, or a second one
    bool read = false;
    bool write = false;
    // Set for writers and for handles opened with FILE_WRITE_ATTRIBUTES; SetFileTime asks for it.
    bool attributes = false;
    bool folder = false;
};

// Guards handles. It is held for table work only, and reads and writes run without it, so a slow
// file does not hold up other handles.
std::mutex handleLock;
// The key is the descriptor number, which is also the HFILE value given to callers.
std::unordered_map<int, OpenFile> handles;

// The handle of a folder opened as one (fd): it reads and, with Attributes, sets times
// and attributes only.
HFILE FolderHandle(int fd, bool Attributes)
{
    // The lockFd of -1 keeps folders out of sharing altogether. With read and write both false and
    // folder true, ReadFile and WriteFile answer ERROR_INVALID_FUNCTION.
    std::lock_guard<std::mutex> guard(handleLock);
    handles[fd] = OpenFile{-1, false, false, Attributes, true};
    SetLastError(ERROR_SUCCESS);
    return HFILE(fd);
}

// Hands out a copy, so the caller can work after the lock is released. The copy does not keep the
// descriptor open: a handle must not be closed while another thread still uses it. The last error
// is left to the caller.
bool Lookup(HFILE file, OpenFile* out)
{
    std::lock_guard<std::mutex> guard(handleLock);
    auto it = handles.find(int(file));
    if (it == handles.end())
        return false;
    *out = it->second;
    return true;
}

std::atomic<unsigned> tempCounter{0};

// The process id keeps processes apart and the counter keeps threads apart. With id 4660 the first
// name in "/a" is "/a/.~cp1234-1.tmp". The file lies in the target's own folder, so that it can
// later be renamed or linked into place without crossing file systems.
QString PrivateTempName(const QString& folder)
{
    return folder + QStringLiteral("/.~cp%1-%2.tmp")
                        .arg(QString::number(core::SelfPid(), 16), QString::number(++tempCounter, 16));
}

// The null offsets let copy_file_range move the file positions of both descriptors. If it gives up
// partway, the read and write loop below goes on from exactly that point without repeating or
// skipping data. err is written on failure only.
bool CopyData(int in, int out, int* err)
{
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These errors mean that the kernel or file system cannot copy this pair directly, and the
        // plain loop takes over. Others, such as ENOSPC, would fail there as well and are reported
        // at once.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
            *err = errno;
            return false;
        }
        break;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        // write may take fewer bytes than offered, so the rest of the block is offered again
        // before the next read.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                *err = errno;
                return false;
            }
            done += w;
        }
    }
}

// ---- masks -------------------------------------------------------------------------

enum Token : ushort { Star = 0xF001, DosStar, DosQm, DosDot };

// Turns a mask into tokens with the DOS meanings that depend on the next character. "*.txt"
// becomes DosStar and the literals ".txt"; "*.*" becomes DosStar, DosDot, Star; "foo." ends in
// DosDot. Literals are case-folded here and the name in MatchCompiled, so that the comparison
// ignores case.
std::vector<ushort> CompileMask(const QString& mask)
{
    std::vector<ushort> t;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        const QChar next = i + 1 < mask.size() ? mask[i + 1] : QChar();
        if (c == QLatin1Char('*'))
            t.push_back(next == QLatin1Char('.') ? DosStar : Star);
        else if (c == QLatin1Char('?'))
            t.push_back(DosQm);
        else if (c == QLatin1Char('.') && (next.isNull() || next == QLatin1Char('*') || next == QLatin1Char('?')))
            t.push_back(DosDot);
        else
            t.push_back(c.toCaseFolded().unicode());
    }
    return t;
}

struct Matcher {
    const std::vector<ushort>& mask;
    QString name; // case-folded
    int lastDot;
    // One cell for each pair of mask position and name position: -1 not yet tried, 0 no match, 1
    // match. Without it a mask with several stars would try the same pairs again and again.
    std::vector<signed char> memo;

    // Tells whether the mask from token p on matches the name from character n on, to the end of
    // both. The memo must have been sized for (tokens + 1) times (name length + 1) cells, as
    // MatchCompiled does.
    bool Match(size_t p, int n)
    {
        const int len = int(name.size());
        signed char& m = memo[p * size_t(len + 1) + size_t(n)];
        if (m >= 0)
            return m;
        bool r = false;
        if (p == mask.size()) {
            r = n == len;
        } else {
            const ushort t = mask[p];
            if (t == Star) {
                for (int k = n; k <= len && !r; ++k)
                    r = Match(p + 1, k);
            } else if (t == DosStar) {
                // Anything up to, not including, the last dot of the name.
                const int limit = lastDot >= n ? lastDot : len;
                // For "a.b.txt" the last dot is at 3, so "*.txt" may take up to "a.b" and the
                // literal dot still finds its place. Without a dot at or after n the star may run
                // to the end, which is how "*.*" also matches "README".
                for (int k = n; k <= limit && !r; ++k)
                    r = Match(p + 1, k);
            } else if (t == DosQm) {
                if (n == len || name[n] == QLatin1Char('.')) {
                    size_t q = p;
                    while (q < mask.size() && mask[q] == DosQm)
                        ++q;
                    r = Match(q, n);
                } else {
                    r = Match(p + 1, n + 1);
                }
            } else if (t == DosDot) {
                // A closing dot, or one before a wildcard, may also match the end of the name, so
                // "foo." matches "foo".
                if (n == len)
                    r = Match(p + 1, n);
                else if (name[n] == QLatin1Char('.'))
                    r = Match(p + 1, n + 1);
            } else {
                r = n < len && name[n].unicode() == t && Match(p + 1, n + 1);
            }
        }
        m = r ? 1 : 0;
        return r;
    }
};

bool MatchCompiled(const std::vector<ushort>& mask, const QString& name)
{
    // An empty mask matches no name. FindFirstFile relies on this for a path that ends in a slash.
    if (mask.empty())
        return false;
    Matcher m{mask, name.toCaseFolded(), int(name.lastIndexOf(QLatin1Char('.'))), {}};
    m.memo.assign((mask.size() + 1) * size_t(name.size() + 1), -1);
    return m.Match(0, 0);
}

// ---- searches ----------------------------------------------------------------------

struct Search {
    QString folder;
    // The names as listed when the search began. Files created later do not appear, and files
    // deleted since are passed over by NextEntry.
    std::vector<QString> names;
    size_t next = 0;
    // An entry that has any one of these attributes is left out of the results.
    DWORD skip = 0;
};

// Guards searches and nextSearch. FindNextFile also holds it while it looks at the entry, so the
// steps of different searches run one after another.
std::mutex searchLock;
std::map<int, Search> searches;
int nextSearch = 1;

// Moves s.next past each name it looks at, including the ones it drops, so a following call goes
// on behind them. data is written only for the entry that is returned. The attributes and times
// are read now and not when the folder was listed.
bool NextEntry(Search& s, WIN32_FIND_DATA* data)
{
    while (s.next < s.names.size()) {
        const QString& name = s.names[s.next++];
        // The root is replaced by an empty string, so that "etc" in "/" becomes "/etc" and not
        // "//etc".
        const QString full = (s.folder == QLatin1String("/") ? QString() : s.folder) + QLatin1Char('/') + name;
        Entry e;
        if (!StatEntry(Native(full), &e))
            continue; // went away since the listing
        const DWORD attrs = AttributesOf(e, name);
        if (attrs & s.skip)
            continue;
        FillFrom(e, attrs, data);
        data->dosLastWriteTime = DosDateTimeOf(data->ftLastWriteTime);
        data->cFileName = name;
        return true;
    }
    return false;
}

// ---- mounts ------------------------------------------------------------------------

struct Mount {
    int id = -1;
    QString point;
    QString type;
};

// The mount table writes blanks and similar characters as a backslash and three octal digits:
// "/mnt/my\040disk" becomes "/mnt/my disk". A backslash without three octal digits behind it is
// copied as it stands. Decoding to text waits until the end, because one character may be spread
// over several such bytes.
QString Unescape(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// The nearest existing folder or file on the way to path, resolved.
QString ExistingAncestor(const QString& path)
{
    // With only "/data" in place, "/data/new/file" gives "/data". realpath resolves links on the
    // way, so the result can lie somewhere quite different from the given path. The climb ends at
    // "/" at the latest, so there is always an answer.
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        char resolved[PATH_MAX];
        if (::realpath(Native(p).constData(), resolved))
            return QFile::decodeName(resolved);
        if (p == QLatin1String("/") || p.isEmpty())
            return QStringLiteral("/");
        p = FolderOf(p);
    }
}

// The process's mount table, read again only when the kernel reports a change: a poll on
// the open mountinfo file signals every mount and unmount in the process's namespace.
// Drive checks ask for it on most file operations.
struct MountTable {
    std::mutex lock;
    int fd = -1;
    // The process that opened fd. After a fork the child sees another id here and opens a table of
    // its own.
    pid_t owner = 0;
    bool loaded = false;
    std::vector<Mount> mounts;
};

bool ReadMountTable(int fd, std::vector<Mount>& mounts)
{
    // Goes back to the start, because the same descriptor is read again after each change. The old
    // list is cleared only once the whole text has been read.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    QByteArray text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        text.append(buffer, qsizetype(n));
    }
    mounts.clear();
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // A varying number of optional fields stands before the lone "-", so the type is found
        // from that mark and not by its position. From "25 1 8:1 / /data rw - ext4 /dev/x rw" come
        // the id 25, the point "/data" and the type "ext4". Lines without this shape, such as the
        // empty last one, are skipped.
        const int dash = int(fields.indexOf(QByteArray("-")));
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        bool numbered = false;
        const int id = fields[0].toInt(&numbered);
        mounts.push_back({numbered ? id : -1, Unescape(fields[4]), QString::fromUtf8(fields[dash + 1])});
    }
    return true;
}

// Runs use on the current table; false when it cannot be read.
template <typename Use>
bool WithMountTable(Use use)
{
    // One table serves the whole process, and its lock is held while use runs. The callback must
    // therefore not call WithMountTable again, directly or through FindMount, or it would wait for
    // itself.
    static MountTable table;
    std::lock_guard<std::mutex> guard(table.lock);
    // "self" names the process that opened the file: a forked child opens its own.
    if (table.fd >= 0 && table.owner != core::SelfPid()) {
        ::close(table.fd);
        table.fd = -1;
    }
    if (table.fd < 0) {
        table.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        table.owner = core::SelfPid();
        table.loaded = false;
        if (table.fd < 0)
            return false;
    }
    bool current = table.loaded;
    if (current) {
        // The zero timeout makes this a quick question. Only a result of 0, no event, lets the
        // cached list stand; a reported change and a failed poll both lead to a new read.
        pollfd changed{table.fd, POLLPRI, 0};
        current = ::poll(&changed, 1, 0) == 0;
    }
    if (!current) {
        // loaded stays false after a failed read, so the next call tries again and does not use a
        // list from before the change.
        table.loaded = ReadMountTable(table.fd, table.mounts);
        if (!table.loaded)
            return false;
    }
    use(table.mounts);
    return true;
}

// The mount the kernel names for the nearest existing folder or file on the way to path,
// as ExistingAncestor finds it: one look per step instead of one per path component.
bool MountIdOf(const QString& path, int* id)
{
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        struct statx sx;
        if (::statx(AT_FDCWD, Native(p).constData(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &sx) == 0) {
            // An older kernel may answer statx without the mount id. The caller then finds the
            // mount by comparing paths.
            if (!(sx.stx_mask & STATX_MNT_ID))
                return false;
            *id = int(sx.stx_mnt_id);
            return true;
        }
        if (p == QLatin1String("/") || p.isEmpty())
            return false;
        p = FolderOf(p);
    }
}

// The mount that holds the resolved target: the longest mount point on its way.
bool FindMountOfTarget(const QString& target, Mount* out)
{
    // With "/" and "/home" mounted, "/home/a" fits both, and the longer point wins with 5
    // characters against 1. The slash added in the comparison keeps "/home" from claiming
    // "/home2".
    int best = -1;
    const bool read = WithMountTable([&](const std::vector<Mount>& mounts) {
        for (const Mount& mount : mounts) {
            const QString& point = mount.point;
            const bool inside = point == QLatin1String("/") || target == point ||
                                target.startsWith(point + QLatin1Char('/'));
            // Later mounts over the same point hide earlier ones.
            if (inside && point.size() >= best) {
                best = int(point.size());
                *out = mount;
            }
        }
    });
    return read && best >= 0;
}

bool FindMount(const QString& path, Mount* out)
{
    // Folders that tests let stand for drives of their own: FOLVANE_DRIVES, separated by
    // ':', each the root of a drive of the file system that holds it.
    const QString drives = qEnvironmentVariable("FOLVANE_DRIVES");
    if (drives.isEmpty()) {
        // The id from the kernel is tried first, because it needs no resolving of the path. It
        // finds the row in the table that gives the mount point and the type.
        int id = -1;
        bool found = false;
        auto byId = [&](const std::vector<Mount>& mounts) {
            for (const Mount& mount : mounts) {
                if (mount.id == id) {
                    *out = mount;
                    found = true;
                }
            }
        };
        if (MountIdOf(path, &id) && WithMountTable(byId) && found)
            return true;
        // A mount the table does not show (of another namespace) is placed by its path.
        return FindMountOfTarget(ExistingAncestor(path), out);
    }
    const QString target = ExistingAncestor(path);
    if (!FindMountOfTarget(target, out))
        return false;
    // The real mount has been found by now and supplies the type and id; a matching folder from
    // the list replaces only the point. With "/srv" mounted and "/srv/a" listed, "/srv/a/x"
    // belongs to the drive "/srv/a" with the file system of "/srv". A folder shorter than the real
    // mount point does not count.
    int best = int(out->point.size());
    for (const QString& entry : drives.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QString point = entry;
        while (point.size() > 1 && point.endsWith(QLatin1Char('/')))
            point.chop(1);
        const bool inside = target == point || target.startsWith(point + QLatin1Char('/'));
        if (inside && point.size() >= best) {
            best = int(point.size());
            out->point = point;
        }
    }
    return true;
}

} // namespace

// ---- handles -----------------------------------------------------------------------

HFILE CreateFile(const QString& path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                 DWORD flagsAndAttributes)
{
    // The steps build on each other: check the arguments, open or create the file, look at what
    // was really opened, register the share, and only then truncate and enter the handle in the
    // table. Until that last step the descriptors are held by UniqueFd, so an early return needs
    // no cleanup of its own.
    if (!ValidPath(path))
        return INVALID_HFILE;
    // GENERIC_ALL asks for reading, writing and deleting. MAXIMUM_ALLOWED is taken as a wish to
    // read only.
    const bool wantRead = desiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA | MAXIMUM_ALLOWED);
    const bool wantWrite = desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    const bool wantDelete = desiredAccess & (DELETE | GENERIC_ALL);
    const bool wantAttributes = wantWrite || (desiredAccess & FILE_WRITE_ATTRIBUTES);
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !wantWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HFILE;
    }
    const QByteArray native = Native(path);
    const bool creates = creationDisposition != OPEN_EXISTING && creationDisposition != TRUNCATE_EXISTING;

    // A plain open learns all it needs from the file it opened.
    const bool plainOpen = creationDisposition == OPEN_EXISTING && !wantWrite;
    struct stat st;
    bool existed = !plainOpen && ::stat(native.constData(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        // Among folders, only OPEN_ALWAYS without write access gets past this test, and it needs
        // FILE_FLAG_BACKUP_SEMANTICS. OPEN_EXISTING without write access skipped the look above
        // and is dealt with after the open.
        if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || wantWrite || creationDisposition == CREATE_NEW ||
            creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) {
            SetLastError(creationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
            return INVALID_HFILE;
        }
        int fd = AboveStandardStreams(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd < 0) {
            SetLastErrorFromErrno(path);
            return INVALID_HFILE;
        }
        return FolderHandle(fd, wantAttributes);
    }
    // Saves a useless open. The O_EXCL below decides the matter when the file appears after this
    // look.
    if (existed && creationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HFILE;
    }
    // The read-only attribute refuses writers, the superuser too.
    if (existed && ReadOnly(st) &&
        (wantWrite || creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HFILE;
    }

    // Never blocks in open (a FIFO put in place of a file would wait for a writer).
    int mode = (wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY) | O_NONBLOCK;
    // The process's umask still takes bits away from these modes. When both attributes are given,
    // read-only wins over encrypted.
    const mode_t createMode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY)    ? 0444
                              : (flagsAndAttributes & FILE_ATTRIBUTE_ENCRYPTED) ? 0600
                                                                                : 0664;
    int opened = -1;
    bool created = false;
    // Opening and creating are separate attempts, so that created tells for certain whether this
    // call made the file. When another process creates it between the two, the second open gives
    // EEXIST and the next round opens that file. The limit also ends the loop for a dangling link,
    // which gives ENOENT and then EEXIST in each round.
    for (int attempt = 0; attempt < 100 && opened < 0; ++attempt) {
        if (creationDisposition == CREATE_NEW) {
            opened = ::open(native.constData(), mode | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
            created = opened >= 0;
            break;
        }
        opened = ::open(native.constData(), mode | O_CLOEXEC);
        if (opened >= 0 || errno != ENOENT || !creates)
            break;
        opened = ::open(native.constData(), mode | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        created = opened >= 0;
        if (opened < 0 && errno != EEXIST)
            break;
    }
    UniqueFd fd(AboveStandardStreams(opened));
    if (!fd) {
        // A FIFO without a reader.
        if (errno == ENXIO)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            SetLastErrorFromErrno(path);
        return INVALID_HFILE;
    }
    // Set anew from what the open did, since the earlier look may be out of date and a plain open
    // skipped it. Truncation and the final ERROR_ALREADY_EXISTS depend on it.
    existed = !created;
    if (::fstat(fd.get(), &st) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HFILE;
    }
    if (plainOpen && S_ISDIR(st.st_mode) && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
        ::fcntl(fd.get(), F_SETFL, 0);
        return FolderHandle(fd.release(), wantAttributes);
    }
    // Pipes and sockets are no files of the system: whoever holds their other end could
    // keep a reader or writer waiting for ever.
    if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HFILE;
    }
    // The open set no other status flag.
    ::fcntl(fd.get(), F_SETFL, 0);
    // The comparisons with O_WRONLY and O_RDWR below need the bare access mode.
    mode &= ~O_NONBLOCK;

    // Write-only handles register their share on a second, readable descriptor.
    UniqueFd ownLock(mode == O_WRONLY ? Reopen(fd.get(), O_RDONLY) : -1);
    const int lockFd = mode == O_WRONLY ? ownLock.get() : fd.get();
    // The gate is an exclusive lock and needs a writable descriptor. A handle open for both serves
    // itself; for others the file is opened once more, and if that is refused the registration
    // runs without a gate.
    const UniqueFd ownGate(mode == O_RDWR ? -1 : Reopen(fd.get(), O_RDWR));
    const int gateFd = mode == O_RDWR ? fd.get() : ownGate.get();
    // A reader that shares only reading gets rights 1 and denies 6, writing and deleting. Any
    // later handle that wants either of those is then refused.
    const unsigned rights = (wantRead ? RightRead : 0) | (wantWrite ? RightWrite : 0) | (wantDelete ? RightDelete : 0);
    // A handle for attributes only takes part in no sharing, as on Windows.
    const unsigned denies = rights == 0 ? 0
                                        : ((shareMode & FILE_SHARE_READ) ? 0 : RightRead) |
                                              ((shareMode & FILE_SHARE_WRITE) ? 0 : RightWrite) |
                                              ((shareMode & FILE_SHARE_DELETE) ? 0 : RightDelete);
    if (!RegisterShare(lockFd, gateFd, rights, denies)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HFILE;
    }
    // Truncation waits for the share check: a held file keeps its contents.
    if (existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) &&
        ::ftruncate(fd.get(), 0) != 0) {
        SetLastErrorFromErrno(errno, path);
        return INVALID_HFILE;
    }
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const int handle = fd.release();
    {
        std::lock_guard<std::mutex> guard(handleLock);
        // A write-only handle hands its second descriptor over to the table here. If it closed on
        // return, the share registration would go with it while the handle was still in use.
        handles[handle] = OpenFile{lockFd == handle ? handle : ownLock.release(), wantRead, wantWrite, wantAttributes, false};
    }
    // The call has succeeded in both cases. ERROR_ALREADY_EXISTS tells the caller of CREATE_ALWAYS
    // or OPEN_ALWAYS that the file was there before.
    SetLastError(existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return HFILE(handle);
}

bool CloseHandle(HFILE file)
{
    OpenFile f;
    {
        // The entry goes before the descriptor is closed. The other way round, another thread
        // could open a file, receive the same number and have its new entry erased here.
        std::lock_guard<std::mutex> guard(handleLock);
        auto it = handles.find(int(file));
        if (it == handles.end())
            return Fail(ERROR_INVALID_HANDLE);
        f = it->second;
        handles.erase(it);
    }
    if (f.lockFd != int(file))
        UniqueFd(f.lockFd).reset();
    // close can bring up a write error that was held back until now, so its result is reported.
    // The handle is gone from the table in either case and must not be closed a second time.
    if (!UniqueFd(int(file)).close())
        return FailErrno(QString());
    return true;
}

// Compares with the effective user, the one whose rights the process uses for files.
bool IsOwnRegularFile(HFILE file, const QString& path)
{
    DWORD owner = 0;
    return GetRegularFileOwner(file, path, &owner) && owner == DWORD(::geteuid());
}

bool GetRegularFileOwner(HFILE file, const QString& path, DWORD* userId)
{
    // Checks that the open file is still the one the path names, by device and inode. lstat makes
    // a link at that name fail, even one that leads to the very same file. A false result does not
    // set the last error.
    struct stat opened, named;
    if (::fstat(int(file), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::lstat(Native(path).constData(), &named) != 0 || !S_ISREG(named.st_mode) ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return false;
    if (userId)
        *userId = DWORD(opened.st_uid);
    return true;
}

bool ReadFile(HFILE file, void* buffer, DWORD count, DWORD* read)
{
    if (read)
        *read = 0;
    OpenFile f;
    if (!Lookup(file, &f))
        return Fail(ERROR_INVALID_HANDLE);
    if (f.folder)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!f.read)
        return Fail(ERROR_ACCESS_DENIED);
    // Reads on until the buffer is full or the file ends, so a short count with a true result
    // means the end of the file; at the end itself it is 0. On an error read stays 0, although
    // part of the buffer may already be filled.
    DWORD done = 0;
    while (done < count) {
        ssize_t n = ::read(int(file), static_cast<char*>(buffer) + done, count - done);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FailErrno(QString());
        }
        done += DWORD(n);
    }
    if (read)
        *read = done;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool WriteFile(HFILE file, const void* buffer, DWORD count, DWORD* written)
{
    if (written)
        *written = 0;
    OpenFile f;
    if (!Lookup(file, &f))
        return Fail(ERROR_INVALID_HANDLE);
    if (f.folder)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!f.write)
        return Fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    while (done < count) {
        ssize_t n = ::write(int(file), static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Unlike ReadFile, a failed write reports the bytes that did go out, for instance
            // those written before the disk filled up.
            if (written)
                *written = done;
            return FailErrno(QString());
        }
        done += DWORD(n);
    }
    if (written)
        *written = done;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool SetFilePointerEx(HFILE file, qint64 distance, qint64* newPosition, DWORD moveMethod)
{
    OpenFile f;
    if (!Lookup(file, &f))
        return Fail(ERROR_INVALID_HANDLE);
    if (moveMethod > FILE_END)
        return Fail(ERROR_INVALID_PARAMETER);
    const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(int(file), off_t(distance), whence);
    // lseek answers EINVAL for a position before the start of the file. A position behind the end
    // is accepted, and the file grows only when something is written there or SetEndOfFile is
    // called.
    if (pos < 0)
        return Fail(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
    if (newPosition)
        *newPosition = qint64(pos);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool GetFileSizeEx(HFILE file, qint64* size)
{
    OpenFile f;
    if (!Lookup(file, &f))
        return Fail(ERROR_INVALID_HANDLE);
    struct stat st;
    if (::fstat(int(file), &st) != 0)
        return FailErrno(QString());
    *size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    return true;
}

bool SetEndOfFile(HFILE file)
{
    OpenFile f;
    if (!Lookup(file, &f))
        return Fail(ERROR_INVALID_HANDLE);
    if (!f.write)
        return Fail(ERROR_ACCESS_DENIED);
    // Moving by 0 from the current place just reads the position. The file is cut there, or
    // extended with zeros when the position lies behind its end.
    off_t pos = ::lseek(int(file), 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(int(file), pos) != 0)
        return FailErrno(QString());
    return true;
}

bool FlushFileBuffers(HFILE file)
{
    OpenFile f;
    if (!Lookup(file, &f))
        return Fail(ERROR_INVALID_HANDLE);
    if (!f.write)
        return Fail(ERROR_ACCESS_DENIED);
    if (::fsync(int(file)) != 0)
        return FailErrno(QString());
    return true;
}

bool GetFileTime(HFILE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    OpenFile f;
    if (!Lookup(file, &f))
        return Fail(ERROR_INVALID_HANDLE);
    Entry e;
    if (!StatHandle(int(file), &e))
        return FailErrno(QString());
    if (creation)
        *creation = e.creation;
    if (lastAccess)
        *lastAccess = FromTimespec(e.st.st_atim);
    if (lastWrite)
        *lastWrite = FromTimespec(e.st.st_mtim);
    return true;
}

bool GetFileInformationByHandle(HFILE file, BY_HANDLE_FILE_INFORMATION* info)
{
    OpenFile f;
    if (!Lookup(file, &f))
        return Fail(ERROR_INVALID_HANDLE);
    Entry e;
    if (!StatHandle(int(file), &e))
        return FailErrno(QString());
    const std::uint64_t device = std::uint64_t(e.st.st_dev);
    const std::uint64_t index = std::uint64_t(e.st.st_ino);
    const std::uint64_t size = S_ISDIR(e.st.st_mode) ? 0 : std::uint64_t(e.st.st_size);
    // The handle carries no name, so the empty one passed here means that HIDDEN is not reported,
    // even for a dot file.
    info->dwFileAttributes = AttributesOf(e, QString());
    info->ftCreationTime = e.creation;
    info->ftLastAccessTime = FromTimespec(e.st.st_atim);
    info->ftLastWriteTime = FromTimespec(e.st.st_mtim);
    // Folds the 64-bit device number into 32 bits: 0x100000802 becomes 0x802 ^ 1 = 0x803.
    // GetVolumeInformation folds in the same way. The two index halves together are the inode
    // number.
    info->dwVolumeSerialNumber = DWORD(device ^ (device >> 32));
    info->nFileSizeHigh = DWORD(size >> 32);
    info->nFileSizeLow = DWORD(size);
    info->nFileIndexHigh = DWORD(index >> 32);
    info->nFileIndexLow = DWORD(index);
    return true;
}

// The creation time is accepted and ignored, since Linux has no call to set a file's birth time.
bool SetFileTime(HFILE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    OpenFile f;
    if (!Lookup(file, &f))
        return Fail(ERROR_INVALID_HANDLE);
    if (!f.attributes)
        return Fail(ERROR_ACCESS_DENIED);
    struct timespec times[2];
    // UTIME_OMIT leaves a time as it is, so a null argument changes nothing. The seconds beside it
    // need no value, because the kernel does not look at them then.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess)
        times[0] = ToTimespec(*lastAccess);
    if (lastWrite)
        times[1] = ToTimespec(*lastWrite);
    if (::futimens(int(file), times) != 0)
        return FailErrno(QString());
    return true;
}

// ---- whole files -------------------------------------------------------------------

DWORD ReadFileUncached(const QString& path, QByteArray& bytes, qint64 limit)
{
    // Returns 0 with the whole content in bytes, or an error with bytes empty; a partial content
    // is not handed out. Failures also set the last error to the returned number.
    bytes.clear();
    if (!ValidPath(path))
        return GetLastError();
    const QByteArray native = Native(path);
    // Opened without blocking, so that a FIFO in place of the file never holds the reader.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    int opened = ::open(native.constData(), kFlags | O_DIRECT);
    // Some file systems refuse O_DIRECT at the open. The file is then read through the cache,
    // which gives the same bytes.
    if (opened < 0 && errno == EINVAL)
        opened = ::open(native.constData(), kFlags);
    if (opened < 0) {
        SetLastErrorFromErrno(errno, path);
        return GetLastError();
    }
    const UniqueFd fd(AboveStandardStreams(opened));
    if (!fd) {
        SetLastErrorFromErrno(errno, path);
        return GetLastError();
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        SetLastErrorFromErrno(errno, path);
        return GetLastError();
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return ERROR_ACCESS_DENIED;
    }
    // Starts from the flags the descriptor really has, so that taking O_NONBLOCK away keeps
    // O_DIRECT if the open got it.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) {
        flags &= ~O_NONBLOCK;
        ::fcntl(fd.get(), F_SETFL, flags);
    }
    // A read past the cache wants a buffer, an offset and a length on block bounds.
    constexpr std::size_t kBlock = std::size_t(1) << 16;
    struct Freer {
        void operator()(void* p) const { std::free(p); }
    };
    const std::unique_ptr<void, Freer> buffer(std::aligned_alloc(4096, kBlock));
    if (!buffer) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.get(), kBlock);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A file system that refuses the bounds here (a short block before the end)
            // goes on through its cache.
            if (errno == EINVAL && flags >= 0 && (flags & O_DIRECT)) {
                // The failed read did not move the position, so the next round goes on at the same
                // offset. With the flag gone this branch cannot be taken again, and a second
                // EINVAL is reported as an error.
                flags &= ~O_DIRECT;
                if (::fcntl(fd.get(), F_SETFL, flags) == 0)
                    continue;
            }
            const int err = errno;
            bytes.clear();
            SetLastErrorFromErrno(err, path);
            return GetLastError();
        }
        // Tested before the block is added, so bytes does not grow past limit. With a limit of
        // 100000, a second full block would make 131072 and ends the read; a file of exactly limit
        // bytes passes.
        if (bytes.size() + n > limit) {
            bytes.clear();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        bytes.append(static_cast<const char*>(buffer.get()), qsizetype(n));
    }
}

bool CopyFile(const QString& existing, const QString& target, bool failIfExists)
{
    if (!ValidPath(existing) || !ValidPath(target))
        return false;
    // Sharing only reading keeps writers that go through CreateFile out while the data is copied,
    // and it fails if one has the file open already.
    HFILE source = CreateFile(existing, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (source == INVALID_HFILE)
        return false;
    struct Closer {
        HFILE h;
        ~Closer()
        {
            // CloseHandle may set the last error itself, and the caller should see the reason why
            // the copy failed.
            DWORD keep = GetLastError();
            CloseHandle(h);
            SetLastError(keep);
        }
    } closer{source};
    struct stat src;
    if (::fstat(int(source), &src) != 0)
        return FailErrno(existing);
    // A device (a link to /dev/zero put in place of a file) would be read without end.
    if (!S_ISREG(src.st_mode))
        return Fail(ERROR_ACCESS_DENIED);

    const QByteArray targetNative = Native(target);
    struct stat dst;
    // lstat looks at the name itself. When the target is a link, the rename at the end replaces
    // the link and leaves the file it points to untouched.
    const bool replacing = ::lstat(targetNative.constData(), &dst) == 0;
    if (replacing) {
        if (failIfExists)
            return Fail(ERROR_FILE_EXISTS);
        if (S_ISDIR(dst.st_mode) || ReadOnly(dst))
            return Fail(ERROR_ACCESS_DENIED);
        // The same device and inode mean that both paths name one file, possibly through hard
        // links.
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
            return Fail(ERROR_SHARING_VIOLATION);
    }

    // The copy is made under a private name beside the target and published whole.
    const QString temp = PrivateTempName(FolderOf(target));
    const QByteArray tempNative = Native(temp);
    UniqueFd out(::open(tempNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664));
    if (!out)
        return FailErrno(target);
    int err = 0;
    bool ok = CopyData(int(source), out.get(), &err);
    if (ok && replacing && S_ISREG(dst.st_mode)) {
        // A replaced file keeps its access rights, as its access list stays on Windows.
        acl_t acl = acl_get_file(targetNative.constData(), ACL_TYPE_ACCESS);
        // Where access lists cannot be read or set, the plain permission bits are carried over
        // instead.
        if (!acl || acl_set_fd(out.get(), acl) != 0)
            ::fchmod(out.get(), dst.st_mode & 0777);
        if (acl)
            acl_free(acl);
    }
    // A read-only source gives a read-only copy. This comes after the access rights above, which
    // could otherwise bring write bits back. The open descriptor keeps working whatever the mode
    // says.
    if (ok && !(src.st_mode & S_IWUSR)) {
        struct stat st;
        ok = ::fstat(out.get(), &st) == 0 && ::fchmod(out.get(), st.st_mode & ~mode_t(0222)) == 0;
        err = errno;
    }
    // Set after the data is in place, since each write would move the modification time again.
    if (ok) {
        struct timespec times[2] = {src.st_atim, src.st_mtim};
        ok = ::futimens(out.get(), times) == 0;
        err = errno;
    }
    // Closing comes before publishing, because some file systems report a failed write only at
    // this point. An earlier failure keeps its own error.
    if (!out.close() && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tempNative.constData());
        return FailErrno(target, err);
    }

    if (failIfExists) {
        // link() creates the name or fails with EEXIST, atomically, also over NFS.
        int r = ::link(tempNative.constData(), targetNative.constData());
        err = errno;
        // These errors mean that a hard link cannot be made here, as on file systems without them.
        // The rename that refuses to replace is tried instead; when it succeeds, the temporary
        // name is already gone and needs no unlink.
        if (r != 0 && (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV)) {
            r = ::renameat2(AT_FDCWD, tempNative.constData(), AT_FDCWD, targetNative.constData(), RENAME_NOREPLACE);
            err = errno;
            if (r == 0)
                return true;
            // EINVAL says that the file system does not know the no-replace flag. The target is
            // then looked up, and an existing one is reported as EEXIST.
            if (err == EINVAL) {
                if (::lstat(targetNative.constData(), &dst) == 0) {
                    err = EEXIST;
                } else {
                    r = ::rename(tempNative.constData(), targetNative.constData());
                    err = errno;
                    if (r == 0)
                        return true;
                }
            }
        }
        ::unlink(tempNative.constData());
        // link left the file with two names, and the unlink above removed the private one. After a
        // failure that same unlink was the cleanup.
        if (r == 0)
            return true;
        return err == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailErrno(target, err);
    }

    // A live handle that denies writing stops the replacement. The probe lives to the end of the
    // function, so its registration covers the rename. The rename swaps the name in one step:
    // others find the old file or the complete new one.
    ShareProbe probe;
    if (!probe.Take(targetNative, RightWrite)) {
        ::unlink(tempNative.constData());
        return false;
    }
    if (::rename(tempNative.constData(), targetNative.constData()) != 0) {
        err = errno;
        ::unlink(tempNative.constData());
        return FailErrno(target, err);
    }
    return true;
}

bool MoveFile(const QString& existing, const QString& target)
{
    return MoveFileEx(existing, target, 0);
}

bool MoveFileEx(const QString& existing, const QString& target, DWORD flags)
{
    if (!ValidPath(existing) || !ValidPath(target))
        return false;
    const QByteArray from = Native(existing);
    const QByteArray to = Native(target);
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return FailErrno(existing);
    const bool folder = S_ISDIR(st.st_mode);
    ShareProbe source;
    // Folders take part in no sharing, so they are not probed. The probe is declared outside the
    // condition so that its registration lasts through the rename.
    if (!folder && !source.Take(from, RightDelete))
        return false;

    const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    int r;
    if (replace) {
        struct stat dst;
        ShareProbe held;
        if (::lstat(to.constData(), &dst) == 0) {
            // Both names already lead to the same file. rename would do nothing in this case
            // either, so the call reports success and changes nothing.
            if (dst.st_dev == st.st_dev && dst.st_ino == st.st_ino)
                return true;
            if (folder || S_ISDIR(dst.st_mode) || ReadOnly(dst))
                return Fail(ERROR_ACCESS_DENIED);
            // A target in use gives ERROR_ACCESS_DENIED here, whereas a source in use gives
            // ERROR_SHARING_VIOLATION above.
            if (!held.Take(to, RightDelete, ERROR_ACCESS_DENIED))
                return false;
        }
        r = ::rename(from.constData(), to.constData());
    } else {
        r = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without a no-replace rename.
            if (!folder) {
                // link refuses an existing target by itself, so the two calls do for files what
                // the no-replace rename would have done. Folders cannot be hard-linked and take
                // the other branch.
                r = ::link(from.constData(), to.constData());
                if (r == 0)
                    ::unlink(from.constData());
            } else {
                struct stat dst;
                if (::lstat(to.constData(), &dst) == 0) {
                    // Set by hand so that the shared error handling below turns it into
                    // ERROR_ALREADY_EXISTS.
                    errno = EEXIST;
                    r = -1;
                } else {
                    r = ::rename(from.constData(), to.constData());
                }
            }
        }
    }
    if (r == 0)
        return true;
    const int err = errno;
    if (err == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !folder) {
        if (!CopyFile(existing, target, !replace))
            return false;
        return DeleteFile(existing);
    }
    if (err == EEXIST || err == ENOTEMPTY)
        return Fail(replace ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
    if (err == ENOTDIR || err == EISDIR)
        return Fail(ERROR_ACCESS_DENIED);
    return FailErrno(target, err);
}

bool DeleteFile(const QString& path)
{
    if (!ValidPath(path))
        return false;
    const QByteArray native = Native(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return FailErrno(path);
    // lstat and unlink both act on the name itself, so deleting a link leaves its target alone,
    // and a read-only target does not prevent it. A read-only file has to be made writable with
    // SetFileAttributes first.
    if (S_ISDIR(st.st_mode) || ReadOnly(st))
        return Fail(ERROR_ACCESS_DENIED);
    ShareProbe probe;
    if (!probe.Take(native, RightDelete))
        return false;
    if (::unlink(native.constData()) != 0)
        return FailErrno(path);
    return true;
}

bool CreateDirectory(const QString& path)
{
    if (!ValidPath(path))
        return false;
    if (::mkdir(Native(path).constData(), 0775) == 0)
        return true;
    // Whatever already has this name, file or folder, gives ERROR_ALREADY_EXISTS. Missing parent
    // folders are not created and give ERROR_PATH_NOT_FOUND.
    return errno == EEXIST ? Fail(ERROR_ALREADY_EXISTS) : FailErrno(path);
}

bool RemoveDirectory(const QString& path)
{
    if (!ValidPath(path))
        return false;
    const QByteArray native = Native(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return FailErrno(path);
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder goes by itself, whatever the folder holds.
        struct stat target;
        if (::stat(native.constData(), &target) != 0 || !S_ISDIR(target.st_mode))
            return Fail(ERROR_DIRECTORY);
        // FailErrno returns false, so a failed unlink sets the error and makes the whole
        // expression false.
        return ::unlink(native.constData()) == 0 || FailErrno(path);
    }
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_DIRECTORY);
    if (::rmdir(native.constData()) == 0)
        return true;
    if (errno == ENOTEMPTY || errno == EEXIST)
        return Fail(ERROR_DIR_NOT_EMPTY);
    return FailErrno(path);
}

DWORD GetFileAttributes(const QString& path)
{
    if (!ValidPath(path))
        return INVALID_FILE_ATTRIBUTES;
    Entry e;
    if (!StatEntry(Native(path), &e)) {
        SetLastErrorFromErrno(path);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(e, NameOf(path));
}

bool SetFileAttributes(const QString& path, DWORD attributes)
{
    if (!ValidPath(path))
        return false;
    const QByteArray native = Native(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return FailErrno(path);
    // The read-only attribute is the one setting with an effect, and for regular files only.
    // Folders and others report success unchanged. stat follows links, so for a link the target's
    // mode changes.
    if (!S_ISREG(st.st_mode))
        return true;
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        // Takes the write bit from owner, group and others: 0664 becomes 0444.
        mode &= ~mode_t(0222);
    } else if (!(mode & S_IWUSR)) {
        // From 0444 this gives 0644. Where the folder is writable for its group and carries the
        // set-group-ID bit, it gives 0664.
        mode |= S_IWUSR;
        // In a shared folder the group may write again, as it could before.
        struct stat parent;
        if (::stat(Native(FolderOf(path)).constData(), &parent) == 0 && (parent.st_mode & S_ISGID) &&
            (parent.st_mode & S_IWGRP) && (mode & S_IRGRP))
            mode |= S_IWGRP;
    }
    // chmod is left out when nothing would change, because it fails for a user who does not own
    // the file.
    if (mode != (st.st_mode & 07777) && ::chmod(native.constData(), mode) != 0)
        return FailErrno(path);
    return true;
}

bool GetFileAttributesEx(const QString& path, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    if (!ValidPath(path))
        return false;
    Entry e;
    if (!StatEntry(Native(path), &e))
        return FailErrno(path);
    FillFrom(e, AttributesOf(e, NameOf(path)), data);
    return true;
}

bool GetFileAttributesExOrMissing(const QString& path, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    if (!ValidPath(path))
        return false;
    Entry e;
    // Gives ERROR_FILE_NOT_FOUND for any missing entry, without the extra look at the parent
    // folder that FailErrno makes. A caller that must tell a missing folder apart uses
    // GetFileAttributesEx.
    if (!StatEntry(Native(path), &e))
        return errno == ENOENT ? Fail(ERROR_FILE_NOT_FOUND) : FailErrno(path);
    FillFrom(e, AttributesOf(e, NameOf(path)), data);
    return true;
}

// ---- DOS date-times ----------------------------------------------------------------

bool FileTimeToDosDateTime(const FILETIME& local, WORD* dosDate, WORD* dosTime)
{
    SYSTEMTIME t;
    // The year has 7 bits counted from 1980, so 2107 is the last one that fits. For 2024-03-05
    // 14:30:21 the date is (44 << 9) | (3 << 5) | 5 = 0x5865 and the time (14 << 11) | (30 << 5) |
    // 10 = 0x73CA. Seconds are stored in steps of two, so the odd one is lost.
    if (!FileTimeToSystemTime(local, t) || t.wYear < 1980 || t.wYear > 2107)
        return Fail(ERROR_INVALID_PARAMETER);
    *dosDate = WORD(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
    *dosTime = WORD((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
    return true;
}

bool DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* local)
{
    SYSTEMTIME t;
    t.wYear = WORD((dosDate >> 9) + 1980);
    t.wMonth = WORD((dosDate >> 5) & 15);
    t.wDay = WORD(dosDate & 31);
    t.wHour = WORD(dosTime >> 11);
    t.wMinute = WORD((dosTime >> 5) & 63);
    t.wSecond = WORD((dosTime & 31) * 2);
    // The bit fields can hold more than a clock shows: 31 in the seconds field means 62. From
    // 0x73CA come 14:30:20, the even second below the original.
    if (t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 || !SystemTimeToFileTime(t, *local))
        return Fail(ERROR_INVALID_PARAMETER);
    return true;
}

// The date is in the upper half, so comparing two results as numbers compares their times: 0x5865
// and 0x73CA give 0x586573CA. A time that cannot be expressed gives 0, which callers have to treat
// as no date.
DWORD DosDateTimeOf(const FILETIME& utc)
{
    FILETIME local;
    WORD d = 0, t = 0;
    if (!FileTimeToLocalFileTime(utc, local) || !FileTimeToDosDateTime(local, &d, &t))
        return 0;
    return (DWORD(d) << 16) | t;
}

// ---- searches ----------------------------------------------------------------------

bool MatchFileMask(const QString& name, const QString& mask)
{
    // Compiles the mask on each call. FindFirstFile compiles it once for the whole folder instead.
    return MatchCompiled(CompileMask(mask), name);
}

HFIND FindFirstFile(const QString& pathMask, WIN32_FIND_DATA* data, DWORD skipAttributes)
{
    if (!ValidPath(pathMask, true))
        return INVALID_HFIND;
    const QString folder = FolderOf(pathMask);
    const QString mask = pathMask.mid(pathMask.lastIndexOf(QLatin1Char('/')) + 1);
    // Wildcards are allowed in the last part of the path only.
    if (folder.contains(QLatin1Char('*')) || folder.contains(QLatin1Char('?'))) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HFIND;
    }
    const std::vector<ushort> compiled = CompileMask(mask);
    DIR* dir = ::opendir(Native(folder).constData());
    if (!dir) {
        // A missing folder is always ERROR_PATH_NOT_FOUND here; ERROR_FILE_NOT_FOUND is kept for a
        // folder in which nothing matched.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, folder));
        return INVALID_HFIND;
    }
    Search s;
    s.folder = folder;
    s.skip = skipAttributes;
    std::vector<std::pair<QString, QString>> found; // upper-cased name, name
    while (struct dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        const bool dots = name == QLatin1String(".") || name == QLatin1String("..");
        if (dots && folder == QLatin1String("/"))
            continue;
        // The keys 1 and 2 put "." and ".." ahead of ordinary names. The others sort by their
        // upper-cased form, and names that differ only in case then sort by the name itself, so
        // the order does not depend on the file system.
        if (MatchCompiled(compiled, name))
            found.emplace_back(dots ? QString(name.size() == 1 ? QChar(1) : QChar(2)) : name.toUpper(), name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    for (auto& f : found)
        s.names.push_back(f.second);
    // The first entry is fetched before the search is entered in the table, so a search without
    // results leaves no handle to close.
    if (!NextEntry(s, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HFIND;
    }
    std::lock_guard<std::mutex> guard(searchLock);
    int h = nextSearch++;
    // Starts over at 1 long before the number could overflow; 0 is not given out.
    if (nextSearch >= 0x7FFFFFF0)
        nextSearch = 1;
    searches[h] = std::move(s);
    SetLastError(ERROR_SUCCESS);
    return HFIND(h);
}

bool FindNextFile(HFIND find, WIN32_FIND_DATA* data)
{
    std::lock_guard<std::mutex> guard(searchLock);
    auto it = searches.find(int(find));
    if (it == searches.end())
        return Fail(ERROR_INVALID_HANDLE);
    // The search stays in the table after its last entry, and further calls give
    // ERROR_NO_MORE_FILES again until FindClose removes it.
    if (!NextEntry(it->second, data))
        return Fail(ERROR_NO_MORE_FILES);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool FindClose(HFIND find)
{
    std::lock_guard<std::mutex> guard(searchLock);
    if (searches.erase(int(find)) == 0)
        return Fail(ERROR_INVALID_HANDLE);
    return true;
}

// ---- drives ------------------------------------------------------------------------

UINT DriveTypeOfFileSystem(const QString& fsType)
{
    static const char* const remote[] = {"nfs",  "nfs4",      "cifs", "smb3",   "smb2",  "smbfs", "ncpfs", "afs",
                                         "9p",   "ceph",      "glusterfs", "lustre", "gpfs", "davfs", "coda", "sshfs",
                                         "fuse.sshfs", "fuse.s3fs", "fuse.rclone", "fuse.glusterfs", "fuse.davfs2",
                                         "fuse.gvfsd-fuse", "fuse.smbnetfs", "fuse.cephfs"};
    // Whole names are compared, without regard to case. A type that is not listed counts as a
    // fixed drive, other FUSE file systems included; an empty type is DRIVE_UNKNOWN.
    const QString t = fsType.toLower();
    for (const char* r : remote)
        if (t == QLatin1String(r))
            return DRIVE_REMOTE;
    if (t == QLatin1String("iso9660") || t == QLatin1String("udf"))
        return DRIVE_CDROM;
    return t.isEmpty() ? DRIVE_UNKNOWN : DRIVE_FIXED;
}

QString GetVolumePathName(const QString& path)
{
    // The path need not exist, because FindMount works from its nearest existing ancestor. The
    // result ends in exactly one added slash, or is "/" as it stands.
    Mount m;
    if (path.isEmpty() || !FindMount(path, &m)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    return m.point.endsWith(QLatin1Char('/')) ? m.point : m.point + QLatin1Char('/');
}

UINT GetDriveType(const QString& path)
{
    Mount m;
    if (path.isEmpty() || !FindMount(path, &m))
        return DRIVE_NO_ROOT_DIR;
    return DriveTypeOfFileSystem(m.type);
}

bool GetVolumeInformation(const QString& path, QString* label, DWORD* serial, QString* fileSystem)
{
    Mount m;
    if (path.isEmpty() || !FindMount(path, &m))
        return Fail(ERROR_PATH_NOT_FOUND);
    struct statfs fs;
    struct stat st;
    const QByteArray point = Native(m.point);
    // The serial comes from the root's device; without it one look tells the drive is there.
    if (::statfs(point.constData(), &fs) != 0 || (serial && ::stat(point.constData(), &st) != 0))
        return FailErrno(m.point);
    // The label is always empty. Each of the three results may be null when the caller does not
    // want it.
    if (label)
        label->clear();
    if (serial)
        *serial = DWORD(st.st_dev ^ (quint64(st.st_dev) >> 32));
    if (fileSystem)
        *fileSystem = m.type;
    return true;
}

namespace {

bool StatVolume(const QString& path, struct statvfs* vfs)
{
    if (path.isEmpty())
        return Fail(ERROR_PATH_NOT_FOUND);
    // Lets callers ask about the space for a file or folder that is yet to be created.
    const QString at = ExistingAncestor(path);
    return ::statvfs(Native(at).constData(), vfs) == 0 || FailErrno(at);
}

} // namespace

bool GetDiskFreeSpaceEx(const QString& path, quint64* freeToCaller, quint64* total, quint64* totalFree)
{
    struct statvfs vfs;
    if (!StatVolume(path, &vfs))
        return false;
    // f_bavail leaves out the blocks reserved for the superuser, while f_bfree counts them, so
    // freeToCaller can be smaller than totalFree. Both count in units of f_frsize.
    if (freeToCaller)
        *freeToCaller = quint64(vfs.f_bavail) * vfs.f_frsize;
    if (total)
        *total = quint64(vfs.f_blocks) * vfs.f_frsize;
    if (totalFree)
        *totalFree = quint64(vfs.f_bfree) * vfs.f_frsize;
    return true;
}

bool GetDiskFreeSpace(const QString& path, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                      DWORD* totalClusters)
{
    struct statvfs vfs;
    if (!StatVolume(path, &vfs))
        return false;
    const quint64 avail = quint64(vfs.f_bavail) * vfs.f_frsize;
    const quint64 total = quint64(vfs.f_blocks) * vfs.f_frsize;
    // A sector is always given as 512 bytes, so a 4096-byte fragment makes a cluster of 8 sectors.
    // The counts are capped at 0xFFFFFFFF; with such clusters a volume beyond 16 TiB reports the
    // cap, and GetDiskFreeSpaceEx gives its real size.
    const quint64 cluster = qMax<quint64>(512, vfs.f_frsize);
    if (sectorsPerCluster)
        *sectorsPerCluster = DWORD(cluster / 512);
    if (bytesPerSector)
        *bytesPerSector = 512;
    if (freeClusters)
        *freeClusters = DWORD(qMin<quint64>(avail / cluster, 0xFFFFFFFFu));
    if (totalClusters)
        *totalClusters = DWORD(qMin<quint64>(total / cluster, 0xFFFFFFFFu));
    return true;
}

namespace {

// File systems that never hold a user's files.
bool IsKernelFileSystem(const QString& type)
{
    static const char* const kernel[] = {"proc",      "sysfs",      "devtmpfs", "devpts",     "cgroup",   "cgroup2",
                                         "mqueue",    "debugfs",    "tracefs",  "securityfs", "pstore",   "bpf",
                                         "configfs",  "fusectl",    "hugetlbfs", "autofs",    "binfmt_misc",
                                         "efivarfs",  "nsfs",       "rpc_pipefs", "selinuxfs", "fuse.gvfsd-fuse",
                                         "fuse.portal"};
    for (const char* k : kernel)
        if (type == QLatin1String(k))
            return true;
    return false;
}

bool IsRuntimeTree(const QString& point)
{
    // Matches the tree itself and what is mounted below it, but not a mere common beginning:
    // "/run/user" is left out, "/runner" is not.
    for (const char* tree : {"/dev", "/proc", "/sys", "/run"})
        if (point == QLatin1String(tree) || point.startsWith(QLatin1String(tree) + QLatin1Char('/')))
            return true;
    return false;
}

bool MayMakeEntries(const QString& point)
{
    // Making an entry in a folder needs both write and search permission. On a read-only mount the
    // check fails too.
    return ::access(Native(point).constData(), W_OK | X_OK) == 0;
}

} // namespace

QStringList GetLogicalDriveStrings()
{
    QStringList roots;
    // Each root gets its closing slash before the comparison, so a point that is both mounted and
    // listed in the variable appears once.
    auto add = [&](QString point) {
        if (!point.endsWith(QLatin1Char('/')))
            point += QLatin1Char('/');
        if (!roots.contains(point))
            roots << point;
    };
    // When the mount table cannot be read, the result goes unused and the list holds just the
    // folders from the variable.
    WithMountTable([&](const std::vector<Mount>& mounts) {
        for (const Mount& mount : mounts)
            if (!IsKernelFileSystem(mount.type) && !IsRuntimeTree(mount.point) && MayMakeEntries(mount.point))
                add(mount.point);
    });
    for (const QString& entry : qEnvironmentVariable("FOLVANE_DRIVES").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QString point = QDir::cleanPath(entry);
        struct stat st;
        if (::stat(Native(point).constData(), &st) == 0 && S_ISDIR(st.st_mode) && MayMakeEntries(point))
            add(point);
    }
    return roots;
}

QString GetTempPath()
{
    const QString folder = UserTempFolder();
    if (folder.isEmpty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return folder + QLatin1Char('/');
}

QString SearchPath(const QString& fileName)
{
    auto isFile = [](const QString& p) {
        struct stat st;
        return ::stat(Native(p).constData(), &st) == 0 && S_ISREG(st.st_mode);
    };
    // A name with a slash is taken as a path and not searched for. A bare name is looked up in the
    // program's folder, then the current one, then along PATH, and the first regular file wins.
    // Whether it may be executed is not checked.
    if (fileName.contains(QLatin1Char('/'))) {
        if (isFile(fileName))
            return QFileInfo(fileName).absoluteFilePath();
    } else if (!fileName.isEmpty()) {
        QStringList folders{ProgramFolder(), QDir::currentPath()};
        folders += QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString& folder : folders) {
            const QString candidate = folder + QLatin1Char('/') + fileName;
            if (isFile(candidate))
                return QDir::cleanPath(candidate);
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
}

} // namespace win
