// contentviewbench [runs]
// A chapter page of the sample library, served by a real lxserver, shown in the content
// view: the time from the navigation to its DocumentComplete with the page's three memos
// placed (their anchors found, their frames put beside them), the hover handlers bound
// and the anchors collected, as the tab does after every page. Against it, in the same
// run, tools/pagerender (a process of its own) lays out the same page, saved with its
// pictures and style sheets where it reads them, as often. Both sides are warm (each has shown the page once
// before it is timed) and wait for nothing but their work: the view runs the program's
// event loop until the page is complete. Three rounds, each of the view's runs (20 unless
// given) followed by as many of pagerender's, so that both meet the same load of the
// machine; prints each round's medians and ratio, and the median of the three ratios.

#include "ServedLibrary.h"

#include "OstHTMLDocument.h"
#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "WebDocument.h"
#include "WebLayout.h"
#include "WebLoader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class TBenchForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int Fail(const QString& message)
{
    std::fprintf(stderr, "contentviewbench: %s\n", qUtf8Printable(message));
    return 1;
}

// Fetches an address from the local server.
QByteArray Fetch(web::Loader& loader, const QString& url)
{
    bool done = false;
    QByteArray data;
    loader.Start(url, [&](const web::LoadReply& reply) {
        data = reply.status == 200 ? reply.data : QByteArray();
        done = true;
    });
    WaitFor([&] { return done; }, 20000);
    return data;
}

// The page as the server sent it, with what it links, in a folder of its own: the page
// at the top and the server's files under "res" by their own paths, the links rewritten
// to them. pagerender reads only what lies under the page's folder, so that is where
// the sheets and pictures go.
QString SavePage(const QString& url, const QString& folder)
{
    web::NetworkLoader loader;
    const QUrl page(url);
    QByteArray html = Fetch(loader, url);
    if (html.isEmpty())
        return QString();
    QDir().mkpath(folder);
    static const QRegularExpression links(QStringLiteral("((?:src|href)=\")([^\"#]+)\""));
    QString text = QString::fromUtf8(html);
    QString out;
    qsizetype copied = 0;
    for (auto it = links.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QUrl target = page.resolved(QUrl(m.captured(2)));
        if (target.host() != page.host() || target.path().isEmpty())
            continue;
        const QByteArray data = Fetch(loader, target.toString());
        const QString local = QStringLiteral("res") + target.path();
        QDir().mkpath(QFileInfo(folder + u'/' + local).absolutePath());
        QFile file(folder + u'/' + local);
        if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return QString();
        out += QStringView(text).mid(copied, m.capturedStart(2) - copied);
        out += local;
        copied = m.capturedEnd(2);
    }
    out += QStringView(text).mid(copied);
    html = out.toUtf8();
    const QString file = folder + u'/' + QFileInfo(page.path()).fileName();
    QFile saved(file);
    if (!saved.open(QIODevice::WriteOnly) || saved.write(html) != html.size())
        return QString();
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    ServedLibrary library;
    if (!library.MakeBundle())
        return Fail(QStringLiteral("no scratch folder"));
    QApplication app(argc, argv);
    if (!library.Start())
        return Fail(library.Error());
    const QString url = library.PageUrl(0, 1);

    TBenchForm* form = nullptr;
    vcl::Application->CreateForm(form);
    form->SetBounds(0, 0, 900, 700);
    auto* view = new TLxContentView(form);
    view->SetParent(form);
    view->SetAlign(vcl::alClient);
    form->Show();
    int completes = 0;
    std::vector<PlacedMemo> memos;
    std::function<void()> afterLoad;
    QEventLoop* waiting = nullptr;
    view->OnDocumentComplete = [&](win::TObject*, web::WebBrowser*, const QString& done) {
        if (done.startsWith(QStringLiteral("http")) && afterLoad)
            afterLoad();
        ++completes;
        if (waiting)
            waiting->quit();
    };
    // The program's own loop runs until the page is complete: no polling in between.
    auto load = [&](const QString& address) {
        const int before = completes;
        auto shown = [&] { return completes > before && !view->Busy() && view->HTMLDocument()->Ready(); };
        if (!view->Navigate(address))
            return false;
        QElapsedTimer limit;
        limit.start();
        while (!shown() && limit.elapsed() < 20000) {
            QEventLoop loop;
            waiting = &loop;
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            loop.exec();
            waiting = nullptr;
        }
        return shown();
    };

    // The memos of the page, made once as the user makes them.
    if (!load(url))
        return Fail(u"the page did not load: " + url);
    struct Mark {
        const char* id;
        int word;
    };
    QStringList ids;
    for (web::Element* e : QList<web::Element*>(view->HTMLDocument()->GetBodyAll()))
        if (e->tagName() == QStringLiteral("P") && !e->id().isEmpty())
            ids << e->id();
    for (int i = 0; i < 3 && i * 4 < ids.size(); ++i) {
        web::Element* p = view->HTMLDocument()->FindElementById(ids[i * 4]);
        const QString words = p->innerText().section(QLatin1Char(' '), 1, 2);
        PlacedMemo memo;
        if (!MakeMemo(view, QStringLiteral("FVA100ENG_B"), ids[i * 4], words, QStringLiteral("A note of the bench."), memo))
            return Fail(u"no memo on " + ids[i * 4]);
        memos.push_back(memo);
    }

    int placed = 0;
    QElapsedTimer phase;
    std::vector<double> arrived;
    view->OnNavigateComplete2 = [&](win::TObject*, web::WebBrowser*, const QString& u) {
        if (u.startsWith(QStringLiteral("http")))
            arrived.push_back(double(phase.nsecsElapsed()) / 1e6);
    };
    std::vector<double> before, memoTimes, hookTimes;
    int builds = 0;
    afterLoad = [&] {
        before.push_back(double(phase.nsecsElapsed()) / 1e6);
        builds = view->HTMLDocument()->GetDocument()->layout().fullBuildCount();
        QElapsedTimer t;
        t.start();
        placed = PlaceMemos(view, memos);
        memoTimes.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        view->HookElementEvents();
        view->CollectNaviAnchors();
        hookTimes.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    auto viewRuns = [&](std::vector<double>& shown) {
        for (int i = 0; i < runs; ++i) {
            if (!load(QStringLiteral("about:blank")))
                return Fail(QStringLiteral("about:blank did not load"));
            QElapsedTimer t;
            t.start();
            phase.start();
            if (!load(url))
                return Fail(u"the page did not load: " + url);
            shown.push_back(double(t.nsecsElapsed()) / 1e6);
            if (placed != int(memos.size()))
                return Fail(QStringLiteral("only %1 of %2 memos were placed").arg(placed).arg(memos.size()));
        }
        return 0;
    };
    const int width = view->ClientWidth();
    const QString file = SavePage(url, library.Root() + QStringLiteral("/saved"));
    if (file.isEmpty())
        return Fail(QStringLiteral("the page could not be saved"));
    auto renderRuns = [&](double& median) {
        QProcess render;
        render.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pagerender"),
                     {file, QStringLiteral("--width"), QString::number(width), QStringLiteral("--repeat"),
                      QString::number(runs)});
        if (!render.waitForFinished(120000) || render.exitCode() != 0)
            return Fail(u"pagerender failed: " + QString::fromLocal8Bit(render.readAllStandardError()));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("median ([0-9.]+) ms"))
                                              .match(QString::fromUtf8(render.readAllStandardOutput()));
        if (!m.hasMatch())
            return Fail(QStringLiteral("pagerender gave no time"));
        median = m.captured(1).toDouble();
        return 0;
    };
    std::printf("page %s, %d bytes, %d memos, width %d, 3 rounds of %d runs\n", qUtf8Printable(url),
                int(QFileInfo(file).size()), int(memos.size()), width, runs);
    std::vector<double> ratios, ours, alones;
    for (int round = 0; round < 3; ++round) {
        std::vector<double> shown;
        double alone = 0;
        if (const int failed = viewRuns(shown))
            return failed;
        if (const int failed = renderRuns(alone))
            return failed;
        const double median = Median(shown);
        ours.push_back(median);
        alones.push_back(alone);
        ratios.push_back(alone > 0 ? median / alone : 0.0);
        std::printf("round %d: content view %.2f ms, pagerender %.2f ms, ratio %.2f\n", round + 1, median, alone,
                    ratios.back());
    }
    std::printf("content view: navigation to DocumentComplete with memos placed, median %.2f ms\n", Median(ours));
    std::printf("  the page arrived and parsed %.2f ms and DocumentComplete %.2f ms after the navigation; placing the "
                "memos took %.2f ms, binding the handlers and collecting the anchors %.2f ms\n",
                Median(arrived), Median(before), Median(memoTimes), Median(hookTimes));
    std::printf("  the engine built the page's layout %d times before DocumentComplete\n", builds);
    std::printf("pagerender: load and layout of the saved page, median %.2f ms\n", Median(alones));
    std::printf("ratio %.2f (median of the rounds' ratios)\n", Median(ratios));
    delete form;
    return 0;
}
