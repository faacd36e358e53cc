#pragma once

// Layout and painting of a document: its tree is handed (bounded) to the layout engine
// when geometry or pixels are next asked for after a change, and element boxes are read
// back from it. Coordinates are document pixels at zoom 100.

#include "WebDocument.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

class QPainter;

namespace web {

class Layout {
public:
    explicit Layout(Document* doc);
    ~Layout();

    void invalidate();
    // The document's view was Old in size before: laid out again when that matters.
    void viewportChanged(QSize Old);
    void ensure();
    // True inside a layout run (the messages sent to the program are answered meanwhile).
    bool busy() const;

    QSize contentSize() const;
    QRect borderBox(const Element* e) const;
    QRect clientBox(const Element* e) const;
    QSize contentExtent(const Element* e) const;
    QList<QRect> lineBoxes(const Element* e) const;
    Element* offsetParent(const Element* e) const;
    QPoint offset(const Element* e) const;
    Element* hitTest(QPoint docPoint) const;
    int textOffsetAt(QPoint docPoint) const;
    // Boxes of the characters [from, to) of a text node's data.
    QList<QRect> textRects(const Node* textNode, int from, int to) const;
    QString computedStyle(const Element* e, const QString& property) const;
    // The CSS cursor over a point ("auto" where none is set).
    QString cursorAt(QPoint docPoint) const;
    // Moves the hover state; true when something must be painted anew.
    bool hover(QPoint docPoint);
    bool leave();
    // Paints the area clip (document coordinates) with the painter's current transform.
    void paint(QPainter* painter, const QRect& clip);
    // A first layout of a long page's beginning, to be shown while the whole page is laid
    // out: made (off the window thread) when the page is long, not laid out since it last
    // changed, and its beginning fills the view; true when there is one. It goes once the
    // page is laid out, and counts for nothing else (geometry is always the whole page's).
    bool preparePreview();
    bool hasPreview() const;
    QSize previewSize() const;
    void paintPreview(QPainter* painter, const QRect& clip);
    // True when the page went beyond the limits and was cut for the layout.
    bool truncated() const;
    // Layout runs so far, and of them the ones that handed the whole page to the layout
    // engine again, and the times the whole page was laid out at its width (for tests
    // that check the laziness and the cost of writes).
    int buildCount() const;
    int fullBuildCount() const;
    int renderCount() const;
    // For measurements: the layout engine alone on markup, with the same container,
    // laid out at a width and painted into a picture of the whole page; with a fetch,
    // it gets the page's sheets and images as a document at the address would.
    static QImage RenderMarkupAlone(const QByteArray& html, int width, const ResourceFetch& fetch = ResourceFetch(),
                                    const QString& url = QString());
    // The same with the time of the layout and of the painting kept apart, painted Band
    // pixels at a time into one picture of that height: with Whole the page to its end
    // (the picture returned holds the last band), else its top band.
    struct AloneRun {
        int band = 32000;
        bool whole = false;
        qint64 layoutNs = 0;
        qint64 paintNs = 0;
        int height = 0; // of the laid-out page
    };
    static QImage RenderMarkupAlone(const QByteArray& html, int width, const ResourceFetch& fetch, const QString& url,
                                    AloneRun* run);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace web
