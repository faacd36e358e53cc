/*
 * Installs a package only after its detached signature has verified against a keyring.
 * KesInstallSetupPackage copies both files into a folder of its own, lets KesVerifySetupPackage
 * run gpgv on the copies, and starts the package tool on that same copy, whose output goes to the
 * log. Both runs go through RunTool, with the program paths from KesReadSetupTools. Copying,
 * verifying and installing have to stay in this order and on the same copy.
 */
#include "kesLxSetupPackage.h"

#include "LxSetupLanguageCollection.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstStrUtl.h"

#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinSystem.h"

#include <QFile>
#include <QProcessEnvironment>

using namespace win;

namespace {

// A fixed name, so the caller's file name never becomes part of the package tool's arguments.
const QString copyName = QStringLiteral("Folvane Viewer.deb");

// A stored value counts only as an absolute path: "/usr/bin/dpkg" is taken, a bare "dpkg" gives
// Default.
QString ToolSetting(const QString& Name, const QString& Default)
{
    QString value;
    if (OstRegReadString(HKEY_LOCAL_MACHINE, KesSetupToolsRegKey, Name, value) &&
        OstTrim(value).startsWith(QLatin1Char('/')))
        return OstTrim(value);
    return Default;
}

// The result says whether the program was started, not whether it succeeded. ExitCode is left
// alone when the start fails, so callers set it beforehand.
bool RunTool(const ProcessStart& Start, DWORD& ExitCode, const std::function<void()>& WhileWaiting)
{
    PROCESS_INFORMATION info;
    if (!CreateProcess(Start, &info))
        return false;
    WaitForProcessExit(info.hProcess, INFINITE, [&] {
        if (WhileWaiting)
            WhileWaiting();
        return true;
    }, 10);
    GetExitCodeProcess(info.hProcess, &ExitCode);
    CloseHandle(info.hProcess);
    return true;
}

} // namespace

TKesSetupTools KesReadSetupTools()
{
    TKesSetupTools tools;
    tools.ElevationCommand = ToolSetting(QStringLiteral("ElevationCommand"), QStringLiteral("/usr/bin/pkexec"));
    const QString apt = QStringLiteral("/usr/bin/apt-get");
    tools.PackageTool =
        ToolSetting(QStringLiteral("PackageTool"), OstFileExists(apt, 0) ? apt : QStringLiteral("/usr/bin/dpkg"));
    // Fixed, unlike the two above, because the exit code of this program alone decides whether a
    // package is accepted.
    tools.SignatureTool = QStringLiteral("/usr/bin/gpgv");
    return tools;
}

// An empty name is accepted. Otherwise the name must be bare and one of four, in any case: DPKG
// passes, ./dpkg does not.
bool KesIsSetupProgramAccepted(const TLxSetupLanguageCollection& Setup)
{
    const QString program = OstTrim(Setup.ExeFile);
    if (program.isEmpty())
        return true;
    if (program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\')))
        return false;
    for (const char* known : {"msiexec.exe", "msiexec", "apt-get", "dpkg"})
        if (program.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool KesVerifySetupPackage(const QString& Package, const QString& Signature, const QString& Keyring)
{
    if (!OstFileExists(Package, 0) || !OstFileExists(Signature, 0) || !OstFileExists(Keyring, 0))
        return false;
    ProcessStart start;
    start.program = KesReadSetupTools().SignatureTool;
    // gpgv expects the detached signature first and then the file it covers; swapped, the check
    // would fail.
    start.arguments = {QStringLiteral("--keyring"), Keyring, Signature, Package};
    start.detachStreams = true;
    DWORD exitCode = 1;
    return RunTool(start, exitCode, nullptr) && exitCode == 0;
}

// The keyring is taken from the program's own folder, not from beside the package it has to vouch
// for.
QString KesSetupKeyringFile()
{
    return ProgramFolder() + QLatin1Char('/') + KesSetupKeyringName;
}

// kpiUnsigned covers both an absent signature and one that does not verify; kpiNotStarted covers a
// failed copy as well as a tool that did not start. kpiRan says only that the tool ran to its end,
// so the caller still has to look at ExitCode.
TKesPackageInstall KesInstallSetupPackage(const QString& Package, const QString& Signature, const QString& Keyring,
                                          const std::function<void(const QString&)>& Log, DWORD& ExitCode,
                                          const std::function<void()>& WhileWaiting)
{
    ExitCode = 0;
    const auto log = [&](const QString& Text) {
        if (Log)
            Log(Text);
    };
    if (!OstFileExists(Package, 0))
        return kpiMissing;
    if (!OstFileExists(Signature, 0)) {
        log(QStringLiteral("Package - NoSignature - ") + Signature);
        return kpiUnsigned;
    }
    // The files stand in a folder that other users may write: what is verified and
    // installed is a copy in a folder of this process's own.
    const QString temp = OstGetTempFolder();
    if (temp.isEmpty())
        return kpiNotStarted;
    // The process id is padded to eight hex digits: 4660 gives PACKAGE00001234. Only this part is
    // put in capitals, not the path in temp.
    const QString folder =
        temp + QStringLiteral("package%1").arg(GetCurrentProcessId(), 8, 16, QLatin1Char('0')).toUpper();
    // Process ids are reused, so an earlier run may have left a folder of this name behind.
    OstDeleteFiles(folder + QStringLiteral("/*"), true, 0);
    OstRemoveDirectory(folder, 0);
    if (!EnsurePrivateFolder(folder))
        return kpiNotStarted;
    const QString copy = folder + QLatin1Char('/') + copyName;
    const QString signatureCopy = copy + QStringLiteral(".sig");
    // From here on each return has to be preceded by this call, or the copies stay on disk.
    const auto cleanUp = [&] {
        OstDeleteFiles(folder + QStringLiteral("/*"), false, 0);
        OstRemoveDirectory(folder, 0);
    };
    log(QStringLiteral("Package - Copy ") + Package + QStringLiteral(" -> ") + copy);
    if (!OstCopyFileSimple(Package, copy, true, 0) || !OstCopyFileSimple(Signature, signatureCopy, true, 0)) {
        cleanUp();
        return kpiNotStarted;
    }
    const bool verified = KesVerifySetupPackage(copy, signatureCopy, Keyring);
    log(QStringLiteral("Package - Verify(") + Keyring + QStringLiteral(")=") +
        (verified ? QStringLiteral("True") : QStringLiteral("False")));
    if (!verified) {
        cleanUp();
        return kpiUnsigned;
    }
    const QString tool = KesReadSetupTools().PackageTool;
    ProcessStart start;
    start.program = tool;
    const bool dpkg = OstExtractFileName(tool) == QLatin1String("dpkg");
    // The leading ./ makes apt-get take the name as a file and not look it up as a package; it
    // resolves against workingFolder below.
    start.arguments = {dpkg ? QStringLiteral("-i") : QStringLiteral("install"), QStringLiteral("./") + copyName};
    start.workingFolder = folder;
    start.outputFile = folder + QStringLiteral("/output.txt");
    start.detachStreams = true;
    QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
    // Keeps debconf from asking questions during the installation, where no user could answer
    // them.
    environment.append(QStringLiteral("DEBIAN_FRONTEND=noninteractive"));
    start.environment = environment;
    log(QStringLiteral("Package - Execute=") + tool + QLatin1Char(' ') + start.arguments.join(QLatin1Char(' ')));
    const bool ran = RunTool(start, ExitCode, WhileWaiting);
    // Read after the tool has ended, so its lines reach the log in one go, and before cleanUp
    // deletes the file.
    QFile output(start.outputFile);
    if (output.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(output.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!OstTrim(line).isEmpty())
                log(QStringLiteral("Package - ") + OstTrim(line));
        }
    }
    output.close();
    log(ran ? QStringLiteral("Package - ExitCode=%1").arg(ExitCode) : QStringLiteral("Package - NotStarted"));
    cleanUp();
    return ran ? kpiRan : kpiNotStarted;
}

// Returns whatever OstGetMsiProductVersion leaves in version, which starts empty; no failure is
// reported beside it.
QString KesGetPackageVersion(const QString& Package)
{
    QString version;
    OstGetMsiProductVersion(Package, version);
    return version;
}
