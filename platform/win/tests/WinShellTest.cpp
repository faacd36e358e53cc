#include "FolvaneTest.h"

#include "WinError.h"
#include "WinShell.h"
#include "WinSystem.h"

#include <stdexcept>

namespace {

using namespace win;

class WinShellTest : public FolvaneTest {};

TEST_F(WinShellTest, DocumentsOpenOnlyThroughAnOpener)
{
    // In a test program the desktop's opener is installed but finds no screen.
    const DocumentOpener desktop = SetDocumentOpener({});
    ASSERT_TRUE(bool(desktop));
    EXPECT_FALSE(desktop(QStringLiteral("/tmp/page.htm")));

    SetLastError(0);
    EXPECT_FALSE(ShellOpenDocument(QStringLiteral("/tmp/page.htm")));
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);

    QStringList opened;
    SetDocumentOpener([&](const QString& path) {
        opened.append(path);
        return true;
    });
    EXPECT_TRUE(ShellOpenDocument(QStringLiteral("/tmp/page.htm")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/tmp/page.htm")});

    SetDocumentOpener([](const QString&) -> bool { throw std::runtime_error("no"); });
    EXPECT_FALSE(ShellOpenDocument(QStringLiteral("/tmp/page.htm")));
    SetDocumentOpener(desktop);
}

TEST_F(WinShellTest, SessionUserByNameOrNone)
{
    {
        ScopedEnv named("FOLVANE_SESSION_USER", "nobody");
        DWORD uid = 0;
        QString name;
        ASSERT_TRUE(GetSessionUser(&uid, &name));
        EXPECT_EQ(uid, 65534u);
        EXPECT_EQ(name, QStringLiteral("nobody"));
    }
    {
        ScopedEnv unknown("FOLVANE_SESSION_USER", "no-such-user-here");
        EXPECT_FALSE(GetSessionUser(nullptr));
        EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_LOGON_SESSION);
        ProcessStart start;
        start.program = QStringLiteral("/bin/true");
        PROCESS_INFORMATION info;
        EXPECT_FALSE(CreateProcessAsSessionUser(start, &info));
        EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_LOGON_SESSION);
        EXPECT_EQ(info.hProcess, nullptr);
    }
    if (!IsUserAnAdmin()) {
        // An ordinary user cannot start programs as another.
        ScopedEnv other("FOLVANE_SESSION_USER", "root");
        ProcessStart start;
        start.program = QStringLiteral("/bin/true");
        PROCESS_INFORMATION info;
        EXPECT_FALSE(CreateProcessAsSessionUser(start, &info));
        EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    }
}

} // namespace
