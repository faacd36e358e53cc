// The elevation command of the tests: appends its arguments, one line of tab-separated
// words, to "<FOLVANE_ROOT>/fakeelevate.argv" and runs them as a plain start with its own
// standard streams, ending with the program's exit code. With FAKEELEVATE_REFUSE set it
// refuses as a dismissed authentication does (126) and runs nothing.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QFile record(qEnvironmentVariable("FOLVANE_ROOT") + QStringLiteral("/fakeelevate.argv"));
    if (record.open(QIODevice::Append))
        record.write(args.join(QLatin1Char('\t')).toUtf8() + '\n');
    record.close();
    if (qEnvironmentVariableIsSet("FAKEELEVATE_REFUSE") || args.isEmpty())
        return 126;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setInputChannelMode(QProcess::ForwardedInputChannel);
    program.start(args.at(0), args.mid(1));
    if (!program.waitForStarted(-1))
        return 127;
    program.waitForFinished(-1);
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : 128;
}
