/*
 * Installs the suite into a scratch folder, starts its viewer on a virtual desktop and drives it
 * as a user would, with mouse, keys and a look at the pixels. SetUp must have installed and opened
 * the desktop before StartViewer, which fills viewer_ (for window messages), viewerProcess_ and
 * xwindow_ (for input and pixels); the helpers after it rest on these. The helpers mostly work in
 * coordinates of the viewer's client area: At and Shot turn them into screen positions, and the
 * pixel searches hand their results back in the same terms. Waiting goes through WaitUntil on
 * something visible or answerable, and Settle runs after each input through desktop.Handled.
 * TearDown takes the picture of a failure first, then ends the programs, then the desktop.
 */
#include "JourneyFixture.h"

#include "OstRegUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kInstallMs = 240000;
// The limit of one waiting step, not of the whole start: StartViewer spends it afresh in each
// wait, so a slow start may take several minutes before it fails.
constexpr int kStartMs = 60000;

// In a QRgb, shift 0 is blue, 8 green and 16 red.
int Channel(QRgb C, int Shift) { return int((C >> Shift) & 0xFF); }

// Compares channel by channel and leaves alpha out. With a tolerance of 8, a channel of 0xC0
// matches 0xB8 to 0xC8, and one channel outside its range is enough to refuse the colour.
bool Near(QRgb A, QRgb B, int Tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(A, shift) - Channel(B, shift)) > Tolerance)
            return false;
    return true;
}

} // namespace

void JourneyTest::SetUp()
{
    FolvaneTest::SetUp();
    prefix = ScratchFolder() + QStringLiteral("/local");
    // A failed ASSERT inside InstallSuite only leaves InstallSuite; this wrapper makes SetUp stop
    // as well, instead of going on with half an installation.
    ASSERT_NO_FATAL_FAILURE(InstallSuite());
    dataRoot = prefix + QStringLiteral("/root");
    // The test sees the windows and settings of the programs it starts.
    UseRoot(dataRoot);
    KesResetIOManager();
    QString error;
    ASSERT_TRUE(desktop.Start(error)) << error.toStdString();
    // Settle does nothing while viewer_ is 0, so input sent before the viewer runs is not held up
    // by this.
    desktop.Handled = [this] { Settle(); };
    boxLog_ = ScratchFolder() + QStringLiteral("/boxes.log");
}

void JourneyTest::TearDown()
{
    // What the screen showed when the journey failed, for looking at.
    if (HasFailure()) {
        // This has to come before the viewer is closed and the display stops, as the picture is
        // read from the live screen.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        desktop.SaveShot(QString::fromLatin1(info->name()) + QStringLiteral("-failed"));
    }
    // The handle may outlive its window when the viewer ended by itself during the journey;
    // IsWindow keeps the close message from going to a window that is gone.
    if (viewer_ && win::IsWindow(viewer_))
        CloseViewer();
    // The programs end while their display is still there; stopping the desktop first would pull
    // the connection away from under them.
    EndStartedPrograms();
    desktop.Stop();
    KesResetIOManager();
    FolvaneTest::TearDown();
}

void JourneyTest::InstallSuite()
{
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tester's own display and data root must not reach the install script through the
    // inherited environment.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "FOLVANE_ROOT", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("FOLVANE_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("FOLVANE_NO_START"), QStringLiteral("1"));
    env.insert(QStringLiteral("FOLVANE_BUILD"), QStringLiteral(FOLVANE_BUILD_DIR));
    env.insert(QStringLiteral("FOLVANE_PREFIX"), prefix);
    install.setProcessEnvironment(env);
    // Errors and normal output come in one stream, so the failure messages below show both in the
    // order they were written.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("bash"), {QStringLiteral(FOLVANE_SOURCE_DIR "/scripts/install.sh")});
    ASSERT_TRUE(install.waitForStarted(10000));
    QByteArray output;
    QDeadlineTimer deadline(kInstallMs);
    // Output is gathered in slices of 200 ms until the script ends or the deadline passes; the
    // read after the loop takes what arrived last.
    while (install.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        install.waitForFinished(200);
        output += install.readAll();
    }
    output += install.readAll();
    // FAIL returns from the method at once, so the script is killed and waited for before it.
    if (install.state() != QProcess::NotRunning) {
        install.kill();
        install.waitForFinished(5000);
        FAIL() << "the install command did not end: " << output.toStdString();
    }
    ASSERT_EQ(install.exitCode(), 0) << output.toStdString();
    // What a user reads after the first command: the samples are in the library.
    ASSERT_TRUE(output.contains("lxdbconv exit code 0")) << output.toStdString();
}

// Brings the viewer up in stages, each waited for: its window, the end of its boot, its X window,
// the end of the launcher, the server's window, and then the guide as Guide asks. A failed stage
// leaves the method, with the members found so far still set for TearDown.
void JourneyTest::StartViewer(StartGuide Guide)
{
    const QString bin = prefix + QStringLiteral("/bin/");
    ASSERT_TRUE(launcher_.Start(bin + QStringLiteral("FolvaneViewer"), {},
                                {QStringLiteral("DISPLAY=") + desktop.Display(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                 QStringLiteral("FOLVANE_ROOT=") + dataRoot,
                                 QStringLiteral("FOLVANE_MSGBOX_LOG=") + boxLog_}));
    viewer_ = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            viewer_ = 0;
            // Returning false ends the enumeration at the first visible window of the viewer's
            // class; true goes on to the next one.
            win::EnumWindows([&](win::HWND Window) {
                if (win::GetClassName(Window) == KesLXReaderClassName && win::IsWindowVisible(Window)) {
                    viewer_ = Window;
                    return false;
                }
                return true;
            });
            return viewer_ != 0;
        },
        kStartMs, WaitPump::Messages))
        << Boxes().join(u'\n').toStdString();
    win::DWORD process = 0;
    // The process is taken from the window, because the program started above is only a launcher
    // and ends while the viewer runs on.
    win::GetWindowThreadProcessId(viewer_, &process);
    viewerProcess_ = process;
    // The first show is done when the viewer no longer says it boots.
    ASSERT_TRUE(WaitUntil([&] { return win::SendMessage(viewer_, KesMsgFolViewerQueryBootWait(), 0, 0) == 0; },
                          kStartMs, WaitPump::Messages));
    ASSERT_TRUE(WaitUntil(
        [&] {
            xwindow_ = desktop.FindWindow(viewerProcess_, QStringLiteral("Folvane Viewer"));
            return xwindow_ != 0;
        },
        kStartMs, WaitPump::Messages));
    // The launcher ends once it has started the servers after the viewer.
    EXPECT_TRUE(launcher_.WaitForExit(kStartMs));
    ASSERT_TRUE(WaitUntil([] { return win::FindWindow(KesLXServerClassName) != 0; }, kStartMs, WaitPump::Messages));
    // The flag is used up before the early return, so a second start with CloseIfDue in the same
    // journey does not wait for a guide.
    const bool due = guideDue_;
    guideDue_ = false;
    if (Guide == StartGuide::CloseIfDue && !due)
        return;
    ASSERT_TRUE(WaitUntil([&] { return GuideWindow() != 0; }, kStartMs, WaitPump::Messages))
        << "the download guide did not come at the first show";
    // A new user's settings are made afresh by the database server once it runs; the
    // guide keeps its day only when it closes after that.
    ASSERT_TRUE(WaitUntil([] { return win::FindWindow(KesLXDBServerClassName) != 0; }, kStartMs, WaitPump::Messages));
    if (Guide == StartGuide::Leave)
        return;
    ASSERT_TRUE(CloseGuide()) << "Escape does not close the download guide";
    // It keeps the day it was shown, then the interval.
    QString shown;
    int mode = -1;
    // The string and the number are both required: a day without a mode, or an empty day, counts
    // as not yet written and is read again.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideTime"), shown) &&
                   !shown.isEmpty() &&
                   OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideMode"), mode);
        },
        kStartMs, WaitPump::Messages))
        << "the download guide's day is not kept";
}

std::uint32_t JourneyTest::GuideWindow() const
{
    // Without a known process there is nothing to search, so the answer is 0, the same as for a
    // guide that is not open. The title must match in full.
    return viewerProcess_ ? desktop.FindWindow(viewerProcess_, QStringLiteral("Start Guide"), true) : 0;
}

// Presses Escape up to five times, giving each press six seconds to take effect. With no guide
// open it presses nothing, but still waits for the viewer's window to become active; false means
// that the guide stayed or the focus did not come back.
bool JourneyTest::CloseGuide()
{
    // A key that the window manager gave elsewhere while the guide came up is pressed again.
    for (int attempt = 0; attempt < 5 && GuideWindow() != 0; ++attempt) {
        Settle();
        desktop.Key(QStringLiteral("Escape"));
        WaitUntil([&] { return GuideWindow() == 0; }, 6000, WaitPump::Messages);
    }
    if (GuideWindow() != 0)
        return false;
    // The user goes on once the viewer's window is in front again and takes the keys.
    const bool active = WaitUntil([&] { return xwindow_ != 0 && desktop.ActiveWindow() == xwindow_; }, 20000,
                                  WaitPump::Messages);
    Settle();
    return active;
}

// Closes through WM_CLOSE and waits for the process to end, not just the window. The handles are
// cleared afterwards, which turns Settle into a no-op and lets a second call return at once.
void JourneyTest::CloseViewer()
{
    if (!viewer_)
        return;
    const qint64 process = viewerProcess_;
    // Posted rather than sent, so the test does not hang inside the call while the viewer shuts
    // down.
    win::PostMessage(viewer_, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !win::IsProcessAlive(win::DWORD(process)); }, kStartMs, WaitPump::Messages))
        << "the viewer did not end";
    viewer_ = 0;
    xwindow_ = 0;
}

void JourneyTest::EndStartedPrograms()
{
    // Everything that runs from the prefix was started by this journey (the servers and
    // the data-share service come from the launcher and the viewer).
    const QString bin = QFileInfo(prefix + QStringLiteral("/bin")).canonicalFilePath();
    const QString rootCanonical = QFileInfo(dataRoot).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const win::DWORD process = entry.toUInt(&number);
        // Entries of /proc that are not numbers are no processes, and the test must not end
        // itself.
        if (!number || process == win::DWORD(QCoreApplication::applicationPid()))
            continue;
        const QString program = win::QueryFullProcessImageName(process);
        // A canonical path is empty when the folder does not exist, as after a failed install.
        // Without the isEmpty checks the prefix would then be just "/", which every absolute
        // program path starts with. The added slash keeps a neighbour such as "/x/bin2" from
        // matching "/x/bin".
        const bool ours = (!bin.isEmpty() && program.startsWith(bin + QLatin1Char('/'))) ||
                          (!rootCanonical.isEmpty() && program.startsWith(rootCanonical + QLatin1Char('/')));
        if (ours)
            win::TerminateProcessById(process);
    }
    launcher_.Kill();
}

QRect JourneyTest::ClientRect() const { return desktop.WindowRect(xwindow_); }

// The window's place is asked for anew on each call, so a moved window is followed: with the
// client area at (100, 50), At(10, 20) is (110, 70) on the screen.
QPoint JourneyTest::At(int X, int Y) const { return ClientRect().topLeft() + QPoint(X, Y); }

QString JourneyTest::Caption() const { return viewer_ ? win::GetWindowText(viewer_) : QString(); }

// The text is everything from the fourth tab-separated field on, so tabs within it survive: "a, b,
// c, text, more" with tabs for commas gives "text", tab, "more". A log that cannot be opened reads
// as no boxes.
QStringList JourneyTest::Boxes() const
{
    QFile file(boxLog_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        texts << line.section(QLatin1Char('\t'), 3);
    return texts;
}

QImage JourneyTest::Shot(const QRect& ClientArea) const
{
    // An empty area is still empty after the shift, and Grab then takes the whole screen.
    return desktop.Grab(ClientArea.translated(ClientRect().topLeft()));
}

bool JourneyTest::WaitForPixels(const QRect& ClientArea, const std::function<bool(const QImage&)>& Holds, int TimeoutMs)
{
    return WaitUntil([&] { return Holds(Shot(ClientArea)); }, TimeoutMs, WaitPump::Messages);
}

// Before must be grabbed ahead of the input whose effect is awaited. A timeout gives false, which
// the tree walks below ignore: a key that changes nothing only costs them the waiting time.
bool JourneyTest::WaitForChange(const QRect& ClientArea, const QImage& Before, int TimeoutMs)
{
    return WaitForPixels(
        ClientArea, [&](const QImage& Now) { return Now != Before; }, TimeoutMs);
}

// SendMessage comes back only once the viewer's window has answered, so the call itself is the
// wait; the answer is not looked at.
void JourneyTest::Settle()
{
    // Two turns of the viewer's loop: what the display had passed on has been handled.
    for (int i = 0; i < 2 && viewer_; ++i)
        win::SendMessage(viewer_, KesMsgFolViewerQueryBootWait(), 0, 0);
}

void JourneyTest::SaveEnd(const QString& Name)
{
    const QString path = desktop.SaveShot(Name);
    EXPECT_FALSE(path.isEmpty()) << "no screenshot for " << Name.toStdString();
}

QRect JourneyTest::Bounds(const QImage& Image, QRgb Color, int Tolerance)
{
    // The start values lie outside the image on the wrong sides, so the first match sets all four,
    // and right stays -1 when nothing matches. Matches at (3, 2) and (7, 5) give a rectangle at
    // (3, 2), 5 wide and 4 high, as both corners are included.
    int left = Image.width(), top = Image.height(), right = -1, bottom = -1;
    for (int y = 0; y < Image.height(); ++y) {
        // Reading a line as QRgb needs an image with 32 bits per pixel.
        const auto* line = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
        for (int x = 0; x < Image.width(); ++x) {
            if (!Near(line[x], Color, Tolerance))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool JourneyTest::WaitForCaption(const std::function<bool(const QString&)>& Holds, int TimeoutMs)
{
    return WaitUntil([&] { return Holds(Caption()); }, TimeoutMs, WaitPump::Messages);
}

// Relies on the document lying five levels below its class, with each level's first entry leading
// to it and the levels closed at the start. Right is then needed twice a level, once to open and
// once to step in, which makes the ten steps of the loop.
bool JourneyTest::OpenManualFromTree(int ClassRow)
{
    // The class's row chosen with the mouse, then down the levels by the keys (Right opens
    // a closed level and steps into an open one), and a double click on the document.
    const QRect tree(kSideBarWidth, kTreeFirstRowY - kTreeRowHeight / 2, 210, kTreeRowHeight * 12);
    QImage shown = Shot(tree);
    desktop.Click(At(kTreeTextX + 10, kTreeFirstRowY + ClassRow * kTreeRowHeight));
    WaitForChange(tree, shown, 2000);
    // Each key once the tree has shown what the last one did, as a reader's eye follows it.
    for (int step = 0; step < 10; ++step) {
        shown = Shot(tree);
        desktop.Key(QStringLiteral("Right"));
        WaitForChange(tree, shown, 2000);
    }
    // The old caption is kept so that a manual already open does not pass for the new one.
    const QString before = Caption();
    // For class row 0 this is row 5, indented five times: one row and one indent for each level
    // opened.
    desktop.DoubleClick(At(kTreeTextX + kTreeIndent * 5 + 20, kTreeFirstRowY + (ClassRow + 5) * kTreeRowHeight));
    return WaitForCaption(
               [&](const QString& Now) { return Now != before && Now.startsWith(QStringLiteral("Folvane Viewer - ")); })
           && WaitUntil([&] { return !CurrentTopic().isEmpty(); }, 15000, WaitPump::Messages);
}

QRect JourneyTest::NavigationPane() const
{
    const QRect work = WorkArea();
    return QRect(work.left(), work.top(), kNavigationPaneRight - work.left(), work.height());
}

// Looks for rows with at least 30 pixels in a highlight colour and joins neighbouring ones into
// bands. Bands under 6 rows are dropped and the lowest of the rest wins: bands at rows 40 to 55
// and 100 to 103 give the first, as the second has only 4 rows. The result is empty when no band
// qualifies.
QRect JourneyTest::CurrentTopic() const
{
    // The current topic with and without the focus.
    const QRgb current = qRgb(0xC0, 0xC6, 0xD0);
    const QRgb unfocused = qRgb(0xA0, 0xA0, 0xA0);
    const QRect nav = NavigationPane();
    const QRect pane(nav.left(), kContentsTop, nav.width(), nav.bottom() - kContentsTop);
    const QImage image = Shot(pane);
    QRect band, lowest;
    // The extra turn at y == height counts no pixels and so closes a band that reaches the bottom
    // edge.
    for (int y = 0; y <= image.height(); ++y) {
        int marked = 0;
        if (y < image.height())
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                marked += (Near(c, current, 8) || Near(c, unfocused, 8));
            }
        if (marked >= 30) {
            const QRect row(0, y, image.width(), 1);
            band = band.isNull() ? row : band.united(row);
        } else if (!band.isNull()) {
            if (band.height() >= 6)
                lowest = band;
            band = QRect();
        }
    }
    return lowest.isNull() ? lowest : lowest.translated(pane.topLeft());
}

// Gives the program's exit code, or -1 when it did not start, ran out of its two minutes or
// crashed. It runs in the scratch folder, so relative file names in Arguments are looked up there.
int JourneyTest::RunInstalled(const QString& Program, const QStringList& Arguments, QByteArray* Output)
{
    QProcess process;
    process.setWorkingDirectory(ScratchFolder());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("FOLVANE_ROOT"), dataRoot);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(prefix + QStringLiteral("/bin/") + Program, Arguments);
    if (!process.waitForStarted(10000))
        return -1;
    const bool ended = WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 120000, WaitPump::Messages);
    // Read before the kill, so a program that hangs still leaves its output. Each call replaces
    // what Output held.
    if (Output)
        *Output = process.readAll();
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void JourneyTest::AddFolderToLibrary(const QList<QPair<QString, QByteArray>>& Files, const QString& Title)
{
    const QString folder = ScratchFolder() + QStringLiteral("/guide");
    for (const auto& [path, bytes] : Files) {
        QDir().mkpath(QFileInfo(folder + u'/' + path).path());
        QFile file(folder + u'/' + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    PackGuideFolder(Title);
}

// Both overloads fill the same "guide" folder, so files from an earlier call are packed again.
// QFile::copy does not overwrite, so a path that is already there fails the journey.
void JourneyTest::AddFolderToLibrary(const QString& Source, const QString& Title)
{
    const QString folder = ScratchFolder() + QStringLiteral("/guide");
    QDirIterator files(Source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString to = folder + u'/' + QDir(Source).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }
    PackGuideFolder(Title);
}

void JourneyTest::PackGuideFolder(const QString& Title)
{
    // As the README has it: the folder and the package named from where the user stands.
    QByteArray output;
    ASSERT_EQ(RunInstalled(QStringLiteral("makefol"),
                           {QStringLiteral("guide"), QStringLiteral("guide.fol"), QStringLiteral("--model"),
                            QStringLiteral("JOURNEY"), QStringLiteral("--display"), QStringLiteral("Journey"),
                            QStringLiteral("--title"), Title},
                           &output),
              0)
        << output.toStdString();
    ASSERT_EQ(RunInstalled(QStringLiteral("lxdbconv"),
                           {QStringLiteral("-m:regfile"), QStringLiteral("-e:") + ScratchFolder() + QStringLiteral("/guide.fol")},
                           &output),
              0)
        << output.toStdString();
    // The hint is a window of the viewer, so without a running one there is nothing to wait for.
    if (viewer_)
        CloseStartHint();
}

void JourneyTest::CloseStartHint()
{
    // New documents bring the viewer's first-start hint, once a run: it is closed by its
    // button, as a user closes it.
    const QString hintTitle = QStringLiteral("Welcome to Folvane Viewer");
    std::uint32_t hint = 0;
    ASSERT_TRUE(WaitUntil([&] { return (hint = desktop.FindWindow(viewerProcess_, hintTitle, true)) != 0; }, 20000,
                          WaitPump::Messages))
        << "the first-start hint did not come";
    const QRect area = desktop.WindowRect(hint);
    // The button is found by its distance from the lower right corner: a hint at (200, 100) of 400
    // by 300 has its corner at (599, 399) and is clicked at (504, 370).
    desktop.Click(area.bottomRight() - QPoint(95, 29));
    ASSERT_TRUE(WaitUntil([&] { return desktop.FindWindow(viewerProcess_, hintTitle, true) == 0; }, 20000,
                          WaitPump::Messages))
        << "the first-start hint stayed";
}

bool JourneyTest::OpenFolderManual(const QString& Title)
{
    // The class "Manuals" (the tree's second row); down to the samples' first model, the
    // model below it, and down to its document.
    const QRect tree(kSideBarWidth, kTreeFirstRowY - kTreeRowHeight / 2, 210, kTreeRowHeight * 12);
    constexpr int manualsRow = 1;
    QImage shown = Shot(tree);
    desktop.Click(At(kTreeTextX + 10, kTreeFirstRowY + manualsRow * kTreeRowHeight));
    WaitForChange(tree, shown, 2000);
    // With the levels closed, the first six keys open and enter three levels, from row 1 to row 4.
    // Down goes to the next model on row 5, and the last four keys open and enter two more levels,
    // ending on row 7, which is manualsRow + 6, at the fifth indent.
    const QStringList keys = {QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"),
                              QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"),
                              QStringLiteral("Down"),  QStringLiteral("Right"), QStringLiteral("Right"),
                              QStringLiteral("Right"), QStringLiteral("Right")};
    for (const QString& key : keys) {
        shown = Shot(tree);
        desktop.Key(key);
        WaitForChange(tree, shown, 2000);
    }
    desktop.DoubleClick(At(kTreeTextX + kTreeIndent * 5 + 20, kTreeFirstRowY + (manualsRow + 6) * kTreeRowHeight));
    return WaitForCaption([&](const QString& Now) { return Now == QStringLiteral("Folvane Viewer - ") + Title; });
}

QPoint JourneyTest::CloseButtonOf(const QRect& Tab)
{
    // The cross of the tab's close button in its normal ink: a tab whose page still loads
    // draws it greyed out and takes no close.
    const QRect area(Tab.right() - 30, 3, 32, kTabStripHeight - 6);
    QRect cross;
    // The test stores what it finds in cross, so the last grab's result is still there after the
    // wait. If the cross never shows, a fixed point near the tab's right edge is returned instead.
    WaitForPixels(area, [&](const QImage& Image) { return !(cross = Bounds(Image, qRgb(170, 170, 170))).isEmpty(); });
    return cross.isEmpty() ? QPoint(Tab.right() - 10, 12) : cross.center() + area.topLeft();
}

// Reads one pixel row of the strip and takes each run of a tab body's colour as a tab, from left
// to right. A tab drawn hot is therefore missing from the list.
QList<QRect> JourneyTest::StripTabs() const
{
    // Below the captions and icons, where a tab is its body between its two rims.
    const int row = kTabStripHeight - 2;
    const QImage strip = Shot(QRect(kSideBarWidth, 0, ClientRect().width() - kSideBarWidth, kTabStripHeight));
    // Active and normal; the hot body is the strip's own colour, which the strip shows
    // right of its tabs too.
    const QRgb bodies[] = {qRgb(92, 92, 92), qRgb(56, 56, 56)};
    auto body = [&](int X) {
        const QRgb c = strip.pixel(X, row);
        for (QRgb b : bodies)
            if (Near(c, b, 2))
                return true;
        return false;
    };
    QList<QRect> tabs;
    int start = -1;
    // The step past the last column closes a tab that touches the right edge; the width check
    // comes first, so no pixel outside the image is read.
    for (int x = 0; x <= strip.width(); ++x) {
        const bool inside = x < strip.width() && body(x);
        if (inside && start < 0)
            start = x;
        if (!inside && start >= 0) {
            // Runs under 8 pixels are no tabs. The rectangle is widened by one pixel on both sides
            // for the rims: a run from 10 to 109 becomes 102 wide, starting at 9 before the side
            // bar is added.
            if (x - start >= 8)
                tabs << QRect(kSideBarWidth + start - 1, 0, x - start + 2, kTabStripHeight);
            start = -1;
        }
    }
    return tabs;
}

// A line is an unbroken run of pixel rows holding ink, so one row without ink parts two lines.
// Runs under 4 rows are dropped: ink in rows 10 to 19 and 25 to 26 gives one line, 10 high. Light
// ink is at or above Brightness, dark ink below it.
QList<QRect> JourneyTest::TextLines(const QRect& ClientArea, bool Light, int Brightness) const
{
    const QImage image = Shot(ClientArea);
    auto ink = [&](QRgb C) {
        const int gray = qGray(C);
        return Light ? gray >= Brightness : gray < Brightness;
    };
    QList<QRect> lines;
    QRect current;
    for (int y = 0; y <= image.height(); ++y) {
        int left = image.width(), right = -1;
        if (y < image.height())
            for (int x = 0; x < image.width(); ++x)
                if (ink(image.pixel(x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        if (right >= 0) {
            const QRect row(left, y, right - left + 1, 1);
            current = current.isNull() ? row : current.united(row);
        } else if (!current.isNull()) {
            if (current.height() >= 4)
                lines << current.translated(ClientArea.topLeft());
            current = QRect();
        }
    }
    return lines;
}

QRect JourneyTest::WorkArea() const
{
    const QRect client = ClientRect();
    const int top = kTabStripHeight + kToolbarHeight;
    return QRect(kSideBarWidth, top, client.width() - kSideBarWidth, client.height() - top - kStatusHeight);
}

QRect JourneyTest::PageArea() const
{
    // Right of the navigation pane, whose chosen tree item is written in white.
    const QRect work = WorkArea();
    // QRect::right() is the last column inside, hence the + 1: a work area ending at column 949
    // and a page starting at 300 give a width of 650.
    const QRect right(kPageLeft, work.top(), work.right() - kPageLeft + 1, work.height());
    return Bounds(Shot(right), qRgb(255, 255, 255)).translated(right.topLeft());
}

// Waits for the box's colour to show up in the work area and gives its bounds; an empty rectangle
// means that it did not come in time.
QRect JourneyTest::SearchBox()
{
    const QRect work = WorkArea();
    QRect box;
    WaitForPixels(work, [&](const QImage& Image) { return !(box = Bounds(Image, kBoxColor)).isEmpty(); });
    return box.isEmpty() ? box : box.translated(work.topLeft());
}

// X is the middle of the button, counted from the side bar's edge. With X 100 and HalfWidth 10 the
// face covers 20 columns from 90 on, and 4 rows are left out above and below.
QRect JourneyTest::ToolbarFace(int X, int HalfWidth) const
{
    return QRect(kSideBarWidth + X - HalfWidth, kTabStripHeight + 4, 2 * HalfWidth, kToolbarHeight - 8);
}

// One pixel brighter than 180 on the face is enough to count the button as enabled.
bool JourneyTest::WaitForEnabled(int X)
{
    return WaitForPixels(ToolbarFace(X), [](const QImage& Image) {
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                if (qGray(Image.pixel(x, y)) > 180)
                    return true;
        return false;
    });
}

// Waits until two grabs in a row are equal. The last grab is returned on a timeout too, so a
// caller cannot tell from it whether the picture came to rest.
QImage JourneyTest::Steady(const QRect& ClientArea, int TimeoutMs)
{
    QImage last = Shot(ClientArea);
    WaitUntil(
        [&] {
            // The viewer gets a turn between the grabs; otherwise two equal pictures could just
            // mean that it had not come to paint yet.
            Settle();
            const QImage now = Shot(ClientArea);
            const bool same = now == last;
            last = now;
            return same;
        },
        TimeoutMs, WaitPump::Messages);
    return last;
}

int JourneyTest::CountPixels(const QImage& Image, QRgb Color, int Tolerance)
{
    int count = 0;
    for (int y = 0; y < Image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
        for (int x = 0; x < Image.width(); ++x)
            if (Near(line[x], Color, Tolerance))
                ++count;
    }
    return count;
}
