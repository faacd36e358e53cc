// webmembench: what a page of a large table whose cells span huge numbers of columns and
// rows costs the browser control in memory, and what of it stays once the page is left
// for a small one. Prints the resident size of the process (MB) before the page, with the
// page laid out and painted, and after each of several visits and leavings.
//
//   webmembench [rows] [columns] [visits] [spans]   (defaults 300 300 3 1; spans 0: the
//                                                     same table without them)
#include "WebBrowser.h"
#include "WebLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

double ResidentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                             : -1;
}

// Each row starts with a cell that spans every column and row there may be (Spans), or
// with a plain one.
QByteArray SpanningTable(int Rows, int Columns, bool Spans)
{
    QByteArray page = "<html><body><table border=1>";
    for (int r = 0; r < Rows; ++r) {
        page += QByteArray(Spans ? "<tr><td colspan=2147483647 rowspan=2147483647>" : "<tr><td>") + QByteArray::number(r)
            + "</td>";
        for (int c = 1; c < Columns; ++c)
            page += "<td>x</td>";
        page += "</tr>";
    }
    return page + "</table><p>end</p></body></html>";
}

// Navigates and runs the event loop until the page is complete, then paints it.
bool Show(web::WebBrowser& Browser, const QString& Url)
{
    bool complete = false;
    Browser.OnDocumentComplete = [&](const QString&) { complete = true; };
    if (!Browser.Navigate(Url))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!complete && waited.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QImage view(1024, 768, QImage::Format_RGB32);
    QPainter painter(&view);
    Browser.Paint(&painter, QRect(0, 0, 1024, 768));
    return complete;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int columns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    const int visits = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const bool spans = argc > 4 ? std::atoi(argv[4]) != 0 : true;

    const QByteArray big = SpanningTable(rows, columns, spans);
    auto loader = std::make_shared<web::MemoryLoader>();
    loader->Add(QStringLiteral("http://127.0.0.1:1/big.html"), big);
    loader->Add(QStringLiteral("http://127.0.0.1:1/small.html"), "<html><body><p>small</p></body></html>");
    web::WebBrowser browser;
    browser.SetLoader(loader);
    browser.SetViewSize(QSize(1024, 768));
    Show(browser, QStringLiteral("http://127.0.0.1:1/small.html"));
    std::printf("page %lld bytes, %d x %d cells%s\n", qint64(big.size()), rows, columns, spans ? ", spanning" : "");
    std::printf("before          %8.1f MB\n", ResidentMb());
    for (int v = 1; v <= visits; ++v) {
        QElapsedTimer took;
        took.start();
        const bool shown = Show(browser, QStringLiteral("http://127.0.0.1:1/big.html"));
        std::printf("visit %d shown   %8.1f MB  (%s in %lld ms)\n", v, ResidentMb(), shown ? "complete" : "NOT complete",
                    took.elapsed());
        Show(browser, QStringLiteral("http://127.0.0.1:1/small.html"));
        std::printf("visit %d left    %8.1f MB\n", v, ResidentMb());
    }
    return 0;
}
