#include "PageView.h"
#include "WebLayout.h"

#include "FolvaneTest.h"
#include "VclForms.h"
#include "VclMessages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

using namespace web;

namespace {

class PageViewTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(50, 50, 420, 320);
        view = new PageView(form.get());
        view->SetBounds(0, 0, 400, 300);
        view->SetParent(form.get());
        view->Browser().SetLoader(loader);
        form->Show();
    }
    void TearDown() override
    {
        form.reset();
        FolvaneTest::TearDown();
    }
    bool Load(const QByteArray& html)
    {
        const QString url = QStringLiteral("http://127.0.0.1:7/v.html");
        loader->Add(url, html);
        bool done = false;
        view->Browser().OnDocumentComplete = [&](const QString&) { done = true; };
        view->Browser().Navigate(url);
        QDeadlineTimer deadline(10000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done;
    }
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton b = Qt::NoButton)
    {
        QWidget* w = view->PaintWidget();
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(b) : Qt::NoButton;
        QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), b, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    std::shared_ptr<MemoryLoader> loader = std::make_shared<MemoryLoader>();
    std::unique_ptr<vcl::TForm> form;
    PageView* view = nullptr;
};

} // namespace

TEST_F(PageViewTest, ShowsScrollsAndPassesTheMouseWithTheHostFirst)
{
    ASSERT_TRUE(Load("<body style=\"margin:0\"><div id=red style=\"height:100px;background:#ff0000\"></div>"
                     "<a id=a href=\"mm.edt:3\" style=\"display:block;height:50px;background:#0000ff\">x</a>"
                     "<div style=\"height:2000px\"></div></body>"));
    const QSize client(view->ClientWidth(), view->ClientHeight());
    EXPECT_EQ(view->Browser().ViewSize(), client);
    QImage img = view->Widget()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(10, 120)), QColor(Qt::blue));

    // The window scroll bar moves the page.
    view->Perform(vcl::WM_VSCROLL, vcl::SB_THUMBPOSITION | (100 << 16), 0);
    EXPECT_EQ(view->Browser().document()->scrollPosition().y(), 100);
    img = view->Widget()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::blue));
    view->Perform(vcl::WM_VSCROLL, vcl::SB_TOP, 0);
    EXPECT_EQ(view->Browser().document()->scrollPosition().y(), 0);

    // Mouse messages reach the page's elements, after the host had its look.
    QStringList seen;
    Element* a = view->Browser().document()->getElementById(QStringLiteral("a"));
    a->setEventHandler(QStringLiteral("onmouseover"), [&](Element*, Event& ev) { seen << ev.type; });
    QList<vcl::UINT> hostSaw;
    view->OnMessage = [&](vcl::TMessage& m, bool&) {
        if (m.Msg == vcl::WM_MOUSEMOVE)
            hostSaw << m.Msg;
    };
    Mouse(QEvent::MouseMove, QPoint(10, 120));
    EXPECT_EQ(seen, QStringList({u"mouseover"_qs}));
    EXPECT_FALSE(hostSaw.isEmpty());
    EXPECT_EQ(view->PaintWidget()->cursor().shape(), Qt::PointingHandCursor);

    // The page code changes the body's cursor and asks the window to set it anew.
    view->Browser().document()->body()->style().setCursor(QStringLiteral("w-resize"));
    a->style().setCursor(QStringLiteral("inherit"));
    view->Perform(vcl::WM_SETCURSOR, 0, 0);
    EXPECT_EQ(view->PaintWidget()->cursor().shape(), Qt::SizeHorCursor);
    a->style().setCursor(QString());

    QString asked;
    view->Browser().OnBeforeNavigate2 = [&](const QString& url, int, const QString&, const QByteArray&, const QString&, bool& cancel) {
        asked = url;
        cancel = true;
    };
    Mouse(QEvent::MouseButtonPress, QPoint(10, 120), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(10, 120), Qt::LeftButton);
    EXPECT_EQ(asked, u"mm.edt:3"_qs);

    // A host that cancels keeps the page from seeing the message at all.
    view->OnMessage = [](vcl::TMessage& m, bool& cancel) { cancel = m.Msg == vcl::WM_LBUTTONUP; };
    asked.clear();
    Mouse(QEvent::MouseButtonPress, QPoint(10, 120), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(10, 120), Qt::LeftButton);
    EXPECT_TRUE(asked.isEmpty());

    // Select all and copy, as the commands of the control.
    view->Perform(vcl::WM_COMMAND, PageView::IDM_SELECTALL, 0);
    EXPECT_EQ(view->Browser().SelectionText(), u"x"_qs);
}

TEST_F(PageViewTest, ShowsTheSheetAndPicturesOfAPageThatCameWhileItPainted)
{
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    loader->Add(QStringLiteral("http://127.0.0.1:7/s.css"), "body { margin: 0; background: #0000ff; }");
    loader->Add(QStringLiteral("http://127.0.0.1:7/a.png"), png);
    // The window paints the page once both of its resources are here: it is laid out once.
    int builds = -1;
    view->Browser().OnDownloadComplete = [&] { builds = view->Browser().document()->layout().fullBuildCount(); };
    ASSERT_TRUE(Load("<html><head><link rel=stylesheet href=\"s.css\"></head>"
                     "<body><img src=\"a.png\"><div style=\"height:400px\"></div></body></html>"));
    EXPECT_EQ(builds, 1);
    const QImage shot = view->Widget()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(Qt::green));
    EXPECT_EQ(QColor(shot.pixel(200, 150)), QColor(Qt::blue));
}

TEST_F(PageViewTest, LaysAPageOutAtTheWidthItsScrollBarLeaves)
{
    // A page taller than the view brings the vertical bar and is laid out once, at the
    // width the bar leaves, whether a bar showed before or not; a page that fits keeps
    // the whole width.
    const QByteArray tall = "<body style=\"margin:0\"><div id=w style=\"height:2000px\"></div></body>";
    const QByteArray fits = "<body style=\"margin:0\"><div id=w style=\"height:50px\"></div></body>";
    // Wider too: the horizontal bar takes height only, which the tall page does not need.
    const QByteArray wide = "<body style=\"margin:0\"><div id=w style=\"height:2000px\">"
                            "<div style=\"width:3000px; height:10px\"></div></div></body>";
    const struct {
        const char* name;
        QByteArray page;
        bool bar;
    } cases[] = {{"tall, no bar before", tall, true},
                 {"tall, a bar before", tall, true},
                 {"fits, a bar before", fits, false},
                 {"fits, no bar before", fits, false},
                 {"tall again", tall, true},
                 {"tall and wide", wide, true}};
    // No page yet: no bar.
    const int whole = view->ClientWidth();
    ASSERT_EQ(whole, 400);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(c.page));
        Document* d = view->Browser().document();
        EXPECT_EQ(view->ClientWidth(), c.bar ? whole - vcl::GetSystemMetrics(vcl::SM_CXVSCROLL) : whole);
        EXPECT_EQ(view->Browser().ViewSize().width(), view->ClientWidth());
        EXPECT_EQ(d->getElementById(QStringLiteral("w"))->offsetWidth(), view->ClientWidth());
        if (c.bar) {
            EXPECT_EQ(d->layout().renderCount(), 1);
        }
    }
}
