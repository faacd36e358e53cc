// The package tool of the tests: appends its working folder and its arguments, one line
// of tab-separated words, to "<FOLVANE_ROOT>/<its name>.argv", and the bytes of the
// package it was given ("./<file>") to "<FOLVANE_ROOT>/<its name>.package"; prints a
// line as a tool does, and ends with the code in FAKEPKGTOOL_EXIT (0). A copy under
// another name (a viewer program) records under that name.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const QString root = qEnvironmentVariable("FOLVANE_ROOT") + QLatin1Char('/') + name;
    QFile record(root + QStringLiteral(".argv"));
    if (record.open(QIODevice::Append))
        record.write((QStringList{QDir::currentPath()} + args).join(QLatin1Char('\t')).toUtf8() + '\n');
    record.close();
    QFile package(args.value(1));
    QFile copy(root + QStringLiteral(".package"));
    if (package.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
        copy.write(package.readAll());
    std::printf("Setting up folvane-viewer\n");
    return qEnvironmentVariableIntValue("FAKEPKGTOOL_EXIT");
}
