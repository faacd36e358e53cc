// The rules of the user's own trees: renaming, drops with name conflicts, deletes after
// a question, and the data-share task records the changes queue.

#include "NavPaneFixture.h"

#include "LxUserDataTreeCollection.h"

#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxMessages.h"

#include "VclMessages.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <functional>
#include <vector>

using namespace vcl;

namespace {

// Drives the handlers of the bookmark, comment and check-list trees and compares the outcome in
// the tree, the message boxes, the main-window actions and the task files. Fill builds the same
// four nodes in whichever tree is asked for, and View and Rules pick the matching view and
// handler, so a test body can run over all three kinds. The bookmark and comment pairs come from
// the frame, while the fixture makes the check-list pair itself. A test sets answers before the
// call that asks a question, and clears boxes before it counts them afresh.
constexpr win::UINT QuestionFlags = 65828;
constexpr win::UINT NoticeFlags = 65600;

// One call of the frame's OnMainAction, with its strings held by value so that a test can check
// them after the call has returned.
struct MainAction {
    TLxMainActionMode Mode;
    QString NaviId;
    QString Param;
    std::uint32_t LangId;
};

class UserDataTreeTest : public NavPaneTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the form, the manager and the frame used below come
        // from it.
        NavPaneTest::SetUp();
        lists = new TLxCheckListTreeView(form.get());
        lists->SetParent(form.get());
        lists->SetBounds(0, 0, 200, 200);
        lists->CanEditing = true;
        listRules = std::make_unique<TLxUserDataTreeHandler>(mudtCHECKLIST, lists);
        listRules->SetReadManager(manager.get());
        // The request is only recorded and never carried out, which is why the tests can expect
        // the comment tree and the memo file to be unchanged afterwards.
        frame->OnMainAction = [this](TObject*, TLxMainActionMode m, const QString& n, const QString& p,
                                     std::uint32_t l) { actions.push_back({m, n, p, l}); };
    }
    void TearDown() override
    {
        // The handler was built on the check-list view, so it is released before the base fixture
        // tears down.
        listRules.reset();
        NavPaneTest::TearDown();
    }

    // A folder "Pumps" holding "Seal" and "Valve", and a top-level "Motor".
    struct Tree {
        TLxCustomTreeItem* Pumps;
        TLxCustomTreeItem* Seal;
        TLxCustomTreeItem* Valve;
        TLxCustomTreeItem* Motor;
    };
    // Ids are derived from the node text, and the tests look for them: "Seal" gets "P-Seal" as a
    // bookmark, and the id "ME-Seal" with the NaviId "NV-Seal" as a comment. The returned pointers
    // belong to the collection and dangle once a test deletes the nodes.
    Tree Fill(TLxUserDataTreeKind kind)
    {
        Tree t{};
        auto add = [&](TLxCustomTreeItem* parent, const char* text, bool folder,
                       const QString& file) -> TLxCustomTreeItem* {
            const QString name = QLatin1String(text);
            switch (kind) {
            case mudtBOOKMARK:
                return frame->vewBMARK->GetCollection()->AddBookmarkItem(parent, 0x409, folder, file,
                                                                         QStringLiteral("P-") + name, name);
            case mudtCOMMENT: {
                TLxCommentTreeItem* c = frame->vewCOMMENT->GetCollection()->AddCommentItem(
                    parent, 0x409, folder, folder ? QString() : QStringLiteral("ME-") + name, name);
                // Set on folders too, so Pumps has the NaviId "NV-Pumps" although its comment id
                // is empty.
                c->NaviId = QStringLiteral("NV-") + name;
                return c;
            }
            default: return lists->GetCollection()->AddCheckListItem(parent, 0x409, false, file, name);
            }
        };
        TOstTreeItems* model = View(kind)->GetItemsModel();
        model->BeginUpdate(false);
        t.Pumps = add(nullptr, "Pumps", true, QString());
        // The check-list branch of add ignores its folder argument and passes false, so Pumps is
        // turned into a folder here, before it gets children.
        if (kind == mudtCHECKLIST)
            t.Pumps->Folder = true;
        t.Seal = add(t.Pumps, "Seal", false, QStringLiteral("BM-1.bmp"));
        t.Valve = add(t.Pumps, "Valve", false, QStringLiteral("BM-2.bmp"));
        t.Motor = add(nullptr, "Motor", false, QStringLiteral("BM-3.bmp"));
        t.Pumps->Expanded = true;
        // Callers ask for NodeOf as soon as Fill returns, so the update has to be closed first.
        model->EndUpdate();
        return t;
    }
    TLxCustomEditorTreeView* View(TLxUserDataTreeKind kind) const
    {
        // A kind that is neither bookmark nor comment ends at the check-list view. Rules makes the
        // same choice, and the two must stay in step or a test would check one tree with the
        // handler of another.
        return kind == mudtBOOKMARK ? static_cast<TLxCustomEditorTreeView*>(frame->vewBMARK)
               : kind == mudtCOMMENT ? static_cast<TLxCustomEditorTreeView*>(frame->vewCOMMENT)
                                     : static_cast<TLxCustomEditorTreeView*>(lists);
    }
    TLxUserDataTreeHandler* Rules(TLxUserDataTreeKind kind) const
    {
        return kind == mudtBOOKMARK ? frame->GetBookmarkHandler()
               : kind == mudtCOMMENT ? frame->GetCommentHandler()
                                     : listRules.get();
    }
    // Renames through the view's own editor.
    static void EditTo(TLxCustomEditorTreeView* view, TOstTreeItem* item, const QString& text)
    {
        view->SetSelected(NodeOf(item));
        // A failed assertion leaves only this helper. The calling test runs on and meets the
        // unchanged item in its own checks.
        ASSERT_TRUE(view->SetFocus());
        ASSERT_TRUE(view->BeginEditSelected(false));
        // The editor is looked up afresh for each edit, as a child of the paint widget, so it has
        // to be searched for after BeginEditSelected.
        auto* editor = view->PaintWidget()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers the key before it returns and does not take the event over, so a
        // stack object will do and callers can check the result at once.
        QCoreApplication::sendEvent(editor, &enter);
    }
    // Drags the node of Dragged onto the text of Onto and drops it there.
    static void DropOn(TLxCustomEditorTreeView* view, TOstTreeItem* dragged, TOstTreeItem* onto)
    {
        view->SetSelected(NodeOf(dragged));
        // The drop point is the middle of the text rectangle: with Left 20 and Right 60, x is 40.
        // The target needs a displayed row for this to mean anything.
        const TRect r = NodeOf(onto)->DisplayRect(true);
        // The view is passed as the drag source as well, which makes this a move within one tree.
        view->DragDrop(view, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    static QByteArray Read(const QString& file)
    {
        QFile f(file);
        // A file that cannot be opened reads as empty, so for TaskLines a missing task file is the
        // same as one without records.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList TaskLines(int kind) const
    {
        const QByteArray bytes = Read(io->GetAsyncTaskCommands(kind)->GetTaskFilePath());
        // The three bytes ahead of the first record are skipped. Dropping empty parts removes the
        // piece after the last line break, so two records that each end in CR LF give two lines,
        // and an empty file gives none.
        return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    TLxCheckListTreeView* lists = nullptr;
    std::unique_ptr<TLxUserDataTreeHandler> listRules;
    std::vector<MainAction> actions;
};

} // namespace

// QueryEndEdit is called without an editor, so only the text and the flag passed by reference
// change. Valve keeps its name in the tree, which lets each case start from the same state.
TEST_F(UserDataTreeTest, RenamesAreCleanedAndCheckedAgainstTheSiblings)
{
    struct Case {
        const char* what;
        QString typed;
        QString stored;      // what the node keeps
        bool updated;        // for bookmarks and comments
        bool notice;
    };
    // Six characters more than the 64 that the third case expects to be kept.
    const QString seventy(70, u'a');
    // A refused name comes back as the old one: silently for blanks, with a notice for a clash. In
    // the fourth case the outer blanks, U+0003, the tab and the CR LF drop out and leave "AxyzB".
    // "Motor" is accepted because it stands outside Pumps, and only siblings are compared.
    const Case cases[] = {
        {"blanks only", QStringLiteral("   "), QStringLiteral("Valve"), false, false},
        {"a sibling's name in other case", QStringLiteral("SEAL"), QStringLiteral("Valve"), false, true},
        {"70 characters", seventy, QString(64, u'a'), true, false},
        {"separators, tabs and line breaks", QStringLiteral(" Ax\u0003y\tz\r\nB "), QStringLiteral("AxyzB"), true, false},
        {"the same name", QStringLiteral("Valve"), QStringLiteral("Valve"), false, false},
        {"a name of another level", QStringLiteral("Motor"), QStringLiteral("Motor"), true, false},
    };
    for (TLxUserDataTreeKind kind : {mudtBOOKMARK, mudtCOMMENT, mudtCHECKLIST}) {
        const Tree t = Fill(kind);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(int(kind)));
            boxes.clear();
            QString text = c.typed;
            // Starts as the opposite of the table's value, so a handler that leaves a wrong flag
            // untouched is noticed. For the unchanged name in the check-list tree both the start
            // and the expected value are true.
            bool updated = !c.updated;
            Rules(kind)->QueryEndEdit(NodeOf(t.Valve), false, text, updated);
            EXPECT_EQ(text, c.stored);
            // The check-list tree takes an unchanged name as a change.
            const bool same = c.typed == QStringLiteral("Valve");
            // The condition groups as (same && kind == mudtCHECKLIST) ? true : c.updated, so the
            // table's value holds everywhere but in that one combination.
            EXPECT_EQ(updated, same && kind == mudtCHECKLIST ? true : c.updated);
            ASSERT_EQ(boxes.size(), c.notice ? 1u : 0u);
            if (c.notice) {
                // The notice quotes the name as typed, not the sibling's own spelling "Seal".
                EXPECT_EQ(boxes[0].Text, QStringLiteral("\"SEAL\" exists already."));
                EXPECT_EQ(boxes[0].Flags, NoticeFlags);
            }
        }
        // A cancelled edit is left alone.
        QString text = QStringLiteral("Seal");
        bool updated = true;
        Rules(kind)->QueryEndEdit(NodeOf(t.Valve), true, text, updated);
        EXPECT_TRUE(updated);
    }
}

TEST_F(UserDataTreeTest, AnAcceptedRenameSavesTheTreeOrHandsTheCommentToTheMainWindow)
{
    // In these tests index 3 goes with the bookmark tree and index 4 with the comment tree. It is
    // set before EditTo, which requires that the view can take the focus.
    frame->pnlPRDCT->SetItemIndex(3);
    const Tree b = Fill(mudtBOOKMARK);
    EditTo(frame->vewBMARK, b.Seal, QStringLiteral("Shaft seal"));
    EXPECT_EQ(b.Seal->Text, QStringLiteral("Shaft seal"));
    EXPECT_EQ(frame->vewBMARK->GetSelected(), NodeOf(b.Seal));
    // Read back from disk straight after the edit, so the save has to be finished by the time the
    // Return key has been handled.
    EXPECT_TRUE(Read(io->GetBookmarkFileName(false, 0)).contains("name=\"Shaft seal\""));

    frame->pnlPRDCT->SetItemIndex(4);
    const Tree c = Fill(mudtCOMMENT);
    const QString memoFile = io->GetMemoFileName(false, 0);
    const QByteArray before = Read(memoFile);
    EditTo(frame->vewCOMMENT, c.Pumps, QStringLiteral("Pump notes"));
    EXPECT_EQ(c.Pumps->Text, QStringLiteral("Pump notes"));
    // One action in total, so the bookmark rename above must not have sent any.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].Mode, mmamCOMMENTEDTED);
    EXPECT_EQ(Read(memoFile), before); // the main window saves it
}

TEST_F(UserDataTreeTest, DropsRefuseFolderConflictsAndReplaceAnItemOnlyAfterYes)
{
    frame->pnlPRDCT->SetItemIndex(3);
    TLxBookmarkTreeView* view = frame->vewBMARK;
    const Tree t = Fill(mudtBOOKMARK);
    TLxBookmarkTreeCollection* tree = view->GetCollection();
    // The names differ from their rivals in Pumps by case only ("Old" and "old", "Seal" and
    // "SEAL"), so the conflicts below are found only if the comparison ignores case.
    tree->BeginUpdate(false);
    TLxBookmarkTreeItem* inner = tree->AddBookmarkItem(t.Pumps, 0x409, true, QString(), QString(), QStringLiteral("Old"));
    TLxBookmarkTreeItem* outerFolder = tree->AddBookmarkItem(nullptr, 0x409, true, QString(), QString(), QStringLiteral("old"));
    TLxBookmarkTreeItem* seal2 = tree->AddBookmarkItem(nullptr, 0x409, false, QStringLiteral("BM-9.bmp"),
                                                       QStringLiteral("P-9"), QStringLiteral("SEAL"));
    tree->EndUpdate();
    (void)inner;
    const QString folder = BookmarkFolder();
    // BM-1.bmp is the picture of the Seal that will be replaced and BM-9.bmp that of the incoming
    // SEAL. Both must exist so that the checks at the end can tell which one was removed.
    WriteFile(folder + QStringLiteral("BM-1.bmp"));
    WriteFile(folder + QStringLiteral("BM-9.bmp"));
    // Taken before any drop; each refused drop must leave the tree equal to this.
    const QStringList layout = Outline(tree);

    // A folder onto a folder that holds a folder of its name: refused with a notice.
    DropOn(view, outerFolder, t.Pumps);
    EXPECT_EQ(Outline(tree), layout);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("\"old\" cannot be moved there."));
    EXPECT_EQ(boxes[0].Flags, NoticeFlags);
    // A folder onto a folder that holds a bookmark of its name, the same.
    boxes.clear();
    TLxBookmarkTreeItem* valveFolder =
        tree->AddBookmarkItem(nullptr, 0x409, true, QString(), QString(), QStringLiteral("valve"));
    tree->UpdateView();
    DropOn(view, valveFolder, t.Pumps);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("\"valve\" cannot be moved there."));
    // The folder was added after the layout was taken, so it has to go before the two can be
    // compared again.
    delete valveFolder;
    tree->UpdateView();
    EXPECT_EQ(Outline(tree), layout);
    boxes.clear();

    // A bookmark onto a folder holding one of its name: asked; No refuses.
    answers = {win::IDNO};
    DropOn(view, seal2, t.Pumps);
    EXPECT_EQ(Outline(tree), layout);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Replace \"SEAL\"?"));
    EXPECT_EQ(boxes[0].Flags, QuestionFlags);
    // A refused drop must not leave a pending replacement behind for the next one to find.
    EXPECT_EQ(view->DropReplaceItem, nullptr);
    // Yes: after the move the old bookmark goes with its picture and the tree is saved.
    answers = {win::IDYES};
    DropOn(view, seal2, t.Pumps);
    // Seal is gone and SEAL stands last in Pumps, behind "Old/". A trailing slash marks a folder
    // and a leading blank marks one level of depth.
    EXPECT_EQ(Outline(tree), (QStringList{QStringLiteral("Pumps/"), QStringLiteral(" Valve"), QStringLiteral(" Old/"),
                                          QStringLiteral(" SEAL"), QStringLiteral("Motor"), QStringLiteral("old/")}));
    EXPECT_EQ(view->GetSelected(), NodeOf(seal2));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("BM-1.bmp")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("BM-9.bmp")));
    EXPECT_EQ(view->DropReplaceItem, nullptr);
    EXPECT_EQ(Read(io->GetBookmarkFileName(false, 0)).count("name=\"SEAL\""), 1);
}

TEST_F(UserDataTreeTest, AReplacingCommentDropTellsEveryWindow)
{
    frame->pnlPRDCT->SetItemIndex(4);
    TLxCommentTreeView* view = frame->vewCOMMENT;
    const Tree t = Fill(mudtCOMMENT);
    // Has the name of the Valve in Pumps but the id "ME-x", so the lookup of "ME-Valve" below
    // shows which of the two survived.
    TLxCommentTreeItem* twin =
        view->GetCollection()->AddCommentItem(nullptr, 0x409, false, QStringLiteral("ME-x"), QStringLiteral("Valve"));
    view->GetCollection()->UpdateView();
    std::vector<std::pair<int, int>> heard;
    win::WindowParams params;
    params.className = QStringLiteral("NoticeListener");
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxDbConvResMessage())
            heard.emplace_back(int(m.wParam), int(m.lParam));
        return win::DefWindowProc(m);
    };
    const win::HWND listener = win::CreateWindow(params);
    answers = {win::IDYES};
    DropOn(view, twin, t.Pumps);
    EXPECT_EQ(twin->GetParent(), t.Pumps);
    // The notice reaches the listener through the message loop, so messages are pumped for up to
    // two seconds.
    EXPECT_TRUE(WaitUntil([&] { return !heard.empty(); }, 2000, WaitPump::Messages));
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{26, 0}}));
    EXPECT_EQ(view->GetCollection()->FindById(QStringLiteral("ME-Valve")), nullptr);

    // A drop that replaces nothing tells nobody.
    heard.clear();
    DropOn(view, t.Motor, t.Pumps);
    EXPECT_EQ(t.Motor->GetParent(), t.Pumps);
    // Nothing in Pumps is called Motor, so no notice is due. The wait has to run its full 200 ms
    // for the check to hold.
    EXPECT_FALSE(WaitUntil([&] { return !heard.empty(); }, 200, WaitPump::Messages));
    // The window procedure refers to the local vector heard, so the window is destroyed before
    // that goes out of scope.
    win::DestroyWindow(listener);
}

TEST_F(UserDataTreeTest, DeleteAsksTheTreesQuestionAndTheCommentsGoToTheMainWindow)
{
    frame->pnlPRDCT->SetItemIndex(3);
    const Tree b = Fill(mudtBOOKMARK);
    TLxBookmarkTreeView* view = frame->vewBMARK;
    view->SetSelected(NodeOf(b.Motor));
    win::WORD key = VK_DELETE;
    answers = {win::IDNO};
    view->OnKeyDown(view, key, 0);
    EXPECT_EQ(key, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("<READER.MAIN.DELBMA>"));
    EXPECT_EQ(boxes[0].Flags, QuestionFlags);
    EXPECT_EQ(view->GetCollection()->GetTotalCount(), 4);
    answers = {win::IDYES};
    // The handler set the key to 0 to mark it as used, so it has to be loaded again for the second
    // press.
    key = VK_DELETE;
    view->OnKeyDown(view, key, 0);
    EXPECT_EQ(Outline(view->GetCollection()).size(), 3);
    // Not while a name is edited.
    boxes.clear();
    view->SetSelected(NodeOf(b.Seal));
    ASSERT_TRUE(view->SetFocus());
    ASSERT_TRUE(view->BeginEditSelected(false));
    key = VK_DELETE;
    // While the editor is open, Delete belongs to the text, so the tree must not ask about the
    // node.
    view->OnKeyDown(view, key, 0);
    EXPECT_TRUE(boxes.empty());
    view->EndEditing(true);
    // Everything, after its own question; an empty tree asks nothing.
    answers = {win::IDYES};
    EXPECT_TRUE(frame->GetBookmarkHandler()->DeleteAll());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("<READER.MAIN.QUERY.ALLDEL>"));
    EXPECT_EQ(view->GetCollection()->GetTotalCount(), 0);
    // The box count stays at one: with no nodes left the call returns false before any question.
    EXPECT_FALSE(frame->GetBookmarkHandler()->DeleteAll());
    EXPECT_EQ(boxes.size(), 1u);

    // Check lists ask their own question.
    const Tree l = Fill(mudtCHECKLIST);
    lists->SetSelected(NodeOf(l.Motor));
    boxes.clear();
    EXPECT_FALSE(listRules->DeleteSelected());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("<READER.MAIN.DELCHK>"));

    // Comments: the main window deletes them, named when one is selected.
    frame->pnlPRDCT->SetItemIndex(4);
    const Tree c = Fill(mudtCOMMENT);
    TLxCommentTreeView* comments = frame->vewCOMMENT;
    comments->SetSelected(NodeOf(c.Seal));
    boxes.clear();
    key = VK_DELETE;
    comments->OnKeyDown(comments, key, 0);
    EXPECT_TRUE(boxes.empty());
    // The bookmark and check-list deletes above were handled without the main window, so this is
    // the first action.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].Mode, mmamCOMMENTDEL);
    EXPECT_EQ(actions[0].NaviId, QStringLiteral("NV-Seal"));
    EXPECT_EQ(actions[0].Param, QStringLiteral("ME-Seal.memo"));
    EXPECT_EQ(actions[0].LangId, 0x409u);
    // Ctrl adds to the selection, which makes three with Seal. No single comment can then be
    // named, and the action carries empty strings.
    comments->Select(NodeOf(c.Valve), ssCtrl);
    comments->Select(NodeOf(c.Motor), ssCtrl);
    ASSERT_EQ(comments->SelectionCount(), 3);
    frame->mnuCMTPopupClick(frame->mnuCDEL);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].Mode, mmamCOMMENTDEL);
    EXPECT_TRUE(actions[1].NaviId.isEmpty());
    EXPECT_TRUE(actions[1].Param.isEmpty());
    frame->mnuCMTPopupClick(frame->mnuCALLDEL);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[2].Mode, mmamALLCMTDELETE);
    EXPECT_EQ(comments->GetCollection()->GetTotalCount(), 4); // nothing deleted here
}

TEST_F(UserDataTreeTest, SharedChangesQueueTheirTaskRecords)
{
    ShareUserData();
    frame->pnlPRDCT->SetItemIndex(3);
    const Tree b = Fill(mudtBOOKMARK);
    EditTo(frame->vewBMARK, b.Seal, QStringLiteral("Shaft seal"));
    const QStringList lines = TaskLines(ludkBOOKMARK);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    // The enclosing folder first, then the rename with the old name.
    EXPECT_TRUE(lines[0].contains(b.Pumps->GetItemId()));
    QString start, end;
    // Asked for after the rename, so the tags describe the item under its new name, while the old
    // name has a field of its own in the record.
    b.Seal->GetElementTags(start, end);
    const QString file = io->GetBookmarkFolder(true, false, false, 0) + QStringLiteral("BM-1.bmp");
    EXPECT_EQ(lines[1], TLxFovAsyncTaskCommandCollection::FormatLine(ratcREN, 0x409, b.Seal->GetItemId(), QString(),
                                                                       b.Pumps->GetItemId(), QStringLiteral("Seal"),
                                                                       QStringLiteral("0"), file, start, end));

    // A picture name that is not a plain name is never written into a record.
    auto* motor = dynamic_cast<TLxBookmarkTreeItem*>(b.Motor);
    motor->File = QStringLiteral("../../etc/passwd");
    frame->vewBMARK->DoModified(motor, ratcEDT);
    const QStringList after = TaskLines(ludkBOOKMARK);
    // Motor lies at the top level and has no folder to announce, so just one record joins the two
    // from before.
    ASSERT_EQ(after.size(), 3);
    QString ms, me;
    motor->GetElementTags(ms, me);
    // The two ids after the item's own follow its place in the tree. Motor has Pumps, the node
    // before it, and then no parent; Seal, the first child, had none before it and then Pumps as
    // parent. The picture field is empty here.
    EXPECT_EQ(after[2], TLxFovAsyncTaskCommandCollection::FormatLine(ratcEDT, 0x409, motor->GetItemId(),
                                                                       b.Pumps->GetItemId(), QString(),
                                                                       QStringLiteral("Motor"), QStringLiteral("0"),
                                                                       QString(), ms, me));

    // Check lists not shared: a rename queues nothing.
    ShareUserData(0x1F & ~0x04);
    const Tree l = Fill(mudtCHECKLIST);
    listRules->Modified(l.Seal, nullptr, l.Pumps, ratcREN);
    EXPECT_TRUE(TaskLines(ludkCHECKLIST).isEmpty());
    // Shared again: it does.
    ShareUserData();
    listRules->Modified(l.Seal, nullptr, l.Pumps, ratcREN);
    EXPECT_FALSE(TaskLines(ludkCHECKLIST).isEmpty());
    // An item of another tree is not this tree's business.
    const QStringList before = TaskLines(ludkCHECKLIST);
    listRules->Modified(b.Valve, nullptr, nullptr, ratcDEL);
    EXPECT_EQ(TaskLines(ludkCHECKLIST), before);
}
