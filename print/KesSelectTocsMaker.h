#pragma once

// The print pages of chosen chapters: for every page that holds a ticked entry of the
// contents, the page's HTML from the manual's content database with the sections of the
// unticked entries cut out, written into the print folder for the content server to
// serve ("?prthtml=<name>"). Names are the manual key, the process id, the time and a
// number, so that two print services never write the same file.

#include "OstListUtl.h"
#include "OstMLUtl.h"

#include <QString>

#include <functional>
#include <memory>

class TLxDBContentDatabse;
class TLxLanguageManager;
class TLxPrintStatus;
class TLxSelectTocsTreeCollection;

// A start tag met in a cut and its end tag: the element goes once its end is met.
class TKesSelectTocsAreaNodeItem : public TObject {
public:
    TKesSelectTocsAreaNodeItem(TOstMLNode* Start, TOstMLNode* End) : StartNode(Start), EndNode(End) {}
    TOstMLNode* StartNode;
    TOstMLNode* EndNode;
};

class TKesSelectTocsAreaNodeCollection : public TOstObjectCollection {
public:
    ~TKesSelectTocsAreaNodeCollection() override { BeforeDestruction(); }
    TKesSelectTocsAreaNodeItem* AddNode(TOstMLNode* Start);
    TKesSelectTocsAreaNodeItem* FindByEndNode(TOstMLNode* End) const;
    // Forgets the areas of Element and of the nodes inside it.
    void RemoveByNode(TOstMLNode* Element);
};

// The HTML text of a page of the manual; empty when it has none.
using TKesSelectTocsPageReader = std::function<QString(const QString& Url)>;

class TKesSelectTocsMaker : public TObject {
public:
    TKesSelectTocsMaker(TLxLanguageManager* LanguageManager, TLxPrintStatus* Status);
    ~TKesSelectTocsMaker() override;

    // The pages of the checked items, read from the manual's content database, into the
    // print folder and the status's made pages. True when nothing failed and a page was
    // written.
    bool Make(TLxSelectTocsTreeCollection* Items);
    // The same with the pages read by Read.
    bool MakePages(TLxSelectTocsTreeCollection* Items, const TKesSelectTocsPageReader& Read);

    bool LoadPage(TLxDBContentDatabse* Database, const QString& Url);
    // The text row of a page; empty, and logged, when the page has none.
    static QString ReadPageText(TLxDBContentDatabse* Database, const QString& Url);
    // The page from its text (what LoadPage does with the row it read).
    bool LoadPageText(const QString& Text);
    bool SavePage(const QString& Prefix, const QString& ManualKey, int& Number, const QString& Breadcrumb,
                  const QString& Url);
    // Everything before the heading Id; from the heading Id to the end of the page; from
    // the heading FromId up to the heading ToId. An element wholly in the range goes,
    // one that encloses its start or end keeps its tags. A cut whose closing heading is
    // missing is not made. False for an empty id or a page without body.
    bool CutBefore(const QString& Id);
    bool CutFrom(const QString& Id);
    bool CutBetween(const QString& FromId, const QString& ToId);
    // Divisions that hold only divisions lose their own tags.
    bool UnwrapDivs();

    TOstMLDocumentParser* GetParser() const { return FParser.get(); }
    TOstMLNode* GetBody() const { return FBody; }
    // The page text as it would be saved.
    QString GetPageText() const;
    // The prefix of this process's page names: "<key>_<pid hex>_<ddhhnnss>_".
    static QString NamePrefix(const QString& ManualKey);

private:
    TOstMLNode* FindHeading(const QString& Id, TOstMLNode* After) const;
    bool IsEndOfPage(TOstMLNode* Node) const;
    bool RemoveRange(TOstMLNode* From, TOstMLNode* To);

    TLxLanguageManager* FLanguage;
    TLxPrintStatus* FStatus;
    std::unique_ptr<TOstMLDocumentParser> FParser;
    TOstMLNode* FBody = nullptr;
    std::unique_ptr<TKesSelectTocsAreaNodeCollection> FAreas;
};
