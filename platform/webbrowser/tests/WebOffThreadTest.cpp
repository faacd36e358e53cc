// While a big page is parsed and laid out, the window thread keeps answering what other
// threads send to it, and what those handlers do (going elsewhere, closing the browser)
// ends on the page they asked for without touching what was left.
#include "FolvaneTest.h"
#include "WebBrowser.h"
#include "WebLayout.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace web;
using namespace win;

namespace {

const QString kBig = QStringLiteral("http://127.0.0.1:8124/big.html");
const QString kSmall = QStringLiteral("http://127.0.0.1:8124/small.html");

// Many elements: the parse takes long.
QByteArray ManyElements(int bytes)
{
    QByteArray page = "<html><head><title>big</title></head><body><h1 id=t>big</h1>";
    while (page.size() < bytes)
        page += "<div><p class=a>A paragraph with <b>bold</b> and <i>slanted</i> words</p><span>and a span</span></div>";
    return page + "</body></html>";
}

// Few elements under a large sheet: the engine parses and matches the rules for a long
// time without asking anything of its container.
QByteArray LargeSheet(int rules)
{
    QByteArray page = "<html><head><title>sheet</title><style>";
    for (int i = 0; i < rules; ++i)
        page += ".r" + QByteArray::number(i) + " div > p span.x" + QByteArray::number(i) + " { color: red; margin: 1px }\n";
    return page + "</style></head><body><h1 id=t>sheet</h1><p>one paragraph</p></body></html>";
}

// Hands the pages over from memory and tells when it does (the parse begins then).
class MarkingLoader : public Loader {
public:
    MemoryLoader memory;
    QString delivered; // the page last handed over
    int Start(const QString& url, std::function<void(const LoadReply&)> done) override
    {
        return memory.Start(url, [this, url, done](const LoadReply& reply) {
            delivered = url;
            done(reply);
        });
    }
    void Cancel(int id) override { memory.Cancel(id); }
};

// A window of the main thread and a thread that sends to it without a pause until told
// to stop; what each answer finds is left to the handler.
class Sender {
public:
    explicit Sender(std::function<void()> onAnswer) : onAnswer_(std::move(onAnswer))
    {
        msg_ = RegisterWindowMessage(QStringLiteral("FVWEB_OFFTHREAD_PING"));
        WindowParams params;
        params.proc = [this](const WindowMessage& m) -> LRESULT {
            if (m.msg != msg_)
                return DefWindowProc(m);
            onAnswer_();
            return LRESULT(m.wParam) + 1;
        };
        hwnd_ = CreateWindow(params);
        thread_ = std::thread([this] {
            for (WPARAM i = 0; !stop_; ++i) {
                LRESULT answer = 0;
                if (!SendMessageTimeout(hwnd_, msg_, i, 0, SMTO_NORMAL, 60000, &answer) || answer != LRESULT(i + 1))
                    ++wrong_;
            }
            exited_ = true;
        });
    }
    ~Sender()
    {
        stop_ = true;
        // Its last message waits for the main thread's next look.
        WaitUntil([this] { return exited_.load(); }, kWaitMs, WaitPump::Messages);
        thread_.join();
        DestroyWindow(hwnd_);
    }
    int Wrong() const { return wrong_; }

private:
    std::function<void()> onAnswer_;
    UINT msg_ = 0;
    HWND hwnd_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false}, exited_{false};
    std::atomic<int> wrong_{0};
};

struct Browsing {
    std::unique_ptr<WebBrowser> browser = std::make_unique<WebBrowser>();
    std::shared_ptr<MarkingLoader> loader = std::make_shared<MarkingLoader>();
    std::shared_ptr<Document> first = browser->documentPtr(); // the page before
    QStringList events;

    Browsing()
    {
        browser->SetLoader(loader);
        browser->SetViewSize(QSize(600, 400));
        Record();
    }
    void Record()
    {
        browser->OnNavigateComplete2 = [this](const QString& url) { events << u"NavigateComplete2 " + url; };
        browser->OnDocumentComplete = [this](const QString& url) { events << u"DocumentComplete " + url; };
    }
    // The page handed over and being parsed: the browser still has the page before.
    bool Parsing(const QString& url) const
    {
        return browser && loader->delivered == url && browser->document() == first.get();
    }
    bool LayingOut() const { return browser && browser->document() != first.get() && browser->document()->layingOut(); }
    bool Completed(const QString& url) const { return events.contains(u"DocumentComplete " + url); }
};

} // namespace

class WebOffThread : public FolvaneTest {};

// Counted by the answers that came while each stretch ran: before, a parse answered none
// and a large sheet's layout next to none (the engine asked its container nothing while
// it matched the rules).
TEST_F(WebOffThread, TheWindowThreadAnswersWhileABigPageIsParsedAndLaidOut)
{
    struct Case {
        const char* what;
        QByteArray page;
        QString heading;
        bool longParse;
    };
    const Case cases[] = {
        {"many elements", ManyElements(1536 * 1024), QStringLiteral("big"), true},
        {"a large sheet", LargeSheet(30000), QStringLiteral("sheet"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Browsing b;
        b.loader->memory.Add(kBig, c.page);
        int whileParsing = 0, whileLayingOut = 0;
        {
            Sender sender([&] {
                whileParsing += b.Parsing(kBig);
                whileLayingOut += b.LayingOut();
            });
            b.browser->Navigate(kBig);
            ASSERT_TRUE(WaitUntil([&] { return b.Completed(kBig); }, kWaitMs, WaitPump::Messages));
            EXPECT_GT(b.browser->document()->contentSize().height(), 0);
            EXPECT_EQ(sender.Wrong(), 0);
        }
        EXPECT_EQ(b.browser->document()->getElementById(QStringLiteral("t"))->innerText(), c.heading);
        // Thousands come with a pause of a few milliseconds at most; before, the sheet's
        // layout answered two or three, from the few things the engine asked meanwhile.
        if (c.longParse) {
            EXPECT_GE(whileParsing, 20);
        }
        EXPECT_GE(whileLayingOut, 20);
    }
}

// A handler answered while a page is parsed or laid out goes to another page, or closes
// the browser: the browser ends on the page asked for last, and nothing of what was left
// is touched after (the sanitizer build sees to that).
TEST_F(WebOffThread, ANavigationOrACloseDuringAPageRunEndsWhereTheHandlerSent)
{
    enum When { DuringParse, DuringLayout };
    enum What { Navigate, Close };
    struct Case {
        const char* what;
        When when;
        What act;
    };
    const Case cases[] = {
        {"navigation during the parse", DuringParse, Navigate},
        {"navigation during the layout", DuringLayout, Navigate},
        {"close during the parse", DuringParse, Close},
        {"close during the layout", DuringLayout, Close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Browsing b;
        b.loader->memory.Add(kBig, ManyElements(1536 * 1024));
        b.loader->memory.Add(kSmall, "<html><body><h1 id=t>small</h1><p>the page asked for last</p></body></html>");
        bool acted = false;
        {
            Sender sender([&] {
                if (acted || !(c.when == DuringParse ? b.Parsing(kBig) : b.LayingOut()))
                    return;
                acted = true;
                if (c.act == Navigate) {
                    b.browser->Navigate(kSmall);
                } else {
                    b.events << QStringLiteral("closed");
                    b.browser.reset();
                }
            });
            b.browser->Navigate(kBig);
            // The page is laid out once it has all it names, before it is complete.
            ASSERT_TRUE(WaitUntil([&] { return acted; }, kWaitMs, WaitPump::Messages));
            ASSERT_TRUE(acted);
            if (c.act == Navigate) {
                ASSERT_TRUE(WaitUntil([&] { return b.Completed(kSmall); }, kWaitMs, WaitPump::Messages));
            } else {
                // Whatever was queued for the browser that went runs out.
                WaitUntil([] { return false; }, 200, WaitPump::Messages);
            }
            EXPECT_EQ(sender.Wrong(), 0);
        }
        if (c.act == Navigate) {
            ASSERT_TRUE(b.browser);
            EXPECT_EQ(b.browser->LocationURL(), kSmall);
            EXPECT_EQ(b.browser->document()->getElementById(QStringLiteral("t"))->innerText(), u"small"_qs);
            EXPECT_GT(b.browser->document()->getElementById(QStringLiteral("t"))->offsetHeight(), 0);
            EXPECT_EQ(b.events.last(), u"DocumentComplete " + kSmall);
            // A page left during its parse is never reported, one left during its layout
            // arrived but was never complete.
            EXPECT_EQ(b.events.contains(u"NavigateComplete2 " + kBig), c.when == DuringLayout) << b.events.join(u"; ").toStdString();
            EXPECT_FALSE(b.Completed(kBig)) << b.events.join(u"; ").toStdString();
        } else {
            EXPECT_FALSE(b.browser);
            EXPECT_EQ(b.events.last(), u"closed"_qs) << b.events.join(u"; ").toStdString();
        }
    }
}
