/*
 * Checks the system helpers with inputs whose answers are known: a table of version numbers,
 * environment variables that set the computer and user name, and a helper program run as a child
 * process. The child announces its window in a READY line; the last test uses that handle to find
 * the child in the window list, then asks for its image path by process id and ends it. That order
 * matters, because the queries need the child still running.
 */
#include "OstSysUtl.h"

#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "WinThreads.h"
#include "WinWindows.h"

#include <QRegularExpression>

#include <unistd.h>

using namespace win;

TEST(OstSysUtl, VersionCodesFollowTheTable)
{
    struct Row {
        DWORD platform, major, minor, build;
        int code;
    };
    // The build number decides only for 10.0, where 19045 gives 16 but 22000 and 26100 give 17.
    // Pairs such as 7.0, 10.1 and 11.0 get 19, while 6.4 has its own code, 18.
    const Row rows[] = {
        {0, 3, 1, 0, 1},        {1, 3, 0, 0, 2},      {1, 4, 10, 0, 3},     {1, 5, 0, 0, 4},
        {1, 6, 0, 0, 5},        {1, 7, 0, 0, 6},      {2, 2, 0, 0, 7},      {2, 3, 51, 0, 8},
        {2, 4, 0, 0, 9},        {2, 5, 0, 0, 10},     {2, 5, 2, 0, 11},     {2, 6, 0, 0, 12},
        {2, 6, 1, 0, 13},       {2, 6, 2, 0, 14},     {2, 6, 3, 0, 15},     {2, 6, 4, 0, 18},
        {2, 10, 0, 19045, 16},  {2, 10, 0, 22000, 17}, {2, 10, 0, 26100, 17}, {2, 10, 1, 0, 19},
        {2, 7, 0, 0, 19},       {2, 11, 0, 0, 19},
    };
    for (const Row& row : rows) {
        OSVERSIONINFO info;
        info.dwPlatformId = row.platform;
        info.dwMajorVersion = row.major;
        info.dwMinorVersion = row.minor;
        info.dwBuildNumber = row.build;
        EXPECT_EQ(OstVersionCodeOf(info), row.code) << row.platform << " " << row.major << "." << row.minor << "."
                                                    << row.build;
    }
    // This system reports itself as Windows 10.0, build 19045.
    EXPECT_EQ(OstGetWindowsVersion(), 16);
    EXPECT_EQ(OstGetPlatformId(), VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(TOstSystem::MajorVersion(), 10u);
    EXPECT_EQ(TOstSystem::MinorVersion(), 0u);
}

class OstSysUtlTest : public FolvaneTest {};

TEST_F(OstSysUtlTest, NamesAndIdentifiers)
{
    {
        ScopedEnv pc("FOLVANE_COMPUTERNAME", "PC-ONE");
        ScopedEnv user("FOLVANE_USERNAME", "ann");
        EXPECT_EQ(OstGetComputerName(), QStringLiteral("PC-ONE"));
        EXPECT_EQ(OstGetUserName(false), QStringLiteral("ann"));
        EXPECT_EQ(OstGetUserName(true), QStringLiteral("PC-ONE\\ann"));
    }
    {
        // A name of 31 characters gives an empty result, not a shortened name.
        ScopedEnv pc("FOLVANE_COMPUTERNAME", QByteArray(31, 'N'));
        EXPECT_TRUE(OstGetComputerName().isEmpty());
    }
    QString a, b;
    QUuid ga, gb;
    OstCreateGuid(a, ga);
    OstCreateGuid(b, gb);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(a)
                    .hasMatch())
        << a.toStdString();
    EXPECT_NE(a, b);
    // The text and the QUuid describe the same identifier, so either can be kept without
    // converting the other.
    EXPECT_EQ(ga.toString(QUuid::WithoutBraces), a);
    EXPECT_EQ(OstIsUserAnAdmin(), ::geteuid() == 0);
}

TEST_F(OstSysUtlTest, ProgramsBehindWindowsAndEndingThem)
{
    TestProcess p;
    ASSERT_TRUE(p.Start(QStringLiteral("ostsys_helper"),
                        {QStringLiteral("window"), QStringLiteral("TOstTestHelper"), QStringLiteral("Manual list")}));
    const QString ready = p.WaitForLine(QStringLiteral("READY "));
    // Skips the six characters of "READY " and reads the rest as hexadecimal, so "READY 1f" gives
    // 31. Text that is no number gives 0, which the next assertion stops.
    const HWND hwnd = HWND(ready.mid(6).toUInt(nullptr, 16));
    ASSERT_NE(hwnd, 0u);

    // A window of our own that is hidden, or untitled, is not listed.
    WindowParams hidden;
    hidden.className = QStringLiteral("TOstHidden");
    hidden.title = QStringLiteral("Hidden");
    const HWND own = CreateWindow(hidden);
    // A title longer than the room it is read into still counts.
    WindowParams longTitled;
    longTitled.className = QStringLiteral("TOstLongTitle");
    longTitled.title = QString(300, QLatin1Char('t'));
    longTitled.visible = true;
    const HWND shown = CreateWindow(longTitled);

    QList<TOstWindowProgram> list;
    // A missing list is reported as -1, which cannot be mistaken for a count of zero.
    EXPECT_EQ(OstListWindowPrograms(nullptr, false), -1);
    const int count = OstListWindowPrograms(&list, true);
    EXPECT_EQ(count, list.size());
    const QString program = TestProcess::ProgramPath(QStringLiteral("ostsys_helper"));
    bool found = false;
    bool foundShown = false;
    for (const TOstWindowProgram& entry : list) {
        EXPECT_NE(entry.Window, own);
        // The results are gathered over the whole list, so the test does not depend on the order
        // of the windows.
        found |= entry.Window == hwnd && entry.FileName == program;
        foundShown |= entry.Window == shown && !entry.FileName.isEmpty();
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(foundShown);
    DestroyWindow(own);
    DestroyWindow(shown);

    QString name;
    // The size goes in as the room available and comes back as the length of the path.
    DWORD size = 4096;
    EXPECT_TRUE(OstQueryProcessImageName(DWORD(p.ProcessId()), 0, name, size));
    EXPECT_EQ(name, program);
    EXPECT_EQ(size, DWORD(program.size()));
    // Room for 4 characters is too little for the path, so the call must fail and not return part
    // of it.
    DWORD tiny = 4;
    EXPECT_FALSE(OstQueryProcessImageName(DWORD(p.ProcessId()), 0, name, tiny));

    EXPECT_FALSE(OstTerminateProcessById(0));
    EXPECT_TRUE(OstTerminateProcessById(DWORD(p.ProcessId())));
    EXPECT_TRUE(p.WaitForExit(kWaitMs));
    EXPECT_NE(p.ExitCode(), 0);
    // The exit was waited for above, so the id no longer names a running process and a second
    // attempt fails.
    EXPECT_FALSE(OstTerminateProcessById(DWORD(p.ProcessId())));
}
