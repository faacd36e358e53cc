#pragma once

// A plain tokenizer for pieces of HTML as the browser gives them from innerHTML or
// outerHTML: a flat list of tags and text runs, start and end tags paired, runs of
// tokens compared and searched, tags rebuilt in one normal form (attributes re-quoted,
// optionally sorted, link targets relative to a base address). It knows tags, text and
// attributes, and nothing of nesting rules, scripts or comments.

#include "OstListUtl.h"

#include <QString>
#include <QStringList>

// An address cut into its parts: Base is scheme, "://", host and the following "/";
// Path the folders (each ending in "/") below the host; Params the query and fragment.
struct TOstUrlTokenParam {
    QString Base;
    QString Path;
    QString FileName;
    QString Params;
};

void OstSplitUrl(const QString& Url, TOstUrlTokenParam& Token);
void OstMakeRelativeUrl(const QString& Url, const TOstUrlTokenParam& Base, QString& Result);
// Cuts the next token off Text; true when it is a tag.
bool OstFetchTagToken(QString& Token, QString& Text);
// Cuts the next blank-separated attribute off Text.
void OstFetchAttributeToken(QString& Text, QString& Token);
void OstSplitAttributes(const QString& Text, QStringList& List);
void OstExtractAttribute(const QString& Name, const QString& AttrText, QString& Before, QString& After, QString& Attr);
void OstStripQuotes(const QString& Text, QString& Result);
void OstQuoteAttrValue(const QString& Name, const QString& Value, QString& Result);
// The length of Text with every CR LF counted as one character.
int OstLengthBreaksAsOne(const QString& Text);

class TOstIEHtmlElementCollection;

class TOstIEHtmlElement : public TObject {
public:
    enum : unsigned char { EmptyTag = 1, StartTag = 2, EndTag = 3, TextToken = 4 };

    TOstIEHtmlElement(TOstIEHtmlElementCollection* Collection, const QString& Markup);

    void SetMarkup(const QString& Text);
    const QString& GetMarkupText() const { return Markup; }

    bool IsOpenTag() const { return Kind == EmptyTag || Kind == StartTag; }
    bool IsPlainElement();
    bool HasEndTag();
    bool IsLinkedElement();
    TOstIEHtmlElement* GetEndTag();
    TOstIEHtmlElement* GetStartTag();
    int GetIndex();
    TOstIEHtmlElement* GetParent();
    TOstIEHtmlElement* GetPartner();

    bool ReadText(QString& Text) const;
    void GetText(QString& Text) const { ReadText(Text); }
    bool WriteText(const QString& Text);
    bool SetTextValue(const QString& Text) { return WriteText(Text); }
    bool FindAttribute(const QString& Name, QString& Attr) const;
    bool ReadAttribute(const QString& Name, QString& Value, bool Unquote) const;
    void GetAttribute(const QString& Name, bool Unquote, QString& Value) const { ReadAttribute(Name, Value, Unquote); }
    void GetClassAttr(QString& Value) const { ReadAttribute(QStringLiteral("class"), Value, false); }
    void GetIdAttr(QString& Value) const { ReadAttribute(QStringLiteral("id"), Value, true); }

    void GetMarkup(const TOstUrlTokenParam& Base, bool SortAttributes, QString& Text, bool IgnoreLineBreaks) const;
    void Normalize(const QString& BaseUrl, bool SortAttributes);
    void RebuildTag(QString& AMarkup, QString& AAttributes, bool SortAttributes, const TOstUrlTokenParam& Base) const;
    bool SameAs(const TOstIEHtmlElement* Other, bool SortAttributes, bool Partial, bool IgnoreLineBreaks) const;

    TOstIEHtmlElementCollection* Collection = nullptr;
    QString Markup;
    unsigned char Kind = TextToken;
    QString Name;
    QString Attributes;

private:
    friend class TOstIEHtmlElementCollection;
    void EnsurePaired();
    int FIndex = -1;
    TOstIEHtmlElement* FParent = nullptr;
    TOstIEHtmlElement* FPartner = nullptr;
};

class TOstIEHtmlElementCollection : public TOstObjectCollection {
public:
    TOstIEHtmlElementCollection() = default;
    ~TOstIEHtmlElementCollection() override;

    bool Paired = false;

    TOstIEHtmlElement* AddToken(const QString& Markup);
    bool Parse(const QString& Html, bool Normalize, const QString& BaseUrl, bool SortAttributes);
    void PairTags();
    TOstIEHtmlElement* GetItem(int Index) const { return ItemAs<TOstIEHtmlElement>(Index); }
    int Count() const { return GetCount(); }

    void GetRangeText(int First, int Last, bool WithBreaks, QString& Text) const;
    void GetText(bool WithBreaks, QString& Text) const { GetRangeText(0, -1, WithBreaks, Text); }
    void GetHtml(int First, int Last, bool Normalize, bool SortAttributes, const QString& BaseUrl, QString& Html);
    void GetAllHtml(bool Normalize, bool SortAttributes, const QString& BaseUrl, QString& Html)
    {
        GetHtml(0, -1, Normalize, SortAttributes, BaseUrl, Html);
    }
    int FindTextToken(const QString& Text, bool Exact, int From) const;
    int FindElement(const TOstIEHtmlElement* Element, bool SortAttributes, int From, bool Partial,
                    bool IgnoreLineBreaks) const;
    int MatchSequence(const TOstIEHtmlElementCollection* Pattern, bool SortAttributes, int Start, bool SkipLineBreaks,
                      bool Partial, bool IgnoreLineBreaks) const;
    int FindSequence(const TOstIEHtmlElementCollection* Pattern, bool SortAttributes, int& Start, bool SkipLineBreaks,
                     bool Partial, bool IgnoreLineBreaks) const;

protected:
    void Changed() override;

private:
    // First and Last as the range rule reads them; false for an empty range.
    bool Range(int& First, int& Last) const;
};
