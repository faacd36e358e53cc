// lxprtsrv as the viewer starts it, on an X display of its own with a window manager,
// driven by real key presses and clicks: the current page printed into a PDF file, and
// chosen chapters printed from the contents tree. Pictures of the print dialog, the
// plot-out window and the chapter selection go to FOLVANE_PRINT_SHOTS when it is set.
// The module's export runs the same dialog in a host named lxreader only.

#include "PrintFixture.h"

#include "kesLxCompanion.h"

#include <QImage>
#include <QProcess>

#include <cstdint>
#include <cstdlib>

namespace {

// An X display of the test's own (Xvfb picks a free number) with openbox on it.
class Display {
public:
    // Displays started at once by parallel tests may race for a number: tried again.
    bool Start()
    {
        for (int attempt = 0; attempt < 5; ++attempt)
            if (StartOnce())
                return true;
        ADD_FAILURE() << "no X display could be started";
        return false;
    }
    bool StartOnce()
    {
        xvfb_.setProgram(QStringLiteral("Xvfb"));
        xvfb_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
        xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb_.start();
        if (!xvfb_.waitForStarted(10000))
            return false;
        QByteArray number;
        for (int i = 0; i < 100 && !number.contains('\n') && xvfb_.waitForReadyRead(kWaitMs / 10); ++i)
            number += xvfb_.readAllStandardOutput();
        if (!number.contains('\n')) {
            xvfb_.kill();
            xvfb_.waitForFinished(5000);
            return false;
        }
        name_ = u':' + QString::fromLatin1(number.trimmed());
        wm_.setProgram(QStringLiteral("openbox"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        wm_.setProcessEnvironment(env);
        wm_.start();
        if (!wm_.waitForStarted(10000))
            return false;
        // A window mapped while the window manager still starts may stay unmapped: the
        // display is ready once the manager has announced itself on the root window.
        return WaitUntil([&] {
            QProcess p;
            p.start(QStringLiteral("xprop"), {QStringLiteral("-display"), name_, QStringLiteral("-root"),
                                              QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            p.waitForFinished(10000);
            return p.readAllStandardOutput().contains("window id");
        }, kWaitMs, WaitPump::Messages);
    }
    ~Display()
    {
        for (QProcess* p : {&wm_, &xvfb_}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
    const QString& Name() const { return name_; }
    // xdotool with the display; its output.
    QString Tool(const QStringList& Args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), Args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The X window of a title, waited for (a program's start on a loaded machine takes
    // its time).
    QString Window(const QString& Title) const
    {
        QString id;
        WaitUntil([&] {
            id = Tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), Title})
                     .section(u'\n', 0, 0);
            return !id.isEmpty();
        }, 3 * kWaitMs, WaitPump::Messages);
        return id;
    }
    // Where a window stands on the screen, its frame left out.
    QRect Geometry(const QString& Window) const
    {
        QRect r;
        for (const QString& line :
             Tool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), Window}).split(u'\n')) {
            const QString value = line.section(u'=', 1);
            if (line.startsWith(QLatin1String("X=")))
                r.moveLeft(value.toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                r.moveTop(value.toInt());
            else if (line.startsWith(QLatin1String("WIDTH=")))
                r.setWidth(value.toInt());
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                r.setHeight(value.toInt());
        }
        return r;
    }
    // The window a window says it belongs to (WM_TRANSIENT_FOR), 0 for none.
    std::uint32_t TransientFor(const QString& Window) const
    {
        QProcess p;
        p.start(QStringLiteral("xprop"), {QStringLiteral("-display"), name_, QStringLiteral("-id"), Window,
                                          QStringLiteral("WM_TRANSIENT_FOR")});
        p.waitForFinished(10000);
        // "WM_TRANSIENT_FOR(WINDOW): window id # 0x1a00004"
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const int at = out.indexOf(QLatin1String("0x"));
        return at < 0 ? 0 : out.mid(at + 2).trimmed().toUInt(nullptr, 16);
    }
    void Click(const QString& Window, int X, int Y) const
    {
        Tool({QStringLiteral("mousemove"), QStringLiteral("--window"), Window, QString::number(X), QString::number(Y),
              QStringLiteral("click"), QStringLiteral("1")});
    }
    void Keys(const QString& Window, const QStringList& Keys) const
    {
        Tool(QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync"), Window});
        Tool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + Keys);
    }
    // Whether a rectangle of the window shows something dark (text, a line) on a window
    // that has been painted (an unpainted one is all black).
    bool ShowsInk(const QString& Window, const QRect& Area, QPoint White = QPoint(-1, -1)) const
    {
        QProcess p;
        p.start(QStringLiteral("import"),
                {QStringLiteral("-display"), name_, QStringLiteral("-window"), Window, QStringLiteral("png:-")});
        if (!p.waitForFinished(20000))
            return false;
        const QImage image = QImage::fromData(p.readAllStandardOutput(), "PNG");
        // A point that only the window's own painting makes white.
        if (White.x() >= 0 && (!image.valid(White) || (image.pixel(White) & 0xFFFFFF) != 0xFFFFFF))
            return false;
        for (int y = Area.top(); y <= Area.bottom() && y < image.height(); ++y)
            for (int x = Area.left(); x <= Area.right() && x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 100 && (image.pixel(x, y) & 0xFFFFFF) != 0)
                    return true;
        return false;
    }
    // Whether the window shows ink in Area while its program is held still (so that it
    // cannot close the window meanwhile); the picture of the screen is then taken too.
    bool ShowsInkHeld(TestProcess& Program, const QString& Window, const QRect& Area, const QString& Name) const
    {
        const QString pid = QString::number(Program.ProcessId());
        QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-STOP"), pid});
        const bool painted = ShowsInk(Window, Area);
        if (painted)
            Shot(Name);
        QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-CONT"), pid});
        return painted;
    }
    // A picture of the screen, when pictures are asked for.
    void Shot(const QString& Name) const
    {
        const QString folder = qEnvironmentVariable("FOLVANE_PRINT_SHOTS");
        if (folder.isEmpty())
            return;
        QProcess p;
        p.start(QStringLiteral("import"), {QStringLiteral("-display"), name_, QStringLiteral("-window"),
                                           QStringLiteral("root"), folder + u'/' + Name + QStringLiteral(".png")});
        p.waitForFinished(20000);
    }

private:
    QProcess xvfb_;
    QProcess wm_;
    QString name_;
};

class PrintProgramTest : public ServedPrintTest {
protected:
    void SetUp() override
    {
        ServedPrintTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartServers());
        ASSERT_TRUE(display.Start());
        win::WindowParams params;
        params.className = KesLXReaderClassName;
        params.visible = true;
        owner = win::CreateWindow(params);
        ASSERT_NE(owner, 0u);
        OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), 9);
    }
    void TearDown() override
    {
        program.Kill();
        if (owner)
            win::DestroyWindow(owner);
        ServedPrintTest::TearDown();
    }
    bool StartJob(int Page)
    {
        const QString job = KesWritePrintJob(owner, {9, 0, 0}, ManualKey(), QStringLiteral("Print manual"),
                                             PrintTestManual().Pages.at(Page).Title, PageUrl(Page),
                                             QStringLiteral("Print manual > Chapter"), QString(), QString(), 0x409);
        return !job.isEmpty()
               && program.Start(ProgFolder() + QStringLiteral("lxprtsrv"), {QStringLiteral("-i:") + job},
                                {QStringLiteral("DISPLAY=") + display.Name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                 QStringLiteral("CUPS_SERVER=") + Root() + QStringLiteral("/no-print-server.sock")});
    }

    Display display;
    win::HWND owner = 0;
    TestProcess program;
};

} // namespace

TEST_F(PrintProgramTest, TheCurrentPageIsPrintedIntoAPdfFileThroughTheDialogs)
{
    // The viewer's window as the window layer tells where it stands: an X window of
    // another program, over which the dialog stands and to which it belongs.
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("FvtPrintOwner"), QStringLiteral("-geometry"),
                                              QStringLiteral("760x640+300+120"), QStringLiteral("FvtPrintOwner")});
    // Its window, mapped again when the window manager let its first map request go.
    QString viewerWindow;
    ASSERT_TRUE(WaitUntil([&] {
        viewerWindow = display.Tool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("FvtPrintOwner")});
        return !viewerWindow.isEmpty();
    }, kWaitMs, WaitPump::Messages)) << viewer.readAllStandardError().toStdString();
    display.Tool({QStringLiteral("windowmap"), QStringLiteral("--sync"), viewerWindow});
    ASSERT_EQ(display.Window(QStringLiteral("FvtPrintOwner")), viewerWindow);
    const QRect viewerRect = display.Geometry(viewerWindow);
    ASSERT_TRUE(win::SetWindowFrame(owner, {viewerRect.x(), viewerRect.y(), viewerRect.width(), viewerRect.height(),
                                            viewerWindow.toUInt()}));

    ASSERT_TRUE(StartJob(0));
    const QString dialog = display.Window(QStringLiteral("Print - Print manual"));
    ASSERT_FALSE(dialog.isEmpty()) << (program.IsRunning() ? "lxprtsrv runs" : "lxprtsrv ended");
    EXPECT_TRUE(WaitUntil([&] { return display.ShowsInk(dialog, QRect(10, 10, 300, 60)); }, kWaitMs, WaitPump::Messages));
    display.Shot(QStringLiteral("print-dialog"));
    const QRect dialogRect = display.Geometry(dialog);
    EXPECT_LE(std::abs(dialogRect.center().x() - viewerRect.center().x()), 40) << dialogRect.x() << " " << viewerRect.x();
    EXPECT_LE(std::abs(dialogRect.center().y() - viewerRect.center().y()), 40) << dialogRect.y() << " " << viewerRect.y();
    EXPECT_EQ(display.TransientFor(dialog), viewerWindow.toUInt());
    display.Click(dialog, 290 + 60, 258 + 15); // Print
    const QString plotOut = display.Window(QStringLiteral("Printing - Print manual"));
    ASSERT_FALSE(plotOut.isEmpty());
    // While it prints, the window counts the pages and sheets below its progress bar.
    EXPECT_TRUE(WaitUntil(
        [&] { return display.ShowsInkHeld(program, plotOut, QRect(20, 75, 340, 25), QStringLiteral("plot-out")); },
        kWaitMs, WaitPump::Messages));
    // The service asks this process's owner window to move behind its windows: answered.
    ASSERT_TRUE(WaitUntil([&] { return !program.IsRunning(); }, 6 * kWaitMs, WaitPump::Messages));
    viewer.kill();
    viewer.waitForFinished(5000);
    const QStringList files = PrintedFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_GE(PdfPages(files[0]), 2);
    EXPECT_TRUE(PdfText(files[0], 1).contains(QStringLiteral("Print manual > Chapter")));
    EXPECT_TRUE(PdfText(files[0]).contains(QStringLiteral("Paragraph 120 of the long chapter")));
}

// With the diagnosis setting PrintView 2 the window shows the first page laid out and
// goes no further; Cancel ends the job without a file.
TEST_F(PrintProgramTest, ThePlotOutWindowStopsAtTheLaidOutPageAndCancelLeavesNoFile)
{
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PrintView"), 2);
    ASSERT_TRUE(StartJob(2));
    const QString dialog = display.Window(QStringLiteral("Print - Print manual"));
    ASSERT_FALSE(dialog.isEmpty()) << (program.IsRunning() ? "lxprtsrv runs" : "lxprtsrv ended");
    display.Click(dialog, 290 + 60, 258 + 15);
    const QString plotOut = display.Window(QStringLiteral("Printing - Print manual"));
    ASSERT_FALSE(plotOut.isEmpty());
    // The window painted: its title line shows text.
    ASSERT_TRUE(WaitUntil([&] { return display.ShowsInk(plotOut, QRect(20, 15, 300, 20)); }, kWaitMs,
                          WaitPump::Messages));
    display.Shot(QStringLiteral("plot-out-laid-out"));
    display.Click(plotOut, 380 + 60, 75 + 15); // Cancel
    ASSERT_TRUE(WaitUntil([&] { return !program.IsRunning(); }, 6 * kWaitMs, WaitPump::Messages));
    EXPECT_TRUE(PrintedFiles().isEmpty());
}

TEST_F(PrintProgramTest, TwoTickedChaptersPrintJustTheirTexts)
{
    ASSERT_TRUE(StartJob(0));
    const QString dialog = display.Window(QStringLiteral("Print - Print manual"));
    ASSERT_FALSE(dialog.isEmpty()) << (program.IsRunning() ? "lxprtsrv runs" : "lxprtsrv ended");
    // "Chosen chapters", the third choice of what to print.
    display.Click(dialog, 10 + 15 + 10, 90 + 25 + 2 * 30 + 10);
    display.Click(dialog, 290 + 60, 258 + 15);
    const QString choice = display.Window(QStringLiteral("Choose chapters to print"));
    ASSERT_FALSE(choice.isEmpty());
    // The contents are in the tree once its first row shows its text on the tree's white.
    ASSERT_TRUE(WaitUntil([&] { return display.ShowsInk(choice, QRect(40, 36, 200, 14), QPoint(400, 200)); },
                          2 * kWaitMs, WaitPump::Messages));
    // The manual's own entry first, then its three chapters (rows of 20 pixels from 34):
    // the check box of the second clicked, the third chosen and ticked with Space.
    display.Click(choice, 45, 34 + 2 * 20 + 10);
    display.Shot(QStringLiteral("chapter-selection"));
    display.Click(choice, 100, 34 + 3 * 20 + 10);
    display.Keys(choice, {QStringLiteral("space")});
    display.Click(choice, 360 + 60, 300 - 45 + 7 + 15); // Print
    // The service asks this process's owner window to move behind its windows: answered.
    ASSERT_TRUE(WaitUntil([&] { return !program.IsRunning(); }, 6 * kWaitMs, WaitPump::Messages));
    const QStringList files = PrintedFiles();
    ASSERT_EQ(files.size(), 1);
    const QString text = PdfText(files[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("before the gap of chapter two")));
    EXPECT_TRUE(text.contains(QStringLiteral("The short third chapter.")));
    EXPECT_FALSE(text.contains(QStringLiteral("of the long chapter"))) << "the first chapter was not ticked";
    EXPECT_TRUE(QDir(KesGetIOManager()->GetPrintTempFolder()).entryList({QStringLiteral("*.html")}, QDir::Files).isEmpty())
        << "the print pages go with the job";
}

TEST_F(PrintProgramTest, AllPagesPrintEveryChapterOfTheContents)
{
    ASSERT_TRUE(StartJob(2));
    const QString dialog = display.Window(QStringLiteral("Print - Print manual"));
    ASSERT_FALSE(dialog.isEmpty()) << (program.IsRunning() ? "lxprtsrv runs" : "lxprtsrv ended");
    display.Click(dialog, 10 + 15 + 10, 90 + 25 + 10); // "All pages", the first choice
    display.Click(dialog, 290 + 60, 258 + 15);
    ASSERT_TRUE(WaitUntil([&] { return !program.IsRunning(); }, 6 * kWaitMs, WaitPump::Messages));
    const QStringList files = PrintedFiles();
    ASSERT_EQ(files.size(), 1);
    const QString text = PdfText(files[0]);
    for (const char* words : {"Paragraph 120 of the long chapter", "after the gap of chapter two", "The short third chapter."})
        EXPECT_TRUE(text.contains(QLatin1String(words))) << words;
    EXPECT_TRUE(QDir(KesGetIOManager()->GetPrintTempFolder()).entryList({QStringLiteral("*.html")}, QDir::Files).isEmpty());
}

TEST_F(FolvaneIOManagerTest, TheModuleShowsTheDialogOnlyInAHostNamedLxreader)
{
    const QString module = TestProcess::ProgramPath(QStringLiteral("lxprtsrv.so"));
    const QString named = ScratchFolder() + QStringLiteral("/lxreader");
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("printhost")), named));
    QFile::setPermissions(named, QFile::permissions(named) | QFileDevice::ExeOwner);
    struct Case {
        QString program;
        bool shown;
    };
    for (const Case& c : {Case{TestProcess::ProgramPath(QStringLiteral("printhost")), false}, Case{named, true}}) {
        TestProcess host;
        ASSERT_TRUE(host.Start(c.program));
        ASSERT_FALSE(host.WaitForLine(QStringLiteral("READY")).isEmpty());
        host.SendLine(QStringLiteral("SHOW\t") + module);
        const QString returned = host.WaitForLine(QStringLiteral("RETURNED"), kWaitMs);
        EXPECT_EQ(returned, QStringLiteral("RETURNED 1 KEPT")) << c.program.toStdString();
        bool shown = false;
        for (const QString& line : host.Lines())
            shown = shown || line.startsWith(QLatin1String("SHOWN"));
        EXPECT_EQ(shown, c.shown) << c.program.toStdString();
    }
}
