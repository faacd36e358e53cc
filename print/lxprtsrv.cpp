// lxprtsrv: the print service, one print job a run ("-i:<job file>").

#include "KesLxPrintSrv.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    try {
        return KesRunPrintService();
    } catch (...) {
        return 0;
    }
}
