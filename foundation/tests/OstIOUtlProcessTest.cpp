/*
 * Starts real helper programs to check how command lines are quoted and split, how processes are
 * started and waited for, and how a window's program or the desktop user is found. The first
 * parameter given to the helper picks what it does, such as leaving with a given exit code,
 * listing its arguments or waiting for a file to appear. Results come back as exit codes or as
 * captured output. Tests that depend on the account or login session check the expected failure or
 * skip where the outcome would prove nothing.
 */
#include "OstIOUtl.h"
#include "OstSecUtl.h"

#include "OstFileStream.h"
#include "OstRegUtl.h"

#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinError.h"
#include "WinProcess.h"
#include "WinShell.h"
#include "WinSystem.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace win;

namespace {

QString Helper()
{
    return TestProcess::ProgramPath(QStringLiteral("companionhelper"));
}

// Whether another user can reach and run the program.
bool OthersMayRun(const QString& program)
{
    if (!QFileInfo(program).permission(QFileDevice::ExeOther))
        return false;
    // A program can be run by others only if each folder on the way to it can be passed through as
    // well, so the permission is checked on all of them below the root.
    for (QDir dir = QFileInfo(program).absoluteDir(); !dir.isRoot(); dir.cdUp())
        if (!QFileInfo(dir.absolutePath()).permission(QFileDevice::ExeOther))
            return false;
    return true;
}

QString Q(const QString& text)
{
    return OstQuoteCommandArgument(text);
}

class ProcessStartTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // Windowless helpers count as ready soon.
        SetInputIdleBound(200);
    }
    void TearDown() override
    {
        // The bound is not part of the fixture, so it has to be put back for tests that follow.
        SetInputIdleBound(5000);
        FolvaneTest::TearDown();
    }

    // Runs the helper with Params and answers what it wrote to its output.
    QStringList Output(const QString& params, const QStringList& environment = {}, DWORD* exitCode = nullptr)
    {
        const QString out = ScratchFolder() + QStringLiteral("/out.txt");
        // The start value 99 shows up in a comparison if the call never sets an exit code.
        DWORD code = 99;
        EXPECT_TRUE(OstRunProcessWait(Helper(), params, environment, code, 0, out));
        if (exitCode)
            *exitCode = code;
        // The closing line break would give an empty last entry, which is dropped here. An "ENV "
        // line for an unset variable is not empty and stays.
        return QString::fromUtf8(ReadFile(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static DWORD ExitCodeOf(PROCESS_INFORMATION& info)
    {
        // If the wait runs out, STILL_ACTIVE is left rather than a value that looks like a real
        // exit code. The process handle is closed here, so info can be used for this once only.
        DWORD code = STILL_ACTIVE;
        WaitForSingleObject(info.hProcess, kWaitMs);
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        return code;
    }
};

TEST_F(ProcessStartTest, QuotedArgumentsComeBackWhole)
{
    // These are the hard cases: a backslash right before the closing quote, quotes inside the
    // text, an empty argument, and one that would end its own quoting and add an option if its
    // quote were not escaped.
    const QStringList arguments = {QStringLiteral("plain"), QStringLiteral("two words"),
                                   QStringLiteral("my \"folder\""), QStringLiteral("ends\\"),
                                   QStringLiteral("C:\\Program Files\\"), QStringLiteral("a\\\"b"), QString(),
                                   QStringLiteral("-i:/tmp/x\" -evil:1")};
    QStringList quoted;
    for (const QString& a : arguments)
        quoted.append(Q(a));
    EXPECT_EQ(OstSplitCommandArguments(quoted.join(QLatin1Char(' '))), arguments);

    struct Case {
        const char16_t* line;
        QStringList split;
    };
    // Without the C++ escapes, the second line "a""b" shows that a doubled quote inside quotes is
    // one quote. In the third, a\\"b c", the two backslashes before a quote become one and the
    // quote still opens. In the fourth a backslash before a letter stays, and one before a quote
    // makes that quote plain text.
    const Case cases[] = {
        {u"a  \"b c\"\td", {QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d")}},
        {u"\"a\"\"b\"", {QStringLiteral("a\"b")}},
        {u"a\\\\\"b c\"", {QStringLiteral("a\\b c")}},
        {u"a\\b \\\"x", {QStringLiteral("a\\b"), QStringLiteral("\"x")}},
        {u"   ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstSplitCommandArguments(QString::fromUtf16(c.line)), c.split) << QString::fromUtf16(c.line).toStdString();
}

TEST_F(ProcessStartTest, StartsWithAndWithoutAProgramName)
{
    PROCESS_INFORMATION info;
    EXPECT_FALSE(OstStartProcessEx(QStringLiteral("  "), QStringLiteral(" "), 0, false, info));
    // info was not initialized by the test, so the null handle shows that the call clears it even
    // when it refuses to start anything.
    EXPECT_EQ(info.hProcess, nullptr);

    // Blanks and quotes around the program name are taken off before it is used.
    ASSERT_TRUE(OstStartProcessEx(QStringLiteral(" \"") + Helper() + QStringLiteral("\" "), QStringLiteral("exit 5"), 0,
                                  false, info));
    EXPECT_EQ(ExitCodeOf(info), 5u);
    // Without a program name the command line names it.
    ASSERT_TRUE(OstStartProcessEx(QString(), Q(Helper()) + QStringLiteral(" exit 6"), 0, true, info));
    EXPECT_EQ(ExitCodeOf(info), 6u);
    EXPECT_FALSE(OstStartProcess(ScratchFolder() + QStringLiteral("/missing"), QString(), 0, false));
}

TEST_F(ProcessStartTest, RunReportsExitCodeOutputAndEnvironment)
{
    DWORD code = 0;
    // The two blanks before c part the arguments once and do not make an empty one between them.
    EXPECT_EQ(Output(QStringLiteral("args ") + Q(QStringLiteral("a \"b\"")) + QStringLiteral("  c"), {}, &code),
              (QStringList{QStringLiteral("ARG a \"b\""), QStringLiteral("ARG c")}));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Output(QStringLiteral("env FOLVANE_PROBE"), {QStringLiteral("FOLVANE_PROBE=42")}),
              QStringList{QStringLiteral("ENV 42")});
    // The given environment replaces the inherited one instead of adding to it: HOME is empty once
    // a list is passed.
    EXPECT_EQ(Output(QStringLiteral("env HOME"), {QStringLiteral("FOLVANE_PROBE=42")}),
              QStringList{QStringLiteral("ENV ")});
    Output(QStringLiteral("exit 9"), {}, &code);
    EXPECT_EQ(code, 9u);

    EXPECT_FALSE(OstRunProcessWait(QStringLiteral("\t "), QString(), {}, code, 0, QString()));
    EXPECT_FALSE(OstRunProcessWait(ScratchFolder() + QStringLiteral("/missing"), QString(), {}, code, 0, QString()));
}

TEST_F(ProcessStartTest, RunTakesTabsAndDoubleBlanksAsSingleBlanks)
{
    const QString folder = ScratchFolder() + QStringLiteral("/my prog");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(Helper(), folder + QStringLiteral("/companionhelper")));
    DWORD code = 0;
    // The folder is called "my prog" with one blank, so the program is found only if the tab in
    // the path is turned into a blank. The two tabs in the parameters likewise count as one.
    EXPECT_TRUE(OstRunProcessWait(ScratchFolder() + QStringLiteral("/my\tprog/companionhelper"), QStringLiteral("exit\t\t3"),
                                  {}, code, 0, QString()));
    EXPECT_EQ(code, 3u);
    // Quotes around the name do not protect its double blank, which is reduced to one as well.
    EXPECT_TRUE(OstRunProcessWait(QStringLiteral("\"") + ScratchFolder() + QStringLiteral("/my  prog/companionhelper\""),
                                  QStringLiteral("exit 4"), {}, code, 0, QString()));
    EXPECT_EQ(code, 4u);
}

TEST_F(ProcessStartTest, CallbackSeesBothPhasesAndMayStopTheWait)
{
    const QString gate = ScratchFolder() + QStringLiteral("/gate");
    QList<int> phases;
    DWORD code = 99;
    EXPECT_TRUE(OstRunProcess(
        Helper(), QStringLiteral("wait ") + Q(gate), {},
        [&](int phase, bool&) {
            // The callback may come many times in one phase, so just the changes are recorded.
            if (phases.isEmpty() || phases.last() != phase)
                phases.append(phase);
            // The program waits for this file, so it cannot end before phase 1 has been seen. It
            // then leaves with 7.
            if (phase == 1 && !QFile::exists(gate))
                WriteFile(gate, "go");
        },
        code, 0, QString()));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(phases, (QList<int>{0, 1}));

    // Stopped while the program gets ready: True, exit code 0, the program runs on (it
    // waits for its gate, which opens only afterwards).
    const QString gate2 = ScratchFolder() + QStringLiteral("/gate2");
    // Set back to 99 so that the 0 below must have been written by the call.
    code = 99;
    EXPECT_TRUE(OstRunProcess(
        Helper(), QStringLiteral("wait ") + Q(gate2), {}, [](int phase, bool& stop) { stop = phase == 0; }, code, 0,
        QString()));
    EXPECT_EQ(code, 0u);
    // Opens the gate so that the program left running can come to its end.
    WriteFile(gate2, "go");
}

TEST_F(ProcessStartTest, WindowProgramFileDirectlyAndThroughTheReporter)
{
    WindowParams params;
    params.className = QStringLiteral("TProbe");
    const HWND own = CreateWindow(params);
    ASSERT_NE(own, 0u);
    EXPECT_EQ(OstQueryWindowProgramFile(own), OstGetExeFileName());
    EXPECT_EQ(OstGetWindowProgramFile(own, QString()), OstGetExeFileName());

    TestProcess other;
    ASSERT_TRUE(other.Start(TestProcess::ProgramPath(QStringLiteral("ostsys_helper")),
                            {QStringLiteral("window"), QStringLiteral("TProbe"), QStringLiteral("other")}));
    // Waiting for READY makes sure the other process has its window; the hexadecimal handle
    // follows the six characters of the prefix.
    const QString ready = other.WaitForLine(QStringLiteral("READY "));
    ASSERT_FALSE(ready.isEmpty());
    const HWND remote = ready.mid(6).toUInt(nullptr, 16);
    const QString otherProgram = TestProcess::ProgramPath(QStringLiteral("ostsys_helper"));
    EXPECT_EQ(OstQueryWindowProgramFile(remote), otherProgram);

    const QString reporter = QStringLiteral("wfreporter");
    // An empty folder means the program's own folder, which the next call names outright.
    EXPECT_EQ(OstRunWindowFileReporter(own, QString(), reporter), OstGetExeFileName());
    EXPECT_EQ(OstRunWindowFileReporter(remote, OstExtractFileDir(OstGetExeFileName()), reporter), otherProgram);

    // A reporter anywhere but in the program's folder is not run.
    const QString elsewhere = ScratchFolder() + QStringLiteral("/reporter");
    QDir().mkpath(elsewhere);
    // The copy is a complete reporter, so the empty answer below is due to its folder and not to a
    // missing program.
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(reporter), elsewhere + QLatin1Char('/') + reporter));
    EXPECT_TRUE(OstRunWindowFileReporter(own, elsewhere, reporter).isEmpty());
    EXPECT_TRUE(OstRunWindowFileReporter(own, QString(), QStringLiteral("nosuchreporter")).isEmpty());
    // An exit code other than 0 (no window handle) gives nothing; no result file stays.
    EXPECT_TRUE(OstRunWindowFileReporter(0, QString(), reporter).isEmpty());
    EXPECT_TRUE(QDir(OstGetTempFolder()).entryList({QStringLiteral("ostgwf*.dat")}, QDir::Files).isEmpty());
    DestroyWindow(own);
}

TEST_F(ProcessStartTest, InstallerVersionComesFromTheVersionNote)
{
    QString version = QStringLiteral("x");
    // The helper carries the version note itself, so the test needs no installer package.
    EXPECT_TRUE(OstGetMsiProductVersion(Helper(), version));
    EXPECT_EQ(version, QStringLiteral("2.10.0.5"));
    const QString text = ScratchFolder() + QStringLiteral("/not.msi");
    WriteFile(text, "no installer");
    EXPECT_FALSE(OstGetMsiProductVersion(text, version));
    EXPECT_TRUE(version.isEmpty());
}

TEST_F(ProcessStartTest, DesktopUserStartFailsCleanlyWithoutASession)
{
    ScopedEnv none("FOLVANE_SESSION_USER", QByteArray());
    DWORD uid = 0;
    // With a login session there would be a user to start the program for, and the failure
    // expected below would not come about.
    if (GetSessionUser(&uid))
        GTEST_SKIP() << "this process has a login session";
    PROCESS_INFORMATION info;
    EXPECT_FALSE(OstStartProcessAsShellUser(Helper(), QString(), 0, info, 1, 0x4000220));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_LOGON_SESSION);
    EXPECT_EQ(info.hProcess, nullptr);
    EXPECT_FALSE(OstRunAsShellUser(Helper(), QString(), 0, true, 1, 0x4000220));
    EXPECT_FALSE(OstRunAsShellUser(QStringLiteral(" "), QString(), 0, false, 1, 0));
}

TEST_F(ProcessStartTest, DesktopUserStartRunsAsTheSessionUser)
{
    {
        // The session's own user starts the program as itself; the command line's first
        // word stands for the program.
        ScopedEnv self("FOLVANE_SESSION_USER", GetUserName().toLocal8Bit());
        PROCESS_INFORMATION info;
        ASSERT_TRUE(OstStartProcessAsShellUser(Helper(), QStringLiteral("prog exit 12"), 0, info, 1, 0x4000220));
        EXPECT_EQ(ExitCodeOf(info), 12u);
    }
    ScopedEnv nobody("FOLVANE_SESSION_USER", "nobody");
    PROCESS_INFORMATION info;
    const bool started =
        OstStartProcessAsShellUser(Helper(), QStringLiteral("prog user nobody"), 0, info, 1, 0x4000220);
    // Starting a program as someone else takes administrator rights. Without them the refusal and
    // its error code are what is checked, and the test ends here.
    if (!IsUserAnAdmin()) {
        EXPECT_FALSE(started);
        EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
        return;
    }
    ASSERT_TRUE(started);
    // The exit code is fetched before the test may skip, so the process is waited for and its
    // handle closed either way.
    const DWORD code = ExitCodeOf(info);
    if (!OthersMayRun(Helper()))
        GTEST_SKIP() << "the helper lies where other users cannot run it";
    EXPECT_EQ(code, 0u);
}

} // namespace
