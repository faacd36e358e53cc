#pragma once

// An installed viewer in the test's bundle: the program folder with lxreader, the
// data-share service (its stand-in under the service's name) and the other program files
// the start check looks for, the English language files, the machine's installation
// values, and a data root with its folders and reference file. Message boxes of the
// programs started here answer their default and are logged.

#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "kesLxMessages.h"

#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ViewerProgramTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    struct Box {
        QString flags, caption, text;
    };
    QList<Box> Boxes() const;
    // Starts the installed lxreader with Args.
    bool StartViewer(TestProcess& Viewer, const QStringList& Args = {});
    // The visible main window of that viewer process, waiting for it.
    win::HWND WaitForViewerWindow(const TestProcess& Viewer, int TimeoutMs = 10000) const;
    // Starts the installed data-share service (the stand-in) as a test process.
    bool StartService(TestProcess& Service, const QStringList& Args = {});
    // Ends a data-share service that a viewer started (by its process id).
    void EndStartedService();

    QString prog_;
    QString root_;
    QString boxLog_;
};
