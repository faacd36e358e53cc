// A user deletes the manuals of a class of the product tree: its menu's last item opens
// the manual selection dialog with them ticked, Delete (and OK to the question) has the
// converter delete them, and the dialog closes without a failure.

#include "JourneyFixture.h"

#include "WaitUntil.h"

#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

class SelManualJourney : public JourneyTest {};

} // namespace

TEST_F(SelManualJourney, TheManualsOfAClassTickedAndDeletedThroughTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const QPoint row(kTreeTextX + 10, kTreeFirstRowY + kTreeRowHeight / 2);
    desktop.Click(At(row));
    Settle();
    const QRect menu(row + QPoint(4, 4), QSize(260, 160));
    const QImage closed = Shot(menu);
    desktop.Click(At(row), 3);
    ASSERT_TRUE(WaitForChange(menu, closed)) << "the tree shows no menu";
    Settle();
    // Its last item, "Delete Manual...", by its underlined letter.
    desktop.Key(QStringLiteral("d"));

    win::HWND dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = win::FindWindow(QStringLiteral("TKesLxReaderSelManual"))) != 0; },
                          20000, WaitPump::Messages))
        << "no manual selection dialog opens: " << Boxes().join(u'\n').toStdString();
    std::uint32_t xwindow = 0;
    ASSERT_TRUE(WaitUntil([&] { return (xwindow = desktop.FindWindow(ViewerProcess(), QStringLiteral("Delete Manuals"))) != 0; },
                          20000, WaitPump::Messages));
    const QRect frame = desktop.WindowRect(xwindow);
    QImage before;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage now = desktop.Grab(frame);
            const bool same = !before.isNull() && now == before;
            before = now;
            return same;
        },
        15000, WaitPump::Messages));
    QDir().mkpath(QStringLiteral(FOLVANE_JOURNEY_SHOTS));
    before.save(QStringLiteral(FOLVANE_JOURNEY_SHOTS "/selmanual-dialog.png"));

    // Delete, at the right of the bottom band, and OK to the question that comes up over
    // the list.
    const QRect list(frame.topLeft() + QPoint(100, 150), QSize(440, 200));
    const QImage asked = desktop.Grab(list);
    desktop.Click(frame.topLeft() + QPoint(8 + 374 + 60, frame.height() - 45 + 8 + 15));
    ASSERT_TRUE(WaitUntil([&] { return desktop.Grab(list) != asked; }, 20000, WaitPump::Messages))
        << "no question comes up";
    Settle();
    desktop.Key(QStringLiteral("Return"));
    EXPECT_TRUE(WaitUntil([&] { return !win::IsWindow(dialog); }, 30000, WaitPump::Messages))
        << "the dialog stays open " << desktop.SaveShot(QStringLiteral("selmanual-open")).toStdString();
    EXPECT_FALSE(Boxes().join(u'\n').contains(QStringLiteral("could not be deleted"))) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("selmanual-deleted"));
}
