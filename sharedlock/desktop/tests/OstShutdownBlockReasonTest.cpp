/*
 * Checks when a shutdown block refuses WM_QUERYENDSESSION, registers its reason, explains itself
 * in a message box and lets go again. The fixture replaces the session blocker and the message box
 * with functions that record their calls, and makes one form both the component's owner and the
 * main form. Query sends the message to that form: 0 means refused, 1 is the form's own answer.
 * The tests vary sessionTakes, the handlers and the texts, and compare the recorded calls.
 */
#include "FolvaneTest.h"

#include "OstShutdownBlockReason.h"

#include "VclForms.h"
#include "WinMessageBox.h"

#include <QFile>

#include <functional>
#include <memory>
#include <vector>

using namespace vcl;

namespace {

// A form that hands every message to its block component first.
class BlockingForm : public TForm {
public:
    using TForm::TForm;
    TOstShutdownBlockReason* block = nullptr;

protected:
    void WndProc(TMessage& M) override
    {
        // False from HandleMessage means the component has answered, so the form must not
        // overwrite the result.
        if (block && !block->HandleMessage(M))
            return;
        TForm::WndProc(M);
    }
};

struct Box {
    HWND owner;
    QString text, caption;
    UINT flags;
};

class ShutdownBlockTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        saved = OstSetShutdownBlocker(TOstShutdownBlocker{
            [this](HWND wnd, const QString& reason) {
                // Noted before the answer is given, so a refused attempt counts in created as
                // well.
                created.push_back({wnd, reason});
                return sessionTakes;
            },
            [this](HWND wnd) {
                destroyed.push_back(wnd);
                return true;
            }});
        savedBox = win::SetMessageBoxHandler([this](HWND owner, const QString& text, const QString& caption, UINT flags) {
            // Recorded before duringBox runs, so code acting during the box already finds it in
            // the list.
            boxes.push_back({owner, text, caption, flags});
            if (duringBox)
                duringBox();
            return win::IDOK;
        });
        form = std::make_unique<BlockingForm>(nullptr);
        // The form owns the component, so form.reset() frees it; a test that deletes it itself has
        // to clear form->block first.
        block = new TOstShutdownBlockReason(form.get());
        form->block = block;
        Application->SetMainForm(form.get());
        form->HandleNeeded();
        block->ReasonMessage = QStringLiteral("Shared data is being copied.");
        block->DialogTitle = QStringLiteral("Folvane");
        block->DialogMessage = QStringLiteral("Please wait until the copy has finished.");
        block->SetEnabled(true);
        // Counts the query but leaves the flag alone, so the value of Blocked stands.
        block->OnQueryBlock = [this](vcl::TObject*, bool&) { ++queries; };
        block->OnEndBlock = [this](vcl::TObject*) { ++ended; };
    }
    void TearDown() override
    {
        Application->SetMainForm(nullptr);
        // The form goes while the recording functions are still installed, so a block that ends
        // with it does not reach the real session.
        form.reset();
        win::SetMessageBoxHandler(savedBox);
        OstSetShutdownBlocker(saved);
        FolvaneTest::TearDown();
    }
    LRESULT Query() { return win::SendMessage(form->WindowHandle(), WM_QUERYENDSESSION, 0, 0); }

    bool sessionTakes = true;
    std::vector<std::pair<HWND, QString>> created;
    std::vector<HWND> destroyed;
    std::vector<Box> boxes;
    std::function<void()> duringBox;
    int queries = 0;
    int ended = 0;
    TOstShutdownBlocker saved;
    win::MessageBoxHandler savedBox;
    std::unique_ptr<BlockingForm> form;
    TOstShutdownBlockReason* block = nullptr;
};

} // namespace

TEST_F(ShutdownBlockTest, ABlockIsTakenAtTheQueryExplainedAndLetGoWhenUnblocked)
{
    EXPECT_EQ(block->DialogStyle, 0x50040u);
    EXPECT_EQ(Query(), 1) << "not blocked: the form answers";
    EXPECT_TRUE(created.empty());

    block->SetBlocked(true);
    EXPECT_TRUE(created.empty()) << "nothing before the session asks";
    EXPECT_EQ(Query(), 0);
    ASSERT_EQ(created.size(), 1u) << "the owner form is the main form: one reason";
    EXPECT_EQ(created[0].first, form->WindowHandle());
    EXPECT_EQ(created[0].second, block->ReasonMessage);
    EXPECT_TRUE(block->IsActive());
    EXPECT_TRUE(boxes.empty());

    // Asked again while the block holds: refused, and the box explains once the form gets to it.
    EXPECT_EQ(Query(), 0);
    EXPECT_EQ(created.size(), 1u);
    // The box is not shown inside the query but afterwards from the message loop, so the test has
    // to pump messages.
    ASSERT_TRUE(WaitUntil([&] { return boxes.size() == 1; }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(boxes[0].owner, 0u);
    EXPECT_EQ(boxes[0].caption, block->DialogTitle);
    EXPECT_EQ(boxes[0].text, block->DialogMessage);
    EXPECT_EQ(boxes[0].flags, 0x50040u);
    EXPECT_FALSE(block->IsDialogShowing());
    // The handler was asked at all three queries so far, including the first one, when nothing was
    // blocked.
    EXPECT_EQ(queries, 3);

    block->SetBlocked(false);
    EXPECT_EQ(destroyed, std::vector<HWND>{form->WindowHandle()});
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(block->IsActive());
    // Unblocking twice ends the block once: ended stays at 1.
    block->SetBlocked(false);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(Query(), 1);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ShutdownBlockTest, TheReasonGoesToTheBlockWindowAndTheOwnForm)
{
    // A second form takes over as main form, so the block window and the component's own form are
    // now different windows.
    TForm main(nullptr);
    Application->SetMainForm(&main);
    main.HandleNeeded();
    block->SetBlocked(true);
    EXPECT_EQ(Query(), 0);
    ASSERT_EQ(created.size(), 2u);
    // The main form's window comes first and the own form's second; the release below keeps the
    // same order.
    EXPECT_EQ(created[0].first, main.WindowHandle());
    EXPECT_EQ(created[1].first, form->WindowHandle());
    EXPECT_EQ(block->GetBlockWindow(), main.WindowHandle());

    // Freeing the component ends the block on both windows.
    form->block = nullptr;
    delete block;
    EXPECT_EQ(destroyed, (std::vector<HWND>{main.WindowHandle(), form->WindowHandle()}));
    EXPECT_EQ(ended, 1);
    // The local form is about to be destroyed, so the application must stop pointing to it.
    Application->SetMainForm(form.get());
}

TEST_F(ShutdownBlockTest, WhatKeepsTheBlockFromBeginning)
{
    // Not enabled: the form answers whatever Blocked says.
    block->SetBlocked(true);
    block->SetEnabled(false);
    EXPECT_EQ(Query(), 1);
    block->SetEnabled(true);

    // No reason: refused, nothing registered, no box.
    block->ReasonMessage.clear();
    EXPECT_EQ(Query(), 0);
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(boxes.empty());
    block->ReasonMessage = QStringLiteral("copying");

    // A handler that cancels the block.
    bool cancel = true;
    // Captures cancel by reference, so the same handler lets the block begin once cancel is false.
    block->OnBeginBlock = [&](vcl::TObject*, bool& ACance) { ACance = cancel; };
    EXPECT_EQ(Query(), 0);
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(boxes.empty());

    // The session does not take the reason: the box explains instead, at every query.
    cancel = false;
    sessionTakes = false;
    EXPECT_EQ(Query(), 0);
    EXPECT_EQ(created.size(), 1u);
    EXPECT_FALSE(block->IsActive());
    // Here the box appears within the query itself, so no messages need to be pumped.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Query(), 0);
    EXPECT_EQ(boxes.size(), 2u);

    // A box handler that cancels it; a box without its texts is not shown either.
    block->OnMessageBox = [](vcl::TObject*, bool& ACance) { ACance = true; };
    EXPECT_EQ(Query(), 0);
    block->OnMessageBox = nullptr;
    block->DialogTitle.clear();
    EXPECT_EQ(Query(), 0);
    // Neither of the last two queries added a box: the count is still the 2 from before.
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ShutdownBlockTest, TheQueryHandlerDecidesAndAQueryDuringTheBoxIsRefusedAtOnce)
{
    bool answer = false;
    block->OnQueryBlock = [&](vcl::TObject*, bool& blocked) {
        ++queries;
        // What the handler writes becomes the Blocked property: false clears it here, and true
        // sets it again at the next query.
        blocked = answer;
    };
    block->SetBlocked(true);
    EXPECT_EQ(Query(), 1) << "the handler turned the block off";
    EXPECT_FALSE(block->GetBlocked());

    answer = true;
    sessionTakes = false;
    // Both start at -1, a value the nested query cannot leave behind, so the checks below also
    // prove that duringBox ran.
    LRESULT during = -1;
    int queriesDuring = -1;
    duringBox = [&] {
        EXPECT_TRUE(block->IsDialogShowing());
        during = Query();
        queriesDuring = queries;
    };
    EXPECT_EQ(Query(), 0);
    EXPECT_TRUE(block->GetBlocked());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(during, 0);
    EXPECT_EQ(queriesDuring, 2) << "refused without asking the handler";
    // One call for the first query and one for the outer second query; the nested one adds none.
    EXPECT_EQ(queries, 2);
}

TEST_F(ShutdownBlockTest, AComponentBeyondTheFourthIsNeverAsked)
{
    std::vector<std::unique_ptr<TOstShutdownBlockReason>> more;
    // The fixture's own component holds the first place, so more[0] to more[2] take the second to
    // fourth and more[3] is the fifth.
    for (int i = 0; i < 4; ++i) {
        more.push_back(std::make_unique<TOstShutdownBlockReason>(nullptr));
        more.back()->SetEnabled(true);
        more.back()->SetBlocked(true);
    }
    TMessage query;
    query.Msg = WM_QUERYENDSESSION;
    // Preset to 1 so that a refusal shows as a written 0 and an untouched result stays 1.
    query.Result = 1;
    EXPECT_FALSE(more[2]->HandleMessage(query));
    EXPECT_EQ(query.Result, 0);
    query.Result = 1;
    EXPECT_TRUE(more[3]->HandleMessage(query)) << "the fifth lets the form answer";
    EXPECT_EQ(query.Result, 1);

    // A freed component's place goes to the next one made.
    more[0].reset();
    auto next = std::make_unique<TOstShutdownBlockReason>(nullptr);
    next->SetEnabled(true);
    next->SetBlocked(true);
    EXPECT_FALSE(next->HandleMessage(query));
    // The freed place is not handed to a component that already exists: more[3] stays without one.
    EXPECT_TRUE(more[3]->HandleMessage(query));

    TMessage other;
    other.Msg = WM_CLOSE;
    // Messages other than the query are left to the form, even while the component is blocking.
    EXPECT_TRUE(next->HandleMessage(other));
}

TEST_F(ShutdownBlockTest, TheDesktopBlockerFailsWithoutTheSessionService)
{
    // Names a socket that does not exist under the test's root, so connecting to the system bus
    // fails whatever the machine runs.
    ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + Root() + QStringLiteral("/no-bus")));
    const TOstShutdownBlocker desktop = OstDesktopShutdownBlocker();
    EXPECT_FALSE(desktop.Create(form->WindowHandle(), QStringLiteral("copying")));
    EXPECT_FALSE(desktop.Create(0, QStringLiteral("copying")));
    EXPECT_FALSE(desktop.Destroy(form->WindowHandle()));

    // The component goes on without it: the box explains.
    OstSetShutdownBlocker(TOstShutdownBlocker{});
    block->SetBlocked(true);
    EXPECT_EQ(Query(), 0);
    EXPECT_FALSE(block->IsActive());
    EXPECT_EQ(boxes.size(), 1u);
}
