// lxiefile: carries out one import or export job of the dialog library and ends.

#include "LxIEFileMain.h"

#include "kesLxStartupCheck.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    try {
        QCoreApplication app(argc, argv);
        if (KesCheckStartupDataAccess(false, false))
            return 0;
        return KesRunIEFile(QCoreApplication::arguments());
    } catch (...) {
        return 0;
    }
}
