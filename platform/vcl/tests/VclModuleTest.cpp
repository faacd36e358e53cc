#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinError.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QRegularExpression>

#include <functional>

using namespace win;

namespace {

HWND HexAt(const QString& line, const QString& key)
{
    const QRegularExpressionMatch m = QRegularExpression(key + QStringLiteral("=([0-9A-F]{8})")).match(line);
    return m.hasMatch() ? HWND(m.captured(1).toUInt(nullptr, 16)) : 0;
}

} // namespace

// A loaded module shares the program's window system: its modal form is owned by the
// host's form and disables it, the module's application window is the host's (and can be
// placed by the module), the host
// answers other programs while the module's loop runs, and after the module is unloaded
// the host is still there for them.
TEST_F(FolvaneTest, AModuleShowsAModalFormOverItsHostWhichAnswersThroughoutAndAfterTheUnload)
{
    TestProcess host;
    ASSERT_TRUE(host.Start(QStringLiteral("vclmodulehost")));
    const QString ready = host.WaitForLine(QStringLiteral("ready"), 20000);
    const HWND hostForm = HexAt(ready, QStringLiteral("hwnd"));
    const HWND hostApp = HexAt(ready, QStringLiteral("app"));
    ASSERT_NE(hostForm, 0u) << ready.toStdString();
    const UINT echo = RegisterWindowMessage(QStringLiteral("FVT_HOST_ECHO"));
    ASSERT_EQ(SendMessage(hostForm, echo, 2, 3), 5);

    ASSERT_TRUE(host.SendLine(QStringLiteral("modal")));
    const QString shown = host.WaitForLine(QStringLiteral("shown"), 20000);
    const HWND dialog = HexAt(shown, QStringLiteral("form"));
    ASSERT_NE(dialog, 0u) << shown.toStdString();
    EXPECT_EQ(HexAt(shown, QStringLiteral("app")), hostApp);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("owner=1 placed=1"))) << shown.toStdString();
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), hostForm);
    // Its flags are published as its OnShow returns.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(dialog); }, 5000));
    EXPECT_FALSE(IsWindowEnabled(hostForm));
    ASSERT_TRUE(host.SendLine(QStringLiteral("enabled")));
    EXPECT_EQ(host.WaitForLine(QStringLiteral("enabled")), QStringLiteral("enabled 0"));

    // The module's loop answers what other programs send to the host.
    LRESULT result = 0;
    ASSERT_NE(SendMessageTimeout(hostForm, echo, 20, 22, SMTO_NORMAL, 5000, &result), 0) << GetLastError();
    EXPECT_EQ(result, 42);

    ASSERT_TRUE(host.SendLine(QStringLiteral("close ") + QString::number(dialog, 16)));
    EXPECT_EQ(host.WaitForLine(QStringLiteral("unloaded"), 20000), QStringLiteral("unloaded result=2 freed=1"));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(hostForm));
    EXPECT_EQ(SendMessage(hostForm, echo, 7, 8), 15);
    EXPECT_EQ(FindWindow(QString(), QStringLiteral("Host form")), hostForm);
    ASSERT_TRUE(host.SendLine(QStringLiteral("enabled")));
    EXPECT_EQ(host.WaitForLine(QStringLiteral("enabled")), QStringLiteral("enabled 1"));
}

// Window state by handle reaches the form of another program: it moves, minimises,
// restores, disables and hides itself, and the layer's flags follow.
TEST_F(FolvaneTest, AnotherProgramsFormIsMovedShownAndEnabledByItsHandle)
{
    TestProcess viewer;
    ASSERT_TRUE(viewer.Start(QStringLiteral("vclmodulehost")));
    const HWND form = HexAt(viewer.WaitForLine(QStringLiteral("ready"), 20000), QStringLiteral("hwnd"));
    ASSERT_NE(form, 0u);
    auto state = [&] {
        return viewer.SendLine(QStringLiteral("state")) ? viewer.WaitForLine(QStringLiteral("state")) : QString();
    };
    struct Step {
        const char* what;
        std::function<bool()> call;
        bool result;
        const char* state;
    };
    const Step steps[] = {
        {"move", [&] { return MoveWindow(form, 100, 120, 300, 200, true); }, true,
         "state visible=1 enabled=1 bounds=100,120,300,200 minimized=0"},
        {"place without size", [&] { return SetWindowPos(form, HWND_TOP, 90, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, true,
         "state visible=1 enabled=1 bounds=90,80,300,200 minimized=0"},
        {"minimise", [&] { return ShowWindow(form, SW_MINIMIZE); }, true,
         "state visible=1 enabled=1 bounds=90,80,300,200 minimized=1"},
        {"restore", [&] { return ShowWindow(form, SW_RESTORE); }, true,
         "state visible=1 enabled=1 bounds=90,80,300,200 minimized=0"},
        {"disable", [&] { return EnableWindow(form, false); }, false,
         "state visible=1 enabled=0 bounds=90,80,300,200 minimized=0"},
        {"enable", [&] { return EnableWindow(form, true); }, true,
         "state visible=1 enabled=1 bounds=90,80,300,200 minimized=0"},
        {"hide", [&] { return ShowWindow(form, SW_HIDE); }, true,
         "state visible=0 enabled=1 bounds=90,80,300,200 minimized=0"},
        {"show", [&] { return ShowWindow(form, SW_SHOW); }, false,
         "state visible=1 enabled=1 bounds=90,80,300,200 minimized=0"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.call(), step.result) << step.what;
        EXPECT_EQ(state(), QLatin1String(step.state)) << step.what;
    }
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(form) && IsWindowEnabled(form); }, 5000));
    ASSERT_TRUE(EnableWindow(form, false) == false);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowEnabled(form); }, 5000));
    ASSERT_TRUE(ShowWindow(form, SW_HIDE));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(form); }, 5000));

    // A handle that is no window.
    SetLastError(0);
    EXPECT_FALSE(MoveWindow(0x7FFFFF12, 1, 2, 3, 4, true));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(ShowWindow(0x7FFFFF12, SW_SHOW));
}
