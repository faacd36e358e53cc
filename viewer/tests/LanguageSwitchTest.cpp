// The language menu of the main window and the switch it starts, in a window of this
// process over the shipped language files: the entries of the list with their pictures
// or captions, the question, the relabelling of the window, its tabs, separate windows
// and search page, the reload of the trees, the stored setting, and what a helper
// process and the database server hear of it.

#include "MainUnit.h"
#include "ViewerProgram.h"

#include "LxManualWindow.h"
#include "OstTabCtl.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearchFrame.h"

#include "LxContentView.h"
#include "LxCustomLangControl.h"
#include "LxMemoViewer.h"
#include "OstGraphicButton.h"

#include "OstLCIDUtl.h"
#include "kesLxBase.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclMenus.h"

#include "WinMessageBox.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr win::DWORD kEnglish = 0x0009, kGerman = 0x0007, kJapanese = 0x0011, kItalian = 0x0010;

struct ListedLanguage {
    win::DWORD Id;
    const char* Entry;  // its line of the language list
    bool TextFile;      // its text file is installed
};

// English, German and Japanese with their texts; Italian listed without its text file.
const ListedLanguage kLanguages[] = {
    {kEnglish,
     "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" charset=\"0\" font=\"DejaVu Sans\" "
     "size=\"9\" cp=\"1252\" mtong=\"English\" en=\"English\" />",
     true},
    {kGerman,
     "<lang clcd=\"de-DE\" lgcd=\"de\" lcid=\"0407\" lang=\"0007\" langid=\"0007\" charset=\"0\" font=\"DejaVu Sans\" "
     "size=\"9\" cp=\"1252\" mtong=\"Deutsch\" en=\"German\" />",
     true},
    {kJapanese,
     "<lang clcd=\"ja-JP\" lgcd=\"ja\" lcid=\"0411\" lang=\"0011\" langid=\"0011\" charset=\"128\" "
     "font=\"DejaVu Sans\" size=\"9\" cp=\"932\" mtong=\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\" en=\"Japanese\" />",
     true},
    {kItalian,
     "<lang clcd=\"it-IT\" lgcd=\"it\" lcid=\"0410\" lang=\"0010\" langid=\"0010\" charset=\"0\" font=\"DejaVu Sans\" "
     "size=\"9\" cp=\"1252\" mtong=\"Italiano\" en=\"Italian\" />",
     false},
};

QString Hex(win::DWORD Id)
{
    return KesLangIdToHex(Id, false);
}

} // namespace

class LanguageSwitch : public ViewerProgramTest {
public:
    void SetUp() override
    {
        ViewerProgramTest::SetUp();
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT) {
            boxes_ << text;
            return answer_;
        });
        ASSERT_TRUE(KesWriteLanguageSetting(KesSingleLanguageSelection(kEnglish)));
    }
    void TearDown() override
    {
        form_.reset();
        win::SetMessageBoxHandler(previous_);
        ViewerProgramTest::TearDown();
    }

    // The installed language folder with the first Count languages of the table, and a
    // picture strip of Rows rows of 20 pixels (none for 0).
    void Install(int Count, int Rows)
    {
        QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"2.10\">\r\n";
        for (int i = 0; i < Count; ++i) {
            list += kLanguages[i].Entry;
            list += "\r\n";
            const QString name = Hex(kLanguages[i].Id) + QStringLiteral(".dat");
            QFile::remove(prog_ + QStringLiteral("language/") + name);
            if (kLanguages[i].TextFile) {
                ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_LANGUAGE_DIR "/") + name,
                                        prog_ + QStringLiteral("language/") + name));
            }
        }
        list += "</language>\r\n";
        WriteFile(prog_ + QStringLiteral("language/language.xml"), list);
        if (Rows > 0) {
            QImage strip(80, Rows * 20, QImage::Format_ARGB32);
            strip.fill(Qt::transparent);
            for (int r = 1; r < Rows; ++r)
                for (int x = 0; x < 40; ++x)
                    strip.setPixel(x, r * 20 + 10, qRgba(0, 0, 0, 255));
            ASSERT_TRUE(strip.save(prog_ + QStringLiteral("language/native.png")));
        }
    }
    void MakeForm()
    {
        form_ = std::make_unique<TKesLXReader000>(nullptr);
        form_->Loaded();
        manager_ = form_->GetReadManager();
        // The test program's folder is no installed suite: the window's languages come
        // from the installed viewer's folder, as its start would have loaded them there.
        form_->LanguageFolderKind = 3;
        ASSERT_TRUE(form_->GetLanguage()->Load(0, KesSingleLanguageSelection(kEnglish), 3));
        ASSERT_TRUE(manager_->LoadFrom(*form_->GetLanguage(), 0));
        manager_->LoadLanguageTexts();
        form_->barTOOLBAR->SetManager(manager_);
        form_->frmCLIENT->SetReadManager(manager_);
        form_->BuildLanguageMenu();
        form_->RelabelMainWindow();
        form_->pnlENABLED->SetCtrlEnabled(true);
        // The search tab, as the first show of an installed viewer makes it.
        TOstTabItem* search = form_->tabOFIND->GetTabs()->Add();
        search->SetCaption(QStringLiteral("Search"));
        search->SetTabSheet(form_->GetSearchFrame());
        form_->tabOFIND->SetActiveTab(search);
        form_->GetSearchFrame()->SetReadManager(manager_);
        boxes_.clear();
    }
    // The text of Key in the shipped file of that language.
    static QString Shipped(win::DWORD Id, const char* Key)
    {
        TOstExtLanguage texts(false);
        EXPECT_TRUE(texts.LoadFromFile(QStringLiteral(FOLVANE_LANGUAGE_DIR "/") + Hex(Id) + QStringLiteral(".dat"), false));
        return texts.GetText(QLatin1String(Key));
    }
    std::vector<vcl::TMenuItem*> LanguageEntries() const
    {
        std::vector<vcl::TMenuItem*> items;
        for (int i = 0; i < form_->mnuELANG->Count(); ++i)
            items.push_back(form_->mnuELANG->Items(i));
        return items;
    }
    vcl::TMenuItem* EntryOf(win::DWORD Id) const
    {
        for (vcl::TMenuItem* item : LanguageEntries())
            if (item->Tag == std::intptr_t(Id) && item != form_->FDualLangItem)
                return item;
        return nullptr;
    }
    // A manual tab of the window, dragged out into its own window when Separate.
    TOstTabItem* AddManualTab(const QString& Caption, bool Separate)
    {
        auto* frame = new TLxReadManualFrame(form_.get());
        frame->SetManager(manager_);
        TOstTabItem* item = form_->tabPAGE->GetTabs()->Add();
        item->SetCaption(Caption);
        item->SetTabSheet(frame);
        if (Separate) {
            form_->tabPAGE->MoveLoop = [](win::HWND, const vcl::TPoint&) {};
            EXPECT_TRUE(form_->tabPAGE->DragOut(item, 10));
        }
        return item;
    }

    std::unique_ptr<TKesLXReader000> form_;
    TLxReadManager* manager_ = nullptr;
    QStringList boxes_;
    int answer_ = win::IDOK;
    win::MessageBoxHandler previous_;
};

TEST_F(LanguageSwitch, TheMenuListsEveryLanguageByPictureOrCaptionThenThePairEntries)
{
    // Four rows: row 0 is never shown, rows 1 to 3 serve languages 0 to 2.
    ASSERT_NO_FATAL_FAILURE(Install(4, 4));
    ASSERT_NO_FATAL_FAILURE(MakeForm());
    ASSERT_TRUE(form_->mnuELANG->Visible);
    ASSERT_EQ(form_->mnuELANG->Count(), 4 + 3);

    const struct {
        win::DWORD Id;
        QString Caption;
        int Picture;      // the row index the entry asks for
        bool HasPicture;  // a picture was cut for it
    } rows[] = {
        // Plain letters with the language's texts installed: the caption.
        {kEnglish, QStringLiteral("English"), -1, false},
        {kGerman, QStringLiteral("Deutsch"), -1, false},
        // Its own script: the picture of its row.
        {kJapanese, QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), 2, true},
        // Plain letters but no texts installed: it asks for its row, which the strip lacks.
        {kItalian, QStringLiteral("Italiano"), 3, false},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto* item = dynamic_cast<TLxLangMenuItem*>(form_->mnuELANG->Items(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Tag, std::intptr_t(rows[i].Id));
        EXPECT_EQ(item->Caption, rows[i].Caption);
        EXPECT_EQ(item->GetPictureIndex(), rows[i].Picture);
        EXPECT_EQ(item->GetPicture() != nullptr, rows[i].HasPicture);
        EXPECT_EQ(item->Checked, rows[i].Id == kEnglish);
        EXPECT_TRUE(item->GetOwnerDraw());
    }
    EXPECT_EQ(form_->GetLanguageMenuControl()->GetLastRow(), 3);
    // The pair entries after the languages, with their texts.
    EXPECT_EQ(form_->mnuELANG->Items(4), form_->FDualLangItem);
    EXPECT_EQ(form_->FDualLangItem->Tag, std::intptr_t(KesTwoLanguageId));
    EXPECT_FALSE(form_->FDualLangItem->Checked);
    EXPECT_EQ(form_->FDualLangItem->Caption, Shipped(kEnglish, "READER.MENU.ELANG.DBL"));
    EXPECT_TRUE(form_->mnuELANG->Items(5)->IsLine());
    EXPECT_EQ(form_->mnuELANG->Items(6), form_->FDualLangSetItem);
    EXPECT_EQ(form_->FDualLangSetItem->Hint, Shipped(kEnglish, "READER.MENU.ELANG.DBLSET.HINT"));
}

TEST_F(LanguageSwitch, OneListedLanguageHidesTheMenu)
{
    ASSERT_NO_FATAL_FAILURE(Install(1, 0));
    ASSERT_NO_FATAL_FAILURE(MakeForm());
    EXPECT_FALSE(form_->mnuELANG->Visible);
}

TEST_F(LanguageSwitch, TheShownLanguageACancelledQuestionOrMissingTextsChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(Install(4, 0));
    ASSERT_NO_FATAL_FAILURE(MakeForm());
    const QString menu = form_->mnuENV->Caption;

    EntryOf(kEnglish)->Click();
    EXPECT_TRUE(boxes_.isEmpty()) << "the shown language is no change to ask about";
    EXPECT_FALSE(form_->ChangeLanguage(KesSingleLanguageSelection(kEnglish), true, false));

    answer_ = win::IDCANCEL;
    EntryOf(kGerman)->Click();
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0], Shipped(kEnglish, "READER.LANG.CHANGED"));
    EXPECT_EQ(manager_->GetSelection().Main, kEnglish);
    EXPECT_EQ(form_->mnuENV->Caption, menu);
    TLxLanguageSelection stored;
    KesReadRegLangID(stored);
    EXPECT_EQ(stored.Main, kEnglish);

    // Italian is listed without its texts: after the question the window stays English.
    answer_ = win::IDOK;
    boxes_.clear();
    EntryOf(kItalian)->Click();
    EXPECT_EQ(boxes_.size(), 1);
    EXPECT_EQ(manager_->GetSelection().Main, kEnglish);
    EXPECT_EQ(form_->GetLanguage()->GetSelection().Main, kEnglish);
    EXPECT_EQ(form_->mnuENV->Caption, menu);
    KesReadRegLangID(stored);
    EXPECT_EQ(stored.Main, kEnglish);
}

TEST_F(LanguageSwitch, ASwitchRelabelsTheWindowItsTabsAndTellsTheOtherPrograms)
{
    ASSERT_NO_FATAL_FAILURE(Install(3, 0));
    TestProcess peer;
    ASSERT_TRUE(peer.Start(QStringLiteral("viewerpeer")));
    ASSERT_FALSE(peer.WaitForLine(QStringLiteral("ready")).isEmpty());
    // The database server's window, in a process of its own.
    ASSERT_TRUE(peer.SendLine(QStringLiteral("window ") + KesLXDBServerClassName));
    ASSERT_FALSE(peer.WaitForLine(QStringLiteral("window ")).isEmpty());
    ASSERT_NO_FATAL_FAILURE(MakeForm());
    TOstTabItem* docked = AddManualTab(QStringLiteral("Docked"), false);
    TOstTabItem* separate = AddManualTab(QStringLiteral("Separate"), true);
    auto* window = dynamic_cast<TKesLXManual000*>(separate->GetDragForm());
    ASSERT_NE(window, nullptr);
    QStringList loadedFor;
    const auto load = form_->Navigation.LoadProductTrees;
    form_->Navigation.LoadProductTrees = [&](const QString& First, const QString& Second, win::BYTE& P, win::BYTE& T) {
        loadedFor << First + QLatin1Char('/') + Second;
        if (load)
            load(First, Second, P, T);
    };

    const struct {
        TLxLanguageSelection Selection;
        bool ViaMenu;
        win::DWORD Text;     // the language of the texts shown afterwards
        win::LPARAM Server;  // what the database server hears
    } steps[] = {
        {KesSingleLanguageSelection(kGerman), true, kGerman, win::LPARAM(kGerman)},
        {KesMakeLanguageSelection(KesTwoLanguageId, kJapanese, kGerman), false, kJapanese,
         win::LPARAM((kGerman << 16) | kJapanese)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Hex(step.Text).toStdString());
        boxes_.clear();
        loadedFor.clear();
        if (step.ViaMenu)
            EntryOf(step.Selection.Main)->Click();
        else
            ASSERT_TRUE(form_->ChangeLanguage(step.Selection, false, false));
        EXPECT_EQ(boxes_.size(), step.ViaMenu ? 1 : 0);
        EXPECT_EQ(manager_->GetSelection().Main, step.Selection.Main);
        const auto shown = [&](const char* Key) { return Shipped(step.Text, Key); };
        ASSERT_NE(shown("READER.MENU.ENV"), Shipped(kEnglish, "READER.MENU.ENV"));

        // The main window: menu, button hints, the language menu's checks.
        EXPECT_EQ(form_->mnuENV->Caption, shown("READER.MENU.ENV"));
        EXPECT_EQ(form_->mnuWTILE->Hint, shown("READER.MWIND.TILE.HINT"));
        EXPECT_EQ(form_->btnTABM->Hint, shown("READER.MAIN.TABM.HINT"));
        EXPECT_EQ(form_->btnPROD->Hint, shown("READER.MAIN.PROD.HINT"));
        EXPECT_EQ(EntryOf(kGerman)->Checked, step.Selection.Main == kGerman);
        EXPECT_EQ(form_->FDualLangItem->Checked, step.Selection.Main == KesTwoLanguageId);
        EXPECT_EQ(form_->FDualLangItem->Caption, shown("READER.MENU.ELANG.DBL"));
        // The search tab and page, the navigation pane, the toolbar.
        TOstTabItem* search = form_->FindSearchTab();
        EXPECT_EQ(search->GetCaption(), shown("READER.MAIN.TABSEAR"));
        EXPECT_EQ(search->GetHint(), shown("READER.MAIN.TABSEAR.HINT"));
        EXPECT_EQ(form_->tabOFIND->GetWidth(), search->GetWidth());
        EXPECT_EQ(form_->GetSearchFrame()->vewCLST->Hint, shown("READER.TREE.CLIST.HINT"));
        // Both manual tabs' frames, and the separate window's own parts.
        for (TOstTabItem* tab : {docked, separate}) {
            auto* frame = dynamic_cast<TLxReadManualFrame*>(tab->GetTabSheet());
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->vewTOCS->Hint, shown("READER.TREE.TOCS.HINT"));
            EXPECT_EQ(frame->GetContentView()->GetMemoViewer()->EditCaption, shown("READER.MANUAL.CMTFRM.EDIT"));
        }
        EXPECT_EQ(window->btnPAGE->Hint, shown("READER.STATUS.PAGE.HINT"));
        // The trees reloaded for the new languages' names.
        ASSERT_EQ(loadedFor.size(), 1);
        const QString second =
            step.Selection.Main == KesTwoLanguageId ? manager_->GetText(QStringLiteral("LANG.") + Hex(kGerman)) : QString();
        EXPECT_EQ(loadedFor[0],
                  manager_->GetText(QStringLiteral("LANG.") + Hex(KesSelectionMainLangId(step.Selection, false)))
                      + QLatin1Char('/') + second);
        // The setting is stored; the window's running state names the new selection.
        TLxLanguageSelection stored;
        KesReadRegLangID(stored);
        EXPECT_EQ(stored.Main, step.Selection.Main);
        TLxLanguageSelection running;
        bool engTool = true;
        ASSERT_TRUE(KesReadRunningLanguage(form_->Handle(), running, engTool));
        EXPECT_EQ(running.Main, step.Selection.Main);

        // The helper process hears of this window's new language and font, the database
        // server of the languages, the first in the low word.
        EXPECT_EQ(peer.WaitForLine(QStringLiteral("dbupdate ")),
                  QStringLiteral("dbupdate 2 ") + QString::number(step.Server, 16).toUpper());
        EXPECT_EQ(peer.WaitForLine(QStringLiteral("fontlang ")),
                  QStringLiteral("fontlang ") + QString::number(form_->Handle(), 16).toUpper());
    }
    EXPECT_FALSE(form_->ChangeLanguage(steps[1].Selection, true, false)) << "the pair shown is no change";
    EXPECT_TRUE(boxes_.isEmpty());

    // A new user-interface font relabels and tells the helpers too, but reloads no tree.
    loadedFor.clear();
    form_->ApplyFontAndLanguage(false);
    EXPECT_TRUE(loadedFor.isEmpty());
    EXPECT_EQ(form_->mnuENV->Caption, Shipped(kJapanese, "READER.MENU.ENV"));
    EXPECT_EQ(peer.WaitForLine(QStringLiteral("fontlang ")),
              QStringLiteral("fontlang ") + QString::number(form_->Handle(), 16).toUpper());
}

TEST_F(LanguageSwitch, ThePairEntrySwitchesToTheStoredPairElseOpensTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(Install(3, 0));
    ASSERT_NO_FATAL_FAILURE(MakeForm());
    std::vector<TLxLanguageSelection> proposals;
    TLxLanguageSelection chosen = KesMakeLanguageSelection(KesTwoLanguageId, kEnglish, kJapanese);
    form_->ShowDblLanguageDialog = [&](TLxLanguageSelection& Selection) {
        proposals.push_back(Selection);
        Selection = chosen;
        return true;
    };

    // No pair stored: the entry opens the dialog, whose choice needs no question.
    form_->FDualLangItem->Click();
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0].Main, kEnglish);
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_EQ(manager_->GetSelection().Main, KesTwoLanguageId);
    EXPECT_EQ(manager_->GetSelection().Second, kJapanese);

    // Back to one language; the pair is stored now, and the entry switches to it at once,
    // after the question.
    ASSERT_TRUE(form_->ChangeLanguage(KesSingleLanguageSelection(kGerman), false, false));
    ASSERT_TRUE(KesWriteLanguageSetting(KesMakeLanguageSelection(KesTwoLanguageId, kGerman, kEnglish)));
    ASSERT_TRUE(KesWriteLanguageSetting(KesSingleLanguageSelection(kGerman)));
    form_->FDualLangItem->Click();
    EXPECT_EQ(proposals.size(), 1u) << "a stored pair needs no dialog";
    EXPECT_EQ(boxes_.size(), 1);
    EXPECT_EQ(manager_->GetSelection().Main, KesTwoLanguageId);
    EXPECT_EQ(manager_->GetSelection().First, kGerman);
    EXPECT_EQ(manager_->GetSelection().Second, kEnglish);
    // Showing that pair already, the entry does nothing.
    boxes_.clear();
    form_->FDualLangItem->Click();
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_EQ(proposals.size(), 1u);

    // The settings entry always opens the dialog with the pair shown; a cancel keeps it.
    form_->ShowDblLanguageDialog = [&](TLxLanguageSelection& Selection) {
        proposals.push_back(Selection);
        return false;
    };
    form_->FDualLangSetItem->Click();
    ASSERT_EQ(proposals.size(), 2u);
    EXPECT_EQ(proposals[1].First, kGerman);
    EXPECT_EQ(proposals[1].Second, kEnglish);
    EXPECT_EQ(manager_->GetSelection().First, kGerman);
}
