/*
 * Checks the progress display in layers: the model alone, then the window driven by sent messages,
 * then a worker thread that sends them through a share action. The reply to a message is the way
 * back to the worker: 0 means go on, 99 means ask again because the cancel question is open, and 1
 * means stop. The window tests work on one shared window with static timing settings and a
 * replaced message box, so each test closes the window and resets these. Waits have to pump
 * messages, since the closing, the animation and the worker's calls depend on the window's thread.
 */
#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "KesLXDSProgress000.h"
#include "LxDSProgressModel.h"
#include "ProgressAction.h"

#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclForms.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QString>

#include <thread>
#include <vector>

namespace {

// The ratio is in thousandths and the bar in percent, so 500 gives a target of 50. The replies
// follow the state of the cancel: 99 while the question is open, and 1 for the ratio, file and
// total messages alike once it is confirmed.
TEST(ProgressModel, CancelAnswersFollowTheQuestionAndTheConfirmation)
{
    TLxDSProgressModel model;
    model.Reset(1, 1);
    EXPECT_EQ(model.EnableProgress(1, 500), 0);
    EXPECT_TRUE(model.CancelEnabled);
    EXPECT_EQ(model.TargetPosition, 50);
    model.CancelAsking = true;
    EXPECT_EQ(model.EnableProgress(1, 600), 99);
    model.CancelAsking = false;
    model.ConfirmCancel();
    EXPECT_EQ(model.EnableProgress(1, 700), 1);
    EXPECT_FALSE(model.CancelEnabled) << "no second cancel after a confirmed one";
    EXPECT_EQ(model.FileCountMessage(3, 9), 1);
    EXPECT_EQ(model.TotalCountMessage(2, 3), 1);
    // While the window waits to close everything is answered 0 and ignored.
    TLxDSProgressModel closing;
    closing.Closing = true;
    // Both flags are set to show which wins: closing answers 0 where the open question alone would
    // answer 99, and the 900 does not move the target.
    closing.CancelAsking = true;
    EXPECT_EQ(closing.EnableProgress(1, 900), 0);
    EXPECT_EQ(closing.TargetPosition, 0);
}

TEST(ProgressModel, FileCountsDriveTheCountLineExceptThePlaceholder)
{
    struct Case {
        int number, count;
        const char* line;
        int target;
    };
    // The target is the number's share of the count: 3 of 12 gives 25, while 15 of 12 would be 125
    // and is held at 100. The text still shows the 15 as it came.
    const std::vector<Case> cases = {
        {3, 12, "(step 2/3  3 of 12)", 25},
        {15, 12, "(step 2/3  15 of 12)", 100}, // number beyond the count: full bar
        {5, 20000, "", 0},                    // 20000 is no count
        {0, 0, "", 0},                        // reset
    };
    for (const Case& c : cases) {
        TLxDSProgressModel model;
        model.Flags = TLxDSProgressModel::FlagCountLine;
        model.StepFormat = QStringLiteral("step %s");
        // The numbered markers allow any word order: %s1 takes the count and %s2 the current
        // number. The step part in front comes from Reset(2, 3) and the step format.
        model.CountFormat = QStringLiteral("%s2 of %s1");
        model.Reset(2, 3);
        EXPECT_EQ(model.FileCountMessage(c.number, c.count), 0);
        EXPECT_EQ(model.CountLine(), QString::fromLatin1(c.line)) << c.number << "/" << c.count;
        EXPECT_EQ(model.TargetPosition, c.target) << c.number << "/" << c.count;
    }
    // The line keeps its last text when a placeholder count follows.
    TLxDSProgressModel model;
    model.Flags = TLxDSProgressModel::FlagCountLine;
    model.CountFormat = QStringLiteral("%s2 of %s1");
    model.Reset(1, 1);
    model.FileCountMessage(4, 8);
    // The placeholder changes neither the text nor the stored position, so the 9 is dropped and
    // the 4 stays.
    model.FileCountMessage(9, 20000);
    EXPECT_EQ(model.CountLine(), QStringLiteral("(4 of 8)"));
    EXPECT_EQ(model.FilePosition, 4);
    // Without the count-line flag nothing is shown.
    model.Flags = 0;
    // The flag is read when the line is asked for, so clearing it empties the line without a reset
    // of the counts.
    EXPECT_EQ(model.CountLine(), QString());
}

TEST(ProgressModel, SectionsAndStepTexts)
{
    TLxDSProgressModel model;
    model.StepFormat = QStringLiteral("%s");
    // The count comes first here and the step second; TotalCountMessage below takes them the other
    // way round.
    model.UpdateSection(3, 5);
    EXPECT_EQ(model.Step, 1) << "a step beyond the count is step 1";
    EXPECT_EQ(model.StepCount, 3);
    // 0x70003 has 7 in its high word and 3 in its low word; only the 3 is used, so step 2 is
    // within range.
    model.UpdateSection(0x70003, 2);
    EXPECT_EQ(model.StepCount, 3) << "the count is the low word";
    EXPECT_EQ(model.Step, 2);
    // A single step needs no text, so 1 of 1 leaves it empty; step 0 clears a text that was there.
    model.TotalCountMessage(1, 1);
    EXPECT_EQ(model.StepText, QString());
    model.TotalCountMessage(2, 4);
    EXPECT_EQ(model.StepText, QStringLiteral("2/4"));
    model.TotalCountMessage(0, 4);
    EXPECT_EQ(model.StepText, QString());
}

TEST(ProgressModel, TheBarAnimatesTowardsItsTargetAndBackWhenRestoring)
{
    TLxDSProgressModel model;
    model.Reset(1, 1);
    model.EnableProgress(0, 100);
    int ticks = 0;
    // AnimateStep returns true as long as the bar has further to go. The target is 10 (100
    // thousandths), and more than one tick shows that the bar does not jump there.
    while (model.AnimateStep())
        ++ticks;
    EXPECT_EQ(model.BarPosition, 10);
    EXPECT_GT(ticks, 1);
    // No AnimateStep call follows, so the bar must reach 100 within the message itself.
    model.EnableProgress(0, 1000);
    EXPECT_EQ(model.BarPosition, 100) << "the full bar is applied at once";
    model.ConfirmCancel();
    model.Restoring = true;
    // After a confirmed cancel the restoring bar runs from 100 back to 0. The loop ends only when
    // AnimateStep returns false, so a bar that never settles would hang here.
    while (model.AnimateStep()) {
    }
    EXPECT_EQ(model.BarPosition, 0);
}

// Replaces the message box with a handler that records the question and returns the answer a test
// has chosen, so that CancelClick runs through without a user.
class ProgressWindowTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        auto& texts = language.GetTexts();
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.PRGCOUNT"), QStringLiteral("%s2 / %s1"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.PRGPROCES"), QStringLiteral("Step %s"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.PRG.CANCEL"), QStringLiteral("Cancel"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.MSGBOX07"), QStringLiteral("Cancel the copy?"), 0);
        texts.AddEntry(QStringLiteral("READDLG.DATSHA.PRGRESTORE"), QStringLiteral("Restoring"), 0);
        savedBox = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT) {
            asked.push_back(text);
            // While the question is open the worker is told to ask again.
            duringQuestion = win::SendMessage(GetProgressWindow(), KesMsgLxDatSrvEnableProgress(), 1, 300);
            return answer;
        });
        // A short delay and a quick animation keep the waits brief, yet leave time to see the
        // window between its end and its closing.
        TKesLXDSProgress000::SetCloseDelay(50);
        TKesLXDSProgress000::SetAnimationInterval(5);
    }
    void TearDown() override
    {
        // The window goes first: its arguments point to the fixture's language object and its
        // cancel callback captures the fixture, so it must not outlive either.
        CloseProgressWindow();
        TKesLXDSProgress000::SetCloseDelay(0);
        TKesLXDSProgress000::SetAnimationInterval(0);
        win::SetMessageBoxHandler(savedBox);
        FolvaneTest::TearDown();
    }
    // The command number comes back through the cancel callback, which lets a test tell which
    // action was cancelled.
    win::HWND Show(int command = 10)
    {
        TLxDSProgressArgs args;
        args.Language = &language;
        args.Message = QStringLiteral("Copying the shared data");
        args.Flags = TLxDSProgressModel::FlagCountLine | TLxDSProgressModel::FlagCancel;
        args.CancelEnabled = true;
        args.Command = command;
        args.Method = 0;
        args.Step = 1;
        args.StepCount = 2;
        args.WaitForShow = true;
        args.CancelCallback = [this](int c, int, win::HWND, win::HWND, int) { cancelled.push_back(c); };
        return ShowProgress(args);
    }

    TLxLanguageManager language;
    win::MessageBoxHandler savedBox;
    std::vector<QString> asked;
    std::vector<int> cancelled;
    // Differs from the replies 0, 1 and 99, so a question that was never asked cannot pass for one
    // of them.
    win::LRESULT duringQuestion = -1;
    int answer = win::IDNO;
};

TEST_F(ProgressWindowTest, OneWindowOfItsClassShowsTheCountsOfTheWorker)
{
    const win::HWND wnd = Show();
    ASSERT_NE(wnd, 0u);
    EXPECT_EQ(win::FindWindow(KesLXDSProgressClassName, QString()), wnd);
    EXPECT_EQ(Show(), wnd) << "a second call re-initialises the same window";
    TKesLXDSProgress000* form = GetProgressForm();
    EXPECT_TRUE(form->CancelVisible());
    EXPECT_EQ(form->MessageLine(), QStringLiteral("Copying the shared data"));
    EXPECT_EQ(win::SendMessage(wnd, KesMsgLxDatSrvFileCount(), 3, 6), 0);
    EXPECT_EQ(form->CountLineText(), QStringLiteral("(Step 1/2  3 / 6)"));
    // The placeholder count leaves the earlier 3 / 6 on display.
    win::SendMessage(wnd, KesMsgLxDatSrvFileCount(), 4, 20000);
    EXPECT_EQ(form->CountLineText(), QStringLiteral("(Step 1/2  3 / 6)"));
    // With the count line the counts set the bar; the next ratio message starts it moving.
    EXPECT_EQ(win::SendMessage(wnd, KesMsgLxDatSrvEnableProgress(), 1, 900), 0);
    // 3 of 6 files make 50. The ratio of 900 would make 90, so a bar that rests at 50 shows that
    // the counts decide.
    EXPECT_TRUE(WaitUntil([&] { return form->BarPosition() == 50; }, 5000, WaitPump::Messages));
    EXPECT_TRUE(IsProgressOpen());
}

TEST_F(ProgressWindowTest, CancelNoKeepsTheActionAndYesStopsTheWorker)
{
    const win::HWND wnd = Show();
    TKesLXDSProgress000* form = GetProgressForm();
    answer = win::IDNO;
    // Returns after the question is answered. The message sent during it got 99, and the one after
    // a No gets 0 again, so the worker carries on.
    form->CancelClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QStringLiteral("Cancel the copy?"));
    EXPECT_EQ(duringQuestion, 99);
    EXPECT_TRUE(form->CancelButtonEnabled());
    EXPECT_EQ(win::SendMessage(wnd, KesMsgLxDatSrvEnableProgress(), 1, 400), 0);
    EXPECT_TRUE(cancelled.empty());

    answer = win::IDYES;
    // With a Yes both kinds of message answer 1, so the worker learns of the cancel whichever it
    // sends next.
    form->CancelClick();
    EXPECT_EQ(win::SendMessage(wnd, KesMsgLxDatSrvEnableProgress(), 1, 500), 1);
    EXPECT_EQ(win::SendMessage(wnd, KesMsgLxDatSrvFileCount(), 5, 6), 1);
    EXPECT_TRUE(IsProgressCancelled());
    EXPECT_FALSE(form->CancelButtonEnabled());
    EXPECT_EQ(form->MessageLine(), QStringLiteral("Restoring"));
    // A single entry shows that the callback ran once, with the command given to Show().
    EXPECT_EQ(cancelled, std::vector<int>{10});
    form->CancelClick();
    EXPECT_EQ(asked.size(), 2u) << "no question after a confirmed cancel";
    FinishProgress();
    EXPECT_EQ(GetProgressWindow(), 0u) << "a cancelled window closes at once";
    EXPECT_FALSE(win::IsWindow(wnd));
}

TEST_F(ProgressWindowTest, TheCloseBoxHidesAndTheEndClosesAfterTheDelay)
{
    const win::HWND wnd = Show();
    TKesLXDSProgress000* form = GetProgressForm();
    // The close box only hides the window: the handle stays valid and the running action can go on
    // reporting to it.
    win::SendMessage(wnd, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(win::IsWindow(wnd));
    EXPECT_TRUE(form->IsHidden());
    ShowProgressDialog();
    EXPECT_FALSE(form->IsHidden());
    EXPECT_TRUE(win::IsWindowVisible(wnd));

    FinishProgress();
    // From here until the delay of 50 ms has passed the window still exists but no longer counts
    // as open.
    EXPECT_FALSE(IsProgressOpen());
    EXPECT_EQ(win::SendMessage(wnd, KesMsgLxDatSrvEnableProgress(), 1, 500), 0) << "ignored while closing";
    EXPECT_TRUE(WaitUntil([] { return GetProgressWindow() == 0; }, 5000, WaitPump::Messages));
    EXPECT_FALSE(win::IsWindow(wnd));
}

} // namespace

namespace {

TEST_F(ProgressWindowTest, AShareActionOnTheWorkerStopsWhenTheUserCancels)
{
    const win::HWND wnd = Show(11);
    // Two sections of 50 files at 2 ms each take at least 200 ms, so a cancel after ten files
    // falls in the middle of the run.
    ProgressAction action(2, 50, 2);
    action.SetProgressWindow(wnd);
    // Starts as true, so the false checked below can come only from Execute.
    bool result = true;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = action.Execute();
        done = true;
    });
    TKesLXDSProgress000* form = GetProgressForm();
    // The worker's messages are answered on this thread, so it has to pump while it waits;
    // otherwise the worker would hang in its first send.
    const bool counted = WaitUntil([&] { return action.Files >= 10; }, 10000, WaitPump::Messages);
    EXPECT_TRUE(counted);
    EXPECT_TRUE(form->CountLineText().contains(QStringLiteral(" / 50)"))) << form->CountLineText().toStdString();
    answer = win::IDYES;
    form->CancelClick();
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 10000, WaitPump::Messages));
    // Joined after the pumped wait, because a join blocks this thread and a worker still waiting
    // for a reply would never end. It also makes the plain bool ready to read.
    worker.join();
    EXPECT_FALSE(result);
    // The action raises Files only after a message was accepted, so a cancelled run stays below 2
    // * 50 = 100.
    EXPECT_LT(action.Files, 100);
    EXPECT_EQ(cancelled, std::vector<int>{11});
}

} // namespace

namespace {

TEST_F(ProgressWindowTest, TheConverterFeedsTheCountAndTheShortenedFileLine)
{
    TLxDSProgressArgs args;
    args.Language = &language;
    args.Message = QStringLiteral("Including manuals");
    args.Flags = TLxDSProgressModel::FlagFileLine | TLxDSProgressModel::FlagCountLine;
    ASSERT_NE(ShowProgress(args), 0u);
    TKesLXDSProgress000* form = GetProgressForm();
    // Kind 2 carries the number and the count, kind 6 a file name. No step was given in the
    // arguments, so the line has no step part.
    ProgressConverterMessage(2, QString(), 3, 8);
    EXPECT_EQ(form->CountLineText(), QStringLiteral("(3 / 8)"));
    // 180 characters in all: 6 for the root, four folders of 40 with three slashes between them,
    // and 11 for the file name. Shortening drops folders from the middle and keeps the start and
    // the name.
    const QString deep = QStringLiteral("/data/") + QString(40, QLatin1Char('a')) + QStringLiteral("/") +
                         QString(40, QLatin1Char('b')) + QStringLiteral("/") + QString(40, QLatin1Char('c')) +
                         QStringLiteral("/") + QString(40, QLatin1Char('d')) + QStringLiteral("/manual.pdf");
    ProgressConverterMessage(6, deep, 0, 0);
    EXPECT_TRUE(form->FileLine().startsWith(QStringLiteral("/data/.../"))) << form->FileLine().toStdString();
    EXPECT_TRUE(form->FileLine().endsWith(QStringLiteral("/manual.pdf")));
    EXPECT_LT(form->FileLine().size(), deep.size());
    ProgressConverterMessage(6, QStringLiteral("/data/short.pdf"), 0, 0);
    EXPECT_EQ(form->FileLine(), QStringLiteral("/data/short.pdf"));
}

} // namespace
