// lxreader as a real process: its start-up paths, the results it sends to a -H caller,
// the size and pane state it keeps, and its close.

#include "ViewerProgram.h"

#include "kesLxComUnicodeMsg.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "LxDBIndexDatabseBase.h"
#include "OstSQLite.h"

#include "OstRegUtl.h"

#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The key is named by the process id as eight upper-case hex digits with leading zeros, so process
// 4660 (hex 1234) is looked up as "00001234" below KesRunningRegKey.
QString RunningKeyOf(qint64 ProcessId)
{
    return KesRunningRegKey + QLatin1Char('\\') + QString::number(ProcessId, 16).toUpper().rightJustified(8, u'0');
}

// A running key counts as present when its "EngToolMode" integer can be read. The value itself is
// ignored, so a key that lacks this value is reported as absent.
bool HasRunningKey(qint64 ProcessId)
{
    int value = -1;
    return OstRegReadInteger(win::HKEY_CURRENT_USER, RunningKeyOf(ProcessId), QStringLiteral("EngToolMode"), value);
}

} // namespace

class LxReaderProgram : public ViewerProgramTest {};

TEST_F(LxReaderProgram, StartsShowsItsWindowAndClosesCleanly)
{
    // Declared before the viewer, so it is destroyed after it and the service is there for the
    // viewer's whole run.
    TestProcess service;
    ASSERT_TRUE(StartService(service));
    TestProcess viewer;
    ASSERT_TRUE(StartViewer(viewer));
    const win::HWND window = WaitForViewerWindow(viewer);
    ASSERT_NE(window, 0u);
    // The running service was woken to read its (now removed) start command.
    EXPECT_EQ(service.WaitForLine(QStringLiteral("EXECUTE 00000000")), QStringLiteral("EXECUTE 00000000 00000000"));
    EXPECT_EQ(win::GetWindowText(window), QStringLiteral("Folvane Viewer"));
    // The viewer writes the key in its own process and nothing here orders that write against the
    // appearance of the window, so the check polls for up to five seconds instead of looking once.
    EXPECT_TRUE(WaitUntil([&] { return HasRunningKey(viewer.ProcessId()); }, 5000));
    // Its enabled-control panel listens on a top-level window of its own.
    bool panelWindow = false;
    // The callback returns true so that the enumeration goes on over the remaining windows. The
    // flag is or-ed with its earlier value, as a plain assignment would let a later window clear a
    // match. Comparing the process id keeps out a window of the same class that belongs to another
    // program.
    win::EnumWindows([&](win::HWND w) {
        win::DWORD process = 0;
        win::GetWindowThreadProcessId(w, &process);
        panelWindow = panelWindow ||
                      (qint64(process) == viewer.ProcessId() && win::GetClassName(w) == QLatin1String("TLxEnabledCtrlPanel"));
        return true;
    });
    EXPECT_TRUE(panelWindow);

    // Taken while the viewer still runs, so that the key check after the exit does not depend on
    // what ProcessId() gives for an ended process.
    const qint64 process = viewer.ProcessId();
    // Posting returns before the window has handled the message, so what the close leaves behind
    // is checked only after WaitForExit().
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(viewer.WaitForExit());
    EXPECT_EQ(viewer.ExitCode(), 0);
    EXPECT_FALSE(win::IsWindow(window));
    EXPECT_FALSE(HasRunningKey(process));
    EXPECT_TRUE(Boxes().isEmpty());
}

// The ways a start ends before any window, each with what the user and the other
// programs see.
enum class EarlyEnd {
    FreshInstallerLog,
    InstallerWindowAlive,
    DataFolderNotAccessible,
    UpdaterRunning,
    NewerData,
    BrokenOffUpdate,
    ServiceBusy,
    ReferFileNotCurrent,
    PendingContent,
};

class LxReaderEarlyEnd : public ViewerProgramTest, public testing::WithParamInterface<EarlyEnd> {
protected:
    // Hex without prefix or padding, as the WIN and PID lines of the installer log hold it: 255
    // becomes "FF".
    QString Hex(quint64 Value) const { return QString::number(Value, 16).toUpper(); }
    // AgeMs counts back from the present. The file time is set after the text is written, because
    // writing would move the modification time to now again and make an old log look fresh.
    void WriteInstallerLog(const QByteArray& Text, qint64 AgeMs)
    {
        const QString log = KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdsinst.log");
        WriteFile(log, QByteArray("\xEF\xBB\xBF") + Text);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addMSecs(-AgeMs), QFileDevice::FileModificationTime));
    }
};

// The switch arranges one obstacle and the box it should lead to, then a viewer is started against
// it and must exit with code 0. The checks after that cover the box, the service and whatever the
// case changed outside the viewer.
TEST_P(LxReaderEarlyEnd, EndsWithoutAWindowAsThePathSays)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString log = io->GetLogsFolder() + QStringLiteral("lxdsinst.log");
    TestProcess peer;
    // The peer runs in each case, but it opens a window only where makeWindow asks for one.
    // Waiting for "ready" makes sure that it can take commands.
    ASSERT_TRUE(peer.Start(QStringLiteral("viewerpeer")));
    ASSERT_FALSE(peer.WaitForLine(QStringLiteral("ready")).isEmpty());
    TestProcess service;
    // Left empty when a case does not fix the wording; the box must then merely have some text.
    QString expectedText;
    // The value for the cases that set nothing else; the inaccessible folder, the broken-off
    // update and the missing refer file replace it with 0x00050010.
    QString expectedFlags = QStringLiteral("0x00050040");
    win::HWND peerWindow = 0;
    // The peer answers with "window " and the handle in hex. mid(7) drops those seven characters,
    // so "window 1A2B" gives 0x1A2B. A reply that does not parse gives 0, which the check reports.
    auto makeWindow = [&](const QString& className) {
        peer.SendLine(QStringLiteral("window ") + className);
        peerWindow = win::HWND(peer.WaitForLine(QStringLiteral("window ")).mid(7).toUInt(nullptr, 16));
        ASSERT_NE(peerWindow, 0u);
    };
    const QString refer = root_ + QStringLiteral("folrefer.xml");

    switch (GetParam()) {
    case EarlyEnd::FreshInstallerLog:
        // The log names no window and no process, so its age of two seconds is what stops the
        // start. LxReaderStartupTest.cpp shows an old log with WIN=0 being let past.
        WriteInstallerLog("WIN=0\r\nPID=0\r\n", 2000);
        expectedText = KesGetDatabaseUpdatingText(9);
        break;
    case EarlyEnd::InstallerWindowAlive:
        // The window has to exist before the log is written, because the log quotes its handle and
        // the peer's process id. At an age of 60 seconds the log no longer counts as fresh, so the
        // live window decides this case.
        makeWindow(QStringLiteral("TFvInstaller"));
        WriteInstallerLog("WIN=" + Hex(peerWindow).toLatin1() + "\r\nPID=" + Hex(quint64(peer.ProcessId())).toLatin1() +
                              "\r\n",
                          60000);
        expectedText = KesGetRestartText(9);
        break;
    // A folder that itself holds a folder takes the name of the probe file, so no file can be
    // created under that name.
    case EarlyEnd::DataFolderNotAccessible:
        // A probe copy that cannot be made: the logs folder is not accessible.
        ASSERT_TRUE(QDir().mkpath(io->GetLogsFolder() + QStringLiteral("folaccess.dat.1.$$$/x")));
        // A window of the reader's class in another process, which this path is expected to close;
        // the end of the test waits for that.
        makeWindow(KesLXReaderClassName);
        expectedFlags = QStringLiteral("0x00050010");
        break;
    case EarlyEnd::UpdaterRunning:
        // A window of the updater's class is the whole obstacle. The viewer ends without a box
        // here.
        makeWindow(KesLXUpdaterClassName);
        break;
    case EarlyEnd::NewerData: {
        QByteArray bytes = ReadFile(refer);
        // Checked first because replace() does nothing when the text is not found; the test would
        // then run with unchanged data. After the replacement the version is 2 instead of 1.
        ASSERT_TRUE(bytes.contains("<folrefer ver=\"1\""));
        bytes.replace("<folrefer ver=\"1\"", "<folrefer ver=\"2\"");
        WriteFile(refer, bytes);
        expectedText = KesGetNewerDataText(9);
        break;
    }
    case EarlyEnd::BrokenOffUpdate:
        // What follows "state=" is expected below the message after an empty line, here "code 17".
        WriteFile(io->GetUpdProcFileName(), "\xEF\xBB\xBFstate=code 17\r\n");
        expectedText = KesGetDatabaseCorruptText(9) + QStringLiteral("\r\n\r\ncode 17");
        expectedFlags = QStringLiteral("0x00050010");
        break;
    case EarlyEnd::ServiceBusy:
        // With --progress the test's own service is the one that is busy, so it is also the one
        // that the class search finds later.
        ASSERT_TRUE(StartService(service, {QStringLiteral("--progress")}));
        expectedText = KesGetDatabaseUpdatingText(9);
        break;
    case EarlyEnd::ReferFileNotCurrent:
        // A missing refer file brings the same text as the broken-off update, but with no state
        // line added.
        ASSERT_TRUE(QFile::remove(refer));
        expectedText = KesGetDatabaseCorruptText(9);
        expectedFlags = QStringLiteral("0x00050010");
        break;
    case EarlyEnd::PendingContent:
        // The literal is split after the byte order mark because a hex escape takes in all hex
        // digits that follow: "\xBF1" would be read as one escape and swallow the 1.
        WriteFile(io->GetIncDocsFileName(), "\xEF\xBB\xBF" "1;" + QFile::encodeName(ScratchFolder()) + "/content\r\n");
        break;
    }

    TestProcess viewer;
    ASSERT_TRUE(StartViewer(viewer));
    const qint64 process = viewer.ProcessId();
    ASSERT_TRUE(viewer.WaitForExit());
    EXPECT_EQ(viewer.ExitCode(), 0);
    EXPECT_FALSE(HasRunningKey(process));

    const QList<Box> boxes = Boxes();
    // These two paths end silently; the others must show exactly one box.
    if (GetParam() == EarlyEnd::UpdaterRunning || GetParam() == EarlyEnd::PendingContent) {
        EXPECT_TRUE(boxes.isEmpty());
    } else {
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Folvane Viewer"));
        EXPECT_EQ(boxes[0].flags, expectedFlags);
        if (!expectedText.isEmpty())
            EXPECT_EQ(boxes[0].text, expectedText);
        else
            EXPECT_FALSE(boxes[0].text.isEmpty());
    }

    // What the other programs see.
    const bool serviceStarted = WaitUntil([] { return KesFindClassWindow(KesLXDataServerClassName) != 0; }, 
                                          GetParam() == EarlyEnd::PendingContent ? 5000 : 300, WaitPump::Messages);
    // Only pending content makes the viewer start the service, and that may take up to five
    // seconds. In the busy case the test's own service is found. In the remaining cases the 300 ms
    // are a short watch during which no service window may appear.
    EXPECT_EQ(serviceStarted, GetParam() == EarlyEnd::PendingContent || GetParam() == EarlyEnd::ServiceBusy);
    switch (GetParam()) {
    case EarlyEnd::FreshInstallerLog:
        // A fresh log is neither removed nor renamed, so the next start finds it again.
        EXPECT_TRUE(QFile::exists(log));
        break;
    case EarlyEnd::InstallerWindowAlive:
        // Not the suite's data-share service: only its log is put aside.
        EXPECT_FALSE(QFile::exists(log));
        EXPECT_EQ(QDir(io->GetLogsFolder()).entryList({QStringLiteral("lxdsinst_*.log")}).size(), 1);
        // The peer is not the service program, so its window and its process must outlive the
        // viewer's start although the log names both.
        EXPECT_TRUE(win::IsWindow(peerWindow));
        EXPECT_TRUE(peer.IsRunning());
        break;
    case EarlyEnd::DataFolderNotAccessible:
        // The window belongs to another process and goes in its own time, so its end is polled for
        // while messages are handled.
        EXPECT_TRUE(WaitUntil([&] { return !win::IsWindow(peerWindow); }, 5000, WaitPump::Messages));
        break;
    case EarlyEnd::ServiceBusy:
        EXPECT_EQ(service.WaitForLine(QStringLiteral("SHOWAFTER")), QStringLiteral("SHOWAFTER 200"));
        break;
    // The other cases leave nothing to see beyond the box and the service state checked above.
    default:
        break;
    }
}

// The values are listed by hand, so a new EarlyEnd runs only once it is added here.
INSTANTIATE_TEST_SUITE_P(Paths, LxReaderEarlyEnd,
                         testing::Values(EarlyEnd::FreshInstallerLog, EarlyEnd::InstallerWindowAlive,
                                         EarlyEnd::DataFolderNotAccessible, EarlyEnd::UpdaterRunning,
                                         EarlyEnd::NewerData, EarlyEnd::BrokenOffUpdate, EarlyEnd::ServiceBusy,
                                         EarlyEnd::ReferFileNotCurrent, EarlyEnd::PendingContent));

// A start check that fails tells the -H caller why, shows its message and closes the
// invisible main window at its first show; a start that passes reports the validation
// of its options after the first show.
enum class StartCheck { LanguageTexts, IndexVersion3, HelpProgram, OthersList, UnpackLibrary, Passes };

class LxReaderStartCheck : public ViewerProgramTest, public testing::WithParamInterface<StartCheck> {
protected:
    // An index database as its writer makes it, with the version row set to Version.
    class IndexDatabase : public TLxDBIndexDatabseBase {
    public:
        using TLxDBIndexDatabseBase::TLxDBIndexDatabseBase;

    protected:
        // The statements come from the shared function, so the test's tables follow the program's
        // own definition instead of a copy.
        QString GetCreateTableSQL(int Index) override { return KesIndexTableCreateSQL(Index); }
        bool AfterCreateTables() override { return GetVersionTable()->WriteVersion(false, 0); }
    };
    // The folder is made first because SQLite creates a missing file but not a missing folder.
    void WriteIndexDatabase(int Version)
    {
        const QString file = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        IndexDatabase database(file);
        ASSERT_TRUE(database.CreateTables());
        // CreateTables() has already written the current version, so only another one needs the
        // second opening. For 3 the row is overwritten with "UPDATE TBL_VERSION SET VERSION = 3;"
        // and the database is closed before the viewer is started.
        if (Version != LX_INDEX_DB_VERSION) {
            ASSERT_TRUE(database.OpenWrite(true));
            ASSERT_TRUE(database.GetSQLite()->ExecSQL(QStringLiteral("UPDATE TBL_VERSION SET VERSION = %1;").arg(Version)));
            database.Close();
        }
    }
};

TEST_P(LxReaderStartCheck, TellsTheCallerWindowInAnotherProcess)
{
    const QString modules = QStringLiteral("Program files are missing.");
    // Code 6 with the fixed text and these flags is the outcome for the missing help program,
    // others list and unpack library; the remaining cases replace what differs.
    int code = 6;
    QString text = modules;
    QString flags = QStringLiteral("0x00050010");
    switch (GetParam()) {
    case StartCheck::LanguageTexts:
        // This removes the text file of language 9, and the expected message comes from
        // KesGetModulesMissingText(9) instead of the fixed text.
        ASSERT_TRUE(QFile::remove(prog_ + QStringLiteral("language/0009.dat")));
        code = 1;
        text = KesGetModulesMissingText(9);
        break;
    case StartCheck::IndexVersion3:
        WriteIndexDatabase(3);
        code = 5;
        text = QStringLiteral("The database does not match this viewer.");
        flags = QStringLiteral("0x00050030");
        break;
    case StartCheck::HelpProgram:
        ASSERT_TRUE(QFile::remove(prog_ + QStringLiteral("folhelp")));
        break;
    case StartCheck::OthersList:
        ASSERT_TRUE(QFile::remove(prog_ + QStringLiteral("language/others.xml")));
        break;
    case StartCheck::UnpackLibrary:
        ASSERT_TRUE(QFile::remove(prog_ + QStringLiteral("ostuzpex.so")));
        break;
    case StartCheck::Passes:
        // A current index database passes.
        WriteIndexDatabase(4);
        // Code 0 and an empty text mean that no box is expected and that the test has to close the
        // window itself.
        code = 0;
        text.clear();
        break;
    }

    // A viewer's start on a loaded machine takes what it takes: these bounds only keep a
    // hung start from holding the run.
    constexpr int kStartMs = 6 * kWaitMs;
    // The test's own data-share service: one that the viewer started itself could come
    // up after the test and outlive it.
    TestProcess service;
    ASSERT_TRUE(StartService(service));
    TestProcess caller;
    ASSERT_TRUE(caller.Start(QStringLiteral("viewerpeer")));
    ASSERT_FALSE(caller.WaitForLine(QStringLiteral("ready"), kStartMs).isEmpty());
    caller.SendLine(QStringLiteral("window TFvEngineeringTool"));
    // The handle stays text, because it is only passed on: "window 1A2B" becomes the option
    // "-H:0x1A2B".
    const QString callerWindow = caller.WaitForLine(QStringLiteral("window "), kStartMs).mid(7);
    ASSERT_FALSE(callerWindow.isEmpty());

    TestProcess viewer;
    ASSERT_TRUE(StartViewer(viewer, {QStringLiteral("-H:0x") + callerWindow, QStringLiteral("-RD:FOLVIEWER")}));
    // The caller prints the message as "result", wParam in hex and the code in decimal, so "result
    // 1A2B 6" splits into three words. The size is asserted before the words are indexed.
    const QString result = caller.WaitForLine(QStringLiteral("result "), kStartMs);
    const QStringList words = result.split(QLatin1Char(' '));
    ASSERT_EQ(words.size(), 3) << result.toStdString();
    EXPECT_EQ(words[2].toInt(), code);
    // wParam is the main window of the viewer's process.
    const win::HWND sender = win::HWND(words[1].toUInt(nullptr, 16));
    ASSERT_NE(sender, 0u);
    // After a passed check the viewer stays open until it is told to close; after a failed one it
    // has to end by itself.
    if (code == 0) {
        EXPECT_EQ(WaitForViewerWindow(viewer, kStartMs), sender);
        win::PostMessage(sender, win::WM_CLOSE, 0, 0);
    }
    ASSERT_TRUE(viewer.WaitForExit(kStartMs));
    EXPECT_EQ(viewer.ExitCode(), 0);
    const QList<Box> boxes = Boxes();
    if (text.isEmpty()) {
        EXPECT_TRUE(boxes.isEmpty());
    } else {
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].flags, flags);
    }
    // One report per run.
    caller.SendLine(QStringLiteral("PING"));
    // PONG serves as a marker: a second report that the caller printed before it is already among
    // its lines and would be counted below.
    ASSERT_FALSE(caller.WaitForLine(QStringLiteral("PONG"), kStartMs).isEmpty());
    EXPECT_EQ(caller.Lines().filter(QStringLiteral("result ")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Checks, LxReaderStartCheck,
                         testing::Values(StartCheck::LanguageTexts, StartCheck::IndexVersion3, StartCheck::HelpProgram,
                                         StartCheck::OthersList, StartCheck::UnpackLibrary, StartCheck::Passes));

// The window takes its client size and pane state from the settings at its first show
// and writes them back when it closes.
TEST_F(LxReaderProgram, KeepsClientSizeAndPanelHide)
{
    // The cases share one registry and run in this order. The first must stay first, since it
    // expects the results of a start without stored values and the later ones leave theirs behind.
    // Sizes are hex, width before height: "0:2BC,1F4" is 700 by 500, and in the third case 12C
    // (300) is raised to 190 (400).
    const struct {
        const char* size;
        // -1 writes no value, as a null size does. A stored 2 comes back as 0, while 1, 4 and 5
        // come back unchanged.
        int panelHide;
        QStringList args;
        const char* sizeAfter;
        int panelHideAfter;
    } cases[] = {
        {nullptr, -1, {}, "0:2BC,1F4", 0},
        {"0:320,258", 5, {}, "0:320,258", 5},
        // A width below the minimum is raised to it; a height of 0 keeps the form's.
        {"0:12C,0", 2, {}, "0:190,1F4", 0},
        {"0:320,258", 1, {}, "0:320,258", 1},
        {"0:320,258", 4, {}, "0:320,258", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size ? c.size : "none");
        if (c.size) {
            ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("ClientSize"),
                                          QLatin1String(c.size)));
        }
        if (c.panelHide >= 0) {
            ASSERT_TRUE(OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PanelHide"),
                                           c.panelHide));
        }
        TestProcess viewer;
        ASSERT_TRUE(StartViewer(viewer, c.args));
        const win::HWND window = WaitForViewerWindow(viewer);
        ASSERT_NE(window, 0u);
        // The values are written back on closing, so they are read only after the process has
        // ended.
        win::PostMessage(window, win::WM_CLOSE, 0, 0);
        ASSERT_TRUE(viewer.WaitForExit());
        QString size;
        EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("ClientSize"), size));
        EXPECT_EQ(size, QLatin1String(c.sizeAfter));
        int panelHide = -1;
        EXPECT_TRUE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PanelHide"), panelHide));
        EXPECT_EQ(panelHide, c.panelHideAfter);
    }

    // An engineering tool's start keeps values of its own and leaves the pane state that
    // its -W option chose unsaved.
    TestProcess viewer;
    // The loop's last case has left "0:320,258" and 4 in the registry. Both must still be there
    // after this run, which stores its size under EngClientSize.
    ASSERT_TRUE(StartViewer(viewer, {QStringLiteral("-W:1"), QStringLiteral("-RD:FOLVIEWER")}));
    const win::HWND window = WaitForViewerWindow(viewer);
    ASSERT_NE(window, 0u);
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(viewer.WaitForExit());
    QString size;
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("EngClientSize"), size));
    EXPECT_TRUE(size.startsWith(QStringLiteral("0:"))) << size.toStdString();
    QString plain;
    // The result of the read needs no check of its own: a failed read leaves the string empty and
    // the comparison fails.
    OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("ClientSize"), plain);
    EXPECT_EQ(plain, QStringLiteral("0:320,258"));
    int panelHide = -1;
    OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PanelHide"), panelHide);
    EXPECT_EQ(panelHide, 4);
    // Here the read has to fail, as the value must not exist; panelHide only serves as a place for
    // the result.
    EXPECT_FALSE(OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("EngPanelHide"), panelHide));
}
