/*
 * Puts the fakes in the machine's registry key, reads back the argument files they append to, and
 * starts the build's helper programs for keys, packages and signatures. UseFakeTools has to come
 * before the code that looks its tools up, and Calls after that code has run. Sign needs the
 * folder MakeKeyring filled and a file that already exists.
 */
#include "SetupTestSupport.h"

#include "kesLxSetupPackage.h"
#include "kesLxSetupSupport.h"

#include "OstRegUtl.h"

#include "WinRegistry.h"

#include <QFile>

void SetupTest::SetUp()
{
    FolvaneIOManagerTest::SetUp();
    KesSetInstallLogFile(QString());
}

void SetupTest::UseFakeTools()
{
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesSetupToolsRegKey, QStringLiteral("ElevationCommand"),
                      TestProcess::ProgramPath(QStringLiteral("fakeelevate")), true);
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesSetupToolsRegKey, QStringLiteral("PackageTool"),
                      TestProcess::ProgramPath(QStringLiteral("fakepkgtool")), true);
}

QList<QStringList> SetupTest::Calls(const QString& Fake) const
{
    QList<QStringList> calls;
    // The fakes append one line per start, so the calls come in the order they were made. A start
    // of fakeelevate without arguments leaves an empty line, which is skipped here.
    const QString text = QString::fromUtf8(ReadFile(Root() + QLatin1Char('/') + Fake + QStringLiteral(".argv")));
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        calls.append(line.split(QLatin1Char('\t')));
    return calls;
}

int SetupTest::RunProgram(const QString& Program, const QStringList& Arguments, const QStringList& Environment,
                          int TimeoutMs)
{
    TestProcess process;
    // A failed start also gives -1, so the callers' "== 0" treats it like any other failure.
    if (!process.Start(Program, Arguments, Environment))
        return -1;
    if (!process.WaitForExit(TimeoutMs))
        return -1;
    return process.ExitCode();
}

bool SetupTest::MakeKeyring(const QString& Folder)
{
    return RunProgram(TestProcess::ProgramPath(QStringLiteral("setupfixture")), {QStringLiteral("keyring"), Folder}) == 0;
}

bool SetupTest::MakePackage(const QString& File, const QString& Version)
{
    return RunProgram(TestProcess::ProgramPath(QStringLiteral("setupfixture")),
                      {QStringLiteral("package"), File, Version}) == 0;
}

bool SetupTest::Sign(const QString& KeyFolder, const QString& File, const QString& Signature)
{
    return RunProgram(TestProcess::ProgramPath(QStringLiteral("setupfixture")),
                      {QStringLiteral("sign"), KeyFolder, File, Signature}) == 0;
}
