/*
 * Checks windows that live in this process against windows of real second processes started
 * through WinTestHelper. MakeWindow creates the local ones, and helpers answer text commands, so
 * the same window can be looked at from both sides. The tests follow a window from its handle and
 * published data through messages, parents and owners to its destruction or the death of its
 * process. Windows are shared per root folder: programs with different roots do not see each
 * other, which some tests use to stand for a second session.
 */
#include "FolvaneTest.h"
#include "WinTestHelper.h"

#include "WinError.h"
#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace win;

namespace {

// Without a procedure the window gets the library's default behaviour. A window with a parent is a
// child and stays out of the top-level list; one with an owner is still top-level. The result is 0
// when creation fails, so callers check it before going on.
HWND MakeWindow(const QString& className, const QString& title = QString(), WNDPROC proc = nullptr,
                HWND parent = 0, HWND owner = 0)
{
    WindowParams params;
    params.className = className;
    params.title = title;
    params.parent = parent;
    params.owner = owner;
    params.proc = std::move(proc);
    return CreateWindow(params);
}

// Looks through the top-level windows of the whole session, those of other programs included.
bool Listed(HWND hwnd)
{
    return TopLevelWindows().contains(hwnd);
}

} // namespace

class WinWindowTest : public FolvaneTest {};

TEST_F(WinWindowTest, HandlesAreUniqueInTheSessionAndNotReusedSoon)
{
    // Handles are added and never taken out, so a handle that comes back after its window was
    // destroyed shows up as a failed insert.
    std::set<HWND> seen;
    std::vector<HWND> live;
    // More than one block of handles.
    for (int i = 0; i < 300; ++i) {
        HWND h = MakeWindow(QStringLiteral("FvtMany"));
        ASSERT_NE(h, 0u);
        // The broadcast value addresses many windows at once, so no single window may carry it.
        EXPECT_NE(h, HWND_BROADCAST);
        EXPECT_TRUE(seen.insert(h).second);
        live.push_back(h);
    }
    for (HWND h : live)
        ASSERT_TRUE(DestroyWindow(h));
    for (int i = 0; i < 20; ++i) {
        HWND h = MakeWindow(QStringLiteral("FvtMany"));
        EXPECT_TRUE(seen.insert(h).second) << "reused " << h;
        DestroyWindow(h);
    }
    WinTestHelper other;
    // The helper draws its handle in another process, so uniqueness has to hold across processes
    // and not just within this one.
    ASSERT_TRUE(other.Start({QStringLiteral("--class"), QStringLiteral("FvtMany")}));
    EXPECT_TRUE(seen.insert(other.hwnd).second);
}

TEST_F(WinWindowTest, AWindowKeepsItsClassTitleFlagsOwnerAndThread)
{
    HWND main = MakeWindow(QStringLiteral("TKesLXServer000"), QStringLiteral("Folvane Viewer Service Server"));
    ASSERT_NE(main, 0u);
    HWND owned = MakeWindow(QStringLiteral("TKesLXDSProgress000"), QStringLiteral("progress"), nullptr, 0, main);
    HWND child = MakeWindow(QStringLiteral("TEdit"), QString(), nullptr, main);
    ASSERT_NE(child, 0u);

    EXPECT_EQ(GetClassName(main), QStringLiteral("TKesLXServer000"));
    EXPECT_EQ(GetWindowText(main), QStringLiteral("Folvane Viewer Service Server"));
    DWORD pid = 0;
    // The return value is the thread and the out parameter the process; both must name the creator
    // of the window.
    EXPECT_EQ(GetWindowThreadProcessId(main, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_EQ(GetWindow(owned, GW_OWNER), main);
    EXPECT_EQ(GetParent(child), main);
    EXPECT_TRUE(Listed(main));
    EXPECT_TRUE(Listed(owned));
    EXPECT_FALSE(Listed(child));

    EXPECT_FALSE(IsWindowVisible(main));
    // ShowWindow returns whether the window was visible before, not whether the call worked. False
    // is therefore the right answer here and for main below, although both calls take effect.
    EXPECT_FALSE(ShowWindow(child, SW_SHOW));
    EXPECT_FALSE(IsWindowVisible(child)); // its parent is hidden
    EXPECT_FALSE(ShowWindow(main, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(IsWindowEnabled(main));
    // EnableWindow returns whether the window was disabled before: false on this first call, true
    // on the one that enables it again.
    EXPECT_FALSE(EnableWindow(main, false));
    EXPECT_FALSE(IsWindowEnabled(main));
    EXPECT_TRUE(EnableWindow(main, true));
    ASSERT_TRUE(SetWindowText(main, QStringLiteral("renamed")));

    // Another program reads what was published.
    WinTestHelper other;
    ASSERT_TRUE(other.Start());
    // The class is asked for in lower case although it was registered in mixed case, so the search
    // must ignore case.
    EXPECT_EQ(other.Ask(QStringLiteral("find tkeslxserver000"), QStringLiteral("found")),
              QStringLiteral("found ") + WinTestHelper::Hex(main));
    EXPECT_EQ(other.Ask(QStringLiteral("info ") + WinTestHelper::Hex(main), QStringLiteral("info")),
              QStringLiteral("info 1 1 %1 %2 TKesLXServer000 renamed").arg(GetCurrentProcessId()).arg(GetCurrentThreadId()));
    // A child window is not published, yet it is a window to other programs.
    EXPECT_EQ(other.Ask(QStringLiteral("info ") + WinTestHelper::Hex(child), QStringLiteral("info")),
              QStringLiteral("info 1 0 %1 %2").arg(GetCurrentProcessId()).arg(GetCurrentThreadId()));
    // Another program hides, shows and disables the window by its handle: the request is
    // handled here, by the window's own procedure.
    EXPECT_EQ(other.Ask(QStringLiteral("show ") + WinTestHelper::Hex(main) + QStringLiteral(" 0"), QStringLiteral("show")),
              QStringLiteral("show 1 0"));
    EXPECT_FALSE(IsWindowVisible(main));
    // The answer holds the earlier visibility and then the error. Hiding the visible window gave
    // "1 0"; showing the hidden one gives "0 0".
    EXPECT_EQ(other.Ask(QStringLiteral("show ") + WinTestHelper::Hex(main) + QStringLiteral(" 5"), QStringLiteral("show")),
              QStringLiteral("show 0 0"));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(other.Ask(QStringLiteral("enable ") + WinTestHelper::Hex(main) + QStringLiteral(" 0"), QStringLiteral("enable")),
              QStringLiteral("enable 0"));
    EXPECT_FALSE(IsWindowEnabled(main));
    EXPECT_EQ(other.Ask(QStringLiteral("enable ") + WinTestHelper::Hex(main) + QStringLiteral(" 1"), QStringLiteral("enable")),
              QStringLiteral("enable 1"));
    EXPECT_TRUE(IsWindowEnabled(main));
    DestroyWindow(main);
    // The first number is 0 for a hidden window and for a missing one alike. Only the error after
    // it tells the two apart.
    EXPECT_EQ(other.Ask(QStringLiteral("show ") + WinTestHelper::Hex(main) + QStringLiteral(" 5"), QStringLiteral("show")),
              QStringLiteral("show 0 %1").arg(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WinWindowTest, DestroyingAWindowTellsItsProcedureAndTakesItsWindowsAlong)
{
    std::vector<QString> log;
    auto logger = [&](const QString& name) {
        // The name is copied because this procedure outlives the call that made it. The log is
        // held by reference, so it must live as long as the windows do.
        return [&log, name](const WindowMessage& m) -> LRESULT {
            if (m.msg == WM_CREATE)
                log.push_back(name + QStringLiteral(" create"));
            else if (m.msg == WM_DESTROY)
                log.push_back(name + QStringLiteral(" destroy"));
            else if (m.msg == WM_NCDESTROY)
                log.push_back(name + QStringLiteral(" ncdestroy"));
            return DefWindowProc(m);
        };
    };
    HWND parent = MakeWindow(QStringLiteral("FvtParent"), QString(), logger(QStringLiteral("parent")));
    HWND child = MakeWindow(QStringLiteral("FvtChild"), QString(), logger(QStringLiteral("child")), parent);
    HWND owned = MakeWindow(QStringLiteral("FvtOwned"), QString(), logger(QStringLiteral("owned")), 0, parent);
    ASSERT_TRUE(parent && child && owned);

    // Only the owning thread destroys a window.
    bool fromOtherThread = true;
    DWORD otherError = 0;
    std::thread([&] {
        fromOtherThread = DestroyWindow(parent);
        // Read on the thread that made the call, because in Win32 the last error is kept per
        // thread and the test's own thread would not see it.
        otherError = GetLastError();
    }).join();
    EXPECT_FALSE(fromOtherThread);
    EXPECT_EQ(otherError, ERROR_ACCESS_DENIED);

    // Drops the create entries, so that the comparison below covers the destruction alone.
    log.clear();
    // WM_CLOSE to the default procedure destroys the window.
    EXPECT_EQ(SendMessage(parent, WM_CLOSE), 0);
    // Owned windows go first and completely. Then the parent hears WM_DESTROY before its child,
    // while the child still exists, and WM_NCDESTROY after it, when the child is gone. A procedure
    // that cleans up its children depends on this order.
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("owned destroy"), QStringLiteral("owned ncdestroy"),
                                         QStringLiteral("parent destroy"), QStringLiteral("child destroy"),
                                         QStringLiteral("child ncdestroy"), QStringLiteral("parent ncdestroy")}));
    for (HWND h : {parent, child, owned})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(FindWindow(QStringLiteral("FvtParent")), 0u);
    // The handle is dead by now, so a second destroy has to fail with an error and must not run
    // the procedures again.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // A procedure that refuses WM_CREATE leaves no window behind.
    HWND refused = MakeWindow(QStringLiteral("FvtRefused"), QString(), [](const WindowMessage& m) -> LRESULT {
        // -1 as the answer to WM_CREATE cancels the creation, and CreateWindow then returns 0.
        return m.msg == WM_CREATE ? -1 : 0;
    });
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(FindWindow(QStringLiteral("FvtRefused")), 0u);
}

TEST_F(WinWindowTest, ADestroyedWindowsProcedureIsReleasedAtOnce)
{
    // What a procedure holds (code of a library unloaded after the window is gone) must
    // not outlive the window, even when the window was the last one messages went to.
    auto held = std::make_shared<int>(7);
    // The lambda holds its own copy of the pointer, which raises the use count above 1 for as long
    // as any copy of the procedure exists.
    HWND h = MakeWindow(QStringLiteral("FvtReleased"), QString(), [held](const WindowMessage& m) -> LRESULT {
        return m.msg == WM_USER ? *held : DefWindowProc(m);
    });
    ASSERT_TRUE(h);
    EXPECT_EQ(SendMessage(h, WM_USER), 7);
    // Sent a second time so that the window is also a repeated target, the case in which a
    // remembered procedure could linger.
    EXPECT_EQ(SendMessage(h, WM_USER), 7);
    ASSERT_TRUE(DestroyWindow(h));
    // Only the test's own pointer is left. One forgotten copy of the procedure would make this 2.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(SendMessage(h, WM_USER), 0);
}

TEST_F(WinWindowTest, WindowsOfOtherProgramsComeAndGoWithTheirProcesses)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtSeen"), QStringLiteral("--title"),
                         QStringLiteral("Seen Window")}));
    // Class and title both match without regard to case, and an empty class name stands for any
    // class. A title that differs rules the window out even when its class fits.
    EXPECT_EQ(FindWindow(QStringLiteral("fvtseen")), b.hwnd);
    EXPECT_EQ(FindWindow(QStringLiteral("FvtSeen"), QStringLiteral("seen window")), b.hwnd);
    EXPECT_EQ(FindWindow(QStringLiteral("FvtSeen"), QStringLiteral("another")), 0u);
    EXPECT_EQ(FindWindow(QString(), QStringLiteral("Seen Window")), b.hwnd);
    EXPECT_TRUE(IsWindow(b.hwnd));
    EXPECT_EQ(GetClassName(b.hwnd), QStringLiteral("FvtSeen"));
    EXPECT_EQ(GetWindowText(b.hwnd), QStringLiteral("Seen Window"));
    DWORD pid = 0;
    // On Linux the main thread of a process has the process id as its thread id, so both results
    // are the same number.
    EXPECT_EQ(GetWindowThreadProcessId(b.hwnd, &pid), b.pid); // its main thread
    EXPECT_EQ(pid, b.pid);

    QString line = b.Ask(QStringLiteral("window FvtSeen2 second"), QStringLiteral("window"));
    // The answer is "window " and the handle in hex; mid(7) skips the word and its blank.
    HWND second = HWND(line.mid(7).toUInt(nullptr, 16));
    ASSERT_NE(second, 0u);
    EXPECT_TRUE(Listed(b.hwnd));
    EXPECT_TRUE(Listed(second));
    int counted = 0;
    EXPECT_TRUE(EnumWindows([&](HWND h) {
        // Each match adds 1, so a total of 2 means that both windows were listed and neither of
        // them twice.
        counted += h == b.hwnd || h == second;
        return true;
    }));
    EXPECT_EQ(counted, 2);
    // A callback that returns false stops the walk, and EnumWindows passes that on as its own
    // result.
    EXPECT_FALSE(EnumWindows([](HWND) { return false; }));

    EXPECT_EQ(b.Ask(QStringLiteral("destroy ") + WinTestHelper::Hex(second), QStringLiteral("destroyed")),
              QStringLiteral("destroyed 1"));
    EXPECT_FALSE(Listed(second));
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(FindWindow(QStringLiteral("FvtSeen2")), 0u);

    // A program of another bundle is not seen, whatever its class.
    WinTestHelper elsewhere;
    // Another root folder puts this helper into a session of its own.
    ASSERT_TRUE(elsewhere.Start({QStringLiteral("--class"), QStringLiteral("FvtElsewhere")},
                                {QStringLiteral("FOLVANE_ROOT=") + MakeRoot(QStringLiteral("other"))}));
    EXPECT_EQ(FindWindow(QStringLiteral("FvtElsewhere")), 0u);
    // Looks at the process of each listed window too, so the foreign window cannot slip in under
    // another class name.
    for (HWND h : TopLevelWindows()) {
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        EXPECT_NE(owner, elsewhere.pid);
    }

    // Killed: its entry stays behind in the folder but no longer counts.
    b.KillHard();
    EXPECT_EQ(FindWindow(QStringLiteral("FvtSeen")), 0u);
    EXPECT_FALSE(IsWindow(b.hwnd));
    EXPECT_FALSE(Listed(b.hwnd));
    EXPECT_TRUE(GetClassName(b.hwnd).isEmpty());
    // pid still holds the helper's id from above, so the check for 0 proves that the call clears
    // it when the window is gone.
    EXPECT_EQ(GetWindowThreadProcessId(b.hwnd, &pid), 0u);
    EXPECT_EQ(pid, 0u);
}

// What another program changes in its windows is seen at the next look, however often
// and however quickly it changes.
TEST_F(WinWindowTest, ChangesOfAnotherProgramsWindowsAreSeenAtOnce)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtChanging"), QStringLiteral("--title"),
                         QStringLiteral("t10")}));
    const QString hex = WinTestHelper::Hex(b.hwnd);
    // The helper starts with the title t10, so the first round already has an old title to look
    // for: after t11 is set, t10 must find nothing.
    for (int round = 11; round < 40; ++round) {
        const QString title = QStringLiteral("t%1").arg(round);
        ASSERT_EQ(b.Ask(QStringLiteral("title %1 %2").arg(hex, title), QStringLiteral("title")), QStringLiteral("title 1"));
        EXPECT_EQ(GetWindowText(b.hwnd), title);
        EXPECT_EQ(FindWindow(QStringLiteral("FvtChanging"), title), b.hwnd);
        EXPECT_EQ(FindWindow(QStringLiteral("FvtChanging"), QStringLiteral("t%1").arg(round - 1)), 0u);
        if (round % 5 == 0) {
            // Rounds 20 and 30 show the window, rounds 15, 25 and 35 hide it, so each of these
            // rounds is a real change of state.
            const bool visible = round % 10 == 0;
            b.Ask(QStringLiteral("show %1 %2").arg(hex).arg(visible ? 5 : 0), QStringLiteral("show"));
            EXPECT_EQ(IsWindowVisible(b.hwnd), visible) << round;
        }
    }

    // Windows made and destroyed between two looks, in this program and a new one.
    const QString made = b.Ask(QStringLiteral("window FvtLate late"), QStringLiteral("window"));
    // The handle follows the seven characters of "window " in the answer.
    const HWND late = HWND(made.mid(7).toUInt(nullptr, 16));
    EXPECT_EQ(FindWindow(QStringLiteral("FvtLate")), late);
    b.Ask(QStringLiteral("destroy ") + WinTestHelper::Hex(late), QStringLiteral("destroyed"));
    EXPECT_EQ(FindWindow(QStringLiteral("FvtLate")), 0u);
    // The second pass starts a new process with the class of the one just killed. What the dead
    // one left behind must not hide the new window or be returned in its place.
    for (int i = 0; i < 2; ++i) {
        WinTestHelper c;
        ASSERT_TRUE(c.Start({QStringLiteral("--class"), QStringLiteral("FvtShortLived")}));
        EXPECT_EQ(FindWindow(QStringLiteral("FvtShortLived")), c.hwnd);
        EXPECT_TRUE(Listed(c.hwnd));
        c.KillHard();
        EXPECT_EQ(FindWindow(QStringLiteral("FvtShortLived")), 0u);
        EXPECT_FALSE(Listed(c.hwnd));
    }
    // The first helper ran all along, and cleaning up after the others must not have removed its
    // window.
    EXPECT_EQ(FindWindow(QStringLiteral("FvtChanging")), b.hwnd);
}

TEST_F(WinWindowTest, WhereAWindowStandsIsReadByOtherProgramsOnceItsOwnerSetsIt)
{
    WinTestHelper b;
    ASSERT_TRUE(b.Start({QStringLiteral("--class"), QStringLiteral("FvtFramed")}));
    const QString hex = WinTestHelper::Hex(b.hwnd);
    // Filled with values that are easy to tell apart, so that a failed read which writes into the
    // structure is noticed.
    WindowFrame f{1, 2, 3, 4, 5};
    EXPECT_FALSE(GetWindowFrame(b.hwnd, &f)) << "no frame was set yet";
    EXPECT_EQ(f.x, 1);
    // The arguments are left, top, width and height, then the native window in hex. The top is
    // negative because a window may stand above the origin of the screen.
    EXPECT_EQ(b.Ask(QStringLiteral("frame %1 1930 -20 640 480 a00007").arg(hex), QStringLiteral("frame")), QStringLiteral("frame 1"));
    ASSERT_TRUE(GetWindowFrame(b.hwnd, &f));
    EXPECT_EQ(f.x, 1930);
    EXPECT_EQ(f.y, -20);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.nativeWindow, 0xa00007u);
    // A move is seen at once; a window of another program cannot be set from here.
    b.Ask(QStringLiteral("frame %1 10 20 300 200 0").arg(hex), QStringLiteral("frame"));
    ASSERT_TRUE(GetWindowFrame(b.hwnd, &f));
    EXPECT_EQ(f.x, 10);
    EXPECT_EQ(f.nativeWindow, 0u);
    EXPECT_FALSE(SetWindowFrame(b.hwnd, {0, 0, 1, 1, 0}));
    // A negative width is refused.
    EXPECT_EQ(b.Ask(QStringLiteral("frame %1 0 0 -5 10 0").arg(hex), QStringLiteral("frame")), QStringLiteral("frame 0"));

    // This program's window, read by the other one; a window that is gone has none.
    const HWND own = MakeWindow(QStringLiteral("FvtFramedHere"), QStringLiteral("here"));
    // The native window is sent back in hex without padding, so 0x1c0000f is expected as 1c0000f.
    ASSERT_TRUE(SetWindowFrame(own, {-1900, 40, 800, 600, 0x1c0000f}));
    EXPECT_EQ(b.Ask(QStringLiteral("frameof ") + WinTestHelper::Hex(own), QStringLiteral("frameof")),
              QStringLiteral("frameof 1 -1900 40 800 600 1c0000f"));
    ASSERT_TRUE(DestroyWindow(own));
    // Only the first nine characters, "frameof 0", are compared; what follows is of no interest
    // for a missing window.
    EXPECT_EQ(b.Ask(QStringLiteral("frameof ") + WinTestHelper::Hex(own), QStringLiteral("frameof")).left(9),
              QStringLiteral("frameof 0"));
}

TEST_F(WinWindowTest, ASubclassSeesMessagesFirstAndAFailingProcedureAnswersZero)
{
    HWND h = MakeWindow(QStringLiteral("FvtHooked"), QString(), [](const WindowMessage& m) -> LRESULT {
        if (m.msg == WM_USER)
            return 10;
        if (m.msg == WM_USER + 1)
            throw std::runtime_error("handler failed");
        return DefWindowProc(m);
    });
    ASSERT_NE(h, 0u);
    std::vector<UINT> hooked;
    // Declared on its own because the lambda captures it by reference and calls it. It gets its
    // value when SetWindowProc returns, and that has to happen before the first message arrives.
    WNDPROC previous;
    previous = SetWindowProc(h, [&](const WindowMessage& m) -> LRESULT {
        hooked.push_back(m.msg);
        if (m.msg == WM_USER + 2)
            return 20;
        // The added 1 marks an answer that came through the subclass: 10 from the original turns
        // into 11, while WM_USER + 2 stops here and stays 20.
        return CallWindowProc(previous, m) + 1;
    });
    ASSERT_TRUE(previous);
    EXPECT_EQ(SendMessage(h, WM_USER), 11);
    EXPECT_EQ(SendMessage(h, WM_USER + 2), 20);
    // The original throws. CallWindowProc turns that into 0, and the subclass adds its 1; an
    // exception passing through the subclass would have skipped the addition.
    EXPECT_EQ(SendMessage(h, WM_USER + 1), 1);
    EXPECT_EQ(hooked, (std::vector<UINT>{WM_USER, WM_USER + 2, WM_USER + 1}));
    // Put back, the original answers alone.
    SetWindowProc(h, previous);
    EXPECT_EQ(SendMessage(h, WM_USER), 10);
    DestroyWindow(h);
}

// A process that moves to another bundle (a test simulating a second PC) leaves its old
// windows behind: in the new session their handles may belong to other programs, so
// nothing is delivered to them there, and they answer again back home.
TEST_F(WinWindowTest, WindowsOfAnEarlierSessionAreNotReachedFromANewOne)
{
    int calls = 0;
    const HWND old = MakeWindow(QStringLiteral("TStaleTest"), QString(), [&](const WindowMessage& m) -> LRESULT {
        if (m.msg == WM_USER + 1) {
            ++calls;
            return 42;
        }
        return DefWindowProc(m);
    });
    ASSERT_NE(old, 0u);
    // Kept so that the test can return to the session in which the window was made.
    const QString home = Root();
    UseRoot(MakeRoot(QStringLiteral("other")));
    EXPECT_EQ(SendMessage(old, WM_USER + 1), 0);
    EXPECT_EQ(FindWindow(QStringLiteral("TStaleTest")), 0u);
    // The 0 from SendMessage alone could be an answer that got lost. The counter shows that the
    // procedure did not run at all.
    EXPECT_EQ(calls, 0);
    UseRoot(home);
    // The same handle and procedure work again without being registered anew.
    EXPECT_EQ(SendMessage(old, WM_USER + 1), 42);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(FindWindow(QStringLiteral("TStaleTest")), old);
    DestroyWindow(old);
}

TEST_F(WinWindowTest, AChildWindowMovesToAnotherParentButNotBelowItself)
{
    HWND first = MakeWindow(QStringLiteral("TForm"));
    HWND second = MakeWindow(QStringLiteral("TForm"));
    HWND child = MakeWindow(QStringLiteral("TPanel"), QString(), nullptr, first);
    HWND grandchild = MakeWindow(QStringLiteral("TPanel"), QString(), nullptr, child);
    ASSERT_NE(grandchild, 0u);

    // SetParent returns the previous parent, so 0 stands for failure.
    EXPECT_EQ(SetParent(child, second), first);
    EXPECT_EQ(GetParent(child), second);
    // The grandchild keeps its own parent and moves along with it.
    EXPECT_EQ(GetParent(grandchild), child);
    EXPECT_FALSE(Listed(child));
    // Visibility now follows the new parent.
    ShowWindow(child, SW_SHOW);
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(second, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));

    struct Case {
        HWND hwnd, parent;
    } refused[] = {
        {child, grandchild}, // below itself
        {child, child},
        {first, second},     // a top-level window stays one
        {child, 0},
        {0, first},
    };
    for (const Case& c : refused) {
        // Cleared before each case, so that an error left by the case before cannot pass for this
        // one.
        SetLastError(0);
        EXPECT_EQ(SetParent(c.hwnd, c.parent), 0u) << c.hwnd << " " << c.parent;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    }
    // The refused calls must not have changed anything on the way.
    EXPECT_EQ(GetParent(child), second);
    EXPECT_TRUE(Listed(first));
    DestroyWindow(first);
    // Takes child and grandchild along, since the child was moved below this window.
    DestroyWindow(second);
}
