#pragma once

// What the setup's tests share: a bundle with a fresh IO manager, the fakes of the
// elevation command and the package tool put in place as the machine's settings, what
// they recorded, and packages signed with a throwaway key.

#include "IOManagerTest.h"
#include "TestProcess.h"

#include <QString>
#include <QStringList>

class SetupTest : public FolvaneIOManagerTest {
protected:
    // The install log of each test is the one of its own root.
    void SetUp() override;

    // The fakes become the elevation command and the package tool.
    void UseFakeTools();
    // The argument vectors a fake ("fakeelevate", "fakepkgtool") was started with, each
    // as its tab-separated words (the package tool's working folder first).
    QList<QStringList> Calls(const QString& Fake) const;

    // "<Folder>/folvane-keyring.gpg" with a new key of its own under "<Folder>/gnupg".
    static bool MakeKeyring(const QString& Folder);
    static bool MakePackage(const QString& File, const QString& Version);
    // A detached signature of File by the key of KeyFolder.
    static bool Sign(const QString& KeyFolder, const QString& File, const QString& Signature);

    // One run of a program of the build with extra environment; its exit code, -1 when
    // it did not end within TimeoutMs.
    static int RunProgram(const QString& Program, const QStringList& Arguments, const QStringList& Environment = {},
                          int TimeoutMs = 60000);
};
