// lxreader as a real process: its start-up paths, the results it sends to a -H caller,
// the size and pane state it keeps, and its close.

#include "ViewerProgram.h"

#include "kesLxComUnicodeMsg.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "OstRegUtl.h"

#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

QString RunningKeyOf(qint64 ProcessId)
{
    return KesRunningRegKey + QLatin1Char('\\') + QString::number(ProcessId, 16).toUpper().rightJustified(8, u'0');
}

bool HasRunningKey(qint64 ProcessId)
{
    int value = -1;
    return OstRegReadInteger(win::HKEY_CURRENT_USER, RunningKeyOf(ProcessId), QStringLiteral("EngToolMode"), value);
}

} // namespace

class LxReaderProgram : public ViewerProgramTest {};

TEST_F(LxReaderProgram, StartsShowsItsWindowAndClosesCleanly)
{
    TestProcess service;
    ASSERT_TRUE(StartService(service));
    TestProcess viewer;
    ASSERT_TRUE(StartViewer(viewer));
    const win::HWND window = WaitForViewerWindow(viewer);
    ASSERT_NE(window, 0u);
    // The running service was woken to read its (now removed) start command.
    EXPECT_EQ(service.WaitForLine(QStringLiteral("EXECUTE 00000000")), QStringLiteral("EXECUTE 00000000 00000000"));
    EXPECT_EQ(win::GetWindowText(window), QStringLiteral("Folvane Viewer"));
    EXPECT_TRUE(WaitUntil([&] { return HasRunningKey(viewer.ProcessId()); }, 5000));

    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(viewer.WaitForExit());
    EXPECT_EQ(viewer.ExitCode(), 0);
    EXPECT_FALSE(win::IsWindow(window));
    EXPECT_FALSE(HasRunningKey(viewer.ProcessId()));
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
    QString Hex(quint64 Value) const { return QString::number(Value, 16).toUpper(); }
    void WriteInstallerLog(const QByteArray& Text, qint64 AgeMs)
    {
        const QString log = KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdsinst.log");
        WriteFile(log, QByteArray("\xEF\xBB\xBF") + Text);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addMSecs(-AgeMs), QFileDevice::FileModificationTime));
    }
};

TEST_P(LxReaderEarlyEnd, EndsWithoutAWindowAsThePathSays)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString log = io->GetLogsFolder() + QStringLiteral("lxdsinst.log");
    TestProcess peer;
    ASSERT_TRUE(peer.Start(QStringLiteral("viewerpeer")));
    ASSERT_FALSE(peer.WaitForLine(QStringLiteral("ready")).isEmpty());
    TestProcess service;
    QString expectedText;
    QString expectedFlags = QStringLiteral("0x00050040");
    win::HWND peerWindow = 0;
    auto makeWindow = [&](const QString& className) {
        peer.SendLine(QStringLiteral("window ") + className);
        peerWindow = win::HWND(peer.WaitForLine(QStringLiteral("window ")).mid(7).toUInt(nullptr, 16));
        ASSERT_NE(peerWindow, 0u);
    };
    const QString refer = root_ + QStringLiteral("folrefer.xml");

    switch (GetParam()) {
    case EarlyEnd::FreshInstallerLog:
        WriteInstallerLog("WIN=0\r\nPID=0\r\n", 2000);
        expectedText = KesGetDatabaseUpdatingText(9);
        break;
    case EarlyEnd::InstallerWindowAlive:
        makeWindow(QStringLiteral("TFvInstaller"));
        WriteInstallerLog("WIN=" + Hex(peerWindow).toLatin1() + "\r\nPID=" + Hex(quint64(peer.ProcessId())).toLatin1() +
                              "\r\n",
                          60000);
        expectedText = KesGetRestartText(9);
        break;
    case EarlyEnd::DataFolderNotAccessible:
        // A probe copy that cannot be made: the logs folder is not accessible.
        ASSERT_TRUE(QDir().mkpath(io->GetLogsFolder() + QStringLiteral("folaccess.dat.1.$$$/x")));
        makeWindow(KesLXReaderClassName);
        expectedFlags = QStringLiteral("0x00050010");
        break;
    case EarlyEnd::UpdaterRunning:
        makeWindow(KesLXUpdaterClassName);
        break;
    case EarlyEnd::NewerData: {
        QByteArray bytes = ReadFile(refer);
        ASSERT_TRUE(bytes.contains("<folrefer ver=\"1\""));
        bytes.replace("<folrefer ver=\"1\"", "<folrefer ver=\"2\"");
        WriteFile(refer, bytes);
        expectedText = KesGetNewerDataText(9);
        break;
    }
    case EarlyEnd::BrokenOffUpdate:
        WriteFile(io->GetUpdProcFileName(), "\xEF\xBB\xBFstate=code 17\r\n");
        expectedText = KesGetDatabaseCorruptText(9) + QStringLiteral("\r\n\r\ncode 17");
        expectedFlags = QStringLiteral("0x00050010");
        break;
    case EarlyEnd::ServiceBusy:
        ASSERT_TRUE(StartService(service, {QStringLiteral("--progress")}));
        expectedText = KesGetDatabaseUpdatingText(9);
        break;
    case EarlyEnd::ReferFileNotCurrent:
        ASSERT_TRUE(QFile::remove(refer));
        expectedText = KesGetDatabaseCorruptText(9);
        expectedFlags = QStringLiteral("0x00050010");
        break;
    case EarlyEnd::PendingContent:
        WriteFile(io->GetIncDocsFileName(), "\xEF\xBB\xBF" "1;" + QFile::encodeName(ScratchFolder()) + "/content\r\n");
        break;
    }

    TestProcess viewer;
    ASSERT_TRUE(StartViewer(viewer));
    ASSERT_TRUE(viewer.WaitForExit());
    EXPECT_EQ(viewer.ExitCode(), 0);
    EXPECT_FALSE(HasRunningKey(viewer.ProcessId()));

    const QList<Box> boxes = Boxes();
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
    EXPECT_EQ(serviceStarted, GetParam() == EarlyEnd::PendingContent || GetParam() == EarlyEnd::ServiceBusy);
    switch (GetParam()) {
    case EarlyEnd::FreshInstallerLog:
        EXPECT_TRUE(QFile::exists(log));
        break;
    case EarlyEnd::InstallerWindowAlive:
        // Not the suite's data-share service: only its log is put aside.
        EXPECT_FALSE(QFile::exists(log));
        EXPECT_EQ(QDir(io->GetLogsFolder()).entryList({QStringLiteral("lxdsinst_*.log")}).size(), 1);
        EXPECT_TRUE(win::IsWindow(peerWindow));
        EXPECT_TRUE(peer.IsRunning());
        break;
    case EarlyEnd::DataFolderNotAccessible:
        EXPECT_TRUE(WaitUntil([&] { return !win::IsWindow(peerWindow); }, 5000, WaitPump::Messages));
        break;
    case EarlyEnd::ServiceBusy:
        EXPECT_EQ(service.WaitForLine(QStringLiteral("SHOWAFTER")), QStringLiteral("SHOWAFTER 200"));
        break;
    default:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LxReaderEarlyEnd,
                         testing::Values(EarlyEnd::FreshInstallerLog, EarlyEnd::InstallerWindowAlive,
                                         EarlyEnd::DataFolderNotAccessible, EarlyEnd::UpdaterRunning,
                                         EarlyEnd::NewerData, EarlyEnd::BrokenOffUpdate, EarlyEnd::ServiceBusy,
                                         EarlyEnd::ReferFileNotCurrent, EarlyEnd::PendingContent));
