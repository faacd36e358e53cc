// lxreader as a real process on input that another user, a broken peer or a hostile file
// could leave it: converter result files that are not the converter's, a user-data tree
// nested far deeper than any user's, and a content server that was ended under it.

#include "ViewerProgram.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinError.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The peak resident size of a process in KiB (0 when it cannot be read).
qint64 PeakResidentKb(qint64 ProcessId)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(ProcessId));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

class OddInputProgramTest : public ViewerProgramTest {
protected:
    // Every log of the logs folder, one after the other.
    static QString Logs()
    {
        QString text;
        QDirIterator it(KesGetIOManager()->GetLogsFolder(), {QStringLiteral("*.log")}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    // The viewer handles a converter result of Code and is ready for the next message.
    static bool Handles(win::HWND Window, int Code)
    {
        win::LRESULT result = 0;
        return win::SendMessageTimeout(Window, KesMsgLxDbConvResMessage(), win::WPARAM(Code), 0, win::SMTO_NORMAL,
                                       4 * kWaitMs, &result) != 0;
    }

    // The data-share service's stand-in and the viewer; the viewer's main window, once shown.
    win::HWND Start(TestProcess& Service, TestProcess& Viewer)
    {
        if (!StartService(Service) || !StartViewer(Viewer))
            return 0;
        return WaitForViewerWindow(Viewer, 4 * kWaitMs);
    }

    void Close(TestProcess& Viewer, win::HWND Window)
    {
        win::PostMessage(Window, win::WM_CLOSE, 0, 0);
        ASSERT_TRUE(Viewer.WaitForExit(4 * kWaitMs));
        EXPECT_EQ(Viewer.ExitCode(), 0);
    }
};

} // namespace

// The request folder is open to every user of the suite: a result file planted there as
// a pipe, a link to a device, another user's file or a huge file is neither waited for
// nor taken whole, and asks the user nothing.
TEST_F(OddInputProgramTest, AConverterResultThatIsNotTheConvertersIsSkippedAndLogged)
{
    TestProcess service;
    TestProcess viewer;
    const win::HWND window = Start(service, viewer);
    ASSERT_NE(window, 0u);
    const QString folder = KesGetIOManager()->GetRegEpubFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString result = folder + QStringLiteral("CR") +
                           QString::number(quint32(window), 16).toUpper().rightJustified(8, u'0') + QStringLiteral(".eres");
    const QByteArray native = QFile::encodeName(result);

    enum class Plant { Pipe, DeviceLink, OtherUsers };
    for (const Plant plant : {Plant::Pipe, Plant::DeviceLink, Plant::OtherUsers}) {
        SCOPED_TRACE(int(plant));
        switch (plant) {
        case Plant::Pipe:
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            break;
        case Plant::DeviceLink:
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), result));
            break;
        case Plant::OtherUsers:
            if (::geteuid() != 0)
                continue;
            WriteFile(result, "\xEF\xBB\xBF<ERRORFILES>\r\nplanted.fol\r\n<EOF>\r\n");
            ASSERT_EQ(::chown(native.constData(), 4343, 4343), 0);
            break;
        }
        // Asked twice: a skipped file asks nothing the second time either.
        EXPECT_TRUE(Handles(window, 3));
        EXPECT_TRUE(Handles(window, 108));
        EXPECT_TRUE(QFileInfo(result).exists() || QFileInfo(result).isSymLink());
        QFile::remove(result);
        // Gone, it is nothing to ask about.
        EXPECT_TRUE(Handles(window, 3));
    }
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().value(0).text.toStdString();
    EXPECT_TRUE(Logs().contains(QStringLiteral("Conversion result skipped, no regular file of this user")))
        << Logs().toStdString();

    // The converter's own file, but of 64 MB in one line: read no further than a list
    // can reach.
    {
        QFile huge(result);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write("\xEF\xBB\xBF<ERRORFILES>\r\nfirst.fol\r\n");
        const QByteArray block(1024 * 1024, 'x');
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(huge.write(block), block.size());
    }
    const qint64 before = PeakResidentKb(viewer.ProcessId());
    ASSERT_GT(before, 0);
    EXPECT_TRUE(Handles(window, 3));
    EXPECT_LT(PeakResidentKb(viewer.ProcessId()) - before, 64 * 1024);
    EXPECT_FALSE(QFileInfo::exists(result));
    EXPECT_TRUE(Logs().contains(QStringLiteral("Conversion result cut after ")));
    EXPECT_TRUE(Boxes().isEmpty());
    Close(viewer, window);
}

// A bookmark file nested 300,000 folders deep in the user's data: refused with its
// reason logged, and the viewer starts, shows its window and closes as always.
TEST_F(OddInputProgramTest, ABookmarkFileNestedFarTooDeepIsRefusedAndTheViewerStartsAndCloses)
{
    const QString file = KesGetIOManager()->GetBookmarkFileName(false, 0);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bookmark fid=\"F1\">\r\n");
        for (int i = 0; i < 300000; ++i)
            out.write("<item name=\"f\" fdr=\"1\">");
        for (int i = 0; i < 300000; ++i)
            out.write("</item>");
        out.write("\r\n</bookmark>\r\n");
    }
    TestProcess service;
    TestProcess viewer;
    const win::HWND window = Start(service, viewer);
    ASSERT_NE(window, 0u);
    Close(viewer, window);
    EXPECT_TRUE(Logs().contains(QStringLiteral("Tree file refused, its items nest deeper than ")));
    // Refused, not replaced: the file is as it was.
    EXPECT_GT(QFileInfo(file).size(), 300000 * 20);
}
