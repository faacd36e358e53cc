// toolbarshow [--search] [--shot FILE]
// Shows the reading toolbar until the window is closed, as it stands over a manual tab
// whose page has loaded: a history to go back in, the breadcrumb of the shown topic and
// the zoom at 110 percent. With --search it shows the search page's state instead (the
// status message, the check-list button). Clicks are written to the standard output.
// With --shot the window's picture on the screen is saved to FILE and the tool ends.
#include "LxReadManager.h"
#include "LxReadToolbar.h"
#include "OstGraphicButton.h"

#include "VclForms.h"
#include "VclStdCtrls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Answers the toolbar's questions without a real page behind it. The answers are constant, so what
// the bar shows depends on the settings made in main.
class TShowFrame : public TLxReadToolbarFrameState {
public:
    bool HasCurrentPage() override { return true; }
    bool HasAdjacentTopic(bool) override { return true; }
    bool CanAddComment() override { return false; }
    QString GetBreadcrumbLines() override
    {
        // One level per entry, outermost first: the text, a tab, the topic's id and a closing
        // carriage return. The last id, FX210-4-2, is also the newest history entry made in main.
        return QStringLiteral("FX-210 Operating manual\tFX210\rMaintenance\tFX210-4\rReplacing the filter\tFX210-4-2\r");
    }
};

class TToolbarShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

// Pairs of text id and English text, loaded into the manager in main. The id given to
// SetStatusMessage has to be among them.
const char* const kTexts[][2] = {
    {"READER.TOOLBAR.PPRV.HINT", "Previous topic"},      {"READER.TOOLBAR.PNXT.HINT", "Next topic"},
    {"READER.TOOLBAR.PBAK.HINT", "Back"},                {"READER.TOOLBAR.PFWD.HINT", "Forward"},
    {"READER.TOOLBAR.PBMA.HINT", "Add a bookmark"},      {"READER.TOOLBAR.PCMA.HINT", "Add a comment"},
    {"READER.TOOLBAR.PCMS.HINT", "Show comments"},       {"READER.TOOLBAR.CLST.HINT", "Save as check list"},
    {"READER.TOOLBAR.PILT.HINT", "Illustrations"},       {"READER.TOOLBAR.PFND.HINT", "Find in page"},
    {"READER.TOOLBAR.SYNC.HINT", "Synchronise"},         {"READER.TOOLBAR.ZOOMUP.HINT", "Zoom in"},
    {"READER.TOOLBAR.ZOOMDOWN.HINT", "Zoom out"},        {"READER.TOOLBAR.ZOOM.HINT", "Zoom"},
    {"READER.FIND.FINDCOUNT", "%s pages found"},
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool search = args.contains(QStringLiteral("--search"));
    // Element 0 is the program's name, so a real hit is at least 1 and a missing option gives -1.
    // A "--shot" without a file after it leaves shot empty, and the tool then runs as if the
    // option were absent.
    const int shotAt = int(args.indexOf(QStringLiteral("--shot")));
    const QString shot = shotAt > 0 && shotAt + 1 < args.size() ? args[shotAt + 1] : QString();

    TToolbarShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("toolbarshow");
    vcl::Application->CreateForm(form);
    form->SetCaption(QStringLiteral("Reading toolbar"));
    form->SetBounds(40, 40, 900, 90);
    form->SetColor(vcl::TColor(0x333333));

    // The bar is handed the addresses of manager and frame, so both have to live until Run has
    // returned.
    TLxReadManager manager(nullptr);
    for (const auto& t : kTexts)
        manager.GetTexts().AddEntry(QLatin1String(t[0]), QLatin1String(t[1]), 1);
    TShowFrame frame;
    manager.OnQueryClientState = [](TLxReadManager*, int& Result, std::intptr_t) { Result = 1; };
    // Two entries are needed: the second is the topic shown, the first is the one to go back to.
    manager.GetHistory()->Add(0, QStringLiteral("FX210-3"), form, 1, QStringLiteral("FX-210"), false);
    manager.GetHistory()->Add(0, QStringLiteral("FX210-4-2"), form, 1, QStringLiteral("FX-210"), false);

    auto* bar = new TLxReadToolbar(form);
    bar->SetParent(form);
    bar->SetAlign(vcl::alTop);
    bar->SetManager(&manager);
    bar->ReadingActive = true;
    bar->SearchShown = search;
    bar->SetFrame(&frame);
    bar->SetStatusMessage(QStringLiteral("READER.FIND.FINDCOUNT"), QStringLiteral("128"));
    bar->SetDisplayMode(search ? 0 : 1);
    bar->SetZoomEnabled(!search);
    bar->SetZoomPercent(110);
    bar->OnClick = [](vcl::TObject*, TOstGraphicButton* b, TLxReadToolbatButtons k) {
        std::printf("click %d %s\n", int(k), qPrintable(b->GetName()));
        // Output to a pipe is buffered in blocks; without the flush a reading program would see
        // the clicks late.
        std::fflush(stdout);
    };
    bar->OnBreadcrumb = [](vcl::TObject*, const QString& id) {
        std::printf("breadcrumb %s\n", qPrintable(id));
        std::fflush(stdout);
    };
    form->Show();

    if (!shot.isEmpty()) {
        // The timer can fire only once Run below handles events. The delay gives the window time
        // to appear and be painted, because the picture is taken from the screen and not from the
        // widget.
        QTimer::singleShot(800, [form, shot]() {
            QWidget* w = form->Widget();
            QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
            const QPoint at = w->mapToGlobal(QPoint(0, 0));
            const QPixmap picture = screen->grabWindow(0, at.x(), at.y(), w->width(), w->height());
            const bool saved = picture.save(shot, "PNG");
            std::printf("%s %s\n", saved ? "saved" : "not saved", qPrintable(shot));
            std::fflush(stdout);
            // Ends Run, after which main returns 0 even if the picture was not saved; only the
            // printed line tells the difference.
            vcl::Application->Terminate();
        });
    }
    vcl::Application->Run();
    return 0;
}
