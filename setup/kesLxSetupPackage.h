#pragma once

// The suite's installer package and the programs that install it. The package is a
// Debian package under its stored name ("Folvane Viewer.msi"), its detached signature
// beside it ("language.mst" in the update folder). Before the package tool sees it, the
// superuser's step copies both into a folder of its own, where nobody else can change
// them, and verifies the signature with gpgv against the keyring beside the running
// program ("folvane-keyring.gpg"). Only then is the copy installed, with
// "apt-get install ./<file>" from an argument vector (dpkg -i where there is no
// apt-get).
//
// The programs come from the machine's settings, "Software\HARVENKO\Folvane Viewer\Setup"
// of the machine hive, which only the superuser writes: "ElevationCommand" (pkexec),
// "PackageTool" (apt-get), each a full path.

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

class TLxSetupLanguageCollection;

inline const QString KesSetupToolsRegKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\Setup");
inline const QString KesSetupKeyringName = QStringLiteral("folvane-keyring.gpg");

struct TKesSetupTools {
    QString ElevationCommand;
    QString PackageTool;
    QString SignatureTool;
};
TKesSetupTools KesReadSetupTools();

// Whether the installer program that a setup description names may run the package:
// none, or the system's installer by its bare name ("msiexec.exe", "apt-get", "dpkg").
// Any other program, or a path, is refused.
bool KesIsSetupProgramAccepted(const TLxSetupLanguageCollection& Setup);

enum TKesPackageInstall {
    kpiRan = 0,        // the package tool ran; ExitCode is its code
    kpiMissing = 1,    // no package
    kpiUnsigned = 2,   // no signature, or one that does not verify
    kpiNotStarted = 3, // it could not be copied, or the tool did not start
};

// The keyring beside the running program.
QString KesSetupKeyringFile();
// Verifies Package against Keyring and installs it; every step is handed to Log.
// WhileWaiting is called while the tool runs.
TKesPackageInstall KesInstallSetupPackage(const QString& Package, const QString& Signature, const QString& Keyring,
                                          const std::function<void(const QString&)>& Log, win::DWORD& ExitCode,
                                          const std::function<void()>& WhileWaiting);
// Only the signature test, of the files as they are.
bool KesVerifySetupPackage(const QString& Package, const QString& Signature, const QString& Keyring);

// The package's version ("Version" of the package, else the file's version note).
QString KesGetPackageVersion(const QString& Package);
