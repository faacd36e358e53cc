// printbench --make FOLDER [--pages N]
// printbench FOLDER --pdf OUT-FOLDER
// With --make, writes N (30) pages of a generated manual into FOLDER ("text/" with its
// pictures and sheet beside it). Otherwise prints every page of FOLDER as the print
// service prints a page list: the plot-out window loads each page into its browser view
// (the folder's files answered from memory at the content server's address), fits it to
// the column, records it as a metafile and cuts it into sheets with header and footer,
// into one document of the "PDF" printer in OUT-FOLDER. Its time is compared with
// pagerender --corpus FOLDER --width 986, which lays out and paints the same pages.
// The print service's files (log, check pictures) go to a root of its own (FOLVANE_ROOT,
// a temporary folder when unset).

#include "LxPrintStatus.h"
#include "frmPLOTOUT.h"

#include "LxDisplayScaleView.h"

#include "FolPackage.h"

#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "VclPrinters.h"

#include "WebLoader.h"
#include "WinRegistry.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

const QString kServer = QStringLiteral("http://127.0.0.1:1/");
const QString kManualKey = QStringLiteral("BENCH_A");

bool Write(const QString& File, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(File).absolutePath());
    QFile f(File);
    return f.open(QIODevice::WriteOnly) && f.write(Data) == Data.size();
}

int Make(const QString& Folder, int Pages)
{
    const folpack::Package p = folpack::GeneratedManual(0, Pages, QStringLiteral("BENCH"), QStringLiteral("A"));
    int n = 0;
    for (const folpack::Page& page : p.Pages) {
        if (n == Pages)
            break;
        if (!Write(QDir(Folder).filePath(page.Url), page.Html.toUtf8()))
            return 1;
        ++n;
    }
    for (const folpack::Resource& r : p.Resources)
        if (!Write(QDir(Folder).filePath(r.Url), r.Data))
            return 1;
    std::printf("pages %d\n", n);
    return 0;
}

int Print(const QString& Folder, const QString& PdfFolder)
{
    auto loader = std::make_shared<web::MemoryLoader>();
    QStringList pages;
    QDirIterator it(Folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return 4;
        const QString path = kManualKey + u'/' + QDir(Folder).relativeFilePath(file);
        const QByteArray data = f.readAll();
        if (file.endsWith(QLatin1String(".html"))) {
            pages << path;
            loader->Add(kServer + path + QStringLiteral("?prturl"), data);
        } else {
            loader->Add(kServer + path, data);
        }
    }
    pages.sort();
    if (pages.isEmpty())
        return 2;

    TLxFovIOManager* io = KesGetIOManager();
    QDir().mkpath(io->GetPrintTempFolder());
    QDir().mkpath(io->GetLogsFolder());
    OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), kServer);
    TLxPrintStatus status(kManualKey, QStringLiteral("Bench manual"), QString(), QString(), QString(), QString(),
                          QString(), 0x409);
    status.Kind = lxpkPAGELIST;
    for (const QString& page : pages)
        status.PageList << page + QStringLiteral("\tBench > ") + QFileInfo(page).baseName();
    // Each run prints the same document anew, not one more beside it.
    QFile::remove(PdfFolder + QStringLiteral("/BENCH.pdf"));
    int sheets = 0;
    {
        TfrmPLOTOUT window(nullptr);
        window.Setup(0, nullptr, &status);
        window.webBROW->Browser().SetLoader(loader);
        window.ShowModal();
        sheets = window.GetSheetCount();
        if (window.GetPageCount() != pages.size())
            return 5;
    }
    const QString pdf = vcl::Printer()->GetDocumentFileName();
    if (pdf.isEmpty() || !QFile::exists(pdf))
        return 6;
    std::printf("pages %lld  sheets %d  printed into %s\n", qint64(pages.size()), sheets, qUtf8Printable(pdf));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Off screen, on no printer queue, into a root of its own: nothing of the user's is
    // touched.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("CUPS_SERVER", "/nonexistent/printbench.sock");
    std::unique_ptr<QTemporaryDir> root;
    if (qEnvironmentVariableIsEmpty("FOLVANE_ROOT")) {
        root = std::make_unique<QTemporaryDir>();
        qputenv("FOLVANE_ROOT", QFile::encodeName(root->path()));
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--make")) {
        const int at = int(args.indexOf(QStringLiteral("--pages")));
        return Make(args[2], at > 0 ? args.value(at + 1).toInt() : 30);
    }
    const int pdf = int(args.indexOf(QStringLiteral("--pdf")));
    if (args.size() < 4 || pdf < 0 || args.value(pdf + 1).isEmpty())
        return 2;
    QDir().mkpath(args.value(pdf + 1));
    qputenv("FOLVANE_PDF_PRINTER", QFile::encodeName(QDir(args.value(pdf + 1)).absolutePath()));
    return Print(args[1], QDir(args.value(pdf + 1)).absolutePath());
}
