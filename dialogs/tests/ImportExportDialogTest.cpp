// The import/export dialog in this process: its check list, whose heading row follows the
// standard documents under it, the rows and enable rules of what an export offers, and
// the choice between a zip archive and a merged file by the export's size.

#include "FolvaneTest.h"
#include "IOManagerTest.h"

#include "ImpExpUnit.h"
#include "kesLxCheckListBox.h"

#include "LxImportExportManager.h"
#include "LxUserDataTreeCollection.h"

#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"

#include "VclDialogs.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinRegistry.h"

#include <QDir>
#include <QFile>

namespace {

// Runs the dialog against scratch folders with message boxes and file dialogs replaced by
// handlers, so a test needs no user and can check what would have been asked. SetUp prepares
// language data, local folders and handlers; MakeCheckLists then writes the data to export, and
// OpenExport builds the dialog over it. Data must be written before the dialog is opened. The
// handlers record into members that last for the whole test, so a test with several rounds clears
// them itself.
class ImportExportDialogTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        const QString prog = ScratchFolder() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(prog + QStringLiteral("language")));
        // QFile::copy fails when the target exists, so this relies on a scratch folder that does
        // not yet hold these files.
        for (const char* name : {"language.xml", "0009.dat"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/") + QLatin1String(name),
                                    prog + QStringLiteral("language/") + QLatin1String(name)));
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      prog + QStringLiteral("lxreader")));
        language_ = std::make_unique<TLxLanguageManager>();
        ASSERT_TRUE(language_->Load(0, {9, 0, 0}, 3));
        // MakeCheckLists opens files in the check list folder, and QFile::open does not create
        // missing folders.
        ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
        // The answer is read from boxAnswer_ when a box appears, so a test can change it after
        // SetUp.
        win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT) {
            boxes_.append(Text);
            return boxAnswer_;
        });
        // An empty list means the user cancelled, so an export that gets as far as asking for a
        // file name stops there and writes nothing.
        vcl::SetFileDialogHandler([this](const vcl::TFileDialogRequest& Request) {
            saveAsked_.append(Request.Title);
            return QStringList();
        });
    }

    void TearDown() override
    {
        // The dialog holds a plain pointer to the language manager, so it goes first. The handlers
        // capture this fixture and are removed before it ends.
        dialog_.reset();
        vcl::SetFileDialogHandler(nullptr);
        win::SetMessageBoxHandler(nullptr);
        language_.reset();
        FolvaneIOManagerTest::TearDown();
    }

    // Check lists of this PC: a folder with two lists, the second's data file Size bytes.
    static void MakeCheckLists(qint64 Size = 20)
    {
        // Writes the index first, then the two data files it names. An ASSERT failing here leaves
        // only this helper, not the calling test.
        TLxFovIOManager* io = KesGetIOManager();
        TLxCheckListTreeCollection checks;
        TLxCustomTreeItem* folder = checks.AddCheckListItem(nullptr, 9, true, QString(), QStringLiteral("lists"));
        for (int i = 1; i <= 2; ++i)
            checks.AddCheckListItem(folder, 9, false, QStringLiteral("CLP-%1.xml").arg(i), QStringLiteral("list %1").arg(i));
        ASSERT_TRUE(checks.SaveToFile());
        const QString data = io->GetChecklistFolder(false, false, false, 0);
        QFile one(data + QStringLiteral("CLP-1.xml"));
        ASSERT_TRUE(one.open(QIODevice::WriteOnly));
        one.write("<chkdata/>");
        one.close();
        QFile two(data + QStringLiteral("CLP-2.xml"));
        ASSERT_TRUE(two.open(QIODevice::WriteOnly));
        // Opening with WriteOnly truncates the file, so its final length is Size whatever an
        // earlier call left, and resize reaches it without writing the bytes.
        ASSERT_TRUE(two.resize(Size));
    }

    // The export dialog of this PC's data, shown; the manuals added to what it offers.
    TKesLxReaderImpExp* OpenExport(const std::function<void(TLxSelManualCollection*)>& Manuals = {})
    {
        // The new dialog is constructed before the previous one is destroyed, and pointers
        // returned by earlier calls are then invalid. Failures use EXPECT because ASSERT cannot
        // return from a function with a result.
        dialog_ = std::make_unique<TKesLxReaderImpExp>(nullptr);
        EXPECT_TRUE(dialog_->Init(0, language_.get(), false));
        if (Manuals) {
            // These manuals arrive after Init, so the class counts are renewed and copied into the
            // manager's Counts before FillList builds the rows again.
            TLxImportExportManager* manager = dialog_->GetManager();
            Manuals(manager->Manuals.get());
            manager->Manuals->UpdateCounts();
            for (int slot = 0; slot < TLxSelManualCollection::ClassSlots; ++slot)
                manager->Counts[ieikMANUAL + slot] = manager->Manuals->GetClassCount(slot);
            dialog_->FillList();
        }
        dialog_->Show();
        return dialog_.get();
    }

    // Gives each row as two spaces per level, its text, a colon and the state number: an unchecked
    // row at level 1 reads "  manuals:0".
    static QStringList Rows(TKesLxReaderImpExp* Dialog)
    {
        QStringList rows;
        TLxCheckListBox* list = Dialog->lstITEMS;
        for (int i = 0; i < list->Count(); ++i)
            rows << QStringLiteral("%1%2:%3").arg(QString(list->GetLevel(i) * 2, u' '), list->Items()->Strings(i)).arg(list->GetItemState(i));
        return rows;
    }

    // Declared before dialog_, so the dialog is also destroyed first if the members are left to
    // their destructors.
    std::unique_ptr<TLxLanguageManager> language_;
    std::unique_ptr<TKesLxReaderImpExp> dialog_;
    QStringList boxes_;
    int boxAnswer_ = win::IDNO;
    QStringList saveAsked_;
};

TEST_F(ImportExportDialogTest, ARowWithChildrenFollowsThemAndChecksThemAll)
{
    TLxCheckListBox list(nullptr);
    for (const char* text : {"head", "a", "b", "c", "other"})
        list.Items()->Add(QLatin1String(text));
    for (int i = 1; i <= 3; ++i)
        list.SetLevel(i, 1);
    // The range is inclusive and ends before the next row at the parent's level: rows 1 to 3
    // belong to row 0, while row 4 is at level 0 and has no parent, reported as -1.
    int first = 0, last = 0;
    ASSERT_TRUE(list.ChildRange(0, first, last));
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(1, 3));
    EXPECT_FALSE(list.HasChildren(4));
    EXPECT_EQ(list.ParentOf(2), 0);
    EXPECT_EQ(list.ParentOf(4), -1);

    // One digit per row, in list order: 0 unchecked, 1 checked, 2 partly, 3 grayed. "21010" is a
    // partly checked head with a and c checked.
    const auto states = [&] {
        QString s;
        for (int i = 0; i < list.Count(); ++i)
            s += QString::number(list.GetItemState(i));
        return s;
    };
    list.ToggleItem(0);
    EXPECT_EQ(states(), QStringLiteral("11110"));
    list.ToggleItem(2);
    EXPECT_EQ(states(), QStringLiteral("21010"));
    list.ToggleItem(0); // partly -> checked, and so every child
    EXPECT_EQ(states(), QStringLiteral("11110"));
    // Unchecking the children one by one takes the head from checked through partly to unchecked
    // once the last is off.
    for (int i = 1; i <= 3; ++i)
        list.ToggleItem(i);
    EXPECT_EQ(states(), QStringLiteral("00000"));
    // A grayed child is not counted.
    list.AllowGrayed = true;
    // With AllowGrayed, a toggle takes an unchecked row to grayed. Row 1 is then left out of the
    // head's state: with b checked and c not, the head is partly; with both checked, it is
    // checked.
    list.ToggleItem(1);
    list.SetItemChecked(2, true);
    EXPECT_EQ(states(), QStringLiteral("23100"));
    list.SetItemChecked(3, true);
    EXPECT_EQ(states(), QStringLiteral("13110"));
    // Locked, nothing spreads.
    list.LockPropagation();
    list.SetItemChecked(0, false);
    list.UnlockPropagation();
    EXPECT_EQ(states(), QStringLiteral("03110"));
}

TEST_F(ImportExportDialogTest, StandardDocumentsAndUserDocumentsGetAHeadingRowAndCheckListsAloneDoNot)
{
    MakeCheckLists();
    TKesLxReaderImpExp* dialog = OpenExport();
    // The count of 3 is the folder and its two lists. A single kind of check lists stands at the
    // top level without a heading.
    EXPECT_EQ(Rows(dialog), QStringList{QStringLiteral("check lists (3):0")});
    EXPECT_FALSE(dialog->grpMANUAL->GetEnabled());
    EXPECT_FALSE(dialog->btnSTART->GetEnabled());
    dialog->lstITEMS->ToggleItem(0);
    EXPECT_TRUE(dialog->btnSTART->GetEnabled());
    EXPECT_FALSE(dialog->grpMANUAL->GetEnabled());
    dialog->Close();

    dialog = OpenExport([](TLxSelManualCollection* Manuals) {
        Manuals->Add(1, 9, QStringLiteral("M1"), QStringLiteral("A"), QStringLiteral("M1"), QStringLiteral("one"),
                     QStringLiteral("m1.fol"), 0, 0, 0);
        Manuals->Add(2, 9, QStringLiteral("C1"), QStringLiteral("A"), QStringLiteral("C1"), QStringLiteral("catalogue"),
                     QStringLiteral("c1.fol"), 0, 2, 0);
        Manuals->Add(3, 9, QStringLiteral("U1"), QStringLiteral("A"), QStringLiteral("U1"), QStringLiteral("mine"),
                     QStringLiteral("u1.fol"), 1, 3, 0);
    });
    // Rows follow the dialog's own order, not that of adding: catalogues come before manuals
    // although M1 was added first. User documents stay outside the heading.
    EXPECT_EQ(Rows(dialog), (QStringList{QStringLiteral("Documents:0"), QStringLiteral("  catalogues:0"),
                                         QStringLiteral("  manuals:0"), QStringLiteral("user documents:0"),
                                         QStringLiteral("check lists (3):0")}));
    // The heading row checks the standard documents; one of them unchecked makes it partly.
    dialog->lstITEMS->ToggleItem(0);
    EXPECT_EQ(Rows(dialog).mid(0, 4), (QStringList{QStringLiteral("Documents:1"), QStringLiteral("  catalogues:1"),
                                                   QStringLiteral("  manuals:1"), QStringLiteral("user documents:0")}));
    EXPECT_TRUE(dialog->grpMANUAL->GetEnabled());
    // The two are M1 and C1; the user document U1 is not counted while its row is unchecked.
    EXPECT_EQ(dialog->radMANALL->GetCaption(), QStringLiteral("All manuals (2)"));
    dialog->lstITEMS->ToggleItem(1);
    EXPECT_EQ(dialog->lstITEMS->GetItemState(0), TLxCheckListBox::csPartly);

    // Only chosen manuals, none chosen: nothing can start while a manual kind is checked.
    dialog->radMANSEL->SetChecked(true);
    dialog->UpdateEnabledClick();
    EXPECT_EQ(dialog->radMANSEL->GetCaption(), QStringLiteral("Chosen manuals (0)"));
    EXPECT_TRUE(dialog->btnMANSEL->GetEnabled());
    EXPECT_FALSE(dialog->btnSTART->GetEnabled());
    // Selected is set directly on the manual, so the enable rules are run again by hand to see it.
    dialog->GetManager()->Manuals->FindById(1)->Selected = true;
    dialog->UpdateEnabledClick();
    EXPECT_TRUE(dialog->btnSTART->GetEnabled());
    dialog->AllCheckedClick(false);
    EXPECT_FALSE(dialog->btnSTART->GetEnabled());
    // Checking everything also moves the choice back from chosen manuals to all manuals, and all
    // five rows, heading included, end in state 1.
    dialog->AllCheckedClick(true);
    EXPECT_TRUE(dialog->radMANALL->GetChecked());
    EXPECT_EQ(Rows(dialog).join(u'|').count(QStringLiteral(":1")), 5);
}

TEST_F(ImportExportDialogTest, AnExportUpToTheZipLimitIsAZipArchiveAndALargerOneAsksFirst)
{
    struct Case {
        const char* what;
        qint64 extra; // bytes past the limit
        int answer;
        QStringList boxes;
        bool saveAsked;
    };
    // The size is shown in decimal gigabytes with two places, so 2000000001 bytes reads as 2.00
    // GB.
    const QString question = QStringLiteral(
        "The export takes 2.00 GB, more than a zip file can hold. It will be written as a merged file that only Folvane "
        "Viewer reads.\r\nDo you want to go on?");
    // The first case expects no box, so its answer is not used. The other two differ only in the
    // answer, which decides whether a file name is asked for.
    const Case cases[] = {
        {"exactly the limit", 0, win::IDNO, {}, true},
        {"one byte more, No", 1, win::IDNO, {question}, false},
        {"one byte more, Yes", 1, win::IDYES, {question}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A first small set is written just to measure the index and CLP-1.xml. If they took 510
        // bytes, the second list would get 1999999490, plus one in the cases past the limit. This
        // needs the index to keep its length when written again; Size is not part of its entries.
        MakeCheckLists(20);
        TLxFovIOManager* io = KesGetIOManager();
        const qint64 others = QFileInfo(io->GetChecklistFileName(true, 0)).size()
                              + QFileInfo(io->GetChecklistFolder(false, false, true, 0) + QStringLiteral("CLP-1.xml")).size();
        // The second list's data file brings the total to the limit (a sparse file).
        MakeCheckLists(2000000000 - others + c.extra);
        TKesLxReaderImpExp* dialog = OpenExport();
        dialog->lstITEMS->ToggleItem(0);
        // The fixture's records carry over from the previous case, so they are emptied before the
        // start button is clicked.
        boxes_.clear();
        saveAsked_.clear();
        boxAnswer_ = c.answer;
        dialog->btnSTARTClick();
        EXPECT_EQ(boxes_, c.boxes);
        EXPECT_EQ(saveAsked_.size(), c.saveAsked ? 1 : 0);
        // Nothing was started: the dialog can start again.
        EXPECT_TRUE(dialog->btnSTART->GetEnabled());
        dialog->Close();
    }
}

} // namespace
