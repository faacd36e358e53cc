// pageshow URL [--size WxH]
// Shows a page of the local web server in the page view, as the viewer's page window
// does, until the window is closed. Prints "complete <url>" once the page and every
// sheet and image it names have come, and the page's size.
#include "PageView.h"

#include "VclForms.h"

#include <QApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

class TPageShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString url;
    int width = 1000, height = 700;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--size" && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(u'x');
            if (wh.size() == 2) {
                width = std::clamp(wh[0].toInt(), 100, 4000);
                height = std::clamp(wh[1].toInt(), 100, 4000);
            }
        } else if (url.isEmpty()) {
            url = args[i];
        }
    }
    if (url.isEmpty()) {
        std::fprintf(stderr, "usage: pageshow URL [--size WxH]\n");
        return 2;
    }
    TPageShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("pageshow");
    vcl::Application->CreateForm(form);
    form->SetBounds(0, 0, width, height);
    auto* view = new web::PageView(form);
    view->SetParent(form);
    view->SetAlign(vcl::alClient);
    web::WebBrowser& browser = view->Browser();
    browser.OnTitleChange = [form](const QString& title) { form->SetCaption(title); };
    browser.OnDocumentComplete = [&browser](const QString& done) {
        const QSize size = browser.document()->contentSize();
        std::printf("complete %s %dx%d\n", qUtf8Printable(done), size.width(), size.height());
        std::fflush(stdout);
    };
    browser.OnNavigateError = [](const QString& failed, const QString&, int status, bool&) {
        std::printf("error %s %d\n", qUtf8Printable(failed), status);
        std::fflush(stdout);
    };
    form->OnShow = [&browser, url](vcl::TObject*) { browser.Navigate(url); };
    vcl::Application->Run();
    return 0;
}
