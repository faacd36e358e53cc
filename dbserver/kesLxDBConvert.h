#pragma once

// The database converter: one job per process, chosen by "-m:" (regfile, regpath,
// regsubp, regepub, delman, delepub), serialised against other converters by the mutex
// "TKesLXDBConvert000", against the data-share service by its documents lock and
// against the database server by its stop list; it reports to the caller window with
// "WM_LXDBCONV_RESMESSAGE" and answers with its exit code.

// The converter's users also tell the data-share service of changes (KesDatShareUpdated).
#include "kesLxDatShareRequest.h"

#include "WinMutex.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TLxDBIndexDatabseConv;

// Exit codes.
constexpr int KesDBConvExitDone = 0;
constexpr int KesDBConvExitMutexTaken = 100;
constexpr int KesDBConvExitDeleteFailed = 112;
// Nothing was registered: another writer held the index database.
constexpr int KesDBConvExitIndexLocked = 111;
// The disk of the data folder, or of the share it registers into, is full.
constexpr int KesDBConvExitDiskFull = 113;
// Nothing was done: the data-share service could not be reached or did not take the job.
constexpr int KesDBConvExitNoService = 114;

// How long a registration waits for another writer of the index database to finish, as
// the index database's own writers do.
constexpr int KesDBConvIndexWaitSeconds = 20;

// Creates the mutex when it did not exist; while another process holds it, polls every
// 10 ms until it is gone. Null when WaitMs passed first.
win::HMUTEX KesWaitCreateMutex(const QString& Name, int WaitMs);

// What the program does and how it is called, for --help and a wrong call.
extern const char KesDBConvUsageText[];
// Why the arguments (Arguments[0] the program) name no job the converter can do; empty
// when they name one. The run still goes as its callers expect (exit code 0).
QString KesDBConvCallProblem(const QStringList& Arguments);

class TLxConvCheckItem;
class TLxLanguageCollection;
// The line that tells a user at a terminal why a package was not registered, or that a
// registered one is not shown (no language the viewer offers is its own, Languages being
// those offered; null: not known); empty for a package registered and shown.
QString KesDBConvPackageReport(const TLxConvCheckItem& Item, const TLxLanguageCollection* Languages);

// The guarded run of the job the arguments name (Arguments[0] the program); the exit code.
int KesRunDBConvert(const QStringList& Arguments, int IndexWaitSeconds = KesDBConvIndexWaitSeconds);

// "-i:" and "-h:" values: hexadecimal, 0 when missing or invalid ("H" is dropped first
// from a window handle).
std::uint32_t KesDBConvHexValue(const QString& Text);
win::HWND KesDBConvWindowValue(const QString& Text);

// Package files of Folder (with its sub-folders, depth first, when Recursive): a folder's
// own packages before those of its sub-folders.
void KesListPackageFiles(const QString& Folder, QStringList& List, bool Recursive);
void KesCollectPackageFiles(const QString& Folder, QStringList& List, bool Recursive);

// The first plain file "*<Extension>" of Folder that is a regular file of this user (or
// of the superuser); empty when none. Others are logged and left where they are.
QString KesFindFirstRequestFile(const QString& Folder, const QString& Extension);
// Reads a request file into List (trimmed, non-empty lines after the first); the window
// the first line names in hexadecimal, 0 when it names none. A file that is no regular
// file of this user (or of the superuser) is not read.
win::HWND KesReadRequestFile(const QString& FileName, QStringList& List);

// The manual key of the listed row ManualID, when ManualName names it (case aside) and is
// a plain file name; empty otherwise, so that no outside text chooses files to delete.
QString KesCheckedManualKey(std::int32_t ManualID, const QString& ManualName);
// Removes the rows and files of a manual; the index is made empty again when no listed
// manual remains.
bool DeleteIndexAndManualFiles(std::int32_t ManualID, const QString& ManualName);
// Whether a listed manual (status above 0, passing the listing filter) is left.
bool KesExistsListedManuals(TLxDBIndexDatabseConv* Database);
void KesRecreateIndexDatabase();
void KesClearConversionWorkFolder();

// Announces a job phase to the data-share service ("WM_LXDATSRV_STARTEND"); False when
// the service cannot be found or refuses a start phase. Method or Phase 0 sends nothing:
// true when the service's window is there.
bool SendExecuteDBConverter(int Method, int Phase, bool Debug);
