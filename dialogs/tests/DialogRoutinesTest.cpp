// The routines the viewer's dialogs share: the version texts of the about box and the
// download dialog, the placement on the monitor under the mouse cursor, the hint
// picture's name and the icons of the message boxes.

#include "FolvaneTest.h"

#include "HintsUnit.h"
#include "kesLxReadDlgUtl.h"

#include "OstRegUtl.h"
#include "OstIOUtl.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "VclGraphics.h"

#include "WinMessageBox.h"
#include "WinRegistry.h"
#include "WinScreen.h"

#include <QImage>

#include <memory>

namespace {

class DialogRoutinesTest : public FolvaneTest {};

TEST_F(DialogRoutinesTest, VersionTextsReadAndFormatTheInstalledVersion)
{
    struct Case {
        const char* version;
        bool raw, single;
        const char* text;
    };
    const Case formats[] = {
        {"2.5.3", false, true, "2.05F_T03"},
        {"2.5.103", false, true, "2.06G_S03"},
        {"0.0.150", false, true, "1.00A_S50"},
        {"3.12.0", false, true, "3.12N"},
        {"3.12.0.7", true, true, "3.12N (3.12.0)"},
        {" 1 . 30 . x", false, false, "1.30AG"},
        {"1.24", false, false, "1.24AA"},
        {"1.-3.0", false, true, "1.-3"},
    };
    for (const Case& c : formats) {
        QString text;
        KesFormatVersionText(QLatin1String(c.version), c.raw, c.single, text);
        EXPECT_EQ(text, QLatin1String(c.text)) << c.version;
    }
    const std::pair<const char*, const char*> parses[] = {
        {"2.06G_S03", "2.05.0103"}, {"2.05F_T03", "2.05.0000"}, {"1.00A_S50", ""},
        {"2.06g_h07", "2.05.0107"}, {"2.06G_S00", "2.06.0000"}, {"206", ""}, {"", ""},
    };
    for (const auto& [display, version] : parses) {
        QString parsed = QStringLiteral("x");
        KesParseVersionText(QLatin1String(display), parsed);
        EXPECT_EQ(parsed, QLatin1String(version)) << display;
    }

    // The installed suite: the machine's "Install" value, else nothing.
    QString text = QStringLiteral("x");
    KesInstalledVersionText(QString(), false, true, text);
    EXPECT_TRUE(text.isEmpty());
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"),
                                  QStringLiteral("1.2.3.0")));
    KesInstalledVersionText(QString(), true, true, text);
    EXPECT_EQ(text, QStringLiteral("1.02C_T03 (1.2.3)"));
    // A file: its version note (the dialog library carries the suite's).
    const QString library = OstIncludeTrailingBackslash(OstExtractFileDir(OstGetExeFileName())) +
                            QStringLiteral("lxreadlg.so");
    KesInstalledVersionText(library, false, true, text);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(text, [&] {
        QString formatted;
        KesFormatVersionText(TOstFile::GetVersionText(library, false, false), false, true, formatted);
        return formatted;
    }());

    EXPECT_EQ(KesClampFlag(1), 1);
    EXPECT_EQ(KesClampFlag(2), 0);
    EXPECT_EQ(KesClampLevel(5), 5);
    EXPECT_EQ(KesClampLevel(-1), 0);
    EXPECT_EQ(KesClampLevel(6), 0);
}

// Two monitors side by side, the second from x = 1920, with the cursor where the test
// puts it.
win::POINT gCursor{2500, 300};

std::vector<win::MONITORINFO> TwoMonitors()
{
    win::MONITORINFO first, second;
    first.rcMonitor = {0, 0, 1920, 1080};
    first.rcWork = {0, 0, 1920, 1040};
    first.dwFlags = win::MONITORINFOF_PRIMARY;
    second.rcMonitor = {1920, 0, 3200, 1024};
    second.rcWork = {1920, 0, 3200, 984};
    return {first, second};
}

class PlacementTest : public DialogRoutinesTest {
protected:
    void SetUp() override
    {
        DialogRoutinesTest::SetUp();
        win::ScreenProcs procs;
        procs.cursorPos = [](win::POINT* p) {
            *p = gCursor;
            return true;
        };
        procs.monitors = &TwoMonitors;
        procs.logPixels = [] { return 96; };
        saved_ = win::SetScreenProcs(procs);
    }
    void TearDown() override
    {
        win::SetScreenProcs(saved_);
        DialogRoutinesTest::TearDown();
    }
    win::ScreenProcs saved_;
};

TEST_F(PlacementTest, ADialogStaysOnTheMonitorUnderTheCursor)
{
    auto owner = std::make_unique<vcl::TForm>(nullptr);
    owner->SetBounds(2900, 100, 600, 400); // partly beyond the second monitor's right edge
    owner->Show();
    auto dialog = std::make_unique<vcl::TForm>(nullptr);
    dialog->SetBounds(0, 0, 500, 300);
    gCursor = {2500, 300};
    struct Case {
        bool leftTopFirst;
        int left, top;
    };
    // Centred on the owner (3200 - 250, 300 - 150), then pulled inside the work area.
    for (const Case& c : {Case{true, 2700, 150}, Case{false, 2700, 150}}) {
        KesPlaceDialog(dialog.get(), owner->WindowHandle(), c.leftTopFirst);
        EXPECT_EQ(dialog->GetLeft(), c.left);
        EXPECT_EQ(dialog->GetTop(), c.top);
    }
    // Larger than the work area: the top-left corner stays visible unless the left and
    // top come first.
    dialog->SetBounds(0, 0, 1400, 1100);
    KesPlaceDialog(dialog.get(), owner->WindowHandle(), false);
    EXPECT_EQ(dialog->GetLeft(), 1920);
    EXPECT_EQ(dialog->GetTop(), 0);
    KesPlaceDialog(dialog.get(), owner->WindowHandle(), true);
    EXPECT_EQ(dialog->GetLeft(), 3200 - 1400);
    EXPECT_EQ(dialog->GetTop(), 984 - 1100);

    // A hidden owner: the work area itself is the reference, and its size is the
    // cursor's work area.
    owner->Hide();
    dialog->SetBounds(0, 0, 500, 300);
    KesPlaceDialog(dialog.get(), owner->WindowHandle(), false);
    EXPECT_EQ(dialog->GetLeft(), 1920 + (1280 / 2) - 250);
    EXPECT_EQ(dialog->GetTop(), 984 / 2 - 150);
    int width = 0, height = 0;
    KesGetWorkAreaSize(owner->WindowHandle(), width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 984);
    gCursor = {100, 100};
    KesGetWorkAreaSize(owner->WindowHandle(), width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1040);
}

TEST_F(DialogRoutinesTest, HintPicturesAndMessageIconsAreFoundByTheirRules)
{
    EXPECT_EQ(KesHintPictureName(0x0009), QStringLiteral("H0009.png"));
    EXPECT_EQ(KesHintPictureName(0x0411), QStringLiteral("H0411.png"));
    EXPECT_EQ(KesHintPictureName(0xF123), QStringLiteral("HF009.png"));
    EXPECT_EQ(KesHintPictureName(0xFFFF), QStringLiteral("HFFFF.png"));

    const std::pair<win::UINT, int> cells[] = {
        {win::MB_ICONWARNING, 2}, {win::MB_ICONERROR, 0}, {win::MB_ICONQUESTION, 1},
        {win::MB_ICONINFORMATION, 3}, {win::MB_YESNO, -1},
    };
    for (const auto& [flags, cell] : cells)
        EXPECT_EQ(KesMessageIconCell(flags), cell) << flags;
    // Each cell is its own picture: the warning's yellow differs from the error's red.
    const std::unique_ptr<vcl::TBitmap> strip = KesMessageIconStrip(40);
    ASSERT_EQ(strip->GetWidth(), 160);
    const QImage error = KesMessageIconOf(strip.get(), 0)->Image();
    const QImage warning = KesMessageIconOf(strip.get(), 2)->Image();
    ASSERT_EQ(error.size(), QSize(40, 40));
    EXPECT_GT(qRed(error.pixel(20, 30)), 150);
    EXPECT_LT(qBlue(error.pixel(20, 30)), 100);
    EXPECT_GT(qGreen(warning.pixel(20, 32)), 150);
    EXPECT_EQ(KesMessageIconOf(strip.get(), -1), nullptr);

    // A picture that cannot be read leaves nothing.
    WriteFile(ScratchFolder() + QStringLiteral("/H0009.png"), "not a picture");
    EXPECT_EQ(KesLoadPictureBitmap(ScratchFolder() + QStringLiteral("/H0009.png"), false), nullptr);
    EXPECT_EQ(KesLoadPictureBitmap(ScratchFolder() + QStringLiteral("/none.png"), false), nullptr);
}

} // namespace
