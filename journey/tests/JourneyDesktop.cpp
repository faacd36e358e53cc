/*
 * Runs a private X server with a window manager for a test, plays a user's mouse and keyboard on
 * it, and tells the test what the screen shows. Start brings up Xvfb, opens a connection to the
 * display that the server names and then starts openbox there; the other methods share that
 * connection, and while it is closed the queries return empty results. Input goes through XTest
 * and ends in Flush, which waits for the server and then runs the Handled hook, so a test can keep
 * the next input back until a program has taken in the last one.
 */
#include "JourneyDesktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The limit holds for each wait in Start by itself: the server's start, its display number, the
// manager's start and its check window. A start can thus take up to four times 20 s before it
// fails.
constexpr int kStartMs = 20000;
// A user's second click on the same place comes later than a double click's; the
// server holds the press back by that much (the events stay in their order).
constexpr unsigned long kSecondClickGapMs = 600;

// Windows come and go while a journey looks at them: a question about one that has just
// been destroyed fails with BadWindow, which is no reason to end the test program, as the
// library's own handler does. Other errors are told and the journey goes on.
int KeepGoingOnXError(::Display* Display, XErrorEvent* Event)
{
    // A drawable is in the same case as a window here, since a window's id also serves as one in
    // drawing and image requests.
    if (Event->error_code == BadWindow || Event->error_code == BadDrawable)
        return 0;
    char text[256] = {};
    XGetErrorText(Display, Event->error_code, text, sizeof text);
    std::fprintf(stderr, "journey desktop: X error %s (request %d)\n", text, int(Event->request_code));
    return 0;
}

} // namespace

struct JourneyDesktop::Connection {
    ::Display* display = nullptr;
    ::Window root = 0;
    // Far enough from any point of the screen that the first click never counts as a second one on
    // the same place.
    QPoint lastClick{-1000, -1000};
};

// The connection object exists from here on with a null display, so the methods can test
// x_->display before Start and after Stop.
JourneyDesktop::JourneyDesktop() : x_(std::make_unique<Connection>()) {}

JourneyDesktop::~JourneyDesktop() { Stop(); }

// Returns false with the reason in Error. What was already started by then keeps running until
// Stop, which the destructor calls too.
bool JourneyDesktop::Start(QString& Error)
{
    // The server is started without the DISPLAY of the surrounding session; the same environment
    // later gets the new display's name for the manager.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    server_.setProcessEnvironment(env);
    // Standard output carries the display number, so the server's messages must stay apart on
    // standard error, where the failure text below also finds them.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    // The server writes the number of the display it took to the descriptor given.
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server_.waitForStarted(kStartMs)) {
        Error = QStringLiteral("Xvfb does not start: ") + server_.errorString();
        return false;
    }
    // The number may arrive in pieces, and only the line end shows that it is whole: "9" could
    // still become "99". A server that has exited ends the loop before the deadline.
    QByteArray number;
    QDeadlineTimer deadline(kStartMs);
    while (!number.contains('\n') && !deadline.hasExpired() && server_.state() == QProcess::Running) {
        server_.waitForReadyRead(100);
        number += server_.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        Error = QStringLiteral("Xvfb names no display: ") + QString::fromLocal8Bit(server_.readAllStandardError());
        return false;
    }
    // With "99" and a line end read, the display is ":99".
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    // Xlib keeps one error handler for the whole process, so this also replaces the one for other
    // connections of the test program.
    XSetErrorHandler(KeepGoingOnXError);
    x_->display = XOpenDisplay(display_.toLatin1().constData());
    if (!x_->display) {
        Error = QStringLiteral("cannot open display ") + display_;
        return false;
    }
    x_->root = DefaultRootWindow(x_->display);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x_->display, &event, &error, &major, &minor)) {
        Error = QStringLiteral("the display has no XTest extension");
        return false;
    }

    env.insert(QStringLiteral("DISPLAY"), display_);
    manager_.setProcessEnvironment(env);
    manager_.setProcessChannelMode(QProcess::MergedChannels);
    // The manager's own settings less its bindings of the buttons inside a window: with
    // them it holds each press back until it has looked at it, and keys typed after a
    // click reach the program before the click does.
    QStringList managerArguments{QStringLiteral("--sm-disable")};
    QFile settings(QStringLiteral("/etc/xdg/openbox/rc.xml"));
    if (managerConfig_.isValid() && settings.open(QIODevice::ReadOnly)) {
        QString text = QString::fromUtf8(settings.readAll());
        // The lazy match stops at the first closing tag, and the dot has to match line ends
        // because a context spans several lines. A greedy match would take everything up to the
        // last closing tag, bindings of other contexts included.
        static const QRegularExpression client(QStringLiteral("<context name=\"Client\">.*?</context>"),
                                               QRegularExpression::DotMatchesEverythingOption);
        text.remove(client);
        QFile own(managerConfig_.filePath(QStringLiteral("rc.xml")));
        if (own.open(QIODevice::WriteOnly) && own.write(text.toUtf8()) > 0) {
            // Closing writes out the buffered text before the manager reads the file. If the
            // settings cannot be read or written, the manager starts without this argument and
            // uses its usual configuration.
            own.close();
            managerArguments << QStringLiteral("--config-file") << own.fileName();
        }
    }
    manager_.start(QStringLiteral("openbox"), managerArguments);
    if (!manager_.waitForStarted(kStartMs)) {
        Error = QStringLiteral("openbox does not start: ") + manager_.errorString();
        return false;
    }
    // The manager is at work once it names its check window on the root.
    const Atom check = XInternAtom(x_->display, "_NET_SUPPORTING_WM_CHECK", False);
    // The display number has used up part of the first deadline, so the manager gets a full one of
    // its own.
    deadline.setRemainingTime(kStartMs);
    while (!deadline.hasExpired()) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const int got = XGetWindowProperty(x_->display, x_->root, check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                                           &after, &data);
        if (data)
            XFree(data);
        if (got == Success && items == 1)
            return true;
        if (manager_.state() != QProcess::Running)
            break;
        // Serves as the pause between two looks at the root, and ends early if the manager exits.
        manager_.waitForFinished(50);
    }
    Error = QStringLiteral("openbox did not take the display: ") + QString::fromLocal8Bit(manager_.readAll());
    return false;
}

// The connection goes first and is set to null, which turns later calls into no-ops and lets Stop
// run twice, as when a test calls it before the destructor does. The manager ends before the
// server, since it is a client of that display and would otherwise lose it while running. A
// process that ignores the polite request for 5 s is killed.
void JourneyDesktop::Stop()
{
    if (x_->display) {
        XCloseDisplay(x_->display);
        x_->display = nullptr;
    }
    for (QProcess* p : {&manager_, &server_}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

QSize JourneyDesktop::ScreenSize() const
{
    if (!x_->display)
        return {};
    return {DisplayWidth(x_->display, DefaultScreen(x_->display)), DisplayHeight(x_->display, DefaultScreen(x_->display))};
}

// Gives the client area in screen coordinates, without the manager's title bar and borders. An
// empty rectangle means that the window is gone.
QRect JourneyDesktop::WindowRect(std::uint32_t Window) const
{
    if (!x_->display || !Window)
        return {};
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x_->display, Window, &a))
        return {};
    int x = 0, y = 0;
    ::Window child = 0;
    // The position in the attributes is relative to the parent, which is the manager's frame once
    // the window has been framed, so the window's own origin is translated to the root instead.
    XTranslateCoordinates(x_->display, Window, x_->root, 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

QRect JourneyDesktop::FrameRect(std::uint32_t Window) const
{
    if (!x_->display || !Window)
        return {};
    // The frame is the window's ancestor just below the root.
    ::Window top = Window;
    // Climbs one parent at a time. A window directly below the root stops at once and yields its
    // own rectangle; the bound of 16 keeps the climb finite.
    for (int depth = 0; depth < 16; ++depth) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x_->display, top, &root, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        if (!parent || parent == root)
            break;
        top = parent;
    }
    return WindowRect(std::uint32_t(top));
}

std::uint32_t JourneyDesktop::ActiveWindow() const
{
    if (!x_->display)
        return 0;
    // The window manager keeps this property on the root. Xlib hands out 32-bit items as longs,
    // which is the size of a Window, so the one item can be copied whole; without it the result
    // stays 0.
    const Atom active = XInternAtom(x_->display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window window = 0;
    if (XGetWindowProperty(x_->display, x_->root, active, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && format == 32)
        std::memcpy(&window, data, sizeof window);
    if (data)
        XFree(data);
    return std::uint32_t(window);
}

// Goes through the manager's client list and returns the first viewable window whose process id
// and title both match, or 0. Windows lacking either property are passed over, and without Exact
// the title only has to begin with Title.
std::uint32_t JourneyDesktop::FindWindow(qint64 ProcessId, const QString& Title, bool Exact) const
{
    if (!x_->display)
        return 0;
    ::Display* d = x_->display;
    const Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    const Atom pid = XInternAtom(d, "_NET_WM_PID", False);
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // Reads one property as raw bytes and reports whether it holds any items. Length counts 32-bit
    // units, so 1024 allows a title of 4096 bytes.
    auto property = [d](::Window W, Atom A, Atom Type, long Length, QByteArray& Bytes, unsigned long& Items) {
        Atom type = 0;
        int format = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Items = 0;
        if (XGetWindowProperty(d, W, A, 0, Length, False, Type, &type, &format, &Items, &after, &data) != Success)
            return false;
        // Items of format 32 take a whole long in memory, whatever its size: three windows fill 24
        // bytes where a long has 8. Counting 4 bytes each would cut the list short.
        const int unit = format == 32 ? int(sizeof(long)) : format / 8;
        Bytes = data ? QByteArray(reinterpret_cast<const char*>(data), int(Items) * unit) : QByteArray();
        if (data)
            XFree(data);
        return Items > 0;
    };
    QByteArray clients;
    unsigned long count = 0;
    if (!property(x_->root, list, XA_WINDOW, 4096, clients, count))
        return 0;
    for (unsigned long i = 0; i < count; ++i) {
        ::Window w = 0;
        std::memcpy(&w, clients.constData() + i * sizeof(long), sizeof(long));
        QByteArray bytes;
        unsigned long items = 0;
        if (!property(w, pid, XA_CARDINAL, 1, bytes, items))
            continue;
        long value = 0;
        std::memcpy(&value, bytes.constData(), sizeof(long));
        if (value != ProcessId)
            continue;
        if (!property(w, name, utf8, 1024, bytes, items))
            continue;
        const QString title = QString::fromUtf8(bytes);
        if (Exact ? title != Title : !title.startsWith(Title))
            continue;
        XWindowAttributes a{};
        // A minimised window stays in the client list but is not viewable, so it is not found.
        if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return std::uint32_t(w);
    }
    return 0;
}

// XSync returns once the server has processed the requests, which does not yet mean that a program
// has handled the resulting events; waiting for that is left to Handled.
void JourneyDesktop::Flush() const
{
    if (!x_->display)
        return;
    XSync(x_->display, False);
    if (Handled)
        Handled();
}

void JourneyDesktop::MoveTo(QPoint At)
{
    if (!x_->display)
        return;
    XTestFakeMotionEvent(x_->display, -1, At.x(), At.y(), 0);
    Flush();
}

// The pause depends on the distance in x and y added up: after a click at (100, 100), one at (103,
// 104) is 7 away and waits, one at (104, 104) does not. It is made in full, however long ago the
// last click was.
void JourneyDesktop::Click(QPoint At, int Button)
{
    if (!x_->display)
        return;
    // A click at the place of the last one waits out the double-click time here, so that
    // the events sent after it still come after it.
    if ((At - x_->lastClick).manhattanLength() < 8)
        QThread::msleep(kSecondClickGapMs);
    // Button events carry no position and act where the pointer is, so the move has to come first.
    MoveTo(At);
    XTestFakeButtonEvent(x_->display, unsigned(Button), True, 0);
    XTestFakeButtonEvent(x_->display, unsigned(Button), False, 0);
    Flush();
    x_->lastClick = At;
}

void JourneyDesktop::DoubleClick(QPoint At)
{
    if (!x_->display)
        return;
    // Both clicks are sent without a delay or a Flush between them, so that they fall within the
    // double-click time.
    MoveTo(At);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(x_->display, 1, True, 0);
        XTestFakeButtonEvent(x_->display, 1, False, 0);
    }
    Flush();
    x_->lastClick = At;
}

void JourneyDesktop::Drag(QPoint From, QPoint To)
{
    if (!x_->display)
        return;
    MoveTo(From);
    XTestFakeButtonEvent(x_->display, 1, True, 0);
    // The way in steps, as a hand moves it.
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        // For a way of 120 pixels the steps are 10 apart, and the twelfth lands exactly on To,
        // where the button is released.
        const QPoint p = From + (To - From) * i / steps;
        XTestFakeMotionEvent(x_->display, -1, p.x(), p.y(), 15);
    }
    XTestFakeButtonEvent(x_->display, 1, False, 15);
    Flush();
    // The drag forgets the last click, so a click that follows it does not wait.
    x_->lastClick = QPoint(-1000, -1000);
}

// Positive Notches scroll down and negative ones up, as X reports the wheel as buttons 5 and 4; -3
// gives three presses and releases of button 4. Control is held around the whole series.
void JourneyDesktop::Wheel(QPoint At, int Notches, bool Control)
{
    if (!x_->display || Notches == 0)
        return;
    MoveTo(At);
    const unsigned control = XKeysymToKeycode(x_->display, XK_Control_L);
    if (Control)
        XTestFakeKeyEvent(x_->display, control, True, 0);
    const unsigned button = Notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(Notches); ++i) {
        XTestFakeButtonEvent(x_->display, button, True, 0);
        XTestFakeButtonEvent(x_->display, button, False, 0);
    }
    if (Control)
        XTestFakeKeyEvent(x_->display, control, False, 0);
    Flush();
}

// Only queues the event: the caller has to make sure that the display is open and to call Flush
// once the whole key combination is sent.
void JourneyDesktop::PressKey(unsigned Code, bool Down)
{
    XTestFakeKeyEvent(x_->display, Code, Down ? True : False, 0);
}

// Name is an X keysym name such as "Return" or "s". A name without a key on this keyboard sends
// nothing and reports nothing.
void JourneyDesktop::Key(const QString& Name, bool Control, bool Shift)
{
    if (!x_->display)
        return;
    const KeySym sym = XStringToKeysym(Name.toLatin1().constData());
    const unsigned code = sym == NoSymbol ? 0 : XKeysymToKeycode(x_->display, sym);
    if (code == 0)
        return;
    const unsigned control = XKeysymToKeycode(x_->display, XK_Control_L);
    const unsigned shift = XKeysymToKeycode(x_->display, XK_Shift_L);
    if (Control)
        PressKey(control, true);
    if (Shift)
        PressKey(shift, true);
    // The modifiers are already down here and are released only after the key, in reverse order,
    // so the program sees the key with them held.
    PressKey(code, true);
    PressKey(code, false);
    if (Shift)
        PressKey(shift, false);
    if (Control)
        PressKey(control, false);
    Flush();
}

// Letters and digits are their own keysym names, while punctuation has names in words, of which
// three are translated here; a character without a matching key is skipped. Capitals are sent as
// the small letter with Shift: "S3cret" begins with Shift and "s", then a plain "3".
void JourneyDesktop::Type(const QString& Text)
{
    for (const QChar c : Text) {
        if (c == u' ')
            Key(QStringLiteral("space"));
        else if (c == u'-')
            Key(QStringLiteral("minus"));
        else if (c == u'.')
            Key(QStringLiteral("period"));
        else
            Key(QString(c.toLower()), false, c.isUpper());
    }
}

// Reads the root window, so the picture holds whatever is visible there, including windows lying
// over the one of interest. An empty Area means the whole screen.
QImage JourneyDesktop::Grab(const QRect& Area) const
{
    if (!x_->display)
        return {};
    const QRect screen(QPoint(0, 0), ScreenSize());
    // The server refuses an image that reaches beyond the root, so the area is clipped: 100 pixels
    // from x = 1400 on a screen 1440 wide give an image only 40 wide.
    const QRect area = Area.isEmpty() ? screen : Area.intersected(screen);
    if (area.isEmpty())
        return {};
    XImage* image = XGetImage(x_->display, x_->root, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage result(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        if (image->bits_per_pixel == 32) {
            // Rows are copied one by one because the server's row length may include padding. The
            // fourth byte of a pixel is undefined at depth 24, hence the alpha is set to opaque
            // afterwards.
            std::memcpy(line, image->data + y * image->bytes_per_line, size_t(area.width()) * 4);
            for (int x = 0; x < area.width(); ++x)
                line[x] |= 0xFF000000u;
        } else {
            for (int x = 0; x < area.width(); ++x)
                line[x] = 0xFF000000u | QRgb(XGetPixel(image, x, y));
        }
    }
    XDestroyImage(image);
    return result;
}

QString JourneyDesktop::SaveShot(const QString& Name) const
{
    const QString folder = QStringLiteral(FOLVANE_JOURNEY_SHOTS);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(Name + QStringLiteral(".png"));
    // The path is returned only if the picture was written; without a display the grab is a null
    // image, saving fails and the result is empty.
    return Grab().save(path, "PNG") ? path : QString();
}
