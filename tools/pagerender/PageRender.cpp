// pagerender FILE.html --width W [--zoom Z] [--png OUT.png [--height H]] [--boxes] [--repeat N] [--root FOLDER]
// pagerender --corpus FOLDER --width W [--paint] [--band H] [--runs N] [--big H]
// Lays a page out as the page view would, optionally writes a picture of the whole page
// and lists every element's box: tag, id, sourceIndex, offsetLeft, offsetTop,
// offsetWidth, offsetHeight (tab-separated, document pixels).
// With --corpus, lays out and paints every .html page under the folder, then the same
// page with the layout engine alone (the same container, its own drawing), and reports
// each page that was cut or failed and the times and ratios of both over the whole set,
// the layout and the painting apart: the top band of each page painted (H px, 32000 by
// default), or with --paint the whole page, band by band. --runs N goes over the set N
// times (the order of the two alternating) and gives min / median / max of the ratios;
// pages taller than --big (32000 px by default) are also reported on their own.
// With --repeat, the page is loaded and laid out N times more (its resources read from
// the folder each time) and the median time of one such run is printed in milliseconds.
// Images and sheets are read from the page's own folder tree, or with --root from that
// folder's tree (a manual's pages refer to its pictures and sheets in folders beside them).
#include "WebDocument.h"
#include "WebLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int Fail(const QString& message, int code)
{
    std::fprintf(stderr, "pagerender: %s\n", message.toLocal8Bit().constData());
    return code;
}

// Images and sheets come from the page's own folder tree, nowhere else.
web::ResourceFetch FolderFetch(const QString& folder)
{
    return [folder](const QString& url, QByteArray* data) {
        const QUrl u(url);
        if (!u.isLocalFile())
            return false;
        const QString path = QFileInfo(u.toLocalFile()).canonicalFilePath();
        if (path.isEmpty() || !QString(path + u'/').startsWith(QString(folder + u'/')))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        *data = f.read(32 * 1024 * 1024);
        return true;
    };
}

// One page through the page engine and through the layout engine alone: the time of
// the layout and of the painting of each.
struct PageTimes {
    qint64 oursLayout = 0, oursPaint = 0, aloneLayout = 0, alonePaint = 0;
    int height = 0;
    bool cut = false, failed = false, aloneFailed = false;
    qint64 ours() const { return oursLayout + oursPaint; }
    qint64 alone() const { return aloneLayout + alonePaint; }
};

// The page laid out as the page view lays it out and painted as the print layout and a
// picture of the page paint it: with --paint the whole page, band pixels at a time into
// one picture of that height, each band with the clip of that band; without, the top
// band only. The layout engine alone gets the same picture and the same clips.
void OursOnce(const QString& file, const QByteArray& html, const QString& folder, int width, int band, bool whole,
              PageTimes* times)
{
    QElapsedTimer t;
    t.start();
    web::Document doc;
    doc.setFetch(FolderFetch(folder));
    doc.load(html, QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString());
    doc.setViewport(width, 600);
    const QSize content = doc.contentSize();
    times->oursLayout = t.nsecsElapsed();
    t.start();
    const int pageWidth = std::max(width, content.width());
    const int height = std::clamp(content.height(), 1, band);
    QImage image(pageWidth, height, QImage::Format_RGB32);
    QPainter p(&image);
    for (int top = 0; top < (whole ? content.height() : height); top += band) {
        p.resetTransform();
        p.fillRect(image.rect(), Qt::white);
        p.translate(0, -top);
        doc.layout().paint(&p, QRect(0, top, pageWidth, height));
    }
    p.end();
    times->oursPaint = t.nsecsElapsed();
    times->height = content.height();
    times->cut = doc.layout().truncated();
    times->failed = content.height() <= 0;
}

void AloneOnce(const QString& file, const QByteArray& html, const QString& folder, int width, int band, bool whole,
               PageTimes* times)
{
    web::Layout::AloneRun run;
    run.band = band;
    run.whole = whole;
    const QImage image = web::Layout::RenderMarkupAlone(
        html, width, FolderFetch(folder), QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(), &run);
    times->aloneLayout = run.layoutNs;
    times->alonePaint = run.paintNs;
    times->aloneFailed = image.isNull();
}

double Ratio(qint64 a, qint64 b) { return b > 0 ? double(a) / double(b) : 0.0; }

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void PrintSpread(const char* what, const std::vector<double>& v)
{
    const Spread s = SpreadOf(v);
    std::printf("%-34s %.3f / %.3f / %.3f\n", what, s.min, s.median, s.max);
}

// Every page of the set through both, Runs times; the order of the two alternates from
// page to page and from run to run, so that neither always finds the caches warm.
int Corpus(const QString& root, int width, int band, bool whole, int runs, int bigHeight)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    if (files.isEmpty())
        return Fail(u"no pages under " + root, 1);
    std::vector<QByteArray> pages(size_t(files.size()));
    std::vector<bool> readable(size_t(files.size()), false);
    qint64 bytes = 0;
    int failed = 0, cutPages = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        QFile in(files[i]);
        if (!in.open(QIODevice::ReadOnly)) {
            ++failed;
            std::printf("unreadable\t%s\n", qUtf8Printable(files[i]));
            continue;
        }
        pages[size_t(i)] = in.readAll();
        readable[size_t(i)] = true;
        bytes += pages[size_t(i)].size();
    }
    // Per run: the sums over the set and over its big pages; per big page: its ratios.
    struct Sums {
        qint64 oursLayout = 0, oursPaint = 0, aloneLayout = 0, alonePaint = 0;
        void add(const PageTimes& t)
        {
            oursLayout += t.oursLayout;
            oursPaint += t.oursPaint;
            aloneLayout += t.aloneLayout;
            alonePaint += t.alonePaint;
        }
    };
    std::vector<Sums> all(static_cast<size_t>(runs)), big(static_cast<size_t>(runs));
    std::vector<std::vector<double>> bigRatios(size_t(files.size()));
    std::vector<int> heights(size_t(files.size()), 0);
    for (int r = 0; r < runs; ++r) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString& file = files[i];
            const QByteArray& html = pages[size_t(i)];
            if (!readable[size_t(i)])
                continue;
            const QString folder = QFileInfo(file).absoluteDir().canonicalPath();
            PageTimes t;
            if ((i + r) % 2 == 0) {
                OursOnce(file, html, folder, width, band, whole, &t);
                AloneOnce(file, html, folder, width, band, whole, &t);
            } else {
                AloneOnce(file, html, folder, width, band, whole, &t);
                OursOnce(file, html, folder, width, band, whole, &t);
            }
            all[size_t(r)].add(t);
            heights[size_t(i)] = t.height;
            if (bigHeight > 0 && t.height > bigHeight) {
                big[size_t(r)].add(t);
                bigRatios[size_t(i)].push_back(Ratio(t.ours(), t.alone()));
            }
            if (r == 0) {
                if (t.cut)
                    ++cutPages;
                if (t.failed)
                    ++failed;
                if (t.cut || t.failed)
                    std::printf("%s\t%s\n", t.cut ? "cut" : "failed", qUtf8Printable(file));
                if (t.aloneFailed)
                    std::printf("engine alone failed\t%s\n", qUtf8Printable(file));
            }
        }
    }
    std::printf("pages %lld  bytes %lld  cut %d  failed %d  width %d  %s  band %d px  runs %d\n",
                qint64(files.size()), bytes, cutPages, failed, width, whole ? "painted whole" : "top band painted",
                band, runs);
    auto report = [&](const char* name, const std::vector<Sums>& sums) {
        std::vector<double> layout, paint, both;
        for (const Sums& s : sums) {
            layout.push_back(Ratio(s.oursLayout, s.aloneLayout));
            paint.push_back(Ratio(s.oursPaint, s.alonePaint));
            both.push_back(Ratio(s.oursLayout + s.oursPaint, s.aloneLayout + s.alonePaint));
        }
        const Sums& last = sums.back();
        std::printf("%s, last run: page engine layout %.2f s paint %.2f s, layout engine alone layout %.2f s paint %.2f s\n",
                    name, last.oursLayout / 1e9, last.oursPaint / 1e9, last.aloneLayout / 1e9, last.alonePaint / 1e9);
        std::printf("%s, ratio min / median / max over the runs:\n", name);
        PrintSpread("  layout", layout);
        PrintSpread("  painting", paint);
        PrintSpread("  both (layout and painting)", both);
    };
    report("the whole set", all);
    int bigPages = 0;
    for (const auto& v : bigRatios)
        bigPages += v.empty() ? 0 : 1;
    if (bigPages > 0) {
        std::printf("big pages (taller than %d px): %d\n", bigHeight, bigPages);
        report("the big pages", big);
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (bigRatios[size_t(i)].empty())
                continue;
            const Spread s = SpreadOf(bigRatios[size_t(i)]);
            std::printf("  %-40s %7d px  both %.3f / %.3f / %.3f\n", qUtf8Printable(QFileInfo(files[i]).fileName()),
                        heights[size_t(i)], s.min, s.median, s.max);
        }
    }
    return cutPages == 0 && failed == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString file, png, corpus, root;
    int width = 0, zoom = 100, repeat = 0, height = 32000, band = 32000, runs = 1, big = 32000;
    bool boxes = false, paint = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--corpus" && i + 1 < args.size())
            corpus = args[++i];
        else if (a == u"--width" && i + 1 < args.size())
            width = args[++i].toInt();
        else if (a == u"--zoom" && i + 1 < args.size())
            zoom = args[++i].toInt();
        else if (a == u"--png" && i + 1 < args.size())
            png = args[++i];
        else if (a == u"--root" && i + 1 < args.size())
            root = args[++i];
        else if (a == u"--height" && i + 1 < args.size())
            height = std::clamp(args[++i].toInt(), 1, 32000);
        else if (a == u"--paint")
            paint = true;
        else if (a == u"--band" && i + 1 < args.size())
            band = std::clamp(args[++i].toInt(), 1, 32000);
        else if (a == u"--runs" && i + 1 < args.size())
            runs = std::clamp(args[++i].toInt(), 1, 1000);
        else if (a == u"--big" && i + 1 < args.size())
            big = std::max(0, args[++i].toInt());
        else if (a == u"--boxes")
            boxes = true;
        else if (a == u"--repeat" && i + 1 < args.size())
            repeat = args[++i].toInt();
        else if (!a.startsWith(u"--") && file.isEmpty())
            file = a;
        else
            return Fail(u"unknown argument " + a, 2);
    }
    if (!corpus.isEmpty() && width > 0)
        return Corpus(corpus, width, band, paint, runs, big);
    if (file.isEmpty() || width <= 0 || zoom < 10 || zoom > 1000)
        return Fail(QStringLiteral("usage: pagerender FILE.html --width W [--zoom Z] [--png OUT.png [--height H]] [--boxes] "
                                   "[--repeat N] [--root FOLDER]\n"
                                   "       pagerender --corpus FOLDER --width W [--paint] [--band H] [--runs N] [--big H]"), 2);

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(u"cannot read " % file % u": " % in.errorString(), 1);
    const QByteArray html = in.readAll();
    const QString folder = root.isEmpty() ? QFileInfo(file).absoluteDir().canonicalPath() : QDir(root).canonicalPath();
    if (folder.isEmpty())
        return Fail(u"no folder " + root, 1);

    web::Document doc;
    doc.setFetch(FolderFetch(folder));
    doc.load(html, QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString());
    // Optical zoom: laid out at width x 100 / zoom, painted scaled, boxes unscaled.
    const int layoutWidth = width * 100 / zoom;
    doc.setViewport(layoutWidth, 600);
    const QSize content = doc.contentSize();

    if (!png.isEmpty()) {
        const int w = std::max(layoutWidth, content.width()) * zoom / 100;
        // The top of the page, as a window of that height shows it first.
        const int h = std::clamp(content.height() * zoom / 100, 1, height);
        QImage image(std::max(1, w), h, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.scale(zoom / 100.0, zoom / 100.0);
            doc.layout().paint(&p, QRect(0, 0, std::max(layoutWidth, content.width()), content.height()));
        }
        if (!image.save(png, "PNG"))
            return Fail(u"cannot write " + png, 1);
    }
    if (boxes) {
        for (web::Element* e : doc.all()) {
            QString id = e->id();
            id.replace(u'\t', u' ').replace(u'\n', u' ');
            const QString line = e->tagName() % u'\t' % id % u'\t' % QString::number(e->sourceIndex()) % u'\t'
                % QString::number(e->offsetLeft()) % u'\t' % QString::number(e->offsetTop()) % u'\t'
                % QString::number(e->offsetWidth()) % u'\t' % QString::number(e->offsetHeight()) % u'\n';
            std::fputs(line.toUtf8().constData(), stdout);
        }
    }
    if (doc.layout().truncated())
        std::fprintf(stderr, "pagerender: the page goes beyond the layout limits and was cut\n");
    if (repeat > 0) {
        std::vector<qint64> times;
        QElapsedTimer t;
        for (int i = 0; i < repeat; ++i) {
            t.start();
            web::Document again;
            again.setFetch(FolderFetch(folder));
            again.load(html, QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString());
            again.setViewport(layoutWidth, 600);
            if (again.contentSize().height() <= 0)
                return Fail(QStringLiteral("the page has no height"), 3);
            times.push_back(t.nsecsElapsed());
        }
        std::sort(times.begin(), times.end());
        std::printf("median %.3f ms over %d runs\n", double(times[times.size() / 2]) / 1e6, repeat);
    }
    return 0;
}
