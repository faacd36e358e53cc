// refermaker: stands in for the install finalisation's first-install step until that
// exists: it creates the data root's standard folders and, when the data root has no
// current data-location file, writes a new folrefer.xml, for scripts/install.sh.
//
// Exit code 0 when folrefer.xml is current afterwards (made now or already there), 1
// when it is not, 2 for the data of a newer version.

#include "kesLxFovIOManager.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return 1;
    if (!io->IsDataVersionSupported(0)) {
        std::fprintf(stderr, "refermaker: the data root holds data of a newer version\n");
        return 2;
    }
    if (!io->IsReferFileCurrent())
        io->CreateLocalFolders(true, 0);
    if (!io->IsReferFileCurrent()) {
        std::fprintf(stderr, "refermaker: %s could not be written\n", io->GetReferFileName().toUtf8().constData());
        return 1;
    }
    return 0;
}
