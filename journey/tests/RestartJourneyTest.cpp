// A viewer that was killed and a user who starts it again.

#include "JourneyFixture.h"

#include "kesLxSettings.h"

#include "WinProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

// The viewer processes the user's settings name as running, read from the user's hive
// file as the programs left it.
QStringList RunningKeys(const QString& DataRoot)
{
    QStringList keys;
    QDirIterator files(DataRoot, {QStringLiteral("HKCU.reg")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile hive(files.next());
        if (!hive.open(QIODevice::ReadOnly))
            continue;
        const QString marker = u'[' + KesRunningRegKey + u'\\';
        for (const QString& line : QString::fromUtf8(hive.readAll()).split(u'\n')) {
            const QString key = line.trimmed();
            if (key.startsWith(marker, Qt::CaseInsensitive) && key.endsWith(u']'))
                keys << key.mid(marker.size(), key.size() - marker.size() - 1).toUpper();
        }
    }
    return keys;
}

QString KeyOf(qint64 Process) { return QString::number(Process, 16).toUpper().rightJustified(8, u'0'); }

} // namespace

TEST_F(JourneyTest, AKilledViewerLeavesNoRunningStateOnceTheUserStartsItAgain)
{
    // The user's first start: the database server makes the user's settings afresh.
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    CloseViewer();
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const qint64 killed = ViewerProcess();
    ASSERT_TRUE(RunningKeys(dataRoot).contains(KeyOf(killed)));
    ASSERT_TRUE(win::TerminateProcessById(win::DWORD(killed)));
    ASSERT_TRUE(WaitUntil([&] { return !win::IsProcessAlive(win::DWORD(killed)); }, 20000, WaitPump::Messages));
    // Nothing of the killed viewer could remove its state.
    EXPECT_TRUE(RunningKeys(dataRoot).contains(KeyOf(killed)));

    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NE(ViewerProcess(), killed);
    const QStringList keys = RunningKeys(dataRoot);
    EXPECT_TRUE(keys.contains(KeyOf(ViewerProcess()))) << keys.join(u' ').toStdString();
    EXPECT_FALSE(keys.contains(KeyOf(killed))) << keys.join(u' ').toStdString();
    SaveEnd(QStringLiteral("restart-after-kill"));
}
