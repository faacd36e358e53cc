/*
 * Checks a message box queue shared by worker threads and the main thread: one answer for merged
 * duplicates, the showing order, the thread the events run on, and the wrap of ids. A replacement
 * handler stands in for real dialogs, records each text and picks the answer from it. The text
 * "hold" blocks inside the handler until the test sets release, so boxes asked for meanwhile pile
 * up in the queue, where the test can count them.
 */
#include "OstThreadMessageBox.h"

#include "OstThrdSrc.h"
#include "WinMessageBox.h"
#include "WinThreads.h"

#include "FolvaneTest.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

class ThreadMessageBoxTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        TOstSyncHelper::EnsureInstance();
        previous = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT) {
            {
                // The handler can run on another thread than the test body, hence the lock here
                // and in Shown().
                std::lock_guard<std::mutex> guard(lock);
                shown << text;
            }
            if (text == QLatin1String("hold"))
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return text == QLatin1String("hold") ? win::IDNO : text == QLatin1String("q") ? win::IDYES : win::IDOK;
        });
        box = std::make_unique<TOstThreadMessageBox>();
        box->IdleMs = 5;
        box->SetWaitSlice(5);
    }
    void TearDown() override
    {
        // The box goes first, since its work may still call the handler, which uses this fixture's
        // lock and list.
        box.reset();
        win::SetMessageBoxHandler(previous);
        FolvaneTest::TearDown();
    }
    QStringList Shown()
    {
        std::lock_guard<std::mutex> guard(lock);
        return shown;
    }

    std::unique_ptr<TOstThreadMessageBox> box;
    win::MessageBoxHandler previous;
    std::mutex lock;
    QStringList shown;
    std::atomic<bool> release{false};
};

TEST_F(ThreadMessageBoxTest, IdenticalQueuedBoxesShareOneAnswer)
{
    std::atomic<int> holdAnswer{-1};
    std::thread holder([&] { holdAnswer = box->ShowAndWait(0, QStringLiteral("hold"), QStringLiteral("c"), win::MB_YESNO, false, 0); });
    ASSERT_TRUE(WaitUntil([&] { return Shown().contains(QStringLiteral("hold")); }));

    std::atomic<int> answers[3] = {-1, -1, -1};
    std::vector<std::thread> askers;
    // The askers differ only in the last argument, the tag, which must not keep them from merging.
    for (int i = 0; i < 3; ++i)
        askers.emplace_back([&, i] { answers[i] = box->ShowAndWait(0, QStringLiteral("q"), QStringLiteral("c"), win::MB_YESNO, false, i); });
    // Merged boxes still count one by one, and the box being shown isn't counted: three askers
    // give 3.
    ASSERT_TRUE(WaitUntil([&] { return box->GetQueueCount() == 3; }));
    EXPECT_TRUE(box->IsBusy());
    release = true;
    holder.join();
    for (auto& t : askers)
        t.join();
    EXPECT_EQ(holdAnswer, win::IDNO);
    for (const auto& a : answers)
        EXPECT_EQ(a, win::IDYES);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("hold"), QStringLiteral("q")}));

    // Without merging each box is shown.
    box->SetMergeDuplicates(false);
    // release is still true from the first half and would let the next hold box through at once.
    release = false;
    std::thread again([&] { box->ShowAndWait(0, QStringLiteral("hold"), QStringLiteral("c"), win::MB_YESNO, false, 0); });
    ASSERT_TRUE(WaitUntil([&] { return Shown().count(QStringLiteral("hold")) == 2; }));
    std::thread a1([&] { box->ShowAndWait(0, QStringLiteral("q"), QStringLiteral("c"), win::MB_YESNO, false, 0); });
    std::thread a2([&] { box->ShowAndWait(0, QStringLiteral("q"), QStringLiteral("c"), win::MB_YESNO, false, 0); });
    ASSERT_TRUE(WaitUntil([&] { return box->GetQueueCount() == 2; }));
    release = true;
    again.join();
    a1.join();
    a2.join();
    // One showing from the merged half plus two separate ones make 3.
    EXPECT_EQ(Shown().count(QStringLiteral("q")), 3);
}

TEST_F(ThreadMessageBoxTest, BoxesOfAWorkerComeInOrderAndTheEventsRunOnTheMainThread)
{
    std::thread worker([&] {
        for (const char* text : {"a", "b", "c"})
            EXPECT_EQ(box->ShowNoWait(0, QLatin1String(text), QStringLiteral("c"), win::MB_OK, false, 0), 0);
    });
    worker.join();
    // The worker's end doesn't mean that its boxes were shown, so the test waits for both the
    // texts and an idle queue.
    ASSERT_TRUE(WaitUntil([&] { return Shown().size() == 3 && !box->IsBusy(); }));
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    const win::DWORD mainThread = win::GetCurrentThreadId();
    QStringList events;
    // Setting handled for tag 7 suppresses that box: ShowAndWait gives 0 and no text event comes,
    // yet the after event still does.
    box->SetOnBeforeShow([&](TObject*, std::int32_t tag, bool& handled, win::HWND&) {
        events << QStringLiteral("before %1 %2").arg(tag).arg(win::GetCurrentThreadId() == mainThread);
        handled = tag == 7;
    });
    box->SetOnShowText([&](TObject*, const QString& text) {
        events << QStringLiteral("text %1 %2").arg(text).arg(win::GetCurrentThreadId() == mainThread);
    });
    box->SetOnAfterShow([&](TObject*, std::int32_t tag, bool handled, bool, win::HWND) {
        events << QStringLiteral("after %1 %2 %3").arg(tag).arg(handled).arg(win::GetCurrentThreadId() == mainThread);
    });
    // The main thread waits and keeps its transfers flowing.
    EXPECT_EQ(box->ShowAndWait(0, QStringLiteral("skip"), QStringLiteral("c"), win::MB_OK, true, 7), 0);
    EXPECT_EQ(box->ShowAndWait(0, QStringLiteral("show"), QStringLiteral("c"), win::MB_OKCANCEL, true, 8), win::IDOK);
    // The after-show event follows the answer.
    EXPECT_TRUE(WaitUntil([&] { return events.size() == 5; }, kWaitMs, WaitPump::Messages));
    // Tag 7 gives two events and tag 8 three, five in all; the last 1 of each says that it ran on
    // the main thread.
    EXPECT_EQ(events, (QStringList{QStringLiteral("before 7 1"), QStringLiteral("after 7 1 1"), QStringLiteral("before 8 1"),
                                   QStringLiteral("text show 1"), QStringLiteral("after 8 0 1")}));
    EXPECT_FALSE(Shown().contains(QStringLiteral("skip")));
}

TEST_F(ThreadMessageBoxTest, IdsAndSlices)
{
    // Ids count up and wrap from the largest 32-bit value, 2147483647, to 1 and not to 0.
    const struct {
        std::int32_t id, next;
    } ids[] = {{0, 1}, {41, 42}, {2147483646, 2147483647}, {2147483647, 1}};
    for (const auto& c : ids)
        EXPECT_EQ(TOstThreadMessageBox::NextId(c.id), c.next) << c.id;
    // Slices below 1 are raised to 1: 0 and -3 both read back as 1.
    box->SetWaitSlice(0);
    EXPECT_EQ(box->GetWaitSlice(), 1);
    box->SetWaitSlice(-3);
    EXPECT_EQ(box->GetWaitSlice(), 1);
}

} // namespace
