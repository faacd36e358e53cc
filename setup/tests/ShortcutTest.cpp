/*
 * Checks how the shortcut list in the registry becomes desktop entry files, and how the users' own
 * copies of the same entries are removed. The tests lay out home folders under the test root,
 * write the list with AddShortcut, call MakeShortcut or DeleteOtherUserShortcut, and then look at
 * the files left and at the install log. The last test skips the list and gives values straight to
 * TKesShortcutMaker to see what it refuses and how it quotes the Exec line.
 */
#include "SetupTestSupport.h"

#include "kesLxSetupSupport.h"
#include "kesLxShortcut.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"

#include "WinRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class ShortcutTest : public SetupTest {
protected:
    QString Home(const char* User) const { return Root() + QStringLiteral("/home/") + QLatin1String(User); }
    QString Menu(const char* User) const { return Home(User) + QStringLiteral("/.local/share/applications/"); }
    QString Desktop(const char* User) const { return Home(User) + QStringLiteral("/Desktop/"); }
    // Name is "<folder>|<path below it>.lnk" and Data is "<target>|<window class>". The list is
    // kept in the registry, so it has to be filled before MakeShortcut is called.
    void AddShortcut(const QString& Name, const QString& Data)
    {
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesShortcutsRegKey, Name, Data);
    }
    QString InstallLog() const
    {
        QString file;
        KesGetInstallLogFile(file);
        return QString::fromUtf8(ReadFile(file));
    }
};

TEST_F(ShortcutTest, TheListBecomesDesktopEntriesAfterTheUsersOwnCopiesAreRemoved)
{
    const QString common = ScratchFolder() + QStringLiteral("/applications/");
    WriteFile(Menu("alice") + QStringLiteral("Folvane Viewer/Folvane Viewer.desktop"), "old");
    WriteFile(Menu("alice") + QStringLiteral("Folvane Viewer/notes.txt"), "kept");
    WriteFile(Menu("bob") + QStringLiteral("Folvane Viewer/Folvane Viewer.desktop"), "old");
    WriteFile(Desktop("bob") + QStringLiteral("Folvane Viewer.desktop"), "old");
    WriteFile(Desktop("carol") + QStringLiteral("unrelated.desktop"), "kept");
    // The same entry already made once: its new target replaces it.
    WriteFile(common + QStringLiteral("Folvane Viewer/Folvane Viewer.desktop"), "Exec=/old/target\n");
    // The backslash becomes a folder level and ".lnk" becomes ".desktop", so this entry lands in
    // "applications/Folvane Viewer/Folvane Viewer.desktop", over the old one written above.
    AddShortcut(common + QStringLiteral("|Folvane Viewer\\Folvane Viewer.lnk"),
                QStringLiteral("/opt/folvane viewer/bin/FolvaneViewer|HARVENKO.FolvaneViewer"));
    AddShortcut(Desktop("dave") + QStringLiteral("|Folvane Viewer.lnk"),
                QStringLiteral("/opt/folvane/bin/FolvaneViewer|HARVENKO.FolvaneViewer"));
    // Two levels up from "applications/" is the parent of the scratch folder, which is where the
    // first check for escape.desktop looks.
    AddShortcut(common + QStringLiteral("|..\\..\\escape.lnk"), QStringLiteral("/bin/sh|x"));

    // The result is true although one entry of the list is refused; a refusal shows only in the
    // log.
    EXPECT_TRUE(MakeShortcut());
    const QString entry = QString::fromUtf8(ReadFile(common + QStringLiteral("Folvane Viewer/Folvane Viewer.desktop")));
    // Name is the file name without its ending and Path is the folder of the target. The space in
    // the target puts Exec in quotes, while Path is written without them.
    EXPECT_EQ(entry, QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Folvane Viewer\n"
                                    "Exec=\"/opt/folvane viewer/bin/FolvaneViewer\"\nPath=/opt/folvane viewer/bin\n"
                                    "StartupWMClass=HARVENKO.FolvaneViewer\nTerminal=false\n"));
    EXPECT_TRUE(QFileInfo::exists(Desktop("dave") + QStringLiteral("Folvane Viewer.desktop")));
    // Every user's own copies went; a folder that still holds a file stays.
    EXPECT_FALSE(QFileInfo::exists(Menu("alice") + QStringLiteral("Folvane Viewer/Folvane Viewer.desktop")));
    EXPECT_TRUE(QFileInfo::exists(Menu("alice") + QStringLiteral("Folvane Viewer/notes.txt")));
    // Bob's folder held nothing but the entry, so it goes too, but the removal stops there and
    // leaves the applications folder above it.
    EXPECT_FALSE(QFileInfo::exists(Menu("bob") + QStringLiteral("Folvane Viewer")));
    EXPECT_TRUE(QFileInfo::exists(Menu("bob")));
    EXPECT_FALSE(QFileInfo::exists(Desktop("bob") + QStringLiteral("Folvane Viewer.desktop")));
    EXPECT_TRUE(QFileInfo::exists(Desktop("carol") + QStringLiteral("unrelated.desktop")));
    // A path out of its folder is refused.
    EXPECT_FALSE(QFileInfo::exists(ScratchFolder() + QStringLiteral("/../escape.desktop")));
    EXPECT_FALSE(QFileInfo::exists(ScratchFolder() + QStringLiteral("/escape.desktop")));
    const QString log = InstallLog();
    EXPECT_TRUE(log.contains(QStringLiteral("MakeShortcut - Refused(")));
    EXPECT_TRUE(log.contains(QStringLiteral("TKesShortcutMaker[0x")));
    EXPECT_TRUE(log.contains(QStringLiteral("SaveToFile - End(True)")));
}

TEST_F(ShortcutTest, AtMostElevenEntriesAreMade)
{
    const QString common = ScratchFolder() + QStringLiteral("/applications/");
    // The names run from entry00 to entry11, twelve in all, so exactly one is over the limit and
    // entry11 is the one left out.
    for (int i = 0; i < 12; ++i)
        AddShortcut(common + QStringLiteral("|entry%1.lnk").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("/bin/true|id"));
    EXPECT_TRUE(MakeShortcut());
    EXPECT_EQ(QDir(common).entryList(QDir::Files).size(), 11);
    EXPECT_FALSE(QFileInfo::exists(common + QStringLiteral("entry11.desktop")));
}

TEST_F(ShortcutTest, RemovingAUsersCopyNeverLeavesThatUsersHome)
{
    const QString outside = ScratchFolder() + QStringLiteral("/outside/");
    WriteFile(outside + QStringLiteral("Folvane Viewer/Folvane Viewer.desktop"), "not the user's");
    ASSERT_TRUE(QDir().mkpath(Home("eve") + QStringLiteral("/.local/share")));
    // Eve's applications folder is a link to a folder outside her home, so a removal that followed
    // it would delete a file that is not hers. The asserts end the test if the link cannot be
    // made, because the check on that file would then pass without testing anything.
    ASSERT_TRUE(QFile::link(outside, Home("eve") + QStringLiteral("/.local/share/applications")));
    WriteFile(Desktop("frank") + QStringLiteral("x.desktop"), "kept");
    // Appended to Frank's desktop folder as it stands, "/x.lnk" would name his x.desktop, and
    // "..\x.lnk" would name a file one level above the desktop.
    for (const QString& path : {QStringLiteral("Folvane Viewer\\Folvane Viewer.lnk"), QStringLiteral("..\\x.lnk"),
                                QStringLiteral("/x.lnk")})
        DeleteOtherUserShortcut(path);
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("Folvane Viewer/Folvane Viewer.desktop")));
    EXPECT_TRUE(QFileInfo::exists(Desktop("frank") + QStringLiteral("x.desktop")));
    // Three paths are given and two refusals are logged.
    EXPECT_EQ(InstallLog().count(QStringLiteral("DeleteOtherUserShortcut - Refused")), 2);
}

TEST_F(ShortcutTest, AValueThatWouldStartAnotherLineOfTheEntryIsRefused)
{
    const QString link = ScratchFolder() + QStringLiteral("/x.desktop");
    // Written as it is, the line break in the target would end the Exec line and begin a second
    // one with another program.
    TKesShortcutMaker broken(QStringLiteral("/bin/true\nExec=/bin/evil"), nullptr, 5, 0, QString(), QString(), QString());
    EXPECT_FALSE(broken.SaveToFile(link, true));
    EXPECT_FALSE(QFileInfo::exists(link));
    TKesShortcutMaker quoted(QStringLiteral("/opt/a$b/run"), nullptr, 5, -1, QString(), QString(),
                             QStringLiteral("-x:\"50% off\" back\\slash"));
    // The same file name is accepted here, so the refusal above came from the value and not from
    // the place.
    ASSERT_TRUE(quoted.SaveToFile(link, true));
    // Exec is escaped twice, once for the quoted argument and once for the entry's string value.
    // In the file "$" therefore has two backslashes before it, and the single backslash of
    // "back\slash" becomes four. "%" is doubled because a single one begins a field code. The
    // quotes inside -x:"50% off" only group its words, so they are dropped and the whole argument
    // is quoted instead.
    EXPECT_TRUE(QString::fromUtf8(ReadFile(link)).contains(
        QStringLiteral("\nExec=\"/opt/a\\\\$b/run\" \"-x:50%% off\" \"back\\\\\\\\slash\"\n")));
}

} // namespace
