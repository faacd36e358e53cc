// The viewer windows of every program, and where a new viewer window starts among them.

#include "LxEnumViewerWindow.h"
#include "MainUnit.h"

#include "FolvaneTest.h"
#include "TestProcess.h"

#include "kesLxMessages.h"

#include "WinThreads.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

namespace {

class ViewerWindowsTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        KesSetMessageRegistrar(nullptr);
    }
    win::HWND Window(TestProcess& Peer, const QString& ClassName)
    {
        Peer.SendLine(QStringLiteral("window ") + ClassName);
        return win::HWND(Peer.WaitForLine(QStringLiteral("window ")).mid(7).toUInt(nullptr, 16));
    }
    static QList<std::pair<win::HWND, win::DWORD>> Entries(const TLxEnumViewerWindowCollection& Collection)
    {
        QList<std::pair<win::HWND, win::DWORD>> entries;
        for (int i = 0; i < Collection.GetCount(); ++i)
            entries.append({Collection.GetItem(i)->Window, Collection.GetItem(i)->ProcessId});
        return entries;
    }
};

} // namespace

TEST_F(ViewerWindowsTest, ViewersOfEveryProgramWithTheirManualWindows)
{
    TestProcess a, b;
    for (TestProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->Start(QStringLiteral("viewerpeer")));
        ASSERT_FALSE(p->WaitForLine(QStringLiteral("ready")).isEmpty());
    }
    const win::DWORD pa = win::DWORD(a.ProcessId()), pb = win::DWORD(b.ProcessId());
    const win::HWND viewerA = Window(a, KesLXReaderClassName);
    const win::HWND viewerB = Window(b, KesLXReaderClassName);
    Window(a, QStringLiteral("TKesLXReader0001"));
    // Our own window, invisible: named first all the same.
    win::WindowParams params;
    params.className = KesLXReaderClassName;
    const win::HWND own = win::CreateWindow(params);
    ASSERT_NE(own, 0u);

    auto viewers = KesEnumViewerWindowsOfClass(own, KesLXReaderClassName);
    QList<std::pair<win::HWND, win::DWORD>> entries = Entries(*viewers);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], std::make_pair(own, win::GetCurrentProcessId()));
    EXPECT_TRUE(entries.contains(std::make_pair(viewerA, pa)));
    EXPECT_TRUE(entries.contains(std::make_pair(viewerB, pb)));
    EXPECT_EQ(KesEnumViewerWindowsOfClass(0, KesLXReaderClassName)->GetCount(), 2);

    auto peerOf = [&](win::DWORD process) -> TestProcess& { return process == pa ? a : b; };
    // A manual window goes right after its viewer when that one stands at the end.
    const win::HWND manualOfLast = Window(peerOf(entries[2].second), QStringLiteral("TKesLXManual000"));
    KesAddManualWindowsOfClass(QStringLiteral("TKesLXManual000"), *viewers);
    entries = Entries(*viewers);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[3], std::make_pair(manualOfLast, win::DWORD(0)));

    // One of a viewer further up the list goes to the end.
    const win::HWND manualOfFirst = Window(peerOf(entries[1].second), QStringLiteral("TKesLXManual001"));
    KesAddManualWindowsOfClass(QStringLiteral("TKesLXManual001"), *viewers);
    entries = Entries(*viewers);
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[4], std::make_pair(manualOfFirst, win::DWORD(0)));
    win::DestroyWindow(own);
}

TEST(CascadeTest, EachOtherViewerMovesTheNewWindowByACaption)
{
    const TOstBounds area{0, 0, 1280, 800};
    const struct {
        int width, height, others;
        int left, top;
    } cases[] = {
        {700, 500, 0, 290, 150},
        {700, 500, 2, 290 + 2 * 30, 150 + 2 * 30},
        // The fourth step would leave the area at the bottom: back to 0, 0, then on.
        {700, 600, 3, 380, 190},
        {700, 600, 4, 0, 0},
        {700, 600, 5, 30, 30},
        // On the right likewise.
        {1200, 300, 1, 70, 280},
        {1200, 300, 2, 0, 0},
        // Larger than the area: never left of or above it.
        {1400, 900, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const vcl::TPoint p = TKesLXReader000::CascadeOrigin(area, c.width, c.height, 30, c.others);
        EXPECT_EQ(p.X, c.left) << c.others;
        EXPECT_EQ(p.Y, c.top) << c.others;
    }
}
