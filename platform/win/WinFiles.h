#pragma once

// Files and folders as the system expects them of Windows, on POSIX paths.
//
// Every failing call sets the thread's last error (WinError.h): 2 for a missing file, 3
// for a missing folder on the way, 5 access denied, 32 sharing violation, 80 or 183 for
// an existing target, 123 for a name with a wildcard or control character.
//
// Share modes hold among the handles of the suite's processes on this machine: a handle
// registers its access and what it denies in open-file-description locks far beyond
// the end of the file, and an open, delete or rename that conflicts with a live handle
// fails with 32. Other programs see plain files.
//
// Attributes: read-only = no owner-write bit (it refuses writes, deletes and replaces
// even to the superuser), hidden = a name with a leading dot, directory, system for
// devices, pipes and sockets, archive for every other file. Times are UTC FILETIMEs
// (WinTime.h); DOS date-times are local, as the system stores and compares them.

#include "WinSecurity.h"
#include "WinTime.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace win {

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_VOLUME_LABEL = 0x8;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
// A symbolic link: what it points to is not part of the folder that holds it.
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x1000;
// A new file only its owner can open (mode 0600), as an encrypted file is only its user's.
constexpr DWORD FILE_ATTRIBUTE_ENCRYPTED = 0x4000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000; // needed to open a folder

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// An open file. The value is non-zero while it lives; INVALID_HFILE marks a failed open.
enum class HFILE : int {};
constexpr HFILE INVALID_HFILE = HFILE(-1);

// Access: GENERIC_READ, GENERIC_WRITE, DELETE, FILE_WRITE_ATTRIBUTES ... (WinSecurity.h).
// Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS and gives a handle for its times.
// CREATE_ALWAYS and OPEN_ALWAYS leave 183 as the last error when the file existed.
// FILE_ATTRIBUTE_READONLY makes a new file read-only, FILE_ATTRIBUTE_ENCRYPTED one that
// only its owner can open.
HFILE CreateFile(const QString& path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                 DWORD flagsAndAttributes = FILE_ATTRIBUTE_NORMAL);
bool CloseHandle(HFILE file);
// Reads up to count bytes; true with *read 0 at the end of the file.
bool ReadFile(HFILE file, void* buffer, DWORD count, DWORD* read);
bool WriteFile(HFILE file, const void* buffer, DWORD count, DWORD* written);
bool SetFilePointerEx(HFILE file, qint64 distance, qint64* newPosition, DWORD moveMethod);
bool GetFileSizeEx(HFILE file, qint64* size);
bool SetEndOfFile(HFILE file);
bool FlushFileBuffers(HFILE file);
// Null pointers leave a time alone. The creation time is the file's birth time where the
// file system keeps one, else its last-write time; it cannot be set.
bool GetFileTime(HFILE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// The file behind a handle: the volume serial number with the file index is its
// identity, which a file put in place of another under the same name does not share.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber = 0;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    DWORD nFileIndexHigh = 0;
    DWORD nFileIndexLow = 0;
};
bool GetFileInformationByHandle(HFILE file, BY_HANDLE_FILE_INFORMATION* info);
bool SetFileTime(HFILE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
// Whether the open file is a regular file of the effective user and path names that
// same file and is no symbolic link: what an exchange file must be before it is read.
bool IsOwnRegularFile(HFILE file, const QString& path);
// The owner (user id) of the open file when it is a regular file that path names and no
// symbolic link; false otherwise. The caller decides whose files it trusts.
bool GetRegularFileOwner(HFILE file, const QString& path, DWORD* userId);

// The whole of a regular file as the server holds it now, up to limit bytes (more gives
// 8): read past the page cache where the file system takes it (a network mount's cached
// size or pages can be seconds old), plainly elsewhere. Returns 0 or the error.
DWORD ReadFileUncached(const QString& path, QByteArray& bytes, qint64 limit);

// Copies contents, last-write time and the read-only bit. With failIfExists the target
// appears complete or not at all, and of several copies racing for one target exactly
// one succeeds (the others fail with 80). Without it an existing target is replaced
// atomically; a read-only target gives 5, one held open without write sharing 32.
bool CopyFile(const QString& existing, const QString& target, bool failIfExists);
// Never replaces: an existing target gives 183.
bool MoveFile(const QString& existing, const QString& target);
// MOVEFILE_REPLACE_EXISTING replaces a file atomically (never a folder, never a
// read-only file: 5); MOVEFILE_COPY_ALLOWED copies a file across file systems.
bool MoveFileEx(const QString& existing, const QString& target, DWORD flags);
// Fails with 5 for a folder or a read-only file, 32 while a handle without delete
// sharing is open.
bool DeleteFile(const QString& path);
// An existing entry gives 183. New folders are never world-writable.
bool CreateDirectory(const QString& path);
// 145 when not empty, 267 when not a folder.
bool RemoveDirectory(const QString& path);

DWORD GetFileAttributes(const QString& path);
// Only the read-only bit can be changed (on files); the others follow from the entry.
bool SetFileAttributes(const QString& path, DWORD attributes);

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    qint64 nFileSize = 0; // 0 for folders
};
bool GetFileAttributesEx(const QString& path, WIN32_FILE_ATTRIBUTE_DATA* data);
// As GetFileAttributesEx, for callers to whom a missing entry is a missing entry: one that
// does not exist reports ERROR_FILE_NOT_FOUND without a look at its folder, so a missing
// folder is not told apart (ERROR_PATH_NOT_FOUND) as it is there.
bool GetFileAttributesExOrMissing(const QString& path, WIN32_FILE_ATTRIBUTE_DATA* data);

// DOS date-times (2-second steps, years 1980 to 2107) from and to a local FILETIME, as
// on Windows. DosDateTimeOf gives the packed local DOS date-time (date in the high word)
// of a UTC FILETIME, 0 outside the DOS range.
bool FileTimeToDosDateTime(const FILETIME& local, WORD* dosDate, WORD* dosTime);
bool DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* local);
DWORD DosDateTimeOf(const FILETIME& utc);

// Directory search. The mask is the last part of the path, matched without regard to
// case with the Windows rules ("*.*" is everything, "*." names without extension,
// "abc.*" also abc, "?" one character or none before a dot or the end). Entries come
// in the order of their upper-cased names, "." and ".." first. Entries whose attributes
// hold any of skipAttributes are passed over. 2 when nothing matches, 3 for a missing
// folder, 18 at the end (FindNextFile).
struct WIN32_FIND_DATA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dosLastWriteTime = 0; // local DOS date-time of ftLastWriteTime
    qint64 nFileSize = 0;
    QString cFileName;
};
enum class HFIND : int {};
constexpr HFIND INVALID_HFIND = HFIND(-1);
HFIND FindFirstFile(const QString& pathMask, WIN32_FIND_DATA* data, DWORD skipAttributes = 0);
bool FindNextFile(HFIND find, WIN32_FIND_DATA* data);
bool FindClose(HFIND find);
// The mask rule of the search, for one name.
bool MatchFileMask(const QString& name, const QString& mask);

// Drives. The root of a path is its mount point (ending in '/'); its kind comes from the
// file-system type: network file systems are DRIVE_REMOTE, optical ones DRIVE_CDROM,
// everything else DRIVE_FIXED. A path that does not exist (yet) lies on the drive of its
// nearest existing folder; an empty path gives DRIVE_NO_ROOT_DIR. Tests name folders that
// stand for drives of their own in FOLVANE_DRIVES (separated by ':').
QString GetVolumePathName(const QString& path);
UINT GetDriveType(const QString& path);
UINT DriveTypeOfFileSystem(const QString& fsType);
bool GetVolumeInformation(const QString& path, QString* label, DWORD* serial, QString* fileSystem);
bool GetDiskFreeSpaceEx(const QString& path, quint64* freeToCaller, quint64* total, quint64* totalFree);
// The classic form: clusters are counted up to 0xFFFFFFFF, as Windows caps them.
bool GetDiskFreeSpace(const QString& path, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                      DWORD* totalClusters);
// The drives a user may keep data on, in the order of the mount table, each once: the
// roots of the mounted file systems that hold files (the kernel's and the runtime's
// file systems and the trees /dev, /proc, /sys and /run left out) in which this user may
// make entries (a read-only mount never), and the test drives of FOLVANE_DRIVES that
// exist.
QStringList GetLogicalDriveStrings();

// The user's private temporary folder (0700), ending in '/'; empty (last error 5) when
// that folder cannot be made private.
QString GetTempPath();
// The first existing file of that name in the program's folder, the current folder and
// the folders of PATH; empty (last error 2) when there is none.
QString SearchPath(const QString& fileName);

} // namespace win
