// The information dialogs as forms: the message list box's sizing and buttons, the PDF
// box's answer, the progress window's bar and its cancel, and the close request of the
// viewer that owns a dialog.

#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "AboutUnit.h"
#include "ContactUnit.h"
#include "MsgLstUnit.h"
#include "PDFMsgBoxUnit.h"
#include "ProgUnit.h"
#include "kesLxReadDlgUtl.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "OstBtnCtl.h"
#include "kesLxMessages.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinScreen.h"
#include "WinShell.h"
#include "WinWindows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextEdit>

#include <memory>

namespace {

// Drives the information dialogs as live forms without a modal loop: a test creates a dialog,
// prepares it, shows it, acts on it by key, click or window message, and reads back visibility,
// position and result. Prepare comes before Show, because texts, buttons and sizes are settled
// there. Plain windows with a recording message procedure play the parent or the owning viewer, so
// the messages a dialog sends can be counted. Screen queries and the document opener are replaced
// through process-wide hooks, which the tests using them put back at their end.
class InformationDialogsTest : public FolvaneTest {
protected:
    // A key pressed and released on Control (the one with the focus).
    static void PressKey(vcl::TWinControl* Control, int Key)
    {
        // sendEvent delivers straight to the widget, so the key arrives even when the desktop has
        // not activated the window. processEvents then runs whatever the key has queued.
        QWidget* target = Control->Widget();
        QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
    }
    // Joins N rows with CRLF and adds one more CRLF at each end: Lines(2) is a break, Manual 1, a
    // break, Manual 2, a break. The outer breaks are there for the box to trim.
    static QString Lines(int N)
    {
        QStringList lines;
        for (int i = 1; i <= N; ++i)
            lines << QStringLiteral("Manual %1").arg(i);
        return QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    }
};

TEST_F(InformationDialogsTest, TheMessageListIsAsHighAsItsRowsUpToSixAndThenScrolls)
{
    struct Case {
        int lines;
        int rows; // visible row heights (the gap counted apart)
        bool gapOnTop;
    };
    // Up to six lines the list is one row higher than its text (3 lines give 4 rows, 6 give 7).
    // Ten lines are cut to 6 rows plus one gap and need the scroll bar.
    for (const Case& c : {Case{3, 4, false}, Case{6, 7, false}, Case{10, 6, true}}) {
        auto box = std::make_unique<TKesLxReaderMsgLstBox>(nullptr);
        box->Prepare(0, nullptr, QStringLiteral("Folvane Viewer"), 6, win::MB_ICONINFORMATION, QString(),
                     Lines(c.lines), QStringLiteral("These manuals were converted."));
        // The pitch from one row to the next: the text height plus the gap.
        const int row = box->GetRowHeight() + box->GetRowGap();
        // A zero height would mean that no font was measured, and the products below would then
        // prove nothing.
        ASSERT_GT(box->GetRowHeight(), 0);
        EXPECT_EQ(box->edtLIST->GetHeight(), c.rows * row + (c.gapOnTop ? box->GetRowGap() : 0)) << c.lines;
        // Trimmed text has one break fewer than it has rows. Left untrimmed, three lines would
        // hold 4 breaks and count as 5.
        EXPECT_EQ(box->edtLIST->GetText().count(u'\n') + 1, c.lines) << "the list is trimmed";
        // The form grows with its contents: message height and list height plus the fixed
        // distances 10, 40 and 60.
        EXPECT_EQ(box->ClientHeight(), box->lblMSG->GetHeight() + 10 + box->edtLIST->GetHeight() + 40 + 60);
        // Qt reports a child as visible only while its window is shown, so the scroll bar can be
        // asked about only after Show.
        box->Show();
        QApplication::processEvents();
        EXPECT_EQ(box->edtLIST->TextEdit()->verticalScrollBar()->isVisible(), c.lines > 6) << c.lines;
        box->Close();
    }
}

TEST_F(InformationDialogsTest, ButtonsAnswerAndEscapeClosesOnlyABoxWithOK)
{
    // OK box: Esc closes with 2; OK answers 1.
    auto box = std::make_unique<TKesLxReaderMsgLstBox>(nullptr);
    // MB_OK is zero, so an icon flag alone asks for a box with OK. The non-empty description is
    // what makes lblDESC visible.
    box->Prepare(0, nullptr, QStringLiteral("c"), 6, win::MB_ICONWARNING, QStringLiteral("Why"), Lines(2),
                 QStringLiteral("m"));
    EXPECT_TRUE(box->btnOK->GetVisible());
    EXPECT_FALSE(box->btnYES->GetVisible());
    EXPECT_TRUE(box->lblDESC->GetVisible());
    EXPECT_EQ(box->GetIconCell(), 2);
    box->Show();
    // The key goes to the button and not to the form, so the box has to notice Esc while a child
    // control has the focus.
    PressKey(box->btnOK, Qt::Key_Escape);
    EXPECT_FALSE(box->GetVisible());
    // In the Windows numbering 2 is IDCANCEL; the 6 and 7 below are IDYES and IDNO.
    EXPECT_EQ(box->GetResult(), 2);

    // Yes/No box with No as default: Esc does nothing, the buttons answer 6 and 7.
    for (const auto& [button, answer] : {std::pair{0, 6}, std::pair{1, 7}}) {
        // Each answer needs a fresh box, as the click closed the previous one and left its result
        // in it.
        box = std::make_unique<TKesLxReaderMsgLstBox>(nullptr);
        box->Prepare(0, nullptr, QStringLiteral("c"), 6, win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION,
                     QString(), Lines(2), QStringLiteral("Delete these?"));
        EXPECT_FALSE(box->btnOK->GetVisible());
        // MB_DEFBUTTON2 names the second button, which in a Yes/No box is No.
        EXPECT_TRUE(box->btnNO->GetDefault());
        EXPECT_FALSE(box->lblDESC->GetVisible());
        box->Show();
        PressKey(box->btnNO, Qt::Key_Escape);
        EXPECT_TRUE(box->GetVisible()) << "Esc cannot close a Yes/No box";
        (button == 0 ? box->btnYES : box->btnNO)->Click();
        EXPECT_FALSE(box->GetVisible());
        EXPECT_EQ(box->GetResult(), answer);
    }
}

// A second monitor from x = 1920, the mouse cursor on it.
std::vector<win::MONITORINFO> TwoMonitors()
{
    win::MONITORINFO first, second;
    first.rcMonitor = first.rcWork = {0, 0, 1920, 1080};
    first.dwFlags = win::MONITORINFOF_PRIMARY;
    second.rcMonitor = {1920, 0, 3200, 1024};
    // The work area is 40 pixels shorter than the monitor, so centring in the wrong one of the two
    // would put a box 20 pixels lower.
    second.rcWork = {1920, 0, 3200, 984};
    return {first, second};
}

TEST_F(InformationDialogsTest, ABoxWithoutOwnerIsCentredOnTheCursorsMonitorAndTopMost)
{
    // Fixed answers for cursor, monitors and resolution make the expected positions independent of
    // the display the test runs on.
    win::ScreenProcs procs;
    procs.cursorPos = [](win::POINT* p) {
        *p = {2000, 100};
        return true;
    };
    procs.monitors = &TwoMonitors;
    procs.logPixels = [] { return 96; };
    // The call hands back the procedures it replaces; they are kept for the last line of the test.
    const win::ScreenProcs saved = win::SetScreenProcs(procs);

    auto owner = std::make_unique<vcl::TForm>(nullptr);
    // The owner's middle is meant to be x 2400, y 400, while the middle of the second work area is
    // x 2560, y 492. The two placements therefore cannot be mistaken for each other.
    owner->SetBounds(2000, 100, 800, 600);
    owner->Show();
    struct Case {
        const char* what;
        win::HWND owner;
        bool topMost;
    };
    // The dead owner is a handle that is not zero but has no window behind it. A box must ask
    // whether the window exists; it then behaves as without an owner and reports 0 as its owner
    // window.
    for (const Case& c : {Case{"without owner", 0, true}, Case{"a dead owner", 0x7fff0001, true},
                          Case{"over its owner", owner->WindowHandle(), false}}) {
        // Both kinds of box are held by their common base class, so the same checks run on each.
        std::unique_ptr<TLxReadMessageForm> boxes[2];
        auto list = std::make_unique<TKesLxReaderMsgLstBox>(nullptr);
        list->Prepare(c.owner, nullptr, QStringLiteral("c"), 6, win::MB_ICONWARNING, QString(), Lines(2),
                      QStringLiteral("m"));
        auto pdf = std::make_unique<TKesLxReaderPDFMsgBox>(nullptr);
        pdf->Prepare(c.owner, nullptr, QStringLiteral("c"), true, win::MB_ICONINFORMATION, QStringLiteral("m"));
        boxes[0] = std::move(list);
        boxes[1] = std::move(pdf);
        for (const auto& box : boxes) {
            box->Show();
            // Brought to the front once its WM_SHOWAFTER arrives.
            const bool raised = WaitUntil(
                [&] { return box->Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == c.topMost &&
                             box->GetOwnerWindow() == (c.topMost ? 0 : c.owner); },
                2000, WaitPump::Messages);
            EXPECT_TRUE(raised) << c.what << " " << box->ClassName().toStdString();
            if (c.topMost) {
                // The work area is 1280 wide and starts at 1920: a box 400 wide would stand at
                // 1920 + 440 = 2360.
                EXPECT_EQ(box->GetLeft(), 1920 + (1280 - box->GetWidth()) / 2) << c.what;
                EXPECT_EQ(box->GetTop(), (984 - box->GetHeight()) / 2) << c.what;
            } else {
                // The owner's rectangle is read back, since the window system need not place the
                // frame exactly where SetBounds asked.
                vcl::TRect near;
                ASSERT_TRUE(vcl::GetWindowRect(owner->WindowHandle(), &near));
                EXPECT_EQ(box->GetLeft(), near.Left + near.Width() / 2 - box->GetWidth() / 2) << c.what;
                EXPECT_EQ(box->GetTop(), near.Top + near.Height() / 2 - box->GetHeight() / 2) << c.what;
            }
            box->Close();
        }
    }
    win::SetScreenProcs(saved);
}

TEST_F(InformationDialogsTest, ThePdfBoxSaysNoAgainOnlyAfterOKWithTheShownBoxTicked)
{
    struct Case {
        const char* what;
        bool showCheck, tick, ok;
        int result;
        bool noAgain;
    };
    // GetNoAgain needs three things at once: the check box shown, ticked, and OK pressed. Each
    // case after the first takes away exactly one of them.
    const Case cases[] = {
        {"ticked and OK", true, true, true, 1, true},
        {"not ticked", true, false, true, 1, false},
        {"ticked but hidden", false, true, true, 1, false},
        {"ticked, then Esc", true, true, false, 2, false},
    };
    for (const Case& c : cases) {
        auto box = std::make_unique<TKesLxReaderPDFMsgBox>(nullptr);
        box->Prepare(0, nullptr, QStringLiteral("Folvane Viewer"), c.showCheck, win::MB_ICONINFORMATION,
                     QStringLiteral("The manual opens in the PDF reader."));
        EXPECT_EQ(box->chkNOREMSG->GetVisible(), c.showCheck) << c.what;
        box->Show();
        // Ticking from code also reaches the hidden check box, which a user could not do. That is
        // how the third case separates ticked from shown.
        box->chkNOREMSG->SetChecked(c.tick);
        if (c.ok)
            box->btnOK->Click();
        else
            PressKey(box->chkNOREMSG, Qt::Key_Escape);
        EXPECT_FALSE(box->GetVisible()) << c.what;
        EXPECT_EQ(box->GetResult(), c.result) << c.what;
        EXPECT_EQ(box->GetNoAgain(), c.noAgain) << c.what;
    }
    // A one-line message stands centred on the icon.
    auto box = std::make_unique<TKesLxReaderPDFMsgBox>(nullptr);
    box->Prepare(0, nullptr, QStringLiteral("c"), true, win::MB_ICONINFORMATION, QStringLiteral("Short."));
    // The label's top counts from its panel, so the panel's top is added to compare it with the
    // icon, which is placed on the form.
    const int middle = box->pnlMSG->GetTop() + box->lblMSG->GetTop() + box->lblMSG->GetHeight() / 2;
    // The icon's middle is taken as 20 below its top; one pixel of slack covers the integer
    // halving of an odd label height.
    EXPECT_LE(std::abs(middle - (box->boxICON->GetTop() + 20)), 1);
}

TEST_F(InformationDialogsTest, TheProgressBarCreepsTowardTheTargetAndACloseDuringTheJobCancels)
{
    QList<win::WPARAM> cancels;
    win::WindowParams params;
    params.className = QStringLiteral("ProgressParent");
    params.visible = true;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        // RegisterWindowMessage returns the same number for the same name, so the test and the
        // dialog need to agree on nothing but this string.
        if (m.msg == win::RegisterWindowMessage(QStringLiteral("WM_LXIEFILE_MESSAGE")))
            cancels << m.wParam;
        return win::DefWindowProc(m);
    };
    const win::HWND parent = win::CreateWindow(params);
    ASSERT_NE(parent, 0u);

    auto window = std::make_unique<TKesLxReadProgress>(nullptr);
    TLxReadProgressReport report;
    // No job function is passed, so the test plays the job itself: it calls the report function
    // that Prepare fills in, and ticks the timer by hand.
    window->Prepare(0, parent, nullptr, &report, nullptr, nullptr, QStringLiteral("job.log"), QStringLiteral("first"),
                    QStringLiteral("Export"));
    ASSERT_TRUE(report);
    window->EndPauseMs = 0;
    bool cancelled = false;
    // A number of -1 leaves that value as it is, and an empty text keeps the caption. That is why
    // the message still reads "copying" after the second report, which sets position 20 and target
    // 100.
    report(false, 1, -1, -1, 100, QStringLiteral("copying"), cancelled);
    report(false, -1, 20, 100, -1, QString(), cancelled);
    EXPECT_EQ(window->barPROGRESS->GetPosition(), 20);
    EXPECT_EQ(window->lblMSG->GetCaption(), QStringLiteral("copying"));
    // Maximum 100 on a 440 pixel bar: one step a tick.
    window->timPROGRESSTimer(nullptr);
    EXPECT_EQ(window->barPROGRESS->GetPosition(), 21);
    // From 21 to 100 is 79 steps, so 200 ticks also show that the bar stops at its target.
    for (int i = 0; i < 200; ++i)
        window->timPROGRESSTimer(nullptr);
    EXPECT_EQ(window->barPROGRESS->GetPosition(), 100);
    // A lower target stops it; a position beyond the target is held at the target.
    report(false, -1, -1, -1, 1000, QString(), cancelled);
    // The maximum was raised to 1000 first, so it is the target of 300 and not the maximum that
    // holds back the 900.
    report(false, -1, 900, 300, -1, QString(), cancelled);
    EXPECT_EQ(window->barPROGRESS->GetPosition(), 300);
    window->timPROGRESSTimer(nullptr);
    EXPECT_EQ(window->barPROGRESS->GetPosition(), 300);
    // A question answered No lets it go on; Yes cancels.
    window->AskQuestion = [](const QString&, const QString&) { return win::IDNO; };
    // True as the first argument makes the report a question, which goes to AskQuestion here and
    // so needs no user.
    report(true, -1, -1, -1, -1, QStringLiteral("Stop?"), cancelled);
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(cancels.isEmpty());

    window.reset();

    // Closing with the close button while the job runs acts as Cancel: the request goes
    // to the parent, the window stays, and the job hears of it; once the job ends the
    // window ends with OK.
    bool stillShown = false, cancelledAfterClose = false, buttonAfterClose = true, buttonLater = true;
    window = std::make_unique<TKesLxReadProgress>(nullptr);
    window->Prepare(0, parent, nullptr, &report,
                    [&](void*, TKesLxReadProgress* Window) {
                        // The window's close button.
                        win::SendMessage(Window->WindowHandle(), vcl::WM_SYSCOMMAND, vcl::SC_CLOSE, 0);
                        // SendMessage returns after the window has handled the close request, so
                        // its state can be read at once.
                        stillShown = Window->GetVisible();
                        cancelledAfterClose = Window->GetCancelled();
                        buttonAfterClose = Window->btnCANCEL->GetEnabled();
                        // The job learns of a cancel through the last argument of its next report.
                        // Starting from false shows that the report itself set it.
                        bool stop = false;
                        report(false, 1, -1, -1, -1, QString(), stop);
                        cancelled = stop;
                        buttonLater = Window->btnCANCEL->GetEnabled();
                    },
                    nullptr, QString(), QStringLiteral("first"), QStringLiteral("Import"));
    window->EndPauseMs = 0;
    cancelled = false;
    // Showing the window is what sets the job going; the wait pumps messages until the window
    // calls itself finished.
    window->Show();
    ASSERT_TRUE(WaitUntil([&] { return window->GetFinished(); }, 10000, WaitPump::Messages));
    // These flags started with the opposite of the expected values, so a job that never ran would
    // fail here.
    EXPECT_TRUE(stillShown);
    EXPECT_TRUE(cancelledAfterClose);
    EXPECT_FALSE(buttonAfterClose);
    EXPECT_TRUE(cancelled) << "the job hears of the cancel";
    EXPECT_FALSE(buttonLater) << "a cancelled job cannot be cancelled again";
    // Exactly one request reached the parent, although the job made another report after the
    // cancel.
    EXPECT_EQ(cancels, QList<win::WPARAM>{0});
    EXPECT_EQ(window->GetModalResult(), vcl::mrOk);
    window.reset();
    win::DestroyWindow(parent);
}

TEST_F(InformationDialogsTest, TheViewersCloseRequestClosesTheDialogsItOwns)
{
    win::WindowParams params;
    params.className = QStringLiteral("OwnerViewer");
    params.visible = true;
    // The owner hears wParam 0 when a dialog registers with it and 1 when a dialog unregisters;
    // both are counted below.
    QList<win::WPARAM> told;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxReaderShowWindow())
            told << m.wParam;
        return win::DefWindowProc(m);
    };
    const win::HWND owner = win::CreateWindow(params);
    // Installed as the install command leaves it: the version of the suite's programs.
    const QString version = TOstFile::GetVersionText(
        OstIncludeTrailingBackslash(OstExtractFileDir(OstGetExeFileName())) + QStringLiteral("lxreadlg.so"), false,
        false);
    ASSERT_FALSE(version.isEmpty());
    // The about box takes its version from this value, so it has to be written before Prepare.
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), version));
    QString shown;
    KesFormatVersionText(version, false, true, shown);
    auto about = std::make_unique<TKesLXReaderAbout>(nullptr);
    about->Prepare(owner, nullptr);
    EXPECT_EQ(about->lblAPPNAME->GetCaption(), QStringLiteral("Folvane Viewer  Version ") + shown);
    about->Show();
    auto progress = std::make_unique<TKesLxReadProgress>(nullptr);
    progress->Prepare(owner, owner, nullptr, nullptr, nullptr, nullptr, QString(), QString(), QString());
    progress->Show();
    // Registered with the owner while shown.
    ASSERT_TRUE(WaitUntil([&] { return told.count(0) == 2; }, 5000, WaitPump::Messages));
    // Another window's request is not the owner's.
    win::SendMessage(about->WindowHandle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(owner + 1));
    EXPECT_TRUE(about->GetVisible());
    // wParam 100 asks a dialog to close, and lParam names the viewer that asks. A dialog compares
    // it with the owner it was prepared with.
    win::SendMessage(about->WindowHandle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(owner));
    win::SendMessage(progress->WindowHandle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(owner));
    EXPECT_FALSE(about->GetVisible());
    EXPECT_TRUE(progress->GetVisible()) << "a running job's window stays";
    EXPECT_TRUE(WaitUntil([&] { return told.count(1) == 1; }, 5000, WaitPump::Messages)) << "unregistered";
    // The dialogs go before their owner, whose handle they hold.
    progress.reset();
    about.reset();
    win::DestroyWindow(owner);
}

TEST_F(InformationDialogsTest, TheContactLinkOpensOnlyWebAddresses)
{
    for (const char* link : {"https://www.harvenko.com/folvane/", "http://example.org/a"})
        EXPECT_TRUE(KesIsWebLink(QLatin1String(link))) << link;
    // Refused are other schemes, a bare path, a scheme with nothing behind it and the empty text,
    // because an accepted link is handed on to the document opener.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "/tmp/page.htm", "https://", ""})
        EXPECT_FALSE(KesIsWebLink(QLatin1String(link))) << link;
    QStringList opened;
    // Recording the path instead of opening it keeps the test from starting a browser.
    const win::DocumentOpener old = win::SetDocumentOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    auto contact = std::make_unique<TKesLXReaderContact>(nullptr);
    contact->Prepare(0, nullptr);
    ASSERT_EQ(contact->lblLINK->Links(), QStringList{KesContactInternationalSite});
    // The handler is called directly with a link the label does not contain, so the check has to
    // be in the handler itself. Of the two clicks just the second may reach the opener.
    contact->lblLINKLinkClick(nullptr, QStringLiteral("file:///etc/passwd"), vcl::sltURL);
    contact->lblLINKLinkClick(nullptr, contact->lblLINK->Links().value(0), vcl::sltURL);
    win::SetDocumentOpener(old);
    EXPECT_EQ(opened, QStringList{KesContactInternationalSite});
}

} // namespace
