#include "FolvaneTest.h"
#include "WaitUntil.h"
#include "WinTestHelper.h"

#include "WinError.h"
#include "WinMutex.h"
#include "WinRoots.h"
#include "WinThreads.h"

#include <QDir>

#include <algorithm>
#include <thread>

using namespace win;

class WinMutexTest : public FolvaneTest {};

TEST_F(WinMutexTest, CreateOpensAnExistingMutexAndSaysSo)
{
    const QString name = QStringLiteral("TKesLXDBServer000");
    EXPECT_FALSE(MutexExists(name));
    EXPECT_EQ(OpenMutex(name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    HMUTEX first = CreateMutex(false, name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(MutexExists(name));
    HMUTEX second = CreateMutex(true, name);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HMUTEX opened = OpenMutex(name);
    EXPECT_NE(opened, nullptr);

    // Owned by one thread, recursively; only the owner releases it.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    DWORD otherWait = 0;
    bool otherRelease = true;
    DWORD otherError = 0;
    std::thread([&] {
        otherWait = WaitForSingleObject(opened, 50);
        otherRelease = ReleaseMutex(opened);
        otherError = GetLastError();
    }).join();
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, ERROR_NOT_OWNER);
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_FALSE(ReleaseMutex(first));
    std::thread([&] {
        otherWait = WaitForSingleObject(opened, 1000);
        ReleaseMutex(opened);
    }).join();
    EXPECT_EQ(otherWait, WAIT_OBJECT_0);

    // Names are case-sensitive, and another bundle has mutexes of its own.
    EXPECT_FALSE(MutexExists(QStringLiteral("tkeslxdbserver000")));
    UseRoot(MakeRoot(QStringLiteral("other")));
    EXPECT_FALSE(MutexExists(name));
    UseRoot(Root());
    EXPECT_TRUE(MutexExists(name));

    for (HMUTEX h : {first, second, opened})
        EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(MutexExists(name));
    EXPECT_EQ(WaitForSingleObject(HMUTEX(nullptr), 0), WAIT_FAILED);
}

TEST_F(WinMutexTest, AnotherProgramsMutexIsSeenWithoutBeingTaken)
{
    const QString name = QStringLiteral("TKesLXServer000");
    WinTestHelper holder;
    ASSERT_TRUE(holder.Start({QStringLiteral("--hold-mutex"), name}));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(MutexExists(name));
    HMUTEX mine = CreateMutex(false, name);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(mine, 100), WAIT_TIMEOUT);

    // Released but still open over there: it exists, and the exists-test left it free.
    EXPECT_EQ(holder.Ask(QStringLiteral("unlock"), QStringLiteral("unlocked")), QStringLiteral("unlocked 1"));
    CloseHandle(mine);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(MutexExists(name));
    EXPECT_EQ(holder.Ask(QStringLiteral("lock ") + name, QStringLiteral("locked")),
              QStringLiteral("locked %1").arg(WAIT_OBJECT_0));

    // A mutex that only exists over there, never taken: here it can be taken at once.
    WinTestHelper creator;
    ASSERT_TRUE(creator.Start({QStringLiteral("--create-mutex"), QStringLiteral("TKesLXDBConvert000")}));
    EXPECT_TRUE(MutexExists(QStringLiteral("TKesLXDBConvert000")));
    HMUTEX convert = OpenMutex(QStringLiteral("TKesLXDBConvert000"));
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(WaitForSingleObject(convert, 0), WAIT_OBJECT_0);
    EXPECT_EQ(creator.Ask(QStringLiteral("exists TKesLXDBConvert000"), QStringLiteral("exists")),
              QStringLiteral("exists 1"));
    ReleaseMutex(convert);
    CloseHandle(convert);
    // Its end takes the mutex away.
    creator.process.SendLine(QStringLiteral("quit"));
    ASSERT_TRUE(creator.process.WaitForExit(kWaitMs));
    EXPECT_FALSE(MutexExists(QStringLiteral("TKesLXDBConvert000")));
}

TEST_F(WinMutexTest, AWaiterGetsItsTurnAgainstAHolderThatTakesItAgainAtOnce)
{
    const QString name = QStringLiteral("TKesLXChurn000");
    WinTestHelper churner;
    ASSERT_TRUE(churner.Start());
    ASSERT_EQ(churner.Ask(QStringLiteral("churn %1 5000").arg(name), QStringLiteral("churning")),
              QStringLiteral("churning"));
    HMUTEX mine = CreateMutex(false, name);
    ASSERT_NE(mine, nullptr);
    // Each wait here meets the other program in the middle of its churn: it must be let
    // in at the next release; one that only looks now and then finds the mutex taken
    // again every time and waits in vain.
    int turns = 0;
    while (turns < 50) {
        ASSERT_EQ(WaitForSingleObject(mine, 2000), WAIT_OBJECT_0) << "turn " << turns;
        ++turns;
        ASSERT_TRUE(ReleaseMutex(mine));
        Sleep(1); // the other program takes it meanwhile
    }
    const QString churned = churner.process.WaitForLine(QStringLiteral("churned"), kWaitMs);
    ASSERT_TRUE(churned.startsWith(QStringLiteral("churned ")));
    // The other program had its turns as well, one at least between two of these.
    EXPECT_GE(churned.mid(8).toLongLong(), turns - 1);
    CloseHandle(mine);
}

TEST_F(WinMutexTest, AMutexOfAKilledHolderIsFreeForTheNextWaiter)
{
    const QString name = QStringLiteral("TKesLXDBConvert000");
    WinTestHelper holder;
    ASSERT_TRUE(holder.Start({QStringLiteral("--hold-mutex"), name}));
    HMUTEX mine = OpenMutex(name);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(WaitForSingleObject(mine, 50), WAIT_TIMEOUT);

    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(pid_t(holder.pid), SIGKILL);
    });
    // Taken from a dead owner: WAIT_ABANDONED, and it is ours.
    EXPECT_EQ(WaitForSingleObject(mine, kWaitMs), WAIT_ABANDONED);
    killer.join();
    holder.process.WaitForExit(5000);
    EXPECT_TRUE(ReleaseMutex(mine));
    // Released properly, the next owner gets it plainly.
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    ReleaseMutex(mine);
    CloseHandle(mine);
    EXPECT_FALSE(MutexExists(name));

    // The lock files live in the private runtime folder.
    EXPECT_TRUE(QDir(RuntimeFolder() + QStringLiteral("/m")).exists());
}
