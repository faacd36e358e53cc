// A program laying out a long page keeps answering the messages other programs send it.
#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WebDocument.h"
#include "WebLayout.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <thread>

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
    // The layout keeps the program's main thread for far longer than any sender waits
    // (without the answers meanwhile, one waits for nearly all of it).
    EXPECT_GT(busyMs, 300);
    EXPECT_LT(longest * 2, busyMs) << "longest wait " << longest << " ms of " << busyMs << " ms";
}

namespace {

QByteArray LongPage(int bytes, const char* title)
{
    QByteArray page = QByteArray("<html><body><h1 id=t>") + title + "</h1><div id=box>box</div>";
    for (int n = 0; page.size() < bytes; ++n)
        page += "<p>A paragraph of a long page with <b>bold</b> words and <a href=x>a link</a> in it.</p>";
    return page + "</body></html>";
}

} // namespace

// What the handlers of messages answered during a layout run read and write of the page
// being laid out: reads answer at once, writes and even a new page are laid out after.
TEST_F(WebLongPage, HandlersAnsweredDuringALayoutRunReadAndWriteThePage)
{
    web::LayoutLimits limits;
    limits.maxMarkupBytes = 16 * 1024 * 1024;
    limits.maxElements = 1000000;
    web::Document doc;
    doc.setLimits(limits);
    doc.setViewport(600, 400);
    const UINT write = RegisterWindowMessage(QStringLiteral("FVWEB_WRITE"));
    const UINT reload = RegisterWindowMessage(QStringLiteral("FVWEB_RELOAD"));
    std::atomic<int> handledDuringRun{0};
    WindowParams params;
    params.proc = [&](const WindowMessage& m) -> LRESULT {
        if (m.msg != write && m.msg != reload)
            return DefWindowProc(m);
        if (doc.layout().busy())
            ++handledDuringRun;
        (void)doc.body()->offsetHeight();
        (void)doc.elementFromPoint(10, 10);
        if (m.msg == write)
            doc.getElementById(QStringLiteral("box"))->style().setProperty(QStringLiteral("height"), QStringLiteral("77px"));
        else
            doc.load(LongPage(300 * 1024, "second"), QStringLiteral("http://127.0.0.1:1/second.html"));
        return 1;
    };
    const HWND hwnd = CreateWindow(params);
    ASSERT_NE(hwnd, HWND(0));

    for (const UINT msg : {write, reload}) {
        doc.load(LongPage(1024 * 1024, "first"), QStringLiteral("http://127.0.0.1:1/first.html"));
        handledDuringRun = 0;
        // A few messages from another thread, answered by the main thread in the run.
        std::thread sender([&] {
            for (int i = 0; i < (msg == write ? 20 : 3); ++i)
                SendMessage(hwnd, msg, 0, 0);
        });
        (void)doc.contentSize();
        // What the run left waiting is answered by the main thread's next pump.
        std::atomic<bool> joined{false};
        std::thread joiner([&] {
            sender.join();
            joined = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return joined.load(); }, kWaitMs, WaitPump::Messages));
        joiner.join();
        EXPECT_GT(handledDuringRun.load(), 0);
        if (msg == write) {
            EXPECT_EQ(doc.getElementById(QStringLiteral("box"))->offsetHeight(), 77);
        } else {
            EXPECT_EQ(doc.getElementById(QStringLiteral("t"))->innerText(), u"second"_qs);
            EXPECT_GT(doc.getElementById(QStringLiteral("t"))->offsetHeight(), 0);
        }
    }
    DestroyWindow(hwnd);
}
