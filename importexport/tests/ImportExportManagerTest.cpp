// The dialog library's import and export jobs run with the real lxiefile and lxdbconv
// on data bundles standing for two PCs: what an export offers, the file it writes in both
// forms, what an import reads from it, the language check, the older-manual question,
// and cancelling through the markers.

#include "IEFileFixture.h"
#include "LxImportExportManager.h"
#include "LxXpkFileCheckExportSize.h"
#include "kesLxIEFileUtl.h"

#include "OstRegUtl.h"
#include "OstUzpUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinRegistry.h"

#include <QFile>

namespace {

// One message box as the manager asked for it. The handler set in SetUp adds one for each call, so
// the length of boxes_ tells how many boxes came up and back() is the latest.
struct Box {
    QString text;
    QString caption;
    win::UINT flags;
};

// Holds one manager at a time. The window procedure passes the job program's messages to manager_,
// the manager's callbacks write into the fields at the end of the class, and the tests read those
// fields. NewManager destroys the manager before it, so a pointer from an earlier call must not be
// used after the next one.
class ImportExportManagerTest : public IEFileFixture {
protected:
    void SetUp() override
    {
        IEFileFixture::SetUp();
        prog_ = ScratchFolder() + QStringLiteral("/prog/");
        QDir().mkpath(prog_ + QStringLiteral("language"));
        // A failed ASSERT ends SetUp here, and googletest then skips the test body, so no test
        // runs without its language file.
        ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0009.dat"),
                                prog_ + QStringLiteral("language/0009.dat")));
        // English and Japanese in the list; the texts are English.
        ietest::Write(prog_ + QStringLiteral("language/language.xml"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"1.0\">\r\n"
                      "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" charset=\"0\" "
                      "font=\"DejaVu Sans\" size=\"9\" cp=\"1252\" mtong=\"English\" en=\"English\" />\r\n"
                      "<lang clcd=\"ja-JP\" lgcd=\"ja\" lcid=\"0411\" lang=\"0011\" langid=\"0011\" charset=\"0\" "
                      "font=\"DejaVu Sans\" size=\"9\" cp=\"932\" mtong=\"Japanese\" en=\"Japanese\" />\r\n"
                      "</language>\r\n");
        // Nobody is there to press a button, so the handler notes the box and answers at once. It
        // reads boxAnswer_ when the box comes up, which lets a test set the answer after
        // NewManager.
        win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString& Caption, win::UINT Flags) {
            boxes_.push_back({Text, Caption, Flags});
            return boxAnswer_;
        });
    }

    void TearDown() override
    {
        // The handler captures this fixture, so it is taken out before the fixture ends. The
        // manager goes next, because it was given the bare language_ pointer and the window
        // handle.
        win::SetMessageBoxHandler(nullptr);
        manager_.reset();
        language_.reset();
        if (window_)
            win::DestroyWindow(window_);
        IEFileFixture::TearDown();
    }

    // A manager of the bundle's PC with the viewer's language as Selection, its job run at
    // once in place of the progress window.
    TLxImportExportManager* NewManager(IEBundle& B, const TLxLanguageSelection& Selection = kIELanguage)
    {
        // The PC is entered before the window and the registry value are made, as both are meant
        // for this bundle's PC and not for the one entered before.
        Enter(B);
        // With manager_ empty, a message that still reaches the old window falls through to
        // DefWindowProc instead of a manager that is going away.
        manager_.reset();
        // The dialog's window, in the session of the bundle's PC.
        if (window_)
            win::DestroyWindow(window_);
        win::WindowParams params;
        params.className = QStringLiteral("TKesLxReaderImpExp");
        // The window exists before its manager does, as the manager's constructor takes the
        // handle. Messages that arrive while the window is being created therefore find manager_
        // empty, which is why both branches test it first.
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (manager_ && m.msg == KesMsgLxIEFileMessage())
                return manager_->HandleIEFileMessage(m.wParam, m.lParam);
            // Registered message numbers are known at run time only, so they are compared one by
            // one and cannot be case labels. The returned value is the window's answer to the
            // message.
            if (manager_ && m.msg == win::RegisterWindowMessage(QStringLiteral("WM_LXDBCONV_RESMESSAGE")) && m.wParam == 108)
                return manager_->HandleOldVersionQuestion();
            return win::DefWindowProc(m);
        };
        window_ = win::CreateWindow(params);
        // EXPECT and not ASSERT in this method: a failing ASSERT returns without a value, which
        // does not compile in a function that returns a pointer.
        EXPECT_NE(window_, 0u);
        // The value names a program inside prog_, the folder whose language subfolder SetUp
        // filled. It is written before the language list is loaded.
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                          prog_ + QStringLiteral("lxreader"));
        language_ = std::make_unique<TLxLanguageManager>();
        EXPECT_TRUE(language_->Load(0, kIELanguage, 3));
        // The manager gets a bare pointer to the language list, so language_ must outlive it. That
        // holds here because the old manager was reset above, before language_ was replaced.
        manager_ = std::make_unique<TLxImportExportManager>(window_, language_.get(), 0);
        manager_->Selection = Selection;
        // The step runs inside the call, so Export and Import come back with the job behind them
        // and a test can check files and boxes on the next line.
        manager_->OnRunWithProgress = [](TLxImportExportManager* M, const QString&, const QString&, const QString&) {
            M->JobStep(0);
            return true;
        };
        // The callback serves two purposes: with Ask set it is the cancel question and Cancelled
        // carries the answer back; otherwise it reports progress, and setting Cancelled stands for
        // a press of the Cancel button.
        manager_->Progress = [this](bool Ask, int, int, int, int, const QString& Text, bool& Cancelled) {
            if (Ask) {
                asked_.append(Text);
                // The markers have to be looked at while the question is open, since the answer
                // makes the manager remove one or both. The first of the pair is the marker for
                // false, the second the one for true.
                markersWhileAsked_ = {QFile::exists(KesGetIEFileMarkerName(window_, false)),
                                      QFile::exists(KesGetIEFileMarkerName(window_, true))};
                Cancelled = cancelAnswer_;
                return;
            }
            if (!Text.isEmpty())
                texts_.append(Text);
            if (pressCancelAt_ && Text == pressCancelAt_) {
                // Cleared at the first match, so the button is pressed once even if the same text
                // is reported again. A test that wants a second press has to set it anew.
                pressCancelAt_ = nullptr;
                Cancelled = true;
            }
        };
        // Boxes of an earlier manager no longer count after this. texts_ and asked_ are kept, so a
        // test that counts questions over several managers clears asked_ itself.
        boxes_.clear();
        return manager_.get();
    }

    // The ten low bits, one for each kind of item.
    static constexpr std::uint16_t kAllKinds = 0x3FF;

    QString prog_;
    win::HWND window_ = 0;
    std::unique_ptr<TLxLanguageManager> language_;
    std::unique_ptr<TLxImportExportManager> manager_;
    std::vector<Box> boxes_;
    int boxAnswer_ = win::IDOK;
    QStringList texts_;
    QStringList asked_;
    bool cancelAnswer_ = false;
    // Points at a string literal of the test, so nothing has to be freed; null means that Cancel
    // is not pressed.
    const char16_t* pressCancelAt_ = nullptr;
    std::pair<bool, bool> markersWhileAsked_;
};

TEST(IEFileMessageDecodeTest, TheProgramsSeparateMessagesAndTheCombinedFormReadAlike)
{
    // The expected fields of one decoded message. In cancel, total, position and target, -1 means
    // that the message says nothing about them, which keeps them apart from a real 0.
    struct Case {
        win::WPARAM w;
        win::LPARAM l;
        int kind;
        int step, result;
        std::uint32_t endState;
        int cancel;
        std::int64_t total, position, target;
    };
    // The top two bits of w choose the kind: 01 is a status, 10 a total, 11 a progress. In a
    // status the low part is the step, so 0x400007D2 gives 0x7D2 = 2002, while 0x41000000 turns
    // cancelling on and 0x42000000 turns it off. Its l splits too: 0x3000000 | 3101 gives end
    // state 0x3000000 and result 3101. The last row has all 30 lower bits set, the largest
    // position that fits beside the kind.
    const Case cases[] = {
        {0, 0, iemkCANCEL, 0, 0, 0, -1, -1, -1, -1},
        {0x400007D2, 0, iemkSTATUS, 2002, 0, 0, -1, -1, -1, -1},
        {0x40000000, 2102, iemkSTATUS, 0, 2102, 0, -1, -1, -1, -1},
        {0x40000000, 0x1000000, iemkSTATUS, 0, 0, 0x1000000, -1, -1, -1, -1},
        {0x41000000, 0, iemkSTATUS, 0, 0, 0, 1, -1, -1, -1},
        {0x42000000, 0, iemkSTATUS, 0, 0, 0, 0, -1, -1, -1},
        // One message holding all of it: step, cancel flag, result and end state.
        {0x41000BB8, 0x3000000 | 3101, iemkSTATUS, 3000, 3101, 0x3000000, 1, -1, -1, -1},
        {0x80000000, 250, iemkTOTAL, 0, 0, 0, -1, 250, -1, -1},
        {0xC0000000 | 0x3FFFFFFF, 99, iemkPROGRESS, 0, 0, 0, -1, -1, 0x3FFFFFFF, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.w, 16).toStdString());
        // A fresh message for each row, so a field left untouched by the decoder cannot show a
        // value of the row before.
        TKesIEFileMessage m;
        EXPECT_EQ(KesDecodeIEFileMessage(c.w, c.l, m), c.kind);
        EXPECT_EQ(m.Step, c.step);
        EXPECT_EQ(m.ResultCode, c.result);
        EXPECT_EQ(m.EndState, c.endState);
        EXPECT_EQ(m.CancelEnable, c.cancel);
        EXPECT_EQ(m.Total, c.total);
        EXPECT_EQ(m.Position, c.position);
        EXPECT_EQ(m.Target, c.target);
    }
}

TEST(ExportSizeTextTest, GigabytesHaveTwoDecimalsRoundedHalfToEven)
{
    EXPECT_EQ(KesFormatGigabytes(1), QStringLiteral("2.00"));
    EXPECT_EQ(KesFormatGigabytes(2004999999), QStringLiteral("2.00"));
    EXPECT_EQ(KesFormatGigabytes(2005000000), QStringLiteral("2.00"));
    EXPECT_EQ(KesFormatGigabytes(2015000000), QStringLiteral("2.02"));
    EXPECT_EQ(KesFormatGigabytes(1234567890123), QStringLiteral("1,234.57"));
}

TEST_F(ImportExportManagerTest, DataMovesToAnotherPCAsZipAndAsMergedFileAndOlderManualsAreAskedAbout)
{
    // IEMODEL will meet version B on the second PC and so bring up the question about older
    // manuals. IENEW is on no other PC and has to arrive in any case.
    InstallManual(*a_, QStringLiteral("IEMODEL"), QStringLiteral("A"));
    InstallManual(*a_, QStringLiteral("IENEW"), QStringLiteral("A"));
    Enter(*a_);
    MakeUserData(QStringLiteral("A"));
    TLxImportExportManager* a = NewManager(*a_);
    ASSERT_TRUE(a->LoadExportData(window_));
    EXPECT_EQ(a->GetCount(ieikFUZZY), 2);
    EXPECT_EQ(a->GetCount(ieikCHECK), 3);
    EXPECT_EQ(a->GetCount(ieikBMARK), 1);
    EXPECT_EQ(a->GetCount(ieikMEMO), 1);
    EXPECT_EQ(a->GetCount(ieikMANUAL), 2);
    EXPECT_EQ(a->ExportExtension(), QStringLiteral(".en.xpk"));

    const QString zip = ScratchFolder() + QStringLiteral("/a.en.xpk");
    const QString merged = ScratchFolder() + QStringLiteral("/a-merged.en.xpk");
    // Type 2 writes the zip form and type 1 the merged one. Both come from the same manager, which
    // shows that a finished export leaves it ready for another.
    for (const auto& [file, type] : {std::pair{zip, 2}, std::pair{merged, 1}}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(a->Export(window_, file, type, true, kAllKinds));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_.back().text, QStringLiteral("The export is finished."));
        EXPECT_EQ(boxes_.back().caption, QStringLiteral("Folvane Viewer - Export User Data"));
        // Each round expects exactly one box, so the first round's must not be left for the
        // second.
        boxes_.clear();
        int kind = -1;
        ASSERT_TRUE(TLxXpkFile::GetFileType(file, kind));
        EXPECT_EQ(kind, type == 2 ? meftZIP : meftXPK2G);
        // An empty WorkFolder shows that the export has let go of its working folder.
        EXPECT_TRUE(a->WorkFolder.isEmpty());
    }
    EXPECT_TRUE(texts_.contains(QStringLiteral("Exporting the manuals...")));
    EXPECT_FALSE(QFile::exists(KesGetIEFileMarkerName(window_, false)));

    // B holds a newer IEMODEL already: the import asks, and No keeps it.
    IEBundle* b = Bundle(MakeRoot(QStringLiteral("B")));
    InstallManual(*b, QStringLiteral("IEMODEL"), QStringLiteral("B"));
    TLxImportExportManager* bm = NewManager(*b);
    QString asked;
    bm->OnAskOldVersions = [&](const QString& List) {
        asked = List;
        return false;
    };
    // Loading reads what the file offers, so the counts can be checked before Import brings
    // anything over.
    ASSERT_TRUE(bm->LoadImportFile(window_, zip));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(bm->GetCount(ieikCHECK), 3);
    EXPECT_EQ(bm->GetCount(ieikMANUAL), 2);
    EXPECT_EQ(bm->Manuals->GetCount(), 2);
    // The streamed text is evaluated on failure only. It tests for an empty list first, because
    // back() on an empty vector is undefined.
    ASSERT_TRUE(bm->Import(window_, kAllKinds, true, true))
        << (boxes_.empty() ? std::string() : boxes_.back().text.toStdString())
        << ietest::Read(KesGetIOManager()->GetImportExportLogFileName()).toStdString();
    // One box in all: the question about older manuals went to OnAskOldVersions and not to the
    // message box handler.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_.back().text, QStringLiteral("The import is finished."));
    EXPECT_TRUE(asked.contains(QStringLiteral("IEMODEL"))) << asked.toStdString();
    EXPECT_TRUE(asked.startsWith(QStringLiteral("- "))) << asked.toStdString();
    Enter(*b);
    // After No, B still has its own version B, and version A was not put beside it.
    EXPECT_TRUE(QFile::exists(ManualFile(QStringLiteral("IEMODEL"), QStringLiteral("B"), QStringLiteral("-T.osql"))));
    EXPECT_FALSE(QFile::exists(ManualFile(QStringLiteral("IEMODEL"), QStringLiteral("A"), QStringLiteral("-T.osql"))));

    // C takes the merged file whole.
    IEBundle* c = Bundle(MakeRoot(QStringLiteral("C")));
    // This manager gets no OnAskOldVersions, as C starts without manuals and has nothing newer to
    // keep.
    TLxImportExportManager* cm = NewManager(*c);
    ASSERT_TRUE(cm->LoadImportFile(window_, merged));
    ASSERT_TRUE(cm->Import(window_, kAllKinds, true, true))
        << ietest::Read(KesGetIOManager()->GetImportExportLogFileName()).toStdString();
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().text, QStringLiteral("The import is finished."));

    // What A had is on both PCs, with every data file.
    const auto trees = [this](IEBundle& B) {
        // KesGetIOManager is asked after Enter, so that the file names are those of the PC in
        // question. The three lists are joined in a fixed order, which makes the results of two
        // PCs comparable.
        Enter(B);
        TLxFovIOManager* io = KesGetIOManager();
        TLxCheckListTreeCollection checks;
        TLxBookmarkTreeCollection bookmarks;
        TLxCommentTreeCollection comments;
        return Captions(checks, io->GetChecklistFileName(false, 0), QStringLiteral("checklist"))
               + Captions(bookmarks, io->GetBookmarkFileName(false, 0), QStringLiteral("bookmark"))
               + Captions(comments, io->GetMemoFileName(false, 0), QStringLiteral("memo"));
    };
    const QStringList fromA = trees(*a_);
    // Three check lists, one bookmark and one memo. Without this check, empty lists on all the PCs
    // would compare equal and the test would pass with nothing moved.
    ASSERT_EQ(fromA.size(), 5);
    for (IEBundle* pc : {b, c}) {
        // The call also enters pc, and the two checks after it read that PC's folders, so it has
        // to come first.
        EXPECT_EQ(trees(*pc), fromA);
        // The data files come under names of this PC.
        EXPECT_TRUE(ietest::Tree(KesGetIOManager()->GetChecklistFolder(false, false, false, 0)).values().contains(
            QByteArray("<chkdata>A</chkdata>")));
        EXPECT_TRUE(QFile::exists(ManualFile(QStringLiteral("IENEW"), QStringLiteral("A"), QStringLiteral("-T.osql"))));
    }
    Enter(*c);
    // Here version A of IEMODEL did arrive, unlike on B, where the answer was No.
    EXPECT_TRUE(QFile::exists(ManualFile(QStringLiteral("IEMODEL"), QStringLiteral("A"), QStringLiteral("-T.osql"))));
}

TEST_F(ImportExportManagerTest, AnImportFileIsCheckedForItsDescriptionAndLanguage)
{
    const QString en = QStringLiteral("0009");
    const QString two = QStringLiteral("FFFF-0009.0011");
    const QString reversed = QStringLiteral("FFFF-0011.0009");
    const TLxLanguageSelection english = kIELanguage;
    // The same pair that "FFFF-0009.0011" spells in hexadecimal: the main value, then the two
    // languages in order.
    const TLxLanguageSelection pair = {0xFFFF, 0x0009, 0x0011};
    const QString items = QStringLiteral("<items check=\"2\" />");
    const QString manual7 = QStringLiteral("<manuals><fol2 id=\"3\" langid=\"0009\" model=\"M\" ver=\"A\" disp=\"M\" "
                                           "title=\"T\" file=\"m.fol\" src=\"m.fol\" auther=\"0\" docclass=\"7\" "
                                           "media=\"0\" /></manuals>");
    // multi and body are put into the description file; viewer and answer set up the importing
    // side; loaded and box are what must come out.
    struct Case {
        const char* what;
        QString multi;
        QString body;
        TLxLanguageSelection viewer;
        int answer;
        bool loaded;
        const char* box; // the final message or the question
    };
    // The answers are chosen to expose a wrong path. Rows that must load without a question answer
    // Cancel, so an unexpected question would stop the load. Rows that must be refused for good
    // answer OK, so the refusal cannot come from the answer.
    const Case cases[] = {
        {"the viewer's language", en, items, english, win::IDOK, true, nullptr},
        {"a reversed pair", reversed, items, pair, win::IDCANCEL, true, nullptr},
        {"the viewer's second language", QStringLiteral("0011"), items, pair, win::IDCANCEL, true, nullptr},
        {"another language, OK", QStringLiteral("0011"), items, english, win::IDOK, true,
         "The export file is in Japanese, not in the language shown now.\r\nDo you want to import it all the same?"},
        {"another pair, Cancel", two, items, english, win::IDCANCEL, false,
         "The export file is in English and Japanese, not in the languages shown now.\r\nDo you want to import it all the "
         "same?"},
        {"a language not in the list", QStringLiteral("0407"), items, english, win::IDOK, false,
         "The export file is of a language that this PC does not have."},
        {"a manual of class 7 only", en, manual7 + QStringLiteral("<items />"), english, win::IDOK, false,
         "The export file holds nothing that can be imported."},
        {"no items", en, QString(), english, win::IDOK, false,
         "The file is not an export file of Folvane Viewer, or it is damaged."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = ScratchFolder() + QStringLiteral("/desc%1/").arg(++n);
        // langid stays 9 in all the rows, so the language found comes from multi: with multi 0011
        // the question names Japanese and not English.
        ietest::Write(folder + QStringLiteral("xpkdata.xml"),
                      (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<fovdbf fid=\"x\">\r\n<fovinfo langid=\"9\" "
                                      "multi=\"%1\" time=\"0\" cpu=\"pc\" usr=\"me\" file=\"a.xpk\" />\r\n%2\r\n</fovdbf>\r\n")
                           .arg(c.multi, c.body))
                          .toUtf8());
        const QString file = ScratchFolder() + QStringLiteral("/desc%1.xpk").arg(n);
        ASSERT_TRUE(TLxXpkFile::CompressDir(file, meftZIP, folder, true));
        TLxImportExportManager* m = NewManager(*a_, c.viewer);
        boxAnswer_ = c.answer;
        EXPECT_EQ(m->LoadImportFile(window_, file), c.loaded);
        if (c.box) {
            // The size is asserted first, as front() on an empty vector is undefined.
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_.front().text, QString::fromUtf8(c.box));
        } else {
            EXPECT_TRUE(boxes_.empty());
        }
        // The unpacked folder is kept after a successful load, where Import still needs it, and is
        // gone after a refused one.
        EXPECT_EQ(m->WorkFolder.isEmpty(), !c.loaded);
    }
    // A file that is no export file, and one that is missing.
    const QString other = ScratchFolder() + QStringLiteral("/other.xpk");
    ietest::Write(other, "not an export");
    // The two files fail differently: one can be opened but has neither form of an export file,
    // the other cannot be read at all, and each has its own message.
    for (const QString& file : QStringList{other, ScratchFolder() + QStringLiteral("/missing.xpk")}) {
        TLxImportExportManager* m = NewManager(*a_);
        EXPECT_FALSE(m->LoadImportFile(window_, file));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_.front().text, file == other ? QStringLiteral("The file is not an export file of Folvane Viewer, or it is damaged.")
                                                     : QStringLiteral("The export file cannot be read."));
    }
}

TEST_F(ImportExportManagerTest, CancelYesStopsTheProgramAndNoOnlyLetsItGoOn)
{
    Enter(*a_);
    MakeUserData(QStringLiteral("A"));
    const QString file = ScratchFolder() + QStringLiteral("/cancel.xpk");

    // No: while the question is open the program waits on the wait marker; then only
    // that marker goes and the export ends.
    TLxImportExportManager* m = NewManager(*a_);
    ASSERT_TRUE(m->LoadExportData(window_));
    // Set after LoadExportData, so the press falls into the export itself, when the job reports
    // the check lists.
    pressCancelAt_ = u"Exporting the check lists...";
    cancelAnswer_ = false;
    EXPECT_TRUE(m->Export(window_, file, 2, true, KesKindBit(ieikCHECK)));
    EXPECT_EQ(asked_, QStringList{QStringLiteral("Do you want to cancel the export?")});
    EXPECT_EQ(markersWhileAsked_, std::make_pair(true, true));
    // The end state of a job that ran to its end; the cancelled run below ends with 0x2000000.
    EXPECT_EQ(m->EndState, 0x1000000u);
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().text, QStringLiteral("The export is finished."));

    // Yes: both markers go, the program ends cancelled and writes no file.
    QFile::remove(file);
    // NewManager does not empty asked_, so without this the count below would be 2.
    asked_.clear();
    m = NewManager(*a_);
    ASSERT_TRUE(m->LoadExportData(window_));
    // The first run cleared this when it pressed Cancel, so it is set again.
    pressCancelAt_ = u"Exporting the check lists...";
    cancelAnswer_ = true;
    EXPECT_FALSE(m->Export(window_, file, 2, true, KesKindBit(ieikCHECK)));
    EXPECT_EQ(asked_.size(), 1);
    EXPECT_EQ(m->EndState, 0x2000000u);
    EXPECT_TRUE(m->Cancelled);
    // The first run's file was removed above, so a file found here could only come from the
    // cancelled run.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(KesGetIEFileMarkerName(window_, false)));
    EXPECT_FALSE(QFile::exists(KesGetIEFileMarkerName(window_, true)));
}

TEST_F(ImportExportManagerTest, TheSizeEstimateSumsTheChosenKindsFilesAndCountsMissingOnes)
{
    InstallManual(*a_, QStringLiteral("IEMODEL"), QStringLiteral("A"));
    Enter(*a_);
    MakeUserData(QStringLiteral("A"));
    TLxImportExportManager* m = NewManager(*a_);
    ASSERT_TRUE(m->LoadExportData(window_));
    TLxFovIOManager* io = KesGetIOManager();
    // QFileInfo gives 0 for a file that does not exist, so a wrong name would lower the expected
    // sum without any error. The ASSERT on manual below catches the case where all four names are
    // wrong.
    const auto size = [](const QString& File) { return QFileInfo(File).size(); };
    const QString folder = io->GetChecklistFolder(false, false, true, 0);
    const qint64 checks = size(io->GetChecklistFileName(true, 0)) + size(folder + QStringLiteral("CLP-A1.xml"))
                          + size(folder + QStringLiteral("CLP-A2.xml"));
    qint64 manual = 0;
    for (const char* extension : {".oxml", "-T.osql", "-C.osql", "-F.osql"})
        manual += size(ManualFile(QStringLiteral("IEMODEL"), QStringLiteral("A"), QLatin1String(extension)));
    ASSERT_GT(manual, 0);
    struct Case {
        const char* what;
        std::uint16_t kinds;
        qint64 total;
        qint64 items;
        qint64 missing;
    };
    // The check lists give 3 items. The manual adds the sizes of its four files but counts as one
    // item, hence 3 + 1 = 4.
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0},
        {"check lists", KesKindBit(ieikCHECK), checks, 3, 0},
        {"check lists and the manual", std::uint16_t(KesKindBit(ieikCHECK) | KesKindBit(ieikMANUAL)), checks + manual, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLxXpkFileCheckExportSize check(m, c.kinds, true);
        // Called directly, so the counting is over when it returns and Published holds the final
        // numbers.
        check.Execute();
        EXPECT_TRUE(check.Finished());
        const auto counters = check.Published();
        EXPECT_EQ(counters.TotalSize, c.total);
        EXPECT_EQ(counters.ItemCount, c.items);
        EXPECT_EQ(counters.MissingCount, c.missing);
    }
    // A manual whose databases are gone counts them as missing.
    QFile::remove(ManualFile(QStringLiteral("IEMODEL"), QStringLiteral("A"), QStringLiteral("-C.osql")));
    // The manager loaded its list before the file was removed, so the manual is still chosen and
    // its one lost database is counted.
    TLxXpkFileCheckExportSize check(m, KesKindBit(ieikMANUAL), true);
    check.Execute();
    EXPECT_EQ(check.Published().MissingCount, 1);
    // A cancel stops at the next hand-over.
    TLxXpkFileCheckExportSize stopped(m, kAllKinds, true);
    // The cancel is set before the run starts, so Execute stops before any size is published and
    // the total stays 0 although all kinds were chosen.
    stopped.SetCancel();
    stopped.Execute();
    EXPECT_TRUE(stopped.Stopped());
    EXPECT_EQ(stopped.Published().TotalSize, 0);
}

} // namespace
