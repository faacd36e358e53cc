// lxdlfile: downloads the requests of an owner window, one after another, and reports
// to it; asks for credentials when a proxy or server wants them.

#include "KesLXAuthDialog000.h"
#include "KesLxDownload.h"


#include <QApplication>

int main(int argc, char** argv)
{
    try {
        QApplication app(argc, argv);
        return KesRunDownloadModule(QCoreApplication::arguments(), KesShowAuthDialog);
    } catch (...) {
        return 0;
    }
}
