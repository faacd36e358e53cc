/*
 * Drives the notification-area icon component against a fake shell. The fixture swaps the shell's
 * calls for lambdas that record each icon request and can report a missing taskbar or failing
 * calls, so the tests read what the component asked for from one list. Clicks are sent as the
 * component's notify message to the window of its owner form, whose procedure counts what the
 * component lets through. The component sends nothing before Loaded, so the tests call it ahead of
 * their checks on requests. The shell and the taskbar setting are global and are put back after
 * each test.
 */
#include "FolvaneTest.h"

#include "OstTaskTray.h"

#include "VclForms.h"
#include "VclMenus.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

using namespace vcl;

namespace {

// Holds a copy of the data, so a recorded request keeps its values when the component changes its
// own later.
struct Request {
    DWORD message;
    TOstNotifyIconData data;
};

// A form that counts the messages that reach its own procedure.
class CountingForm : public TForm {
public:
    using TForm::TForm;
    // 0 counts nothing; a test sets the message to count and may change it midway without
    // resetting reached.
    UINT watched = 0;
    int reached = 0;
    int closed = 0;

protected:
    // WM_CLOSE is counted and swallowed, so the form outlives a close and the test can go on using
    // it. A watched message is counted and still handled by TForm.
    void WndProc(TMessage& M) override
    {
        if (watched && M.Msg == watched)
            ++reached;
        if (M.Msg == WM_CLOSE) {
            ++closed;
            return;
        }
        TForm::WndProc(M);
    }
};

// The lambdas read the fixture's fields at each call, so a test changes the shell's behaviour
// midway by setting trayExists, bar or failures.
class TaskTrayTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        TOstTrayShell shell;
        shell.TaskbarExists = [this] { return trayExists; };
        // An empty bar is reported as a failed query, the case of a taskbar whose place is
        // unknown.
        shell.TaskbarRect = [this](TRect& r) {
            r = bar;
            return !bar.IsEmpty();
        };
        // The request is recorded before it may fail, so failed tries count in requests too. With
        // failures at 2, two calls fail and the third succeeds.
        shell.NotifyIcon = [this](DWORD message, const TOstNotifyIconData& data) {
            requests.push_back({message, data});
            if (failures > 0) {
                --failures;
                return false;
            }
            return true;
        };
        // Installed before the component is made, so none of its calls reaches the real shell.
        saved = OstSetTrayShell(shell);
        savedOnTaskbar = Application->MainFormOnTaskbar;
        form = std::make_unique<CountingForm>(nullptr);
        // The form owns the component and frees it, hence the plain pointer.
        tray = new TOstTaskTray(form.get());
    }
    void TearDown() override
    {
        // The form and its component go while the fake shell is still installed, so anything sent
        // on destruction ends in requests. The lambdas hold this fixture and must not stay
        // installed beyond it.
        form.reset();
        OstSetTrayShell(saved);
        Application->MainFormOnTaskbar = savedOnTaskbar;
        FolvaneTest::TearDown();
    }
    // An id of 0 stands for the component's own icon. SendMessage returns after the message is
    // handled, so the caller can check the results at once.
    LRESULT Click(LPARAM mouse, WPARAM id = 0)
    {
        return win::SendMessage(form->Handle(), TOstTaskTray::NotifyMessage(), id ? id : tray->Identifier(), mouse);
    }

    bool trayExists = true;
    TRect bar;
    // How many of the next icon requests fail; each failure takes one off.
    int failures = 0;
    std::vector<Request> requests;
    TOstTrayShell saved;
    bool savedOnTaskbar = false;
    std::unique_ptr<CountingForm> form;
    TOstTaskTray* tray = nullptr;
};

} // namespace

TEST_F(TaskTrayTest, TheIconIsAddedOnceLoadedUpdatedAndRemoved)
{
    EXPECT_TRUE(tray->AutoMainTaskber);
    EXPECT_TRUE(tray->AutoShowPopupClose);
    EXPECT_EQ(tray->GetBalloonHideTime(), 100);
    EXPECT_EQ(tray->GetBalloonIcon(), mtbiInfomation);
    int shown = 0, hidden = 0;
    tray->OnShowTray = [&](vcl::TObject*) { ++shown; };
    tray->OnHideTray = [&](vcl::TObject*) { ++hidden; };

    tray->SetTipDisplay(QString(200, QLatin1Char('t')));
    // 200 characters are cut to 127, which with the terminating null fill the 128 of the Windows
    // tip field.
    EXPECT_EQ(tray->GetTipDisplay().size(), 127);
    tray->SetVisible(true);
    EXPECT_TRUE(requests.empty()) << "nothing before the component is loaded";

    // Loaded acts on the visible flag set above and sends the add that was held back.
    tray->Loaded();
    ASSERT_EQ(requests.size(), 1u);
    // The reference is good only until the next request, since a growing vector may move its
    // elements.
    const TOstNotifyIconData& added = requests[0].data;
    EXPECT_EQ(requests[0].message, NIM_ADD);
    EXPECT_EQ(added.Wnd, form->WindowHandle());
    EXPECT_EQ(added.ID, tray->Identifier());
    EXPECT_EQ(added.CallbackMessage, TOstTaskTray::NotifyMessage());
    // No NIF_INFO, as no balloon is active.
    EXPECT_EQ(added.Flags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    EXPECT_EQ(added.Tip, QString(127, QLatin1Char('t')));
    EXPECT_TRUE(tray->IsAdded());
    EXPECT_EQ(shown, 1);

    tray->SetTipDisplay(QStringLiteral("Folvane"));
    // An icon that is already added is modified, not added again.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].message, NIM_MODIFY);
    EXPECT_EQ(requests[1].data.Tip, QStringLiteral("Folvane"));

    // A changed icon is shown at once.
    TBitmap red(16, 16);
    red.GetCanvas()->GetBrush()->SetColor(clRed);
    red.GetCanvas()->FillRect(Rect(0, 0, 16, 16));
    TPicture picture;
    picture.SetGraphic(&red);
    tray->SetIcon(&picture);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].message, NIM_MODIFY);
    ASSERT_FALSE(requests[2].data.Icon.isNull());
    // The centre pixel is compared, away from any edge that drawing or scaling could change.
    EXPECT_EQ(requests[2].data.Icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));

    tray->SetVisible(false);
    // Hiding takes two requests, a modify with no flags and then the delete, so the count goes
    // from 3 to 5.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3].message, NIM_MODIFY);
    EXPECT_EQ(requests[3].data.Flags, 0u);
    EXPECT_EQ(requests[4].message, NIM_DELETE);
    EXPECT_FALSE(tray->IsAdded());
    EXPECT_EQ(hidden, 1);

    // Removing an icon that is not there does nothing.
    tray->HideIcon();
    EXPECT_EQ(requests.size(), 5u);
    EXPECT_EQ(hidden, 1);
}

TEST_F(TaskTrayTest, WithoutANotificationAreaTheProgramGoesOnAndFailedAddsAreRetried)
{
    // Visible records the wish and IsAdded the state: without a taskbar the first stays true, the
    // second false, and no request is made.
    trayExists = false;
    tray->Loaded();
    tray->SetVisible(true);
    EXPECT_TRUE(tray->GetVisible());
    EXPECT_FALSE(tray->IsAdded());
    EXPECT_TRUE(requests.empty());

    trayExists = true;
    // Exactly as many failures as tries, so failures is back at 0 when ShowIcon gives up and the
    // next case starts clean.
    failures = 6;
    EXPECT_FALSE(tray->ShowIcon());
    EXPECT_EQ(requests.size(), 6u) << "six tries";
    EXPECT_FALSE(tray->IsAdded());
    failures = 2;
    EXPECT_TRUE(tray->ShowIcon());
    // Two failed adds and one that succeeds make three more requests, 6 + 3 = 9.
    EXPECT_EQ(requests.size(), 9u);
    EXPECT_EQ(requests.back().message, NIM_ADD);
    EXPECT_TRUE(tray->IsAdded());
}

TEST_F(TaskTrayTest, BalloonsAreCutShownAndEndedByTheirTimer)
{
    tray->Loaded();
    tray->SetVisible(true);
    // Drops the add, so the indexes below count balloon requests only.
    requests.clear();

    // Without an active balloon, its texts do not show the icon again.
    tray->SetBalloonTitle(QString(70, QLatin1Char('T')));
    tray->SetBalloonMessage(QString(300, QLatin1Char('m')));
    tray->SetBalloonIcon(mtbiWarning);
    EXPECT_TRUE(requests.empty());
    tray->SetBalloonHideTime(-5);
    // A negative hide time is raised to 0.
    EXPECT_EQ(tray->GetBalloonHideTime(), 0);

    // One modify carries the texts and the icon set before, along with the usual icon data.
    tray->SetShowBalloon(true);
    ASSERT_EQ(requests.size(), 1u);
    const TOstNotifyIconData& balloon = requests[0].data;
    EXPECT_EQ(requests[0].message, NIM_MODIFY);
    EXPECT_EQ(balloon.Flags, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO);
    // The title is cut from 70 to 62 and the message from 300 to 254 characters, one less than the
    // Windows fields of 64 and 256 can hold beside their terminating null.
    EXPECT_EQ(balloon.InfoTitle, QString(62, QLatin1Char('T')));
    EXPECT_EQ(balloon.Info, QString(254, QLatin1Char('m')));
    EXPECT_EQ(balloon.InfoFlags, NIIF_WARNING);
    EXPECT_EQ(balloon.Timeout, 0u);
    // A hide time of 0: no timer removes the balloon.
    EXPECT_FALSE(win::KillTimer(form->WindowHandle(), tray->Identifier()));
    EXPECT_TRUE(tray->IsBalloonActive());

    // With the balloon active, a changed balloon icon is sent at once, unlike the changes made
    // before it was shown.
    tray->SetBalloonIcon(mtbiError);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].data.InfoFlags, NIIF_ERROR);

    // The new time is sent with the balloon and starts the timer. It ends through a window
    // message, so the wait has to pump messages or the balloon would stay active.
    tray->SetBalloonHideTime(30);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].data.Timeout, 30u);
    ASSERT_TRUE(WaitUntil([&] { return !tray->IsBalloonActive(); }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(requests.back().message, NIM_MODIFY);
    EXPECT_EQ(requests.back().data.Flags & NIF_INFO, 0u) << "the balloon is taken away";
    EXPECT_TRUE(requests.back().data.Info.isEmpty());
    // ShowBalloon keeps its value after the timer has run; only IsBalloonActive tells whether a
    // balloon is up.
    EXPECT_TRUE(tray->GetShowBalloon());
    EXPECT_TRUE(tray->IsAdded());
}

TEST_F(TaskTrayTest, ClicksGoToTheirHandlersAndOtherMessagesToTheForm)
{
    tray->Loaded();
    tray->SetVisible(true);
    struct Seen {
        int kind;
        int x, y;
    };
    std::vector<Seen> seen;
    // kind is captured by value because the returned handler outlives this call; a reference to it
    // would dangle.
    auto handler = [&](int kind) {
        return [&seen, kind](vcl::TObject*, int x, int y, bool& handled) {
            seen.push_back({kind, x, y});
            handled = true;
        };
    };
    tray->OnClick = handler(0);
    tray->OnDblClick = handler(1);
    tray->OnRightClick = handler(2);
    form->watched = TOstTaskTray::NotifyMessage();

    Click(WM_LBUTTONUP);
    Click(WM_LBUTTONDBLCLK);
    Click(WM_RBUTTONUP);
    // A mouse move has no handler here, yet it is not passed on either: three clicks are seen and
    // reached stays 0.
    Click(WM_MOUSEMOVE);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, 0);
    EXPECT_EQ(seen[1].kind, 1);
    EXPECT_EQ(seen[2].kind, 2);
    EXPECT_EQ(form->reached, 0) << "the icon's notifications stay with the component";
    EXPECT_EQ(tray->BuiltInMenu(), nullptr) << "handled clicks show no menu";

    // Another icon's notification and other timers go on to the form.
    Click(WM_LBUTTONUP, tray->Identifier() + 1000);
    EXPECT_EQ(form->reached, 1);
    EXPECT_EQ(seen.size(), 3u);
    form->watched = WM_TIMER;
    // The component's balloon timer has the icon's identifier, so timer 7 belongs to the form. The
    // count goes on from 1 to 2.
    win::SendMessage(form->Handle(), WM_TIMER, 7, 0);
    EXPECT_EQ(form->reached, 2);
}

TEST_F(TaskTrayTest, TheClickPointMovesOffTheTaskbarIntoTheWorkArea)
{
    tray->Loaded();
    tray->SetVisible(true);
    const TRect work = Screen->WorkAreaRect();
    ASSERT_FALSE(work.IsEmpty());
    // Half the height of a menu line is the shift along the taskbar; the shift away from it is 8
    // pixels.
    const int half = vcl::GetSystemMetrics(SM_CYMENU) / 2;
    TPoint at;
    tray->OnClick = [&](vcl::TObject*, int x, int y, bool& handled) {
        at = Point(x, y);
        handled = true;
    };
    const TPoint mid = Point((work.Left + work.Right) / 2, (work.Top + work.Bottom) / 2);
    // The bars lie below, above, right and left of the work area, then an empty one is treated as
    // a bar below. The last case tests the limit: from Right - 1 the point moves 8 left to Right -
    // 9, while Bottom - 1 plus half a menu line would leave the work area and is held at Bottom -
    // 1.
    const struct {
        TRect bar;
        TPoint cursor;
        TPoint expected;
    } cases[] = {
        {Rect(work.Left, work.Bottom, work.Right, work.Bottom + 30), mid, Point(mid.X + half, mid.Y - 8)},
        {Rect(work.Left, work.Top - 30, work.Right, work.Top), mid, Point(mid.X + half, mid.Y + 8)},
        {Rect(work.Right, work.Top, work.Right + 30, work.Bottom), mid, Point(mid.X - 8, mid.Y + half)},
        {Rect(work.Left - 30, work.Top, work.Left, work.Bottom), mid, Point(mid.X + 8, mid.Y + half)},
        {TRect{}, mid, Point(mid.X + half, mid.Y - 8)},
        {Rect(work.Right, work.Top, work.Right + 30, work.Bottom), Point(work.Right - 1, work.Bottom - 1),
         Point(work.Right - 9, work.Bottom - 1)},
    };
    for (const auto& c : cases) {
        bar = c.bar;
        QCursor::setPos(c.cursor.X, c.cursor.Y);
        TPoint cursor;
        // The click message carries no position, so the expected points hold only if the cursor
        // really moved. A platform that ignores setPos skips the test instead of failing it.
        vcl::GetCursorPos(&cursor);
        if (cursor != c.cursor)
            GTEST_SKIP() << "the platform does not move the cursor";
        Click(WM_LBUTTONUP);
        EXPECT_EQ(at, c.expected) << c.bar.Left << "," << c.bar.Top;
    }
}

TEST_F(TaskTrayTest, UnhandledClicksPopUpTheMenuOrTheBuiltInClose)
{
    tray->Loaded();
    tray->SetVisible(true);
    TPopupMenu menu(nullptr);
    auto* item = new TMenuItem(&menu);
    item->Caption = QStringLiteral("Open");
    menu.Items()->Add(item);
    int popups = 0;
    // Called with the menu in place of a user's choice; nullptr chooses nothing, so the click
    // returns without waiting for input.
    menu.PopupHandler = [&](QMenu*) {
        ++popups;
        return nullptr;
    };
    tray->SetPopupMenu(&menu);
    int clicks = 0;
    // Leaves handled untouched, so the popup menu still follows the handler.
    tray->OnRightClick = [&](vcl::TObject*, int, int, bool&) { ++clicks; };
    Click(WM_RBUTTONUP);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(popups, 1);
    // The cursor is not placed here, so the check covers both halves: a point in the right half
    // goes with paRight, one in the left half with another alignment.
    EXPECT_EQ(menu.PopupPoint.X >= (Screen->WorkAreaRect().Left + Screen->WorkAreaRect().Right) / 2,
              menu.Alignment == paRight);
    // The built-in menu is used only without an assigned one. The component also outlives this
    // local menu and must not keep it.
    tray->SetPopupMenu(nullptr);

    // No menu of its own: the built-in one, whose only item closes the form.
    QStringList captions;
    QTimer chooser;
    // The click does not return while the menu is open, so a timer running inside the menu's loop
    // reads the captions and closes it.
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        if (auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : shown->actions())
                captions << a->text();
            shown->close();
        }
    });
    chooser.start(10);
    Click(WM_LBUTTONUP);
    chooser.stop();
    EXPECT_EQ(captions, QStringList{QStringLiteral("&CLOSE")});
    ASSERT_NE(tray->BuiltInMenu(), nullptr);
    // Closing the menu without a choice leaves the form alone.
    EXPECT_EQ(form->closed, 0);
    // Made once; choosing its item closes the owner form.
    TPopupMenu* builtIn = tray->BuiltInMenu();
    // Picks the first item without showing the menu, so no timer is needed this time.
    builtIn->PopupHandler = [builtIn](QMenu*) { return builtIn->Items()->Items(0); };
    Click(WM_LBUTTONUP);
    EXPECT_EQ(tray->BuiltInMenu(), builtIn);
    EXPECT_TRUE(WaitUntil([&] { return form->closed == 1; }, kWaitMs, WaitPump::Messages));

    // Neither a menu nor the built-in one: the built-in menu goes.
    tray->AutoShowPopupClose = false;
    Click(WM_LBUTTONUP);
    // The click frees the menu made earlier, so builtIn must not be used from here on.
    EXPECT_EQ(tray->BuiltInMenu(), nullptr);
}

TEST_F(TaskTrayTest, AHiddenFormLeavesScreenAndTaskbarAndComesBack)
{
    // Starts as false so that the change to true by hiding can be seen.
    Application->MainFormOnTaskbar = false;
    Application->SetMainForm(form.get());
    form->SetBounds(40, 50, 300, 200);
    form->Show();
    tray->Loaded();
    QWidget* w = form->Widget();
    ASSERT_NE(w, nullptr);
    // Kept whole, to check that showing the form again restores every window flag and not just the
    // type.
    const Qt::WindowFlags flags = w->windowFlags();

    tray->SetHideForm(true);
    EXPECT_TRUE(Application->MainFormOnTaskbar);
    EXPECT_FALSE(win::IsWindowVisible(form->WindowHandle()));
    EXPECT_TRUE(form->GetAlphaBlend());
    EXPECT_EQ(form->GetAlphaBlendValue(), 0);
    // A tool window has no taskbar button, which is what takes the form off the taskbar.
    EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    tray->SetHideForm(false);
    EXPECT_TRUE(win::IsWindowVisible(form->WindowHandle()));
    EXPECT_FALSE(form->GetAlphaBlend());
    EXPECT_EQ(form->GetAlphaBlendValue(), 255);
    EXPECT_EQ(w->windowFlags(), flags);
    EXPECT_EQ(form->BoundsRect(), Bounds(40, 50, 300, 200));
    // The fixture destroys the form next, so the application must not keep it as its main form.
    Application->SetMainForm(nullptr);

    // A form that was not shown is put out of sight, shown there without activation.
    CountingForm other(nullptr);
    auto* otherTray = new TOstTaskTray(&other);
    // Set before Loaded, the wish to hide is carried out during loading.
    otherTray->SetHideForm(true);
    otherTray->Loaded();
    EXPECT_TRUE(win::IsWindowVisible(other.WindowHandle()));
    // Its window counts as visible, but it starts just past the right and bottom screen edges with
    // no width, so nothing is seen.
    EXPECT_EQ(other.GetLeft(), Screen->Width());
    EXPECT_EQ(other.GetTop(), Screen->Height());
    EXPECT_EQ(other.GetWidth(), 0);

    CountingForm third(nullptr);
    third.Show();
    // Called without a component, it hides a shown form, makes it transparent and moves it off the
    // screen as well.
    OstHideFormWindow(&third);
    EXPECT_FALSE(win::IsWindowVisible(third.WindowHandle()));
    EXPECT_EQ(third.GetAlphaBlendValue(), 0);
    EXPECT_EQ(third.GetLeft(), Screen->Width());
}
