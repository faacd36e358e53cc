/*
 * Exercises three shell services against state the test sets up itself: opening a document through
 * a replaceable opener, finding the session user from an environment variable, and listing user
 * profiles. The opener outlives a single call, so the test that swaps it keeps the first one and
 * puts it back. Failures are checked through GetLastError right after the call that should have
 * set it.
 */
#include "FolvaneTest.h"

#include "WinError.h"
#include "WinShell.h"
#include "WinSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    // The opener is still the empty one set above. Clearing the error first shows that the code
    // checked below comes from this call.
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

    // An exception from the opener must not reach the caller; it counts as a document that was not
    // opened.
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
        // Both outputs may be left out when only the existence of the user matters.
        EXPECT_FALSE(GetSessionUser(nullptr));
        EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_LOGON_SESSION);
        ProcessStart start;
        start.program = QStringLiteral("/bin/true");
        PROCESS_INFORMATION info;
        EXPECT_FALSE(CreateProcessAsSessionUser(start, &info));
        EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_LOGON_SESSION);
        EXPECT_EQ(info.hProcess, nullptr);
    }
    // Here the user exists, so the error must name the missing privilege and not a missing
    // session. An administrator is left out because the start could then succeed.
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

TEST_F(WinShellTest, ProfilesAreTheHomesOfTheBundleOrOfThePasswordDatabase)
{
    for (const char* name : {"alice", "bob"})
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("/home/") + QLatin1String(name) + QStringLiteral("/Desktop")));
    WriteFile(Root() + QStringLiteral("/home/notes.txt"), "a file is no profile");
    // Were the link followed, alice's home would be listed a second time as carol.
    ASSERT_TRUE(QFile::link(Root() + QStringLiteral("/home/alice"), Root() + QStringLiteral("/home/carol")));
    QStringList names;
    for (const UserProfile& profile : EnumUserProfiles()) {
        names.append(profile.name);
        EXPECT_EQ(profile.home, Root() + QStringLiteral("/home/") + profile.name);
    }
    // The comparison is by position too: alice must come before bob.
    EXPECT_EQ(names, (QStringList{QStringLiteral("alice"), QStringLiteral("bob")}));

    // Outside a bundle: real homes of their own accounts only, root's among them.
    ScopedEnv none("FOLVANE_ROOT", QByteArray());
    bool rootSeen = false;
    for (const UserProfile& profile : EnumUserProfiles()) {
        const QFileInfo home(profile.home);
        EXPECT_TRUE(home.isDir() && !home.isSymLink()) << profile.home.toStdString();
        rootSeen = rootSeen || (profile.name == QLatin1String("root") && home.ownerId() == 0);
    }
    // Root is expected only if this machine has a /root directory owned by uid 0.
    EXPECT_EQ(rootSeen, QFileInfo(QStringLiteral("/root")).isDir() && QFileInfo(QStringLiteral("/root")).ownerId() == 0);
}

} // namespace
