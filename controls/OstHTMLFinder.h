#pragma once

// Every occurrence of a text in the page a browser control shows, with the owner's veto
// on single hits, stepped through forwards or backwards by selecting each hit and
// scrolling it into view. The list is dropped as soon as the page has changed under it.

#include "OstListUtl.h"

#include "WebTextRange.h"

#include <QString>

#include <memory>

class TOstWebBrowser;
class TOstHTMLDocument;

class TOstHTMLFindItem : public TObject {
public:
    explicit TOstHTMLFindItem(std::unique_ptr<web::TextRange> Range) : range_(std::move(Range)) {}
    web::TextRange* Range() const { return range_.get(); }

private:
    std::unique_ptr<web::TextRange> range_;
};

class TOstHTMLFinder : public TOstObjectCollection {
public:
    explicit TOstHTMLFinder(TOstWebBrowser* ABrowser);
    ~TOstHTMLFinder() override;

    void Clear() override;
    int FindAll(const QString& Text, int Flags = 0);
    bool SelectItem(int Index, bool& Stale);
    bool FindNext(const QString& Text, bool Forward, bool Wrap, int Flags = 0);
    // A hit of the caller's own; the item holds a duplicate of the range (none for null).
    TOstHTMLFindItem* AddRange(web::TextRange* Range);
    TOstHTMLFindItem* GetItem(int Index) const { return ItemAs<TOstHTMLFindItem>(Index); }

    const QString& SearchText() const { return text_; }
    int Position() const { return position_; }

private:
    TOstWebBrowser* browser_;
    QString text_;
    int position_ = -1;
    std::unique_ptr<web::TextRange> searchRange_;
    TOstHTMLDocument* snapshotDocument_ = nullptr;
    QString snapshotHtml_;
};
