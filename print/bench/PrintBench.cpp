// printbench --make FOLDER [--pages N]
// printbench FOLDER --width W --pdf OUT.pdf
// With --make, writes N (30) pages of a generated manual into FOLDER. Otherwise prints
// every .html page of FOLDER as the print service does, into one PDF document of the
// "PDF" printer: each page laid out by the page engine at W pixels and fitted to the
// column, recorded once as the plot-out's metafile and cut into sheets with header and
// footer. Its time is compared with pagerender --corpus on the same folder.

#include "LxMetaFile.h"
#include "LxPrintLayout.h"
#include "LxPrintStatus.h"
#include "frmPLOTOUT.h"

#include "FolPackage.h"

#include "VclMetafile.h"
#include "VclPrinters.h"

#include "WebDocument.h"
#include "WebLayout.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QUrl>

#include <cstdio>

namespace {

int Make(const QString& Folder, int Pages)
{
    const folpack::Package p = folpack::GeneratedManual(0, Pages, QStringLiteral("BENCH"), QStringLiteral("A"));
    if (!QDir().mkpath(Folder))
        return 1;
    int n = 0;
    for (const folpack::Page& page : p.Pages) {
        if (n == Pages)
            break;
        QFile f(QDir(Folder).filePath(QStringLiteral("p%1.html").arg(++n, 2, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write(page.Html.toUtf8()) < 0)
            return 1;
    }
    std::printf("pages %d\n", n);
    return 0;
}

int Print(const QString& Folder, int Width, const QString& Pdf)
{
    QStringList files;
    QDirIterator it(Folder, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    if (files.isEmpty())
        return 2;
    vcl::Printer()->SetOutputFileName(Pdf);
    TLxPrintStatus status(QStringLiteral("BENCH_A"), QStringLiteral("Bench manual"), QString(), QString(),
                          QStringLiteral("Bench > Page"), QString(), QString(), 0x409);
    status.Kind = lxpkPAGELIST;
    TfrmPLOTOUT window(nullptr);
    window.Setup(0, nullptr, &status);
    if (!window.BeginPrint(status.ManualKey))
        return 3;
    int sheets = 0;
    for (const QString& file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return 4;
        web::Document doc;
        doc.load(f.readAll(), QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString());
        doc.setViewport(Width, 600);
        doc.contentSize();
        TLxPrintLayoutFitter(100, 100, {}).AdjustPage(&doc, doc.body(), file, false);
        const QSize size = doc.contentSize();
        TLxMetaFile page;
        page.SetWidth(Width - 3);
        page.SetHeight(std::max(1, size.height()));
        if (vcl::TMetafileCanvas* canvas = page.BeginDraw(nullptr)) {
            QPainter* p = canvas->GetHandle();
            p->fillRect(QRect(QPoint(0, 0), size), Qt::white);
            doc.layout().paint(p, QRect(QPoint(0, 0), size));
        }
        page.EndDraw();
        int next = 0;
        if (!window.PrintPages(&page, next))
            return 5;
        ++sheets;
    }
    window.EndPrint(true);
    std::printf("pages %lld  printed into %s\n", qint64(files.size()), qUtf8Printable(Pdf));
    return sheets > 0 ? 0 : 6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--make")) {
        const int at = int(args.indexOf(QStringLiteral("--pages")));
        return Make(args[2], at > 0 ? args.value(at + 1).toInt() : 30);
    }
    const int width = args.indexOf(QStringLiteral("--width")) > 0
                          ? args.value(args.indexOf(QStringLiteral("--width")) + 1).toInt()
                          : 986;
    const int pdf = int(args.indexOf(QStringLiteral("--pdf")));
    if (args.size() < 2 || pdf < 0)
        return 2;
    return Print(args[1], width, args.value(pdf + 1));
}
