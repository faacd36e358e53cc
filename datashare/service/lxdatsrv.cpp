// lxdatsrv: the resident data-share service of the desktop's user.

#include "KesLXDataServer000.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    try {
        return KesRunDataServer();
    } catch (...) {
        return 0;
    }
}
