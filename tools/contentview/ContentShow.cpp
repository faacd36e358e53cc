// contentshow [SECONDS [PICTURE.png]]
// Shows a chapter page of the sample library, served by a real lxserver, in the content
// view: the search word "pump" highlighted, a memo made of two words of the first
// paragraph with its frame beside them, and the pop-up note of the first note link shown
// as if the pointer were on it. Prints "ready" once the page is so; quits after SECONDS
// (30 unless given). Meant for a look under a display; with a picture file, the window
// is also written there once ready.

#include "ServedLibrary.h"

#include "OstHTMLDocument.h"

#include "VclForms.h"
#include "WebDocument.h"

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

class TContentShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const QString picture = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    ServedLibrary library;
    if (!library.MakeBundle())
        return 1;
    QApplication app(argc, argv);
    if (!library.Start()) {
        std::fprintf(stderr, "contentshow: %s\n", qUtf8Printable(library.Error()));
        return 1;
    }
    TContentShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("contentshow");
    vcl::Application->CreateForm(form);
    form->SetBounds(0, 0, 900, 640);
    auto* view = new TLxContentView(form);
    view->SetParent(form);
    view->SetAlign(vcl::alClient);
    bool done = false;
    view->OnDocumentComplete = [&](win::TObject*, web::WebBrowser*, const QString&) {
        if (done)
            return;
        done = true;
        QTimer::singleShot(50, [&] {
            TOstHTMLDocument* html = view->HTMLDocument();
            PlacedMemo memo;
            const bool made = MakeMemo(view, QStringLiteral("FVA100ENG_B"), QStringLiteral("FVA100ENG-0101.R1"),
                                       QStringLiteral("sensor mintel"), QStringLiteral("Read the sensor before it warms."),
                                       memo);
            web::Element* first = nullptr;
            view->Highlight({QStringLiteral("pump")}, QString(), QString(), QString(), false, false, first);
            view->HookElementEvents();
            view->CollectNaviAnchors();
            // The pointer on the first note link: its note beside the pointer.
            for (web::Element* e : QList<web::Element*>(html->GetBodyAll()))
                if (!e->getAttribute(QStringLiteral("puid")).isEmpty()) {
                    const QRect r = e->boundingRect();
                    const vcl::TPoint at{r.center().x() - view->GetScrollPos().X, r.center().y() - view->GetScrollPos().Y};
                    const vcl::TPoint screen = view->ClientToScreen(at);
                    QCursor::setPos(screen.X, screen.Y);
                    web::Event over;
                    over.type = QStringLiteral("mouseover");
                    html->GetDocument()->dispatchEvent(e, over);
                    break;
                }
            QString top;
            view->GetTopNaviId(true, top);
            std::printf("memo %s, first mark in %s, top id %s\nready\n", made ? qUtf8Printable(memo.Id) : "none",
                        first ? qUtf8Printable(first->id()) : "-", qUtf8Printable(top));
            std::fflush(stdout);
            if (!picture.isEmpty())
                QTimer::singleShot(300, [&] {
                    if (!form->Widget()->grab().save(picture, "PNG"))
                        std::fprintf(stderr, "contentshow: cannot write %s\n", qUtf8Printable(picture));
                });
        });
    };
    form->Show();
    view->Navigate(library.PageUrl(0, 0));
    QTimer::singleShot(seconds * 1000, [] { vcl::Application->Terminate(); });
    vcl::Application->Run();
    return 0;
}
