#pragma once

// What the conversion needs of the index conversion library and the IO manager: opening
// the index database for writing, the host log, the result message to the caller,
// publishing a staged manual and the database-update requests of the database server.

#include "LxDBIndexDatabseConv.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

// Sets the file that KesWriteHostLog appends to; empty switches it off.
void KesSetHostLogFile(const QString& FileName);
QString KesGetHostLogFile();
void KesWriteHostLog(const QString& Text);

// "WM_LXDBCONV_RESMESSAGE" (WParam, LParam + Index * 65536) to Wnd: sent and its answer
// returned with Wait, else a notification (0). No window: posted to every viewer window.
win::LRESULT KesSendConvertResult(win::HWND Wnd, std::uint32_t WParam, std::int32_t Index, bool Wait, std::int32_t LParam);

// Opens (creating a missing one) the index database FileName, or the local index when
// empty. Failures go to NotifyWnd as 104 (no name), 105 (not made), 106 (no manual
// table; only with ReportCorrupt) and 107 (another layout version).
std::unique_ptr<TLxDBIndexDatabseConv> CreateIndexDatabase(win::HWND NotifyWnd, bool ReportCorrupt,
                                                           const QString& FileName = QString());

// Copies the staged files of a manual into the share when documents are shared; True
// when nothing needs sharing or every file was handled.
bool KesPublishStagedManual(const QString& ManualKey, bool RemoveStaged, bool DiscardOnly);

// "<data root>temp/requpddb/<NAME>.txt" with two lines, for the database server.
QString KesRequestUpdateDBFileName(const QString& Name);
bool KesWriteRequestUpdateDBFile(const QString& Name, const QString& Line1, const QString& Line2);
// Deletes the request of Key and the "<KEY>-T.osql" and "<KEY>-F.osql" beside it;
// whether the request is gone.
bool KesDeleteRequestUpdateDBFile(const QString& Key);
