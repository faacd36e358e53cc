/*
 * Tests the talk with a service that knows which hosts no longer answer, and the boxes that let
 * the user cut them off. The service is a process of its own, steered by text lines: Answer sets
 * its replies, the function under test then runs in this process, and Asked reads back which
 * questions arrived. Message boxes take their answers from a script file and are recorded in a
 * log, both named by environment variables set for the length of a test. So Answer and Script come
 * before Confirm, and Boxes and Asked after it.
 */
#include "kesLxOtherLockHolder.h"

#include "kesLxDatShareRequest.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "OstThreadMessageBox.h"
#include "WinMessageBox.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

namespace {

const QString kAsk = QStringLiteral("Cut off the PCs that no longer answer?");
const QString kCut = QStringLiteral("The PCs were cut off.");
const QString kClose = QStringLiteral("Nothing was cut off.");

class NoChangeHostsTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // Message identifiers belong to the session of this test's bundle.
        KesSetMessageRegistrar(nullptr);
        // Made here on the main thread, as the programs make it, so that a worker's first
        // box needs no hand-over to the main thread.
        OstGetThreadMessageBox();
        scriptFile = Root() + QStringLiteral("/boxes.txt");
        logFile = Root() + QStringLiteral("/boxes.log");
        script = std::make_unique<ScopedEnv>("FOLVANE_MSGBOX_SCRIPT", QFile::encodeName(scriptFile));
        log = std::make_unique<ScopedEnv>("FOLVANE_MSGBOX_LOG", QFile::encodeName(logFile));
        // The texts are entered by hand so that the logged boxes can be compared word for word.
        language.GetTexts().AddEntry(QStringLiteral("READDLG.WAITUNLOCK.MSG"), kAsk, 0);
        language.GetTexts().AddEntry(QStringLiteral("READDLG.WAITUNLOCK.CANDO"), kCut, 0);
        language.GetTexts().AddEntry(QStringLiteral("READDLG.WAITUNLOCK.CLOSE"), kClose, 0);
    }
    void TearDown() override
    {
        // Released by hand, because members are destroyed only after the base class's TearDown has
        // run.
        service.reset();
        log.reset();
        script.reset();
        KesSetMessageRegistrar(nullptr);
        FolvaneIOManagerTest::TearDown();
    }

    void StartService()
    {
        service = std::make_unique<TestProcess>();
        ASSERT_TRUE(service->Start(TestProcess::ProgramPath(QStringLiteral("cuthostsservice"))));
        const QString ready = service->WaitForLine(QStringLiteral("READY"), kWaitMs);
        ASSERT_FALSE(ready.isEmpty());
        bool ok = false;
        // The second word of the line is taken, then what follows its '=', read as hexadecimal:
        // "READY x=1A" gives 26. The ASSERTs need a void function, so the handle is left in a
        // member.
        serviceWindow = win::HWND(ready.section(u' ', 1, 1).section(u'=', 1).toUInt(&ok, 16));
        ASSERT_TRUE(ok);
    }
    void Answer(int query, int cut)
    {
        service->SendLine(QStringLiteral("ANSWER %1 %2").arg(query).arg(cut));
        // The echo is awaited so that the new replies are in force before the test puts its next
        // question.
        ASSERT_FALSE(service->WaitForLine(QStringLiteral("ANSWER"), kWaitMs).isEmpty());
    }
    // The questions the service got, "<wParam>:<lParam>" each.
    QString Asked()
    {
        service->SendLine(QStringLiteral("ASKED"));
        // Drops "ASKED " and leaves a comma-separated list, such as "0:0,1:0". It grows for as
        // long as the service runs.
        return service->WaitForLine(QStringLiteral("ASKED"), kWaitMs).mid(6);
    }
    // The boxes shown since the log was cleared: flags, caption, text and answer of each.
    QStringList Boxes()
    {
        QStringList boxes;
        // Field 0 of each log line is skipped; the fields kept are the four that Box builds.
        for (const QString& line : QString::fromUtf8(ReadFile(logFile)).split(u'\n', Qt::SkipEmptyParts))
            boxes << line.section(u'\t', 1, 4);
        return boxes;
    }
    void Script(const QByteArray& answers)
    {
        QFile::remove(logFile);
        WriteFile(scriptFile, answers);
    }
    bool Confirm(bool fromThread)
    {
        if (!fromThread)
            return KesConfirmCutNoChangeHosts(0, &language, false);
        // -1 stands for "no result yet". The main thread handles messages while it waits, and
        // joins before returning because the worker writes to this local variable.
        std::atomic<int> result{-1};
        std::thread asker([&] { result = KesConfirmCutNoChangeHosts(0, &language, true) ? 1 : 0; });
        const bool done = WaitUntil([&] { return result != -1; }, kWaitMs, WaitPump::Messages);
        asker.join();
        EXPECT_TRUE(done);
        return result == 1;
    }

    TLxLanguageManager language;
    QString scriptFile;
    QString logFile;
    std::unique_ptr<ScopedEnv> script;
    std::unique_ptr<ScopedEnv> log;
    std::unique_ptr<TestProcess> service;
    win::HWND serviceWindow = 0;
};

QString Box(win::UINT flags, const QString& text, const char* answer)
{
    // Eight upper-case digits, with "0x" added apart so that its x stays small: kInformation gives
    // 0x00010040.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(flags, 8, 16, QLatin1Char('0')).toUpper() +
           QStringLiteral("\tFolvane Viewer\t") + text + u'\t' + QLatin1String(answer);
}

constexpr win::UINT kQuestion = win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2 | win::MB_SETFOREGROUND;
constexpr win::UINT kInformation = win::MB_OK | win::MB_ICONINFORMATION | win::MB_SETFOREGROUND;

} // namespace

TEST_F(NoChangeHostsTest, TheServiceTellsWhetherSilentHostsExistAndWhetherItCutThemOff)
{
    // Without the service there is nothing to ask.
    bool noneLeft = true;
    EXPECT_FALSE(KesExistsNoChangeHosts());
    EXPECT_FALSE(KesCutNoChangeHosts(noneLeft));
    EXPECT_FALSE(noneLeft);

    StartService();
    EXPECT_EQ(KesGetDatShareSrvWindowHandle(false), serviceWindow);
    // Any reply but 0 means that silent hosts exist. To the order to cut off, 1 means done and 2
    // that none were left.
    const struct {
        int answer;
        bool exists;
        bool cut;
        bool noneLeft;
    } cases[] = {{0, false, false, false}, {1, true, true, false}, {2, true, false, true}};
    QStringList asked;
    for (const auto& c : cases) {
        Answer(c.answer, c.answer);
        EXPECT_EQ(KesExistsNoChangeHosts(), c.exists) << c.answer;
        // Preset to the opposite, so that a call which leaves the variable alone fails.
        noneLeft = !c.noneLeft;
        EXPECT_EQ(KesCutNoChangeHosts(noneLeft), c.cut) << c.answer;
        EXPECT_EQ(noneLeft, c.noneLeft) << c.answer;
        asked << QStringLiteral("0:0") << QStringLiteral("1:0");
    }
    EXPECT_EQ(Asked(), asked.join(u','));

    // A service that has gone answers nothing, whatever its handle file said.
    service.reset();
    ASSERT_TRUE(WaitUntil([] { return KesGetDatShareSrvWindowHandle(false) == 0; }, kWaitMs));
    EXPECT_FALSE(KesExistsNoChangeHosts());
    EXPECT_FALSE(KesCutNoChangeHosts(noneLeft));
}

TEST_F(NoChangeHostsTest, TheUserDecidesAndIsToldWhatCameOfIt)
{
    StartService();
    // The result and the second box differ on purpose: reply 2 returns true, as no silent host
    // remains, yet the user reads that nothing was cut off. After a No there is neither a second
    // box nor an order to the service.
    const struct {
        bool fromThread;
        QByteArray script;
        int cutAnswer;
        bool result;
        bool cutAsked;
        const char* answer;
        QString told; // empty: no second box
    } cases[] = {
        {false, "IDNO\n", 1, false, false, "IDNO", {}},
        {false, "", 1, false, false, "IDNO", {}}, // No is the default button
        {false, "yes\n", 1, true, true, "IDYES", kCut},
        {false, "yes\n", 2, true, true, "IDYES", kClose},
        {false, "yes\n", 0, false, true, "IDYES", kClose},
        {true, "no\n", 1, false, false, "IDNO", {}},
        {true, "6\n", 1, true, true, "IDYES", kCut},
        {true, "yes\n", 2, true, true, "IDYES", kClose},
    };
    int cuts = 0;
    for (const auto& c : cases) {
        const std::string name = QStringLiteral("%1 %2 %3").arg(c.fromThread).arg(QString::fromLatin1(c.script).trimmed()).arg(c.cutAnswer).toStdString();
        Answer(1, c.cutAnswer);
        Script(c.script);
        EXPECT_EQ(Confirm(c.fromThread), c.result) << name;
        // Boxes asked for from a worker thread carry MB_TOPMOST as well, both the question and the
        // information.
        const win::UINT placement = c.fromThread ? win::MB_TOPMOST : 0;
        QStringList expected{Box(kQuestion | placement, kAsk, c.answer)};
        if (!c.told.isEmpty())
            expected << Box(kInformation | placement, c.told, "IDOK");
        EXPECT_EQ(Boxes(), expected) << name;
        cuts += c.cutAsked ? 1 : 0;
        // The service's list is not cleared between cases, so the running total is compared; it
        // ends at 5.
        EXPECT_EQ(Asked().count(QStringLiteral("1:0")), cuts) << name;
    }

    // Without the service a Yes cuts nothing off, and the user is told so.
    service.reset();
    ASSERT_TRUE(WaitUntil([] { return KesGetDatShareSrvWindowHandle(false) == 0; }, kWaitMs));
    Script("yes\n");
    EXPECT_FALSE(Confirm(false));
    EXPECT_EQ(Boxes(), (QStringList{Box(kQuestion, kAsk, "IDYES"), Box(kInformation, kClose, "IDOK")}));
}
