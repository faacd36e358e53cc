#pragma once

// A desktop of the journey's own: a virtual X display (Xvfb, which picks a free display
// number itself), a small window manager on it, and a connection that sends real input
// events (XTest) and reads the screen's pixels back.

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>

class JourneyDesktop {
public:
    JourneyDesktop();
    ~JourneyDesktop();
    JourneyDesktop(const JourneyDesktop&) = delete;
    JourneyDesktop& operator=(const JourneyDesktop&) = delete;

    // Display, window manager and connection; Error says what failed.
    bool Start(QString& Error);
    void Stop();
    // ":N", for the programs started on it.
    const QString& Display() const { return display_; }
    QSize ScreenSize() const;

    // The client area of a top-level window on the screen.
    QRect WindowRect(std::uint32_t Window) const;
    // The rectangle of the window manager's frame around a window (title bar and borders
    // included), on the screen; the window's own rectangle when it has no frame.
    QRect FrameRect(std::uint32_t Window) const;
    // The first mapped top-level client window of the process whose title starts with
    // Title (is Title, when Exact); 0 while there is none.
    std::uint32_t FindWindow(qint64 ProcessId, const QString& Title, bool Exact = false) const;
    // The top-level client window that the window manager has made active (it takes the
    // keys); 0 while none is.
    std::uint32_t ActiveWindow() const;

    // Real input: the pointer moves there first. Buttons 1 left, 3 right.
    void Click(QPoint At, int Button = 1);
    void DoubleClick(QPoint At);
    void Drag(QPoint From, QPoint To);
    void MoveTo(QPoint At);
    // Notches of the wheel (positive: down, away from the user), with Ctrl when Zoom.
    void Wheel(QPoint At, int Notches, bool Control = false);
    // Keys by X key name ("Return", "F3", "a"), with Ctrl or Shift held.
    void Key(const QString& Name, bool Control = false, bool Shift = false);
    // Text of letters, digits and blanks, as typed.
    void Type(const QString& Text);
    // Called after each input has reached the display: waits until the program has taken
    // it in, as a user acts no faster than the program takes in what was done (a key typed
    // before the click's focus change was handled would go elsewhere).
    std::function<void()> Handled;

    // The screen's pixels (the whole screen for an empty rectangle).
    QImage Grab(const QRect& Area = QRect()) const;
    // The whole screen into the journeys' shot folder of the build tree; the file's path.
    QString SaveShot(const QString& Name) const;

private:
    void PressKey(unsigned Code, bool Down);
    void Flush() const;

    struct Connection;
    std::unique_ptr<Connection> x_;
    QProcess server_;
    QProcess manager_;
    QTemporaryDir managerConfig_;
    QString display_;
};
