// webbench: the page engine against litehtml alone on the same generated pages, in the
// same run, and the cost of a DOM write followed by a geometry read. Prints milliseconds
// per run (median of several).
#include "WebDocument.h"
#include "WebLayout.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A manual page as the web server sends them: a style sheet, headings, paragraphs with
// inline marks and links, notes, lists and tables.
QByteArray MakePage(int bytes)
{
    // The two absolutely positioned span classes match nothing in the generated body; main inserts
    // such spans itself, so moving or restyling one has a rule to work with.
    QByteArray page = "<html><head><title>Manual page</title><style>\n"
                      "body { font-family: Arial, sans-serif; font-size: 13px; margin: 10px; }\n"
                      "h1 { font-size: 20px; color: #036; border-bottom: 2px solid #036; }\n"
                      "h2 { font-size: 16px; color: #036; margin-top: 18px; }\n"
                      "p { margin: 6px 0; line-height: 1.4; }\n"
                      ".note { background: #ffc; border: 1px dashed #cc0; padding: 6px; }\n"
                      "table.spec { border-collapse: collapse; width: 95%; }\n"
                      "table.spec td, table.spec th { border: 1px solid #888; padding: 3px; }\n"
                      "span.mmfrmnml { position: absolute; visibility: visible; border: 1px solid #888; background: #ffe; }\n"
                      "span.mmfrmsel { position: absolute; visibility: visible; border: 1px solid #c00; background: #fcc; }\n"
                      "a { color: #06c; } a:hover { color: #c00; }\n"
                      "</style></head><body><h1 id=\"top\">Chapter: Maintenance</h1>\n";
    // The size is tested before a section is added, so the page ends past the requested bytes by
    // up to one section and the closing tags. Numbering starts at 0, and main depends on the shape
    // of a section: an h2 with id s0, s1 and so on, followed by two p elements, the second a note.
    int n = 0;
    while (page.size() < bytes) {
        const QByteArray k = QByteArray::number(n++);
        page += "<h2 id=\"s" + k + "\">Section " + k + "</h2>\n"
                "<p>The unit must be <b>switched off</b> before the cover is removed. Turn the "
                "<i>main switch</i> to OFF, wait until the fan has stopped and see "
                "<a href=\"page" + k + ".html#step\">the next step</a> for the details of the procedure.</p>\n"
                "<p class=\"note\">Note: keep the screws <span class=\"mark\">in a safe place</span>; "
                "they are needed again when the cover is put back.</p>\n"
                "<ul><li>Remove the four screws.</li><li>Lift the cover.</li><li>Check the <em>filter</em>.</li></ul>\n"
                "<table class=\"spec\"><tr><th>Part</th><th>Number</th><th>Interval</th></tr>"
                "<tr><td>Filter</td><td>F-" + k + "</td><td>6 months</td></tr>"
                "<tr><td>Belt</td><td>B-" + k + "</td><td>12 months</td></tr></table>\n";
    }
    page += "</body></html>";
    return page;
}

// Wall time, not processor time. With 9 runs the result is ms[4], the fifth smallest; with an even
// count it is the upper of the two middle values, so 4 runs give ms[2]. times must be at least 1,
// as an empty list has no element to return.
double Median(const std::function<void()>& run, int times)
{
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A long page laid out whole on the main thread while another thread sends to a window of
// it every few milliseconds: how long the main thread is busy, and the longest wait for
// an answer.
void LongPage(int bytes)
{
    const QByteArray page = MakePage(bytes);
    win::WindowParams params;
    params.proc = [](const win::WindowMessage& m) -> win::LRESULT { return win::LRESULT(m.wParam) + 1; };
    // Created on the main thread, which therefore has to serve the messages the sender sends to
    // it.
    const win::HWND hwnd = win::CreateWindow(params);
    web::LayoutLimits limits;
    // Set before the load and well above the 1.5 MB page main asks for, so that the page is laid
    // out whole; the printed cut flag tells whether it was.
    limits.maxMarkupBytes = 16 * 1024 * 1024;
    limits.maxElements = 1000000;
    // done goes from the main thread to the sender; the other three are written by the sender,
    // apart from their start values.
    std::atomic<bool> done{false};
    std::atomic<qint64> longest{0};
    std::atomic<int> answers{0};
    std::atomic<bool> exited{false};
    web::Document doc;
    doc.setLimits(limits);
    doc.setViewport(800, 600);
    std::thread sender([&] {
        while (!done) {
            QElapsedTimer t;
            t.start();
            win::SendMessage(hwnd, win::WM_USER, 1, 0);
            // Load, compare and store are separate steps, which is enough because the sender is
            // the sole writer of longest.
            longest = std::max(longest.load(), t.elapsed());
            ++answers;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        exited = true;
    });
    QElapsedTimer t;
    t.start();
    // This function pumps no messages until done is set, so a send answered before that was served
    // from inside load or contentSize.
    doc.load(page, QStringLiteral("http://127.0.0.1:1/long.html"));
    const qint64 loaded = t.elapsed();
    // Asking for the size makes the document lay itself out, so busy minus loaded is the layout's
    // share.
    const int height = doc.contentSize().height();
    const qint64 busy = t.elapsed();
    done = true;
    // The sender's last message waits for the main thread's next pump.
    while (!exited) {
        // Joining straight away could deadlock: the sender may sit in SendMessage waiting for this
        // thread, while this thread waits for the sender to end. Pumping until exited is set lets
        // that last send return.
        win::WaitMessageTimeout(10);
        win::ProcessPendingMessages(100);
    }
    sender.join();
    std::printf("%.1f MB page laid out whole (%d px, cut %d): main thread busy %lld ms (load %lld ms, layout %lld ms); "
                "%d sends answered meanwhile, the longest waited %lld ms\n",
                bytes / 1048576.0, height, doc.layout().truncated() ? 1 : 0, static_cast<long long>(busy),
                static_cast<long long>(loaded), static_cast<long long>(busy - loaded), answers.load(),
                static_cast<long long>(longest.load()));
    // Destroyed after the join, since the sender uses the handle until it ends.
    win::DestroyWindow(hwnd);
}

} // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps a platform already named in the environment. It has to come before
    // the application object, which picks the platform when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int width = 800;
    // atoi gives 0 for text that is no number, and max turns that into one run, which keeps
    // Median's list from being empty.
    const int times = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    for (int size : {130 * 1024, 30 * 1024}) {
        const QByteArray page = MakePage(size);
        const double alone = Median([&] { (void)web::Layout::RenderMarkupAlone(page, width); }, times);
        // Each run adds its nanoseconds as milliseconds divided by times, so the sums end up as
        // means. They come from runs of their own and need not add up to the median above.
        double aloneLayout = 0, alonePaint = 0;
        for (int i = 0; i < times; ++i) {
            web::Layout::AloneRun run;
            (void)web::Layout::RenderMarkupAlone(page, width, web::ResourceFetch(), QString(), &run);
            aloneLayout += run.layoutNs / 1e6 / times;
            alonePaint += run.paintNs / 1e6 / times;
        }
        // The engine once, then the same again: parse into our tree, lay out, paint.
        const double engine = Median([&] {
            // A new document for every run, so no tree or layout is carried over from the run
            // before.
            web::Document doc;
            doc.load(page, QStringLiteral("http://127.0.0.1:1/p.html"));
            doc.setViewport(width, 600);
            const QSize s = doc.contentSize();
            // At least one row, as an image of height 0 is null and cannot be painted on; a page
            // taller than 32000 px is painted down to that row only.
            QImage full(width, std::clamp(s.height(), 1, 32000), QImage::Format_RGB32);
            full.fill(Qt::white);
            QPainter p(&full);
            doc.layout().paint(&p, QRect(0, 0, width, full.height()));
        }, times);
        double parse = 0, layout = 0, paint = 0;
        for (int i = 0; i < times; ++i) {
            QElapsedTimer t;
            t.start();
            web::Document doc;
            doc.load(page, QStringLiteral("http://127.0.0.1:1/p.html"));
            // a and b are readings of one running timer: with a at 4 ms, b at 10 and the end at
            // 13, parse gets 4, layout 6 and paint 3. Paint thus includes creating the image and
            // filling it white.
            const qint64 a = t.nsecsElapsed();
            doc.setViewport(width, 600);
            const QSize s = doc.contentSize();
            const qint64 b = t.nsecsElapsed();
            QImage full(width, std::clamp(s.height(), 1, 32000), QImage::Format_RGB32);
            full.fill(Qt::white);
            QPainter p(&full);
            doc.layout().paint(&p, QRect(0, 0, width, full.height()));
            parse += a / 1e6 / times;
            layout += (b - a) / 1e6 / times;
            paint += (t.nsecsElapsed() - b) / 1e6 / times;
        }
        std::printf("    engine: parse %.1f ms, layout %.1f ms, paint %.1f ms (means)\n", parse, layout, paint);
        std::printf("    litehtml alone: parse and layout %.1f ms, paint %.1f ms (means); paint ratio %.2f\n", aloneLayout,
                    alonePaint, alonePaint > 0 ? paint / alonePaint : 0.0);
        std::printf("%3d KB page (%lld bytes): litehtml alone %.1f ms, engine %.1f ms\n",
                    size / 1024, static_cast<long long>(page.size()), alone, engine);
        // One write followed by a geometry read, per kind of write, against a full layout
        // of the same page (parse and layout, no painting).
        const double full = parse + layout;
        // This one document is kept through all the writes below, so each write meets the state
        // the earlier ones left.
        web::Document doc;
        doc.load(page, QStringLiteral("http://127.0.0.1:1/p.html"));
        doc.setViewport(width, 600);
        doc.contentSize();
        web::Element* target = doc.getElementById(QStringLiteral("s3"));
        // Each section holds two paragraphs, so indexes 2 and 3 are the plain paragraph and the
        // note of section 1. Both lie above the heading s3, whose position is what gets read back.
        web::Element* para = doc.getElementsByTagName(QStringLiteral("p")).at(2);
        web::Element* note = doc.getElementsByTagName(QStringLiteral("p")).at(3);
        para->insertAdjacentHTML(QStringLiteral("beforeEnd"), QStringLiteral("<span class=\"mmfrmnml\" id=\"frame\">memo</span>"));
        web::Element* frame = doc.getElementById(QStringLiteral("frame"));
        (void)target->offsetTop();
        int k = 0;
        // Read after the offsetTop call, so that the layout caused by inserting the frame is not
        // counted among the writes.
        const int fullBefore = doc.layout().fullBuildCount();
        struct Kind {
            const char* name;
            std::function<void()> write;
        };
        // All kinds share k, which rises by one per run, so consecutive writes set different
        // values. The class kind starts after twice times runs, hence on an odd k, and its first
        // write really changes the class to mmfrmsel.
        const Kind kinds[] = {
            {"frame moved (style)", [&] {
                // The second line uses the k this one has raised: k = 250 gives left 60 and top
                // 290.
                frame->style().setPixelLeft(10 + ++k % 200);
                frame->style().setPixelTop(40 + k % 300);
            }},
            {"block width (style)", [&] { note->style().setPixelWidth(300 + ++k % 200); }},
            {"frame class (attribute)", [&] { frame->setClassName(++k % 2 ? QStringLiteral("mmfrmsel") : QStringLiteral("mmfrmnml")); }},
            {"memo added (inside an element)", [&] {
                // Nothing removes the memos, so the paragraph gains one with every run.
                para->insertAdjacentHTML(QStringLiteral("beforeEnd"), u"<span class=\"mmfrmnml\">memo " % QString::number(++k) % u"</span>");
            }},
        };
        std::printf("%3d KB page: full layout %.1f ms\n", size / 1024, full);
        for (const Kind& kind : kinds) {
            // The read of offsetTop belongs to the measured run, because it asks for geometry that
            // has to reflect the write.
            const double write = Median([&] {
                kind.write();
                (void)target->offsetTop();
            }, times);
            std::printf("    one write followed by a geometry read, %s: %.2f ms (%.1f%% of a full layout)\n", kind.name,
                        write, 100.0 * write / full);
        }
        std::printf("    full layouts during the writes: %d\n", doc.layout().fullBuildCount() - fullBefore);
        // As the print layout does: every block of the page narrowed in turn, each read back.
        QList<web::Element*> blocks;
        for (web::Element* e : doc.all())
            if (e->localName() == u"p" || e->localName() == u"table" || e->localName() == u"ul" || e->localName() == u"h2")
                blocks << e;
        QElapsedTimer fit;
        fit.start();
        for (web::Element* b : blocks) {
            // Reading offsetWidth follows the previous block's write, and offsetHeight follows
            // this one, so the writes cannot be gathered into a single layout at the end. A block
            // read as 620 px wide is given a width of 600.
            b->style().setPixelWidth(b->offsetWidth() - 20);
            (void)b->offsetHeight();
        }
        std::printf("    %lld blocks given a width one after the other, each read back: %lld ms\n",
                    static_cast<long long>(blocks.size()), static_cast<long long>(fit.elapsed()));
    }
    LongPage(1536 * 1024);
    return 0;
}
