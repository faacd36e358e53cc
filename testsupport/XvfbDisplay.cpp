/*
 * Starts a private X server as a child process and drives it as an ordinary X client. Start finds
 * a free display number, keeps it in name_ and sets DISPLAY; each input or grab call then opens a
 * short connection of its own to name_, so no connection state lasts between calls. These calls
 * report failure when the server cannot be reached.
 */
#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace {

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    explicit Connection(const QByteArray& Name)
    {
        c = xcb_connect(Name.constData(), nullptr);
        // xcb_connect returns an object even when it fails, so the error has to be asked for, and
        // the destructor must release it in either case.
        if (!c || xcb_connection_has_error(c))
            return;
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
    bool Ok() const { return c && !xcb_connection_has_error(c) && screen; }
    void Input(std::uint8_t Type, std::uint8_t Detail, std::int16_t X = 0, std::int16_t Y = 0)
    {
        xcb_test_fake_input(c, Type, Detail, XCB_CURRENT_TIME, screen->root, X, Y, 0);
    }
    void Sync()
    {
        // The reply comes only after the server has handled the earlier requests on this
        // connection, so the input has taken effect before the connection closes.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

} // namespace

XvfbDisplay::XvfbDisplay() = default;

XvfbDisplay::~XvfbDisplay()
{
    // DISPLAY gets its old value back before the server it named is ended.
    display_.reset();
    server_.reset();
}

bool XvfbDisplay::Available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

bool XvfbDisplay::Start(int Width, int Height)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
        return false;
    QString number;
    for (int attempt = 0; attempt < 5 && number.isEmpty(); ++attempt) {
        // Gives 400 to 899, differing between processes: process id 1234 tries 634 first, then
        // 671, as 1271 % 500 is 271.
        const int n = 400 + int((QCoreApplication::applicationPid() + 37 * attempt) % 500);
        server_ = std::make_unique<TestProcess>();
        if (!server_->Start(program, {QStringLiteral(":%1").arg(n), QStringLiteral("-displayfd"), QStringLiteral("1"),
                                      QStringLiteral("-screen"), QStringLiteral("0"),
                                      QStringLiteral("%1x%2x24").arg(Width).arg(Height), QStringLiteral("-nolisten"),
                                      QStringLiteral("tcp"), QStringLiteral("-noreset")}))
            continue;
        // The empty prefix accepts the first line, which is the display number. A server that
        // exits without printing one leaves number empty, and the next attempt replaces it.
        number = server_->WaitForLine(QString(), 10000).trimmed();
    }
    if (number.isEmpty())
        return false;
    name_ = QByteArray(":") + number.toLatin1();
    display_ = std::make_unique<ScopedEnv>("DISPLAY", name_);
    return true;
}

bool XvfbDisplay::Click(int X, int Y)
{
    Connection x(name_);
    if (!x.Ok())
        return false;
    // The button events carry no position of their own here; they happen where the pointer is, so
    // it moves first.
    x.Input(XCB_MOTION_NOTIFY, 0, std::int16_t(X), std::int16_t(Y));
    x.Input(XCB_BUTTON_PRESS, 1);
    x.Input(XCB_BUTTON_RELEASE, 1);
    x.Sync();
    return true;
}

bool XvfbDisplay::MoveTo(int X, int Y)
{
    Connection x(name_);
    if (!x.Ok())
        return false;
    x.Input(XCB_MOTION_NOTIFY, 0, std::int16_t(X), std::int16_t(Y));
    x.Sync();
    return true;
}

bool XvfbDisplay::Key(unsigned KeySym, unsigned HeldKeySym)
{
    Connection x(name_);
    if (!x.Ok())
        return false;
    const xcb_setup_t* setup = xcb_get_setup(x.c);
    const std::uint8_t first = setup->min_keycode;
    // Both ends count: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - first + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(x.c, xcb_get_keyboard_mapping(x.c, first, std::uint8_t(count)), nullptr),
        &std::free);
    if (!map)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    // The mapping has per symbols for each keycode, so entry i * per + j belongs to keycode first
    // + i. The first match wins in whichever column it stands; 0, which is no valid keycode, means
    // not found.
    const auto code = [&](unsigned Sym) -> int {
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < per; ++j)
                if (syms[i * per + j] == Sym)
                    return first + i;
        return 0;
    };
    const int key = code(KeySym);
    const int held = HeldKeySym ? code(HeldKeySym) : 0;
    // Checked before any press, so a failed lookup leaves no key held down.
    if (!key || (HeldKeySym && !held))
        return false;
    if (held)
        x.Input(XCB_KEY_PRESS, std::uint8_t(held));
    x.Input(XCB_KEY_PRESS, std::uint8_t(key));
    x.Input(XCB_KEY_RELEASE, std::uint8_t(key));
    if (held)
        x.Input(XCB_KEY_RELEASE, std::uint8_t(held));
    x.Sync();
    return true;
}

QImage XvfbDisplay::Grab() const
{
    Connection x(name_);
    if (!x.Ok())
        return QImage();
    const int w = x.screen->width_in_pixels, h = x.screen->height_in_pixels;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(x.c,
                            xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen->root, 0, 0, std::uint16_t(w),
                                          std::uint16_t(h), ~0u),
                            nullptr),
        &std::free);
    // The copy below reads four bytes per pixel, 5,242,880 for 1280 x 1024; a shorter reply gives
    // an empty image.
    if (!image || xcb_get_image_data_length(image.get()) < w * h * 4)
        return QImage();
    // The inner QImage only borrows the reply's memory, which is freed on return; copy() gives the
    // result its own pixels.
    return QImage(xcb_get_image_data(image.get()), w, h, w * 4, QImage::Format_RGB32).copy();
}
