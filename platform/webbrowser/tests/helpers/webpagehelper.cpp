// A program that lays out long pages on its main thread while other programs send to its
// window. Prints "ready hwnd=XXXXXXXX pid=N" once the window exists; then, by lines:
//
//   layout BYTES   makes a manual page of about BYTES bytes, loads and lays it out whole,
//                  and answers "laid <milliseconds> <page height> <cut 0|1>"
//
// The window answers the registered message FVWEB_PING with wParam + 1.

#include "HelperLines.h"
#include "WebDocument.h"
#include "WebLayout.h"
#include "WinMessages.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>

#include <cstdlib>

namespace {

QByteArray ManualPage(int bytes)
{
    QByteArray page = "<html><head><style>body { font-family: sans-serif; font-size: 13px; }\n"
                      ".note { border: 1px dashed #cc0; padding: 6px; } td { border: 1px solid #888; }\n"
                      "</style></head><body>\n";
    for (int n = 0; page.size() < bytes; ++n) {
        const QByteArray k = QByteArray::number(n);
        page += "<h2 id=\"s" + k + "\">Section " + k + "</h2>\n<p>The unit must be <b>switched off</b> before the "
                "cover is removed. Turn the <i>main switch</i> to OFF and see <a href=\"p" + k + ".html\">the next "
                "step</a>.</p>\n<p class=\"note\">Keep the screws <span>in a safe place</span>.</p>\n"
                "<table><tr><td>Filter</td><td>F-" + k + "</td><td>6 months</td></tr></table>\n";
    }
    return page + "</body></html>";
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const win::UINT ping = win::RegisterWindowMessage(QStringLiteral("FVWEB_PING"));
    win::WindowParams params;
    params.className = QStringLiteral("FvWebPageHelper");
    params.proc = [ping](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == ping)
            return win::LRESULT(m.wParam) + 1;
        return win::DefWindowProc(m);
    };
    const win::HWND hwnd = win::CreateWindow(params);
    if (!hwnd)
        return 1;
    HelperServeLines([](const QString& line) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.value(0) != u"layout")
            return;
        const QByteArray page = ManualPage(words.value(1).toInt());
        web::LayoutLimits limits;
        limits.maxMarkupBytes = 16 * 1024 * 1024;
        limits.maxElements = 1000000;
        web::Document doc;
        doc.setLimits(limits);
        doc.setViewport(800, 600);
        QElapsedTimer t;
        t.start();
        doc.load(page, QStringLiteral("http://127.0.0.1:1/long.html"));
        const int height = doc.contentSize().height();
        HelperSay(QStringLiteral("laid %1 %2 %3").arg(t.elapsed()).arg(height).arg(doc.layout().truncated() ? 1 : 0));
    });
    HelperSay(QStringLiteral("ready hwnd=%1 pid=%2")
                  .arg(QString::number(hwnd, 16).toUpper().rightJustified(8, u'0'))
                  .arg(win::GetCurrentProcessId()));
    return app.exec();
}
