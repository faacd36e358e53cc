#include "kesLxDatShareRequest.h"
#include "kesLxStartupCheck.h"
#include "kesLxDSInstallTrace.h"

#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"

#include "IOManagerTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr double kSecond = 1.0 / 86400.0;

class InstallTraceTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        KesResetInstallTrace();
        now = win::Now();
        KesSetInstallTraceClock([this] { return now; });
        KesSetInstallTraceWindow(0x1234ABu);
    }
    void TearDown() override
    {
        KesResetInstallTrace();
        KesSetInstallTraceClock({});
        KesSetInstallTraceWindow(0);
        FolvaneIOManagerTest::TearDown();
    }
    QString Log() const { return GetDataShareInstallLogName(); }
    QStringList Lines() const
    {
        QByteArray bytes = ReadFile(Log());
        EXPECT_TRUE(bytes.startsWith("\xef\xbb\xbf"));
        QString text = QString::fromUtf8(bytes.mid(3));
        EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n")));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // The part of an event line after its time.
    static QString Event(const QString& line) { return line.section(u'\t', 1); }

    win::TDateTime now = 0;
};

TEST_F(InstallTraceTest, WritesOnlyBetweenTheStartAndTheEndEvent)
{
    EXPECT_FALSE(KesWriteInstallTrace(688, QStringLiteral("before")));
    EXPECT_FALSE(QFileInfo::exists(Log()));

    ASSERT_TRUE(KesWriteInstallTrace(256, QStringLiteral("start")));
    EXPECT_TRUE(KesWriteInstallTrace(690));
    EXPECT_TRUE(KesWriteInstallTrace(1537, QStringLiteral("end")));
    EXPECT_FALSE(KesWriteInstallTrace(704, QStringLiteral("after")));

    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("WIN=001234AB"));
    EXPECT_EQ(
        lines[1], QStringLiteral("PID=%1").arg(QCoreApplication::applicationPid(), 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d "
                                                  "\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\t0100\tstart$"))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(Event(lines[3]), QStringLiteral("02B2"));
    EXPECT_EQ(Event(lines[4]), QStringLiteral("0601\tend"));
}

TEST_F(InstallTraceTest, StartEventRotatesAndAMissingFileStartsWithTheHeader)
{
    ASSERT_TRUE(KesWriteInstallTrace(256));
    // Blanks at both ends go; TAB, CR LF and a lone CR or LF become one blank each, so
    // that a text never splits its line for a reader of lines of either ending.
    const struct {
        const char* text;
        const char* written;
    } texts[] = {
        {" a\tb\r\nc ", "a b c"},
        {"a\nb", "a b"},
        {"a\rb", "a b"},
        {"a\n\r\nb\n", "a  b"},
    };
    for (const auto& t : texts) {
        ASSERT_TRUE(KesWriteInstallTrace(688, QString::fromLatin1(t.text)));
        EXPECT_EQ(Event(Lines().last()), QStringLiteral("02B0\t") + QLatin1String(t.written)) << t.text;
    }
    const QByteArray bytes = ReadFile(Log());
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n"));

    // A second start moves the old trace aside and begins with the header again.
    ASSERT_TRUE(KesWriteInstallTrace(256));
    QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("WIN=")));
    const QStringList moved = QDir(QFileInfo(Log()).path()).entryList({QStringLiteral("lxdsinst_*.log")});
    ASSERT_EQ(moved.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^lxdsinst_\\d{14}\\.log$")).match(moved[0]).hasMatch());

    // Deleted while the trace is on: the next line comes with the header.
    ASSERT_TRUE(QFile::remove(Log()));
    ASSERT_TRUE(KesWriteInstallTrace(690));
    lines = Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("WIN=")));
    EXPECT_EQ(Event(lines[2]), QStringLiteral("02B2"));
}

TEST_F(InstallTraceTest, RepeatedEventsAreMarkedAndLoopsLeftOut)
{
    ASSERT_TRUE(KesWriteInstallTrace(256));
    ASSERT_TRUE(KesWriteInstallTrace(688, QStringLiteral("other")));
    // Within the quiet time a table event is marked "*", repeated or not.
    ASSERT_TRUE(KesWriteInstallTrace(862, QStringLiteral("poll")));
    ASSERT_TRUE(KesWriteInstallTrace(862, QStringLiteral("poll")));
    // Ten seconds after the last other event: the first unchanged repetition is a
    // loop, the ones after it are left out.
    now += 10 * kSecond;
    ASSERT_TRUE(KesWriteInstallTrace(862, QStringLiteral("poll")));
    EXPECT_FALSE(KesWriteInstallTrace(862, QStringLiteral("poll")));
    EXPECT_FALSE(KesWriteInstallTrace(862, QStringLiteral("poll")));
    // A new text is written again, marked.
    ASSERT_TRUE(KesWriteInstallTrace(862, QStringLiteral("poll 2")));
    // Another event ends the loop and starts the quiet time again.
    ASSERT_TRUE(KesWriteInstallTrace(690));
    ASSERT_TRUE(KesWriteInstallTrace(862, QStringLiteral("poll 2")));
    now += 7 * kSecond;
    ASSERT_TRUE(KesWriteInstallTrace(862, QStringLiteral("poll 2")));

    QStringList events;
    for (const QString& line : Lines().mid(3))
        events << Event(line);
    EXPECT_EQ(events,
        (QStringList{QStringLiteral("02B0\tother"), QStringLiteral("035E\t*poll"), QStringLiteral("035E\t*poll"),
            QStringLiteral("035E\t[LOOP]poll"), QStringLiteral("035E\t*poll 2"), QStringLiteral("02B2"),
            QStringLiteral("035E\t*poll 2"), QStringLiteral("035E\t[LOOP]poll 2")}));
    EXPECT_EQ(KesCheckTraceRepeat(1600, QStringLiteral("x")), 1);
    EXPECT_EQ(KesCheckTraceRepeat(12, QStringLiteral("x")), 0);
}

TEST_F(InstallTraceTest, RotationKeepsTenMovedTraces)
{
    const QString folder = QFileInfo(Log()).path() + u'/';
    QDir().mkpath(folder);
    // Eleven older traces: the oldest goes once the new one is moved beside them.
    for (int i = 0; i < 11; ++i) {
        const QString name = folder + QStringLiteral("lxdsinst_2020010100%1.log").arg(i, 4, 10, QLatin1Char('0'));
        WriteFile(name, "old");
        ASSERT_TRUE(OstSetFileDateTime(name, 0, win::Now() - (20 - i)));
    }
    WriteFile(Log(), "current");
    ASSERT_TRUE(RotateDataShareInstallLog());
    EXPECT_FALSE(QFileInfo::exists(Log()));
    const QStringList left = QDir(folder).entryList({QStringLiteral("lxdsinst_*.log")}, QDir::Files, QDir::Name);
    EXPECT_EQ(left.size(), 11);
    EXPECT_FALSE(left.contains(QStringLiteral("lxdsinst_20200101000000.log")));
    EXPECT_TRUE(left.contains(QStringLiteral("lxdsinst_20200101000001.log")));
    // Nothing to move: nothing happens.
    EXPECT_FALSE(RotateDataShareInstallLog());
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("lxdsinst_*.log")}).size(), 11);
}

} // namespace
