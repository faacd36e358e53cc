// The new tree item dialog and the comment dialogs as forms over a bookmark and a
// comment tree of the viewer, read through the viewer's own tree callbacks: the folder
// model, names and texts cleaned while typed, the same-name rules, new folders, and the
// delete question's choice.

#include "FolvaneTest.h"

#include "CommentUnit.h"
#include "DelCmtUnit.h"
#include "NewTreeItemUnit.h"
#include "kesLxImageComboBox.h"

#include "LxReadDialogLibrary.h"
#include "LxUserDataTreeView.h"

#include "VclButtons.h"
#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"

#include <QApplication>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace {

// Joins the folder names in a result path. A name must therefore not contain it, which the typing
// test checks.
const QChar Sep(3);

// One message box caught by the handler; the window and the caption are not kept.
struct Box {
    QString text;
    win::UINT flags = 0;
};

class TreeDialogsTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // Top: Pumps (folder: P-100, Seals (folder: S-1)), Valves (folder), Notes.
        bookmarks_ = std::make_unique<TLxBookmarkTreeView>(nullptr);
        TLxBookmarkTreeCollection* c = bookmarks_->GetCollection();
        pumps_ = c->AddBookmarkItem(nullptr, 9, true, QString(), QString(), QStringLiteral("Pumps"));
        c->AddBookmarkItem(pumps_, 9, false, QStringLiteral("a.bmp"), QStringLiteral("FV-1"), QStringLiteral("P-100"));
        seals_ = c->AddBookmarkItem(pumps_, 9, true, QString(), QString(), QStringLiteral("Seals"));
        c->AddBookmarkItem(seals_, 9, false, QStringLiteral("b.bmp"), QStringLiteral("FV-2"), QStringLiteral("S-1"));
        c->AddBookmarkItem(nullptr, 9, true, QString(), QString(), QStringLiteral("Valves"));
        c->AddBookmarkItem(nullptr, 9, false, QStringLiteral("c.bmp"), QStringLiteral("FV-3"), QStringLiteral("Notes"));
        c->UpdateView();
        // Stands in for the real message boxes, so a question is answered at once and does not
        // block the test. It reads answer_ through this at the time of each box, so a test can
        // change the answer between two clicks.
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT Flags) {
            boxes_ << Box{Text, Flags};
            return answer_;
        });
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture, so it must be replaced before the fixture
        // goes.
        win::SetMessageBoxHandler(previous_);
        FolvaneTest::TearDown();
    }
    // An entry is its indentation, a tab and the folder's name. The tab becomes a bar to make
    // expected lists readable: " |Seals" is a folder one level down.
    static QStringList Entries(TLxImageComboBox* List)
    {
        QStringList entries;
        for (int i = 0; i < List->Items()->Count(); ++i)
            entries << QString(List->Items()->Strings(i)).replace(u'\t', u'|');
        return entries;
    }
    // Starts at 1 because entry 0 is the root and has no name. The comparison is exact in case; a
    // name that is not found leaves the selection as it was.
    static void SelectFolder(TLxTreeFolderDialog& D, const QString& Name)
    {
        for (int i = 1; i < D.lstFOLDER->Items()->Count(); ++i)
            if (D.lstFOLDER->Items()->Strings(i).section(u'\t', 1) == Name)
                D.lstFOLDER->SetItemIndex(i);
    }
    // Goes through the folder panel as a user would, making the folder under the selected one. The
    // assertion leaves only this helper, not the test that called it.
    static void MakeFolder(TLxTreeFolderDialog& D, const QString& Name)
    {
        D.btnNEWClick(D.btnNEW);
        ASSERT_TRUE(D.FolderPanelShown());
        D.edtSUBDIR->SetText(Name);
        D.btnSUBDIRClick(D.btnSUBDIR);
    }
    // The root entry has no text, so it gets a name of its own that can be told from a failed
    // lookup.
    static QString Selected(TLxTreeFolderDialog& D)
    {
        return D.lstFOLDER->GetItemIndex() == 0 ? QStringLiteral("(root)")
                                                : D.lstFOLDER->GetText().section(u'\t', 1);
    }

    std::unique_ptr<TLxBookmarkTreeView> bookmarks_;
    TLxBookmarkTreeItem* pumps_ = nullptr;
    TLxBookmarkTreeItem* seals_ = nullptr;
    QList<Box> boxes_;
    // No unless a test changes it, so a question that was not expected keeps the dialog open and
    // the test notices.
    int answer_ = win::IDNO;
    win::MessageBoxHandler previous_;
};

TEST_F(TreeDialogsTest, TheFolderListShowsTheHostsFoldersIndentedAndNewFoldersGoAfterTheirParentsDescendants)
{
    TKesLxNewTreeDialog dialog(nullptr);
    // The host passes a current node; the dialog opens on the root all the same.
    dialog.Init(0, nullptr, KesMakeTreeAccess(bookmarks_.get(), 3, 0), 0, QStringLiteral("Page"), QString());
    EXPECT_EQ(Entries(dialog.lstFOLDER), (QStringList{QString(), QStringLiteral("|Pumps"), QStringLiteral(" |Seals"),
                                                      QStringLiteral("|Valves")}));
    EXPECT_EQ(dialog.lstFOLDER->GetItemIndex(), 0);
    // Pumps, P-100, Seals, S-1, Valves and Notes: three folders and three bookmarks, though the
    // list shows only the folders.
    EXPECT_EQ(dialog.GetFolders()->GetCount(), 6) << "the bookmarks stay in the model for the name checks";

    SelectFolder(dialog, QStringLiteral("Pumps"));
    MakeFolder(dialog, QStringLiteral("Motors"));
    EXPECT_EQ(Selected(dialog), QStringLiteral("Motors"));
    // Nothing is selected in between: a new folder becomes the selected one, so Small goes into
    // Motors.
    MakeFolder(dialog, QStringLiteral("Small"));
    EXPECT_EQ(Selected(dialog), QStringLiteral("Small"));
    // Motors stands after Seals, the last folder below Pumps, and before Valves. Small is a level
    // deeper and has one more space.
    EXPECT_EQ(Entries(dialog.lstFOLDER),
              (QStringList{QString(), QStringLiteral("|Pumps"), QStringLiteral(" |Seals"), QStringLiteral(" |Motors"),
                           QStringLiteral("  |Small"), QStringLiteral("|Valves")}));
    EXPECT_FALSE(dialog.FolderPanelShown());
    EXPECT_TRUE(dialog.pnlNAME->GetVisible());

    // An existing folder's name (in another case) takes that folder; a bookmark's name
    // under the chosen folder is no folder to go into.
    SelectFolder(dialog, QStringLiteral("Pumps"));
    MakeFolder(dialog, QStringLiteral("seals"));
    EXPECT_EQ(Selected(dialog), QStringLiteral("Seals"));
    SelectFolder(dialog, QStringLiteral("Pumps"));
    MakeFolder(dialog, QStringLiteral("P-100"));
    EXPECT_EQ(Selected(dialog), QStringLiteral("P-100"));
    // The root entry, Pumps, Seals, Motors, Small, P-100 and Valves. Typing "seals" added nothing,
    // while "P-100" made a folder beside the bookmark of that name.
    EXPECT_EQ(dialog.lstFOLDER->Items()->Count(), 7);

    // Cancel in the folder panel returns to the name; a blank folder name is nothing.
    dialog.btnNEWClick(dialog.btnNEW);
    dialog.edtSUBDIR->SetText(QStringLiteral("   "));
    EXPECT_FALSE(dialog.btnSUBDIR->GetEnabled());
    // Calls the handler past the disabled button: a blank name must be refused there as well, and
    // the panel stays.
    dialog.btnSUBDIRClick(dialog.btnSUBDIR);
    EXPECT_TRUE(dialog.FolderPanelShown());
    // The same button that cancels the dialog closes only the folder panel while that is shown, so
    // the modal result stays unset.
    dialog.btnCANCEL->Click();
    EXPECT_FALSE(dialog.FolderPanelShown());
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrNone);

    SelectFolder(dialog, QStringLiteral("Small"));
    dialog.btnADDClick(dialog.btnADD);
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrOk);
    // The path runs from the top folder down to the selected one, without the root, and includes
    // the folders made in the dialog.
    EXPECT_EQ(dialog.GetResultFolderPath(), QStringLiteral("Pumps") + Sep + QStringLiteral("Motors") + Sep +
                                                QStringLiteral("Small"));
    EXPECT_EQ(dialog.GetResultName(), QStringLiteral("Page"));
}

TEST_F(TreeDialogsTest, TheNameLosesBreaksAsTypedIsCutTo64AndBlanksKeepAddDisabled)
{
    TKesLxNewTreeDialog dialog(nullptr);
    dialog.Init(0, nullptr, KesMakeTreeAccess(bookmarks_.get(), 0, 0), 0, QString(), QString());
    EXPECT_FALSE(dialog.btnADD->GetEnabled());
    // Tabs, line breaks and the separator are dropped with no space put in their place. Spaces
    // stay while typing, so " \t " still shows two, but a name of spaces alone does not enable
    // Add.
    const struct {
        QString typed;
        QString shown;
        bool enabled;
    } cases[] = {
        {QStringLiteral("Pump\tcover"), QStringLiteral("Pumpcover"), true},
        {QStringLiteral("Line one\r\nline two"), QStringLiteral("Line oneline two"), true},
        {QStringLiteral("A") + Sep + QStringLiteral("B"), QStringLiteral("AB"), true},
        {QStringLiteral("   "), QStringLiteral("   "), false},
        {QStringLiteral(" \t "), QStringLiteral("  "), false},
    };
    for (const auto& c : cases) {
        dialog.edtNAME->SetText(c.typed);
        EXPECT_EQ(dialog.edtNAME->GetText(), c.shown) << c.typed.toStdString();
        EXPECT_EQ(dialog.btnADD->GetEnabled(), c.enabled) << c.typed.toStdString();
        // Only a rewritten text moves the caret, so the check is left out where the typed text was
        // kept.
        if (c.shown != c.typed) {
            EXPECT_EQ(dialog.edtNAME->GetSelStart(), c.shown.size()) << "the caret goes to the end";
        }
    }
    // The edit takes 64 characters; a longer name given by the host is cut on adding.
    const QString longName = QString(70, u'x');
    // The cut comes before the trimming: 2 spaces and 70 letters are cut to 64 characters, and
    // losing the spaces leaves 62. The other order would give 64.
    EXPECT_EQ(KesCleanTreeName(QStringLiteral("  ") + longName), QString(62, u'x'));
    // Outer spaces go only when adding, not while typing. The root folder answers with an empty
    // path.
    dialog.edtNAME->SetText(QStringLiteral("  Seal kit  "));
    dialog.btnADDClick(dialog.btnADD);
    EXPECT_EQ(dialog.GetResultName(), QStringLiteral("Seal kit"));
    EXPECT_EQ(dialog.GetResultFolderPath(), QString());
}

TEST_F(TreeDialogsTest, ASameNamedFolderIsRefusedAndASameNamedBookmarkIsAskedWithNoPreselected)
{
    TKesLxNewTreeDialog dialog(nullptr);
    // Differs from the folder Valves only in case, which does not make it another name.
    dialog.Init(0, nullptr, KesMakeTreeAccess(bookmarks_.get(), 0, 0), 0, QStringLiteral("valves"), QString());
    dialog.btnADDClick(dialog.btnADD);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].text.contains(QLatin1String("READER.TREE.NOOVER")));
    // MB_OK is 0, so it cannot be tested as a bit; the mask cuts out the button kind, which is
    // then compared.
    EXPECT_EQ(boxes_[0].flags & win::MB_TYPEMASK, win::MB_OK);
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrNone);

    // A bookmark of that name: asked; No keeps the dialog open, Yes adds.
    dialog.edtNAME->SetText(QStringLiteral("NOTES"));
    dialog.btnADDClick(dialog.btnADD);
    ASSERT_EQ(boxes_.size(), 2);
    EXPECT_TRUE(boxes_[1].text.contains(QLatin1String("READER.TREE.QUERY")));
    // The second button is No, so pressing Enter without reading does not add a second item of
    // that name.
    EXPECT_EQ(boxes_[1].flags & (win::MB_TYPEMASK | win::MB_DEFMASK), win::MB_YESNO | win::MB_DEFBUTTON2);
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrNone);
    answer_ = win::IDYES;
    dialog.btnADDClick(dialog.btnADD);
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrOk);
    EXPECT_EQ(dialog.GetResultName(), QStringLiteral("NOTES"));

    // The same name in another folder is no conflict.
    TKesLxNewTreeDialog other(nullptr);
    other.Init(0, nullptr, KesMakeTreeAccess(bookmarks_.get(), 0, 0), 1, QStringLiteral("Notes"), QString());
    SelectFolder(other, QStringLiteral("Seals"));
    other.btnADDClick(other.btnADD);
    // The three boxes are the refusal, the question answered No and the one answered Yes. "Notes"
    // exists only at the top, and only the chosen folder's own items are compared, so Seals adds
    // none.
    EXPECT_EQ(boxes_.size(), 3) << "no question";
    EXPECT_EQ(other.GetModalResult(), vcl::mrOk);
    EXPECT_EQ(other.GetResultFolderPath(), QStringLiteral("Pumps") + Sep + QStringLiteral("Seals"));
}

// The rules are free functions, so no tree, dialog or message box handler is needed.
TEST(CommentRulesTest, TextsKeepSingleBreaksAnd256CharactersAndTitlesRunTheLinesTogether)
{
    // Runs of CR LF pairs shrink to one pair, while a lone CR or LF is dropped. The fourth case
    // keeps 200 and 56 letters, 256 in all, and its result is 258 long because the pair between
    // them is not counted.
    const struct {
        QString text;
        QString normal;
    } texts[] = {
        {QStringLiteral("one\r\n\r\n\r\ntwo\r\n\r\nthree"), QStringLiteral("one\r\ntwo\r\nthree")},
        {QStringLiteral("lone\rcr\nlf"), QStringLiteral("lonecrlf")},
        {QString(300, u'a'), QString(256, u'a')},
        // Breaks do not count; the copy stops after a break once 256 are in.
        {QString(200, u'a') + QStringLiteral("\r\n") + QString(100, u'b'),
         QString(200, u'a') + QStringLiteral("\r\n") + QString(56, u'b')},
        {QString(256, u'a') + QStringLiteral("\r\n\r\nb"), QString(256, u'a') + QStringLiteral("\r\n")},
    };
    for (const auto& t : texts)
        EXPECT_EQ(KesNormalizeCommentText(t.text), t.normal) << t.text.left(40).toStdString();

    // Breaks vanish without a space and the ends are trimmed. Up to 32 characters stay whole; a
    // longer title is cut to 32 and gets three dots. The last case runs together to 35 characters:
    // 16 from the first two lines and 16 of the third remain.
    const struct {
        QString text;
        QString title;
    } titles[] = {
        {QStringLiteral("  Check the seal\r\nbefore start  "), QStringLiteral("Check the sealbefore start")},
        {QString(32, u'x'), QString(32, u'x')},
        {QString(33, u'x'), QString(32, u'x') + QStringLiteral("...")},
        {QStringLiteral("Line one\r\nLine two\r\nLine three and more"),
         QStringLiteral("Line oneLine twoLine three and m...")},
    };
    for (const auto& t : titles)
        EXPECT_EQ(KesMakeCommentTitle(t.text), t.title) << t.text.toStdString();
}

// Adds a comment tree to the base fixture, whose message box handler and folder helpers work for
// the comment dialogs too.
class CommentDialogTest : public TreeDialogsTest {
protected:
    void SetUp() override
    {
        TreeDialogsTest::SetUp();
        // Checks (folder: "Seal check", "Oil level"), "Seal check" at the top.
        comments_ = std::make_unique<TLxCommentTreeView>(nullptr);
        TLxCommentTreeCollection* c = comments_->GetCollection();
        checks_ = c->AddCommentItem(nullptr, 9, true, QString(), QStringLiteral("Checks"));
        seal_ = c->AddCommentItem(checks_, 9, false, QStringLiteral("ME1"), QStringLiteral("Seal check"));
        c->AddCommentItem(checks_, 9, false, QStringLiteral("ME2"), QStringLiteral("Oil level"));
        // The same title as the one in Checks, so a test can tell a match in the chosen folder
        // from one elsewhere.
        c->AddCommentItem(nullptr, 9, false, QStringLiteral("ME3"), QStringLiteral("Seal check"));
        c->UpdateView();
    }
    // The tree callbacks take nodes as integers. The cast to TTreeNode comes first, so that the
    // number is the address of that object and not of another base; an item without a node gives
    // 0.
    static std::intptr_t NodeOf(TLxCustomTreeItem* Item)
    {
        return reinterpret_cast<std::intptr_t>(dynamic_cast<vcl::TTreeNode*>(Item->Node));
    }
    std::unique_ptr<TLxCommentTreeView> comments_;
    TLxCommentTreeItem* checks_ = nullptr;
    TLxCommentTreeItem* seal_ = nullptr;
};

TEST_F(CommentDialogTest, APastedTextLosesItsEmptyLinesAndKeepsTheCaret)
{
    TKesLxCommentDialog dialog(nullptr);
    dialog.Init(0, nullptr, KesMakeTreeAccess(comments_.get(), 0, 0), 0, QString(), QString(), QString());
    dialog.Show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.btnADD->GetEnabled());
    // The text goes in through the Qt edit itself, so the cleaning has to come from the edit's own
    // change, as it does when a user pastes.
    QTextEdit* edit = dialog.edtCOMMENT->TextEdit();
    ASSERT_NE(edit, nullptr);
    edit->setPlainText(QStringLiteral("Seal worn"));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(4);
    edit->setTextCursor(cursor);
    edit->insertPlainText(QStringLiteral("\n\n\nreplace\t"));
    EXPECT_EQ(dialog.edtCOMMENT->GetText(), QStringLiteral("Seal\r\nreplace worn"));
    // The paste is 11 characters long, so the caret stood at 15 before the cleaning. The cleaned
    // text has 17 positions in the edit, where a break counts as one, so 15 is still valid. In the
    // next case 300 is past the end and becomes 256.
    EXPECT_EQ(edit->textCursor().position(), 4 + 11) << "where the caret was, at most the end";
    EXPECT_TRUE(dialog.btnADD->GetEnabled());

    edit->clear();
    edit->insertPlainText(QString(300, u'z'));
    EXPECT_EQ(dialog.edtCOMMENT->GetText(), QString(256, u'z'));
    EXPECT_EQ(edit->textCursor().position(), 256);

    dialog.edtCOMMENT->SetText(QStringLiteral("A new remark on the pump"));
    SelectFolder(dialog, QStringLiteral("Checks"));
    dialog.btnADDClick(dialog.btnADD);
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrOk);
    EXPECT_EQ(dialog.GetResultFolderPath(), QStringLiteral("Checks"));
    // At 24 characters the title is below the limit of 32, so it is the whole text.
    EXPECT_EQ(dialog.GetResultTitle(), QStringLiteral("A new remark on the pump"));
    EXPECT_TRUE(boxes_.isEmpty());
    dialog.Close();
}

TEST_F(CommentDialogTest, EditingAcceptsItsOwnTitleRefusesAnothersAndAnswersNoFolder)
{
    TKesLxCommentDialog dialog(nullptr);
    // The last node names the comment being edited. The dialog finds its item and folder from it,
    // and hides the folder panel.
    dialog.Init(0, nullptr, KesMakeTreeAccess(comments_.get(), NodeOf(checks_), NodeOf(seal_)), 1,
                QStringLiteral("Seal check"), QString(), QStringLiteral("Seal check"));
    EXPECT_FALSE(dialog.pnlFDR->GetVisible());
    ASSERT_NE(dialog.GetEditedItem(), nullptr);
    EXPECT_EQ(dialog.GetEditedItem()->Node, reinterpret_cast<void*>(NodeOf(seal_)));
    EXPECT_EQ(Selected(dialog), QStringLiteral("Checks")) << "the edited comment's folder";

    dialog.btnADDClick(dialog.btnADD);
    EXPECT_TRUE(boxes_.isEmpty()) << "its own title counts for nothing";
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrOk);
    // The selected folder is Checks, yet an edit answers no path, so an empty path here does not
    // mean the top.
    EXPECT_EQ(dialog.GetResultFolderPath(), QString());

    // The result of the first click must be cleared, or the refusal below could not be told from
    // it.
    dialog.SetModalResult(vcl::mrNone);
    // Matches the sibling "Oil level" in Checks, again without regard to case. An edit is refused
    // outright here, while adding below asks a question.
    dialog.edtCOMMENT->SetText(QStringLiteral("oil level"));
    dialog.btnADDClick(dialog.btnADD);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].text.contains(QLatin1String("READER.MEMO.EXISTS")));
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrNone);

    // Adding under the top: the other "Seal check" is asked about; a folder's name is refused.
    TKesLxCommentDialog adding(nullptr);
    adding.Init(0, nullptr, KesMakeTreeAccess(comments_.get(), 0, 0), 0, QString(), QString(),
                QStringLiteral("Seal check"));
    EXPECT_TRUE(adding.pnlFDR->GetVisible());
    adding.btnADDClick(adding.btnADD);
    ASSERT_EQ(boxes_.size(), 2);
    EXPECT_TRUE(boxes_[1].text.contains(QLatin1String("READER.MEMO.QUERY")));
    EXPECT_EQ(boxes_[1].flags & win::MB_DEFMASK, win::MB_DEFBUTTON2);
    EXPECT_EQ(adding.GetModalResult(), vcl::mrNone);
    // The only folder at the top, in another case. No answer could let this through, unlike the
    // question about a comment of the same title.
    adding.edtCOMMENT->SetText(QStringLiteral("checks"));
    adding.btnADDClick(adding.btnADD);
    ASSERT_EQ(boxes_.size(), 3);
    EXPECT_TRUE(boxes_[2].text.contains(QLatin1String("READER.MEMO.NOOVER")));

    // A new folder on the way: the memo is off while it is named and back afterwards.
    adding.btnNEWClick(adding.btnNEW);
    EXPECT_FALSE(adding.edtCOMMENT->GetEnabled());
    EXPECT_FALSE(adding.btnADD->GetEnabled());
    adding.edtSUBDIR->SetText(QStringLiteral("Pump room"));
    adding.btnSUBDIRClick(adding.btnSUBDIR);
    EXPECT_TRUE(adding.edtCOMMENT->GetEnabled());
    EXPECT_TRUE(adding.btnADD->GetEnabled());
    // The text is still "checks", refused a moment ago at the top. The new folder is now selected
    // and empty, so the same title has no conflict there.
    adding.btnADDClick(adding.btnADD);
    EXPECT_EQ(adding.GetModalResult(), vcl::mrOk);
    EXPECT_EQ(adding.GetResultFolderPath(), QStringLiteral("Pump room"));
}

TEST_F(TreeDialogsTest, TheDeleteQuestionOffersThePageOnlyWithCommentsAndCancelGivesNothing)
{
    // Choice 1 is the page and 2 the other one. A start value of 0 turns into 1, and 2 is kept.
    // Without comments on the page its button is off, so a start value of 1 falls to 2.
    const struct {
        bool pageHasComments;
        int incoming;
        bool pageEnabled;
        int answered; // with Yes
    } cases[] = {{true, 0, true, 1}, {true, 2, true, 2}, {false, 1, false, 2}};
    answer_ = win::IDYES;
    for (const auto& c : cases) {
        TKesLxReaderDelComment dialog(nullptr);
        dialog.Init(0, nullptr, QStringLiteral("Pump P-100"), c.pageHasComments, c.incoming);
        EXPECT_EQ(dialog.btnDELPAGE->GetEnabled(), c.pageEnabled);
        dialog.btnDELETEClick(dialog.btnDELETE);
        EXPECT_EQ(dialog.GetResultChoice(), c.answered);
        EXPECT_EQ(dialog.GetModalResult(), vcl::mrOk);
        ASSERT_FALSE(boxes_.isEmpty());
        // Boxes pile up over the cases, so the last one is the question just asked. No is
        // preselected, as for a doubled name.
        EXPECT_EQ(boxes_.last().flags & (win::MB_TYPEMASK | win::MB_DEFMASK), win::MB_YESNO | win::MB_DEFBUTTON2);
    }
    // No to the question keeps the dialog; cancelling answers 0.
    answer_ = win::IDNO;
    TKesLxReaderDelComment dialog(nullptr);
    dialog.Init(0, nullptr, QStringLiteral("Pump P-100"), true, 0);
    dialog.btnDELETEClick(dialog.btnDELETE);
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrNone);
    // The choice is set only once the question is answered with Yes.
    EXPECT_EQ(dialog.GetResultChoice(), 0);

    // Starts at 1 so that the 0 expected below shows that cancelling wrote the value.
    int choice = 1;
    // The call below returns only when its dialog closes, so the click is queued first and runs
    // inside that dialog's event loop. The search does not stop at the first match, since the
    // dialog above is of the same type and still exists.
    QTimer::singleShot(0, [] {
        for (int i = 0; i < vcl::Screen->FormCount(); ++i)
            if (auto* form = dynamic_cast<TKesLxReaderDelComment*>(vcl::Screen->Forms(i)))
                form->btnCANCEL->Click();
    });
    EXPECT_FALSE(KesRunDelCommentDialog(0, nullptr, QString(), QStringLiteral("Pump P-100"), true, choice));
    EXPECT_EQ(choice, 0);
}

} // namespace
