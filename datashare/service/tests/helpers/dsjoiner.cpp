// One PC's program that changes the PC's data environment as the data-share settings
// dialog does, for the scenarios of a share being made while another PC joins it. It
// runs with that PC's FOLVANE_ROOT and computer name, has a requester window, and takes
// lines:
//
//   ENV <share>      the new data environment (environment 1 of folrefer.xml) shares
//                    the documents over <share> (tab before the path): "ENV 1|0"
//   CHANGE           tells the PC's service that folrefer.xml changed: "CHANGE <answer>"
//   BUSY             the service's busy answer: "BUSY <answer>"
//   SHARED           the current environment as folrefer.xml holds it now:
//                    "SHARED 1|0" and, shared, a tab and the share path
//   DIALOG           whether a wait dialog is open on this PC: "DIALOG 1|0"
//   STOP             asks the service to close and stops the servers it started: "STOP 1|0"
//                    (1: the servers are gone) and what still runs: "service=1|0 db=1|0 web=1|0"
//
// "-1" stands for an answer when the service's window cannot be found.

#include "DSRequesterWindows.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstThrdSrc.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include "HelperLines.h"
#include "InstalledSuite.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

win::HWND Service()
{
    return KesFindClassWindow(KesLXDataServerClassName);
}

bool WriteNewEnvironment(const QString& Share)
{
    MarkSuiteInstalled();
    TLxFovIOManager* io = KesGetIOManager();
    if (!io->CreateLocalFolders(true, 0))
        return false;
    // The local index database, so that the restart of the servers does not wait for it.
    const QString index = io->GetIndexDatabaseFileName(false, 0);
    QDir().mkpath(QFileInfo(index).absolutePath());
    QFile file(index);
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    TLxFolReferParam* next = io->GetParam(1);
    next->Assign(io->GetParam(0));
    next->Share = true;
    next->SetPath(Share);
    next->Database = 1 << frdkDOCUMENT;
    return io->SaveReferFile(0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TOstSyncHelper::EnsureInstance();

    const DSRequesterWindows windows = MakeRequesterWindows(QStringLiteral("DSJoiner"));
    const win::HWND main = windows.Main;
    const win::HWND requester = windows.Requester;
    if (main == 0 || requester == 0)
        return 1;
    HelperSay(QStringLiteral("READY hwnd=%1").arg(requester, 0, 16));

    HelperServeLines([&](const QString& line) {
        const QString verb = line.section(QRegularExpression(QStringLiteral("[ \t]")), 0, 0);
        const win::HWND service = Service();
        if (verb == QLatin1String("ENV")) {
            HelperSay(QStringLiteral("ENV ") + QString::number(WriteNewEnvironment(line.section(u'\t', 1)) ? 1 : 0));
        } else if (verb == QLatin1String("CHANGE")) {
            const win::LRESULT answer = service
                ? win::SendMessage(service, KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqUpdateRefer, 0),
                                   win::LPARAM(requester))
                : -1;
            HelperSay(QStringLiteral("CHANGE ") + QString::number(answer));
        } else if (verb == QLatin1String("BUSY")) {
            const win::LRESULT answer = service
                ? win::SendMessage(service, KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqBusyState, 0), 0)
                : -1;
            HelperSay(QStringLiteral("BUSY ") + QString::number(answer));
        } else if (verb == QLatin1String("SHARED")) {
            TLxFovIOManager* io = KesGetIOManager();
            io->LoadReferFile(0);
            const TLxFolReferParam* current = io->GetParam(0);
            const bool shared = current && current->IsShared();
            HelperSay(QStringLiteral("SHARED ") + (shared ? QStringLiteral("1\t") + current->GetPath() : QStringLiteral("0")));
        } else if (verb == QLatin1String("DIALOG")) {
            HelperSay(QStringLiteral("DIALOG ")
                      + QString::number(KesFindClassWindow(QStringLiteral("TKesLXReaderQueryWait")) != 0 ? 1 : 0));
        } else if (verb == QLatin1String("STOP")) {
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
            HelperSay(QStringLiteral("STOP %1 service=%2 db=%3 web=%4")
                          .arg(gone ? 1 : 0)
                          .arg(Service() != 0)
                          .arg(KesIsMutexRunning(KesLXDBServerClassName))
                          .arg(KesIsMutexRunning(KesLXServerClassName)));
        }
    });
    return app.exec();
}
