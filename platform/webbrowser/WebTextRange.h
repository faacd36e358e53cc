#pragma once

// Text ranges over the document's text, as the page code knows them: positions count
// the characters of the text the control shows (CR LF for breaks), so text, find and
// bookmarks agree with each other.

#include "WebDocument.h"
#include "WebRect.h"

#include <functional>
#include <memory>

namespace web {

// Flags of findText.
enum FindFlags { FindWholeWord = 2, FindMatchCase = 4 };

class TextRange {
public:
    explicit TextRange(Document* doc, int start = 0, int end = 0);

    Document* document() const { return doc_; }
    int start() const { return start_; }
    int end() const { return end_; }
    bool isEmpty() const { return start_ == end_; }

    QString text() const;
    void setText(const QString& text);
    QString htmlText() const;
    bool pasteHTML(const QString& html);
    void collapse(bool toStart = true);
    std::unique_ptr<TextRange> duplicate() const;
    bool moveToElementText(Element* element);
    // count: the number of characters to search; its sign gives the direction. A
    // collapsed range searches to the end (or start) of the document.
    bool findText(const QString& text, int count = 1073741823, int flags = 0);
    Element* parentElement() const;
    void select();
    void scrollIntoView(bool alignToTop = true);
    QString getBookmark() const;
    bool moveToBookmark(const QString& bookmark);
    bool isEqual(const TextRange& other) const;
    bool inRange(const TextRange& other) const;
    bool execCommand(const QString& command, const QString& value = QString());
    // Rectangles of the range's text in document pixels, one per word piece.
    QList<QRect> rects() const;
    QRect boundingRect() const;
    // The same with right and bottom outside, as the class library counts them.
    QList<vcl::TRect> getClientTRects() const { return ToTRects(rects()); }
    vcl::TRect boundingTRect() const { return ToTRect(boundingRect()); }

    void setRange(int start, int end);

private:
    struct Point {
        Node* node = nullptr; // text node, or the element whose child index is given
        int offset = 0;
    };
    Point pointAt(int pos, bool atEnd) const;
    bool deleteContents(Element** parent, size_t* index);
    void forEachStretch(const std::function<void(Node*, int from, int to)>& f) const;
    Document* doc_;
    int start_ = 0;
    int end_ = 0;
};

class Selection {
public:
    explicit Selection(Document* doc) : doc_(doc) {}
    // "None" or "Text".
    QString type() const { return end_ > start_ ? QStringLiteral("Text") : QStringLiteral("None"); }
    std::unique_ptr<TextRange> createRange() const;
    void empty();
    void set(int start, int end);
    int start() const { return start_; }
    int end() const { return end_; }
    void selectAll();

private:
    Document* doc_;
    int start_ = 0;
    int end_ = 0;
};

} // namespace web
