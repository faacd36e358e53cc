// Stands in for the database converter: writes its arguments, one a line, to
// "<FOLVANE_ROOT>/standin-args.txt" and ends.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(qgetenv("FOLVANE_ROOT"));
    if (root.isEmpty())
        return 1;
    QFile file(root + QStringLiteral("/standin-args.txt.tmp"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    file.write(app.arguments().mid(1).join(QLatin1Char('\n')).toUtf8());
    file.close();
    // Published whole, so that the test never reads half a file.
    QFile::remove(root + QStringLiteral("/standin-args.txt"));
    return file.rename(root + QStringLiteral("/standin-args.txt")) ? 0 : 3;
}
