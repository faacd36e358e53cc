// pagerender FILE.html --width W [--zoom Z] [--png OUT.png [--height H]] [--boxes] [--repeat N] [--root FOLDER]
// pagerender --corpus FOLDER --width W
// Lays a page out as the page view would, optionally writes a picture of the whole page
// and lists every element's box: tag, id, sourceIndex, offsetLeft, offsetTop,
// offsetWidth, offsetHeight (tab-separated, document pixels).
// With --corpus, lays out and paints every .html page under the folder, then the same
// page with the layout engine alone, and reports each page that was cut or failed and
// the time of both over the whole set.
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

// The page laid out and painted whole, as the page view and the print layout need it.
bool RenderPage(const QString& file, const QByteArray& html, const QString& folder, int width, bool* cut)
{
    web::Document doc;
    doc.setFetch(FolderFetch(folder));
    doc.load(html, QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString());
    doc.setViewport(width, 600);
    const QSize content = doc.contentSize();
    QImage image(std::max(width, content.width()), std::clamp(content.height(), 1, 32000), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    doc.layout().paint(&p, QRect(QPoint(0, 0), image.size()));
    *cut = doc.layout().truncated();
    return content.height() > 0;
}

int Corpus(const QString& root, int width)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    if (files.isEmpty())
        return Fail(u"no pages under " + root, 1);
    qint64 ours = 0, alone = 0, bytes = 0;
    int cutPages = 0, failed = 0;
    QElapsedTimer t;
    for (const QString& file : files) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            ++failed;
            std::printf("unreadable\t%s\n", qUtf8Printable(file));
            continue;
        }
        const QByteArray html = in.readAll();
        bytes += html.size();
        const QString folder = QFileInfo(file).absoluteDir().canonicalPath();
        bool cut = false;
        t.start();
        const bool ok = RenderPage(file, html, folder, width, &cut);
        const qint64 a = t.nsecsElapsed();
        t.start();
        const QImage plain = web::Layout::RenderMarkupAlone(html, width, FolderFetch(folder),
                                                            QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString());
        const qint64 b = t.nsecsElapsed();
        ours += a;
        alone += b;
        if (cut)
            ++cutPages;
        if (!ok)
            ++failed;
        if (cut || !ok)
            std::printf("%s\t%s\n", cut ? "cut" : "failed", qUtf8Printable(file));
        if (plain.isNull())
            std::printf("engine alone failed\t%s\n", qUtf8Printable(file));
    }
    std::printf("pages %lld  bytes %lld  cut %d  failed %d\n", qint64(files.size()), bytes, cutPages, failed);
    std::printf("page engine %.2f s  layout engine alone %.2f s  ratio %.2f\n", ours / 1e9, alone / 1e9,
                alone > 0 ? double(ours) / double(alone) : 0.0);
    return cutPages == 0 && failed == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString file, png, corpus, root;
    int width = 0, zoom = 100, repeat = 0, height = 32000;
    bool boxes = false;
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
        return Corpus(corpus, width);
    if (file.isEmpty() || width <= 0 || zoom < 10 || zoom > 1000)
        return Fail(QStringLiteral("usage: pagerender FILE.html --width W [--zoom Z] [--png OUT.png [--height H]] [--boxes] "
                                   "[--repeat N] [--root FOLDER]\n"
                                   "       pagerender --corpus FOLDER --width W"), 2);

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
