// datsrvstandin: stands in for the data-share service lxdatsrv of a PC whose data is not
// shared, until that service exists: a window of the service's class that grants every
// job announced with "WM_LXDATSRV_STARTEND". It runs until it is ended.

#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const win::UINT startEnd = KesMsgLxDatSrvStartEnd();
    win::WindowParams params;
    params.className = KesLXDataServerClassName;
    params.proc = [startEnd](const win::WindowMessage& m) -> win::LRESULT {
        return m.msg == startEnd ? 1 : win::DefWindowProc(m);
    };
    if (win::CreateWindow(params) == 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
