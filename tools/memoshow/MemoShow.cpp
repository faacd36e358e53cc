// memoshow
// Shows a manual page in the page view with two memos made as the user makes them: words
// selected, the memo captured, its frame placed under its anchor; then the second frame
// is dragged to the right by synthesised mouse messages. Run it with FOLVANE_ROOT set to
// a scratch folder (the memo files go there). Prints one line per memo and "ready" when
// the frames are shown.
//
//   memoshow --sync [URL]   the memos are kept as comments, the page is loaded again
//                           and its memos come back from the comment tree; URL is a
//                           page of the running lxserver (its own page without one)
#include "LxContentDragElement.h"
#include "LxDisplayScaleView.h"
#include "LxMemoViewer.h"
#include "LxUserDataTreeCollection.h"

#include "OstHTMLDocument.h"
#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "VclMessages.h"
#include "WebDocument.h"
#include "WebLoader.h"
#include "WebTextRange.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Drives the memo viewer and the frame dragging in a real window and reports on stdout what they
// did. Everything hangs on the view's document-complete event: main connects the handler,
// navigates and enters the message loop, and the work runs from a short timer after the page has
// loaded. The plain run makes two memos, inserts their frames itself and drags one. With --sync
// the first load makes memos through AddMemo, which also records them in the comment tree, and the
// second load asks the viewer to restore them from that tree.
const QString kBase = QStringLiteral("http://127.0.0.1:8123/");

// Adds nothing to the base form but its constructors; main passes a pointer of this type to
// CreateForm, which fills it in.
class TMemoShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

// The ids p1 and p3 and the phrases "main switch" and "four screws" are used by name in main, so
// page and marks must change together. The frame classes are positioned absolutely, which lets a
// frame sit at a computed left and top instead of flowing with the text.
const char* kPage =
    "<html><head><title>Replacing the filter</title><style>"
    "body{font-family:sans-serif;font-size:14px;margin:12px}"
    "h1{font-size:20px;color:#224;border-bottom:2px solid #88a}"
    "span.memo{background:#ffe27a}"
    "span.mmfrmnml, span.mmfrmerr, span.mmfrmsel{position:absolute;display:block;background:#fff8c8;"
    "border:1px solid #c9a400;padding:4px;font-size:12px}"
    "a.mmabtn{margin-right:8px;color:#3355aa}"
    "span.mmfrmnml p{margin:4px 0 0 0}"
    "</style></head><body>"
    "<h1 id='s32'>3.2 Replacing the filter</h1>"
    "<p id='p1'>The unit must be switched off before the cover is removed. Turn the main switch "
    "to OFF and wait until the fan has stopped.</p>"
    "<p id='p2'>Lift the filter out of its frame and put the new filter in, arrow pointing up.</p>"
    "<p id='p3'>Keep the four screws in a safe place.</p>"
    "<p id='p4'>Close the cover and turn the main switch to ON.</p>"
    "<div class='hidebox' name='memos'></div>"
    "</body></html>";

// One memo to make: words has to occur literally in the element's text, since AddMemo searches for
// it there.
struct Mark {
    QString id; // of the element holding the words
    QString words;
    QString text;
};

// Memos on the first two paragraphs with an id of a page that is not our own.
std::vector<Mark> MarksOf(TLxDisplayScaleView* view)
{
    std::vector<Mark> marks;
    const QString texts[] = {QStringLiteral("Read this first."), QStringLiteral("Ask the service\r\nabout it.")};
    for (web::Element* e : view->HTMLDocument()->GetBodyAll()) {
        // Stops at the number of entries in texts, which marks.size() indexes below. A page with
        // fewer fitting paragraphs simply yields fewer marks.
        if (marks.size() == 2)
            break;
        // The second and third words become the phrase, so "Lift the filter out" gives "the
        // filter". They are joined by one space; if the page has other spacing between them,
        // AddMemo does not find the phrase and makes no memo.
        const QStringList words = e->innerText().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (e->tagName().compare(QStringLiteral("p"), Qt::CaseInsensitive) == 0 && !e->id().isEmpty()
            && words.size() >= 4)
            marks.push_back({e->id(), words[1] + QLatin1Char(' ') + words[2], texts[marks.size()]});
    }
    return marks;
}

// Selects the words and makes a memo of them with its frame; the memo's id, empty when
// that failed.
QString AddMemo(TLxDisplayScaleView* view, TLxMemoViewer* viewer, const QString& manual, const Mark& m,
                TLxCommentTreeCollection* comments)
{
    web::Document* doc = view->HTMLDocument()->GetDocument();
    auto range = doc->createTextRange();
    range->moveToElementText(view->HTMLDocument()->FindElementById(m.id));
    const int at = int(range->text().indexOf(m.words));
    if (at < 0)
        return QString();
    // The index counts from the start of the element, the selection from the document, hence the
    // added range start. In "Keep the four screws" the phrase is at 9 and 11 long, so the
    // selection runs from start + 9 to start + 20. CreateMemo takes no range, so this must come
    // before it.
    doc->selection().set(range->start() + at, range->start() + at + int(m.words.size()));
    TLxCommentManualParam param;
    QString id, file;
    TLxCommentElementRec rec;
    viewer->CreateMemo(manual, param, id, file, rec);
    if (id.isEmpty())
        return id;
    // A memo whose frame cannot be shown is removed again, and the comment item is added only
    // afterwards, so a failed attempt leaves no entry in the tree.
    if (!viewer->ShowNewMemo(id, param.Mark, rec, m.text)) {
        viewer->RemoveMemo(id, true);
        return QString();
    }
    TLxCommentTreeItem* item = comments->AddCommentItem(nullptr, 0x409, false, id, param.Mark);
    item->Comment = m.text;
    item->NaviId = param.DocId;
    item->ManualParam = param;
    std::printf("memo %s mark=\"%s\" at %s\n", qUtf8Printable(id), qUtf8Printable(param.Mark),
                qUtf8Printable(param.DocId));
    return id;
}

// Packs the point as Windows mouse messages do, x in the low 16 bits and y in the high 16: x 300
// and y 40 give 0x0028012C. The cast to quint16 keeps a negative x from spilling into y.
vcl::TMessage Mouse(vcl::UINT msg, int x, int y)
{
    vcl::TMessage m;
    m.Msg = msg;
    m.LParam = vcl::LPARAM((quint32(quint16(y)) << 16) | quint16(x));
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    const bool sync = !args.isEmpty() && args.first() == QStringLiteral("--sync");
    const QString served = sync && args.size() > 1 ? args[1] : QString();
    auto loader = std::make_shared<web::MemoryLoader>();
    if (served.isEmpty()) {
        // The built-in page lies under the same address that is stored as the server's URI. With a
        // URL given, the setting stays as it is and the page comes over the network.
        OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), kBase);
        loader->Add(kBase + u"page.html", kPage);
    }
    const QString pageUrl = served.isEmpty() ? kBase + u"page.html" : served;

    TMemoShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("memoshow");
    vcl::Application->CreateForm(form);
    form->SetBounds(0, 0, 900, 640);
    auto* view = new TLxDisplayScaleView(form);
    view->SetParent(form);
    view->SetAlign(vcl::alClient);
    if (served.isEmpty())
        view->Browser().SetLoader(loader);
    else
        view->Browser().SetLoader(std::make_shared<web::NetworkLoader>());
    auto viewer = std::make_unique<TLxMemoViewer>(view);
    TLxCommentTreeCollection comments;
    viewer->Comments = &comments;
    // loads tells the making pass from the restoring pass of a --sync run; asked keeps the id of
    // the last memo made, which the second pass hands to SyncPageMemos.
    int loads = 0;
    QString asked;
    auto drag = std::make_unique<TLxContentDragElement>(view, viewer.get());
    drag->OnChange = [](TObject*, TLxContentDragElement* d) {
        std::printf("moved %s width=%d cenx=%d topy=%d\n", qUtf8Printable(d->MemoId), d->Placement.Width,
                    d->Placement.CenterX, d->Placement.TopY);
        std::fflush(stdout);
    };
    bool done = false;
    // The handler and its timers capture main's locals by reference, which holds because main
    // stays in Run while they fire.
    view->OnDocumentComplete = [&](win::TObject*, web::WebBrowser*, const QString&) {
        if (sync) {
            // The first load makes the memos, the second restores them, and later ones are
            // ignored.
            if (++loads > 2)
                return;
            // Leaves the completion event first and works from the message loop, as the callback
            // may itself navigate.
            QTimer::singleShot(50, [&] {
                QStringList ids;
                viewer->GetPageIds(&ids);
                const QString pageId = ids.value(0);
                if (loads == 1) {
                    // Made as the user makes them, then the page anew from its source.
                    std::vector<Mark> marks = served.isEmpty()
                                                  ? std::vector<Mark>{{QStringLiteral("p1"), QStringLiteral("main switch"),
                                                                       QStringLiteral("Switch at the back,\r\nleft side.")},
                                                                      {QStringLiteral("p3"), QStringLiteral("four screws"),
                                                                       QStringLiteral("M4 x 10, in the bag.")}}
                                                  : MarksOf(view);
                    for (const Mark& m : marks)
                        if (QString id = AddMemo(view, viewer.get(), pageId, m, &comments); !id.isEmpty())
                            asked = id;
                    std::printf("memos made: %d, loading the page again\n", int(comments.GetCount()));
                    std::fflush(stdout);
                    // Completing this load calls the handler again with loads at 2, which leads to
                    // the sync below.
                    view->Navigate(pageUrl);
                    return;
                }
                QStringList before;
                viewer->GetPageMemoIds(&before, true, true);
                QString placed;
                // Starts as true, so the report says "yes" unless the call clears it.
                bool missing = true;
                viewer->SyncPageMemos(pageId, asked, placed, missing);
                QStringList after;
                viewer->GetPageMemoIds(&after, true, true);
                std::printf("synced page=%s memos before=%d after=%d placed=%s missing=%s\n", qUtf8Printable(pageId),
                            int(before.size()), int(after.size()), qUtf8Printable(placed), missing ? "yes" : "no");
                std::printf("ready\n");
                std::fflush(stdout);
            });
            return;
        }
        // Another completed load must not make the memos a second time.
        if (done)
            return;
        done = true;
        QTimer::singleShot(50, [&] {
            web::Document* doc = view->HTMLDocument()->GetDocument();
            struct Mark {
                const char* id;
                QString words;
                QString text;
            } marks[] = {{"p1", QStringLiteral("main switch"), QStringLiteral("Switch at the back,\r\nleft side.")},
                         {"p3", QStringLiteral("four screws"), QStringLiteral("M4 x 10, in the bag.")}};
            // Id of the last memo that got a frame, normally the one on "four screws"; if that
            // frame fails, the first memo's is dragged instead.
            QString second;
            for (const Mark& m : marks) {
                auto range = doc->createTextRange();
                range->moveToElementText(view->HTMLDocument()->FindElementById(QString::fromLatin1(m.id)));
                const int at = int(range->text().indexOf(m.words));
                doc->selection().set(range->start() + at, range->start() + at + int(m.words.size()));
                TLxCommentManualParam param;
                QString id, file;
                TLxCommentElementRec rec;
                viewer->CreateMemo(QStringLiteral("demo-1"), param, id, file, rec);
                // Without an anchor no placement is computed and no frame inserted; the line
                // printed below then says frame=no.
                web::Element* anchor = viewer->FindMemoAnchor(id);
                TLxFramePlacement place;
                if (anchor)
                    viewer->ComputeFramePlacement(anchor, rec.Placement, place);
                web::Element* frame = anchor ? viewer->InsertMemoFrame(id, param.Mark, place,
                                                                      viewer->FindMemoContainer(), QString(), m.text)
                                             : nullptr;
                std::printf("memo %s mark=\"%s\" offset=%d frame=%s left=%d top=%d\n", qUtf8Printable(id),
                            qUtf8Printable(param.Mark), param.Offset, frame ? "yes" : "no", place.Left, place.Top);
                if (frame)
                    second = id;
            }
            // Drag the second frame 200 pixels to the right and 20 down by its middle.
            if (web::Element* f = viewer->FindMemoFrame(second)) {
                // The drag object hears of the element under the pointer before any mouse message,
                // in the order a real pointer would cause.
                drag->HandleElementEvent(f, QStringLiteral("mouseover"));
                TOstHtmlElementRect r;
                OstGetElementRect(f, r);
                // Grabs the frame at half its width but 10 pixels below its top edge: left 100,
                // width 200 and top 50 give the point 200, 60.
                const int x = r.Left + r.Width / 2, y = r.Top + 10;
                drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, x, y));
                drag->HandleMouseMessage(Mouse(vcl::WM_LBUTTONDOWN, x, y));
                drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, x + 100, y + 10));
                drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, x + 200, y + 20));
                drag->HandleMouseMessage(Mouse(vcl::WM_LBUTTONUP, x + 200, y + 20));
            }
            std::printf("ready\n");
            // Output to a pipe is buffered and the program keeps running, so without the flush a
            // waiting reader would not see "ready" yet.
            std::fflush(stdout);
        });
    };
    form->Show();
    // Comes after the loader and the handler are set, since both are needed for this first load.
    view->Navigate(pageUrl);
    vcl::Application->Run();
    // The drag object was built on the viewer and goes first. The viewer is then released while
    // comments still exists; left to the end of scope, comments would be destroyed before it, as
    // it was declared later.
    drag.reset();
    viewer.reset();
    return 0;
}
