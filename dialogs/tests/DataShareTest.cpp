// The data-share settings as a form in the test's own process, over real folders: the
// size summing, the folder comparison, the write test, the byte texts and the in-use
// test; then the rules OK applies to a share path, with network folders reached through
// sshfs mounts of folders of the test, a stand-in service window and a viewer window
// that answers for its PDF windows.

#include "IOManagerTest.h"
#include "SshfsShare.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "DSChkMsgBox.h"
#include "DataShareCheck.h"
#include "DataShareUnit.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolOwnerFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclCheckLst.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <thread>

namespace {

// A window that keeps the size reports posted to it.
struct ReportWindow {
    // The window procedure captures this, so the object must stay where it was built, neither
    // copied nor moved, until the destructor has destroyed the window.
    ReportWindow()
    {
        // Both messages come through the same queue: size reports are kept in the order they
        // arrive, with wParam 1 for the final report and 0 for progress, and WM_USER is the mark
        // that Drain waits for.
        win::WindowParams params;
        params.className = QStringLiteral("SizeReports");
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == KesMsgThreadUpdateDiskSize())
                reports << int(m.wParam);
            else if (m.msg == win::WM_USER)
                fence = true;
            return win::DefWindowProc(m);
        };
        handle = win::CreateWindow(params);
    }
    ~ReportWindow() { win::DestroyWindow(handle); }
    // Every report posted before now has arrived.
    bool Drain()
    {
        // The mark is cleared before it is posted, so an earlier Drain cannot satisfy this one.
        // Posted messages are handled in order, so once the mark is seen the earlier reports have
        // been handled too. Call it after the posting thread has ended, or a later report can
        // still be on its way.
        fence = false;
        win::PostMessage(handle, win::WM_USER, 0, 0);
        return WaitUntil([this] { return fence; }, kWaitMs, WaitPump::Messages);
    }
    win::HWND handle = 0;
    QList<int> reports;
    bool fence = false;
};

class DataShareCheckTest : public FolvaneIOManagerTest {
protected:
    // The returned path ends in a slash, and the tests append file names to it directly. The
    // folder is created with its parents, and one that is already there is kept.
    QString Folder(const QString& Name)
    {
        const QString folder = ScratchFolder() + u'/' + Name + u'/';
        QDir().mkpath(folder);
        return folder;
    }
};

TEST_F(DataShareCheckTest, SizesAreShownInWholeUnitsWithTheUsersSeparator)
{
    // The expected texts are built with the separator of the machine that runs the test, and with
    // a comma where its locale has none.
    const QString sep = QLocale::system().groupSeparator().isEmpty() ? QStringLiteral(",") : QLocale::system().groupSeparator();
    // The sizes sit on both sides of each change of unit: a unit is kept up to 9999 and gives way
    // at 10000, in steps of 1000, not 1024. The rest is cut off, not rounded: 9999999 bytes are
    // 9999.999 KB and must read 9,999KB, and 12345678901234 bytes read 12TB.
    const struct {
        std::int64_t size;
        QString text;
    } cases[] = {
        {0, QStringLiteral("0Byte")},
        {9999, QStringLiteral("9") + sep + QStringLiteral("999Byte")},
        {10000, QStringLiteral("10KB")},
        {9999999, QStringLiteral("9") + sep + QStringLiteral("999KB")},
        {10000000, QStringLiteral("10MB")},
        {9999999999LL, QStringLiteral("9") + sep + QStringLiteral("999MB")},
        {10000000000LL, QStringLiteral("10GB")},
        {12345678901234LL, QStringLiteral("12TB")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KesFormatByteSize(c.size), c.text) << c.size;
}

TEST_F(DataShareCheckTest, TheSumCountsFilesAndSixteenBytesAFolderAndEndsWithOneFinalReport)
{
    const QString empty = Folder(QStringLiteral("empty"));
    const QString folders = Folder(QStringLiteral("folders"));
    for (const char* sub : {"a", "b", "c"})
        QDir().mkpath(folders + QLatin1String(sub));
    // Three levels with a file in each, so a sum that stops at the top folder or one level below
    // it comes out too small.
    const QString files = Folder(QStringLiteral("files"));
    QDir().mkpath(files + QStringLiteral("sub/deeper"));
    WriteFile(files + QStringLiteral("one.pdf"), QByteArray(1000, 'x'));
    WriteFile(files + QStringLiteral("sub/two.xml"), QByteArray(250, 'y'));
    WriteFile(files + QStringLiteral("sub/deeper/three"), QByteArray(7, 'z'));
    // A link to a folder is an entry of its own; what it points to is not summed.
    ASSERT_TRUE(QFile::link(files + QStringLiteral("sub"), files + QStringLiteral("again")));

    // The summed folder itself costs nothing, so the empty one gives 0 and three empty subfolders
    // give 3 * 16 = 48. In the last tree the files make 1257 bytes, and sub, deeper and the link
    // again add 16 each, which makes 1305. Following the link would count the contents of sub
    // twice.
    const struct {
        QString folder;
        std::int64_t total;
    } cases[] = {{empty, 0}, {folders, 48}, {files, 1000 + 250 + 7 + 3 * 16}};
    for (const auto& c : cases) {
        ReportWindow window;
        TLxDatabaseSizeChecker checker;
        // One report in an hour: the first entry's progress, then only the end.
        checker.ReportIntervalMs = 3600 * 1000;
        checker.Start(window.handle, c.folder);
        ASSERT_TRUE(checker.WasStarted());
        // The thread has to end before Drain posts its mark. Otherwise the final report could be
        // queued behind the mark and be missed by the checks below.
        checker.WaitFor();
        ASSERT_TRUE(window.Drain());
        EXPECT_EQ(checker.GetTotal(), c.total) << c.folder.toStdString();
        ASSERT_FALSE(window.reports.isEmpty()) << c.folder.toStdString();
        // Exactly one final report, and nothing after it: a receiver may take the 1 as the end of
        // the sum.
        EXPECT_EQ(window.reports.count(1), 1) << c.folder.toStdString();
        EXPECT_EQ(window.reports.last(), 1) << c.folder.toStdString();
        // Progress is optional, since an empty folder has no first entry to report, but with the
        // interval of an hour a second progress report would mean the interval is ignored.
        EXPECT_LE(window.reports.count(0), 1) << c.folder.toStdString();
    }

    // Nothing starts for a missing folder or window, and a checker starts once.
    ReportWindow window;
    TLxDatabaseSizeChecker missing;
    missing.Start(window.handle, ScratchFolder() + QStringLiteral("/gone/"));
    // The handle belongs to no window of the test, while the folder exists, so here the window
    // alone is the reason not to start. The call before has it the other way round.
    missing.Start(0x7fff0001, empty);
    EXPECT_FALSE(missing.WasStarted());
}

TEST_F(DataShareCheckTest, ACheckerStoppedWhileItSumsPostsNoFinalReport)
{
    const QString folder = Folder(QStringLiteral("tree"));
    for (int i = 0; i < 20; ++i)
        WriteFile(folder + QStringLiteral("file%1").arg(i), "data");
    ReportWindow window;
    // Holding the lock keeps the summing thread at its start, which makes the stop arrive before
    // any folder is read, whatever the timing of the threads.
    TLxDatabaseSizeChecker checker;
    // The thread waits for the checker's lock before it reads its folder.
    checker.Lock();
    checker.Start(window.handle, folder);
    // Stop returns after the summing thread has finished, and that thread waits for the lock held
    // here. Calling Stop on this thread would therefore block for good, so a second thread calls
    // it.
    std::thread stopper([&] { checker.Stop(); });
    // The lock is released once the stop request is visible. Unlocking earlier would let the
    // thread sum the whole folder and post its final report before it learns of the stop.
    ASSERT_TRUE(WaitUntil([&] { return checker.GetTerminated(); }, kWaitMs));
    checker.Unlock();
    stopper.join();
    EXPECT_TRUE(checker.GetFinished());
    ASSERT_TRUE(window.Drain());
    EXPECT_FALSE(window.reports.contains(1));
    // Twenty files of four bytes would make 80, so a smaller total shows that the sum was cut
    // short.
    EXPECT_LT(checker.GetTotal(), 20 * 4);
}

TEST_F(DataShareCheckTest, TreesCompareAlikeFromTheirFirstCommonEntryOn)
{
    const QString a = Folder(QStringLiteral("a"));
    QDir().mkpath(a + QStringLiteral("Folvane Database/database/pdf"));
    WriteFile(a + QStringLiteral("Folvane Database/folowner.xml"), "owner");
    WriteFile(a + QStringLiteral("Folvane Database/database/index.osql"), "index");
    WriteFile(a + QStringLiteral("Folvane Database/database/pdf/m.pdf"), "pdf");
    // From ends in a slash, so the added dot names the contents of the folder, hidden entries
    // included. Without it cp would put a folder inside To, as To already exists. The option -a
    // also keeps the modification times.
    auto copy = [&](const QString& From, const QString& To) {
        QDir().mkpath(To);
        return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), From + QStringLiteral("."), To}) == 0;
    };
    const QString same = ScratchFolder() + QStringLiteral("/same/");
    ASSERT_TRUE(copy(a, same));
    const QString differs = ScratchFolder() + QStringLiteral("/differs/");
    ASSERT_TRUE(copy(a, differs));
    // The new text has 13 bytes where the original has 5, and it lies below the common top folder,
    // so a comparison that stops at the first matching name would wrongly call the trees alike.
    WriteFile(differs + QStringLiteral("Folvane Database/database/index.osql"), "another index");
    const QString other = Folder(QStringLiteral("other"));
    WriteFile(other + QStringLiteral("notes.txt"), "notes");
    const QString emptyShare = Folder(QStringLiteral("emptyshare"));
    QDir().mkpath(emptyShare + QStringLiteral("Folvane Database"));

    // The left side is the full tree in every case. The second case starts one level lower on the
    // right, so the comparison has to find the entry where both trees meet before it goes on in
    // step. The empty database folder shares its name with the left side and still must not count
    // as a copy.
    const struct {
        const char* what;
        QString b;
        bool same;
    } cases[] = {
        {"a copy", same, true},
        {"a copy of the tree below", same + QStringLiteral("Folvane Database/"), true},
        {"a tree that differs after the common entry", differs, false},
        {"a folder of other entries", other, false},
        {"a new share's empty database folder", emptyShare, false},
        {"an empty folder", Folder(QStringLiteral("nothing")), false},
        {"a missing folder", ScratchFolder() + QStringLiteral("/gone/"), false},
    };
    for (const auto& c : cases) {
        // A new comparer for each case, so no entries of an earlier comparison are left in its
        // lists.
        TLxDatabaseSharePathComparer comparer(100);
        EXPECT_EQ(comparer.IsSameContents(a, c.b), c.same) << c.what;
    }
    // Each tree is read only up to its limit.
    TLxDatabaseSharePathComparer small(2);
    small.IsSameContents(a, same);
    EXPECT_EQ(small.GetA().size(), 4u);
    EXPECT_EQ(small.GetB().size(), 2u);
}

TEST_F(DataShareCheckTest, TheWriteTestLeavesNothingAndFailsOnAReadOnlyFolder)
{
    const QString writable = Folder(QStringLiteral("writable"));
    const QString readOnly = Folder(QStringLiteral("readonly"));
    // Without the owner's write bit the folder can be listed and entered, but no file can be made
    // in it.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    // The file name may be given or left empty, and the test has to clean up after itself either
    // way. The missing folder has to fail and must not be created on the way.
    const struct {
        QString folder;
        QString name;
        bool writes;
    } cases[] = {
        {writable, QStringLiteral(".PC-1234"), true},
        {writable, QString(), true},
        {readOnly, QStringLiteral(".PC-1234"), false},
        {ScratchFolder() + QStringLiteral("/gone/"), QString(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OstTestFolderWrite(c.folder, c.name, 1, 10, 0), c.writes) << c.folder.toStdString();
        EXPECT_TRUE(QDir(c.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << c.folder.toStdString();
    }
    // The target folders were checked in the loop. The test also goes through the temporary
    // folder, where its files have $$ in their names, so that folder is searched for them.
    EXPECT_TRUE(QDir(win::GetTempPath()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("$$")).isEmpty())
        << "the file made in the temporary folder is gone too";
    // The write permission is given back so that no locked folder stays behind in the scratch
    // folder.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(DataShareCheckTest, AFolderWithAFileHeldOpenIsInUseAndKeepsItsName)
{
    const QString pdf = Folder(QStringLiteral("pdf"));
    WriteFile(pdf + QStringLiteral("manual.pdf"), "%PDF-1.4\n");
    // With nobody holding a file the answer is true, and the folder is back under its own name, as
    // the steps below still use the same path.
    EXPECT_TRUE(KesTryRenameFolder(pdf));
    EXPECT_FALSE(KesTryRenameFolder(ScratchFolder() + QStringLiteral("/gone")));
    {
        TestProcess reader;
        // The shell opens the file given as $1 on descriptor 3 and says so, then becomes cat. Cat
        // inherits the descriptor and waits for input, so the file stays open for as long as the
        // process runs.
        ASSERT_TRUE(reader.Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                             QStringLiteral("exec 3<\"$1\"; echo open; exec cat"),
                                                             QStringLiteral("sh"), pdf + QStringLiteral("manual.pdf")}));
        // Without waiting for the line, the rename could be tried before the shell has opened the
        // file, and the folder would look free.
        ASSERT_FALSE(reader.WaitForLine(QStringLiteral("open")).isEmpty());
        EXPECT_FALSE(KesTryRenameFolder(pdf));
        EXPECT_TRUE(QFileInfo::exists(pdf + QStringLiteral("manual.pdf")));
        // Checks that no second folder with pdf in its name is left: the refused attempt must not
        // strand the folder under a temporary name.
        EXPECT_EQ(QDir(ScratchFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter(QStringLiteral("pdf")),
                  QStringList{QStringLiteral("pdf")});
    }
    // The reader went out of scope with the block above, so the same folder has to count as free
    // again.
    EXPECT_TRUE(KesTryRenameFolder(pdf));

    // One move that never replaces.
    WriteFile(pdf + QStringLiteral("other.pdf"), "other");
    // The target exists, so the move fails, and the target's old contents are read back to prove
    // it. The last move in this test fails for the other reason: its source was moved away one
    // line before.
    EXPECT_FALSE(KesMoveFileSafe(pdf + QStringLiteral("manual.pdf"), pdf + QStringLiteral("other.pdf")));
    EXPECT_EQ(ReadFile(pdf + QStringLiteral("other.pdf")), QByteArray("other"));
    EXPECT_TRUE(KesMoveFileSafe(pdf + QStringLiteral("manual.pdf"), pdf + QStringLiteral("moved.pdf")));
    EXPECT_FALSE(KesMoveFileSafe(pdf + QStringLiteral("manual.pdf"), pdf + QStringLiteral("again.pdf")));
}

TEST_F(DataShareCheckTest, ADriveTellsItsRootKindAndSpace)
{
    TOstDriveInfo info;
    // None of the last three folders exists, so the answer has to come from the drive that would
    // hold them. That matters for a target folder that is yet to be created.
    ASSERT_TRUE(OstGetDriveInfo(ScratchFolder() + QStringLiteral("/not/yet/made"), info));
    EXPECT_EQ(info.Root, KesGetDriveRoot(ScratchFolder()));
    EXPECT_EQ(info.Kind, 3);
    EXPECT_GT(info.TotalBytes, 0u);
    EXPECT_LE(info.FreeBytes, info.TotalBytes);
    // The label starts with a value, so the check below shows that a failed call empties it and
    // does not leave the old text standing.
    QString label = QStringLiteral("stale");
    EXPECT_FALSE(OstGetVolumeLabel(QString(), label));
    EXPECT_TRUE(label.isEmpty());
}

// ---------------------------------------------------------------------------------------
// The dialog

class DataShareDialogTest : public FolvaneIOManagerTest {
protected:
    // Builds what the dialog talks to, before any dialog is opened: the local folders, the texts,
    // a service window with its mutex, a viewer window and a handler that answers message boxes.
    // The tests steer these through the fields at the end of the class.
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
        // The viewer's language, installed where the dialog library finds it.
        const QString app = ScratchFolder() + QStringLiteral("/app/");
        ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("language")));
        for (const char* name : {"language.xml", "0009.dat"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/") + QLatin1String(name),
                                    app + QStringLiteral("language/") + QLatin1String(name)));
        WriteFile(app + QStringLiteral("lxreader"), QByteArray());
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      app + QStringLiteral("lxreader")));
        language_ = std::make_unique<TLxLanguageManager>();
        ASSERT_TRUE(language_->Load(0, TLxLanguageSelection{9, 0, 0}, 3));
        // The tests compare boxes with texts looked up by key. If the texts were not loaded, empty
        // strings could match each other and the comparisons would prove nothing.
        ASSERT_FALSE(L("READDLG.DSHARE.NETERR.MSG3").isEmpty());

        win::WindowParams service;
        service.className = KesLXDataServerClassName;
        // The requests are told apart by parts of wParam: the high word 1 asks whether a change is
        // allowed, the low word 400 asks which kinds of data can be carried over. For 400 the
        // answer is the asked kinds cut down to carry_: asked 26 with carry_ 24 gives 24.
        service.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == KesMsgLxDatSrvRequest() && (m.wParam >> 16) == 1)
                return busy_;
            if (m.msg == KesMsgLxDatSrvExecute() && (m.wParam & 0xFFFF) == 400) {
                asked_ << int(m.lParam);
                return carry_ & m.lParam & 0xFFFF;
            }
            if (m.msg == KesMsgLxDatSrvExecute() && (m.wParam & 0xFFFF) == 300)
                return 3;
            return win::DefWindowProc(m);
        };
        service_ = win::CreateWindow(service);
        // The service's mark that it runs, as it holds it.
        serviceRuns_ = win::CreateMutex(false, KesLXDataServerClassName);
        win::WindowParams viewer;
        viewer.className = KesLXReaderClassName;
        viewer.visible = true;
        // The answer is the number of PDF windows the test pretends are open. The lParam of each
        // request is kept, so a test can tell a request to close from a plain count.
        viewer.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == KesMsgRequestCloseAcrobat()) {
                closeAsked_ << int(m.lParam);
                return pdfWindows_;
            }
            return win::DefWindowProc(m);
        };
        viewer_ = win::CreateWindow(viewer);
        // Message boxes return at once here, which lets a test call the OK handler directly
        // without a user. Each box takes the next entry of answers_, and the default answer of its
        // buttons once the list is empty.
        win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString& Caption, win::UINT Flags) {
            boxes_ << Text;
            EXPECT_EQ(Caption, QStringLiteral("Folvane Viewer"));
            // Runs before the answer is given, so a test can change the outside world while the
            // box is up, and the dialog finds the change when it looks again.
            if (onBox_)
                onBox_();
            return answers_.isEmpty() ? win::MessageBoxDefaultAnswer(Flags) : answers_.takeFirst();
        });
    }
    // The dialog goes first, while the windows and texts it uses still exist. The box handler
    // captures this and has to be removed before the fixture is gone. The mounts lie below the
    // scratch folder, so they are released before the base class tears down.
    void TearDown() override
    {
        CloseDialog();
        win::SetMessageBoxHandler(nullptr);
        win::DestroyWindow(service_);
        StopServiceMark();
        win::DestroyWindow(viewer_);
        share_.reset();
        FolvaneIOManagerTest::TearDown();
    }

    // May be called twice, by a test that takes the service away and again by TearDown: the
    // cleared handle makes the second call do nothing.
    void StopServiceMark()
    {
        if (serviceRuns_)
            win::CloseHandle(serviceRuns_);
        serviceRuns_ = nullptr;
    }
    QString L(const char* Key) const { return language_->GetText(QLatin1String(Key)); }

    // The dialog shown, its measurement done and the service asked.
    TKesLXReaderDataShare* OpenDialog(bool WaitForService = true)
    {
        dialog_ = std::make_unique<TKesLXReaderDataShare>(nullptr);
        dialog_->OwnerReadPauseMs = 10;
        dialog_->Init(viewer_, language_.get());
        dialog_->Show();
        EXPECT_TRUE(WaitUntil([&] { return dialog_->IsSizeKnown(); }, kWaitMs, WaitPump::Messages));
        if (WaitForService) {
            EXPECT_TRUE(WaitUntil([&] { return dialog_->IsServiceAllowing(); }, kWaitMs, WaitPump::Messages));
        }
        return dialog_.get();
    }
    void CloseDialog()
    {
        if (!dialog_)
            return;
        dialog_->Close();
        dialog_.reset();
    }
    // Sharing on over Path with the kinds checked, as a user sets it.
    void ShareOver(const QString& Path, TLxFolReferKinds Kinds)
    {
        if (!dialog_->grpSHARE->GetChecked())
            dialog_->grpSHARE->SetChecked(true);
        // A maximum length of 0 means no limit. With a limit in place the edit field could cut a
        // path that is too long, and the length rule behind OK would never see it.
        dialog_->edtSHARE->SetMaxLength(0);
        dialog_->edtSHARE->SetText(OstExcludeTrailingBackslash(Path));
        for (int i = 0; i < 5; ++i)
            dialog_->lstSHARE->SetChecked(i, (Kinds >> i) & 1);
        dialog_->UpdateControls(true);
    }
    // What OK says: the boxes it showed, and whether it closed the dialog with OK.
    QStringList PressOK()
    {
        boxes_.clear();
        dialog_->SetModalResult(vcl::mrNone);
        dialog_->btnOKClick();
        return boxes_;
    }
    bool Written() const { return dialog_->GetModalResult() == vcl::mrOk; }
    // A network folder of the test: a folder below the scratch folder, and its mount.
    QString NetworkFolder(const QString& Name)
    {
        if (!share_)
            share_ = std::make_unique<SshfsShare>();
        const QString folder = ScratchFolder() + QStringLiteral("/server/") + Name;
        QDir().mkpath(folder);
        const QString mount = share_->Mount(folder, ScratchFolder() + QStringLiteral("/client"));
        return mount.isEmpty() ? QString() : mount + u'/';
    }
    // An owner file as another PC (or another version) writes it.
    void WriteForeignOwner(const QString& Folder, int Ver, bool CanShare)
    {
        QDir().mkpath(Folder);
        WriteFile(Folder + QStringLiteral("folowner.xml"),
                  (QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<folowner ver=\"%1\">\r\n"
                                  "<owner guid=\"/srv/share/PC-OTHER\" canshared=\"%2\" newmaking=\"false\" "
                                  "creator=\"PC-OTHER\" version=\"1.0\" host=\"other\" user=\"someone\" "
                                  "time=\"ONR-1\" update=\"2024-01-01 10:00:00.000\" />\r\n</folowner>\r\n")
                       .arg(Ver)
                       .arg(CanShare ? QStringLiteral("true") : QStringLiteral("false")))
                      .toUtf8());
    }

    std::unique_ptr<TLxLanguageManager> language_;
    std::unique_ptr<TKesLXReaderDataShare> dialog_;
    std::unique_ptr<SshfsShare> share_;
    win::HWND service_ = 0;
    win::HMUTEX serviceRuns_ = nullptr;
    win::HWND viewer_ = 0;
    // The service's answer on whether a change is allowed: 50 and 20 let the dialog go on, 40 and
    // 0 do not.
    win::LRESULT busy_ = 50;
    int carry_ = 0;
    int pdfWindows_ = 0;
    QList<int> asked_;
    QList<int> closeAsked_;
    QStringList boxes_;
    // Used up from the front, one per box, so a test lists its answers in the order the boxes
    // appear.
    QList<int> answers_;
    std::function<void()> onBox_;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. In a
// helper it would leave the helper, and the test body would run on.
#define NEED_SSHFS()                                                                                              \
    do {                                                                                                          \
        if (!SshfsShare::Missing().isEmpty())                                                                     \
            GTEST_SKIP() << "a network folder needs " << SshfsShare::Missing().toStdString();                     \
    } while (0)

TEST_F(DataShareDialogTest, PathsThatCannotServeAsAShareAreRefusedWithTheirReason)
{
    OpenDialog();
    const QString local = ScratchFolder() + QStringLiteral("/localshare/");
    QDir().mkpath(local);
    // The first path is one slash and 64 letters, 65 characters. It does not exist either, yet the
    // length is the reason given, so the length is checked before the folder is looked up.
    const struct {
        const char* what;
        QString path;
        const char* key;
    } cases[] = {
        {"65 characters", QStringLiteral("/") + QString(64, u'p'), "READDLG.DSHARE.NETERR.MSG1"},
        {"a folder that does not exist", ScratchFolder() + QStringLiteral("/gone"), "READDLG.DSHARE.NETERR.MSG2"},
        {"a folder on a local drive", local, "READDLG.DSHARE.NETERR.MSG3"},
    };
    for (const auto& c : cases) {
        ShareOver(c.path, 1u << frdkBOOKMARK);
        // The button does not judge the path: OK stays available, and the reason for a refusal
        // appears when it is pressed.
        ASSERT_TRUE(dialog_->btnOK->GetEnabled()) << c.what;
        EXPECT_EQ(PressOK(), QStringList{L(c.key)}) << c.what;
        EXPECT_FALSE(Written()) << c.what;
    }
    // A path of 64 characters is not too long: it fails only as missing.
    ShareOver(QStringLiteral("/") + QString(63, u'p'), 1u << frdkBOOKMARK);
    EXPECT_EQ(PressOK(), QStringList{L("READDLG.DSHARE.NETERR.MSG2")});
}

TEST_F(DataShareDialogTest, NetworkFoldersAreCheckedForWhatTheyHold)
{
    NEED_SSHFS();
    OpenDialog();
    const QString otherVersion = NetworkFolder(QStringLiteral("newer"));
    const QString foreign = NetworkFolder(QStringLiteral("foreign"));
    const QString stray = NetworkFolder(QStringLiteral("stray"));
    const QString databaseChosen = NetworkFolder(QStringLiteral("chosen"));
    const QString emptyDatabase = NetworkFolder(QStringLiteral("emptydb"));
    const QString fresh = NetworkFolder(QStringLiteral("fresh"));
    const QString readOnly = NetworkFolder(QStringLiteral("readonly"));
    // The local copy seen through the network.
    const QString ownCopy =
        share_->Mount(KesGetIOManager()->GetDataShareFolder(), ScratchFolder() + QStringLiteral("/client")) + u'/';
    // The slash is added even when the mount failed, so a length of 1 means failure, and the check
    // is for more than one character.
    ASSERT_GT(ownCopy.size(), 1);
    ASSERT_FALSE(fresh.isEmpty());
    WriteForeignOwner(otherVersion + QStringLiteral("Folvane Database/"), 2, true);
    WriteForeignOwner(foreign + QStringLiteral("Folvane Database/"), 1, false);
    QDir().mkpath(stray + QStringLiteral("Folvane Database"));
    WriteFile(stray + QStringLiteral("Folvane Database/notes.txt"), "not a share");
    // Here the owner file lies directly in the chosen folder. In the other shares it lies in the
    // Folvane Database folder below the chosen one.
    WriteForeignOwner(databaseChosen, 1, true);
    QDir().mkpath(emptyDatabase + QStringLiteral("Folvane Database"));
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    const QString question = L("READDLG.DSHARE.OK.MSGLTN") + QStringLiteral("\r\n\r\n");
    // An empty database folder and a folder with no share at all lead to the same question, with
    // the added paragraph that a new share will be made.
    const QString newShare = question + L("READDLG.DSHARE.OK.MANEW") + QStringLiteral("\r\n\r\n") + L("READDLG.DSHARE.OK.MBQRY");
    const struct {
        const char* what;
        QString path;
        QString box;
    } cases[] = {
        {"another version's share", otherVersion, L("READDLG.DSHARE.NETERR.MSG5")},
        {"a share this PC may not use", foreign, L("READDLG.DSHARE.NETERR.MSG6")},
        {"a database folder of other entries", stray, L("READDLG.DSHARE.NETERR.MSG8")},
        {"a database folder itself", databaseChosen, L("READDLG.DSHARE.NETERR.MSG7")},
        {"this PC's local copy", ownCopy,
         L("READDLG.DSHARE.NETERR.MSG4") + QStringLiteral("\r\n\r\n")
             + OstExcludeTrailingBackslash(KesGetIOManager()->GetDataShareFolder())},
        {"a folder that cannot be written", readOnly, L("READDLG.DSHARE.NETERR.MSG9")},
        {"an empty database folder", emptyDatabase, newShare},
        {"a folder without a share", fresh, newShare},
    };
    for (const auto& c : cases) {
        ShareOver(c.path, 1u << frdkBOOKMARK);
        // Cancel matters for the last two cases, which reach the question: with Yes the dialog
        // would write its request. The list is set anew for each case, so no answer is left over
        // from the one before.
        answers_ = {win::IDCANCEL};
        EXPECT_EQ(PressOK(), QStringList{c.box}) << c.what;
        EXPECT_FALSE(Written()) << c.what;
    }
    for (const QString& folder : {readOnly, fresh})
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << "the write test left nothing in " << folder.toStdString();
}

TEST_F(DataShareDialogTest, SwitchingOnAsksWhatToCarryOverAndWritesTheRequest)
{
    NEED_SSHFS();
    const QString share = NetworkFolder(QStringLiteral("share"));
    ASSERT_FALSE(share.isEmpty());
    // The service offers two kinds, 8 and 16. It will be asked about 2 | 8 | 16 = 26 and answer 26
    // & 24 = 24, so the fuzzy kind is shared but not carried over.
    carry_ = 8 | 16;
    OpenDialog();
    ShareOver(share, (1u << frdkBOOKMARK) | (1u << frdkMEMO) | (1u << frdkFUZZY));
    // The carry-over question is answered Yes with the box ticked, as a user does.
    answers_ = {win::IDOK};
    bool asked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&asked, &poll] {
        for (int i = 0; i < vcl::Screen->FormCount(); ++i)
            if (auto* box = dynamic_cast<TKesLxCheckMsgBox*>(vcl::Screen->Forms(i)); box && box->GetVisible()) {
                // The timer stops before the click, so a further tick cannot act on the same box
                // while it closes.
                poll.stop();
                asked = true;
                EXPECT_TRUE(box->chkDELETE->GetVisible());
                box->chkDELETE->SetChecked(true);
                box->btnYES->Click();
                return;
            }
    });
    poll.start();
    PressOK();
    EXPECT_TRUE(asked);
    EXPECT_EQ(asked_, QList<int>{2 | 8 | 16}) << "the service is asked about the kinds to share";
    ASSERT_TRUE(Written());
    // A new manager reads what the dialog saved, not what is held in memory. Entry 1 is the
    // requested environment, 0 the current one and 2 the old one.
    TLxFovIOManager written(true);
    const TLxFolReferParam* next = written.GetParam(1);
    EXPECT_TRUE(next->Share);
    // The saved path ends in a slash again, although ShareOver entered it without one.
    EXPECT_EQ(next->GetPath(), share);
    EXPECT_TRUE(next->Append);
    EXPECT_TRUE(next->Delete);
    EXPECT_EQ(next->CopyData, TLxFolReferKinds((1u << frdkBOOKMARK) | (1u << frdkMEMO)));
    EXPECT_FALSE(written.GetParam(2)->Share) << "the old environment is the current one";
    EXPECT_FALSE(written.GetParam(0)->Share) << "the dialog changes nothing itself";
}

TEST_F(DataShareDialogTest, TheIntervalAloneAsksNothingButStillClosesThePdfWindows)
{
    NEED_SSHFS();
    const QString share = NetworkFolder(QStringLiteral("share"));
    ASSERT_FALSE(share.isEmpty());
    // Sharing is set up and saved before the dialog opens, so the dialog starts from this state
    // and the interval is the one difference left when OK is pressed.
    TLxFolReferParam* current = KesGetIOManager()->GetParam(0);
    current->Share = true;
    current->SetPath(share);
    current->Database = 1u << frdkBOOKMARK;
    ASSERT_TRUE(KesGetIOManager()->SaveReferFile(0));
    OpenDialog();
    dialog_->lstSYNC->SetItemIndex(3);
    dialog_->UpdateControls(false);
    pdfWindows_ = 1;
    answers_ = {win::IDRETRY};
    // One window is open at first, which brings up the box. It is gone by the time Retry is
    // answered, so the same press of OK can finish.
    onBox_ = [this] { pdfWindows_ = 0; };
    EXPECT_EQ(PressOK(), QStringList{L("READDLG.DATSHA.PDFNONDB")}) << "no question, only the open PDF window";
    EXPECT_EQ(closeAsked_, (QList<int>{1, 0})) << "asked to close them, then counted";
    ASSERT_TRUE(Written());
    TLxFovIOManager written(true);
    EXPECT_EQ(written.GetParam(1)->Sync, 3);
    EXPECT_EQ(written.GetParam(0)->CompareChange(written.GetParam(1)), 5);
}

TEST_F(DataShareDialogTest, APdfHeldOpenInTheLocalCopyAsksToRetryUntilItIsClosed)
{
    const QString drive = ScratchFolder() + QStringLiteral("/drives/d");
    QDir().mkpath(drive);
    // The folder is offered to the dialog as a drive. The variable has to be set before the dialog
    // opens and fills its list, and it is reset when the test ends.
    ScopedEnv drives("FOLVANE_DRIVES", QFile::encodeName(drive));
    const QString pdf = KesGetIOManager()->GetDataSharePdfFolder();
    WriteFile(pdf + QStringLiteral("manual.pdf"), "%PDF-1.4\n");
    auto holdOpen = [&] {
        auto reader = std::make_unique<TestProcess>();
        EXPECT_TRUE(reader->Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                              QStringLiteral("exec 3<\"$1\"; echo open; exec cat"),
                                                              QStringLiteral("sh"), pdf + QStringLiteral("manual.pdf")}));
        EXPECT_FALSE(reader->WaitForLine(QStringLiteral("open")).isEmpty());
        return reader;
    };
    auto chooseDrive = [&] {
        OpenDialog();
        // The row is found by its root, as the machine's own drives are in the list as well and
        // the position is not fixed. The change handler is then called by hand, as a pick by the
        // user would do.
        for (int i = 0; i < dialog_->GetDrives().size(); ++i)
            if (dialog_->GetDrives()[i].Root == drive + u'/')
                dialog_->lstDRIVE->SetItemIndex(i);
        dialog_->lstDRIVEChange();
    };
    const QString question = L("READDLG.DSHARE.OK.MSGDRV") + QStringLiteral("\r\n\r\n") + L("READDLG.DSHARE.OK.MBQRY");
    const QString stillOpen = L("READDLG.DATSHA.PDFCHGDB");

    // A drive change: each Retry looks at the folder again, until the reader closed it.
    auto reader = holdOpen();
    chooseDrive();
    // The first answer accepts the question, and the first Retry finds the PDF still held. The
    // reader ends while the third box is up, so the second Retry finds the folder free and OK goes
    // through.
    answers_ = {win::IDOK, win::IDRETRY, win::IDRETRY};
    int shown = 0;
    onBox_ = [&] {
        if (++shown == 3)
            reader.reset();
    };
    EXPECT_EQ(PressOK(), (QStringList{question, stillOpen, stillOpen}));
    EXPECT_TRUE(Written());

    // Cancel keeps the dialog open and writes nothing.
    CloseDialog();
    // The hook is removed, so that nothing closes the new reader and Cancel is the sole way out.
    onBox_ = nullptr;
    reader = holdOpen();
    // Read before the dialog is used, so the byte comparison at the end catches any write, even
    // one that would keep the meaning of the file.
    const QByteArray refer = ReadFile(KesGetIOManager()->GetReferFileName());
    chooseDrive();
    answers_ = {win::IDOK, win::IDCANCEL};
    EXPECT_EQ(PressOK(), (QStringList{question, stillOpen}));
    EXPECT_FALSE(Written());
    EXPECT_EQ(ReadFile(KesGetIOManager()->GetReferFileName()), refer);
}

TEST_F(DataShareDialogTest, TheDocumentsStayCheckedWhileThisPCUsesTheShare)
{
    NEED_SSHFS();
    const QString share = NetworkFolder(QStringLiteral("share"));
    ASSERT_FALSE(share.isEmpty());
    // This PC's share: its owner file is the same write as this PC's local one.
    TLxFovIOManager* io = KesGetIOManager();
    QDir().mkpath(share + QStringLiteral("Folvane Database"));
    // Copying the local owner file makes both sides carry the same identity, which is how the
    // dialog knows that this PC already uses the share.
    ASSERT_TRUE(QFile::copy(io->GetLocalOwnerFileName(0), share + QStringLiteral("Folvane Database/folowner.xml")));
    OpenDialog();
    ShareOver(share, 1u << frdkBOOKMARK);
    EXPECT_TRUE(dialog_->IsDocumentsLocked());
    // The documents were not among the kinds passed to ShareOver, which had just cleared that row,
    // so the tick comes from the lock itself.
    EXPECT_TRUE(dialog_->lstSHARE->GetChecked(frdkDOCUMENT));
    EXPECT_FALSE(dialog_->lstSHARE->GetItemEnabled(frdkDOCUMENT));
    // Another folder lifts the lock.
    ShareOver(NetworkFolder(QStringLiteral("other")), 1u << frdkBOOKMARK);
    EXPECT_FALSE(dialog_->IsDocumentsLocked());
    EXPECT_TRUE(dialog_->lstSHARE->GetItemEnabled(frdkDOCUMENT));
}

TEST_F(DataShareDialogTest, OKNeedsAKindAChangeAndAServiceThatAllowsIt)
{
    OpenDialog();
    EXPECT_FALSE(dialog_->btnOK->GetEnabled()) << "nothing changed yet";
    // A local folder could not pass OK, but it is enough for the button, which looks for a change,
    // a ticked kind and a service that allows it.
    ShareOver(ScratchFolder(), 1u << frdkMEMO);
    EXPECT_TRUE(dialog_->btnOK->GetEnabled());
    dialog_->btnALLCHKUNCHKClick(false);
    EXPECT_FALSE(dialog_->btnOK->GetEnabled()) << "no kind";
    dialog_->btnALLCHKUNCHKClick(true);
    EXPECT_TRUE(dialog_->btnOK->GetEnabled());
    // The dialog stays open while the answer changes, so it has to ask the service again by
    // itself, and the button has to follow. Ending on 20 shows that a refusal is not final.
    for (const win::LRESULT answer : {win::LRESULT(40), win::LRESULT(0), win::LRESULT(20)}) {
        busy_ = answer;
        const bool allows = answer != 40 && answer != 0;
        EXPECT_TRUE(WaitUntil([&] { return dialog_->IsServiceAllowing() == allows; }, kWaitMs, WaitPump::Messages))
            << answer;
        EXPECT_EQ(dialog_->btnOK->GetEnabled(), allows) << answer;
    }
    // Without a service at all.
    CloseDialog();
    win::DestroyWindow(service_);
    // Cleared so that TearDown does not pass on the handle of a window that is already destroyed.
    service_ = 0;
    StopServiceMark();
    // An allowing answer is set again, so what keeps the button grey is the absence of the
    // service. The dialog is opened without waiting for it, as that wait could only run out.
    busy_ = 50;
    OpenDialog(false);
    ShareOver(ScratchFolder(), 1u << frdkMEMO);
    EXPECT_FALSE(dialog_->btnOK->GetEnabled());
}

TEST_F(DataShareDialogTest, DrivesWithoutRoomAreGreyAndADriveWithAShareFolderIsRefused)
{
    const QString roomy = ScratchFolder() + QStringLiteral("/drives/d");
    const QString small = ScratchFolder() + QStringLiteral("/drives/small");
    QDir().mkpath(roomy);
    QDir().mkpath(small);
    // A file system of 1 MB is a drive certain to lack room, but mounting takes root. Without it
    // the checks on the small drive are left out and the rest still runs.
    const bool mounted = ::geteuid() == 0
        && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                       QStringLiteral("size=1m"), QStringLiteral("tmpfs"), small}) == 0;
    // The destructor unmounts on every way out of the test body, including the early return of a
    // failed ASSERT.
    struct Unmount {
        bool on;
        QString point;
        ~Unmount()
        {
            if (on)
                QProcess::execute(QStringLiteral("umount"), {point});
        }
    } unmount{mounted, small};
    // The roomy folder is named here and the small one is not, so the dialog has to find the small
    // one itself among the mounted file systems.
    ScopedEnv drives("FOLVANE_DRIVES", QFile::encodeName(roomy));
    OpenDialog();
    int roomyIndex = -1, smallIndex = -1;
    const auto& list = dialog_->GetDrives();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].Root == roomy + u'/')
            roomyIndex = i;
        if (list[i].Root == small + u'/')
            smallIndex = i;
    }
    ASSERT_GE(roomyIndex, 0);
    EXPECT_TRUE(list[roomyIndex].Selectable);
    EXPECT_TRUE(list[0].Selectable) << "the data root's drive";
    EXPECT_TRUE(list[0].Text.endsWith(L("READDLG.DSHARE.SYSDRV")));
    if (mounted) {
        ASSERT_GE(smallIndex, 0);
        EXPECT_FALSE(list[smallIndex].Selectable);
        EXPECT_EQ(dialog_->lstDRIVE->ComboBox()->itemData(smallIndex, Qt::ForegroundRole).value<QBrush>().color(),
                  QColor(Qt::gray));
        // A grey row can still be picked. The change handler then puts the selection back to row
        // 0, the drive that was chosen before.
        dialog_->lstDRIVE->SetItemIndex(smallIndex);
        dialog_->lstDRIVEChange();
        EXPECT_EQ(dialog_->lstDRIVE->GetItemIndex(), 0) << "back to the drive chosen before";
    }
    dialog_->lstDRIVE->SetItemIndex(roomyIndex);
    dialog_->lstDRIVEChange();
    EXPECT_EQ(dialog_->lstDRIVE->GetItemIndex(), roomyIndex);
    ASSERT_TRUE(dialog_->btnOK->GetEnabled());
    // The folder name a share would take on that drive already exists. The refusal comes before
    // the question, as the single box shows, and it names the folder.
    const QString taken = roomy + QStringLiteral("/Folvane DataShare");
    QDir().mkpath(taken);
    EXPECT_EQ(PressOK(), QStringList{L("READDLG.DATSHA.MSGBOX12").replace(QStringLiteral("%s"), taken)});
    EXPECT_FALSE(Written());
    // With the folder gone, the same dialog can press OK again with its choice unchanged, so the
    // folder alone was the reason for the refusal.
    QDir(taken).removeRecursively();
    answers_ = {win::IDOK};
    EXPECT_EQ(PressOK(), QStringList{L("READDLG.DSHARE.OK.MSGDRV") + QStringLiteral("\r\n\r\n") + L("READDLG.DSHARE.OK.MBQRY")});
    ASSERT_TRUE(Written());
    EXPECT_EQ(TLxFovIOManager(true).GetParam(1)->GetLocal(), roomy + u'/');
}

TEST_F(DataShareDialogTest, ThePickedDatabaseFolderOfAShareGivesItsParent)
{
    const QString share = ScratchFolder() + QStringLiteral("/share");
    WriteForeignOwner(share + QStringLiteral("/Folvane Database/"), 1, true);
    QDir().mkpath(ScratchFolder() + QStringLiteral("/plain/Folvane Database"));
    QDir().mkpath(ScratchFolder() + QStringLiteral("/twice"));
    // The owner file decides: with one in it, a chosen Folvane Database gives its parent, and
    // without one it is taken as it is. In the third case the inner twice does not exist, so the
    // repeated last name is dropped. The fourth loses just its trailing slash.
    const struct {
        QString chosen, taken;
    } cases[] = {
        {share + QStringLiteral("/Folvane Database"), share},
        {ScratchFolder() + QStringLiteral("/plain/Folvane Database"), ScratchFolder() + QStringLiteral("/plain/Folvane Database")},
        {ScratchFolder() + QStringLiteral("/twice/twice"), ScratchFolder() + QStringLiteral("/twice")},
        {share + QLatin1Char('/'), share},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TKesLXReaderDataShare::AdoptChosenFolder(c.chosen), c.taken) << c.chosen.toStdString();
}

} // namespace
