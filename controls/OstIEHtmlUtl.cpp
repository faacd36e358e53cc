/*
 * Cuts HTML text into a flat list of tag and text tokens, compares and searches such lists, and
 * rewrites tags into one uniform spelling. Parse peels tokens off with OstFetchTagToken, SetMarkup
 * gives each its kind, and PairTags links start and end tags and sets parents. Changed marks that
 * pairing outdated, and the token getters renew it through EnsurePaired when asked. RebuildTag
 * does the rewriting for Normalize, which alters the token, and for GetMarkup, which works on
 * copies; both can make links relative with the address functions.
 */
#include "OstIEHtmlUtl.h"

#include "OstMLUtl.h"

#include <QList>

#include <algorithm>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool SameText(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The folders of a path ending in "/", without empty parts.
QStringList Folders(const QString& Path)
{
    QStringList parts = Path.split(u'/');
    parts.removeAll(QString());
    return parts;
}

} // namespace

// ---- Addresses ------------------------------------------------------------------------------

void OstSplitUrl(const QString& Url, TOstUrlTokenParam& Token)
{
    // For "a/b.htm?x=1#t" Path is "a/", FileName "b.htm" and Params "?x=1#t". Base stays empty for
    // an address without a scheme.
    Token = TOstUrlTokenParam();
    QString work = Url.trimmed();
    if (work.isEmpty())
        return;
    const int scheme = int(work.indexOf(QStringLiteral("://")));
    if (scheme >= 0) {
        const int slash = int(work.indexOf(u'/', scheme + 4));
        if (slash < 0) {
            Token.Base = work;
            work.clear();
        } else {
            Token.Base = work.left(slash + 1);
            work = work.mid(slash + 1);
        }
    }
    if (const int q = int(work.indexOf(u'?')); q >= 0) {
        Token.Params = work.mid(q);
        work = work.left(q);
    }
    if (const int h = int(work.indexOf(u'#')); h >= 0) {
        Token.Params = work.mid(h) + Token.Params;
        work = work.left(h);
    }
    // Without a slash last is -1, which makes the whole rest the file name and leaves Path empty.
    const int last = int(work.lastIndexOf(u'/'));
    Token.FileName = work.mid(last + 1);
    Token.Path = work.left(last + 1);
}

void OstMakeRelativeUrl(const QString& Url, const TOstUrlTokenParam& Base, QString& Result)
{
    Result.clear();
    if (Url.isEmpty())
        return;
    TOstUrlTokenParam u;
    OstSplitUrl(Url, u);
    // Another scheme or host cannot be reached by a relative link, so the address is returned as
    // it came. An address without a scheme has an empty Base and goes on.
    if (!u.Base.isEmpty() && !SameText(u.Base, Base.Base)) {
        Result = Url;
        return;
    }
    // The link's folder made absolute against the base page's.
    QString path = u.Path;
    if (path.startsWith(QStringLiteral("../"))) {
        QStringList base = Folders(Base.Path);
        // Each "../" takes one folder off the base: from "a/b/" the link "../c/d.htm" gets the
        // path "a/c/". Steps beyond the root are dropped.
        while (path.startsWith(QStringLiteral("../"))) {
            path = path.mid(3);
            if (!base.isEmpty())
                base.removeLast();
        }
        path = (base.isEmpty() ? QString() : base.join(u'/') + u'/') + path;
    } else if (path.isEmpty()) {
        path = QStringLiteral("./");
    }
    if (path.startsWith(QStringLiteral("./")))
        path = Base.Path + path.mid(2);

    const QString& basePath = Base.Path;
    // Within one folder, a link to the base page itself shrinks to its parameters, such as "#top",
    // and is empty without any; another file gets "./" in front.
    if (SameText(basePath, path)) {
        if (!Base.FileName.isEmpty() && !u.FileName.isEmpty() && SameText(Base.FileName, u.FileName))
            Result = u.Params;
        else if (!u.FileName.isEmpty())
            Result = QStringLiteral("./") + u.FileName + u.Params;
        else
            Result = u.Params;
        return;
    }
    // From "a/" the path "a/img/" becomes "./img/". An empty base path, that of a page at the
    // root, is a prefix of everything and ends here too.
    if (path.startsWith(basePath, Qt::CaseInsensitive)) {
        Result = QStringLiteral("./") + path.mid(basePath.size()) + u.FileName + u.Params;
        return;
    }
    if (basePath.startsWith(path, Qt::CaseInsensitive)) {
        // Counts the folders to climb: from "a/b/c/" to "a/" the remainder is "b/c/", which gives
        // "../" twice.
        const int up = int(Folders(basePath.mid(path.size())).size());
        Result = QStringLiteral("../").repeated(up) + u.FileName + u.Params;
        return;
    }
    const QStringList b = Folders(basePath);
    const QStringList p = Folders(path);
    int common = 0;
    while (common < b.size() && common < p.size() && SameText(b[common], p[common]))
        ++common;
    // With no common folder the address stays as it was given instead of climbing to the root.
    if (common == 0) {
        Result = Url;
        return;
    }
    QString rest;
    for (int i = common; i < p.size(); ++i)
        rest += p[i] + u'/';
    Result = QStringLiteral("../").repeated(b.size() - common) + rest + u.FileName + u.Params;
}

// ---- Tokens and attributes ---------------------------------------------------------------------

bool OstFetchTagToken(QString& Token, QString& Text)
{
    int open = -1;
    int close = -1;
    // Each new "<" moves open, so a lone one counts as text: "1 < 2" followed by a tag is cut just
    // before the tag.
    for (int i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'<') {
            open = i;
        } else if (Text[i] == u'>' && open >= 0) {
            close = i;
            break;
        }
    }
    if (close < 0) {
        Token = Text;
        Text.clear();
        return false;
    }
    // Text in front of a tag is handed out first and the tag waits in Text for the next call, so
    // true comes only with a token that is a tag. Every call shortens a non-empty Text, which is
    // what ends the loop in Parse.
    if (open == 0) {
        Token = Text.left(close + 1);
        Text = Text.mid(close + 1);
        return true;
    }
    Token = Text.left(open);
    Text = Text.mid(open);
    return false;
}

// Blanks and control characters up to code 32 end a token unless they stand in quotes; an unclosed
// quote therefore takes in all the rest. The arguments are in the reverse order of
// OstFetchTagToken.
void OstFetchAttributeToken(QString& Text, QString& Token)
{
    bool inDouble = false;
    bool inSingle = false;
    // Holds for one character only: after two backslashes in a row a quote counts again, as the
    // second backslash was itself escaped.
    bool escaped = false;
    for (int i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == u'"' && !escaped && !inSingle) {
            inDouble = !inDouble;
        } else if (c == u'\'' && !escaped && !inDouble) {
            inSingle = !inSingle;
        } else if (c.unicode() <= 32 && !inDouble && !inSingle) {
            Token = Text.left(i).trimmed();
            Text = Text.mid(i + 1).trimmed();
            return;
        }
        // A backslash escapes the next character unless it is itself escaped.
        escaped = c == u'\\' && !escaped;
    }
    Token = Text;
    Text.clear();
}

void OstSplitAttributes(const QString& Text, QStringList& List)
{
    QString rest = Text.trimmed();
    QStringList found;
    while (!rest.isEmpty()) {
        QString token;
        OstFetchAttributeToken(rest, token);
        if (!token.isEmpty())
            found.append(token);
    }
    List.append(found);
}

// The last occurrence wins and earlier ones are dropped. For "id=1 class=a id=2 x=3" and the name
// id, Attr is "id=2", Before is empty and After is "class=a x=3", since Before ends at the first
// occurrence. Without a match Before takes the whole list and Attr stays empty.
void OstExtractAttribute(const QString& Name, const QString& AttrText, QString& Before, QString& After, QString& Attr)
{
    Before.clear();
    After.clear();
    Attr.clear();
    QStringList list;
    OstSplitAttributes(AttrText, list);
    int found = -1;
    for (int i = 0; i < list.size(); ++i) {
        const QString& a = list[i];
        const int eq = int(a.indexOf(u'='));
        const QString name = (eq >= 0 ? a.left(eq) : a).trimmed();
        if (SameText(name, Name))
            found = i;
    }
    if (found < 0) {
        Before = list.join(u' ');
        return;
    }
    QStringList before;
    QStringList after;
    bool seenFirst = false;
    for (int i = 0; i < list.size(); ++i) {
        const QString& a = list[i];
        const int eq = int(a.indexOf(u'='));
        const QString name = (eq >= 0 ? a.left(eq) : a).trimmed();
        const bool match = SameText(name, Name);
        if (i == found) {
            // A name without "=" puts the bare name in Attr, which lets FindAttribute tell a
            // valueless attribute from a missing one.
            Attr = eq >= 0 ? name + u'=' + a.mid(eq + 1).trimmed() : name;
        } else if (match || seenFirst || i > found) {
            // Earlier occurrences of the name and what lies between them go after it.
            if (!match)
                after.append(a);
        } else {
            before.append(a);
        }
        if (match)
            seenFirst = true;
    }
    Before = before.join(u' ');
    After = after.join(u' ');
}

void OstStripQuotes(const QString& Text, QString& Result)
{
    // The length test keeps a lone quote character, which is front and back at once, from being
    // stripped.
    if (Text.size() > 1 && ((Text.front() == u'"' && Text.back() == u'"') ||
                            (Text.front() == u'\'' && Text.back() == u'\''))) {
        Result = Text.mid(1, Text.size() - 2);
        return;
    }
    Result = Text;
}

void OstQuoteAttrValue(const QString& Name, const QString& Value, QString& Result)
{
    // Class and id stay bare, as the browser writes them, unless that would end the value
    // early: a blank, a quote, "=", "<", ">" or an empty value keeps its quotes.
    const bool bareSafe = !Value.isEmpty() && std::none_of(Value.cbegin(), Value.cend(), [](QChar c) {
        return c.isSpace() || c == u'"' || c == u'\'' || c == u'=' || c == u'<' || c == u'>' || c == u'`';
    });
    // So class=main stays bare, class="a b" keeps its quotes, and any other name is quoted even
    // for a plain value.
    if ((SameText(Name, QStringLiteral("class")) || SameText(Name, QStringLiteral("id"))) && bareSafe)
        Result = Value;
    else if (Value.contains(u'"'))
        Result = u'\'' + Value + u'\'';
    else
        Result = u'"' + Value + u'"';
}

int OstLengthBreaksAsOne(const QString& Text)
{
    // "ab", CR, LF and "c" are five characters and count as 4; a lone CR or LF counts in full.
    return int(Text.size() - Text.count(kCrLf));
}

// ---- One token -----------------------------------------------------------------------------------

TOstIEHtmlElement::TOstIEHtmlElement(TOstIEHtmlElementCollection* ACollection, const QString& AMarkup)
    : Collection(ACollection)
{
    SetMarkup(AMarkup);
}

// Only tags are trimmed; text keeps its blanks, as they belong to the content. A comment or
// doctype has the shape of a start tag and is taken as one, under a name such as "!--" or
// "!DOCTYPE".
void TOstIEHtmlElement::SetMarkup(const QString& Text)
{
    const QString t = Text.trimmed();
    Name.clear();
    Attributes.clear();
    if (t.size() >= 2 && t.front() == u'<' && t.back() == u'>') {
        Markup = t;
        if (t[1] == u'/') {
            Kind = EndTag;
            Name = t.mid(2, t.size() - 3).trimmed().toUpper();
            return;
        }
        if (t.size() >= 3 && t[t.size() - 2] == u'/') {
            Kind = EmptyTag;
            Attributes = t.mid(1, t.size() - 3).trimmed();
        } else {
            Kind = StartTag;
            Attributes = t.mid(1, t.size() - 2).trimmed();
        }
        QString name;
        // Attributes still begins with the tag name here; fetching the first token moves it out
        // and leaves the attributes alone.
        OstFetchAttributeToken(Attributes, name);
        Name = name.toUpper();
        return;
    }
    Kind = TextToken;
    Markup = Text;
}

void TOstIEHtmlElement::EnsurePaired()
{
    // A token outside a collection keeps whatever links it has.
    if (Collection && !Collection->Paired)
        Collection->PairTags();
}

// A start tag that found no end tag, such as br or an unclosed li, counts as plain alongside the
// self-closed form.
bool TOstIEHtmlElement::IsPlainElement()
{
    return Kind == EmptyTag || (Kind == StartTag && !GetPartner());
}

bool TOstIEHtmlElement::HasEndTag()
{
    return Kind == StartTag && GetPartner();
}

bool TOstIEHtmlElement::IsLinkedElement()
{
    return Kind == EndTag && GetPartner();
}

TOstIEHtmlElement* TOstIEHtmlElement::GetEndTag()
{
    return Kind == StartTag ? GetPartner() : nullptr;
}

TOstIEHtmlElement* TOstIEHtmlElement::GetStartTag()
{
    return Kind == EndTag ? GetPartner() : nullptr;
}

int TOstIEHtmlElement::GetIndex()
{
    EnsurePaired();
    return FIndex;
}

TOstIEHtmlElement* TOstIEHtmlElement::GetParent()
{
    EnsurePaired();
    return FParent;
}

TOstIEHtmlElement* TOstIEHtmlElement::GetPartner()
{
    EnsurePaired();
    return FPartner;
}

bool TOstIEHtmlElement::ReadText(QString& Text) const
{
    if (Kind != TextToken) {
        Text.clear();
        return false;
    }
    // Markup holds the encoded text, so changed text should go back through WriteText, which
    // encodes it, and not straight into Markup.
    Text = OstMLDecode(Markup);
    return true;
}

bool TOstIEHtmlElement::WriteText(const QString& Text)
{
    if (Kind != TextToken)
        return false;
    Markup = OstMLEncode(Text);
    return true;
}

bool TOstIEHtmlElement::FindAttribute(const QString& AName, QString& Attr) const
{
    Attr.clear();
    if (!IsOpenTag())
        return false;
    QString before, after;
    OstExtractAttribute(AName, Attributes, before, after, Attr);
    return !Attr.isEmpty();
}

bool TOstIEHtmlElement::ReadAttribute(const QString& AName, QString& Value, bool Unquote) const
{
    Value.clear();
    QString attr;
    const bool found = FindAttribute(AName, attr);
    if (!found)
        return false;
    const int eq = int(attr.indexOf(u'='));
    // A name without a value gives true and an empty Value. An attribute written alt="" gives the
    // same with Unquote, and its two quotes without it.
    if (eq >= 0) {
        Value = attr.mid(eq + 1).trimmed();
        if (Unquote) {
            QString stripped;
            OstStripQuotes(Value, stripped);
            Value = stripped;
        }
    }
    return true;
}

void TOstIEHtmlElement::GetMarkup(const TOstUrlTokenParam& Base, bool SortAttributes, QString& Text,
                                  bool IgnoreLineBreaks) const
{
    if (Kind == TextToken) {
        Text = Markup;
        if (IgnoreLineBreaks)
            Text.remove(kCrLf);
        return;
    }
    Text = Markup;
    QString attributes = Attributes;
    RebuildTag(Text, attributes, SortAttributes, Base);
}

void TOstIEHtmlElement::Normalize(const QString& BaseUrl, bool SortAttributes)
{
    TOstUrlTokenParam base;
    OstSplitUrl(BaseUrl, base);
    RebuildTag(Markup, Attributes, SortAttributes, base);
}

// AMarkup and AAttributes are rewritten together so that they keep matching. With sorting, an a
// tag holding href='x' CLASS="b" comes out as A CLASS=b href="x".
void TOstIEHtmlElement::RebuildTag(QString& AMarkup, QString& AAttributes, bool SortAttributes,
                                   const TOstUrlTokenParam& Base) const
{
    // A tag without attributes is left as written, even in the case of its name, while one with
    // attributes gets its name in upper case.
    if (!IsOpenTag() || AAttributes.isEmpty())
        return;
    QStringList list;
    OstSplitAttributes(AAttributes, list);
    if (SortAttributes)
        std::sort(list.begin(), list.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (QString& a : list) {
        const int eq = int(a.indexOf(u'='));
        if (eq < 0)
            continue;
        const QString name = a.left(eq).trimmed();
        QString value;
        OstStripQuotes(a.mid(eq + 1).trimmed(), value);
        // SameAs passes an empty base, so it compares addresses as they are written.
        if (!Base.Base.isEmpty() && (SameText(name, QStringLiteral("src")) || SameText(name, QStringLiteral("href")))) {
            QString relative;
            OstMakeRelativeUrl(value, Base, relative);
            value = relative;
        }
        QString quoted;
        OstQuoteAttrValue(name, value, quoted);
        a = name + u'=' + quoted;
    }
    AAttributes = list.join(u' ');
    AMarkup = QString(u'<' + Name + u' ' + AAttributes).trimmed() + (Kind == EmptyTag ? QStringLiteral(" />") : QStringLiteral(">"));
}

bool TOstIEHtmlElement::SameAs(const TOstIEHtmlElement* Other, bool SortAttributes, bool Partial,
                               bool IgnoreLineBreaks) const
{
    if (!Other || Other->Kind != Kind)
        return false;
    // Tags are compared in rebuilt form, so quoting and, with SortAttributes, the order of
    // attributes make no difference; letter case is ignored in values too.
    if (Kind != TextToken) {
        QString a, b;
        GetMarkup(TOstUrlTokenParam(), SortAttributes, a, IgnoreLineBreaks);
        Other->GetMarkup(TOstUrlTokenParam(), SortAttributes, b, IgnoreLineBreaks);
        return SameText(a, b);
    }
    QString a, b;
    ReadText(a);
    Other->ReadText(b);
    if (IgnoreLineBreaks) {
        a.remove(kCrLf);
        b.remove(kCrLf);
    }
    // Any string starts with the empty one, so without this test Partial would match empty text to
    // everything.
    if (a.isEmpty() != b.isEmpty())
        return false;
    if (a == b)
        return true;
    if (!Partial)
        return false;
    const QString& shorter = a.size() <= b.size() ? a : b;
    const QString& longer = a.size() <= b.size() ? b : a;
    // Only the ends count: "lo" matches "hello", "ell" does not.
    return longer.startsWith(shorter) || longer.endsWith(shorter);
}

// ---- The token list ------------------------------------------------------------------------------

TOstIEHtmlElementCollection::~TOstIEHtmlElementCollection() = default;

void TOstIEHtmlElementCollection::Changed()
{
    Paired = false;
    TOstObjectCollection::Changed();
}

TOstIEHtmlElement* TOstIEHtmlElementCollection::AddToken(const QString& Markup)
{
    auto* element = new TOstIEHtmlElement(this, Markup);
    Add(element);
    return element;
}

bool TOstIEHtmlElementCollection::Parse(const QString& Html, bool Normalize, const QString& BaseUrl,
                                        bool SortAttributes)
{
    Clear();
    if (Html.isEmpty())
        return false;
    QString rest = Html;
    bool made = false;
    while (!rest.isEmpty()) {
        QString token;
        OstFetchTagToken(token, rest);
        if (token.isEmpty())
            continue;
        TOstIEHtmlElement* element = AddToken(token);
        // A base address implies normalizing, as links are made relative only while a tag is
        // rebuilt.
        if (Normalize || !BaseUrl.isEmpty())
            element->Normalize(BaseUrl, SortAttributes);
        made = true;
    }
    PairTags();
    return made;
}

void TOstIEHtmlElementCollection::PairTags()
{
    QList<TOstIEHtmlElement*> stack;
    for (int i = 0; i < Count(); ++i) {
        TOstIEHtmlElement* e = GetItem(i);
        e->FIndex = i;
        e->FParent = nullptr;
        e->FPartner = nullptr;
    }
    for (int i = 0; i < Count(); ++i) {
        TOstIEHtmlElement* e = GetItem(i);
        if (e->Kind == TOstIEHtmlElement::StartTag) {
            stack.append(e);
            continue;
        }
        if (e->Kind != TOstIEHtmlElement::EndTag)
            continue;
        // The nearest open tag of that name is taken; an end tag without one stays unpaired.
        int at = int(stack.size()) - 1;
        while (at >= 0 && !SameText(stack[at]->Name, e->Name))
            --at;
        if (at < 0)
            continue;
        TOstIEHtmlElement* start = stack[at];
        start->FPartner = e;
        e->FPartner = start;
        // Removes the start tag and all opened after it, which remain without a partner: in p,
        // text, br, text, /p the br is dropped here.
        stack.resize(at);
        // Inner pairs close first, so a parent already set is the closer one and must stay. For p,
        // text, b, text, /b, /p at 0 to 5, token 3 gets parent 2, and then 1, 2 and 4 get parent
        // 0.
        for (int j = start->FIndex + 1; j < i; ++j)
            if (!GetItem(j)->FParent)
                GetItem(j)->FParent = start;
    }
    // Set only at the end, so the code above must use the F fields: the getters would call
    // PairTags again without end.
    Paired = true;
}

// An index outside the list stands for its start or its end. With five tokens, -1 and -1 give 0 to
// 4, 3 and 9 give 3 to 4, and 3 and 1 give false.
bool TOstIEHtmlElementCollection::Range(int& First, int& Last) const
{
    const int last = Count() - 1;
    if (last < 0)
        return false;
    if (First < 0 || First > last)
        First = 0;
    if (Last < 0 || Last > last)
        Last = last;
    return First <= Last;
}

void TOstIEHtmlElementCollection::GetRangeText(int First, int Last, bool WithBreaks, QString& Text) const
{
    Text.clear();
    if (!Range(First, Last))
        return;
    for (int i = First; i <= Last; ++i) {
        const TOstIEHtmlElement* e = GetItem(i);
        if (e->Kind == TOstIEHtmlElement::TextToken) {
            QString t;
            e->ReadText(t);
            Text += t;
        } else if (WithBreaks && e->IsOpenTag() && SameText(e->Name, QStringLiteral("BR"))) {
            Text += kCrLf;
        }
    }
}

void TOstIEHtmlElementCollection::GetHtml(int First, int Last, bool Normalize, bool SortAttributes,
                                          const QString& BaseUrl, QString& Html)
{
    Html.clear();
    if (!Range(First, Last))
        return;
    TOstUrlTokenParam base;
    OstSplitUrl(BaseUrl, base);
    const bool normalize = Normalize || !base.Base.isEmpty();
    for (int i = First; i <= Last; ++i) {
        TOstIEHtmlElement* e = GetItem(i);
        // Rewrites the tokens themselves, so a later call without Normalize returns the rebuilt
        // tags as well.
        if (normalize)
            e->Normalize(BaseUrl, SortAttributes);
        Html += e->Markup;
    }
}

// Looks within single tokens: "Hello" is not found where a tag stands between "Hel" and "lo".
int TOstIEHtmlElementCollection::FindTextToken(const QString& Text, bool Exact, int From) const
{
    if (Text.isEmpty() || From < 0 || From >= Count())
        return -1;
    for (int i = From; i < Count(); ++i) {
        QString t;
        if (!GetItem(i)->ReadText(t))
            continue;
        if (Exact ? t == Text : t.contains(Text))
            return i;
    }
    return -1;
}

int TOstIEHtmlElementCollection::FindElement(const TOstIEHtmlElement* Element, bool SortAttributes, int From,
                                             bool Partial, bool IgnoreLineBreaks) const
{
    if (!Element || From < 0 || From >= Count())
        return -1;
    for (int i = From; i < Count(); ++i) {
        const TOstIEHtmlElement* e = GetItem(i);
        if (e->Kind == Element->Kind && e->SameAs(Element, SortAttributes, Partial, IgnoreLineBreaks))
            return i;
    }
    return -1;
}

// Returns the index of the last matched token, not a count. With SkipLineBreaks a token that is
// exactly one CR LF may be passed over on either side: p, break, b matches the pattern p, b from 0
// and gives 2. A break left at the end of Pattern is not skipped once this list has ended.
int TOstIEHtmlElementCollection::MatchSequence(const TOstIEHtmlElementCollection* Pattern, bool SortAttributes,
                                               int Start, bool SkipLineBreaks, bool Partial,
                                               bool IgnoreLineBreaks) const
{
    if (!Pattern || Pattern->Count() == 0 || Start < 0)
        return -1;
    int i = Start;
    int j = 0;
    while (i < Count() && j < Pattern->Count()) {
        const TOstIEHtmlElement* e = GetItem(i);
        const TOstIEHtmlElement* p = Pattern->GetItem(j);
        if (e->SameAs(p, SortAttributes, Partial, IgnoreLineBreaks)) {
            if (j == Pattern->Count() - 1)
                return i;
            ++i;
            ++j;
            continue;
        }
        if (!SkipLineBreaks)
            return -1;
        if (e->Kind == TOstIEHtmlElement::TextToken && e->Markup == kCrLf)
            ++i;
        else if (p->Kind == TOstIEHtmlElement::TextToken && p->Markup == kCrLf)
            ++j;
        else
            return -1;
    }
    return -1;
}

int TOstIEHtmlElementCollection::FindSequence(const TOstIEHtmlElementCollection* Pattern, bool SortAttributes,
                                              int& Start, bool SkipLineBreaks, bool Partial,
                                              bool IgnoreLineBreaks) const
{
    if (!Pattern || Pattern->Count() == 0 || Start < 0 || Start >= Count()) {
        Start = -1;
        return -1;
    }
    // Only the first token equal to Pattern's first one is tried. To look further, a caller must
    // keep its own position and call again from behind it, as Start is -1 after a failure.
    Start = FindElement(Pattern->GetItem(0), SortAttributes, Start, Partial, IgnoreLineBreaks);
    const int result = Start < 0 ? -1 : MatchSequence(Pattern, SortAttributes, Start, SkipLineBreaks, Partial,
                                                      IgnoreLineBreaks);
    if (result < 0)
        Start = -1;
    return result;
}
