#pragma once

// An X display of a test's own: Xvfb on a display number away from the low ones people
// use, which says its number once it is ready (-displayfd). While the object lives,
// DISPLAY names it for the test and the programs it starts, so that windows of other
// programs are found there; real input goes to it through XTest, and its screen can be
// read back. Without Xvfb nothing starts (the test skips).

#include "FolvaneTest.h"
#include "TestProcess.h"

#include <QByteArray>
#include <QImage>

#include <memory>

class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    static bool Available();
    bool Start(int Width = 1280, int Height = 1024);
    // ":<number>", empty before a start.
    QByteArray Name() const { return name_; }
    // A click of the first mouse button at X, Y of the screen.
    bool Click(int X, int Y);
    // The pointer moved to X, Y of the screen, no button pressed.
    bool MoveTo(int X, int Y);
    // A key pressed and released (an X key symbol, XK_Return 0xff0d, XK_Escape 0xff1b),
    // with HeldKeySym (XK_Control_L 0xffe3) held down around it when given.
    bool Key(unsigned KeySym, unsigned HeldKeySym = 0);
    // The whole screen.
    QImage Grab() const;

private:
    std::unique_ptr<TestProcess> server_;
    std::unique_ptr<ScopedEnv> display_;
    QByteArray name_;
};
