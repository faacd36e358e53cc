// A program laying out a long page keeps answering the messages other programs send it.
#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WinMessages.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>

using namespace win;

class WebLongPage : public FolvaneTest {};

TEST_F(WebLongPage, SendsToAProgramLayingOutALongPageAreAnsweredMeanwhile)
{
    TestProcess helper;
    ASSERT_TRUE(helper.Start(TestProcess::ProgramPath(QStringLiteral("webpagehelper"))));
    const QRegularExpressionMatch ready = QRegularExpression(QStringLiteral("^ready hwnd=([0-9A-F]{8})"))
                                              .match(helper.WaitForLine(QStringLiteral("ready"), 20000));
    ASSERT_TRUE(ready.hasMatch());
    const HWND hwnd = HWND(ready.captured(1).toUInt(nullptr, 16));
    const UINT ping = RegisterWindowMessage(QStringLiteral("FVWEB_PING"));

    ASSERT_TRUE(helper.SendLine(QStringLiteral("layout 1572864")));
    qint64 longest = 0;
    QString laid;
    QElapsedTimer all;
    all.start();
    for (WPARAM i = 0; laid.isEmpty() && all.elapsed() < 100000; ++i) {
        QElapsedTimer wait;
        wait.start();
        LRESULT answer = 0;
        ASSERT_NE(SendMessageTimeout(hwnd, ping, i, 0, SMTO_NORMAL, 30000, &answer), 0);
        EXPECT_EQ(answer, LRESULT(i + 1));
        longest = std::max(longest, wait.elapsed());
        laid = helper.WaitForLine(QStringLiteral("laid"), 10);
    }
    const QStringList words = laid.split(u' ');
    ASSERT_EQ(words.size(), 4) << laid.toStdString();
    const qint64 busyMs = words[1].toLongLong();
    EXPECT_EQ(words[3], u"0"_qs) << "the page was cut";
    EXPECT_GT(words[2].toInt(), 100000) << "the page is not laid out whole";
    // The layout keeps the program's main thread for far longer than any sender waits.
    EXPECT_GT(busyMs, 300);
    EXPECT_LT(longest * 3, busyMs) << "longest wait " << longest << " ms";
    EXPECT_LT(longest, 2000);
}
