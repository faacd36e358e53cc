#pragma once

// The names by which the programs of the suite find and notify each other: one getter
// per registered message (registered on first use, then cached for the life of the
// process), the fixed window-class and mutex names, and the tests on them.

#include "WinTypes.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

win::UINT KesMsgShowAfter();
win::UINT KesMsgFolViewerQueryBootWait();
win::UINT KesMsgLxReaderCommand();
win::UINT KesMsgLxReaderUpdateFontLang();
win::UINT KesMsgLxReaderQueryDialog();
win::UINT KesMsgLxReaderShowWindow();
win::UINT KesMsgLxReaderUpdateMenu();
win::UINT KesMsgLxReaderDisabled();
win::UINT KesMsgLxServerMessage();
win::UINT KesMsgLxReaderAimaiUpdate();
win::UINT KesMsgLxDbSrvRequestUpdate();
win::UINT KesMsgLxDbSrvRequestStop();
win::UINT KesMsgLxDbSrvQueryUpdManual();
win::UINT KesMsgLxUpdateQueryUpdate();
win::UINT KesMsgLxDbConvResMessage();
win::UINT KesMsgLxTxtVewResMessage();
win::UINT KesMsgLxDlfSrvService();
win::UINT KesMsgLxDlFileMessage();
win::UINT KesMsgLxDatSrvRequest();
win::UINT KesMsgLxDatSrvExecute();
win::UINT KesMsgLxDatSrvExecDialog();
win::UINT KesMsgLxDatSrvResult();
win::UINT KesMsgLxDatSrvStartEnd();
win::UINT KesMsgLxDatSrvEnableProgress();
win::UINT KesMsgLxDatSrvUpdateSection();
win::UINT KesMsgLxDatSrvFileCount();
win::UINT KesMsgLxDatSrvTotalCount();
win::UINT KesMsgLxDatSrvQueryCutHosts();
win::UINT KesMsgQueryWaitCheckStatus();
win::UINT KesMsgShowPdfAcrobat();
win::UINT KesMsgRequestCloseAcrobat();
win::UINT KesMsgFovQuickClose();
win::UINT KesMsgFovNoAccessDatabase();

// Posts "WM_LXREADER_SHOWWINDOW" to ViewerWindow (wParam 1 Unregister, else 10
// Alternate, else 0; lParam DialogWindow) when both windows are given; returns the
// message in any case.
win::UINT KesNotifyViewerDialog(win::HWND ViewerWindow, win::HWND DialogWindow, bool Unregister, bool Alternate);

// A registered message's identifier kept with the version of the roots it was
// registered under (0 = not registered yet).
using TKesMessageCache = std::atomic<std::uint64_t>;
// Registers a message name once per process and set of roots and keeps its identifier in
// Cache: identifiers belong to the roots' session, and a program whose roots were reset
// registers again. For the messages that single units register themselves.
win::UINT KesRegisterMessageOnce(TKesMessageCache& Cache, const QString& Name);

// Where the identifiers come from: RegisterWindowMessage unless replaced. Replacing the
// registrar forgets every cached identifier of the getters above.
using TKesMessageRegistrar = std::function<win::UINT(const QString& Name)>;
void KesSetMessageRegistrar(TKesMessageRegistrar Registrar);

// Fixed window-class and mutex names.
inline const QString KesLXReaderClassName = QStringLiteral("TKesLXReader000");
inline const QString KesLXServerClassName = QStringLiteral("TKesLXServer000");
inline const QString KesLXDBServerClassName = QStringLiteral("TKesLXDBServer000");
inline const QString KesLXDataServerClassName = QStringLiteral("TKesLXDataServer000");
inline const QString KesLXDSProgressClassName = QStringLiteral("TKesLXDSProgress000");
inline const QString KesLXDBConvertMutexName = QStringLiteral("TKesLXDBConvert000");
inline const QString KesLXDlfServerClassName = QStringLiteral("TKesLXDlfServer000");
inline const QString KesLXUpdaterClassName = QStringLiteral("TKesLXUpdater000");
inline const QString KesLXUpdaterUserClassName = QStringLiteral("TKesLXUpdaterUser000");
inline const QString KesFOLViewerClassName = QStringLiteral("TKesFOLViewer000");

// Whether a program holds the mutex of that name. The test never holds the mutex, so a
// program that starts right after it is not turned away.
bool KesIsMutexRunning(const QString& Name);
// A top-level window of exactly that class, any title; 0 when none.
win::HWND KesFindClassWindow(const QString& ClassName);
// The viewer windows (class TKesLXReader000, ignoring case and surrounding blanks)
// other than ExceptWindow, in enumeration order.
QList<win::HWND> KesCollectViewerWindows(win::HWND ExceptWindow);
// The first such window, 0 when none; the enumeration stops there.
win::HWND KesFindFirstViewerWindow(win::HWND ExceptWindow);
