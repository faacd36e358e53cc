#pragma once

// What the import/export program tells the owner window of the dialog library that
// started it ("WM_LXIEFILE_MESSAGE": the kind in the top two bits of wParam, a value in
// lParam), the owner's markers that pause and cancel it, and the small helpers the
// program shares with the conversion side.

#include "WinProcess.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class TOstTreeItems;
class TOstCustomTreeItem;

win::UINT KesMsgLxIEFileMessage();

// Sends "WM_LXIEFILE_MESSAGE" to Window when it is a live window and waits for the
// answer; true when the answer is not 0.
bool KesSendIEFileMessage(win::HWND Window, win::WPARAM WParam, win::LPARAM LParam);
// "<data root>temp/IEP<owner as 8 hexadecimal digits>QW.txt" (Wait) or "...PR.txt".
QString KesGetIEFileMarkerName(win::HWND Owner, bool Wait);

// Creates the owner's marker (Wait: the QW marker, else PR) as the dialog library does:
// the owner as 8 hexadecimal digits and the local time, exclusively and private.
bool KesWriteIEFileMarker(win::HWND Owner, bool Wait);
// Deletes the QW marker and, unless KeepRunMarker, the PR marker.
void KesDeleteIEFileMarkers(win::HWND Owner, bool KeepRunMarker);

// What a "WM_LXIEFILE_MESSAGE" says. The program sends the step, its result and its
// end state as separate status messages, and a notice that cancelling is (0x41000000)
// or is no longer (0x42000000) allowed; the combined form (step, cancel flag, result
// and end state in one message) reads the same way.
constexpr int iemkCANCEL = 0;   // (0, 0) from the progress window's Cancel button
constexpr int iemkSTATUS = 1;   // 0x40000000
constexpr int iemkTOTAL = 2;    // 0x80000000
constexpr int iemkPROGRESS = 3; // 0xC0000000

struct TKesIEFileMessage {
    int Step = 0;
    int ResultCode = 0;
    std::uint32_t EndState = 0;
    // 1 cancel allowed, 0 not, -1 not said.
    int CancelEnable = -1;
    std::int64_t Total = -1;
    std::int64_t Position = -1;
    std::int64_t Target = -1;
};
int KesDecodeIEFileMessage(win::WPARAM WParam, win::LPARAM LParam, TKesIEFileMessage& Fields);

// Starts "lxiefile" from the host program's folder, hidden, for the job in WorkFolder
// (ending in a path delimiter); the process, or null when the program is missing or did
// not start. The caller closes the handle.
win::HPROCESS KesStartIEFile(win::HWND Owner, bool Import, bool OptionA, const QString& WorkFolder, int ExportType);

// A line of the import/export trace in the process's log; text from outside stays one
// line.
void KesIEFileLog(const QString& Text);

// The six progress messages; false tells the program to stop its work.
bool KesIEFileSendStep(win::HWND Owner, std::uint16_t Step);
bool KesIEFileSendResult(win::HWND Owner, std::uint16_t Result);
bool KesIEFileSendEndState(win::HWND Owner, std::uint32_t Value);
bool KesIEFileSendFlag(win::HWND Owner, bool Flag);
bool KesIEFileSendTotal(win::HWND Owner, std::uint32_t Total);
bool KesIEFileSendProgress(win::HWND Owner, std::uint32_t Position, std::uint32_t Total);

// Whether the owner wants the work to go on: false without its PR marker; while its QW
// marker stands, waits 10 ms at a time with the messages dispatched, then answers by the
// PR marker.
bool KesIEFileCheckContinue(win::HWND Owner);

// The names (without folder) of the plain ".xml" files of Folder (ending in a path
// delimiter), in the order listed; null when none.
std::unique_ptr<QStringList> KesListXmlFiles(const QString& Folder);

// The folder of the data an environment shares with all users: "common/" of the share's
// users folder when Env shares its data, else this user's folder of the local tree.
QString KesGetCommonDataFolder(int Env);

// Frees an item of Items (its destructor unlinks it) and the top-level item at Index.
void KesTreeItemsFreeItem(TOstTreeItems* Items, TOstCustomTreeItem* Item);
void KesTreeItemsDeleteAt(TOstTreeItems* Items, int Index);

// The waits above dispatch window messages, so a handler of the owner's or the program's
// own messages may run while an operation is under way and ask for the same operation
// again. An operation is started under a guard; a second guard of the same operation
// while the first lives does not start, and its holder must not run the operation.
class TKesIEFileOperationGuard {
public:
    explicit TKesIEFileOperationGuard(int Operation);
    ~TKesIEFileOperationGuard();
    TKesIEFileOperationGuard(const TKesIEFileOperationGuard&) = delete;
    TKesIEFileOperationGuard& operator=(const TKesIEFileOperationGuard&) = delete;

    bool Started() const { return FStarted; }

private:
    int FOperation;
    bool FStarted = false;
};

bool KesIEFileOperationRunning(int Operation);
