// The print dialog on an off-screen form: the printer it shows, what it remembers, the
// page-fit choices and what printing starts.

#include "LxPrintStatus.h"
#include "frmPRINT.h"

#include "IOManagerTest.h"

#include "OstRegUtl.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"

#include "VclPrinters.h"
#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include "WinRegistry.h"

#include <memory>

namespace {

// These tests open a real TfrmPRINT without running it modally, drive its controls and click
// handlers directly, and read the outcome from the form's fields, the shared TLxPrintStatus and
// the viewer's registry key. SetUp builds the texts and the status once per test, while Open can
// be called again to get a new dialog on the same status. Whatever a dialog is to find at its
// start, in the environment or the registry, has to be written before Open, since that call
// creates the printer and runs Setup. The paper name test stands apart and needs no dialog.
class PrintDialogTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_TRUE(language.GetTexts().LoadFromFile(QStringLiteral(FOLVANE_LANGUAGE_DIR "/0009.dat"), false));
        status = std::make_unique<TLxPrintStatus>(QStringLiteral("PRT100ENG_A"), QStringLiteral("Print manual"),
                                                  QStringLiteral("Page"), QString(), QString(), QString(), QString(), 0);
    }
    void TearDown() override
    {
        // Setup handed the dialog raw pointers to the status and the language texts, so it goes
        // first, while both still exist.
        dialog.reset();
        status.reset();
        vcl::SetPrinter(nullptr);
        FolvaneIOManagerTest::TearDown();
    }
    // The dialog as the print service opens it, on a printer made afresh (as in a new run).
    void Open()
    {
        // The printer is replaced before the dialog is made, so that Setup meets the new one. When
        // a test opens a second time, the earlier dialog is still alive here and is replaced only
        // by the next line.
        vcl::SetPrinter(std::make_unique<vcl::TPrinter>());
        dialog = std::make_unique<TfrmPRINT>(nullptr);
        dialog->Setup(0, &language, status.get());
    }

    TLxLanguageManager language;
    std::unique_ptr<TLxPrintStatus> status;
    std::unique_ptr<TfrmPRINT> dialog;
};

} // namespace

TEST_F(PrintDialogTest, WithoutAPrinterBothFieldsShowADash)
{
    // A server path inside the test's own folder keeps the machine's real print queues out of the
    // result. It has to be set before Open creates the printer.
    ScopedEnv noQueue("CUPS_SERVER", (Root() + QStringLiteral("/no-print-server.sock")).toUtf8());
    ScopedEnv noFile("FOLVANE_PDF_PRINTER", QByteArray(""));
    Open();
    EXPECT_EQ(dialog->edtPRINTER->GetText(), QStringLiteral("-"));
    EXPECT_EQ(dialog->edtSTATUS->GetText(), QStringLiteral("-"));
    // The orientation has a value even without a printer: 1, where the next test shows 2 to be
    // landscape.
    EXPECT_EQ(dialog->GetOrientation(), 1);
    EXPECT_EQ(dialog->GetCaption(), QStringLiteral("Print - Print manual"));
    EXPECT_TRUE(dialog->radCURPAGE->GetChecked());
}

TEST_F(PrintDialogTest, ThePdfPrinterIsShownWithItsPaperAndRememberedWithTheOrientation)
{
    ScopedEnv noQueue("CUPS_SERVER", (Root() + QStringLiteral("/no-print-server.sock")).toUtf8());
    ScopedEnv file("FOLVANE_PDF_PRINTER", (Root() + QStringLiteral("/printed")).toUtf8());
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("Orient"), 2);
    Open();
    EXPECT_EQ(dialog->edtPRINTER->GetText(), QStringLiteral("PDF"));
    EXPECT_TRUE(dialog->edtSTATUS->GetText().endsWith(QStringLiteral(" ( Landscape )")))
        << dialog->edtSTATUS->GetText().toStdString();
    EXPECT_EQ(dialog->GetOrientation(), 2);
    QString printer;
    // No button was clicked, so the name must have been stored while the dialog opened, not on
    // printing.
    ASSERT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("Printer"), printer));
    EXPECT_EQ(printer, QStringLiteral("PDF"));

}

TEST_F(FolvaneTest, APaperWithoutFormNameIsNamedByItsSizeCodeElseByItsSize)
{
    struct Case {
        int code;
        const char* form;
        const char* shown;
    };
    // The comparison is exact, so the blank that ends the text of code 16 and the two blanks in
    // the C3 text count. Codes 42 and 0 fall back to the dimensions, each divided by ten: 1000 and
    // 1500 become 100 x 150. The last row shows that a form name wins over the code.
    const Case cases[] = {
        {9, "", "A4 210 x 297 mm"},
        {1, "", "Letter 8.5 x 11 in"},
        {16, "", "10 x 14 in "},
        {29, "", "C3 Envelope  324 x 458 mm"},
        {41, "", "German Legal Fanfold 8.5 x 13 in"},
        {42, "", "100 x 150"},
        {0, "", "100 x 150"},
        {9, "A4", "A4"},
    };
    for (const Case& c : cases) {
        vcl::TPrinterDevMode mode;
        mode.PaperSize = c.code;
        mode.FormName = QLatin1String(c.form);
        mode.PaperWidth = 1000;
        mode.PaperLength = 1500;
        EXPECT_EQ(KesPrinterPaperName(mode), QLatin1String(c.shown)) << c.code;
    }
}

TEST_F(PrintDialogTest, TheStoredFitOpensTheDialogAndTheViewChoiceAddsTheFittedSheet)
{
    struct Case {
        int stored;
        int shown;
    };
    // The list opens with two entries, so only 0 and 1 are usable. A stored 1 is taken as it is; 5
    // and -1 lie outside and open on entry 0.
    for (const Case c : {Case{1, 1}, Case{5, 0}, Case{-1, 0}}) {
        OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PageFit"), c.stored);
        Open();
        EXPECT_EQ(dialog->lstFITS->GetItemIndex(), c.shown) << c.stored;
        EXPECT_EQ(dialog->lstFITS->Items()->Count(), 2) << c.stored;
    }
    // The current view: the fitted sheet is added, chosen and the list disabled; back to
    // the current page, the earlier choice returns.
    dialog->lstFITS->SetItemIndex(1);
    dialog->lstFITSChange(nullptr);
    dialog->radCURVIEW->Click();
    EXPECT_EQ(dialog->lstFITS->Items()->Count(), 3);
    EXPECT_EQ(dialog->lstFITS->GetItemIndex(), 2);
    EXPECT_FALSE(dialog->lstFITS->GetEnabled());
    EXPECT_EQ(dialog->pnlFITS->Hint, QStringLiteral("What the viewer shows, fitted to one sheet"));
    dialog->radCURPAGE->Click();
    EXPECT_EQ(dialog->lstFITS->Items()->Count(), 2);
    EXPECT_EQ(dialog->lstFITS->GetItemIndex(), 1);
    EXPECT_TRUE(dialog->lstFITS->GetEnabled());
}

TEST_F(PrintDialogTest, PrintingSetsTheKindAndFitAndRemembersTheFit)
{
    Open();
    dialog->lstFITS->SetItemIndex(1);
    dialog->lstFITSChange(nullptr);
    dialog->radCURVIEW->Click();
    dialog->btnPRINTClick(nullptr);
    EXPECT_EQ(status->Kind, lxpkCURVIEW);
    EXPECT_EQ(status->PageFit, lxpfONE) << "the fitted view prints one page a sheet";
    // The list stood at index 2 while the view was chosen, but that entry exists only for the view
    // and would be out of range at the next opening. The earlier choice, 1, is stored instead.
    int stored = -1;
    ASSERT_TRUE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PageFit"), stored));
    EXPECT_EQ(stored, 1) << "the choice of the page list is what is remembered";
    EXPECT_EQ(dialog->GetModalResult(), vcl::mrOk);

    // All pages of a manual whose contents cannot be read: the viewer's page list.
    Open();
    dialog->radALLPAGE->Click();
    dialog->btnPRINTClick(nullptr);
    // The status is the one used for the first printing and still held lxpkCURVIEW, so the new
    // kind can only come from this second click.
    EXPECT_EQ(status->Kind, lxpkPAGELIST);
    EXPECT_TRUE(status->MadePages.isEmpty());
    EXPECT_EQ(dialog->GetModalResult(), vcl::mrOk);
}
