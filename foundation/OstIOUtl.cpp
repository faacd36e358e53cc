/*
 * Provides path handling, file and folder operations, directory searches, library loading and log
 * writing on top of a Win32-style layer over a POSIX file system. An operation typically clears
 * the last error, makes its win:: call and passes a failure to AskRetry, repeating the step only
 * if the answer is retry. A RetryMode of 0 turns the asking off, which inner checks use so that
 * they fail silently. Lookups of files and folders run through QueryInfo and LookUp, opens through
 * OpenWithTimeout. The log writer shares its default file and module name under logLock.
 */
#include "OstIOUtl.h"

#include "OstFileStream.h"
#include "OstIOAccessRetryManager.h"
#include "OstSecUtl.h"
#include "OstStrUtl.h"
#include "WinError.h"
#include "WinFiles.h"
#include "WinLibrary.h"
#include "WinThreads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool IsDelimiter(QChar c)
{
    return c == OstPathDelim;
}

QStringList Components(const QString& path)
{
    return path.split(OstPathDelim, Qt::SkipEmptyParts);
}

// The retry loop: asks the manager after a failed attempt; true means "try again".
bool AskRetry(win::BYTE retryMode, win::BYTE kind, win::DWORD error, const QString& name,
              const QString& name2 = QString())
{
    // Mode 0 means the caller wants no prompt, and error 0 gives nothing to ask about. This is why
    // callers replace a missing error code before they come here.
    if (retryMode == 0 || error == 0)
        return false;
    // Ignore and cancel both end the caller's loop as a failure; they differ only in what the
    // manager remembers.
    return OstGetIOAccessRetryManager()->Query(retryMode, kind, error, name, name2) == miarrRERTY;
}

} // namespace

// ---------------------------------------------------------------------------------
// Path routines

QString OstRemoveLongPathPrefix(const QString& Path)
{
    const QString p = OstTrim(Path);
    // The longer prefix is tested first because the shorter one would match it too.
    // "\\?\UNC\srv\dir" loses 8 characters and becomes "\\srv\dir"; "\\?\C:\x" loses 4 and becomes
    // "C:\x".
    if (p.startsWith(QStringLiteral("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        return QStringLiteral("\\\\") + p.mid(8);
    if (p.startsWith(QStringLiteral("\\\\?\\")))
        return p.mid(4);
    return p;
}

QString OstAddLongPathPrefix(const QString& Path, bool Always)
{
    // POSIX paths need no prefix at any length.
    return OstTrim(Path);
}

QString OstStripPathPrefix(const QString& Path)
{
    // No drive letters here: a ':' is an ordinary character of a name.
    return OstRemoveLongPathPrefix(Path);
}

QString OstIncludeTrailingBackslash(const QString& Path)
{
    // An empty path stays empty; a delimiter added to it would turn it into the root.
    if (Path.isEmpty())
        return QString();
    // A path that starts with a dot is kept as it stands, without the trimming and prefix removal.
    QString p = Path.at(0) == QLatin1Char('.') ? Path : OstStripPathPrefix(Path);
    if (p.isEmpty() || !IsDelimiter(p.back()))
        p += OstPathDelim;
    return p;
}

QString OstExcludeTrailingBackslash(const QString& Path)
{
    if (Path.isEmpty())
        return QString();
    QString p = Path.at(0) == QLatin1Char('.') ? Path : OstStripPathPrefix(Path);
    // A path of one character is left alone, so "/" stays the root and does not become empty.
    if (p.size() < 2)
        return p;
    if (IsDelimiter(p.back()))
        p.chop(1);
    return p;
}

QString OstExtractFileName(const QString& Path)
{
    const QString p = OstRemoveLongPathPrefix(Path);
    // Without a delimiter the index is -1 and the whole path is the name; a path that ends in a
    // delimiter gives an empty name.
    return p.mid(p.lastIndexOf(OstPathDelim) + 1);
}

QString OstExtractFileDir(const QString& Path)
{
    const QString p = OstRemoveLongPathPrefix(Path);
    // "/d/a.txt" gives "/d", "/a.txt" gives "/", and "a.txt" gives an empty folder.
    const int slash = int(p.lastIndexOf(OstPathDelim));
    if (slash < 0)
        return QString();
    return slash == 0 ? QString(OstPathDelim) : p.left(slash);
}

namespace {

// The path whose file system OstExtractPathRoot names: absolute, with a trailing '/'.
QString PathForRoot(const QString& Path)
{
    // In the current folder /home/x, "data" first becomes "data/" and then "/home/x/data/". An
    // empty path stays empty, which callers take as no root.
    QString p = OstRemoveLongPathPrefix(OstIncludeTrailingBackslash(Path));
    if (!p.isEmpty() && !IsDelimiter(p.at(0)))
        p = QDir::current().absoluteFilePath(p);
    return p;
}

} // namespace

QString OstExtractPathRoot(const QString& Path)
{
    const QString p = PathForRoot(Path);
    if (p.isEmpty())
        return QString();
    const QString root = win::GetVolumePathName(p);
    if (root.isEmpty())
        return QString();
    return OstIncludeTrailingBackslash(root);
}

QString OstRemoveInvalidFileNameChars(const QString& FileName, bool KeepFolder)
{
    static const QString invalid = QStringLiteral("/*?\"<>|\\:");
    int from = 0;
    // The text up to the last delimiter is copied unchecked. "a/b:c?.txt" gives "a/bc.txt" with
    // KeepFolder and "abc.txt" without it, since the delimiter is itself in the list. A name made
    // up of such characters alone becomes empty.
    if (KeepFolder)
        from = int(FileName.lastIndexOf(OstPathDelim)) + 1;
    QString result = FileName.left(from);
    for (int i = from; i < FileName.size(); ++i) {
        if (!invalid.contains(FileName.at(i)))
            result += FileName.at(i);
    }
    return result;
}

QString OstGetRelativePath(const QString& Path, const QString& BaseFolder)
{
    const QString dest = OstRemoveLongPathPrefix(Path);
    const QString base = OstRemoveLongPathPrefix(BaseFolder);
    if (dest == base)
        return QStringLiteral("./");
    const QString baseFolder = OstIncludeTrailingBackslash(base);
    const bool destAbsolute = !dest.isEmpty() && IsDelimiter(dest.at(0));
    const bool baseAbsolute = !baseFolder.isEmpty() && IsDelimiter(baseFolder.at(0));
    // One absolute and one relative path have no common start, so the path comes back unchanged.
    if (destAbsolute != baseAbsolute)
        return dest;
    // Only folder parts are compared, by exact text; the name after the last delimiter is appended
    // as it is. For "/a/b/f.txt" and base "/a/c" the common part is "a", one ".." leads out of
    // "c", and the result is "../b/f.txt".
    const int cut = int(dest.lastIndexOf(OstPathDelim)) + 1;
    const QStringList destParts = Components(dest.left(cut));
    const QStringList baseParts = Components(baseFolder);
    int common = 0;
    while (common < destParts.size() && common < baseParts.size()
           && destParts.at(common) == baseParts.at(common))
        ++common;
    QString result;
    for (int i = common; i < baseParts.size(); ++i)
        result += QStringLiteral("..") + OstPathDelim;
    for (int i = common; i < destParts.size(); ++i)
        result += destParts.at(i) + OstPathDelim;
    return result + dest.mid(cut);
}

QString OstGetModuleFileName(std::intptr_t Module)
{
    win::HMODULE module = reinterpret_cast<win::HMODULE>(Module);
    // -1 asks for the module that contains this function, be it a library or the program; 0 names
    // the program. The flag leaves the module's reference count alone, so there is no handle to
    // release. If the lookup fails, the program's name is returned.
    if (Module == -1
        && !win::GetModuleHandleEx(win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                       | win::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<const void*>(&OstGetModuleFileName), &module))
        module = nullptr;
    return OstStripPathPrefix(win::GetModuleFileName(module));
}

QString OstGetExeFileName()
{
    return OstGetModuleFileName(0);
}

QString OstGetWindowsFolder()
{
    // The system's own files live below the file-system root here.
    return QStringLiteral("/");
}

QString OstGetTempFolder()
{
    return OstIncludeTrailingBackslash(win::GetTempPath());
}

QString OstSearchPath(const QString& FileName)
{
    const QString name = OstTrim(FileName);
    if (name.isEmpty())
        return QString();
    return OstStripPathPrefix(win::SearchPath(name));
}

// ---------------------------------------------------------------------------------
// Dates

win::TDateTime OstDosDateTimeToDateTime(TOstDosDateTime Age)
{
    // The upper 16 bits hold the date, the lower 16 the time. A year is stored as its distance
    // from 1980, seconds in steps of two.
    const auto value = win::DWORD(Age);
    const win::WORD date = win::HIWORD(value);
    const win::WORD time = win::LOWORD(value);
    win::SYSTEMTIME st;
    st.wYear = win::WORD((date >> 9) + 1980);
    st.wMonth = win::WORD((date >> 5) & 0x0F);
    st.wDay = win::WORD(date & 0x1F);
    st.wHour = win::WORD(time >> 11);
    st.wMinute = win::WORD((time >> 5) & 0x3F);
    st.wSecond = win::WORD((time & 0x1F) * 2);
    return win::SystemTimeToDateTime(st);
}

TOstDosDateTime OstDateTimeToDosDateTime(win::TDateTime DateTime)
{
    win::SYSTEMTIME st;
    // Seven bits for the year reach from 1980 to 2107. The value -1 can stand for failure because
    // no real date yields it: all bits set would mean month 15.
    if (!win::DateTimeToSystemTime(DateTime, st) || st.wYear < 1980 || st.wYear > 2107)
        return -1;
    const win::WORD date = win::WORD(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    // Halving drops an odd second: 13:45:31 is stored with 15 and reads back as 13:45:30.
    const win::WORD time = win::WORD((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TOstDosDateTime(win::MAKELONG(time, date));
}

// ---------------------------------------------------------------------------------
// File and folder information

namespace {

struct EntryInfo {
    bool exists = false;
    win::DWORD attributes = 0;
    std::int64_t size = 0;
    TOstDosDateTime age = 0;
};

// One look at an entry: a file (wantFolder false) or a folder. The age, a local time, is
// only worked out for the callers that read it (wantAge): the conversion to local time
// costs more than the look itself.
win::DWORD LookUp(const QString& path, bool wantFolder, bool wantAge, win::BYTE retryMode, EntryInfo& info)
{
    // Cleared on each look, so that a failed retry does not leave the values of an earlier one.
    info = EntryInfo();
    win::SetLastError(0);
    win::WIN32_FILE_ATTRIBUTE_DATA data;
    win::DWORD attributes = 0;
    win::FILETIME written;
    std::int64_t size = 0;
    // Where a missing folder and a missing file are handled alike, the look at the folder
    // that would tell them apart is spared.
    const bool found = retryMode == 2 ? win::GetFileAttributesEx(path, &data)
                                      : win::GetFileAttributesExOrMissing(path, &data);
    if (found) {
        attributes = data.dwFileAttributes;
        written = data.ftLastWriteTime;
        size = data.nFileSize;
    } else {
        const win::DWORD error = win::GetLastError();
        // Outside mode 2 a missing entry is a normal result: error 0 with exists false. In mode 2
        // it goes on as an error, so that QueryInfo can ask and wait for the entry to appear. An
        // invalid name counts as missing in each mode.
        if (((error == win::ERROR_FILE_NOT_FOUND || error == win::ERROR_PATH_NOT_FOUND) && retryMode != 2)
            || error == win::ERROR_INVALID_NAME)
            return 0;
        win::WIN32_FIND_DATA find;
        win::SetLastError(0);
        // A second attempt through the folder's listing, which can still describe an entry whose
        // attributes could not be read directly.
        const win::HFIND h = win::FindFirstFile(path, &find);
        if (h == win::INVALID_HFIND) {
            const win::DWORD findError = win::GetLastError();
            // If the search gives no code of its own, the first error is reported.
            return findError != 0 ? findError : error;
        }
        win::FindClose(h);
        attributes = find.dwFileAttributes;
        written = find.ftLastWriteTime;
        size = find.nFileSize;
    }
    const bool isFolder = (attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A folder found where a file was wanted, or the reverse, counts as not existing and is no
    // error.
    if (isFolder != wantFolder)
        return 0;
    info.exists = true;
    info.attributes = attributes;
    info.size = size;
    if (wantAge)
        info.age = TOstDosDateTime(win::DosDateTimeOf(written));
    return 0;
}

win::DWORD QueryInfo(const QString& path, bool wantFolder, win::BYTE kind, win::BYTE retryMode,
                     EntryInfo& info)
{
    const QString p = OstAddLongPathPrefix(path, false);
    for (;;) {
        win::DWORD error = 0;
        try {
            // Only the two information kinds ask for the age; for the plain existence checks
            // info.age stays 0.
            error = LookUp(p, wantFolder, kind == miarcFILEGETATTRSIZETIME || kind == miarcDIRGETATTRSIZETIME,
                           retryMode, info);
        } catch (...) {
            info = EntryInfo();
            // An exception is turned into an error code that the retry manager's built-in table
            // accepts, so the user can still be asked.
            error = win::ERROR_GEN_FAILURE;
        }
        if (error == 0 || !AskRetry(retryMode, kind, error, path))
            return error;
    }
}

} // namespace

win::DWORD OstCheckFileExists(const QString& Path, bool& Exists, win::BYTE RetryMode)
{
    EntryInfo info;
    const win::DWORD error = QueryInfo(Path, false, miarcFILEEXISTS, RetryMode, info);
    // Exists is false after an error as well; only a returned 0 makes it mean that the file is
    // really absent.
    Exists = info.exists;
    return error;
}

win::DWORD OstCheckDirectoryExists(const QString& Path, bool& Exists, win::BYTE RetryMode)
{
    EntryInfo info;
    const win::DWORD error = QueryInfo(Path, true, miarcDIREXISTS, RetryMode, info);
    Exists = info.exists;
    return error;
}

win::DWORD OstGetFileInfo(const QString& Path, bool& Exists, win::DWORD& Attributes, std::int64_t& Size,
                          TOstDosDateTime& Age, win::BYTE RetryMode)
{
    EntryInfo info;
    const win::DWORD error = QueryInfo(Path, false, miarcFILEGETATTRSIZETIME, RetryMode, info);
    Exists = info.exists;
    Attributes = info.attributes;
    Size = info.size;
    Age = info.age;
    return error;
}

win::DWORD OstGetDirectoryInfo(const QString& Path, bool& Exists, win::DWORD& Attributes, std::int64_t& Size,
                               TOstDosDateTime& Age, win::BYTE RetryMode)
{
    EntryInfo info;
    const win::DWORD error = QueryInfo(Path, true, miarcDIRGETATTRSIZETIME, RetryMode, info);
    Exists = info.exists;
    Attributes = info.attributes;
    Size = info.size;
    Age = info.age;
    return error;
}

win::DWORD OstGetFileInfoTime(const QString& Path, bool& Exists, win::DWORD& Attributes, std::int64_t& Size,
                              win::TDateTime& DateTime, win::BYTE RetryMode)
{
    TOstDosDateTime age = 0;
    const win::DWORD error = OstGetFileInfo(Path, Exists, Attributes, Size, age, RetryMode);
    // An absent file or an error gives 0 instead of converting an age that was not read.
    DateTime = error == 0 && Exists ? OstDosDateTimeToDateTime(age) : 0;
    return error;
}

bool OstFileExists(const QString& Path, win::BYTE RetryMode)
{
    bool exists = false;
    // An error and a missing file both come out as false; callers that must tell them apart use
    // OstCheckFileExists.
    return OstCheckFileExists(Path, exists, RetryMode) == 0 && exists;
}

bool OstDirectoryExists(const QString& Path, win::BYTE RetryMode)
{
    bool exists = false;
    // The trailing delimiter is removed before the look, so "/data/" and "/data" are treated
    // alike; "/" stays whole.
    return OstCheckDirectoryExists(OstExcludeTrailingBackslash(Path), exists, RetryMode) == 0 && exists;
}

bool OstFileExistsOnReadyDrive(const QString& Path, win::BYTE RetryMode)
{
    // The drive is tested first: if it is not ready, the second call and its possible retry prompt
    // are skipped.
    return OstIsDriveReady(Path) && OstFileExists(Path, RetryMode);
}

bool OstDirectoryExistsOnReadyDrive(const QString& Path, win::BYTE RetryMode)
{
    return OstIsDriveReady(Path) && OstDirectoryExists(Path, RetryMode);
}

bool OstGetFileAge(const QString& Path, TOstDosDateTime& Age, win::BYTE RetryMode)
{
    bool exists = false;
    win::DWORD attributes = 0;
    std::int64_t size = 0;
    return OstGetFileInfo(Path, exists, attributes, size, Age, RetryMode) == 0 && exists;
}

bool OstGetFileSize(const QString& Path, std::int64_t& Size, win::BYTE RetryMode)
{
    bool exists = false;
    win::DWORD attributes = 0;
    TOstDosDateTime age = 0;
    return OstGetFileInfo(Path, exists, attributes, Size, age, RetryMode) == 0 && exists;
}

bool OstGetFileDateTime(const QString& Path, win::TDateTime& DateTime, win::BYTE RetryMode)
{
    bool exists = false;
    win::DWORD attributes = 0;
    std::int64_t size = 0;
    return OstGetFileInfoTime(Path, exists, attributes, size, DateTime, RetryMode) == 0 && exists;
}

bool OstGetFileSizeAndTime(const QString& Path, std::int64_t& Size, win::TDateTime& DateTime,
                           win::BYTE RetryMode)
{
    bool exists = false;
    win::DWORD attributes = 0;
    return OstGetFileInfoTime(Path, exists, attributes, Size, DateTime, RetryMode) == 0 && exists;
}

// Both ask about the file system that holds the path, which is the one of its root: one
// look at the mount table instead of two (this runs before every open).
bool OstIsDriveReady(const QString& Path)
{
    const QString p = PathForRoot(Path);
    return !p.isEmpty() && win::GetVolumeInformation(p, nullptr, nullptr, nullptr);
}

int OstGetDriveKind(const QString& Path)
{
    const QString p = PathForRoot(Path);
    if (p.isEmpty())
        return 0;
    // 0 stands for an empty path as well as for a missing root; a type not listed here gives 9.
    switch (win::GetDriveType(p)) {
    case win::DRIVE_NO_ROOT_DIR:
        return 0;
    case win::DRIVE_REMOVABLE:
        return 2;
    case win::DRIVE_FIXED:
        return 3;
    case win::DRIVE_REMOTE:
        return 4;
    case win::DRIVE_CDROM:
        return 5;
    case win::DRIVE_RAMDISK:
        return 6;
    default:
        return 9;
    }
}

// ---------------------------------------------------------------------------------
// File operations

namespace {

QString FolderOf(const QString& path)
{
    // Unlike OstExtractFileDir, a bare name gives "." instead of an empty string, so that folder
    // checks look at the current folder.
    const int cut = int(path.lastIndexOf(OstPathDelim));
    if (cut < 0)
        return QStringLiteral(".");
    if (cut == 0)
        return QString(OstPathDelim);
    return path.left(cut);
}

void MakeArchiveOnly(const QString& path, win::DWORD attributes)
{
    // Attributes such as read-only would block the overwrite or delete that follows. The result is
    // not checked, because that next step reports the failure itself.
    if (attributes != win::FILE_ATTRIBUTE_ARCHIVE)
        win::SetFileAttributes(OstAddLongPathPrefix(path, false), win::FILE_ATTRIBUTE_ARCHIVE);
}

bool CopyWithRetry(const QString& Source, const QString& Dest, bool simple, bool failIfExists,
                   win::BYTE RetryMode)
{
    const QString s = OstAddLongPathPrefix(Source, false);
    const QString d = OstAddLongPathPrefix(Dest, false);
    // Source and folder are looked at again in each round, since either may have gone while a
    // prompt was open.
    for (;;) {
        bool exists = false;
        win::DWORD attributes = 0;
        std::int64_t size = 0;
        TOstDosDateTime age = 0;
        // This look may already have asked the user in the same mode, so its failure ends the copy
        // without a second question.
        if (OstGetFileInfo(Source, exists, attributes, size, age, RetryMode) != 0 || !exists)
            return false;
        if (OstGetDirectoryInfo(FolderOf(Dest), exists, attributes, size, age, RetryMode) != 0 || !exists)
            return false;
        // The full copy prepares an existing target and overwrites it. The simple copy leaves the
        // target's attributes alone and obeys failIfExists.
        if (!simple) {
            bool destExists = false;
            if (OstGetFileInfo(Dest, destExists, attributes, size, age, 0) == 0 && destExists)
                MakeArchiveOnly(Dest, attributes);
        }
        win::SetLastError(0);
        if (win::CopyFile(s, d, simple ? failIfExists : false))
            return true;
        const win::DWORD error = win::GetLastError();
        // An existing target is an expected outcome of the simple copy, so nobody is asked.
        if (simple && error == win::ERROR_FILE_EXISTS)
            return false;
        if (!AskRetry(RetryMode, miarcFILECOPY, error, Source, Dest))
            return false;
    }
}

} // namespace

bool OstRenameFile(const QString& OldName, const QString& NewName, bool Overwrite, win::BYTE RetryMode)
{
    try {
        const QString from = OstAddLongPathPrefix(OldName, false);
        const QString to = OstAddLongPathPrefix(NewName, false);
        for (;;) {
            if (!OstFileExistsOnReadyDrive(OldName, 0))
                return false;
            // The result of the delete is not used: if the old target is still there, the next
            // check finds it and ends the rename.
            if (Overwrite)
                OstDeleteFile(NewName, 0);
            if (OstFileExists(NewName, 0))
                return false;
            win::SetLastError(0);
            // The flag lets a move between file systems be done as copy and delete. Success is
            // reported only if the new name can then be found.
            if (win::MoveFileEx(from, to, win::MOVEFILE_COPY_ALLOWED))
                return OstFileExists(NewName, 0);
            if (!AskRetry(RetryMode, miarcFILERENAME, win::GetLastError(), OldName, NewName))
                return false;
        }
    } catch (...) {
        return false;
    }
}

bool OstCopyFileSimple(const QString& Source, const QString& Dest, bool FailIfExists, win::BYTE RetryMode)
{
    try {
        return CopyWithRetry(Source, Dest, true, FailIfExists, RetryMode);
    } catch (...) {
        return false;
    }
}

bool OstCopyFile(const QString& Source, const QString& Dest, bool GrantAccess, bool KeepTime,
                 win::BYTE RetryMode)
{
    try {
        if (!CopyWithRetry(Source, Dest, false, false, RetryMode))
            return false;
        // From here on the copy counts as done; a failure to set access or time does not change
        // the result.
        if (GrantAccess)
            OstGrantDefaultFileAccess(Dest);
        // Force skips the drive checks, which the copy has just made needless, and mode 0 keeps
        // this step from prompting.
        if (KeepTime)
            OstCopyFileTime(Source, Dest, true, 0);
        return true;
    } catch (...) {
        return false;
    }
}

bool OstCopyFileTime(const QString& Source, const QString& Dest, bool Force, win::BYTE RetryMode)
{
    if (!Force && (!OstFileExistsOnReadyDrive(Source, 0) || !OstFileExistsOnReadyDrive(Dest, 0)))
        return false;
    TOstDosDateTime s = 0;
    TOstDosDateTime d = 0;
    if (!OstGetFileAge(Source, s, RetryMode) || !OstSetFileAge(Dest, s, RetryMode)
        || !OstGetFileAge(Dest, d, RetryMode))
        return false;
    if (d == s)
        return true;
    // The file system rounded the time: aim as far beyond it on the other side.
    const std::int64_t corrected = 2 * std::int64_t(s) - std::int64_t(d);
    return OstSetFileAge(Dest, TOstDosDateTime(std::uint32_t(corrected)), RetryMode);
}

bool OstSetFileAge(const QString& Path, TOstDosDateTime Age, win::BYTE RetryMode)
{
    try {
        const QString p = OstAddLongPathPrefix(Path, false);
        win::FILETIME local;
        win::FILETIME time;
        // The conversion is done once, before the loop, since a retry cannot change its outcome.
        const bool valid = win::DosDateTimeToFileTime(win::HIWORD(win::DWORD(Age)), win::LOWORD(win::DWORD(Age)), &local)
            && win::LocalFileTimeToFileTime(local, time);
        for (;;) {
            win::DWORD error = 0;
            if (!valid) {
                error = win::ERROR_INVALID_PARAMETER;
            } else {
                win::SetLastError(0);
                // Opened for attributes only and with all sharing allowed, so that programs which
                // have the file open are disturbed as little as possible.
                const win::HFILE h = win::CreateFile(p, win::FILE_WRITE_ATTRIBUTES,
                                                     win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
                if (h == win::INVALID_HFILE) {
                    error = win::GetLastError();
                } else {
                    // The two null arguments leave creation and access time as they are; only the
                    // last write time is set.
                    const bool set = win::SetFileTime(h, nullptr, nullptr, &time);
                    // The error is read before CloseHandle, which could replace it.
                    error = set ? 0 : win::GetLastError();
                    win::CloseHandle(h);
                    if (set)
                        return true;
                }
            }
            // A failure without a code would be taken by AskRetry as nothing to ask about.
            if (error == 0)
                error = win::ERROR_GEN_FAILURE;
            if (!AskRetry(RetryMode, miarcFILESETDATE, error, Path))
                return false;
        }
    } catch (...) {
        return false;
    }
}

bool OstSetFileDateTime(const QString& Path, win::BYTE RetryMode, win::TDateTime DateTime)
{
    const TOstDosDateTime age = OstDateTimeToDosDateTime(DateTime);
    // A time outside the range of the DOS form is refused before the file is touched.
    if (age == -1)
        return false;
    return OstSetFileAge(Path, age, RetryMode);
}

bool OstDeleteFile(const QString& FileName, win::BYTE RetryMode)
{
    try {
        bool exists = false;
        win::DWORD attributes = 0;
        std::int64_t size = 0;
        TOstDosDateTime age = 0;
        if (OstGetFileInfo(FileName, exists, attributes, size, age, RetryMode) != 0)
            return false;
        // A file that is not there counts as deleted, so callers may clean up without checking
        // first.
        if (!exists)
            return true;
        if (attributes & win::FILE_ATTRIBUTE_VOLUME_LABEL)
            return false;
        MakeArchiveOnly(FileName, attributes);
        const QString p = OstAddLongPathPrefix(FileName, false);
        for (;;) {
            win::SetLastError(0);
            if (win::DeleteFile(p))
                return true;
            const win::DWORD error = win::GetLastError();
            // Somebody else removed it meanwhile: the file is gone all the same.
            if (error == win::ERROR_FILE_NOT_FOUND && !OstFileExists(FileName, 0))
                return true;
            if (!AskRetry(RetryMode, miarcFILEDELETE, error, FileName))
                return false;
        }
    } catch (...) {
        return false;
    }
}

bool OstDeleteFiles(const QString& PathMask, bool Recursive, win::BYTE RetryMode)
{
    try {
        const int cut = int(PathMask.lastIndexOf(OstPathDelim)) + 1;
        const QString folder = PathMask.left(cut);
        const QString mask = PathMask.mid(cut);
        // Hidden, system and folder entries are all asked for, so OstFindFirst leaves none of them
        // out; the tests in the loops decide instead.
        constexpr win::DWORD all = 0x3F;
        constexpr win::DWORD skip = win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_VOLUME_LABEL;
        TOstSearchRec rec;
        if (OstFindFirst(PathMask, all, rec, 0) == 0) {
            do {
                // In a do-while loop, continue jumps to the condition, so the next entry is still
                // fetched.
                if (rec.Name == QStringLiteral(".") || rec.Name == QStringLiteral(".."))
                    continue;
                // System files are left in place, which also keeps the folder that holds them from
                // being removed.
                if (rec.Attr & (win::FILE_ATTRIBUTE_DIRECTORY | skip))
                    continue;
                OstDeleteFile(folder + rec.Name, RetryMode);
            } while (OstFindNext(rec, 0) == 0);
            OstFindClose(rec);
        }
        if (Recursive) {
            // The names are gathered and the search closed before the descent, so no search handle
            // stays open at each level of the tree.
            QStringList subs;
            QStringList links;
            TOstSearchRec sub;
            // Subfolders are listed with a pattern of their own, because a mask such as "*.tmp"
            // need not match the names of folders that hold such files.
            if (OstFindFirst(folder + QStringLiteral("*.*"), all, sub, 0) == 0) {
                do {
                    if (sub.Name == QStringLiteral(".") || sub.Name == QStringLiteral(".."))
                        continue;
                    if ((sub.Attr & win::FILE_ATTRIBUTE_DIRECTORY) && !(sub.Attr & skip))
                        (sub.Attr & win::FILE_ATTRIBUTE_REPARSE_POINT ? links : subs).append(sub.Name);
                } while (OstFindNext(sub, 0) == 0);
                OstFindClose(sub);
            }
            for (const QString& name : subs) {
                OstDeleteFiles(folder + name + OstPathDelim + mask, true, RetryMode);
                // Removal succeeds only for an empty folder: one that still holds files the mask
                // did not match stays, and the loop goes on.
                OstRemoveDirectory(folder + name, RetryMode);
            }
            // A link to a folder elsewhere (one that another PC may have put in a shared
            // tree) goes by itself; what it points to is not part of this tree.
            for (const QString& name : links)
                OstRemoveDirectory(folder + name, RetryMode);
        }
        // True says that the run came to its end, not that each matching file was deleted; single
        // failures are passed over.
        return true;
    } catch (...) {
        return false;
    }
}

bool OstRemoveDirectory(const QString& Folder, win::BYTE RetryMode)
{
    try {
        const QString f = OstExcludeTrailingBackslash(Folder);
        // Unlike OstDeleteFile, a folder that does not exist gives false here.
        if (!OstDirectoryExistsOnReadyDrive(f, 0))
            return false;
        const QString p = OstAddLongPathPrefix(f, false);
        for (;;) {
            win::SetLastError(0);
            const bool removed = win::RemoveDirectory(p);
            const win::DWORD error = removed ? 0 : win::GetLastError();
            bool exists = true;
            // Whether the folder is gone decides, not the result of the call, so a removal by
            // another process at the same moment also counts as success.
            if (OstCheckDirectoryExists(f, exists, 0) == 0 && !exists)
                return true;
            if (!AskRetry(RetryMode, miarcDIRDELETE, error != 0 ? error : win::ERROR_GEN_FAILURE, Folder))
                return false;
        }
    } catch (...) {
        return false;
    }
}

win::DWORD OstCreateDirectory(const QString& Path, bool GrantAccess)
{
    try {
        bool exists = false;
        const win::DWORD error = OstCheckDirectoryExists(Path, exists, 0);
        if (error != 0)
            return error;
        if (exists)
            return 0;
        win::SetLastError(0);
        // Only the last folder of the path is made; a missing parent is reported as an error.
        // OstForceDirectories is the one that works through the levels.
        if (!win::CreateDirectory(OstAddLongPathPrefix(Path, false))) {
            const win::DWORD created = win::GetLastError();
            // Another process made it first.
            if (created == win::ERROR_ALREADY_EXISTS && OstCheckDirectoryExists(Path, exists, 0) == 0 && exists)
                return 0;
            return created != 0 ? created : win::ERROR_CANNOT_MAKE;
        }
        // Access is granted only on a folder made here; one that was already there keeps its
        // rights.
        if (GrantAccess)
            OstGrantDefaultAccess(Path, true);
        return 0;
    } catch (...) {
        return win::ERROR_GEN_FAILURE;
    }
}

bool OstForceDirectories(const QString& Path, bool GrantAccess, win::BYTE RetryMode)
{
    try {
        const QString p = OstExcludeTrailingBackslash(Path);
        const bool absolute = !p.isEmpty() && IsDelimiter(p.at(0));
        // An absolute path starts at its mount point, so the folders above that are neither
        // checked nor created. A relative path has an empty root.
        QString root = absolute ? OstExtractPathRoot(p) : QString();
        if (absolute && root.isEmpty())
            return false;
        QString rest;
        // For "/mnt/data/a/b" on the root "/mnt/data/" the rest is "a/b". For "/mnt/data" itself
        // the text does not start with the root, and the other branch takes over.
        if (root.isEmpty() || (p.startsWith(root) && OstIncludeTrailingBackslash(p) != root)) {
            rest = p.mid(root.size());
        } else {
            // A mount point itself, or a path that reaches its file system through a link:
            // walk down from the top; only "/" has nothing below it.
            root = QString(OstPathDelim);
            rest = p.mid(1);
        }
        const QStringList parts = Components(rest);
        // An empty path and "/" both end here as false, since there is nothing to create.
        if (parts.isEmpty())
            return false;
        for (;;) {
            QString built;
            win::DWORD error = 0;
            // "a/b" is made as "a" and then "a/b". A level that already exists reports 0, so after
            // a retry the walk can begin again at the top.
            for (const QString& part : parts) {
                built = built.isEmpty() ? part : built + OstPathDelim + part;
                error = OstCreateDirectory(root + built, GrantAccess);
                if (error != 0)
                    break;
            }
            if (error == 0)
                return true;
            if (!AskRetry(RetryMode, miarcDIRCREATE, error, Path))
                return false;
        }
    } catch (...) {
        return false;
    }
}

bool OstCompareFiles(const QString& FileA, const QString& FileB, bool& Same, win::BYTE RetryMode)
{
    Same = false;
    if (FileA.isEmpty() || FileB.isEmpty())
        return false;
    // Equal names settle it without a look at the disk, so the file need not even exist.
    if (OstRemoveLongPathPrefix(FileA) == OstRemoveLongPathPrefix(FileB)) {
        Same = true;
        return true;
    }
    bool existsA = false;
    bool existsB = false;
    win::DWORD attributes = 0;
    std::int64_t sizeA = 0;
    std::int64_t sizeB = 0;
    TOstDosDateTime age = 0;
    const bool readA = OstGetFileInfo(FileA, existsA, attributes, sizeA, age, RetryMode) == 0;
    const bool readB = OstGetFileInfo(FileB, existsB, attributes, sizeB, age, RetryMode) == 0;
    bool result = readA && readB;
    // The return value tells whether the comparison could be made, Same what it found. If just one
    // file exists or the sizes differ, the answer is known before either is opened.
    Same = existsA == existsB && (!existsA || sizeA == sizeB);
    if (!result || !Same)
        return result;

    // Both start again as false, so a failed open or read below cannot leave the interim result of
    // the size test behind.
    result = false;
    Same = false;
    win::HFILE a = win::INVALID_HFILE;
    win::HFILE b = win::INVALID_HFILE;
    win::DWORD error = 0;
    try {
        // The sizes are taken again from the open handles, because the files may have changed
        // since the first look.
        if (OstOpenFileRead(FileA, a, error, true, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_ARCHIVE, 10, RetryMode)
            && OstOpenFileRead(FileB, b, error, true, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_ARCHIVE, 10, RetryMode)
            && OstGetOpenFileSize(a, error, sizeA) && OstGetOpenFileSize(b, error, sizeB)) {
            if (sizeA != sizeB) {
                result = true;
            } else if (sizeA == 0) {
                Same = true;
                result = true;
            } else {
                char blockA[2048];
                char blockB[2048];
                std::int64_t left = sizeA;
                bool differ = false;
                bool failed = false;
                while (left > 0) {
                    // A file of 5000 bytes is read in blocks of 2048, 2048 and 904.
                    const win::DWORD want = win::DWORD(std::min<std::int64_t>(left, sizeof(blockA)));
                    error = 0;
                    // A short read counts as a failed comparison, not as a difference. The error
                    // is cleared beforehand because OstReadFile sets it only on failure.
                    if (OstReadFile(a, error, blockA, want) != want || error != 0
                        || OstReadFile(b, error, blockB, want) != want || error != 0) {
                        failed = true;
                        break;
                    }
                    if (std::memcmp(blockA, blockB, want) != 0) {
                        differ = true;
                        break;
                    }
                    left -= want;
                }
                if (!failed) {
                    result = true;
                    Same = !differ;
                }
            }
        }
    } catch (...) {
        result = false;
        Same = false;
    }
    // Reached after success, failure and exception alike; a handle that was not opened is simply
    // skipped.
    OstCloseFileHandle(a);
    OstCloseFileHandle(b);
    return result;
}

bool OstGrantDefaultFileAccess(const QString& FileName)
{
    return OstGrantDefaultAccess(FileName, false);
}

// ---------------------------------------------------------------------------------
// Handle-level access

namespace {

bool OpenWithTimeout(const QString& FileName, win::HFILE& Handle, win::DWORD& Error, bool forWrite, bool share,
                     win::DWORD disposition, win::DWORD flags, int timeoutSeconds, win::BYTE retryMode)
{
    Handle = win::INVALID_HFILE;
    Error = win::ERROR_INVALID_PARAMETER;
    if (FileName.isEmpty())
        return false;
    const QString p = OstAddLongPathPrefix(FileName, false);
    for (;;) {
        win::SetLastError(0);
        if (!forWrite) {
            // The file must already exist for reading, so a disposition that would create it has
            // no such effect here.
            Error = win::ERROR_FILE_NOT_FOUND;
            if (OstFileExistsOnReadyDrive(FileName, retryMode))
                Error = 0;
        } else {
            // For writing, only the folder has to exist. A missing file is left to the
            // disposition.
            Error = win::ERROR_PATH_NOT_FOUND;
            if (OstDirectoryExistsOnReadyDrive(FolderOf(OstRemoveLongPathPrefix(FileName)), retryMode)) {
                Error = 0;
                bool exists = false;
                win::DWORD attributes = 0;
                std::int64_t size = 0;
                TOstDosDateTime age = 0;
                // Mode 1 lets a real failure be asked about while a missing file stays a normal
                // case. An existing file gets its attributes reset, because read-only would make
                // the open fail.
                if (OstGetFileInfo(FileName, exists, attributes, size, age, 1) == 0 && exists)
                    MakeArchiveOnly(FileName, attributes);
            }
        }
        if (Error == 0) {
            // The limit is counted from here, afresh in each round. It is tested only after an
            // attempt, so 0 or a negative value still gives one try; 5 seconds with pauses of 10
            // milliseconds allow up to about 500.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0, timeoutSeconds));
            for (;;) {
                win::SetLastError(0);
                Handle = win::CreateFile(p, forWrite ? win::GENERIC_WRITE : win::GENERIC_READ,
                                         share ? (forWrite ? win::FILE_SHARE_WRITE : win::FILE_SHARE_READ) : 0,
                                         disposition, flags | win::FILE_FLAG_SEQUENTIAL_SCAN);
                // A disposition such as OPEN_ALWAYS sets an "already exists" code even when it
                // succeeds; OstGetLastIOError turns that into 0.
                Error = OstGetLastIOError();
                if (Handle != win::INVALID_HFILE && Error == 0)
                    return true;
                if (Error == 0)
                    Error = win::ERROR_GEN_FAILURE;
                // A handle that came together with an error is closed before the next attempt, or
                // it would be lost and could block that attempt.
                OstCloseFileHandle(Handle);
                if (std::chrono::steady_clock::now() >= deadline)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // The prompt comes only after the time is used up. A retry repeats the existence checks
        // too and gets a new time limit.
        if (!AskRetry(retryMode, forWrite ? miarcFILEWRITE : miarcFILEREAD, Error, FileName))
            return false;
    }
}

} // namespace

bool OstOpenFileRead(const QString& FileName, win::HFILE& Handle, win::DWORD& Error, bool ShareRead,
                     win::DWORD CreationDisposition, win::DWORD FlagsAndAttributes, int TimeoutSeconds,
                     win::BYTE RetryMode)
{
    try {
        return OpenWithTimeout(FileName, Handle, Error, false, ShareRead, CreationDisposition, FlagsAndAttributes,
                               TimeoutSeconds, RetryMode);
    } catch (...) {
        // OpenWithTimeout sets the handle to invalid before anything else, so this closes only a
        // handle that was really opened.
        OstCloseFileHandle(Handle);
        Error = win::ERROR_GEN_FAILURE;
        return false;
    }
}

bool OstOpenFileWrite(const QString& FileName, win::HFILE& Handle, win::DWORD& Error, bool ShareWrite,
                      win::DWORD CreationDisposition, win::DWORD FlagsAndAttributes, int TimeoutSeconds,
                      win::BYTE RetryMode)
{
    try {
        return OpenWithTimeout(FileName, Handle, Error, true, ShareWrite, CreationDisposition, FlagsAndAttributes,
                               TimeoutSeconds, RetryMode);
    } catch (...) {
        OstCloseFileHandle(Handle);
        Error = win::ERROR_GEN_FAILURE;
        return false;
    }
}

void OstCloseFileHandle(win::HFILE& Handle)
{
    if (Handle != win::INVALID_HFILE)
        win::CloseHandle(Handle);
    // With the handle marked invalid, a second close does nothing.
    Handle = win::INVALID_HFILE;
}

win::DWORD OstGetLastIOError()
{
    const win::DWORD error = win::GetLastError();
    return error == win::ERROR_ALREADY_EXISTS ? 0 : error;
}

bool OstGetOpenFileSize(win::HFILE& Handle, win::DWORD& Error, std::int64_t& Size)
{
    qint64 size = 0;
    win::SetLastError(0);
    // On failure Size keeps its old value; on success Error does.
    if (!win::GetFileSizeEx(Handle, &size)) {
        Error = win::GetLastError();
        if (Error == 0)
            Error = win::ERROR_INVALID_HANDLE;
        return false;
    }
    Size = size;
    return true;
}

win::DWORD OstReadFile(win::HFILE& Handle, win::DWORD& Error, void* Buffer, win::DWORD Count)
{
    win::DWORD read = 0;
    // 0 is returned at the end of the file as well as after a failure. Error tells them apart, but
    // it is written only on failure, so the caller must clear it first.
    if (!win::ReadFile(Handle, Buffer, Count, &read)) {
        Error = win::ERROR_READ_FAULT;
        return 0;
    }
    return read;
}

win::DWORD OstWriteFile(win::HFILE& Handle, win::DWORD& Error, const void* Buffer, win::DWORD Count)
{
    win::DWORD written = 0;
    // The count may be smaller than asked for without an error being set, so callers compare it
    // with what they passed.
    if (!win::WriteFile(Handle, Buffer, Count, &written)) {
        Error = win::ERROR_WRITE_FAULT;
        return 0;
    }
    return written;
}

// ---------------------------------------------------------------------------------
// Directory search

namespace {

void FillSearchRec(TOstSearchRec& rec)
{
    rec.Time = TOstDosDateTime(rec.FindData.dosLastWriteTime);
    rec.Size = rec.FindData.nFileSize;
    rec.Attr = rec.FindData.dwFileAttributes;
    rec.Name = rec.FindData.cFileName;
}

// Hidden, system and folder entries are passed over unless asked for.
constexpr win::DWORD kSpecial =
    win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_DIRECTORY;

} // namespace

win::DWORD OstFindFirst(const QString& Path, win::DWORD Attributes, TOstSearchRec& SearchRec, win::BYTE RetryMode)
{
    try {
        SearchRec.Path = OstAddLongPathPrefix(Path, false);
        // A special attribute that was not asked for is excluded: asking for folders alone shuts
        // out hidden and system entries. Others, such as read-only, do not exclude an entry.
        SearchRec.ExcludeAttr = ~Attributes & kSpecial;
        SearchRec.FindHandle = win::INVALID_HFIND;
        for (;;) {
            win::SetLastError(0);
            SearchRec.FindHandle = win::FindFirstFile(SearchRec.Path, &SearchRec.FindData, SearchRec.ExcludeAttr);
            if (SearchRec.FindHandle != win::INVALID_HFIND) {
                // The handle stays open after success, and the caller must end the search with
                // OstFindClose.
                FillSearchRec(SearchRec);
                return 0;
            }
            win::DWORD error = win::GetLastError();
            if (error == 0)
                error = win::ERROR_FILE_NOT_FOUND;
            // Finding nothing is a plain result in each mode, even mode 2, and is returned without
            // a prompt.
            if (error == win::ERROR_FILE_NOT_FOUND || error == win::ERROR_PATH_NOT_FOUND
                || error == win::ERROR_NO_MORE_FILES || error == win::ERROR_INVALID_NAME
                || !AskRetry(RetryMode, miarcFINDFIRST, error, Path))
                return error;
        }
    } catch (...) {
        OstFindClose(SearchRec);
        return win::ERROR_GEN_FAILURE;
    }
}

win::DWORD OstFindNext(TOstSearchRec& SearchRec, win::BYTE RetryMode)
{
    try {
        // This is the state after a failed OstFindFirst or after OstFindClose.
        if (SearchRec.FindHandle == win::INVALID_HFIND)
            return win::ERROR_INVALID_HANDLE;
        for (;;) {
            win::SetLastError(0);
            if (win::FindNextFile(SearchRec.FindHandle, &SearchRec.FindData)) {
                FillSearchRec(SearchRec);
                return 0;
            }
            win::DWORD error = win::GetLastError();
            if (error == 0)
                error = win::ERROR_NO_MORE_FILES;
            // The end of the listing is reported at once. The handle stays open then too, so the
            // caller still has to close it.
            if (error == win::ERROR_NO_MORE_FILES || error == win::ERROR_INVALID_NAME)
                return error;
            // A folder that vanished during the search is asked about only in mode 2; otherwise it
            // ends the search.
            if ((error == win::ERROR_FILE_NOT_FOUND || error == win::ERROR_PATH_NOT_FOUND) && RetryMode != 2)
                return error;
            if (!AskRetry(RetryMode, miarcFINDNEXT, error, OstRemoveLongPathPrefix(SearchRec.Path)))
                return error;
        }
    } catch (...) {
        return win::ERROR_GEN_FAILURE;
    }
}

void OstFindClose(TOstSearchRec& SearchRec)
{
    if (SearchRec.FindHandle != win::INVALID_HFIND)
        win::FindClose(SearchRec.FindHandle);
    SearchRec.FindHandle = win::INVALID_HFIND;
}

// ---------------------------------------------------------------------------------
// Libraries and versions

std::intptr_t OstLoadLibrary(const QString& Folder, const QString& FileName)
{
    try {
        const QString name = OstTrim(FileName);
        if (name.isEmpty())
            return 0;
        // An absolute name is tried alone. Any other is looked for in the given folder, then
        // beside the module that holds this code, then beside the program, and the first that
        // loads wins. Full candidate paths are used, so the name is not left to the loader's own
        // search.
        QStringList candidates;
        if (IsDelimiter(name.at(0))) {
            candidates.append(name);
        } else {
            if (!Folder.isEmpty())
                candidates.append(OstIncludeTrailingBackslash(Folder) + name);
            candidates.append(OstIncludeTrailingBackslash(FolderOf(OstGetModuleFileName(-1))) + name);
            candidates.append(OstIncludeTrailingBackslash(FolderOf(OstGetExeFileName())) + name);
        }
        for (const QString& candidate : candidates) {
            // A candidate that is absent, or present but not loadable, does not end the search.
            if (!QFileInfo(candidate).isFile())
                continue;
            if (win::HMODULE handle = win::LoadLibrary(candidate))
                return reinterpret_cast<std::intptr_t>(handle);
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

namespace {

template <typename T>
T ReadLE(const QByteArray& data, qint64 at)
{
    T value = 0;
    // A read outside the data gives 0, which the callers' range tests then handle. The copy is
    // made byte by byte because the offset need not be aligned.
    if (at < 0 || at + qint64(sizeof(T)) > data.size())
        return 0;
    std::memcpy(&value, data.constData() + at, sizeof(T));
    return value;
}

// The version note of an ELF file (see OST_FILE_VERSION): four 32-bit numbers.
bool ReadVersionNote(const QString& fileName, quint32 numbers[4])
{
    QFile file(OstRemoveLongPathPrefix(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64);
    if (head.size() < 64 || !head.startsWith("\x7F" "ELF") || head.at(4) != 2 || head.at(5) != 1)
        return false; // 64-bit little-endian only
    // These header fields give the place of the section table, the size of one entry and the
    // number of entries.
    const auto shoff = ReadLE<quint64>(head, 0x28);
    const auto shentsize = ReadLE<quint16>(head, 0x3A);
    const auto shnum = ReadLE<quint16>(head, 0x3C);
    // An entry of this format takes 64 bytes, so a smaller size cannot be right. The limit on the
    // count bounds how much is read next.
    if (shoff == 0 || shentsize < 64 || shnum == 0 || shnum > 4096)
        return false;
    if (!file.seek(qint64(shoff)))
        return false;
    const QByteArray sections = file.read(qint64(shentsize) * shnum);
    if (sections.size() < qint64(shentsize) * shnum)
        return false;
    for (int i = 0; i < shnum; ++i) {
        const qint64 base = qint64(i) * shentsize;
        if (ReadLE<quint32>(sections, base + 4) != 7) // SHT_NOTE
            continue;
        // File offset and size of the section. Notes above 65536 bytes are passed over, and the
        // search goes on with the next section.
        const auto offset = ReadLE<quint64>(sections, base + 0x18);
        const auto size = ReadLE<quint64>(sections, base + 0x20);
        if (size == 0 || size > 65536 || !file.seek(qint64(offset)))
            continue;
        const QByteArray notes = file.read(qint64(size));
        qint64 at = 0;
        // Each note begins with three 32-bit numbers: name length, description length and type.
        // Fewer than 12 bytes left cannot hold another.
        while (at + 12 <= notes.size()) {
            const auto nameSize = ReadLE<quint32>(notes, at);
            const auto descSize = ReadLE<quint32>(notes, at + 4);
            const auto type = ReadLE<quint32>(notes, at + 8);
            const qint64 nameAt = at + 12;
            // Name and description are each padded to a multiple of 4, so a name of 5 bytes takes
            // up 8.
            const qint64 descAt = nameAt + ((nameSize + 3) & ~3u);
            const qint64 next = descAt + ((descSize + 3) & ~3u);
            // A note that reaches past its section ends the walk through this section only.
            if (next > notes.size())
                break;
            // Type, name length and name bytes must all match, and the description must have room
            // for the four numbers.
            if (type == OST_FILE_VERSION_NOTE_TYPE && nameSize == sizeof(OST_FILE_VERSION_NOTE_NAME)
                && std::memcmp(notes.constData() + nameAt, OST_FILE_VERSION_NOTE_NAME, nameSize) == 0
                && descSize >= 16) {
                for (int n = 0; n < 4; ++n)
                    numbers[n] = ReadLE<quint32>(notes, descAt + 4 * n);
                return true;
            }
            at = next;
        }
    }
    return false;
}

} // namespace

QString TOstFile::GetVersionText(const QString& FileName, bool Short, bool WithRelease)
{
    try {
        quint32 v[4] = {0, 0, 0, 0};
        if (!ReadVersionNote(FileName, v))
            return QString();
        QString text = QString::number(v[0]) + QLatin1Char('.') + QString::number(v[1]);
        if (!Short || WithRelease)
            text += QLatin1Char('.') + QString::number(v[2]);
        if (!Short)
            text += QLatin1Char('.') + QString::number(v[3]);
        return text;
    } catch (...) {
        return QString();
    }
}

// ---------------------------------------------------------------------------------
// The log writer

namespace {

std::mutex logLock;
QString defaultLogFile;
QString logModuleName;

QString LogModuleName()
{
    // Worked out once and then kept. The mutex is not re-entrant, so OstWriteLog must have
    // released it before it builds its lines.
    std::lock_guard<std::mutex> guard(logLock);
    if (logModuleName.isEmpty()) {
        const QString module = OstGetModuleFileName(-1);
        logModuleName = module.mid(module.lastIndexOf(OstPathDelim) + 1);
    }
    return logModuleName;
}

QString TwoDigits(int value, int width = 2)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString LogPrefix()
{
    win::SYSTEMTIME st;
    win::GetLocalTime(st);
    return LogModuleName() + QLatin1Char('\t')
        + QStringLiteral("%1").arg(win::GetCurrentProcessId(), 8, 16, QLatin1Char('0')).toUpper()
        + QLatin1Char('\t') + TwoDigits(st.wYear, 4) + QLatin1Char('-') + TwoDigits(st.wMonth) + QLatin1Char('-')
        + TwoDigits(st.wDay) + QLatin1Char(' ') + TwoDigits(st.wHour) + QLatin1Char(':') + TwoDigits(st.wMinute)
        + QLatin1Char(':') + TwoDigits(st.wSecond) + QLatin1Char('.') + TwoDigits(st.wMilliseconds, 3)
        + QLatin1Char('\t');
}

QString LogLines(const QString& text)
{
    // The prefix is made once, so the lines of one text carry the same time.
    const QString prefix = LogPrefix();
    // A single line leaves the column empty where the pieces of a longer text carry their number,
    // so the columns stay the same.
    if (!text.contains(kCrLf))
        return prefix + QLatin1Char('\t') + text + kCrLf;
    QStringList pieces = text.split(kCrLf);
    // A closing line break would give an empty last piece: "a", break, "b", break is logged as (1)
    // a and (2) b.
    if (pieces.last().isEmpty())
        pieces.removeLast();
    QString lines;
    for (int n = 0; n < pieces.size(); ++n)
        lines += prefix + QLatin1Char('(') + QString::number(n + 1) + QLatin1Char(')') + QLatin1Char('\t')
            + pieces.at(n) + kCrLf;
    return lines;
}

bool TooLarge(const QString& fileName, bool reset, std::int64_t maxSize)
{
    if (reset)
        return true;
    std::int64_t size = 0;
    // A limit of 0 or less means no limit, and a size that cannot be read does not count as too
    // large.
    return maxSize > 0 && OstGetFileSize(fileName, size, 0) && size > maxSize;
}

} // namespace

bool OstWriteLog(const QString& Text, const QString& FileName, bool Temporary, bool Reset, std::int64_t MaxSize)
{
    try {
        QString f = FileName;
        {
            // The lock covers the choice of the file only; it is taken again for the module name
            // while the lines are built.
            std::lock_guard<std::mutex> guard(logLock);
            if (f.isEmpty())
                f = defaultLogFile;
            if (f.isEmpty())
                return false;
            // A name given without Temporary becomes the default for later calls that pass none.
            if (!Temporary)
                defaultLogFile = f;
        }
        // An empty text writes nothing: it only deletes a log that is to be reset or is over the
        // limit, and the result is false either way.
        if (Text.isEmpty()) {
            if (TooLarge(f, Reset, MaxSize))
                OstDeleteFile(f, 0);
            return false;
        }
        const QString folder = FolderOf(OstRemoveLongPathPrefix(f));
        // The result is not checked, because the open below fails if the folder is still missing.
        if (!OstDirectoryExists(folder, 0))
            OstForceDirectories(folder, false, 0);

        // The size test and the reset happen while this writer holds the file alone, so
        // a reset by one process never takes away a line another has just appended.
        win::HFILE h = win::INVALID_HFILE;
        win::DWORD error = 0;
        // Opened without sharing, so writers take turns and each waits up to 5 seconds. Mode 0
        // keeps logging from prompting the user.
        if (!OstOpenFileWrite(f, h, error, false, win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_ARCHIVE, 5, 0))
            return false;
        std::int64_t size = 0;
        bool ok = OstGetOpenFileSize(h, error, size);
        if (ok && (Reset || (MaxSize > 0 && size > MaxSize))) {
            // The file is emptied in place, through the handle already held, by setting its end at
            // position 0.
            ok = win::SetFilePointerEx(h, 0, nullptr, win::FILE_BEGIN) && win::SetEndOfFile(h);
            size = 0;
        }
        QByteArray bytes;
        // A new or just emptied file begins with the UTF-8 mark; a later line is appended without
        // it.
        if (size == 0)
            bytes = QByteArray("\xEF\xBB\xBF");
        bytes += LogLines(Text).toUtf8();
        if (ok)
            ok = win::SetFilePointerEx(h, 0, nullptr, win::FILE_END);
        win::DWORD written = 0;
        if (ok) {
            error = 0;
            // The lines go out in one write while the file is held alone, so another process
            // cannot put its own between them.
            written = OstWriteFile(h, error, bytes.constData(), win::DWORD(bytes.size()));
        }
        OstCloseFileHandle(h);
        // A partly written block counts as a failure.
        return ok && written == win::DWORD(bytes.size());
    } catch (...) {
        return false;
    }
}

void OstSetDefaultLogFile(const QString& FileName)
{
    std::lock_guard<std::mutex> guard(logLock);
    // An empty name clears the default, after which OstWriteLog calls without a file name write
    // nothing and return false.
    defaultLogFile = FileName;
}

QString OstGetDefaultLogFile()
{
    std::lock_guard<std::mutex> guard(logLock);
    return defaultLogFile;
}
