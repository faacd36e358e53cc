// PDF manuals in the PDF reader: which ids name a page, which reader is chosen, the
// notice before opening and its return with a new reader version, and the sample
// library's PDF manual opened at a page by the suite's reader, and by a desktop reader
// whose window only the display knows, and closed again through the main window's
// "WM_REQUESTCLOSE_ACROBAT", which answers the windows left.

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "SampleLibrary.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "XvfbDisplay.h"

#include "LxReadAcrobatMgr.h"
#include "LxReadManager.h"
#include "MainUnit.h"

#include "OstAcroPDFUtl.h"

#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"
#include "WinX11Clients.h"

#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <memory>
#include <vector>

namespace {

TEST(PdfReaderRules, IdsNameAPageAndTheReaderIsChosenByItsMajorVersion)
{
    struct Id {
        const char* id;
        bool accepted;
        int page;
    };
    for (const Id& c : {Id{"FVP300JPN-PDF12.3", true, 12}, Id{"FVP300JPN", true, 0}, Id{"FVP300JPN-PDF7", true, 7},
                        Id{"FVP300JPN-pdfx", true, 0}, Id{"FVP300JPN-C1", false, 0}, Id{"", false, 0}}) {
        int page = -1;
        EXPECT_EQ(TLxReadAcrobatMgr::PageOfId(QLatin1String(c.id), page), c.accepted) << c.id;
        if (c.accepted) {
            EXPECT_EQ(page, c.page) << c.id;
        }
    }
    TLxReadAcrobatMgr manager;
    EXPECT_FALSE(manager.QueueRequest(QStringLiteral("FVP300JPN-C1"), QStringLiteral("FVP300JPN_A"), 1));
    EXPECT_FALSE(manager.QueueRequest(QStringLiteral("FVP300JPN"), QStringLiteral("FVP300JPN_A"), 0));
    EXPECT_TRUE(manager.QueueRequest(QStringLiteral("FVP300JPN-PDF2"), QStringLiteral("FVP300JPN_A"), 1));
    EXPECT_TRUE(manager.QueueRequest(QStringLiteral("FVP300JPN-PDF2"), QStringLiteral("FVP300JPN_A"), 1));
    EXPECT_EQ(manager.GetRequests().size(), 1) << "a request queued already is not queued twice";

    struct Choice {
        int acrobat, reader, chosen;
    };
    const Choice choices[] = {
        {11, 20, 1}, {21, 20, 2}, {20, 20, 1}, {9, 8, 1}, {8, 9, 2}, {9, 0, 1}, {0, 15, 2}, {0, 0, 0}, {25, 11, 2},
    };
    for (const Choice& c : choices)
        EXPECT_EQ(TLxReadAcrobatMgr::ChooseReader(c.acrobat, c.reader), c.chosen) << c.acrobat << " " << c.reader;
}

// The sample library installed, the main window made in this process (the start checks
// stop it before its parts are bound; its messages are handled all the same), the
// suite's reader as the reader, and the notices answered by the test.
class PdfReaderWindowsTest : public FolvaneIOManagerTest {
protected:
    struct Notice {
        QString text;
        bool withCheckBox;
        bool dialog;
    };
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        MarkSuiteInstalled();
        ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
        ASSERT_NO_FATAL_FAILURE(RegisterSampleLibrary(ScratchFolder() + QStringLiteral("/samples")));
        previous_ = win::SetMessageBoxHandler([](win::HWND, const QString&, const QString&, win::UINT) { return 1; });
        form_ = std::make_unique<TKesLXReader000>(nullptr);
        form_->Loaded();
        manager_ = form_->GetReadManager();
        manager_->SetMainWindow(form_->Handle());
        manager_->GetAcrobatManager()->CloseWaitMs = 5000;
        for (const char* key : {"READDLG.PDFMSG.MSG1", "READDLG.PDFMSG.MSG2", "READDLG.PDFMSG.MSG3"})
            manager_->GetTexts().AddEntry(QLatin1String(key), QLatin1String(key), 0);
        manager_->OnPdfMessage = [this](TLxReadManager*, const QString& Text, int& Result, bool& DontShowAgain,
                                        bool WithCheckBox, bool Dialog, win::UINT) {
            notices_.push_back({Text, WithCheckBox, Dialog});
            Result = 1;
            DontShowAgain = tickNoAgain_;
        };
    }
    void TearDown() override
    {
        if (form_)
            win::SendMessage(form_->Handle(), KesMsgRequestCloseAcrobat(), 0, 1);
        for (const win::DWORD pid : readers_)
            win::TerminateProcessById(pid);
        form_.reset();
        win::SetMessageBoxHandler(previous_);
        FolvaneIOManagerTest::TearDown();
    }
    // The PDF of the sample manual, rewritten with Pages pages.
    QString WritePages(int Pages)
    {
        TLxFovIOManager* io = KesGetIOManager();
        const QString file = io->GetDatabaseFolder(false, 4, false, 0) +
                             TLxFovIOManager::GetManualSubPath(QStringLiteral("FVP300JPN_A.pdf"));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        for (int i = 1; i <= Pages; ++i) {
            if (i > 1)
                writer.newPage();
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
            painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter,
                             QStringLiteral("Page %1").arg(i));
        }
        return file;
    }
    // Opens Id as a click does and waits for the reader's window titled with Page.
    win::HWND Open(const QString& Id, int Page)
    {
        const int before = manager_->GetAcrobatManager()->GetWindowCount();
        EXPECT_TRUE(manager_->ShowPdfManual(Id)) << Id.toStdString();
        // The request is carried out when the posted message arrives.
        EXPECT_EQ(manager_->GetAcrobatManager()->GetRequests().size(), 1);
        win::HWND reader = 0;
        WaitUntil(
            [&] {
                if (manager_->GetAcrobatManager()->GetWindowCount() > before)
                    reader = manager_->GetAcrobatManager()->GetItem(before)->DocumentWindow;
                return reader != 0 &&
                       win::GetWindowText(reader).contains(QStringLiteral("page %1 of").arg(Page));
            },
            20000, WaitPump::Messages);
        if (reader) {
            win::DWORD pid = 0;
            win::GetWindowThreadProcessId(reader, &pid);
            readers_.push_back(pid);
        }
        return reader;
    }

    std::unique_ptr<TKesLXReader000> form_;
    TLxReadManager* manager_ = nullptr;
    std::vector<Notice> notices_;
    std::vector<win::DWORD> readers_;
    bool tickNoAgain_ = false;
    win::MessageBoxHandler previous_;
};

TEST_F(PdfReaderWindowsTest, TheSamplePdfOpensAtThePageAndTheNoticeComesBackWithANewVersion)
{
    WritePages(3);
    // First time: the notice, asking; the box ticked.
    tickNoAgain_ = true;
    const win::HWND first = Open(QStringLiteral("FVP300JPN-PDF2"), 2);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(win::GetClassName(first), QStringLiteral("TFolvanePdfReader"));
    EXPECT_TRUE(win::GetWindowText(first).startsWith(QStringLiteral("FVP300JPN_A.pdf - page 2 of 3")))
        << win::GetWindowText(first).toStdString();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].text, QStringLiteral("READDLG.PDFMSG.MSG3")) << "a reader of version 10";
    EXPECT_TRUE(notices_[0].withCheckBox && notices_[0].dialog);
    QString stored;
    OstRegReadString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, KesAcrobatVersionValue, stored);
    EXPECT_TRUE(stored.startsWith(QStringLiteral("10.0.0.0|"))) << stored.toStdString();

    // Not shown again for the same reader; a whole-manual id opens page 1.
    ASSERT_NE(Open(QStringLiteral("FVP300JPN"), 1), 0u);
    EXPECT_EQ(notices_.size(), 1u);

    // The reader says it is another version: the notice is due again.
    OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderVersionValue, QStringLiteral("11.2.0.0"));
    tickNoAgain_ = false;
    ASSERT_NE(Open(QStringLiteral("FVP300JPN-PDF3"), 3), 0u);
    ASSERT_EQ(notices_.size(), 2u);
    EXPECT_EQ(notices_[1].text, QStringLiteral("READDLG.PDFMSG.MSG3"));

    // The main window counts the readers and closes them.
    EXPECT_EQ(win::SendMessage(form_->Handle(), KesMsgRequestCloseAcrobat(), 0, 0), 3);
    EXPECT_EQ(win::SendMessage(form_->Handle(), KesMsgRequestCloseAcrobat(), 0, 1), 0);
    EXPECT_FALSE(win::IsWindow(first));
    EXPECT_EQ(win::SendMessage(form_->Handle(), KesMsgRequestCloseAcrobat(), 0, 0), 0);
}

TEST_F(PdfReaderWindowsTest, ADesktopReaderOnTheDisplayOpensAtThePageAndClosesOnTheRequest)
{
    XvfbDisplay display;
    if (!XvfbDisplay::Available())
        GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(display.Start(800, 600));
    // A desktop reader of the settings, whose window only the display knows: it writes its
    // process and arguments down and shows a window until it is asked to close.
    const QString record = ScratchFolder() + QStringLiteral("/reader.txt");
    ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    ScopedEnv recordTo("STANDIN_READER_RECORD", QFile::encodeName(record));
    ScopedEnv life("STANDIN_READER_LIFE_MS", "120000");
    const TOstAcroStartTimes times = OstGetAcroStartTimes();
    OstSetAcroStartTimes({30000, 50, 100, 10});
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderProgramValue,
                                  TestProcess::ProgramPath(QStringLiteral("standinreader"))));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderArgumentsValue,
                                  QStringLiteral("--page={P} {F}")));
    const QString pdf = WritePages(3);
    tickNoAgain_ = true;

    ASSERT_TRUE(manager_->ShowPdfManual(QStringLiteral("FVP300JPN-PDF3")));
    TLxReadAcrobatMgr* acrobat = manager_->GetAcrobatManager();
    const bool opened = WaitUntil([&] { return acrobat->GetCount() == 1; }, 60000, WaitPump::Messages);
    OstSetAcroStartTimes(times);
    QStringList lines;
    QFile file(record);
    if (file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const win::DWORD pid = lines.value(0).startsWith(QLatin1String("pid ")) ? lines[0].mid(4).toUInt() : 0;
    if (pid)
        readers_.push_back(pid);
    ASSERT_TRUE(opened) << lines.join(u' ').toStdString();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_TRUE(notices_[0].withCheckBox);
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("--page=3"), QFileInfo(pdf).canonicalFilePath()}));
    const TLxReadAcrobatItem* item = acrobat->GetItem(0);
    EXPECT_TRUE(item->ClientWindows);
    EXPECT_TRUE(win::IsX11ClientWindow(item->DocumentWindow));
    const win::HWND window = item->DocumentWindow;

    // The main window counts the reader's window, then asks it to close and answers the
    // windows left.
    EXPECT_EQ(win::SendMessage(form_->Handle(), KesMsgRequestCloseAcrobat(), 0, 0), 1);
    EXPECT_EQ(win::SendMessage(form_->Handle(), KesMsgRequestCloseAcrobat(), 0, 1), 0);
    EXPECT_FALSE(win::IsX11ClientWindow(window));
    EXPECT_TRUE(WaitUntil([&] { return !win::IsProcessAlive(pid); }, 20000)) << "the reader ended on the request";
    EXPECT_EQ(win::SendMessage(form_->Handle(), KesMsgRequestCloseAcrobat(), 0, 0), 0);
}

TEST_F(PdfReaderWindowsTest, WithoutAReaderOrAFileTheNoticeSaysWhy)
{
    // The settings name a reader that is not there.
    OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderProgramValue,
                      ScratchFolder() + QStringLiteral("/no-reader"));
    ASSERT_TRUE(manager_->ShowPdfManual(QStringLiteral("FVP300JPN-PDF1")));
    ASSERT_TRUE(WaitUntil([&] { return !notices_.empty(); }, 10000, WaitPump::Messages));
    EXPECT_EQ(notices_[0].text, QStringLiteral("READDLG.PDFMSG.MSG2"));
    EXPECT_FALSE(notices_[0].withCheckBox);
    EXPECT_TRUE(manager_->GetAcrobatManager()->GetRequests().isEmpty());

    // The PDF file gone: the plain box names the model.
    QFile pdf(WritePages(1));
    ASSERT_TRUE(pdf.remove());
    notices_.clear();
    ASSERT_TRUE(manager_->ShowPdfManual(QStringLiteral("FVP300JPN-PDF1")));
    ASSERT_TRUE(WaitUntil([&] { return !notices_.empty(); }, 10000, WaitPump::Messages));
    EXPECT_EQ(notices_[0].text, QStringLiteral("READDLG.PDFMSG.MSG1"));
    EXPECT_FALSE(notices_[0].dialog);
    // A manual without a PDF is not queued.
    EXPECT_FALSE(manager_->ShowPdfManual(QStringLiteral("FVA100ENG-PDF1")));
    EXPECT_FALSE(manager_->ShowPdfManual(QStringLiteral("FVP300JPN-C1")));
}

} // namespace
