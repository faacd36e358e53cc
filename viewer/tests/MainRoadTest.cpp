// The main road as a user meets it: the sample library made by makefol and registered by
// lxdbconv, the database server and the content server running from the server folder,
// the installed lxreader started as the launcher starts it, and a later start of the
// launcher handing over the start action that opens the first manual of a model type. Its
// first page is shown in a manual tab: the window's caption names the tab (what the tab
// shows is the journeys' to check, on the screen).

#include "SampleLibrary.h"
#include "ServedViewerFixture.h"

#include "FolPackage.h"

#include "KesCommandOption.h"

#include "kesLxFovIOManager.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

namespace {

class MainRoadTest : public ServedViewerTest {
protected:
    void RegisterSamples()
    {
        const QString samples = ScratchFolder() + QStringLiteral("/samples");
        RegisterSampleLibrary(samples);
    }

    // The title of the viewer's window once it names a manual tab.
    QString WaitForTabTitle(win::HWND Window)
    {
        QString title;
        WaitUntil(
            [&] {
                title = win::GetWindowText(Window);
                return title != QStringLiteral("Folvane Viewer");
            },
            kWaitMs, WaitPump::Messages);
        return title;
    }
};

TEST_F(MainRoadTest, TheFirstSampleManualOpensInATabOfTheViewer)
{
    ASSERT_NO_FATAL_FAILURE(InstallServers());
    ASSERT_NO_FATAL_FAILURE(RegisterSamples());
    ASSERT_NO_FATAL_FAILURE(StartServers(QStringLiteral("47471-47490")));

    // As the launcher starts it; the window option makes it take start actions later.
    ASSERT_TRUE(StartViewer(viewer, {QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-W:3")}));
    const win::HWND window = WaitForViewerWindow(viewer, kWaitMs);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitUntil([&] { return win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0) == 0; },
                          kWaitMs, WaitPump::Messages));
    EXPECT_EQ(win::GetWindowText(window), QStringLiteral("Folvane Viewer"));

    // A later start through the launcher hands its options to the running viewer, as the
    // launcher's own code does it.
    TKesCommandOption later(false);
    later.ParseArguments({QStringLiteral("FolvaneViewer"), QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-T:Manual")});
    ASSERT_TRUE(later.ForwardToViewer(window, QString()));

    const folpack::Package first = folpack::SampleManuals().at(0);
    QString title;
    ASSERT_TRUE(WaitUntil(
        [&] {
            title = win::GetWindowText(window);
            return title != QStringLiteral("Folvane Viewer");
        },
        kWaitMs, WaitPump::Messages));
    EXPECT_TRUE(title.startsWith(QStringLiteral("Folvane Viewer - "))) << title.toStdString();
    EXPECT_TRUE(title.contains(first.Title)) << title.toStdString();
    // The opening has waited for the page: the viewer boots no longer and nothing was
    // reported as wrong.
    EXPECT_TRUE(WaitUntil([&] { return win::SendMessage(window, KesMsgFolViewerQueryBootWait(), 0, 0) == 0; },
                          kWaitMs, WaitPump::Messages));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().value(0).text.toStdString();

}

} // namespace

namespace {

TEST_F(MainRoadTest, AFirstStartWithModelTypesOpensTheFirstManualOfTheType)
{
    ASSERT_NO_FATAL_FAILURE(InstallServers());
    ASSERT_NO_FATAL_FAILURE(RegisterSamples());
    ASSERT_NO_FATAL_FAILURE(StartServers(QStringLiteral("47471-47490")));
    ASSERT_TRUE(StartViewer(viewer, {QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-W:3"), QStringLiteral("-T:Manual")}));
    const win::HWND window = WaitForViewerWindow(viewer, kWaitMs);
    ASSERT_NE(window, 0u);
    const QString title = WaitForTabTitle(window);
    EXPECT_TRUE(title.startsWith(QStringLiteral("Folvane Viewer - "))) << title.toStdString();
    EXPECT_TRUE(title.contains(folpack::SampleManuals().at(0).Title)) << title.toStdString();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().value(0).text.toStdString();
}

} // namespace
