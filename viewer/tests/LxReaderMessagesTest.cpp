// lxreader as a real process answering the registered messages of the suite's programs:
// the hand-over of options with its command file, the boot wait, the dialog list and
// the wait dialog's status questions. A viewerpeer stands for the engineering tool that
// waits for results and for the dialogs of other programs.

#include "ViewerProgram.h"

#include "KesCommandOption.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <unistd.h>

namespace {

win::UINT CmdOpt()
{
    return win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_CMDOPT"));
}

QString Hex(quint64 Value)
{
    return QString::number(Value, 16).toUpper();
}

} // namespace

class LxReaderMessages : public ViewerProgramTest {
protected:
    void SetUp() override
    {
        ViewerProgramTest::SetUp();
        ASSERT_TRUE(peer_.Start(QStringLiteral("viewerpeer")));
        ASSERT_FALSE(peer_.WaitForLine(QStringLiteral("ready")).isEmpty());
        caller_ = PeerWindow(QStringLiteral("TFvEngineeringTool"));
        ASSERT_NE(caller_, 0u);

        // A window of the test's own process: it takes the viewer's posts and stands for a
        // dialog of another program.
        win::WindowParams params;
        params.className = QStringLiteral("TFvTestDialog");
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg >= 0xC000)
                received_.append(m);
            return win::DefWindowProc(m);
        };
        own_ = win::CreateWindow(params);
        ASSERT_NE(own_, 0u);
    }
    void TearDown() override
    {
        if (viewerWindow_ && win::IsWindow(viewerWindow_))
            win::PostMessage(viewerWindow_, win::WM_CLOSE, 0, 0);
        if (viewer_.IsRunning())
            viewer_.WaitForExit();
        win::DestroyWindow(own_);
        ViewerProgramTest::TearDown();
    }

    win::HWND PeerWindow(const QString& ClassName)
    {
        peer_.SendLine(QStringLiteral("window ") + ClassName);
        return win::HWND(peer_.WaitForLine(QStringLiteral("window ")).mid(7).toUInt(nullptr, 16));
    }
    // Starts the viewer for the engineering tool and waits for its first report.
    void StartForCaller(const QStringList& Extra = {})
    {
        ASSERT_TRUE(StartViewer(viewer_, QStringList{QStringLiteral("-RD:FOLVIEWER"),
                                                     QStringLiteral("-H:") + Hex(caller_) + QLatin1Char('H')} +
                                             Extra));
        viewerWindow_ = WaitForViewerWindow(viewer_);
        ASSERT_NE(viewerWindow_, 0u);
        ASSERT_EQ(NextResult(), 0);
    }
    // The next result code the engineering tool received from the viewer, -1 when none came.
    int NextResult()
    {
        const QString line = peer_.WaitForLine(QStringLiteral("result "));
        if (line.isEmpty())
            return -1;
        EXPECT_EQ(line.section(QLatin1Char(' '), 1, 1), Hex(viewerWindow_)) << line.toStdString();
        return line.section(QLatin1Char(' '), 2, 2).toInt();
    }
    win::LRESULT Send(win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam)
    {
        win::LRESULT result = -1;
        EXPECT_NE(win::SendMessageTimeout(viewerWindow_, Msg, WParam, LParam, 0, 5000, &result), 0);
        return result;
    }
    QString CommandFile() const { return TKesCommandOption::GetCommandFileName(viewerWindow_); }
    void WriteCommandFile(const QStringList& Options)
    {
        ASSERT_TRUE(win::EnsurePrivateFolder(TKesCommandOption::GetCommandFolder()));
        QByteArray bytes = "\xEF\xBB\xBF";
        for (const QString& option : Options)
            bytes += '"' + option.toUtf8() + "\"\r\n";
        WriteFile(CommandFile(), bytes);
    }
    // Whether the test's window received Msg with those parameters, waiting for it.
    bool Received(win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam)
    {
        return WaitUntil(
            [&] {
                for (const win::WindowMessage& m : received_)
                    if (m.msg == Msg && m.wParam == WParam && m.lParam == LParam)
                        return true;
                return false;
            },
            5000, WaitPump::Messages);
    }

    TestProcess peer_;
    TestProcess viewer_;
    win::HWND caller_ = 0;
    win::HWND own_ = 0;
    win::HWND viewerWindow_ = 0;
    QList<win::WindowMessage> received_;
    qsizetype resultsSeen_ = 0;
};

// Options handed over in a command file are taken (1), reported to the caller once
// their start action ran, and refused (100, told to the caller too) when there is no
// file fit to read; a hand-over for another window is answered 0.
TEST_F(LxReaderMessages, TakesHandedOverOptionsAndRefusesWhatItCannotRead)
{
    StartForCaller();
    const QString own = QStringLiteral("-H:") + Hex(caller_) + QLatin1Char('H');

    // Meant for another window: 0, and the file stays.
    WriteCommandFile({QStringLiteral("-RD:FOLVIEWER"), own});
    EXPECT_EQ(Send(CmdOpt(), 1, win::LPARAM(own_)), 0);
    EXPECT_TRUE(QFile::exists(CommandFile()));
    QFile::remove(CommandFile());

    const struct {
        const char* name;
        QStringList options;
        bool link;
        int answer;
        int result; // -1: the caller hears nothing
    } cases[] = {
        // Model types that the viewer does not know: the start action finds none.
        {"types", {QStringLiteral("-RD:FOLVIEWER"), own, QStringLiteral("-T:NO-SUCH-TYPE")}, false, 1, kcoTypesUnmatched},
        {"conditions", {QStringLiteral("-RD:FOLVIEWER"), own, QStringLiteral("-C:ALL=pump")}, false, 1, kcoValid},
        // A search among model types of which none is known.
        {"conditions and types",
         {QStringLiteral("-RD:FOLVIEWER"), own, QStringLiteral("-T:NO-SUCH-TYPE"), QStringLiteral("-C:ALL=pump")},
         false,
         1,
         kcoTypesUnmatched},
        {"bad conditions", {QStringLiteral("-RD:FOLVIEWER"), own, QStringLiteral("-C:FOO=1")}, false, 1, kcoBadConditions},
        // Without the first line the options are no start of a viewer.
        {"no normal start", {own, QStringLiteral("-T:X")}, false, 100, 100},
        // With nothing to read there is nobody to tell: the last caller has its answer.
        {"no file", {}, false, 100, -1},
        // A link to a file planted elsewhere is not followed.
        {"link", {QStringLiteral("-RD:FOLVIEWER"), own, QStringLiteral("-C:FOO=1")}, true, 100, -1},
    };
    const QString elsewhere = ScratchFolder() + QStringLiteral("/planted.tmp");
    auto expectResult = [&](int Result) {
        peer_.SendLine(QStringLiteral("PING"));
        ASSERT_FALSE(peer_.WaitForLine(QStringLiteral("PONG")).isEmpty());
        const QStringList results = peer_.Lines().filter(QStringLiteral("result "));
        if (Result < 0) {
            EXPECT_EQ(results.size(), resultsSeen_);
        } else {
            ASSERT_EQ(results.size(), resultsSeen_ + 1);
            EXPECT_EQ(results.last(), QStringLiteral("result ") + Hex(viewerWindow_) + QLatin1Char(' ') +
                                          QString::number(Result));
        }
        resultsSeen_ = results.size();
    };
    resultsSeen_ = peer_.Lines().filter(QStringLiteral("result ")).size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.link) {
            QFile::remove(elsewhere);
            ASSERT_TRUE(win::EnsurePrivateFolder(TKesCommandOption::GetCommandFolder()));
            WriteFile(elsewhere, "\xEF\xBB\xBF\"-RD:FOLVIEWER\"\r\n\"-C:FOO=1\"\r\n");
            ASSERT_TRUE(QFile::link(elsewhere, CommandFile()));
        } else if (!c.options.isEmpty()) {
            WriteCommandFile(c.options);
        }
        EXPECT_EQ(Send(CmdOpt(), 1, win::LPARAM(viewerWindow_)), c.answer);
        EXPECT_FALSE(QFileInfo::exists(CommandFile()) || QFileInfo(CommandFile()).isSymLink());
        // Booting again until the options are carried out, then done.
        EXPECT_TRUE(WaitUntil([&] { return Send(KesMsgFolViewerQueryBootWait(), 0, 0) == 0; }, 5000));
        expectResult(c.result);
    }
    EXPECT_TRUE(QFile::exists(elsewhere));

    // A command file of another user is not read: the viewer stays with its options and
    // tells only the caller that still waits.
    if (::geteuid() == 0) {
        WriteCommandFile({QStringLiteral("-RD:FOLVIEWER"), own, QStringLiteral("-C:FOO=1")});
        ASSERT_EQ(::chown(QFile::encodeName(CommandFile()).constData(), 54321, 54321), 0);
        EXPECT_EQ(Send(CmdOpt(), 1, win::LPARAM(viewerWindow_)), 100);
        expectResult(-1);
        // The options it keeps are a normal start: the viewer still takes the next ones.
        WriteCommandFile({QStringLiteral("-RD:FOLVIEWER"), own});
        EXPECT_EQ(Send(CmdOpt(), 1, win::LPARAM(viewerWindow_)), 1);
        EXPECT_TRUE(WaitUntil([&] { return Send(KesMsgFolViewerQueryBootWait(), 0, 0) == 0; }, 5000));
        expectResult(kcoValid);
    }

    // Every run is logged for the engineering tool's people.
    const QString log = QString::fromUtf8(ReadFile(KesGetIOManager()->GetLogsFolder() + QStringLiteral("engtool.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("0x") + Hex(viewerWindow_).rightJustified(8, u'0') +
                             QStringLiteral(" \"-RD:FOLVIEWER\"")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"-T:NO-SUCH-TYPE\""))) << log.toStdString();
}

// The start counts as done before its caller hears of it: options that the caller hands
// over while it still answers the start's result are taken, not refused as too early.
TEST_F(LxReaderMessages, OptionsHandedOverWhileTheCallerAnswersTheResultAreTaken)
{
    peer_.SendLine(QStringLiteral("slow 500"));
    ASSERT_FALSE(peer_.WaitForLine(QStringLiteral("slow")).isEmpty());
    StartForCaller();
    const QString own = QStringLiteral("-H:") + Hex(caller_) + QLatin1Char('H');
    WriteCommandFile({QStringLiteral("-RD:FOLVIEWER"), own, QStringLiteral("-C:ALL=pump")});
    EXPECT_EQ(Send(CmdOpt(), 1, win::LPARAM(viewerWindow_)), 1);
    EXPECT_TRUE(WaitUntil([&] { return Send(KesMsgFolViewerQueryBootWait(), 0, 0) == 0; }, 5000));
    EXPECT_EQ(NextResult(), kcoValid);
}

// A later lxreader start of the same engineering tool hands its options to the viewer
// that the tool runs and ends without a window of its own; that viewer carries out the
// start action and tells the caller. A start that no running viewer can serve goes on by
// itself.
TEST_F(LxReaderMessages, ALaterStartOfTheSameToolHandsItsOptionsOver)
{
    StartForCaller();
    const QString own = QStringLiteral("-H:") + Hex(caller_) + QLatin1Char('H');
    auto resultsSoFar = [this] {
        peer_.SendLine(QStringLiteral("PING"));
        EXPECT_FALSE(peer_.WaitForLine(QStringLiteral("PONG")).isEmpty());
        return peer_.Lines().filter(QStringLiteral("result ")).size();
    };

    const struct {
        const char* name;
        QString option;
        int result;
    } handedOver[] = {
        {"types", QStringLiteral("-T:NO-SUCH-TYPE"), kcoTypesUnmatched},
        {"conditions", QStringLiteral("-C:FOO=1"), kcoBadConditions},
    };
    for (const auto& c : handedOver) {
        SCOPED_TRACE(c.name);
        TestProcess later;
        ASSERT_TRUE(StartViewer(later, {QStringLiteral("-RD:FOLVIEWER"), own, c.option}));
        // A normal start that ends by itself without a message has handed over.
        ASSERT_TRUE(later.WaitForExit());
        EXPECT_EQ(later.ExitCode(), 0);
        EXPECT_EQ(NextResult(), c.result);
        EXPECT_FALSE(QFileInfo::exists(CommandFile()));
    }
    EXPECT_TRUE(Boxes().isEmpty());
    const QString log = QString::fromUtf8(ReadFile(KesGetIOManager()->GetLogsFolder() + QStringLiteral("engtool.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("0x") + Hex(viewerWindow_).rightJustified(8, u'0') +
                             QStringLiteral(" \"-RD:FOLVIEWER\" \"-H:") + Hex(caller_) +
                             QStringLiteral("H\" \"-C:FOO=1\"")))
        << log.toStdString();

    const qsizetype before = resultsSoFar();
    // Another program's window, no window at all: no running viewer names that caller,
    // so the start shows a window of its own.
    for (const QStringList& args : {QStringList{QStringLiteral("-RD:FOLVIEWER"),
                                                QStringLiteral("-H:") + Hex(own_) + QLatin1Char('H'),
                                                QStringLiteral("-T:NO-SUCH-TYPE")},
                                    QStringList{QStringLiteral("-RD:FOLVIEWER"), QStringLiteral("-T:NO-SUCH-TYPE")},
                                    QStringList{}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        TestProcess later;
        ASSERT_TRUE(StartViewer(later, args));
        const win::HWND window = WaitForViewerWindow(later);
        ASSERT_NE(window, 0u);
        EXPECT_NE(window, viewerWindow_);
        win::PostMessage(window, win::WM_CLOSE, 0, 0);
        ASSERT_TRUE(later.WaitForExit());
    }
    // The other program's window heard from the viewer that it started.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const win::WindowMessage& m : received_)
                if (m.msg == win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_RESULT")) &&
                    m.lParam == kcoTypesUnmatched && win::HWND(m.wParam) != viewerWindow_)
                    return true;
            return false;
        },
        5000, WaitPump::Messages));
    // A start without "-RD:FOLVIEWER" is no normal one: it closes at its first show and
    // hands nothing over.
    TestProcess odd;
    ASSERT_TRUE(StartViewer(odd, {own, QStringLiteral("-T:NO-SUCH-TYPE")}));
    ASSERT_TRUE(odd.WaitForExit());
    EXPECT_EQ(resultsSoFar(), before);
    EXPECT_TRUE(Boxes().isEmpty());
}

// The query of a program that looks for a viewer of its own: answered with the
// languages only when the asking window belongs to the program of the viewer's caller.
TEST_F(LxReaderMessages, TellsItsLanguagesOnlyToItsCallersProgram)
{
    StartForCaller();
    const win::HWND another = PeerWindow(QStringLiteral("TFvOtherWindow"));
    EXPECT_EQ(Send(CmdOpt(), 0, win::LPARAM(another)), 9);
    EXPECT_EQ(Send(CmdOpt(), 0, win::LPARAM(own_)), 0);

    // The launcher's way: a viewer for this caller and language is found.
    TKesCommandOption options(false);
    EXPECT_EQ(options.FindViewerWindow(caller_, 9), viewerWindow_);
    EXPECT_EQ(options.FindViewerWindow(caller_, 0x11), 0u);
}

// The boot wait: the launcher's broadcast with the viewer's process id is answered by a
// post back, even after the boot; the poll gives the window only while it boots.
TEST_F(LxReaderMessages, AnswersTheBootWait)
{
    StartForCaller();
    const win::UINT boot = KesMsgFolViewerQueryBootWait();
    // The poll answers the window while the viewer still boots, 0 once it has.
    EXPECT_TRUE(WaitUntil([&] { return Send(boot, 0, 0) == 0; }, kWaitMs, WaitPump::Messages));
    win::SendNotifyMessage(win::HWND_BROADCAST, boot, win::WPARAM(own_), win::LPARAM(viewer_.ProcessId()));
    EXPECT_TRUE(Received(boot, win::WPARAM(viewerWindow_), win::LPARAM(own_)));
    // Another process's id: no answer.
    received_.clear();
    win::SendNotifyMessage(win::HWND_BROADCAST, boot, win::WPARAM(own_), win::LPARAM(peer_.ProcessId()));
    EXPECT_EQ(Send(boot, 0, 0), 0);
    WaitUntil([] { return false; }, 200, WaitPump::Messages);
    for (const win::WindowMessage& m : received_)
        EXPECT_FALSE(m.msg == boot && m.wParam == win::WPARAM(viewerWindow_));
}

// Dialog windows register and unregister themselves; the viewer then has a dialog open,
// tells every window to refresh its menus, and closes them all on request.
TEST_F(LxReaderMessages, KeepsTheListOfDialogWindows)
{
    StartForCaller();
    const win::UINT show = KesMsgLxReaderShowWindow();
    const win::UINT query = KesMsgLxReaderQueryDialog();
    const win::HWND other = PeerWindow(QStringLiteral("TFvOtherDialog"));
    EXPECT_EQ(Send(query, 0, 0), 0);
    Send(show, 0, win::LPARAM(other));
    EXPECT_EQ(Send(query, 0, 0), 1);
    EXPECT_TRUE(Received(KesMsgLxReaderUpdateMenu(), 0, 0));
    Send(show, 1, win::LPARAM(other));
    EXPECT_EQ(Send(query, 0, 0), 0);
    // A dialog that is gone no longer counts.
    Send(show, 10, win::LPARAM(other));
    EXPECT_EQ(Send(query, 0, 0), 1);
    peer_.SendLine(QStringLiteral("destroy ") + Hex(other));
    ASSERT_FALSE(peer_.WaitForLine(QStringLiteral("destroyed")).isEmpty());
    EXPECT_EQ(Send(query, 0, 0), 0);

    Send(show, 0, win::LPARAM(own_));
    EXPECT_EQ(Send(query, 0, 0), 1);
    Send(show, 100, 0);
    EXPECT_TRUE(Received(show, 100, win::LPARAM(viewerWindow_)));
}

// The data-share wait dialog asks whether the viewer is ready for one of five checks.
TEST_F(LxReaderMessages, AnswersTheWaitDialogsChecks)
{
    StartForCaller();
    const win::UINT check = KesMsgQueryWaitCheckStatus();
    // Not shared: data-share state 5, so check 1 (shared data only) is never ready;
    // without a database server the database counts as being updated.
    const win::LRESULT noServer[] = {5, 100, 100, 5, 5};
    for (int kind = 1; kind <= 5; ++kind)
        EXPECT_EQ(Send(check, win::WPARAM(own_), kind), noServer[kind - 1]) << kind;
    ASSERT_NE(PeerWindow(KesLXDBServerClassName), 0u);
    const win::LRESULT idle[] = {5, 100, 100, 100, 100};
    for (int kind = 1; kind <= 5; ++kind)
        EXPECT_EQ(Send(check, win::WPARAM(own_), kind), idle[kind - 1]) << kind;
    // A blocking dialog of another program: only documents wait (101) where it matters.
    ASSERT_NE(PeerWindow(QStringLiteral("TKesLxReaderSelManual")), 0u);
    const win::LRESULT blocked[] = {5, 101, 100, 101, 101};
    for (int kind = 1; kind <= 5; ++kind)
        EXPECT_EQ(Send(check, win::WPARAM(own_), kind), blocked[kind - 1]) << kind;
    EXPECT_EQ(Send(check, 0, 2), 0);
}

// A quick close ends the viewer without questions.
TEST_F(LxReaderMessages, QuickCloseEndsTheViewer)
{
    StartForCaller();
    win::PostMessage(viewerWindow_, KesMsgFovQuickClose(), 0, 0);
    ASSERT_TRUE(viewer_.WaitForExit());
    EXPECT_EQ(viewer_.ExitCode(), 0);
    EXPECT_TRUE(Boxes().isEmpty());
}

// A viewer that hangs holds neither the search for a viewer nor a hand-over: no answer
// counts as none, and the command file goes again.
TEST_F(LxReaderMessages, AHungViewerIsNotWaitedFor)
{
    TKesCommandOption::SetAnswerTimeouts(300, 300);
    const auto restore = qScopeGuard([] { TKesCommandOption::SetAnswerTimeouts(5000, 5000); });
    const win::HWND hung = PeerWindow(KesLXReaderClassName);
    ASSERT_NE(hung, 0u);
    peer_.SendLine(QStringLiteral("hang 3000"));
    ASSERT_FALSE(peer_.WaitForLine(QStringLiteral("hanging")).isEmpty());
    TKesCommandOption options(false);
    options.ParseArguments({QStringLiteral("lxreader"), QStringLiteral("-T:X")});
    EXPECT_EQ(options.FindViewerWindow(caller_, 9), 0u);
    EXPECT_FALSE(options.ForwardToViewer(hung, QString()));
    EXPECT_FALSE(QFile::exists(TKesCommandOption::GetCommandFileName(hung)));
}
