// scrollbench FILE.html... [--steps N] [--zoom Z]... [--size WxH] [--whole] [--shot PREFIX] [--answers]
//             [--select-all]
//
// Each page shown in a real page window (a form with the page view), then N wheel steps
// and N Page Downs sent to it as the window system sends them, each painted before the
// next. Prints the processor time of the window's thread per step (the input, the scroll
// and the paint) at each zoom. Pages run on the platform the environment names
// (offscreen by default; under Xvfb with QT_QPA_PLATFORM=xcb). With --whole, every paint
// hands the whole page to the layout engine, as before the paints left out what lies
// outside their area; with --shot, what the window shows at its first screen and after
// the steps is saved as PREFIX-page-first.png and
// PREFIX-page-zoom.png; with --answers, the longest wait of a sender that sends to the
// window's thread every 10 ms while the page opens is printed (and while it is then zoomed
// to 200 % and back and its window made narrower and wide again), and when the first paint
// that showed the page (or its beginning) was done; with --select-all, the steps are taken
// with the whole page selected.
#include "PageView.h"
#include "WebLayout.h"
#include "WebPaintCull.h"

#include "VclForms.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Everything that is due (the queued repaints, the paint itself) is done.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// What the screen shows of a widget (off screen: what it paints).
QImage Grab(QWidget* w)
{
    if (QScreen* screen = w->screen(); screen && QGuiApplication::platformName() == u"xcb") {
        const QPoint at = w->mapToGlobal(QPoint(0, 0));
        return screen->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
    }
    return w->grab().toImage();
}

// True when a paint shows the page or its beginning, asking for no layout (with a browser
// that lays out no beginning first, the page's own layout is asked for: it has it by then).
template <class B>
bool ShowsSomething(B& b, const web::Document* before)
{
    if constexpr (requires { b.ShowsPreview(); })
        if (b.ShowsPreview())
            return true;
    const auto* d = b.document();
    if (d == before || b.ReadyState() < web::READYSTATE_INTERACTIVE)
        return false;
    if constexpr (requires { d->layoutAsIs(); })
        return !d->layingOut() && d->layoutAsIs().contentSize().height() > 0;
    else
        return d->layout().contentSize().height() > 0;
}

// Tells when the first paint that shows something has been done.
class FirstScreen : public QObject {
public:
    FirstScreen(web::WebBrowser& b, const QElapsedTimer& since) : b_(b), since_(since), before_(b.document()) {}
    double ms = -1;
    QString shot; // where what the screen shows then is saved
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && ms < 0 && !queued_ && ShowsSomething(b_, before_)) {
            queued_ = true;
            // Runs once this paint is done.
            QTimer::singleShot(0, this, [this, w = static_cast<QWidget*>(o)] {
                ms = double(since_.nsecsElapsed()) / 1e6;
                if (!shot.isEmpty())
                    Grab(w).save(shot, "PNG");
            });
        }
        return false;
    }

private:
    web::WebBrowser& b_;
    const QElapsedTimer& since_;
    const web::Document* before_;
    bool queued_ = false;
};

struct Figures {
    double wheelMs = 0;
    double pageMs = 0;
    int wheelSteps = 0;
    int pageSteps = 0;
};

class Bench {
public:
    Bench(QSize size) : loader_(std::make_shared<web::MemoryLoader>())
    {
        form_ = std::make_unique<vcl::TForm>(nullptr);
        form_->SetBounds(0, 0, size.width() + 20, size.height() + 20);
        view_ = new web::PageView(form_.get());
        view_->SetBounds(0, 0, size.width(), size.height());
        view_->SetParent(form_.get());
        view_->Browser().SetLoader(loader_);
        form_->Show();
        Settle();
    }

    // The page and every sheet beside it, at addresses of their own. With longestMs, a
    // thread sends to a window of the window's thread every 10 ms meanwhile, and the
    // longest wait for an answer is given.
    // With changedMs, the page is then zoomed to 200 % and back and its window made
    // narrower and wide again, each laid out and painted, and the longest wait meanwhile
    // is given there.
    bool Load(const QString& file, double* ms, qint64* longestMs = nullptr, double* firstMs = nullptr,
              qint64* changedMs = nullptr, const QString& firstShot = QString())
    {
        const QFileInfo info(file);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QString base = QStringLiteral("http://127.0.0.1:7/") + QString::number(++loads_) + u'/';
        loader_->Add(base + info.fileName(), f.readAll());
        for (const QFileInfo& css : QDir(info.absolutePath()).entryInfoList({QStringLiteral("*.css")}, QDir::Files)) {
            QFile c(css.filePath());
            if (c.open(QIODevice::ReadOnly))
                loader_->Add(base + css.fileName(), c.readAll());
        }
        bool done = false;
        view_->Browser().OnDocumentComplete = [&](const QString&) { done = true; };
        win::WindowParams params;
        params.proc = [](const win::WindowMessage& m) -> win::LRESULT { return win::LRESULT(m.wParam) + 1; };
        const win::HWND hwnd = longestMs ? win::CreateWindow(params) : win::HWND();
        std::atomic<bool> stop{false}, exited{false};
        std::atomic<qint64> longest{0};
        std::thread sender;
        if (hwnd)
            sender = std::thread([&] {
                while (!stop) {
                    QElapsedTimer wait;
                    wait.start();
                    win::SendMessage(hwnd, win::WM_USER, 1, 0);
                    longest = std::max(longest.load(), wait.elapsed());
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                exited = true;
            });
        QElapsedTimer t;
        t.start();
        FirstScreen first(view_->Browser(), t);
        first.shot = firstShot;
        view_->PaintWidget()->installEventFilter(&first);
        view_->Browser().Navigate(base + info.fileName());
        QDeadlineTimer deadline(600000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        view_->Browser().OnDocumentComplete = nullptr;
        Settle();
        *ms = double(t.nsecsElapsed()) / 1e6;
        view_->PaintWidget()->removeEventFilter(&first);
        if (firstMs)
            *firstMs = first.ms;
        if (sender.joinable() && changedMs) {
            const qint64 opened = longest.exchange(0);
            web::WebBrowser& b = view_->Browser();
            const int w = view_->GetWidth(), h = view_->GetHeight();
            for (int zoom : {200, 100}) {
                b.SetOpticalZoom(zoom);
                Settle();
            }
            for (int width : {w - 300, w}) {
                view_->SetBounds(0, 0, width, h);
                Settle();
            }
            *changedMs = longest.exchange(opened);
        }
        if (sender.joinable()) {
            stop = true;
            // The sender's last message waits for the thread's next pump.
            while (!exited) {
                win::WaitMessageTimeout(10);
                win::ProcessPendingMessages(100);
            }
            sender.join();
            *longestMs = longest;
        }
        if (hwnd)
            win::DestroyWindow(hwnd);
        return done;
    }

    void Zoom(int percent, bool selectAll)
    {
        if (selectAll)
            view_->Browser().SelectAll();
        view_->Browser().SetOpticalZoom(percent);
        view_->Browser().ScrollTo(0, 0);
        Settle();
    }

    int Height() const { return view_->Browser().document()->contentSize().height(); }

    // What the screen shows of the page window (off screen: what the window paints).
    bool Shot(const QString& path) const
    {
        Settle();
        return Grab(view_->PaintWidget()).save(path, "PNG");
    }

    // Steps sent one at a time, each painted; a step at the end of the page goes back to
    // the top first, outside the measurement.
    double Steps(int n, bool wheel, int* counted)
    {
        QWidget* w = view_->PaintWidget();
        double total = 0;
        *counted = 0;
        for (int i = 0; i < n; ++i) {
            web::Document* d = view_->Browser().document();
            const int before = d->scrollPosition().y();
            const double start = ThreadCpuMs();
            if (wheel) {
                const QPointF at(w->width() / 2.0, w->height() / 2.0);
                QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(w, &e);
            } else {
                QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                QCoreApplication::sendEvent(w, &down);
                QKeyEvent up(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
                QCoreApplication::sendEvent(w, &up);
            }
            Settle();
            const double spent = ThreadCpuMs() - start;
            if (d->scrollPosition().y() == before) {
                view_->Browser().ScrollTo(0, 0);
                Settle();
                continue;
            }
            total += spent;
            ++*counted;
        }
        return *counted ? total / *counted : 0;
    }

private:
    std::shared_ptr<web::MemoryLoader> loader_;
    std::unique_ptr<vcl::TForm> form_;
    web::PageView* view_ = nullptr;
    int loads_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_FONT_DPI", "96", 1);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QStringList files;
    QList<int> zooms;
    int steps = 100;
    QString shots;
    bool answers = false, selectAll = false;
    QSize size(1000, 700);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--steps" && i + 1 < args.size())
            steps = std::max(1, args[++i].toInt());
        else if (a == u"--zoom" && i + 1 < args.size())
            zooms << std::clamp(args[++i].toInt(), 10, 1000);
        else if (a == u"--shot" && i + 1 < args.size())
            shots = args[++i];
        else if (a == u"--select-all")
            selectAll = true;
        else if (a == u"--answers")
            answers = true;
        else if (a == u"--whole")
            web::PaintCull::SetEnabled(false);
        else if (a == u"--size" && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(u'x');
            if (wh.size() == 2)
                size = QSize(std::max(100, wh[0].toInt()), std::max(100, wh[1].toInt()));
        } else
            files << a;
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: scrollbench FILE.html... [--steps N] [--zoom Z]... [--size WxH] [--whole] [--shot PREFIX] [--answers] [--select-all]\n");
        return 2;
    }
    if (zooms.isEmpty())
        zooms = {100, 200};
    Bench bench(size);
    std::printf("view %dx%d, %d steps each, processor time of the window's thread per step\n", size.width(),
                size.height(), steps);
    for (const QString& file : files) {
        // Each page arrives at 100 %, as a page opened in a new view does.
        bench.Zoom(100, false);
        double loadMs = 0, firstMs = -1;
        qint64 longest = -1, changed = -1;
        const QString firstShot = shots.isEmpty() ? QString() : shots + u'-' + QFileInfo(file).baseName() + u"-first.png";
        if (!bench.Load(file, &loadMs, answers ? &longest : nullptr, &firstMs, answers ? &changed : nullptr, firstShot)) {
            std::printf("%s: not loaded\n", qPrintable(file));
            continue;
        }
        if (answers)
            std::printf("%-28s opened in %.0f ms, first screen at %.0f ms; a send every 10 ms meanwhile waited %lld ms at the "
                        "longest, and %lld ms while zoomed and resized\n",
                        qPrintable(QFileInfo(file).fileName()), loadMs, firstMs, static_cast<long long>(longest),
                        static_cast<long long>(changed));
        for (int zoom : zooms) {
            bench.Zoom(zoom, selectAll);
            int wheelN = 0, pageN = 0;
            const double wheel = bench.Steps(steps, true, &wheelN);
            bench.Zoom(zoom, selectAll);
            const double page = bench.Steps(steps, false, &pageN);
            std::printf("%-28s %7d px  zoom %3d%%  wheel %7.2f ms (%d)  page down %7.2f ms (%d)  [loaded in %.0f ms]\n",
                        qPrintable(QFileInfo(file).fileName()), bench.Height(), zoom, wheel, wheelN, page, pageN,
                        loadMs);
            std::fflush(stdout);
            if (!shots.isEmpty())
                bench.Shot(shots + u'-' + QFileInfo(file).baseName() + u'-' + QString::number(zoom) + u".png");
        }
    }
    return 0;
}
