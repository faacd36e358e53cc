// The suite's PDF reader: opens the PDF file of its command line at a page ("--page=N",
// counted from 1), shows its pages one below the other, pages with Page Up and Page
// Down (Home and End for the first and last page) and zooms with Ctrl and + or -, Ctrl 0
// and Ctrl with the mouse wheel. Its window is published to the window layer (class
// "TFolvanePdfReader", titled with the file's name and the page), so that the viewer
// finds it, counts it and closes it with WM_CLOSE; the window manager's close button
// ends it too.

#include "WinMessages.h"
#include "WinWindows.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

namespace {

const QString kWindowClass = QStringLiteral("TFolvanePdfReader");

class ReaderView : public QPdfView {
public:
    explicit ReaderView(QPdfDocument* Document) : QPdfView(nullptr), FDocument(Document)
    {
        setDocument(Document);
        setPageMode(PageMode::MultiPage);
        setZoomMode(ZoomMode::FitToWidth);
        setPageSpacing(8);
    }

    void GoTo(int Page)
    {
        const int count = FDocument->pageCount();
        if (count < 1)
            return;
        const int page = std::clamp(Page, 0, count - 1);
        pageNavigator()->jump(page, QPointF(), pageNavigator()->currentZoom());
    }
    int CurrentPage() const { return pageNavigator()->currentPage(); }

protected:
    void keyPressEvent(QKeyEvent* Event) override
    {
        const bool control = Event->modifiers() & Qt::ControlModifier;
        switch (Event->key()) {
        case Qt::Key_PageDown:
        case Qt::Key_Right:
            GoTo(CurrentPage() + 1);
            return;
        case Qt::Key_PageUp:
        case Qt::Key_Left:
            GoTo(CurrentPage() - 1);
            return;
        case Qt::Key_Home:
            GoTo(0);
            return;
        case Qt::Key_End:
            GoTo(FDocument->pageCount() - 1);
            return;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            if (control) {
                Zoom(1.25);
                return;
            }
            break;
        case Qt::Key_Minus:
            if (control) {
                Zoom(0.8);
                return;
            }
            break;
        case Qt::Key_0:
            if (control) {
                setZoomMode(ZoomMode::FitToWidth);
                return;
            }
            break;
        default:
            break;
        }
        QPdfView::keyPressEvent(Event);
    }
    void wheelEvent(QWheelEvent* Event) override
    {
        if (Event->modifiers() & Qt::ControlModifier) {
            Zoom(Event->angleDelta().y() > 0 ? 1.25 : 0.8);
            Event->accept();
            return;
        }
        QPdfView::wheelEvent(Event);
    }

private:
    void Zoom(qreal Factor)
    {
        setZoomMode(ZoomMode::Custom);
        setZoomFactor(std::clamp(zoomFactor() * Factor, 0.1, 8.0));
    }

    QPdfDocument* FDocument;
};

int PageArgument(const QStringList& Arguments, QString& File)
{
    int page = 1;
    for (const QString& argument : Arguments) {
        if (argument.startsWith(QLatin1String("--page="))) {
            bool ok = false;
            const int value = argument.mid(7).toInt(&ok);
            if (ok)
                page = value;
        } else if (!argument.startsWith(QLatin1String("--"))) {
            File = argument;
        }
    }
    return std::max(page, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pdfreader"));
    QString file;
    const int page = PageArgument(app.arguments().mid(1), file);
    if (file.isEmpty()) {
        std::fprintf(stderr, "usage: pdfreader [--page=N] FILE.pdf\n");
        return 2;
    }
    const QString name = QFileInfo(file).fileName();

    QPdfDocument document;
    const QPdfDocument::Error error = document.load(file);
    ReaderView view(&document);
    QLabel failure;
    QWidget* shown = &view;
    if (error != QPdfDocument::Error::None) {
        failure.setText(QStringLiteral("The file %1 cannot be shown.").arg(name));
        failure.setAlignment(Qt::AlignCenter);
        shown = &failure;
    }
    auto title = [&]() -> QString {
        if (shown != &view)
            return name + QStringLiteral(" - PDF Reader");
        return name + QStringLiteral(" - page %1 of %2 - PDF Reader").arg(view.CurrentPage() + 1).arg(document.pageCount());
    };
    shown->setWindowTitle(title());
    const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect();
    shown->resize(std::min(900, std::max(400, screen.width() * 2 / 3)), std::min(1000, std::max(300, screen.height() - 80)));

    // Published visible from the start: the viewer takes the visible window of the new
    // process for the reader's and does not wait long for one.
    win::WindowParams params;
    params.className = kWindowClass;
    params.title = title();
    params.visible = true;
    params.proc = [shown](const win::WindowMessage& Message) -> win::LRESULT {
        if (Message.msg == win::WM_CLOSE) {
            shown->close();
            return 0;
        }
        return win::DefWindowProc(Message);
    };
    const win::HWND window = win::CreateWindow(params);
    QObject::connect(view.pageNavigator(), &QPdfPageNavigator::currentPageChanged, &view, [&] {
        shown->setWindowTitle(title());
        if (window)
            win::SetWindowText(window, title());
    });
    shown->show();
    if (shown == &view)
        view.GoTo(page - 1);
    QApplication::setQuitOnLastWindowClosed(true);
    const int result = app.exec();
    if (window)
        win::DestroyWindow(window);
    return result;
}
