#pragma once

// Task command files: while a kind of user data is shared, the viewer records each
// edit of it as one line of the kind's task file "<data root>taskdata/<task file>",
// and the data-share service later takes the lines over and replays them on the share.
//
//   kind 0 extended "extended.tsk" (method 7, code 16)   kind 1 check lists "chklist.tsk" (8, 32)
//   kind 2 bookmarks "bookmark.tsk" (9, 48)               kind 3 memos "memo.tsk" (10, 64)
//
// A task file is UTF-8 with byte-order mark, CR LF lines, only ever appended. A line
// holds up to ten tab-separated fields: the command name, a number in upper-case
// hexadecimal, and the texts F1 to F8 (F4 without tabs; CR LF inside F4, F7 and F8
// written as the character 3); the line is trimmed, so trailing empty fields leave no
// tabs.
//
// Every access to a task file holds its guard "<task file>.lck": a file created
// exclusively (only one holder at a time), locked by its holder for as long as it
// lives, and holding the holder's stamp (thread id in hexadecimal, "_", Unix seconds
// in hexadecimal) as UTF-8 with byte-order mark. A guard that has stood for the whole
// stale time while its holder is gone (or cannot be asked) is deleted as abandoned.

#include "OstListUtl.h"

#include "kesLxFolReferFile.h"

#include "WinTypes.h"
#include "WinUniqueFd.h"

#include <QString>

class TLxFovIOManager;

constexpr TLxUserDataKind ratmAST_CHECKLIST = ludkCHECKLIST;
constexpr TLxUserDataKind ratmAST_BOOKMARK = ludkBOOKMARK;
constexpr TLxUserDataKind ratmAST_MEMO = ludkMEMO;

// Task commands; 0 is no command and is never written.
enum TLxReferAsyncTaskCommand : win::BYTE {
    ratcNONE = 0,
    ratcNEW = 1,
    ratcREN = 2,
    ratcMOV = 3,
    ratcDEL = 4,
    ratcEDT = 5,
    ratcFRM = 6,
    ratcFDR = 7,
    ratcDOC = 8,
};

// "NEW", "REN", "MOV", "DEL", "EDT", "FRM", "FDR", "DOC" for 1 to 8; empty otherwise.
QString KesAsyncTaskCommandName(int Command);
// The command of a name (ignoring case), 0 for none.
TLxReferAsyncTaskCommand KesAsyncTaskCommandOfName(const QString& Name);
// The exclusive-control method of a user-data kind (recmNONE for other kinds), and the
// kind of methods 8, 9, 10 (0 for every other method).
TLxReferExCtrlMethod KesAsyncKindToMethod(int Kind);
int KesMethodToAsyncKind(int Method);
// "extended.tsk", "chklist.tsk", "bookmark.tsk", "memo.tsk"; empty for other kinds.
QString KesAsyncTaskFileName(int Kind);
// 16, 32, 48, 64; 0 for other kinds.
win::DWORD KesAsyncTaskMethodCode(int Kind);

// Whether Path is a symbolic link. Task files lie where every user of the suite can
// write: a link planted there must not lead a write or a read anywhere else.
bool KesIsLinkedTaskFile(const QString& Path);

// The guard of one task file, held from Take to Release (or the end of the object).
class TLxFovTaskFileGuard {
public:
    explicit TLxFovTaskFileGuard(const QString& GuardFileName);
    ~TLxFovTaskFileGuard();
    TLxFovTaskFileGuard(const TLxFovTaskFileGuard&) = delete;
    TLxFovTaskFileGuard& operator=(const TLxFovTaskFileGuard&) = delete;

    // Waits, dispatching the thread's messages, until the guard is this object's. False
    // when it could not be made for the whole stale time (no folder, no rights).
    bool Take();
    // Deletes the guard when it is still this object's.
    void Release();
    bool IsHeld() const { return bool(FHandle); }
    const QString& GetFileName() const { return FFileName; }
    // The stamp written into the guard by the last Take.
    const QString& GetStamp() const { return FStamp; }

    // How long a guard must stand before it may be taken as abandoned, and the pause
    // between two looks.
    int StaleMs = 20000;
    int PollMs = 100;

private:
    QString FFileName;
    QString FStamp;
    win::UniqueFd FHandle;
};

// The queued commands of one user-data kind. The items (TLxFovAsyncTaskCommandItem) are
// filled only by the side that takes the task file over.
class TLxFovAsyncTaskCommandCollection : public TOstObjectCollection {
public:
    TLxFovAsyncTaskCommandCollection(TLxFovIOManager* Manager, const QString& TaskFileName, win::DWORD MethodCode,
                                     win::BYTE Kind);

    TLxFovIOManager* GetManager() const { return FManager; }
    win::BYTE GetKind() const { return FKind; }
    win::DWORD GetMethodCode() const { return FMethodCode; }
    const QString& GetTaskFileName() const { return FTaskFileName; }
    // "<data root>taskdata/" + the task file name; empty when either is empty.
    QString GetTaskFilePath() const;
    // The task file path + ".lck"; empty with it.
    QString GetGuardFilePath() const;

    // Appends one line under the guard. False for command 0, when the kind is not
    // shared in Env, when the guard cannot be had, or when the line cannot be written.
    bool AppendCommand(TLxReferAsyncTaskCommand Command, win::DWORD Number, const QString& F1, const QString& F2,
                       const QString& F3, const QString& F4, const QString& F5, const QString& F6,
                       const QString& F7, const QString& F8, int Env);
    // The line AppendCommand writes (without its line end).
    static QString FormatLine(TLxReferAsyncTaskCommand Command, win::DWORD Number, const QString& F1,
                              const QString& F2, const QString& F3, const QString& F4, const QString& F5,
                              const QString& F6, const QString& F7, const QString& F8);

    // The guard's times for this collection's task file.
    int GuardStaleMs = 20000;
    int GuardPollMs = 100;

private:
    TLxFovIOManager* FManager;
    win::BYTE FKind;
    win::DWORD FMethodCode;
    QString FTaskFileName;
};
