#pragma once

// Opening the index database for conversion and bringing it up to the suite's version,
// the host log that the data-share service mirrors the library's messages into, the
// result message to a caller window, publishing a staged manual to the share, and
// appending a manual of another data tree to an index.

#include "LxDBIndexDatabseConv.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxDBIndexManualRecord;

// Sets the file that KesWriteHostLog appends to; empty switches it off.
void KesSetHostLogFile(const QString& FileName);
QString KesGetHostLogFile();
void KesWriteHostLog(const QString& Text);

// "WM_LXDBCONV_RESMESSAGE" (WParam, LParam + Index * 65536) to Wnd: sent and its answer
// returned with Wait, else a notification (0). No window: posted to every viewer window;
// HWND_BROADCAST: a notification to every top-level window.
win::LRESULT KesSendConvertResult(win::HWND Wnd, std::uint32_t WParam, std::int32_t Index, std::int32_t LParam, bool Wait);

// Opens (creating a missing one) the index database FileName, or the local index when
// empty; a TLxDBIndexLangUpdateDatabse with ForLangUpdate. The engine is loaded from
// EngineFolder. Failures go to NotifyWnd as 104 (no name), 105 (not made), 106 (no
// manual table; only with ReportCorrupt, waited for) and 107 (another layout version).
std::unique_ptr<TLxDBIndexDatabseConv> CreateIndexDatabase(win::HWND NotifyWnd, bool ReportCorrupt,
                                                           const QString& FileName = QString(),
                                                           bool ForLangUpdate = false,
                                                           const QString& EngineFolder = QString());

// Copies the staged files of a manual into the share when documents are shared; True
// when nothing needs sharing or every file was handled. Without RemoveStaged and
// DiscardOnly the convert marker is written.
bool KesPublishStagedManual(const QString& ManualKey, bool RemoveStaged, bool DiscardOnly);

// "<data root>logs/folindex.log".
QString KesGetIndexLogFileName();
// Writes Text to the index log and makes the saved default log the default again.
void KesLogToIndexLog(const QString& Text);

// Runs the language update on an index last stamped by another version of the suite and
// stamps it; True when the version row was rewritten. Option: the manuals lie on the
// share. ResetLog starts a new index log and rebuilds the series rows.
bool QueryCreateIndexDatabase(bool ResetLog, const QString& FileName, const QString& EngineFolder, bool Option);

// A missing Source is fine unless Strict.
bool KesCopyIfExists(const QString& Source, const QString& Dest, bool Strict);

// Copies the manual of Record from the tree SourceRoot into DestRoot (find and device
// files also into SyncRoot) and registers it in Conv.
bool AppendDBManual(const TLxDBIndexManualRecord* Record, TLxDBIndexDatabseConv* Conv, const QString& SourceRoot,
                    const QString& DestRoot, const QString& SyncRoot);
