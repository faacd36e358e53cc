#pragma once

// Where the window utilities learn about screens and the cursor. A headless program has
// none (dpi 0, empty areas); a program with windows installs the desktop's
// (OstDesktopScreens.h), so that only it links the GUI part of Qt.

#include <QList>
#include <QPoint>
#include <QRect>

struct TOstScreenArea {
    QRect Bounds;
    QRect WorkArea;
};

class TOstScreenSource {
public:
    virtual ~TOstScreenSource() = default;
    // The screens, the primary one first; none without a display.
    virtual QList<TOstScreenArea> Screens() const = 0;
    // The whole virtual desktop.
    virtual QRect VirtualBounds() const = 0;
    // Pixels per logical inch of the primary screen; 0 without a display.
    virtual int PrimaryDpi() const = 0;
    virtual QPoint CursorPos() const = 0;
};

// Source stays in use for the rest of the program; nullptr: no screens.
void OstSetScreenSource(const TOstScreenSource* Source);
