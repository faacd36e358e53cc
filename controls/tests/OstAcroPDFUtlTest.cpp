#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "XvfbDisplay.h"

#include "OstAcroPDFUtl.h"

#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinX11Clients.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>
#include <vector>

namespace {

class PdfLauncherTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        saved_ = OstGetAcroStartTimes();
        pdfFolder_ = Root() + QStringLiteral("/pdf");
        QDir().mkpath(pdfFolder_ + QStringLiteral("/ABC"));
        pdf_ = pdfFolder_ + QStringLiteral("/ABC/service manual.pdf");
        WriteFile(pdf_, "%PDF-1.4\n");
        record_ = Root() + QStringLiteral("/reader.txt");
        reader_ = TestProcess::ProgramPath(QStringLiteral("standinreader"));
    }
    void TearDown() override
    {
        // The stand-in reader started by a test goes with it.
        const QStringList lines = Recorded();
        if (!lines.isEmpty() && lines[0].startsWith(QLatin1String("pid ")))
            win::TerminateProcessById(lines[0].mid(4).toUInt());
        OstSetAcroStartTimes(saved_);
        FolvaneTest::TearDown();
    }
    QStringList Recorded() const
    {
        QFile f(record_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    bool WaitForRecord()
    {
        return WaitUntil([&] { return !Recorded().isEmpty(); }, 10000);
    }
    struct Run {
        int stage = -1;
        win::HWND window = 1, hidden = 1;
        win::DWORD error = 1;
        QString text;
        bool client = true;
    };
    Run Start(const QString& exe, const QString& pdf, const QString& params)
    {
        Run r;
        r.stage = OstRunAcrobat(exe, pdf, params, {pdfFolder_}, r.window, r.hidden, r.error, r.text, r.client);
        return r;
    }

    TOstAcroStartTimes saved_;
    QString pdfFolder_, pdf_, record_, reader_;
};

} // namespace

TEST_F(PdfLauncherTest, TheSuitesReaderServesUnlessTheSettingsNameAnother)
{
    // Nothing set: the suite's reader beside the running program, told the page.
    QString program, arguments;
    ASSERT_TRUE(OstReadPdfReader(program, arguments));
    EXPECT_EQ(program, TestProcess::ProgramPath(OstSuitePdfReaderName));
    EXPECT_EQ(arguments, QStringLiteral("--page={P} {F}"));
    QString found, version;
    OstFindAcrobatExe(1, found);
    EXPECT_EQ(found, program);
    OstFindAcrobatExe(3, found);
    EXPECT_TRUE(found.isEmpty());
    ASSERT_TRUE(OstGetAcrobatExeVersion(2, version));
    EXPECT_EQ(version, QStringLiteral("10.0.0.0")) << "the reader's own version note";

    // A desktop viewer named in the settings: a known one with its page template, any
    // other with the file alone or the template set; one without a version note counts
    // as the desktop reader's version, and the version setting wins over both.
    const QString bin = ScratchFolder() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString okular = bin + QStringLiteral("/okular");
    WriteFile(okular, "#!/bin/sh\n");
    QFile::setPermissions(okular, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderProgramValue, okular));
    ASSERT_TRUE(OstReadPdfReader(program, arguments));
    EXPECT_EQ(program, okular);
    EXPECT_EQ(arguments, QStringLiteral("-p {P} {F}"));
    ASSERT_TRUE(OstGetAcrobatExeVersion(1, version));
    EXPECT_EQ(version, OstDesktopPdfReaderVersion);
    OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderVersionValue, QStringLiteral("21.1.0.0"));
    ASSERT_TRUE(OstGetAcrobatExeVersion(1, version));
    EXPECT_EQ(version, QStringLiteral("21.1.0.0"));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderProgramValue, reader_));
    ASSERT_TRUE(OstReadPdfReader(program, arguments));
    EXPECT_EQ(arguments, QStringLiteral("{F}"));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderArgumentsValue,
                                  QStringLiteral("--page={P} {F}")));
    ASSERT_TRUE(OstReadPdfReader(program, arguments));
    EXPECT_EQ(arguments, QStringLiteral("--page={P} {F}"));

    // A reader named but missing: none is found, and it has no version.
    OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderProgramValue,
                      ScratchFolder() + QStringLiteral("/gone"));
    OstFindAcrobatExe(1, found);
    EXPECT_TRUE(found.isEmpty());
    EXPECT_FALSE(OstGetAcrobatExeVersion(1, version));

    // The page goes in as a number, at least 1.
    EXPECT_EQ(OstFormatAcrobatParams(QStringLiteral("--page={p} {F}"), 57), QStringLiteral("--page=57 {F}"));
    EXPECT_EQ(OstFormatAcrobatParams(QStringLiteral("{F}#{P}"), 0), QStringLiteral("{F}#1"));
    EXPECT_EQ(OstFormatAcrobatParams(QStringLiteral("-p {P}"), -4), QStringLiteral("-p 1"));
}

TEST_F(PdfLauncherTest, StagesReportWhatFailedWithTheCommandLine)
{
    const QString params = QStringLiteral("/n /A page=3");
    Run r = Start(Root() + QStringLiteral("/no reader"), pdf_, params);
    EXPECT_EQ(r.stage, 0);
    EXPECT_EQ(r.text, QStringLiteral("NOEXISTS_ACROBAT \"") + Root() + QStringLiteral("/no reader\" /n /A page=3 \"") +
                          pdf_ + u'"');
    EXPECT_EQ(r.window, 0u);
    EXPECT_EQ(r.hidden, 0u);
    EXPECT_EQ(r.error, 0u);

    r = Start(reader_, pdfFolder_ + QStringLiteral("/ABC/missing.pdf"), params);
    EXPECT_EQ(r.stage, 1);
    EXPECT_EQ(r.text, QStringLiteral("NOEXISTS_PDFFILE \"") + reader_ + QStringLiteral("\" /n /A page=3 \"") +
                          pdfFolder_ + QStringLiteral("/ABC/missing.pdf\""));

    // Files that are not the PDF folder's are refused as missing: one elsewhere, one
    // reached through "..", and a link in the folder that leads out of it.
    const QString outside = ScratchFolder() + QStringLiteral("/secret.pdf");
    WriteFile(outside, "%PDF-1.4\n");
    const QString link = pdfFolder_ + QStringLiteral("/ABC/link.pdf");
    ASSERT_TRUE(QFile::link(outside, link));
    WriteFile(Root() + QStringLiteral("/notes.pdf"), "%PDF-1.4\n");
    for (const QString& refused : QStringList{outside, pdfFolder_ + QStringLiteral("/../notes.pdf"), link}) {
        r = Start(reader_, refused, params);
        EXPECT_EQ(r.stage, 1) << refused.toStdString();
        EXPECT_TRUE(r.text.startsWith(QLatin1String("NOEXISTS_PDFFILE "))) << r.text.toStdString();
    }

    // A program file that cannot be run: stage 2 with the error and the start folder.
    const QString notRunnable = Root() + QStringLiteral("/reader.dat");
    WriteFile(notRunnable, "not a program");
    r = Start(notRunnable, pdf_, params);
    EXPECT_EQ(r.stage, 2);
    EXPECT_NE(r.error, 0u);
    const QString code = QStringLiteral("%1").arg(r.error, 8, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("ERROR_EXECUTE(0x") + code + QStringLiteral(") \"") + notRunnable))
        << r.text.toStdString();
    EXPECT_TRUE(r.text.contains(QStringLiteral("\" /n /A page=3 \"") + pdf_ + QStringLiteral("\" CD=\"")))
        << r.text.toStdString();
    EXPECT_TRUE(r.text.endsWith(u'"'));
}

TEST_F(PdfLauncherTest, ReaderGetsItsArgumentVectorAndWithoutDisplayNoWindowIsFound)
{
    ScopedEnv display("DISPLAY", QByteArray());
    ScopedEnv rec("STANDIN_READER_RECORD", QFile::encodeName(record_));
    ScopedEnv life("STANDIN_READER_LIFE_MS", "5000");
    OstSetAcroStartTimes({200, 2, 10, 1});
    const QString params = OstFormatAcrobatParams(QStringLiteral("--page={P} \"--title=a b\" {F}"), 12);
    Run r = Start(reader_, pdf_, params);
    EXPECT_EQ(r.stage, 3) << r.text.toStdString();
    EXPECT_TRUE(r.text.isEmpty());
    EXPECT_EQ(r.window, 0u);
    EXPECT_EQ(r.hidden, 0u);
    ASSERT_TRUE(WaitForRecord());
    const QStringList lines = Recorded();
    // Each argument arrives whole: the page as a number, the file with its blank.
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("--page=12"), QStringLiteral("--title=a b"), pdf_}));

    // Without {F} the file comes last.
    win::TerminateProcessById(lines[0].mid(4).toUInt());
    QFile::remove(record_);
    r = Start(reader_, pdf_, QStringLiteral("-p 4"));
    EXPECT_EQ(r.stage, 3);
    ASSERT_TRUE(WaitForRecord());
    EXPECT_EQ(Recorded().mid(1), (QStringList{QStringLiteral("-p"), QStringLiteral("4"), pdf_}));
}

TEST_F(PdfLauncherTest, ReaderWindowIsFoundByItsProcessOnTheDisplay)
{
    XvfbDisplay display;
    if (!XvfbDisplay::Available())
        GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(display.Start(640, 480));
    ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    ScopedEnv rec("STANDIN_READER_RECORD", QFile::encodeName(record_));
    std::vector<win::X11ClientWindow> before;
    ASSERT_TRUE(win::EnumX11ClientWindows(before));
    EXPECT_TRUE(before.empty());

    // A class of its own and a title without the file's name: only the process search
    // can find the window.
    OstSetAcroStartTimes({5000, 11, 100, 10});
    Run r = Start(reader_, pdf_, QStringLiteral("--class=OtherViewer {F}"));
    ASSERT_EQ(r.stage, 3) << r.text.toStdString();
    ASSERT_TRUE(WaitForRecord());
    const win::DWORD pid = Recorded()[0].mid(4).toUInt();
    ASSERT_NE(r.window, 0u);
    std::vector<win::X11ClientWindow> now;
    ASSERT_TRUE(win::EnumX11ClientWindows(now));
    bool seen = false;
    for (const win::X11ClientWindow& w : now)
        if (w.window == r.window) {
            seen = true;
            EXPECT_EQ(w.processId, pid);
            EXPECT_EQ(w.title, QStringLiteral("Stand-in reader"));
            EXPECT_TRUE(w.visible);
            EXPECT_EQ(w.instanceName, QStringLiteral("OtherViewer"));
        }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(win::IsX11ClientWindow(r.window));

    // The reader's own class: the title search sees it as a new reader window; one that
    // was there before the start is no new one.
    TOstAcroWindowCollection windows;
    windows.ReaderClasses << QStringLiteral("OtherViewer");
    EXPECT_EQ(windows.Collect(1), 1);
    EXPECT_EQ(windows.FindNewWindow(QStringLiteral("service manual.pdf")), 0u);
    ASSERT_EQ(windows.GetCount(), 1);
    EXPECT_EQ(windows.GetItem(0)->SeenCount, 2);
    TOstAcroWindowCollection fresh;
    fresh.ReaderClasses << QStringLiteral("otherviewer");
    fresh.Filter = 1;
    EXPECT_EQ(fresh.FindNewWindow(QStringLiteral("STAND-IN")), r.window);
    EXPECT_TRUE(r.client);
    // The close request of the window manager's close button ends it.
    EXPECT_TRUE(win::CloseX11ClientWindow(r.window));
    EXPECT_TRUE(WaitUntil([&] { return !win::IsX11ClientWindow(r.window); }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return !win::IsProcessAlive(pid); }, 10000));
    EXPECT_FALSE(win::CloseX11ClientWindow(r.window)) << "a window that is gone";
}
