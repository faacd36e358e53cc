#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A second program started by a test. It inherits the test's environment (its
// FOLVANE_ROOT included) plus any overrides, and is talked to by lines on its standard
// input and output. The destructor kills what is still running. It belongs to the thread
// that made it: a line sent from another thread fails the test (the pipes are that
// thread's).
class TestProcess {
public:
    TestProcess() = default;
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    // The path of a program built beside the test program.
    static QString ProgramPath(const QString& name);

    bool Start(const QString& program, const QStringList& args = {},
               const QStringList& env = {});
    // Waits until a line of output starts with prefix; returns that line (empty on time-out).
    QString WaitForLine(const QString& prefix, int timeoutMs = 10000);
    // Every line read so far.
    const QStringList& Lines() const { return lines_; }
    bool SendLine(const QString& line);
    // Waits for the end of the program; false on time-out.
    bool WaitForExit(int timeoutMs = 10000);
    int ExitCode() const;
    void Kill();
    qint64 ProcessId() const;
    bool IsRunning() const;

private:
    void ReadAvailable();

    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
    int consumed_ = 0;
};
