// The data-share installer log as a starting viewer reads, rotates and acts on it.

#include "LxReaderStartup.h"

#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

class InstallLogTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        KesSetMessageRegistrar(nullptr);
        logs_ = KesGetIOManager()->GetLogsFolder();
        ASSERT_TRUE(QDir().mkpath(logs_));
        log_ = GetDataShareInstallLogName();
        OstSetCloseWindowWaits(300, 300);
    }
    void TearDown() override
    {
        KesSetDataShareInstallLogFreshMs(6000);
        OstSetCloseWindowWaits(1000, 1000);
        KesSetMessageRegistrar(nullptr);
        FolvaneIOManagerTest::TearDown();
    }
    void WriteLog(const QByteArray& Lines, qint64 AgeMs)
    {
        WriteFile(log_, QByteArray("\xEF\xBB\xBF") + Lines);
        SetAge(log_, AgeMs);
    }
    static void SetAge(const QString& File, qint64 AgeMs)
    {
        QFile file(File);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addMSecs(-AgeMs), QFileDevice::FileModificationTime));
    }
    QStringList Rotated() const
    {
        return QDir(logs_).entryList({QStringLiteral("lxdsinst_*.log")}, QDir::Files, QDir::Name);
    }
    static QString Hex(quint64 Value) { return QString::number(Value, 16).toUpper(); }
    // A program with one window, ready to be named in the log.
    struct Peer {
        TestProcess process;
        win::HWND window = 0;
    };
    void StartPeer(Peer& P, const QString& Program)
    {
        ASSERT_TRUE(P.process.Start(Program));
        ASSERT_FALSE(P.process.WaitForLine(QStringLiteral("ready")).isEmpty());
        P.process.SendLine(QStringLiteral("window TFvInstaller"));
        P.window = win::HWND(P.process.WaitForLine(QStringLiteral("window ")).mid(7).toUInt(nullptr, 16));
        ASSERT_NE(P.window, 0u);
    }

    QString logs_;
    QString log_;
};

} // namespace

TEST_F(InstallLogTest, AFreshLogWaitsAndAnOldOneIsReadAndPutAside)
{
    EXPECT_EQ(CheckDataShareInstallLog(), 0); // no log
    // File times are read to two seconds.
    WriteLog("WIN=0\r\n", 3000);
    EXPECT_EQ(CheckDataShareInstallLog(), 1);
    EXPECT_TRUE(QFile::exists(log_));
    EXPECT_TRUE(Rotated().isEmpty());
    SetAge(log_, 9000);
    EXPECT_EQ(CheckDataShareInstallLog(), 0);
    EXPECT_FALSE(QFile::exists(log_));
    const QStringList rotated = Rotated();
    ASSERT_EQ(rotated.size(), 1);
    EXPECT_EQ(ReadFile(logs_ + rotated[0]), QByteArray("\xEF\xBB\xBFWIN=0\r\n"));
    // lxdsinst_yyyymmddhhnnss.log
    EXPECT_TRUE(QDateTime::fromString(rotated[0].mid(9, 14), QStringLiteral("yyyyMMddHHmmss")).isValid());
}

TEST_F(InstallLogTest, ReadsWinAndPidAsTheLogWritesThem)
{
    Peer peer;
    StartPeer(peer, QStringLiteral("viewerpeer"));
    const QByteArray win = Hex(peer.window).toLatin1();
    const QByteArray pid = Hex(quint64(peer.process.ProcessId())).toLatin1();
    const struct {
        QByteArray lines;
        win::BYTE result;
        win::HWND window;
    } cases[] = {
        {"WIN=" + win + "\r\nPID=" + pid + "\r\n", 2, peer.window},
        // Names compare without case.
        {"other=1\r\nwin=" + win + "\r\npid=" + pid + "\r\n", 2, peer.window},
        // Reading stops at the first PID line.
        {"PID=" + pid + "\r\nWIN=" + win + "\r\n", 0, 0},
        {"WIN=xyz\r\nPID=" + pid + "\r\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        WriteLog(c.lines, 60000);
        EXPECT_EQ(CheckDataShareInstallLog(), c.result);
        EXPECT_EQ(GetDataShareInstallerWindow(), c.window);
        // Only a log that lets the viewer go on is put aside here.
        EXPECT_EQ(QFile::exists(log_), c.result == 2);
        QFile::remove(log_);
    }
}

TEST_F(InstallLogTest, TenRotatedLogsStay)
{
    // Ten older rotated logs; the oldest by file time is not the first by name.
    for (int i = 0; i < 10; ++i) {
        const QString name = logs_ + QStringLiteral("lxdsinst_2020010100%1.log").arg(i, 4, 10, QLatin1Char('0'));
        WriteFile(name, "old");
        SetAge(name, i == 3 ? 900000 : 100000 + i * 1000);
    }
    WriteLog("WIN=0\r\n", 60000);
    EXPECT_EQ(CheckDataShareInstallLog(), 0);
    // Eleven were counted: the oldest by file time went, whatever its name.
    QStringList rotated = Rotated();
    EXPECT_EQ(rotated.size(), 10);
    EXPECT_FALSE(rotated.contains(QStringLiteral("lxdsinst_20200101000003.log")));

    // With ten (the new one included) none goes: nine old ones and the next new one.
    ASSERT_TRUE(QDir(logs_).remove(rotated.last()));
    ASSERT_EQ(Rotated().size(), 9);
    WriteLog("WIN=0\r\n", 60000);
    EXPECT_EQ(CheckDataShareInstallLog(), 0);
    EXPECT_EQ(Rotated().size(), 10);
}

TEST_F(InstallLogTest, OnlyTheServiceThatWroteTheLogIsEnded)
{
    const QString prog = ScratchFolder() + QStringLiteral("/prog/");
    ASSERT_TRUE(QDir().mkpath(prog));
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("viewerpeer")), prog + QStringLiteral("lxdatsrv")));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                  prog + QStringLiteral("lxreader")));
    // The log is written after the process started and counts as old at once.
    KesSetDataShareInstallLogFreshMs(0);
    auto logFor = [&](win::HWND window, qint64 process, qint64 ageMs) {
        WriteLog("WIN=" + Hex(window).toLatin1() + "\r\nPID=" + Hex(quint64(process)).toLatin1() + "\r\n", ageMs);
    };

    Peer other;
    StartPeer(other, QStringLiteral("viewerpeer"));
    Peer service;
    StartPeer(service, prog + QStringLiteral("lxdatsrv"));
    Peer second;
    StartPeer(second, prog + QStringLiteral("lxdatsrv"));

    // Another program: only the log is rotated.
    logFor(other.window, other.process.ProcessId(), 0);
    ASSERT_EQ(CheckDataShareInstallLog(), 2);
    EXPECT_FALSE(CloseStaleDataShareInstaller());
    EXPECT_FALSE(QFile::exists(log_));
    EXPECT_TRUE(other.process.IsRunning());

    // The service program, but the window is another process's.
    logFor(second.window, service.process.ProcessId(), 0);
    ASSERT_EQ(CheckDataShareInstallLog(), 2);
    EXPECT_FALSE(CloseStaleDataShareInstaller());
    EXPECT_TRUE(service.process.IsRunning());
    EXPECT_TRUE(second.process.IsRunning());

    // The service program, but the log is older than the process: not its writer.
    logFor(service.window, service.process.ProcessId(), 120000);
    ASSERT_EQ(CheckDataShareInstallLog(), 2);
    EXPECT_FALSE(CloseStaleDataShareInstaller());
    EXPECT_TRUE(service.process.IsRunning());

    // The service that wrote the log is closed.
    logFor(service.window, service.process.ProcessId(), 0);
    ASSERT_EQ(CheckDataShareInstallLog(), 2);
    EXPECT_TRUE(CloseStaleDataShareInstaller());
    EXPECT_TRUE(service.process.WaitForExit(3000));
    EXPECT_FALSE(QFile::exists(log_));
    EXPECT_TRUE(second.process.IsRunning());
    EXPECT_TRUE(other.process.IsRunning());
}
