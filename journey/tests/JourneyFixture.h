#pragma once

// A journey: the suite installed by the install command into a prefix of the test's own
// (FOLVANE_NO_START=1, from the build tree that the tests run from), a desktop of its own,
// and the launcher FolvaneViewer started there as a user starts it. The viewer is then
// driven with real input at the places of its controls, and what it shows is read back
// from the screen. Every process that the journey's start brought up is ended at the end.
//
// Places are given in the viewer window's client coordinates; the fixed layout of the
// main window (side bar, tab strip, toolbar, status bar) is named here once.

#include "JourneyDesktop.h"

#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinTypes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class JourneyTest : public FolvaneTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The main window's fixed parts, in client coordinates.
    static constexpr int kSideBarWidth = 36;
    static constexpr int kTabStripHeight = 25;
    static constexpr int kToolbarHeight = 30;
    static constexpr int kStatusHeight = 24;
    // Where the page (search page or manual page) begins: past the navigation pane's right
    // border, at its splitter.
    static constexpr int kPageLeft = 275;
    // The navigation pane's right edge, and its lower row, where a manual's contents stand.
    static constexpr int kNavigationPaneRight = 250;
    static constexpr int kContentsTop = 360;

    // What the start does about the download guide that the viewer's first show brings
    // at its interval. CloseIfDue: on the journey's first start (a new user, whom the
    // guide has never reminded) the guide comes and is closed as a user closes it, and the
    // day it was shown is kept; later starts the same day bring none. Leave: the guide
    // is waited for and left open for the journey.
    enum class StartGuide { CloseIfDue, Leave };
    // Starts the launcher and waits until the viewer's first show is done.
    void StartViewer(StartGuide Guide = StartGuide::CloseIfDue);
    // The download guide's window on the screen (0 while none shows), and Escape pressed
    // until it has gone; false when it stays.
    std::uint32_t GuideWindow() const;
    bool CloseGuide();
    // Closes the viewer as its window's close does, and waits for its end.
    void CloseViewer();

    // The viewer's main window in the window layer, and its X window.
    win::HWND Viewer() const { return viewer_; }
    qint64 ViewerProcess() const { return viewerProcess_; }
    QRect ClientRect() const;
    QPoint At(int X, int Y) const;
    QPoint At(QPoint Client) const { return At(Client.x(), Client.y()); }
    // The window's caption as the layer publishes it.
    QString Caption() const;
    // Texts of the message boxes the programs showed (they answer their default).
    QStringList Boxes() const;

    // Pixels of a client rectangle of the viewer.
    QImage Shot(const QRect& ClientArea) const;
    // Waits until the client rectangle shows other pixels than Before (or until Same
    // holds); false on time-out.
    bool WaitForChange(const QRect& ClientArea, const QImage& Before, int TimeoutMs = 15000);
    bool WaitForPixels(const QRect& ClientArea, const std::function<bool(const QImage&)>& Holds,
                       int TimeoutMs = 15000);
    // Waits until the viewer has handled everything sent so far.
    void Settle();
    // Saves the whole screen as the journey's end, under its name.
    void SaveEnd(const QString& Name);

    // The layout read off the screen: pixels of a colour (each channel within
    // Tolerance), how many, and the rectangle around them (empty for none).
    static int CountPixels(const QImage& Image, QRgb Color, int Tolerance = 0);
    static QRect Bounds(const QImage& Image, QRgb Color, int Tolerance = 0);
    // The navigation pane's product tree, as the window lays it out: rows of 20 pixels from
    // its top, each level 21 pixels further right, the expander box left of the text.
    static constexpr int kTreeFirstRowY = 84;
    static constexpr int kTreeRowHeight = 20;
    static constexpr int kTreeExpanderX = 44;
    static constexpr int kTreeTextX = 74;
    static constexpr int kTreeIndent = 21;
    // Opens a manual from the product tree as a user does: the document class in the
    // tree's row ClassRow chosen with the mouse, its levels opened with the keys down to the
    // document (five levels down: category, series, model, manual, document), a double
    // click on it. True once a manual tab names the window and its page is shown, with its
    // topic current in the contents (the page's focus is taken then).
    bool OpenManualFromTree(int ClassRow);
    bool WaitForCaption(const std::function<bool(const QString&)>& Holds, int TimeoutMs = 20000);
    // The tabs of both strips from left to right, the search tab first, found by the
    // bodies of their pictures (active and normal: the pointer must not rest on one).
    QList<QRect> StripTabs() const;
    // Where a tab's close button takes its click, once it takes one.
    QPoint CloseButtonOf(const QRect& Tab);
    // The lines of text in an area, top to bottom, each the rectangle around its ink, in
    // client coordinates: light text on a dark area (a tree of the navigation pane) or dark
    // text on a light one (a menu).
    QList<QRect> TextLines(const QRect& ClientArea, bool Light, int Brightness = 150) const;
    // The area between the toolbar and the status bar, right of the side bar.
    QRect WorkArea() const;
    // The navigation pane: between the side bar and the page.
    QRect NavigationPane() const;
    // The current topic of a manual's contents (the pane's lower tree), where the pane draws
    // it; empty while none is.
    QRect CurrentTopic() const;
    // The white page of the work area: the search page or a manual page.
    QRect PageArea() const;
    // The search page's box, once it is drawn: its band of colour, in client coordinates;
    // empty when none shows.
    QRect SearchBox();
    // The colour of the search box's band and of the hit titles in the result list.
    static constexpr QRgb kBoxColor = 0xFFD2DBEE;
    static constexpr QRgb kHitTitle = 0xFF3333FF;

    // The toolbar's buttons by their centres from the toolbar's left edge (which starts at
    // the side bar's right).
    static constexpr int kPreviousTopicX = 4 + 14;
    static constexpr int kNextTopicX = 33 + 14;
    static constexpr int kBackX = 68 + 14;
    static constexpr int kForwardX = 97 + 14;
    static constexpr int kZoomInX = 320 + 10;
    static constexpr int kZoomOutX = 341 + 10;
    static constexpr int kZoomX = 362 + 20;
    QPoint ToolbarButton(int X) const { return At(kSideBarWidth + X, kTabStripHeight + kToolbarHeight / 2); }
    // The toolbar button's face, and a wait until it is drawn enabled (light, where a
    // disabled one is dark grey), as a user waits for it before clicking it.
    QRect ToolbarFace(int X, int HalfWidth = 12) const;
    bool WaitForEnabled(int X);
    // Waits until the client rectangle shows the same pixels twice in a row (what the
    // viewer drew has come to rest); its last picture.
    QImage Steady(const QRect& ClientArea, int TimeoutMs = 15000);

    // A documentation folder of the user's own, added as the README tells: the files
    // (paths inside the folder and their contents) written into a folder of the scratch
    // folder, packed by makefol from there under the model JOURNEY, with the display name
    // "Journey" and the title Title, and registered by lxdbconv. Call it while the viewer
    // runs: it lists the package at once.
    void AddFolderToLibrary(const QList<QPair<QString, QByteArray>>& Files, const QString& Title);
    // The same with a documentation folder that is on the machine, copied whole.
    void AddFolderToLibrary(const QString& Source, const QString& Title);
    // Opens that package from the product tree, where it stands under the samples' series
    // after their first model: the class chosen with the mouse, the levels opened with the
    // keys, a double click on the document. True once its tab names the window.
    bool OpenFolderManual(const QString& Title);
    // Waits for the viewer's first-start hint, which the library's first new documents
    // bring once a run, and closes it by its button.
    void CloseStartHint();
    // Runs an installed program in the scratch folder with the data root; its exit code
    // (-1 when it did not run to its end) and what it wrote.
    int RunInstalled(const QString& Program, const QStringList& Arguments, QByteArray* Output = nullptr);

    JourneyDesktop desktop;
    QString prefix;
    QString dataRoot;

private:
    void InstallSuite();
    void PackGuideFolder(const QString& Title);
    void EndStartedPrograms();

    TestProcess launcher_;
    bool guideDue_ = true;
    win::HWND viewer_ = 0;
    qint64 viewerProcess_ = 0;
    std::uint32_t xwindow_ = 0;
    QString boxLog_;
};
