#pragma once

// Paths, files and the log writer: the one set of routines through which every program
// of the suite reads and writes its files.
//
// Paths are POSIX paths with '/'. This platform has no long-path form: every path of up
// to PATH_MAX characters is taken as it stands, so OstAddLongPathPrefix only trims, and
// OstRemoveLongPathPrefix still removes a Windows prefix from a name that carries one.
// The drive root of a path is the mount point of the file system that holds it.
//
// RetryMode: 0 never asks the IO access retry manager; 1 asks for errors other than a
// missing file or path; 2 asks also for those (errors 2 and 3).
//
// No routine throws. Boolean results are true on success; the code-returning routines
// give the Windows error (0 when fine).

#include "WinFiles.h"
#include "WinProcess.h"
#include "WinTime.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Operation kinds handed to the retry manager (TOstIOAccessRetryCommand).
enum TOstIOAccessRetryCommand : win::BYTE {
    miarcNONE = 0,
    miarcFILEEXISTS = 1,
    miarcFILEGETATTRSIZETIME = 2,
    miarcFILERENAME = 3,
    miarcFILECOPY = 4,
    miarcFILESETATTR = 5,
    miarcFILESETDATE = 6,
    miarcFILEDELETE = 7,
    miarcFILEREAD = 8,
    miarcFILEWRITE = 9,
    miarcDIREXISTS = 10,
    miarcDIRGETATTRSIZETIME = 11,
    miarcDIRDELETE = 12,
    miarcDIRCREATE = 13,
    miarcFINDFIRST = 14,
    miarcFINDNEXT = 15,
};

// The platform's path delimiter.
constexpr QChar OstPathDelim = QLatin1Char('/');

// ---- Path routines (no file system access unless stated) ----

QString OstRemoveLongPathPrefix(const QString& Path);
QString OstAddLongPathPrefix(const QString& Path, bool Always = false);
QString OstStripPathPrefix(const QString& Path);
// Empty for an empty Path; Path (cleaned by OstStripPathPrefix unless it begins with
// '.') with a '/' appended unless it ends in one.
QString OstIncludeTrailingBackslash(const QString& Path);
// Path (cleaned as above) without a trailing '/'; the root "/" and paths shorter than 2
// characters stay as they are.
QString OstExcludeTrailingBackslash(const QString& Path);
// The class library's ExtractFileName and ExtractFileDir: the name after the last
// delimiter, and the folder before it ("/" for a name in the root, empty without one).
QString OstExtractFileName(const QString& Path);
QString OstExtractFileDir(const QString& Path);
// The mount point of the file system that holds Path (a relative path taken from the
// current folder), with a trailing '/'; empty for an empty Path. Reads the mount table.
QString OstExtractPathRoot(const QString& Path);
// FileName without / * ? " < > | \ and ':'; with KeepFolder only the name after the last
// delimiter is cleaned.
QString OstRemoveInvalidFileNameChars(const QString& FileName, bool KeepFolder);
// "./" when both names are the same file name; else Path relative to BaseFolder (one
// "../" for each folder to leave). A relative Path against an absolute base (or the other
// way round) is returned unchanged.
QString OstGetRelativePath(const QString& Path, const QString& BaseFolder);

// Module -1: the module that holds this code (the program, or the loaded library that
// links it); 0: the program; else a handle from OstLoadLibrary. Empty on failure.
QString OstGetModuleFileName(std::intptr_t Module);
QString OstGetExeFileName();
// The system folder (the file-system root here) and the user's temporary folder
// (private, 0700), with a trailing '/'.
QString OstGetWindowsFolder();
QString OstGetTempFolder();
// The first existing file of that name in the program's folder, the current folder and
// the folders of PATH; empty when not found.
QString OstSearchPath(const QString& FileName);

// ---- File and folder information ----

// A DOS date-time in local time: date in the high word, time (2-second steps) in the low.
using TOstDosDateTime = std::int32_t;

win::DWORD OstCheckFileExists(const QString& Path, bool& Exists, win::BYTE RetryMode);
win::DWORD OstCheckDirectoryExists(const QString& Path, bool& Exists, win::BYTE RetryMode);
win::DWORD OstGetFileInfo(const QString& Path, bool& Exists, win::DWORD& Attributes,
                          std::int64_t& Size, TOstDosDateTime& Age, win::BYTE RetryMode);
win::DWORD OstGetDirectoryInfo(const QString& Path, bool& Exists, win::DWORD& Attributes,
                               std::int64_t& Size, TOstDosDateTime& Age, win::BYTE RetryMode);
// OstGetFileInfo with the age as a local date-time (0 when missing or failed).
win::DWORD OstGetFileInfoTime(const QString& Path, bool& Exists, win::DWORD& Attributes,
                              std::int64_t& Size, win::TDateTime& DateTime, win::BYTE RetryMode);

bool OstFileExists(const QString& Path, win::BYTE RetryMode = 0);
bool OstDirectoryExists(const QString& Path, win::BYTE RetryMode = 0);
bool OstFileExistsOnReadyDrive(const QString& Path, win::BYTE RetryMode = 0);
bool OstDirectoryExistsOnReadyDrive(const QString& Path, win::BYTE RetryMode = 0);
bool OstGetFileAge(const QString& Path, TOstDosDateTime& Age, win::BYTE RetryMode = 0);
bool OstGetFileSize(const QString& Path, std::int64_t& Size, win::BYTE RetryMode = 0);
bool OstGetFileDateTime(const QString& Path, win::TDateTime& DateTime, win::BYTE RetryMode = 0);
bool OstGetFileSizeAndTime(const QString& Path, std::int64_t& Size, win::TDateTime& DateTime,
                           win::BYTE RetryMode = 0);
bool OstIsDriveReady(const QString& Path);
// 0 no root, 2 removable, 3 fixed, 4 network, 5 CD-ROM, 6 RAM disk, 9 anything else.
int OstGetDriveKind(const QString& Path);

// DOS date-time <-> local date-time; 0 / -1 when the value cannot be converted.
win::TDateTime OstDosDateTimeToDateTime(TOstDosDateTime Age);
TOstDosDateTime OstDateTimeToDosDateTime(win::TDateTime DateTime);

// ---- File operations ----

bool OstRenameFile(const QString& OldName, const QString& NewName, bool Overwrite, win::BYTE RetryMode);
bool OstCopyFileSimple(const QString& Source, const QString& Dest, bool FailIfExists, win::BYTE RetryMode);
bool OstCopyFile(const QString& Source, const QString& Dest, bool GrantAccess, bool KeepTime,
                 win::BYTE RetryMode);
bool OstCopyFileTime(const QString& Source, const QString& Dest, bool Force, win::BYTE RetryMode);
bool OstSetFileAge(const QString& Path, TOstDosDateTime Age, win::BYTE RetryMode);
bool OstSetFileDateTime(const QString& Path, win::BYTE RetryMode, win::TDateTime DateTime);
bool OstDeleteFile(const QString& FileName, win::BYTE RetryMode);
bool OstDeleteFiles(const QString& PathMask, bool Recursive, win::BYTE RetryMode);
bool OstRemoveDirectory(const QString& Folder, win::BYTE RetryMode);
win::DWORD OstCreateDirectory(const QString& Path, bool GrantAccess);
bool OstForceDirectories(const QString& Path, bool GrantAccess, win::BYTE RetryMode);
bool OstCompareFiles(const QString& FileA, const QString& FileB, bool& Same, win::BYTE RetryMode);
bool OstGrantDefaultFileAccess(const QString& FileName);

// ---- Handle-level access ----

bool OstOpenFileRead(const QString& FileName, win::HFILE& Handle, win::DWORD& Error, bool ShareRead,
                     win::DWORD CreationDisposition, win::DWORD FlagsAndAttributes,
                     int TimeoutSeconds, win::BYTE RetryMode);
bool OstOpenFileWrite(const QString& FileName, win::HFILE& Handle, win::DWORD& Error, bool ShareWrite,
                      win::DWORD CreationDisposition, win::DWORD FlagsAndAttributes,
                      int TimeoutSeconds, win::BYTE RetryMode);
void OstCloseFileHandle(win::HFILE& Handle);
// The thread's last error, with 183 (already exists) counted as 0.
win::DWORD OstGetLastIOError();
bool OstGetOpenFileSize(win::HFILE& Handle, win::DWORD& Error, std::int64_t& Size);
// The bytes read, or 0 with Error 30 on failure.
win::DWORD OstReadFile(win::HFILE& Handle, win::DWORD& Error, void* Buffer, win::DWORD Count);
// The bytes written, or 0 with Error 29 on failure.
win::DWORD OstWriteFile(win::HFILE& Handle, win::DWORD& Error, const void* Buffer, win::DWORD Count);

// ---- Directory search ----

struct TOstSearchRec {
    TOstDosDateTime Time = 0;
    std::int64_t Size = 0;
    win::DWORD Attr = 0;
    QString Name;
    win::DWORD ExcludeAttr = 0;
    win::HFIND FindHandle = win::INVALID_HFIND;
    win::WIN32_FIND_DATA FindData;
    QString Path;
};

win::DWORD OstFindFirst(const QString& Path, win::DWORD Attributes, TOstSearchRec& SearchRec,
                        win::BYTE RetryMode);
win::DWORD OstFindNext(TOstSearchRec& SearchRec, win::BYTE RetryMode);
void OstFindClose(TOstSearchRec& SearchRec);

// ---- Other routines ----

// Loads a library from Folder (when given), the folder of the module that holds this
// code, or the program's folder; never through the system's library search path. The
// module handle or 0.
std::intptr_t OstLoadLibrary(const QString& Folder, const QString& FileName);

// The version of a program or library is an ELF note that OST_FILE_VERSION puts into
// it (once, in any source file of the program or library).
#define OST_FILE_VERSION_NOTE_NAME "Folvane"
#define OST_FILE_VERSION_NOTE_TYPE 0x4F56u
#define OST_FILE_VERSION(Major, Minor, Release, Build)                                       \
    __attribute__((section(".note.folvane.version"), used, aligned(4))) static const struct { \
        std::uint32_t nameSize, descSize, type;                                               \
        char name[8];                                                                         \
        std::uint32_t desc[4];                                                                \
    } OstFileVersionNote = {8, 16, OST_FILE_VERSION_NOTE_TYPE, OST_FILE_VERSION_NOTE_NAME,    \
                            {(Major), (Minor), (Release), (Build)}}

class TOstFile {
public:
    // The version of a file from its version note: "major.minor.release.build"; with
    // Short "major.minor", with Short and WithRelease "major.minor.release"; empty when
    // the file carries none.
    static QString GetVersionText(const QString& FileName, bool Short, bool WithRelease);
};

// Appends Text to a log file, one line per CR LF-separated piece:
//   module TAB pid(8 hex) TAB yyyy-mm-dd hh:nn:ss.zzz TAB [(n)] TAB text CR LF
// in UTF-8 with a byte-order mark at the start of the file. An empty FileName means the
// default log; a FileName given without Temporary becomes the default. The file is
// emptied first with Reset, or when MaxSize is above 0 and the file is larger. True
// when something was written.
bool OstWriteLog(const QString& Text, const QString& FileName = QString(), bool Temporary = false,
                 bool Reset = false, std::int64_t MaxSize = 0);
void OstSetDefaultLogFile(const QString& FileName);
QString OstGetDefaultLogFile();

// ---- Starting programs, the window-file reporter and help ----
//
// Programs start from an argument vector, never through a shell. Where a command line
// is one text, it is split by the rules of Windows programs (blanks and tabs separate
// arguments outside double quotes; backslashes escape a double quote), and arguments
// are written into one with OstQuoteCommandArgument, so that no character of an
// argument makes a further one. ShowCmd is kept for the callers' sake: the programs of
// this platform choose their own first show state.

QString OstQuoteCommandArgument(const QString& Argument);
QStringList OstSplitCommandArguments(const QString& CommandLine);

// Starts FileName (trimmed, unquoted, in its own folder) with Params, or without a
// FileName the command line Params. With WaitIdle the caller's messages are dispatched
// until the program is ready for input. The caller closes ProcessInfo.hProcess.
bool OstStartProcessEx(const QString& FileName, const QString& Params, int ShowCmd, bool WaitIdle,
                       win::PROCESS_INFORMATION& ProcessInfo);
bool OstStartProcess(const QString& FileName, const QString& Params, int ShowCmd, bool WaitIdle);

// Called every 2 ms while OstRunProcess waits: Phase 0 while the program gets ready, 1
// while it runs; Stop ends the wait (the program keeps running).
using TOstRunProcessCallback = std::function<void(int Phase, bool& Stop)>;
// Starts the program and waits for its end; ExitCode is its exit code (0 when the wait
// was stopped). Environment: "name=value" texts that make up the whole environment,
// empty for the caller's. OutputFile: the program's standard output, made anew. True
// whenever the program started.
bool OstRunProcess(const QString& FileName, const QString& Params, const QStringList& Environment,
                   const TOstRunProcessCallback& Callback, win::DWORD& ExitCode, int ShowCmd,
                   const QString& OutputFile);
// OstRunProcess dispatching the caller's messages while it waits.
bool OstRunProcessWait(const QString& FileName, const QString& Params, const QStringList& Environment,
                       win::DWORD& ExitCode, int ShowCmd, const QString& OutputFile);

// The program file of the process that owns Wnd, read from the process; empty when it
// cannot be read.
QString OstQueryWindowProgramFile(win::HWND Wnd);
// The same through the window-file reporter ReporterName, which runs from the running
// program's folder only: a ReporterFolder that names another folder runs nothing. The
// reporter creates its result file in the user's private temporary folder; it is read
// only when it is a regular file of this user.
QString OstRunWindowFileReporter(win::HWND Wnd, const QString& ReporterFolder, const QString& ReporterName);
// OstQueryWindowProgramFile, else the reporter "ostgwf64".
QString OstGetWindowProgramFile(win::HWND Wnd, const QString& ReporterFolder);

// The version of an installer package: the "Version" field of a Debian package, else
// the version note of the file (see TOstFile::GetVersionText). True when Version is not
// empty.
bool OstGetMsiProductVersion(const QString& PackageFile, QString& Version);

// Help books are HTML pages in a folder: the help file "<name>.chm" stands for the folder
// "<name>/" beside it (a help file without that extension is the folder itself). Its
// start page is "index.htm"; "context.map" maps context numbers to pages, one line
// "<number>=<page>" each (UTF-8). A page is opened with the desktop's opener
// (win::ShellOpenDocument); True when it exists and was opened. Pages that would leave
// the book are refused.
//
// A Topic without ".htm" (in any case) is the page "html/<Topic>.htm"; an empty one the
// start page. CodePage, when not 0, is the browser's default code page for the call.
bool OstShowHtmlHelpTopic(win::HWND Window, const QString& HelpFile, const QString& Topic, win::DWORD CodePage);
// The page that "context.map" gives for Data, else the start page.
bool OstShowHtmlHelpContext(win::HWND Window, const QString& HelpFile, win::DWORD Data, win::DWORD CodePage);
// The folder of a help book, with a trailing delimiter; empty for an empty HelpFile.
QString OstGetHelpBookFolder(const QString& HelpFile);
