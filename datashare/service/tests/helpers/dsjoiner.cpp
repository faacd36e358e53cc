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

#include "DSEnvironment.h"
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
            HelperSay(QStringLiteral("ENV ")
                      + QString::number(WriteNextEnvironment(line.section(u'\t', 1), 1 << frdkDOCUMENT) ? 1 : 0));
        } else if (verb == QLatin1String("CHANGE")) {
            HelperSay(QStringLiteral("CHANGE ") + QString::number(TellEnvironmentChanged(requester)));
        } else if (verb == QLatin1String("BUSY")) {
            const win::LRESULT answer = service
                ? win::SendMessage(service, KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqBusyState, 0), 0)
                : -1;
            HelperSay(QStringLiteral("BUSY ") + QString::number(answer));
        } else if (verb == QLatin1String("SHARED")) {
            HelperSay(QStringLiteral("SHARED ") + CurrentEnvironmentText());
        } else if (verb == QLatin1String("DIALOG")) {
            HelperSay(QStringLiteral("DIALOG ")
                      + QString::number(KesFindClassWindow(QStringLiteral("TKesLXReaderQueryWait")) != 0 ? 1 : 0));
        } else if (verb == QLatin1String("STOP")) {
            HelperSay(StopServiceAndServers());
        }
    });
    return app.exec();
}
