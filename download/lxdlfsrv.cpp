// lxdlfsrv: the download service, which works through the viewer's task list.

#include "KesLXDlfServer000.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    try {
        return KesRunDownloadService();
    } catch (...) {
        return 0;
    }
}
