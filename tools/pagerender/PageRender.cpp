// pagerender FILE.html --width W [--zoom Z] [--png OUT.png] [--boxes]
// Lays a page out as the page view would, optionally writes a picture of the whole page
// and lists every element's box: tag, id, sourceIndex, offsetLeft, offsetTop,
// offsetWidth, offsetHeight (tab-separated, document pixels).
#include "WebDocument.h"
#include "WebLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

int Fail(const QString& message, int code)
{
    std::fprintf(stderr, "pagerender: %s\n", message.toLocal8Bit().constData());
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString file, png;
    int width = 0, zoom = 100;
    bool boxes = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--width" && i + 1 < args.size())
            width = args[++i].toInt();
        else if (a == u"--zoom" && i + 1 < args.size())
            zoom = args[++i].toInt();
        else if (a == u"--png" && i + 1 < args.size())
            png = args[++i];
        else if (a == u"--boxes")
            boxes = true;
        else if (!a.startsWith(u"--") && file.isEmpty())
            file = a;
        else
            return Fail(u"unknown argument " + a, 2);
    }
    if (file.isEmpty() || width <= 0 || zoom < 10 || zoom > 1000)
        return Fail(QStringLiteral("usage: pagerender FILE.html --width W [--zoom Z] [--png OUT.png] [--boxes]"), 2);

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(u"cannot read " % file % u": " % in.errorString(), 1);
    const QByteArray html = in.readAll();
    const QString folder = QFileInfo(file).absoluteDir().canonicalPath();

    web::Document doc;
    // Images and sheets come from the page's own folder tree, nowhere else.
    doc.setFetch([folder](const QString& url, QByteArray* data) {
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
    });
    doc.load(html, QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString());
    // Optical zoom: laid out at width x 100 / zoom, painted scaled, boxes unscaled.
    const int layoutWidth = width * 100 / zoom;
    doc.setViewport(layoutWidth, 600);
    const QSize content = doc.contentSize();

    if (!png.isEmpty()) {
        const int w = std::max(layoutWidth, content.width()) * zoom / 100;
        const int h = std::clamp(content.height() * zoom / 100, 1, 32000);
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
    return 0;
}
