// Loads the archive library with a folder of its own tried first, in a process of its
// own so that the test program never unloads the real library.
//
//   uzpload FOLDER   prints "LOAD <0|1> <name>", then the codes "CALLS <is valid>
//                    <extract dir> <compress dir> <extract file>"; then, with FOLDER no
//                    longer tried and its libraries deleted, "RELOAD <0|1> <name>".

#include "OstUzpUtl.h"

#include "HelperLines.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = app.arguments().value(1);
    OstUzpSetLibraryFolder(folder);
    const bool loaded = OstUzpLoadLibrary();
    HelperSay(QStringLiteral("LOAD %1 %2").arg(int(loaded)).arg(OstUzpLoadedName()));
    std::int32_t code = 0;
    OstUzpExtractFileCode(QStringLiteral("/x.fol"), QStringLiteral("a"), folder + QStringLiteral("/b"), code);
    HelperSay(QStringLiteral("CALLS %1 %2 %3 %4")
                  .arg(OstUzpCallIsValid(QStringLiteral("/x.fol")))
                  .arg(OstUzpCallExtractDir(QStringLiteral("/x.fol"), folder))
                  .arg(OstUzpCallCompressDir(QStringLiteral("/x.fol"), folder))
                  .arg(code));
    OstUzpSetLibraryFolder(QString());
    for (const QString& f : QDir(folder).entryList({QStringLiteral("*.so")}, QDir::Files))
        QFile::remove(QDir(folder).filePath(f));
    const bool reloaded = OstUzpLoadLibrary();
    HelperSay(QStringLiteral("RELOAD %1 %2").arg(int(reloaded)).arg(OstUzpLoadedName()));
    return 0;
}
