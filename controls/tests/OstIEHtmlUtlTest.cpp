#include "BrowserFixture.h"
#include "FolvaneTest.h"

#include "OstIEHtmlUtl.h"

#include "WebDocument.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString S(const char* Text)
{
    return QString::fromUtf8(Text);
}

// The tokens of Html as "kind:markup", one string.
QString Tokens(TOstIEHtmlElementCollection& List, const QString& Html, bool Normalize = false,
               const QString& Base = QString(), bool Sort = false)
{
    List.Parse(Html, Normalize, Base, Sort);
    QStringList out;
    for (int i = 0; i < List.Count(); ++i)
        out.append(QString::number(List.GetItem(i)->Kind) + u':' + List.GetItem(i)->Markup);
    return out.join(u'|');
}

} // namespace

TEST(OstIEHtmlUtl, CutsHtmlIntoTagsAndTextRuns)
{
    struct Case {
        const char* html;
        const char* tokens;
    } cases[] = {
        {"<p class=a>One <b>two</b></p>", "2:<p class=a>|4:One |2:<b>|4:two|3:</b>|3:</p>"},
        {"a<br/>b<BR>", "4:a|1:<br/>|4:b|2:<BR>"},
        // A "<" that no ">" follows is text; so is a ">" without any "<".
        {"x < y", "4:x < y"},
        {"tail\">rest", "4:tail\">rest"},
        // A "<" followed by another "<" starts text; the tag begins at the later one.
        {"<<i>", "4:<|2:<i>"},
        // A ">" inside a quoted value ends the tag early.
        {"<a title=\"1>2\">t</a>", "2:<a title=\"1>|4:2\">t|3:</a>"},
        {"<!-- note -->", "2:<!-- note -->"},
    };
    for (const Case& c : cases) {
        TOstIEHtmlElementCollection list;
        EXPECT_EQ(Tokens(list, S(c.html)), S(c.tokens)) << c.html;
    }
    TOstIEHtmlElementCollection list;
    EXPECT_FALSE(list.Parse(QString(), false, QString(), false));
    EXPECT_EQ(list.Count(), 0);

    // Names are upper case; attributes are what follows the name.
    list.Parse(S("<img  src='a.png' alt=x />< /P >"), false, QString(), false);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->Name, S("IMG"));
    EXPECT_EQ(list.GetItem(0)->Attributes, S("src='a.png' alt=x"));
    EXPECT_EQ(list.GetItem(0)->Kind, TOstIEHtmlElement::EmptyTag);
    // "< /P >" does not begin with "</": a start tag named after its first word.
    EXPECT_EQ(list.GetItem(1)->Kind, TOstIEHtmlElement::StartTag);
    EXPECT_EQ(list.GetItem(1)->Name, S("/P"));
}

TEST(OstIEHtmlUtl, AttributesSplitOutsideQuotesAndAreFoundByName)
{
    QStringList list;
    OstSplitAttributes(S("  a=\"x y\" b='p \"q' c=\"say \\\"hi\\\" now\" d e=\"back\\\\\" f=1 "), list);
    EXPECT_EQ(list, (QStringList{S("a=\"x y\""), S("b='p \"q'"), S("c=\"say \\\"hi\\\" now\""), S("d"),
                                 S("e=\"back\\\\\""), S("f=1")}));

    QString before, after, attr;
    OstExtractAttribute(S("HREF"), S("class=x href = 'a.html' id=y"), before, after, attr);
    EXPECT_EQ(attr, S("href"));
    OstExtractAttribute(S("href"), S("class=x href='a.html' id=y"), before, after, attr);
    EXPECT_EQ(before, S("class=x"));
    EXPECT_EQ(after, S("id=y"));
    EXPECT_EQ(attr, S("href='a.html'"));
    // The last of two occurrences wins; what lies between goes after it.
    OstExtractAttribute(S("id"), S("a=1 id=one b=2 id=two c=3"), before, after, attr);
    EXPECT_EQ(before, S("a=1"));
    EXPECT_EQ(attr, S("id=two"));
    EXPECT_EQ(after, S("b=2 c=3"));
    OstExtractAttribute(S("nowrap"), S("x=1 nowrap"), before, after, attr);
    EXPECT_EQ(attr, S("nowrap"));

    TOstIEHtmlElementCollection tokens;
    tokens.Parse(S("<td class=\"c1\" id='n\"1' nowrap>&lt;cell&gt;</td>"), false, QString(), false);
    QString value;
    tokens.GetItem(0)->GetClassAttr(value);
    EXPECT_EQ(value, S("\"c1\""));
    tokens.GetItem(0)->GetIdAttr(value);
    EXPECT_EQ(value, S("n\"1"));
    EXPECT_TRUE(tokens.GetItem(0)->ReadAttribute(S("nowrap"), value, true));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_FALSE(tokens.GetItem(0)->ReadAttribute(S("style"), value, true));
    EXPECT_FALSE(tokens.GetItem(2)->FindAttribute(S("class"), value)); // an end tag has none

    // Text tokens read decoded and write encoded.
    EXPECT_TRUE(tokens.GetItem(1)->ReadText(value));
    EXPECT_EQ(value, S("<cell>"));
    EXPECT_TRUE(tokens.GetItem(1)->WriteText(S("a<b & \"c\"")));
    EXPECT_EQ(tokens.GetItem(1)->Markup, S("a&lt;b &amp; &quot;c&quot;"));
    EXPECT_FALSE(tokens.GetItem(0)->WriteText(S("x")));

    struct Quote {
        const char *name, *value, *result;
    } quotes[] = {{"class", "note", "note"}, {"ID", "x", "x"}, {"title", "say \"hi\"", "'say \"hi\"'"},
                  {"alt", "it's", "\"it's\""},
                  // A bare class or id that would end early keeps its quotes.
                  {"class", "a b", "\"a b\""}, {"id", "", "\"\""}, {"id", "a>b", "\"a>b\""}};
    for (const Quote& q : quotes) {
        OstQuoteAttrValue(S(q.name), S(q.value), value);
        EXPECT_EQ(value, S(q.result)) << q.name;
    }
    struct Strip {
        const char *text, *result;
    } strips[] = {{"\"a\"", "a"}, {"'a'", "a"}, {"\"", "\""}, {"\"a'", "\"a'"}, {"''", ""}};
    for (const Strip& s : strips) {
        OstStripQuotes(S(s.text), value);
        EXPECT_EQ(value, S(s.result)) << s.text;
    }
    EXPECT_EQ(OstLengthBreaksAsOne(S("a\r\nb\nc\r\n")), 6);
}

TEST(OstIEHtmlUtl, PairsTagsWithTheirPartnersAndParents)
{
    TOstIEHtmlElementCollection list;
    // 0 <div> 1 <p> 2 a 3 <b> 4 b 5 <br> 6 </p> 7 <i/> 8 </span> 9 </div>
    list.Parse(S("<div><p>a<b>b<br></p><i/></span></div>"), false, QString(), false);
    ASSERT_EQ(list.Count(), 10);
    TOstIEHtmlElement* div = list.GetItem(0);
    TOstIEHtmlElement* p = list.GetItem(1);
    EXPECT_EQ(div->GetEndTag(), list.GetItem(9));
    EXPECT_EQ(list.GetItem(9)->GetStartTag(), div);
    EXPECT_EQ(p->GetEndTag(), list.GetItem(6));
    // The end of P closes the B left open: B stays without a partner.
    EXPECT_TRUE(list.GetItem(3)->IsPlainElement());
    EXPECT_FALSE(list.GetItem(3)->HasEndTag());
    EXPECT_TRUE(list.GetItem(5)->IsPlainElement()); // BR without a slash
    EXPECT_TRUE(list.GetItem(7)->IsPlainElement());
    EXPECT_FALSE(list.GetItem(8)->IsLinkedElement()); // an end tag without a start
    EXPECT_TRUE(list.GetItem(6)->IsLinkedElement());
    // Tokens inside P have P as parent, those of DIV outside P have DIV.
    for (int i : {2, 3, 4, 5})
        EXPECT_EQ(list.GetItem(i)->GetParent(), p) << i;
    for (int i : {1, 6, 7, 8})
        EXPECT_EQ(list.GetItem(i)->GetParent(), div) << i;
    EXPECT_EQ(div->GetParent(), nullptr);
    EXPECT_EQ(list.GetItem(4)->GetIndex(), 4);

    // A change of the list unpairs it; the next read pairs it again.
    list.AddToken(S("</b>"));
    EXPECT_FALSE(list.Paired);
    EXPECT_EQ(list.GetItem(10)->GetIndex(), 10);
    EXPECT_TRUE(list.Paired);
    EXPECT_EQ(list.GetItem(10)->GetStartTag(), nullptr); // B was popped by </p>

    QString text;
    list.GetText(true, text);
    EXPECT_EQ(text, S("ab\r\n"));
    list.GetRangeText(3, 4, false, text);
    EXPECT_EQ(text, S("b"));
    list.GetRangeText(50, 2, false, text); // First out of range: from 0
    EXPECT_EQ(text, S("a"));
    list.GetRangeText(4, 3, false, text);
    EXPECT_TRUE(text.isEmpty());
}

TEST(OstIEHtmlUtl, RebuildsTagsInOneNormalForm)
{
    TOstIEHtmlElementCollection list;
    const QString base = S("http://127.0.0.1:8123/man_1/text/page.html");
    EXPECT_EQ(Tokens(list, S("<a  href='http://127.0.0.1:8123/man_1/text/other.html#x' class=\"k\" title=plain>"
                             "<img src=\"http://127.0.0.1:8123/man_1/pict/a.png\" alt='say \"x\"'/>"
                             "<span nowrap id=\"i1\">"),
                     true, base, true),
              S("2:<A class=k href=\"./other.html#x\" title=\"plain\">|1:<IMG alt='say \"x\"' src=\"../pict/a.png\" />|"
                "2:<SPAN id=i1 nowrap>"));
    // Without normalising the markup stays as written, and GetMarkup rebuilds a copy.
    list.Parse(S("<p b=2 a='1'>x\r\ny</p>"), false, QString(), false);
    EXPECT_EQ(list.GetItem(0)->Markup, S("<p b=2 a='1'>"));
    QString markup;
    list.GetItem(0)->GetMarkup(TOstUrlTokenParam(), true, markup, false);
    EXPECT_EQ(markup, S("<P a=\"1\" b=\"2\">"));
    EXPECT_EQ(list.GetItem(0)->Markup, S("<p b=2 a='1'>"));
    list.GetItem(1)->GetMarkup(TOstUrlTokenParam(), false, markup, true);
    EXPECT_EQ(markup, S("xy"));
    // A tag without attributes keeps its markup; an end tag is never rebuilt.
    list.Parse(S("<br></p>"), true, QString(), true);
    EXPECT_EQ(list.GetItem(0)->Markup, S("<br>"));
    EXPECT_EQ(list.GetItem(1)->Markup, S("</p>"));

    QString html;
    list.Parse(S("<p b=2 a=1>t</p>"), false, QString(), false);
    list.GetAllHtml(false, false, QString(), html);
    EXPECT_EQ(html, S("<p b=2 a=1>t</p>"));
    list.GetHtml(0, 1, true, true, QString(), html);
    EXPECT_EQ(html, S("<P a=\"1\" b=\"2\">t"));
}

TEST(OstIEHtmlUtl, ComparesAndSearchesTokenRuns)
{
    TOstIEHtmlElementCollection page;
    // 0 <p> 1 Alpha 2 <b> 3 Beta 4 </b> 5 CRLF 6 <u> 7 Gamma 8 </u> 9 <B> 10 Beta 11 </b>
    // 12 Delta 13 </p>
    page.Parse(S("<p id=x>Alpha<b class=k>Beta</b>\r\n<u>Gamma</u><B  class=k>Beta</b>Delta</p>"), false, QString(),
               false);
    ASSERT_EQ(page.Count(), 14);

    TOstIEHtmlElementCollection probe;
    probe.Parse(S("<b class=\"k\">Bet"), false, QString(), false);
    // Tags compare in their rebuilt form without regard to case; texts as written, or by
    // their beginning or end with Partial.
    EXPECT_TRUE(page.GetItem(9)->SameAs(probe.GetItem(0), false, false, false));
    EXPECT_FALSE(page.GetItem(3)->SameAs(probe.GetItem(1), false, false, false));
    EXPECT_TRUE(page.GetItem(3)->SameAs(probe.GetItem(1), false, true, false));
    EXPECT_FALSE(page.GetItem(2)->SameAs(probe.GetItem(1), false, true, false));
    probe.Parse(S("eta"), false, QString(), false);
    EXPECT_TRUE(page.GetItem(3)->SameAs(probe.GetItem(0), false, true, false));
    probe.Parse(S("et"), false, QString(), false);
    EXPECT_FALSE(page.GetItem(3)->SameAs(probe.GetItem(0), false, true, false));
    probe.Parse(S("<b  id=1 class=k>"), false, QString(), false);
    page.AddToken(S("<b class=k id=1>"));
    EXPECT_FALSE(page.GetItem(14)->SameAs(probe.GetItem(0), false, false, false));
    EXPECT_TRUE(page.GetItem(14)->SameAs(probe.GetItem(0), true, false, false));
    page.Delete(14);

    EXPECT_EQ(page.FindTextToken(S("Beta"), true, 0), 3);
    EXPECT_EQ(page.FindTextToken(S("Beta"), true, 4), 10);
    EXPECT_EQ(page.FindTextToken(S("elt"), false, 0), 12);
    EXPECT_EQ(page.FindTextToken(S("elt"), true, 0), -1);
    EXPECT_EQ(page.FindTextToken(QString(), false, 0), -1);
    EXPECT_EQ(page.FindTextToken(S("Beta"), false, 14), -1);
    EXPECT_EQ(page.FindElement(page.GetItem(9), false, 0, false, false), 2);
    EXPECT_EQ(page.FindElement(page.GetItem(9), false, 3, false, false), 9);

    // A run across the page's line break: found only when breaks may be skipped.
    TOstIEHtmlElementCollection pattern;
    pattern.Parse(S("</b><u>Gamma"), false, QString(), false);
    int start = 0;
    EXPECT_EQ(page.FindSequence(&pattern, false, start, false, false, false), -1);
    EXPECT_EQ(start, -1);
    start = 0;
    EXPECT_EQ(page.FindSequence(&pattern, false, start, true, false, false), 7);
    EXPECT_EQ(start, 4);
    // A break of the pattern that the page lacks is skipped too.
    pattern.Parse(S("Gamma</u>\r\n<B class=k>"), false, QString(), false);
    EXPECT_EQ(page.MatchSequence(&pattern, false, 7, true, false, false), 9);
    EXPECT_EQ(page.MatchSequence(&pattern, false, 7, false, false, false), -1);
    // Only the first occurrence of the pattern's first token is tried: "Delta" follows the
    // second Beta, but the first one is followed by the line break.
    pattern.Parse(S("Beta</b>Delta"), false, QString(), false);
    start = 0;
    EXPECT_EQ(page.FindSequence(&pattern, false, start, true, false, false), -1);
    start = 4;
    EXPECT_EQ(page.FindSequence(&pattern, false, start, false, false, false), 12);
    EXPECT_EQ(start, 10);
    // Running out of the page is no match.
    pattern.Parse(S("Delta</p><p>"), false, QString(), false);
    EXPECT_EQ(page.MatchSequence(&pattern, false, 12, true, false, false), -1);
}

TEST(OstIEHtmlUtl, SplitsAddressesAndMakesThemRelative)
{
    struct Split {
        const char *url, *base, *path, *file, *params;
    } splits[] = {
        {" http://host:8123/a/b/page.html?q=1#top ", "http://host:8123/", "a/b/", "page.html", "?q=1#top"},
        {"a/p.html#n?x", "", "a/", "p.html", "#n?x"},
        {"http://host", "http://host", "", "", ""},
        {"text/p.html#n", "", "text/", "p.html", "#n"},
        {"p.html", "", "", "p.html", ""},
        {"a/b/", "", "a/b/", "", ""},
        {"", "", "", "", ""},
    };
    for (const Split& s : splits) {
        TOstUrlTokenParam t;
        OstSplitUrl(S(s.url), t);
        EXPECT_EQ(t.Base, S(s.base)) << s.url;
        EXPECT_EQ(t.Path, S(s.path)) << s.url;
        EXPECT_EQ(t.FileName, S(s.file)) << s.url;
        EXPECT_EQ(t.Params, S(s.params)) << s.url;
    }

    TOstUrlTokenParam base;
    OstSplitUrl(S("http://h/m/text/sub/page.html"), base);
    struct Relative {
        const char *url, *result;
    } relatives[] = {
        {"http://h/m/text/sub/page.html#a2", "#a2"},      // the same page's anchor
        {"#a2", "#a2"},                                   // no folder: the base folder
        {"http://h/m/text/sub/next.html", "./next.html"}, // the same folder
        {"http://h/m/text/sub/", ""},
        {"http://h/m/text/page.html", "../page.html"},    // the parent folder
        {"../up.html?x", "../up.html?x"},
        {"../../pict/a.png", "../../pict/a.png"},
        {"./deeper/x.html", "./deeper/x.html"},
        {"http://h/m/text/sub/deeper/x.html", "./deeper/x.html"},
        {"http://h/m/pict/a.png", "../../pict/a.png"},    // a common first folder
        {"http://h/other/a.png", "http://h/other/a.png"}, // nothing in common
        {"http://other/m/text/sub/page.html", "http://other/m/text/sub/page.html"},
        {"", ""},
    };
    for (const Relative& r : relatives) {
        QString result = S("stale");
        OstMakeRelativeUrl(S(r.url), base, result);
        EXPECT_EQ(result, S(r.result)) << r.url;
    }
}

// The token list on what the page engine gives for an element of a loaded page.
class IEHtmlEngineTest : public BrowserFixture {};

TEST_F(IEHtmlEngineTest, TokensOfAnEnginePageGiveItsTextAndLinks)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("m/text/page.html"),
                         "<html><body><p id='t'>Press <b>OK</b> &amp; <a href='next.html#s2'>go on</a>.<br>"
                         "<img src='../pict/x.png'></p></body></html>"));
    web::Element* p = browser->Browser().document()->getElementById(QStringLiteral("t"));
    ASSERT_NE(p, nullptr);
    TOstIEHtmlElementCollection list;
    ASSERT_TRUE(list.Parse(p->innerHTML(), false, QString(), false));
    QString text;
    list.GetText(false, text);
    EXPECT_EQ(text, S("Press OK & go on."));
    list.GetText(true, text);
    EXPECT_TRUE(text.endsWith(S(".\r\n"))) << text.toStdString();

    // Links rebuilt against the page's own address stay relative to it.
    QString html;
    list.GetAllHtml(true, true, kBase + QStringLiteral("m/text/page.html"), html);
    TOstIEHtmlElementCollection again;
    again.Parse(html, false, QString(), false);
    QString href, src;
    for (int i = 0; i < again.Count(); ++i) {
        TOstIEHtmlElement* e = again.GetItem(i);
        if (e->Name == S("A") && e->IsOpenTag())
            e->ReadAttribute(S("href"), href, true);
        if (e->Name == S("IMG"))
            e->ReadAttribute(S("src"), src, true);
    }
    EXPECT_EQ(href, S("./next.html#s2")) << html.toStdString();
    EXPECT_EQ(src, S("../pict/x.png"));
}
