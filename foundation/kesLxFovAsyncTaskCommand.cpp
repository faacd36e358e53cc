/*
 * Records edits of shared user data as text lines in one task file per kind, with a lock file
 * guarding each write. AppendCommand works out the paths, takes the guard, refuses a linked task
 * file and writes the line that FormatLine builds. The small Kes functions translate between
 * command numbers, kinds, methods, codes and file names, partly through two tables whose order is
 * fixed by those numbers. The guard is a local object of AppendCommand, so a return or an
 * exception gives it up as well.
 */
#include "kesLxFovAsyncTaskCommand.h"

#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "WinFiles.h"
#include "WinLockFile.h"
#include "WinThreads.h"

#include <chrono>

namespace {

// Indexed by command minus 1, so the order must follow ratcNEW to ratcDOC. A further command also
// needs the bound 8 raised in both functions that read the table.
const char* const kCommandNames[] = {"NEW", "REN", "MOV", "DEL", "EDT", "FRM", "FDR", "DOC"};
const char* const kTaskFiles[] = {"extended.tsk", "chklist.tsk", "bookmark.tsk", "memo.tsk"};

QString Etx()
{
    return QString(QChar(3));
}

} // namespace

QString KesAsyncTaskCommandName(int Command)
{
    return Command >= 1 && Command <= 8 ? QString::fromLatin1(kCommandNames[Command - 1]) : QString();
}

TLxReferAsyncTaskCommand KesAsyncTaskCommandOfName(const QString& Name)
{
    for (int i = 0; i < 8; ++i)
        if (Name.compare(QLatin1String(kCommandNames[i]), Qt::CaseInsensitive) == 0)
            return TLxReferAsyncTaskCommand(i + 1);
    return ratcNONE;
}

// Relies on the four methods from recmAST_EXTENDED on standing in the order of the kinds: kind 2
// gives recmAST_EXTENDED + 2, the bookmark method.
TLxReferExCtrlMethod KesAsyncKindToMethod(int Kind)
{
    return Kind >= 0 && Kind <= 3 ? TLxReferExCtrlMethod(recmAST_EXTENDED + Kind) : recmNONE;
}

// Method 7 fails the range test, yet gets 0, which is its kind. A result of 0 therefore does not
// tell the extended method from a foreign one.
int KesMethodToAsyncKind(int Method)
{
    return Method >= recmAST_CHECKLIST && Method <= recmAST_MEMO ? Method - recmAST_EXTENDED : 0;
}

QString KesAsyncTaskFileName(int Kind)
{
    return Kind >= 0 && Kind <= 3 ? QString::fromLatin1(kTaskFiles[Kind]) : QString();
}

win::DWORD KesAsyncTaskMethodCode(int Kind)
{
    return Kind >= 0 && Kind <= 3 ? win::DWORD(16 * (Kind + 1)) : 0;
}

bool KesIsLinkedTaskFile(const QString& Path)
{
    const win::DWORD attributes = win::GetFileAttributes(Path);
    // The invalid value has to be ruled out first: it has all bits set, so a missing file would
    // pass for a link and the first append to a new task file would be refused.
    return attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
}

// ---------------------------------------------------------------------------------------
// The guard

TLxFovTaskFileGuard::TLxFovTaskFileGuard(const QString& GuardFileName) : FFileName(GuardFileName)
{
}

TLxFovTaskFileGuard::~TLxFovTaskFileGuard()
{
    Release();
}

// Tries to create the guard until it succeeds, and returns at once when this object holds it
// already. Two times run separately: deadline for a guard that stands in the way, unmakeableSince
// for a path where nothing stands and still nothing can be made. Only the second one ends in
// false.
bool TLxFovTaskFileGuard::Take()
{
    if (FHandle)
        return true;
    if (FFileName.isEmpty())
        return false;
    using Clock = std::chrono::steady_clock;
    QString path;
    KesPrepareFilePath(FFileName, false, 2, path);
    const auto stale = std::chrono::milliseconds(std::max(0, StaleMs));
    auto deadline = Clock::now() + stale;
    // Since when the guard could not be made although none stood in its place.
    bool unmakeable = false;
    Clock::time_point unmakeableSince;
    for (;;) {
        // Built anew for each try, so the stamp carries the time of the try that succeeded and not
        // the start of the wait.
        FStamp = QString::number(win::GetCurrentThreadId(), 16).toUpper() + u'_' + TLxFovIOManager::GetUnixTimeHex();
        FHandle = win::CreateLockFile(path, QByteArrayLiteral("\xEF\xBB\xBF") + FStamp.toUtf8());
        if (FHandle)
            return true;
        const auto now = Clock::now();
        if (!OstFileExists(path, 0)) {
            if (!unmakeable) {
                unmakeable = true;
                unmakeableSince = now;
            } else if (now - unmakeableSince > stale) {
                return false; // no folder, no rights
            }
            KesPrepareFilePath(FFileName, false, 2, path);
        } else {
            unmakeable = false;
            if (now > deadline) {
                // Abandoned only when no holder keeps it; one that cannot be asked is
                // judged by the time waited alone.
                bool gone = false;
                switch (win::RemoveStaleLockFile(path, 0)) {
                case win::StaleLockFile::Removed:
                    gone = true;
                    break;
                case win::StaleLockFile::NotLockable:
                case win::StaleLockFile::Failed:
                    gone = OstDeleteFile(path, 0);
                    break;
                case win::StaleLockFile::Held:
                    break;
                }
                if (gone) {
                    // Another waiter may create the guard before this one does; the new holder
                    // then gets a full stale time before it is questioned.
                    deadline = Clock::now() + stale;
                    continue;
                }
            }
        }
        OstDelayMilliseconds(PollMs);
    }
}

void TLxFovTaskFileGuard::Release()
{
    if (!FHandle)
        return;
    // A guard broken and remade by another holder is that holder's now.
    if (win::IsSameLockFile(FHandle.get(), FFileName))
        OstDeleteFile(FFileName, 0);
    // Closed last, because the comparison above needs the open handle to tell this object's guard
    // from a later one under the same name.
    FHandle.reset();
}

// ---------------------------------------------------------------------------------------
// The collection

TLxFovAsyncTaskCommandCollection::TLxFovAsyncTaskCommandCollection(TLxFovIOManager* Manager,
                                                                   const QString& TaskFileName,
                                                                   win::DWORD MethodCode, win::BYTE Kind)
    : FManager(Manager), FKind(Kind), FMethodCode(MethodCode), FTaskFileName(TaskFileName)
{
}

QString TLxFovAsyncTaskCommandCollection::GetTaskFilePath() const
{
    const QString folder = FManager ? FManager->GetTaskDataFolder() : QString();
    return folder.isEmpty() || FTaskFileName.isEmpty() ? QString() : folder + FTaskFileName;
}

// Stays empty with the task file path, so a guard with an empty name is made and its Take fails
// instead of creating a bare ".lck".
QString TLxFovAsyncTaskCommandCollection::GetGuardFilePath() const
{
    const QString path = GetTaskFilePath();
    return path.isEmpty() ? QString() : path + QStringLiteral(".lck");
}

// Joins ten fields by tabs and trims the end. Command 4 with number 26, F1 "a" and the rest empty
// gives DEL, 1A and a, with two tabs between them and none after.
QString TLxFovAsyncTaskCommandCollection::FormatLine(TLxReferAsyncTaskCommand Command, win::DWORD Number,
                                                     const QString& F1, const QString& F2, const QString& F3,
                                                     const QString& F4, const QString& F5, const QString& F6,
                                                     const QString& F7, const QString& F8)
{
    const QString crlf = QStringLiteral("\r\n");
    QString caption = F4;
    // A tab inside the caption would shift the fields behind it by one column.
    caption.remove(u'\t');
    const QStringList fields = {KesAsyncTaskCommandName(Command),
                                QString::number(Number, 16).toUpper(),
                                F1,
                                F2,
                                F3,
                                caption.replace(crlf, Etx()),
                                F5,
                                F6,
                                QString(F7).replace(crlf, Etx()),
                                QString(F8).replace(crlf, Etx())};
    return OstTrim(fields.join(u'\t'));
}

// Does the checks that need no file first and takes the guard only when there is something to
// write. An exception from any step ends as false, so callers see one kind of failure.
bool TLxFovAsyncTaskCommandCollection::AppendCommand(TLxReferAsyncTaskCommand Command, win::DWORD Number,
                                                     const QString& F1, const QString& F2, const QString& F3,
                                                     const QString& F4, const QString& F5, const QString& F6,
                                                     const QString& F7, const QString& F8, int Env)
{
    try {
        const QString path = GetTaskFilePath();
        if (Command == ratcNONE || KesAsyncTaskCommandName(Command).isEmpty() || !FManager
            || !FManager->GetParam(Env)->IsUserDataShared(FKind) || path.isEmpty())
            return false;
        TLxFovTaskFileGuard guard(GetGuardFilePath());
        guard.StaleMs = GuardStaleMs;
        guard.PollMs = GuardPollMs;
        if (!guard.Take())
            return false;
        // Looked at under the guard and right before the open, which would follow a link to its
        // target.
        if (KesIsLinkedTaskFile(path)) {
            KesWriteLog(QStringLiteral("AppendCommand: the task file is a link: ") + path);
            return false;
        }
        TOstFileStream stream(path, ostfmAppend, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
        bool written = false;
        if (stream.Open(1))
            written = stream.WriteLine(FormatLine(Command, Number, F1, F2, F3, F4, F5, F6, F7, F8)) > 0;
        stream.Close(true);
        return written;
    } catch (...) {
        return false;
    }
}
