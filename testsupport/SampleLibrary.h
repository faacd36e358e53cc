#pragma once

// The sample library as a user's installation has it: made by makefol --samples into
// Folder and registered by lxdbconv (beside a data-share stand-in that grants every
// request, which the converter asks first).

#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QString>

inline void RegisterSampleLibrary(const QString& Folder)
{
    TestProcess makefol;
    ASSERT_TRUE(makefol.Start(TestProcess::ProgramPath(QStringLiteral("makefol")), {QStringLiteral("--samples"), Folder}));
    ASSERT_TRUE(makefol.WaitForExit(60000));
    ASSERT_EQ(makefol.ExitCode(), 0);
    TestProcess dataShare;
    ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {}));
    ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());
    TestProcess conv;
    ASSERT_TRUE(conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")),
                           {QStringLiteral("-m:regsubp"), QStringLiteral("-e:") + Folder}));
    ASSERT_TRUE(conv.WaitForExit(90000));
    ASSERT_EQ(conv.ExitCode(), 0);
    dataShare.Kill();
}
