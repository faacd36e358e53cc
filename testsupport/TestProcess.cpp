/*
 * Runs a child program and turns its output into a queue of lines. Raw bytes gather in pending_,
 * complete lines move to lines_, and consumed_ marks how far WaitForLine has searched. Start comes
 * first; the waiting calls are what pull output in, so Lines() grows only through them.
 */
#include "TestProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

TestProcess::~TestProcess()
{
    Kill();
}

QString TestProcess::ProgramPath(const QString& name)
{
    // The link resolves to the running test program, so the result does not depend on the working
    // directory.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QLatin1Char('/') + name;
}

bool TestProcess::Start(const QString& program, const QStringList& args, const QStringList& env)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) {
        int eq = kv.indexOf(QLatin1Char('='));
        // Splits at the first "=", so "A=b=c" sets A to "b=c"; an entry without "=" or without a
        // name is skipped.
        if (eq > 0)
            e.insert(kv.left(eq), kv.mid(eq + 1));
    }
    process_.setProcessEnvironment(e);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test program that crashes takes its programs with it: one left running would keep
    // the test's output open, and the test runner would wait for it until its time-out.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QString path = program.contains(QLatin1Char('/')) ? program : ProgramPath(program);
    process_.start(path, args);
    return process_.waitForStarted(5000);
}

void TestProcess::ReadAvailable()
{
    pending_ += process_.readAllStandardOutput();
    int nl;
    // An unfinished line stays in pending_ until its line break arrives in a later read.
    while ((nl = pending_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(pending_.left(nl)).trimmed();
        pending_.remove(0, nl + 1);
    }
}

QString TestProcess::WaitForLine(const QString& prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        ReadAvailable();
        while (consumed_ < lines_.size()) {
            // Lines that do not match are consumed too: a later wait will not find them, though
            // Lines() still holds them.
            const QString& line = lines_.at(consumed_++);
            if (line.startsWith(prefix))
                return line;
        }
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            // Output can arrive between the read above and the end of the program or deadline, so
            // it is read once more before giving up.
            ReadAvailable();
            while (consumed_ < lines_.size()) {
                const QString& line = lines_.at(consumed_++);
                if (line.startsWith(prefix))
                    return line;
            }
            return {};
        }
        // Waits in slices of 1 to 50 ms, so the test's own Qt events keep being handled meanwhile.
        process_.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(50, deadline.remainingTime()))));
        QCoreApplication::processEvents();
    }
}

bool TestProcess::SendLine(const QString& line)
{
    if (QThread::currentThread() != process_.thread()) {
        ADD_FAILURE() << "a test program's line was sent from another thread than its own: " << line.toStdString();
        return false;
    }
    QByteArray bytes = line.toUtf8() + '\n';
    if (process_.write(bytes) != bytes.size())
        return false;
    return process_.waitForBytesWritten(5000);
}

bool TestProcess::WaitForExit(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return true;
    bool done = process_.waitForFinished(timeoutMs);
    ReadAvailable();
    return done;
}

int TestProcess::ExitCode() const
{
    // A program ended by a signal, as after Kill, gives -1.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void TestProcess::Kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

qint64 TestProcess::ProcessId() const
{
    return process_.processId();
}

bool TestProcess::IsRunning() const
{
    return process_.state() == QProcess::Running;
}
