// hoverbench FILE.html [--links N] [--width W]
//
// The page laid out at a width (its sheets and pictures read from beside it), then the
// pointer moved onto each of N links spread over the page and away from it again, as the
// page window moves the hover. Prints the processor time of one enter and leave (min,
// median, max) and the layouts they took.
#include "WebDocument.h"
#include "WebLayout.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QString file;
    int links = 40, width = 1000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--links" && i + 1 < argc)
            links = std::max(1, atoi(argv[++i]));
        else if (a == "--width" && i + 1 < argc)
            width = std::max(100, atoi(argv[++i]));
        else
            file = QString::fromLocal8Bit(a);
    }
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "usage: hoverbench FILE.html [--links N] [--width W]\n");
        return 2;
    }
    const QUrl base = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    web::Document doc;
    doc.setFetch([](const QString& url, QByteArray* data) {
        QFile r(QUrl(url).toLocalFile());
        if (!r.open(QIODevice::ReadOnly))
            return false;
        *data = r.readAll();
        return true;
    });
    doc.load(f.readAll(), base.toString());
    doc.setViewport(width, 800);
    web::Layout& layout = doc.layout();
    layout.ensure();

    // Links spread over the whole page, each with a point inside it.
    std::vector<QPoint> points;
    const auto anchors = doc.getElementsByTagName(QStringLiteral("a"));
    std::vector<web::Element*> hrefs;
    for (web::Element* e : anchors)
        if (e->hasAttribute(QStringLiteral("href")) && !layout.borderBox(e).isEmpty())
            hrefs.push_back(e);
    for (int i = 0; i < links && !hrefs.empty(); ++i) {
        const QRect box = layout.borderBox(hrefs[size_t(i) * hrefs.size() / size_t(links)]);
        points.push_back(box.center());
    }
    if (points.empty()) {
        fprintf(stderr, "no link on the page\n");
        return 1;
    }
    std::vector<double> times;
    int changed = 0;
    const int rendersBefore = layout.renderCount();
    for (const QPoint p : points) {
        const double start = ThreadCpuMs();
        for (bool on : {true, false}) {
            changed += on ? layout.hover(p) : layout.leave();
        }
        times.push_back(ThreadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    printf("%s: %d x %d px, %zu links hovered (%d hover changes), %d layouts\n", qPrintable(QFileInfo(file).fileName()),
           layout.contentSize().width(), layout.contentSize().height(), points.size(), changed,
           layout.renderCount() - rendersBefore);
    printf("enter+leave cpu ms: min %.3f median %.3f max %.3f\n", times.front(), times[times.size() / 2], times.back());
    return 0;
}
