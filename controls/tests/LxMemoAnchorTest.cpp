#include "MemoFixture.h"

#include "OstIEHtmlUtl.h"

namespace {

struct Split {
    bool ok = false;
    QString before, marked, after;
};

Split SplitHtml(const QString& html, const QString& text, int position)
{
    TOstIEHtmlElementCollection tokens;
    Split out;
    if (tokens.Parse(html, false, QString(), false))
        out.ok = TLxMemoFunctionViewer::SplitAtText(&tokens, text, position, out.before, out.marked, out.after);
    return out;
}

} // namespace

TEST(MemoAnchorText, FindTextNearLooksAheadAndABitBack)
{
    const QString twenty(20, u'x');
    struct Case {
        QString text, in;
        int offset, window, expected;
    };
    const Case cases[] = {
        {u"word"_qs, u"a word here"_qs, 2, 10, 2},
        {u"word"_qs, u"a word here"_qs, 5, 10, 2},        // the offset 3 too large: found going back
        {u"one"_qs, u"one two one"_qs, 8, 10, 8},         // the second of two
        {u"one"_qs, u"one two one"_qs, 0, 10, 0},
        {u"one"_qs, twenty + u"one"_qs, 10, 10, -1},      // at offset + 10: too far ahead
        {u"one"_qs, twenty + u"one"_qs, 11, 10, 20},      // at offset + 9
        {u"one"_qs, u"one"_qs + twenty, 10, 10, 0},       // 10 back
        {u"one"_qs, u"one"_qs + twenty, 11, 10, -1},      // 11 back
        {u"one"_qs, u"one two"_qs, 0, -1, -1},
        {u"longer text"_qs, u"short"_qs, 0, 10, -1},
        {u"one"_qs, u"one"_qs, 30, 10, -1},                // the offset lies far beyond the text
    };
    for (const Case& c : cases)
        EXPECT_EQ(KesFindTextNear(c.text, c.in, c.offset, c.window), c.expected)
            << c.text.toStdString() << " in " << c.in.toStdString() << " at " << c.offset;
}

TEST(MemoAnchorText, SplitKeepsTheMarkedPartAtOneDepth)
{
    struct Case {
        const char* name;
        QString html, text;
        int position;
        Split expected;
    };
    const QString bold = u"Some <B>bold</B> text"_qs;
    const Case cases[] = {
        {"inside a run", bold, u"bold"_qs, 5, {true, u"Some <B>"_qs, u"bold"_qs, u"</B> text"_qs}},
        {"into a run", bold, u"me bo"_qs, 2, {true, u"So"_qs, u"me <B>bold</B>"_qs, u" text"_qs}},
        {"out of a run", bold, u"ld tex"_qs, 7, {true, u"Some "_qs, u"<B>bold</B> tex"_qs, u"t"_qs}},
        {"over a run", bold, u"Some bold text"_qs, 0, {true, QString(), bold, QString()}},
        {"at the start", u"<I>Start</I> rest"_qs, u"Start"_qs, 0, {true, u"<I>"_qs, u"Start"_qs, u"</I> rest"_qs}},
        {"the second", u"one two one"_qs, u"one"_qs, 8, {true, u"one two "_qs, u"one"_qs, QString()}},
        {"the last before", u"one two one x"_qs, u"one"_qs, 10, {true, u"one two "_qs, u"one"_qs, u" x"_qs}},
        {"entities", u"a&amp;b c"_qs, u"b c"_qs, 2, {true, u"a&amp;"_qs, u"b c"_qs, QString()}},
        {"a line break holds nothing", u"<I>x<BR>y</I> z"_qs, u"y z"_qs, 1,
         {true, QString(), u"<I>x<BR>y</I> z"_qs, QString()}},
        {"breaks count once", u"one\r\ntwo <b>3</b>"_qs, u"two"_qs, 4, {true, u"one\r"_qs, u"two"_qs, u" <b>3</b>"_qs}},
        {"not there", bold, u"bolder"_qs, 0, {}},
        {"empty", bold, QString(), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Split s = SplitHtml(c.html, c.text, c.position);
        EXPECT_EQ(s.ok, c.expected.ok);
        if (!c.expected.ok)
            continue;
        EXPECT_EQ(s.before, c.expected.before);
        EXPECT_EQ(s.marked, c.expected.marked);
        EXPECT_EQ(s.after, c.expected.after);
    }
    QString b, m, a;
    EXPECT_FALSE(TLxMemoFunctionViewer::SplitAtText(nullptr, u"x"_qs, 0, b, m, a));
}
