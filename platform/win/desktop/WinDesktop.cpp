/*
 * Connects the layer's message box, font enumeration and screen hooks to Qt. A static object
 * registers the functions at load time, when there may be no application object yet, so they look
 * for one when called and give a neutral answer without it. A message box wanted on another thread
 * runs on the main thread, and its button id is handed back. Separately, the font configuration is
 * read on a thread whose handle the starting and waiting calls share under a mutex.
 */
#include "WinDesktop.h"

#include "WinCodePage.h"
#include "WinCore.h"
#include "WinLocale.h"
#include "WinMessageBox.h"
#include "WinScreen.h"
#include "WinThreads.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fontconfig/fontconfig.h>

namespace win {

namespace {

// A plain QGuiApplication is not enough, because a message box is a widget. On the platforms ruled
// out by name, a modal box would wait for an answer no user can give.
bool IsDesktop()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
           platform != QLatin1String("minimalegl");
}

// Windows boxes without Cancel (other than a lone OK) cannot be escaped or closed.
class DesktopBox : public QMessageBox {
public:
    // Without this flag a Yes/No box could be dismissed: Qt by itself picks a lone No button as
    // the escape button.
    bool escapable = false;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!escapable && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (!escapable) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

QMessageBox::StandardButton StandardButtonOf(int id)
{
    switch (id) {
    case IDOK:
        return QMessageBox::Ok;
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    default:
        return QMessageBox::NoButton;
    }
}

QMessageBox::Icon IconOf(UINT flags)
{
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Qt writing systems that stand for a font charset.
QList<QFontDatabase::WritingSystem> WritingSystemsOf(BYTE charset)
{
    // Several charsets fold into Latin, so CharsetOf cannot undo this: EASTEUROPE_CHARSET goes to
    // Latin, and Latin back to ANSI_CHARSET.
    switch (charset) {
    case ANSI_CHARSET: case TURKISH_CHARSET: case BALTIC_CHARSET: case EASTEUROPE_CHARSET:
    case OEM_CHARSET: case MAC_CHARSET:
        return {QFontDatabase::Latin};
    case SYMBOL_CHARSET: return {QFontDatabase::Symbol};
    case SHIFTJIS_CHARSET: return {QFontDatabase::Japanese};
    case HANGUL_CHARSET: case JOHAB_CHARSET: return {QFontDatabase::Korean};
    case GB2312_CHARSET: return {QFontDatabase::SimplifiedChinese};
    case CHINESEBIG5_CHARSET: return {QFontDatabase::TraditionalChinese};
    case GREEK_CHARSET: return {QFontDatabase::Greek};
    case VIETNAMESE_CHARSET: return {QFontDatabase::Vietnamese};
    case HEBREW_CHARSET: return {QFontDatabase::Hebrew};
    case ARABIC_CHARSET: return {QFontDatabase::Arabic};
    case RUSSIAN_CHARSET: return {QFontDatabase::Cyrillic};
    case THAI_CHARSET: return {QFontDatabase::Thai};
    default: return {};
    }
}

BYTE CharsetOf(QFontDatabase::WritingSystem system)
{
    switch (system) {
    case QFontDatabase::Latin: return ANSI_CHARSET;
    case QFontDatabase::Symbol: return SYMBOL_CHARSET;
    case QFontDatabase::Japanese: return SHIFTJIS_CHARSET;
    case QFontDatabase::Korean: return HANGUL_CHARSET;
    case QFontDatabase::SimplifiedChinese: return GB2312_CHARSET;
    case QFontDatabase::TraditionalChinese: return CHINESEBIG5_CHARSET;
    case QFontDatabase::Greek: return GREEK_CHARSET;
    case QFontDatabase::Vietnamese: return VIETNAMESE_CHARSET;
    case QFontDatabase::Hebrew: return HEBREW_CHARSET;
    case QFontDatabase::Arabic: return ARABIC_CHARSET;
    case QFontDatabase::Cyrillic: return RUSSIAN_CHARSET;
    case QFontDatabase::Thai: return THAI_CHARSET;
    default: return ANSI_CHARSET;
    }
}

// Hands font families to the callback until it returns 0, which is passed on at once; otherwise
// the result is the last answer, or 1 if nothing was enumerated.
int ScreenFontFamilies(BYTE charset, const FONTENUMPROC& callback)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1;
    int answer = 1;
    if (charset == DEFAULT_CHARSET) {
        for (const QString& family : QFontDatabase::families()) {
            const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
            // A family is reported once here, under its first writing system; one without a listed
            // system, or with one CharsetOf has no case for, counts as ANSI_CHARSET.
            answer = callback(family, systems.isEmpty() ? ANSI_CHARSET : CharsetOf(systems.first()));
            if (answer == 0)
                return 0;
        }
        return answer;
    }
    for (const QFontDatabase::WritingSystem system : WritingSystemsOf(charset)) {
        for (const QString& family : QFontDatabase::families(system)) {
            // The charset asked for is passed through: a Latin family listed for TURKISH_CHARSET
            // is reported as Turkish, not as ANSI.
            answer = callback(family, charset);
            if (answer == 0)
                return 0;
        }
    }
    return answer;
}

// Screens and the cursor exist only under a GUI application object.
bool HasScreens()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

RECT RectOf(const QRect& r)
{
    // RECT's right and bottom lie one past the last pixel, while QRect::right() is left + width -
    // 1. A 1920 by 1080 screen at the origin gives 0, 0, 1920, 1080; right() would give 1919.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool CursorPos(POINT* point)
{
    if (!HasScreens())
        return false;
    const QPoint p = QCursor::pos();
    *point = POINT{p.x(), p.y()};
    return true;
}

std::vector<MONITORINFO> ScreenMonitors()
{
    std::vector<MONITORINFO> monitors;
    if (!HasScreens())
        return monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        monitors.push_back(MONITORINFO{RectOf(screen->geometry()), RectOf(screen->availableGeometry()),
                                       screen == primary ? MONITORINFOF_PRIMARY : 0});
    return monitors;
}

int LogPixels()
{
    const QScreen* primary = HasScreens() ? QGuiApplication::primaryScreen() : nullptr;
    if (!primary)
        return 0;
    return int(primary->logicalDotsPerInchY());
}

// DesktopMessageBox itself is content with a QApplication on any platform; this hook adds the
// screen test, and 0 is no button's id.
int DesktopBoxWhereThereIsADesktop(const QString& text, const QString& caption, UINT flags)
{
    return IsDesktop() ? DesktopMessageBox(text, caption, flags) : 0;
}

struct Installer {
    Installer()
    {
        SetDesktopMessageBox(&DesktopBoxWhereThereIsADesktop);
        SetScreenFonts(&ScreenFontFamilies);
        ScreenProcs screens;
        screens.cursorPos = &CursorPos;
        screens.monitors = &ScreenMonitors;
        screens.logPixels = &LogPixels;
        SetScreenProcs(screens);
    }
} installer;

// The reading of the font configuration; joined at the latest when the program ends.
struct FontConfigurationReader {
    std::mutex lock;
    std::thread thread;
    // Destroying a std::thread that is still joinable would end the program through
    // std::terminate.
    ~FontConfigurationReader() { Await(); }
    void Await()
    {
        // The lock stays held during the join, so a second waiter blocks until the reading is done
        // and then finds nothing to join. The reading thread does not take this lock.
        std::lock_guard<std::mutex> guard(lock);
        if (thread.joinable())
            thread.join();
    }
} fontConfiguration;

} // namespace

void StartFontConfiguration()
{
    std::lock_guard<std::mutex> guard(fontConfiguration.lock);
    // A finished thread stays joinable until joined, so repeated starts do nothing before an
    // Await; after one, FcInit would run again and find its configuration loaded.
    if (fontConfiguration.thread.joinable())
        return;
    try {
        fontConfiguration.thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
    }
}

void AwaitFontConfiguration() { fontConfiguration.Await(); }

int DesktopMessageBox(const QString& text, const QString& caption, UINT flags)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    const std::vector<int> buttons = MessageBoxButtons(flags);
    if (buttons.empty())
        return 0;
    // The lambda refers to this frame's locals, and answer is read right after the call, so this
    // relies on SendToMainThread returning no earlier than the box is closed.
    if (!IsMainThread()) {
        int answer = 0;
        SendToMainThread([&] { answer = DesktopMessageBox(text, caption, flags); });
        return answer;
    }
    // The modal loop must see the window messages of this thread.
    core::CurrentQueue();
    int answer = 0;
    try {
        DesktopBox box;
        box.setWindowTitle(caption);
        // By default Qt guesses the format, and text that looks like HTML would be shown as
        // markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        box.setIcon(IconOf(flags));
        std::vector<std::pair<int, QPushButton*>> added;
        for (int id : buttons)
            added.emplace_back(id, box.addButton(StandardButtonOf(id)));
        const int defaultId = MessageBoxDefaultAnswer(flags);
        QPushButton* escape = nullptr;
        for (const auto& [id, button] : added) {
            if (id == defaultId)
                box.setDefaultButton(button);
            // OK/Cancel escapes through Cancel, a lone OK through OK; Yes/No finds neither, so
            // escape stays null and the box must be answered.
            if (id == IDCANCEL || (buttons.size() == 1 && id == IDOK))
                escape = button;
        }
        box.escapable = escape != nullptr;
        if (escape)
            box.setEscapeButton(escape);
        // Set before the box is shown, as changing window flags hides a visible window.
        if (flags & MB_TOPMOST)
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (flags & MB_SETFOREGROUND) {
            // A zero timer fires once exec() runs its event loop, when the box has been shown;
            // raising it earlier would act on a hidden window. With the box as context, the timer
            // is dropped if the box goes first.
            QTimer::singleShot(0, &box, [&box] {
                box.raise();
                box.activateWindow();
            });
        }
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        // An escaped box reports its escape button as clicked, so Escape yields that button's id;
        // when no button matches, the answer stays 0.
        for (const auto& [id, button] : added)
            if (button == clicked)
                answer = id;
    } catch (...) {
        answer = 0;
    }
    return answer;
}

} // namespace win
