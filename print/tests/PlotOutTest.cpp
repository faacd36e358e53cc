// The plot-out window on an off-screen form against the real content server: pages cut
// into sheets of the "PDF" printer with the breadcrumb above and the manual name and
// sheet number below, two pages a sheet, white slices left out, the viewer's view on one
// sheet, and nothing printed when the job is cancelled or a page cannot be had.

#include "PrintFixture.h"

#include "LxPrintStatus.h"
#include "frmPLOTOUT.h"
#include "frmPRINT.h"
#include "frmTOCSELECT.h"

#include "VclMetafile.h"
#include "VclPrinters.h"
#include "VclStdCtrls.h"

#include <QRegularExpression>
#include <QTimer>

namespace {

class PlotOutTest : public ServedPrintTest {
protected:
    void SetUp() override
    {
        ServedPrintTest::SetUp();
        noQueue = std::make_unique<ScopedEnv>("CUPS_SERVER", (Root() + QStringLiteral("/no-print-server.sock")).toUtf8());
        vcl::SetPrinter(std::make_unique<vcl::TPrinter>());
        ASSERT_NO_FATAL_FAILURE(StartServers());
    }
    void TearDown() override
    {
        vcl::SetPrinter(nullptr);
        noQueue.reset();
        ServedPrintTest::TearDown();
    }
    std::unique_ptr<TLxPrintStatus> Job(TLxPrintKind Kind, TLxPageFit Fit, const QString& Url = QString(),
                                        const QString& MetaFile = QString())
    {
        auto status = std::make_unique<TLxPrintStatus>(ManualKey(), QStringLiteral("Print manual"),
                                                       QStringLiteral("Chapter"), Url, QStringLiteral("Top > Chapter"),
                                                       QString(), MetaFile, 0x409);
        status->Kind = Kind;
        status->PageFit = Fit;
        return status;
    }
    // Runs the window to its end; During is called on every pass of its progress.
    void Run(TLxPrintStatus* Status, std::function<void(TfrmPLOTOUT&)> During = {})
    {
        TfrmPLOTOUT window(nullptr);
        window.Setup(0, nullptr, Status);
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (During)
                During(window);
        });
        watch.start();
        // Whatever goes wrong, the modal loop ends.
        hung = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            hung = true;
            window.btnCANCELClick(nullptr);
        });
        guard.start(3 * kWaitMs);
        window.ShowModal();
        pages = window.GetPageCount();
    }
    int pages = 0;
    bool hung = false; // the job did not end by itself
    std::unique_ptr<ScopedEnv> noQueue;
};

// The footer's sheet number on a page of the text.
int SheetNumberOf(const QStringList& Lines)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Print manual\\s+\\((\\d+)\\)$")).match(Lines.value(Lines.size() - 1));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST_F(PlotOutTest, ALongPageGoesOnSeveralSheetsWithItsBreadcrumbAboveAndTheSheetNumberBelow)
{
    auto status = Job(lxpkCURPAGE, lxpfONE, PageUrl(0));
    Run(status.get());
    const QStringList files = PrintedFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("/PRT100ENG.pdf"))) << files[0].toStdString();
    const int sheets = PdfPages(files[0]);
    ASSERT_GE(sheets, 2);
    for (int sheet = 1; sheet <= sheets; ++sheet) {
        const QStringList lines = TextLines(PdfText(files[0], sheet));
        ASSERT_GE(lines.size(), 3) << sheet;
        EXPECT_EQ(lines.first(), QStringLiteral("Top > Chapter")) << sheet;
        EXPECT_EQ(SheetNumberOf(lines), sheet) << lines.last().toStdString();
    }
    const QString all = PdfText(files[0]);
    for (int k : {1, 60, 120})
        EXPECT_TRUE(all.contains(QStringLiteral("Paragraph %1 of the long chapter").arg(k))) << k;
    EXPECT_EQ(pages, 1);
}

TEST_F(PlotOutTest, AWhiteSliceMakesNoSheetAndTakesNoNumber)
{
    auto status = Job(lxpkCURPAGE, lxpfONE, PageUrl(1));
    Run(status.get());
    const QStringList files = PrintedFiles();
    ASSERT_EQ(files.size(), 1);
    ASSERT_EQ(PdfPages(files[0]), 2) << "the gap takes a slice of its own that prints white";
    const QStringList first = TextLines(PdfText(files[0], 1));
    const QStringList second = TextLines(PdfText(files[0], 2));
    EXPECT_TRUE(first.join(u' ').contains(QStringLiteral("before the gap")));
    EXPECT_TRUE(second.join(u' ').contains(QStringLiteral("after the gap")));
    EXPECT_EQ(SheetNumberOf(first), 1);
    EXPECT_EQ(SheetNumberOf(second), 2);
}

TEST_F(PlotOutTest, TwoPagesASheetHaveOneFooterEachSheet)
{
    auto status = Job(lxpkPAGELIST, lxpfTWOLEFT);
    for (int page : {2, 2, 2})
        status->PageList << PagePath(page) + QStringLiteral("\tTop > Three");
    Run(status.get());
    const QStringList files = PrintedFiles();
    ASSERT_EQ(files.size(), 1);
    ASSERT_EQ(PdfPages(files[0]), 2);
    for (int sheet = 1; sheet <= 2; ++sheet) {
        const QString text = PdfText(files[0], sheet);
        EXPECT_EQ(text.count(QStringLiteral("Print manual")), 1) << sheet << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("The short third chapter.")), sheet == 1 ? 2 : 1) << sheet;
        EXPECT_EQ(SheetNumberOf(TextLines(text)), sheet);
    }
    EXPECT_EQ(pages, 3);
}

TEST_F(PlotOutTest, TheViewerViewIsFittedToOneSheet)
{
    vcl::TMetafile view;
    view.SetWidth(800);
    view.SetHeight(600);
    {
        vcl::TMetafileCanvas c(&view, nullptr);
        c.GetFont()->SetSize(12);
        c.TextOut(20, 20, QStringLiteral("What the viewer showed"));
        c.TextOut(20, 560, QStringLiteral("The bottom of the view"));
    }
    const QString file = Root() + QStringLiteral("/view.emf");
    ASSERT_TRUE(view.SaveToFile(file));
    auto status = Job(lxpkCURVIEW, lxpfONE, QString(), file);
    ASSERT_FALSE(status->ViewMetaFile->Empty());
    Run(status.get());
    const QStringList files = PrintedFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(PdfPages(files[0]), 1);
    const QString text = PdfText(files[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("What the viewer showed")));
    EXPECT_TRUE(text.contains(QStringLiteral("The bottom of the view")));
    EXPECT_TRUE(QFile::exists(file)) << "the viewer's metafile stays";
}

TEST_F(PlotOutTest, ACancelledJobAndAPageThatCannotBeHadLeaveNoFile)
{
    // Cancelled once the first page is on its sheets, while the next one loads.
    auto status = Job(lxpkPAGELIST, lxpfONE);
    for (int page : {0, 2, 2})
        status->PageList << PagePath(page);
    bool cancelled = false;
    Run(status.get(), [&](TfrmPLOTOUT& Window) {
        if (!cancelled && vcl::Printer()->Printing()) {
            cancelled = true;
            Window.btnCANCELClick(nullptr);
        }
    });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(PrintedFiles().isEmpty());

    // A print page that is not there: the server answers it with nothing to print.
    auto missing = Job(lxpkCURPAGE, lxpfONE, PageUrl(2) + QStringLiteral("?prthtml=PRT100ENG_A_0_00000000_1"));
    Run(missing.get());
    EXPECT_TRUE(PrintedFiles().isEmpty());

    // A page whose navigation fails: the content server gone (nothing answers at the
    // address it registered), or an address that is not the server's, which the browser
    // does not load. Nothing is drawn, whatever the browser shows instead, and the job
    // ends by itself.
    const QString gone = QStringLiteral("http://127.0.0.1:1/");
    struct Case {
        const char* what;
        QString server;
    };
    for (const Case& c : {Case{"the server gone", gone}, Case{"not the server's address", base}}) {
        OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), c.server);
        auto failing = Job(lxpkCURPAGE, lxpfONE, gone + PagePath(2));
        Run(failing.get());
        EXPECT_FALSE(hung) << c.what;
        EXPECT_TRUE(PrintedFiles().isEmpty()) << c.what;
        EXPECT_EQ(pages, 0) << c.what;
    }
    OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), base);
}

// All pages: every chapter of the manual's contents made into a print page and printed.
TEST_F(PlotOutTest, AllPagesPrintEveryChapterAsMadePages)
{
    auto status = Job(lxpkMADEPAGES, lxpfONE);
    ASSERT_TRUE(KesSelectTocs(0, nullptr, status.get(), true));
    ASSERT_EQ(status->MadePages.size(), 3) << status->MadePages.join(u'\n').toStdString();
    Run(status.get());
    const QStringList files = PrintedFiles();
    ASSERT_EQ(files.size(), 1);
    const QString text = PdfText(files[0]);
    for (const char* words : {"Paragraph 120 of the long chapter", "after the gap of chapter two", "The short third chapter."})
        EXPECT_TRUE(text.contains(QLatin1String(words))) << words;

    // Without the manual's content database no page can be made: all pages print the
    // viewer's page list.
    TLxFovIOManager* io = KesGetIOManager();
    const QString content = io->ResolveSharedFile(
        io->GetDatabaseFolder(false, 1, true, 0) + TLxFovIOManager::GetManualSubPath(ManualKey() + QStringLiteral("-C.osql")),
        true, 0);
    ASSERT_TRUE(QFile::rename(content, content + QStringLiteral(".away")));
    auto fallback = Job(lxpkNONE, lxpfONE);
    TfrmPRINT dialog(nullptr);
    dialog.Setup(0, nullptr, fallback.get());
    dialog.radALLPAGE->Click();
    dialog.btnPRINTClick(nullptr);
    EXPECT_EQ(fallback->Kind, lxpkPAGELIST);
    EXPECT_TRUE(fallback->MadePages.isEmpty());
    EXPECT_EQ(dialog.GetModalResult(), vcl::mrOk);
    QFile::rename(content + QStringLiteral(".away"), content);
}
