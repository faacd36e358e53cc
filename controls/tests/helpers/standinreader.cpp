// A stand-in PDF reader for the launcher's tests. It writes its process id and its
// arguments, one a line, to the file named by STANDIN_READER_RECORD, then shows one
// window titled "Stand-in reader" on the display it is given (QT_QPA_PLATFORM and
// DISPLAY come from the test) until it is killed, or ends after STANDIN_READER_LIFE_MS.
// "--class=<name>" among the arguments gives the window that class name.

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
        if (std::strncmp(argv[i], "--class=", 8) == 0)
            qputenv("RESOURCE_NAME", QByteArray(argv[i] + 8));
    }
    QApplication app(argc, argv);
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--class=")))
            QApplication::setApplicationName(a.mid(8));

    QFile record(QString::fromLocal8Bit(qgetenv("STANDIN_READER_RECORD")));
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QByteArray text = "pid " + QByteArray::number(qint64(getpid())) + '\n';
        for (const QString& a : args)
            text += a.toUtf8() + '\n';
        record.write(text);
        record.close();
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Stand-in reader"));
    window.resize(320, 200);
    window.show();
    const int life = qEnvironmentVariableIntValue("STANDIN_READER_LIFE_MS");
    QTimer::singleShot(life > 0 ? life : 20000, &app, &QApplication::quit);
    return app.exec();
}
