/*
 * Checks the command record, the per-method queue and the name tables of the share's request
 * manager, and then how the manager's thread routes commands. The queue tests put a method item
 * together by hand on a manager whose thread is not running, so they set Current and Running
 * themselves before they call FinishCurrent. The routing test does start the thread and hands it
 * requests through NewRequest. An overridden action notes each run in a list that both threads
 * reach under a mutex.
 */
#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareTaskCommandItem.h"

#include "DataShareTest.h"
#include "WaitUntil.h"

#include <QList>
#include <QPair>

#include <mutex>

namespace {

// A number without an entry gives an empty string and is not an error: 12 and -1 stand for that
// case. Qt compares a null and an empty string as equal, so either result passes.
TEST(TaskNamesTest, TablesHoldTheNamesTheLogQuotes)
{
    EXPECT_EQ(KesReferExCtrlMethodName(recmNONE), QStringLiteral("recmNONE"));
    EXPECT_EQ(KesReferExCtrlMethodName(recmAST_EXTENDED), QStringLiteral("recmAST_EXTENDED"));
    EXPECT_EQ(KesReferExCtrlMethodName(recmCHK_SYNC), QStringLiteral("recmCHK_SYNC"));
    EXPECT_EQ(KesReferExCtrlMethodName(12), QString());
    EXPECT_EQ(KesTaskRequestCommandName(dstrcUNLOCK), QStringLiteral("dstrcUNLOCK"));
    EXPECT_EQ(KesTaskRequestCommandName(dstrcEXECUTESYNC), QStringLiteral("dstrcEXECUTESYNC"));
    EXPECT_EQ(KesTaskRequestCommandName(-1), QString());
    EXPECT_EQ(KesNetworkStateName(dsnmDelayAccessShared), QStringLiteral("dsnmDelayAccessShared"));
    EXPECT_EQ(KesNetworkStateName(dsnmCanNetworkShared), QStringLiteral("dsnmCanNetworkShared"));
    EXPECT_EQ(KesCheckSyncResultName(dscsrALLMATCH), QStringLiteral("dscsrALLMATCH"));
}

// The identity of a command is its command, method, window and process; the
// parameter, the reply window and the flags do not count.
TEST(TaskCommandItemTest, IdentityAndCopies)
{
    TLxDataShareTaskCommandItem a(dstrcLOCK, recmEXC_IMPORT, 5, 0x100, 0x200, 42, true, false);
    // This one differs from a in the parameter (9 against 5), the reply window (0x300 against
    // 0x200) and both flags, and Done is set on top. SameAs must still hold.
    TLxDataShareTaskCommandItem b(dstrcLOCK, recmEXC_IMPORT, 9, 0x100, 0x300, 42, false, true);
    b.Done = true;
    EXPECT_TRUE(a.SameAs(b));
    // Each candidate changes exactly one part of the identity: the command, the method, the window
    // (0x101) or the process (43). One difference has to be enough.
    for (const TLxDataShareTaskCommandItem& other :
        {TLxDataShareTaskCommandItem(dstrcUNLOCK, recmEXC_IMPORT, 5, 0x100, 0x200, 42, true, false),
            TLxDataShareTaskCommandItem(dstrcLOCK, recmEXC_EXPORT, 5, 0x100, 0x200, 42, true, false),
            TLxDataShareTaskCommandItem(dstrcLOCK, recmEXC_IMPORT, 5, 0x101, 0x200, 42, true, false),
            TLxDataShareTaskCommandItem(dstrcLOCK, recmEXC_IMPORT, 5, 0x100, 0x200, 43, true, false)})
        EXPECT_FALSE(a.SameAs(other));

    b.SyncResult = dscsrSYNCREQUIRED;
    const auto copy = TLxDataShareTaskCommandItem::CreateCopy(b);
    EXPECT_EQ(copy->ParamData, 9);
    EXPECT_TRUE(copy->Done && copy->Exclusive);
    EXPECT_EQ(copy->SyncResult, dscsrSYNCREQUIRED);
    // Assigning null is the way to reset an item: the values copied from b must all fall back to
    // dstrcNONE, zero and false.
    copy->Assign(nullptr);
    EXPECT_EQ(copy->Command, dstrcNONE);
    EXPECT_EQ(copy->Window, 0u);
    EXPECT_FALSE(copy->Done || copy->Exclusive || copy->Updated);
}

class MethodItemTest : public DataShareTest {
protected:
    // The window serves as requester and as reply window, and the process is 0, so two of these
    // locks differ by their window alone.
    static TLxDataShareTaskCommandItem Lock(win::HWND window, bool updated = false)
    {
        return TLxDataShareTaskCommandItem(dstrcLOCK, recmEXC_DOCUMENT, 0, window, window, 0, updated, false);
    }
};

TEST_F(MethodItemTest, UnlockTakesOutEveryCommandOfItsRequester)
{
    TLxDataShareCustomTaskRequestManager manager;
    TLxDataShareTaskMethodItem item(&manager, recmEXC_DOCUMENT, 0, 0);
    item.Append(Lock(0x10));
    item.Append(TLxDataShareTaskCommandItem(dstrcINCMANUAL, recmEXC_DOCUMENT, 0, 0x10, 0, 0, false, false));
    item.Append(Lock(0x20));
    // Current is set to the LOCK of 0x10, the very command the second unlock takes out. That is
    // what makes the later checks on Current and Running mean something.
    item.Current = item.FirstCommand();
    item.Running = true;

    // An unlock that matches nothing changes nothing.
    TLxDataShareTaskCommandItem unlock(dstrcUNLOCK, recmEXC_DOCUMENT, 0, 0x30, 0, 0, true, false);
    // The unlock carries the update flag here too, yet the result is false: the flag counts only
    // when a command was taken out.
    EXPECT_FALSE(item.RemoveMatching(&unlock, true, true));
    EXPECT_EQ(item.QueueCount(), 3);

    // The requester's LOCK and its include go; the unlock's update flag asks for
    // the marker.
    unlock.Window = 0x10;
    // The window decides, not the command. The queue is LOCK 0x10, INCMANUAL 0x10, LOCK 0x20, so
    // two entries go and LOCK 0x20 is left.
    EXPECT_TRUE(item.RemoveMatching(&unlock, true, true));
    ASSERT_EQ(item.QueueCount(), 1);
    EXPECT_EQ(item.FirstCommand()->Window, 0x20u);
    // The running command was among those removed, so the item must neither point at it any longer
    // nor count as running.
    EXPECT_EQ(item.Current, nullptr);
    EXPECT_FALSE(item.Running);
    ASSERT_NE(item.LastTaken, nullptr);

    // Without the update flag the result is False, though the command went.
    TLxDataShareTaskCommandItem plain(dstrcUNLOCK, recmEXC_DOCUMENT, 0, 0x20, 0, 0, false, false);
    EXPECT_FALSE(item.RemoveMatching(&plain, true, true));
    EXPECT_EQ(item.QueueCount(), 0);
    EXPECT_FALSE(item.IsBusy());
}

TEST_F(MethodItemTest, AFinishedLockMovesBehindTheOthersAnyOtherCommandGoes)
{
    TLxDataShareCustomTaskRequestManager manager;
    TLxDataShareTaskMethodItem item(&manager, recmEXC_DOCUMENT, 0, 0);
    item.Append(Lock(0x10));
    item.Append(Lock(0x20));

    item.Current = item.FirstCommand();
    item.Running = true;
    // The order 0x10, 0x20 becomes 0x20, 0x10: the finished lock gives way to the next requester
    // but keeps its place in the queue.
    item.FinishCurrent(false);
    ASSERT_EQ(item.QueueCount(), 2);
    EXPECT_EQ(item.QueueItem(0)->Window, 0x20u);
    EXPECT_EQ(item.QueueItem(1)->Window, 0x10u);

    // A lone lock stays where it is, and stays queued until its unlock.
    TLxDataShareTaskMethodItem single(&manager, recmEXC_DOCUMENT, 0, 0);
    single.Append(Lock(0x10));
    single.Current = single.FirstCommand();
    single.Running = true;
    // The true passed in comes back as UpdatePending, while the queue keeps its one lock.
    single.FinishCurrent(true);
    EXPECT_EQ(single.QueueCount(), 1);
    EXPECT_TRUE(single.UpdatePending);

    // Any other command is taken out when it has run, whatever its Done flag
    // says.
    item.Append(TLxDataShareTaskCommandItem(dstrcINCMANUAL, recmEXC_DOCUMENT, 0, 0x30, 0, 0, false, false));
    // The queue is now 0x20, 0x10, 0x30. Taking the front twice removes both locks and leaves the
    // INCMANUAL as first command.
    item.TakeAt(0);
    item.TakeAt(0);
    item.Current = item.FirstCommand();
    ASSERT_EQ(item.Current->Command, dstrcINCMANUAL);
    item.Running = true;
    item.FinishCurrent(false);
    EXPECT_EQ(item.QueueCount(), 0);
    // The queue is empty, yet the command last taken out can still be read through LastTaken.
    ASSERT_NE(item.LastTaken, nullptr);
    EXPECT_EQ(item.LastTaken->Command, dstrcINCMANUAL);
    // Not running: nothing is finished.
    item.Append(Lock(0x40));
    item.Current = item.FirstCommand();
    item.FinishCurrent(false);
    EXPECT_EQ(item.QueueCount(), 1);
}

// Without a share every command runs at once in the method item it was routed
// to: the action shows where each went.
class RoutingManager : public TLxDataShareCustomTaskRequestManager {
public:
    // Runs on the manager's thread while the test reads from its own, hence the mutex. Item->Index
    // tells which method item the command ended up in.
    void ThreadCommandAction(TLxDataShareTaskMethodItem* Item, bool&, win::BYTE&) override
    {
        std::lock_guard<std::mutex> guard(lock);
        runs << qMakePair(int(Item->Index), int(Item->Current->Command));
    }
    // Hands out a copy, so the caller can measure and cut the list without holding the mutex.
    QList<QPair<int, int>> Runs()
    {
        std::lock_guard<std::mutex> guard(lock);
        return runs;
    }
    std::mutex lock;
    QList<QPair<int, int>> runs;
};

TEST_F(MethodItemTest, CommandsAreRoutedToTheirMethods)
{
    RoutingManager manager;
    manager.ItemPauseMs = 0;
    manager.BusyWaitMs = 10;
    struct Case {
        TLxDataShareTaskRequestCommand command;
        int method;
        int param;
        int expected; // -1: dropped
    };
    // With method 0 the command picks the item, and for dstrcLOCALSHARE the parameter does: 9 goes
    // to recmNONE, 10 and 11 to recmEXC_APPEND. A method given with the request is kept, as for
    // recmAST_MEMO and recmEXC_FUZZY.
    const Case cases[] = {
        {dstrcINCMANUAL, 0, 0, recmEXC_DOCUMENT},
        {dstrcLOCALSHARE, 0, 9, recmNONE},
        {dstrcLOCALSHARE, 0, 10, recmEXC_APPEND},
        {dstrcLOCALSHARE, 0, 11, recmEXC_APPEND},
        {dstrcSHARELOCAL, 0, 0, recmEXC_OVERWRITE},
        {dstrcCHECKSYNC, 0, 0, recmCHK_SYNC},
        {dstrcEXECUTESYNC, 0, 0, recmCHK_SYNC},
        {dstrcCLOSESHARE, 0, 0, recmNONE},
        {dstrcDBUPDATE, 0, 0, recmNONE},
        {dstrcCHANGEDRIVE, 0, 0, recmNONE},
        {dstrcNEWNETSHARE, 0, 0, recmNONE},
        {dstrcCHANGESHARE, 0, 0, recmNONE},
        {dstrcASYNC, recmAST_MEMO, 0, recmAST_MEMO},
        {dstrcINCMANUAL, recmEXC_FUZZY, 0, recmEXC_FUZZY},
        {dstrcLOCK, 0, 0, -1},
        {dstrcASYNC, 0, 0, -1},
        {dstrcUNLOCK, 0, 0, -1},
    };
    ASSERT_TRUE(manager.StartThread(0));
    int window = 0x100;
    for (const Case& c : cases) {
        const int before = manager.Runs().size();
        // NewRequest returns true for the commands that are dropped as well, so its result does
        // not tell whether a command will run. The counter gives each table row a window of its
        // own, from 0x101 upwards.
        ASSERT_TRUE(manager.NewRequest(c.command, c.method, false, c.param, win::HWND(++window), 0, 0, false));
        if (c.expected < 0) {
            // Dropped: a command queued after it runs, it does not.
            ASSERT_TRUE(manager.NewRequest(dstrcCLOSESHARE, 0, false, 0, 1, 0, 0, false));
            ASSERT_TRUE(WaitUntil([&] { return manager.Runs().size() > before; }));
            // That nothing ran cannot be waited for, so the dstrcCLOSESHARE serves as end mark.
            // Had the dropped command run, it would stand in front of it in the part after before.
            EXPECT_EQ(manager.Runs().mid(before), (QList<QPair<int, int>>{qMakePair(0, int(dstrcCLOSESHARE))}))
                << int(c.command);
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return manager.Runs().size() > before; })) << int(c.command);
        EXPECT_EQ(manager.Runs().mid(before), (QList<QPair<int, int>>{qMakePair(c.expected, int(c.command))}))
            << int(c.command) << " " << c.param;
    }
    // Each command ran once: none is run again in later passes.
    const int total = manager.Runs().size();
    ASSERT_TRUE(manager.NewRequest(dstrcCLOSESHARE, 0, false, 0, 2, 0, 0, false));
    ASSERT_TRUE(WaitUntil([&] { return manager.Runs().size() > total; }));
    EXPECT_EQ(manager.Runs().size(), total + 1);
    manager.StopThread();
}

} // namespace
