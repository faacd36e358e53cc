#pragma once
// A PC's next data environment, as the data-share settings dialog writes it
// (environment 1 of folrefer.xml), and the notice to the PC's service that the
// environment changed.

#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "LxDBIndexDatabseConv.h"

#include "OstRegUtl.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include "InstalledSuite.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The installed viewer's folder App with the English list and Texts (KEY=text lines),
// so that this PC's programs show texts of their own.
inline bool InstallViewerTexts(const QString& App, const QByteArray& Texts)
{
    const auto write = [](const QString& Name, const QByteArray& Content) {
        QFile file(Name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Content) == Content.size();
    };
    QDir().mkpath(App + QStringLiteral("language"));
    return write(App + QStringLiteral("lxreader"), QByteArray())
        && OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), App + QStringLiteral("lxreader"))
        && OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), 9)
        && write(App + QStringLiteral("language/language.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"2.10\">\r\n"
                 "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" charset=\"0\" "
                 "font=\"DejaVu Sans\" size=\"9\" cp=\"1252\" mtong=\"English\" en=\"English\" />\r\n</language>\r\n")
        && write(App + QStringLiteral("language/0009.dat"),
                 QByteArray("\xEF\xBB\xBF[begin]\r\n") + Texts + QByteArray("\r\n[end]\r\n"));
}

// Share empty: the next environment keeps the data on this PC. Append: this PC's data
// goes into the share (the share is made from it when it is new).
inline bool WriteNextEnvironment(const QString& Share, TLxFolReferKinds Kinds, bool Append = false)
{
    MarkSuiteInstalled();
    TLxFovIOManager* io = KesGetIOManager();
    io->LoadReferFile(0);
    // (A PC set up already has its folders.)
    if (!io->IsReferFileCurrent() && !io->CreateLocalFolders(true, 0))
        return false;
    // The local index database (empty, with its tables), so that the restart of the
    // servers does not wait for it.
    const QString index = io->GetIndexDatabaseFileName(false, 0);
    QDir().mkpath(QFileInfo(index).absolutePath());
    if (!QFileInfo::exists(index) && !TLxDBIndexDatabseConv(index).CreateTables())
        return false;
    TLxFolReferParam* next = io->GetParam(1);
    next->Assign(io->GetParam(0));
    next->Share = !Share.isEmpty();
    if (next->Share) {
        next->SetPath(Share);
        next->Database = Kinds;
    }
    next->Append = next->Share && Append;
    next->Delete = false;
    next->Overwrite = false;
    return io->SaveReferFile(0);
}

// The service's answer to "folrefer.xml changed"; -1 without a service.
inline win::LRESULT TellEnvironmentChanged(win::HWND Requester)
{
    const win::HWND service = KesFindClassWindow(KesLXDataServerClassName);
    return service ? win::SendMessage(service, KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqUpdateRefer, 0),
                                      win::LPARAM(Requester))
                   : -1;
}

// "1\t<share>" when the current environment shares, else "0".
inline QString CurrentEnvironmentText()
{
    TLxFovIOManager* io = KesGetIOManager();
    io->LoadReferFile(0);
    const TLxFolReferParam* current = io->GetParam(0);
    return current && current->IsShared() ? QStringLiteral("1\t") + current->GetPath() : QStringLiteral("0");
}

// Asks the PC's service to close and stops the servers it started: "STOP 1|0" (1: the
// servers are gone) and what still runs: "service=1|0 db=1|0 web=1|0".
inline QString StopServiceAndServers()
{
    const win::HWND service = KesFindClassWindow(KesLXDataServerClassName);
    if (service)
        win::PostMessage(service, win::WM_CLOSE, 0, 0);
    const bool gone = WaitUntil(
        [] {
            if (KesIsMutexRunning(KesLXDBServerClassName) && KesFindClassWindow(KesLXDBServerClassName))
                KesStopDatabaseServer(0);
            if (KesIsMutexRunning(KesLXServerClassName) && KesFindClassWindow(KesLXServerClassName))
                KesStopServer(0, true);
            return !KesIsMutexRunning(KesLXDBServerClassName) && !KesIsMutexRunning(KesLXServerClassName);
        },
        kWaitMs, WaitPump::Messages);
    return QStringLiteral("STOP %1 service=%2 db=%3 web=%4")
        .arg(gone ? 1 : 0)
        .arg(KesFindClassWindow(KesLXDataServerClassName) != 0)
        .arg(KesIsMutexRunning(KesLXDBServerClassName))
        .arg(KesIsMutexRunning(KesLXServerClassName));
}
