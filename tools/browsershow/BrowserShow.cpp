// browsershow [--zoom PERCENT] [--dpi DPI] [PAGE.html]
// Shows a page in the browser control, as the viewer's page view does, until the window
// is closed. The page (a small sample manual page when none is given) is served from
// memory at the local server's address, which the program publishes in its own
// registry: run it with FOLVANE_ROOT set to a scratch folder. Prints "complete <url>
// zoom=<optical>" once the page is complete and "dropped <path>" for every file dropped.
#include "OstWebBrowCtl.h"

#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "WebLoader.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <cstdio>

namespace {

// The loader's entries are stored under this prefix, and the same value is published in the
// registry; both must agree for the page and its relative links to be found.
const QString kBase = QStringLiteral("http://127.0.0.1:8123/");

class TBrowserShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

// Draws the sample's picture in memory and returns it as PNG bytes. Its 160 x 90 pixels match the
// width and height in the sample's img tag, so at zoom 100 it needs no scaling by the page.
QByteArray Figure()
{
    QImage img(160, 90, QImage::Format_RGB32);
    img.fill(QColor(0xdd, 0xee, 0xff));
    QPainter p(&img);
    p.setPen(QPen(QColor(0x33, 0x55, 0x99), 3));
    p.drawRect(10, 10, 140, 70);
    p.drawLine(10, 80, 150, 10);
    // Painting has to be finished before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// The relative names figure.png and next.html resolve against the page's own address, so they must
// match the entries main adds to the loader. The link to the maker's site has no entry there.
const char* kSample =
    "<html><head><title>Replacing the filter</title><style>"
    "body{font-family:sans-serif;font-size:14px;margin:12px}"
    "h1{font-size:20px;color:#224;border-bottom:2px solid #88a}"
    ".note{border:1px dashed #aa0;background:#ffd;padding:6px}"
    "td{border:1px solid #888;padding:3px}"
    "</style></head><body>"
    "<h1 id='top'>3.2 Replacing the filter</h1>"
    "<p>The unit must be <b>switched off</b> before the cover is removed. Turn the <i>main switch</i> "
    "to OFF and wait until the fan has stopped.</p>"
    "<p><img src='figure.png' width='160' height='90' alt='Filter cover'></p>"
    "<p class='note'>Keep the four screws in a safe place.</p>"
    "<table><tr><td>Filter</td><td>F-210</td><td>every 6 months</td></tr>"
    "<tr><td>Gasket</td><td>G-12</td><td>every 12 months</td></tr></table>"
    "<p>See <a href='next.html'>the next step</a> or <a href='http://example.com/'>the maker's site</a>.</p>"
    "</body></html>";

} // namespace

// Prepares everything the page needs before the form is shown, then leaves control to the
// application loop; from there the output comes from the browser's handlers. An unreadable page
// file ends the program with 2 before any window is made.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    int zoom = 100, dpi = 0;
    QString file;
    for (int i = 0; i < args.size(); ++i) {
        // An option takes the next argument as its value: "--zoom 150 a.html" sets zoom to 150,
        // steps over it and leaves a.html as the page. Other arguments name the page, and the last
        // one wins.
        if (args[i] == u"--zoom" && i + 1 < args.size())
            zoom = args[++i].toInt();
        else if (args[i] == u"--dpi" && i + 1 < args.size())
            dpi = args[++i].toInt();
        else
            file = args[i];
    }
    QByteArray page = kSample;
    if (!file.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(file));
            return 2;
        }
        page = f.readAll();
    }
    // Set before the form and browser are created. Without --dpi the value stays 0 and the
    // screen's own setting is kept.
    if (dpi > 0)
        vcl::SetScreenPixelsPerInch(dpi);
    // Written before the browser is created and navigates, so the address is already there when
    // either looks for it.
    OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), kBase);
    auto loader = std::make_shared<web::MemoryLoader>();
    // A page given by the user is served under this same name, so its relative links also resolve
    // against kBase, not against the folder it was read from.
    loader->Add(kBase + u"page.html", page);
    loader->Add(kBase + u"figure.png", Figure());
    loader->Add(kBase + u"next.html", "<html><body><h1>3.3 Closing the cover</h1><p>Put the cover back.</p></body></html>");

    TBrowserShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("browsershow");
    // Fills in form, which is null until this call.
    vcl::Application->CreateForm(form);
    form->SetBounds(0, 0, 900, 640);
    auto* browser = new TOstWebBrowser(form);
    browser->SetParent(form);
    browser->SetAlign(vcl::alClient);
    // The loader must be in place before the first Navigate, since the pages exist only in its
    // memory.
    browser->Browser().SetLoader(loader);
    browser->ImageZoomPerDPI = true;
    browser->SetAllowWebBrowserDrop(true);
    browser->SetZoomScale(zoom);
    browser->OnTitleChange = [form](win::TObject*, const QString& title) { form->SetCaption(title); };
    // Reports layout figures along with the address: content and viewport size from the document,
    // the scroll position from the browser, and position, page and maximum from the vertical
    // scroll bar. Printing both positions makes it possible to compare the page with its bar.
    browser->OnWaitDocumentComplete = [browser](win::TObject*, const QString& url, bool&) {
        const QSize content = browser->Browser().document()->contentSize();
        const QSize view = browser->Browser().document()->viewport();
        vcl::SCROLLINFO si;
        si.fMask = vcl::SIF_ALL;
        vcl::GetScrollInfo(browser->Handle(), vcl::SB_VERT, &si);
        std::printf("complete %s zoom=%d page=%dx%d view=%dx%d top=%d bar=%d/%u/%d\n", qUtf8Printable(url),
                    browser->OpticalZoom(), content.width(), content.height(), view.width(), view.height(),
                    browser->GetScrollPos().Y, si.nPos, si.nPage, si.nMax);
        // Output to a pipe or file is buffered in blocks; without the flush a reader would not see
        // the line while the window stays open.
        std::fflush(stdout);
    };
    browser->OnDropFiles = [](win::TObject*, vcl::TStrings* files) {
        for (int i = 0; i < files->Count(); ++i)
            std::printf("dropped %s\n", qUtf8Printable(files->Strings(i)));
        std::fflush(stdout);
    };
    form->Show();
    // Navigation starts only after the handlers are set, so they are there for the first completed
    // page.
    browser->Navigate(QStringLiteral("about:blank"));
    browser->Navigate(kBase + u"page.html");
    vcl::Application->Run();
    return 0;
}
