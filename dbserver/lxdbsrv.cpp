// lxdbsrv: the resident database server.

#include "kesLxDBServer.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    try {
        QCoreApplication app(argc, argv);
        return KesRunDBServer();
    } catch (...) {
        return 0;
    }
}
