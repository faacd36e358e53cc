/*
 * Checks three page-server helpers by exact comparison: one moves popup texts into a shared hidden
 * container, one places the end-of-text mark, and one accepts or refuses manual ids. The two
 * rewriting tests run tables of whole pages, each with the full page expected back, so a single
 * changed character fails a case. Small builders make the markup, some in the form a page has
 * before the rewrite and some in the form it has afterwards. The id test needs no builders and
 * only asks for a yes or no.
 */
#include "kesLxWebServer.h"

#include "FolvaneTest.h"
#include "kesLxFovIOManager.h"

namespace {

const QString kMark = QStringLiteral("<div id=\"foleot\" class=\"hidebox\">--[(--EOT--)]--</div>");

// Input form: the popup span is nested inside the anchor, and the anchor has no puid yet.
QString Tip(const QString& text, const QString& popup)
{
    return QStringLiteral("<a class=\"tooltip\" href=\"#\">") + text + QStringLiteral("<span class=\"popup\">") + popup
           + QStringLiteral("</span></a>");
}

QString Star(const QString& text, const QString& popup)
{
    return QStringLiteral("<a class=\"AsteriskReference\">") + text + QStringLiteral("<span class=\"popup\">") + popup
           + QStringLiteral("</span></a>");
}

// Output form of a popup once it has left its anchor. Its name must equal the puid of that anchor,
// as this is the only link left between the two.
QString Span(const QString& id, const QString& popup)
{
    return QStringLiteral("<span class=\"popup\" name=\"") + id + QStringLiteral("\">") + popup
           + QStringLiteral("</span>");
}

QString NumberedTip(const QString& id, const QString& text)
{
    return QStringLiteral("<a class=\"tooltip\" href=\"#\" puid=\"") + id + QStringLiteral("\">") + text
           + QStringLiteral("</a>");
}

// Only the opening tag, so that a case can put spans behind it and close the div itself. The same
// text serves as input where a page already has a container.
const QString kBox = QStringLiteral("<div name=\"hidebox\" class=\"hidebox\">");

} // namespace

TEST(RewriteTest, PopupsAreNumberedAndCollectedIntoOneContainer)
{
    struct Case {
        const char* what;
        QString page;
        QString expected;
    };
    QString ten;
    QString tenNumbered;
    QString tenSpans;
    // Ids are upper-case hexadecimal without padding, so 1 to 9 look decimal and the tenth shows
    // the difference: i = 10 gives ppA, not pp10.
    for (int i = 1; i <= 10; ++i) {
        const QString n = QString::number(i);
        const QString id = QStringLiteral("pp") + QString::number(i, 16).toUpper();
        ten += Tip(n, QStringLiteral("p") + n);
        tenNumbered += NumberedTip(id, n);
        tenSpans += Span(id, QStringLiteral("p") + n);
    }
    // Tooltips are numbered before asterisks, wherever they stand. The page has the order *, a, b,
    // **, c: a, b and c take pp1 to pp3, so the leading * gets pp4 and ** gets pp5. The collected
    // spans follow the numbers, not the page order.
    const QString star4 = QStringLiteral("<a class=\"AsteriskReference\" puid=\"pp4\">*</a>");
    const QString star5 = QStringLiteral("<a class=\"AsteriskReference\" puid=\"pp5\">**</a>");
    // A page without popups must come back unchanged, with no empty container. In the last case
    // the popup span is never closed: the anchor still receives pp1, but its text stays in place
    // and the container is empty.
    const Case cases[] = {
        {"no popups", QStringLiteral("<html><body><p>x</p></body></html>"),
         QStringLiteral("<html><body><p>x</p></body></html>")},
        {"three tooltips, two asterisks",
         QStringLiteral("<html><body>") + Star(QStringLiteral("*"), QStringLiteral("s1")) + Tip(QStringLiteral("a"), QStringLiteral("1"))
             + Tip(QStringLiteral("b"), QStringLiteral("2")) + Star(QStringLiteral("**"), QStringLiteral("s2"))
             + Tip(QStringLiteral("c"), QStringLiteral("3")) + QStringLiteral("</body></html>"),
         QStringLiteral("<html><body>") + star4 + NumberedTip(QStringLiteral("pp1"), QStringLiteral("a"))
             + NumberedTip(QStringLiteral("pp2"), QStringLiteral("b")) + star5
             + NumberedTip(QStringLiteral("pp3"), QStringLiteral("c")) + kBox + Span(QStringLiteral("pp1"), QStringLiteral("1"))
             + Span(QStringLiteral("pp2"), QStringLiteral("2")) + Span(QStringLiteral("pp3"), QStringLiteral("3"))
             + Span(QStringLiteral("pp4"), QStringLiteral("s1")) + Span(QStringLiteral("pp5"), QStringLiteral("s2"))
             + QStringLiteral("</div></body></html>")},
        {"the tenth is ppA", QStringLiteral("<body>") + ten + QStringLiteral("</body></html>"),
         QStringLiteral("<body>") + tenNumbered + kBox + tenSpans + QStringLiteral("</div></body></html>")},
        {"no closing tags: they are added", QStringLiteral("<p>") + Tip(QStringLiteral("a"), QStringLiteral("1")),
         QStringLiteral("<p>") + NumberedTip(QStringLiteral("pp1"), QStringLiteral("a")) + kBox
             + Span(QStringLiteral("pp1"), QStringLiteral("1")) + QStringLiteral("</div></body></html>")},
        {"an existing container takes the new spans",
         QStringLiteral("<body>") + Tip(QStringLiteral("a"), QStringLiteral("1")) + kBox
             + QStringLiteral("<span>old</span></div></body></html>"),
         QStringLiteral("<body>") + NumberedTip(QStringLiteral("pp1"), QStringLiteral("a")) + kBox
             + QStringLiteral("<span>old</span>") + Span(QStringLiteral("pp1"), QStringLiteral("1"))
             + QStringLiteral("</div></body></html>")},
        {"an anchor without its popup span stays as written",
         QStringLiteral("<body><a class=\"tooltip\" href=\"#\">a<span class=\"popup\">open</body></html>"),
         QStringLiteral("<body><a class=\"tooltip\" href=\"#\" puid=\"pp1\">a<span class=\"popup\">open") + kBox
             + QStringLiteral("</div></body></html>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KesCollectPopups(c.page), c.expected) << c.what;
}

TEST(RewriteTest, EndOfTextMarkFollowsTheEndOfPageAnchor)
{
    struct Case {
        const char* what;
        QString page;
        QString expected;
    };
    // The order of preference shows here: behind the '>' of the tag holding the foleop id, else
    // before a lower-case </body>, else no mark at all.
    const Case cases[] = {
        {"after the end-of-page anchor, not before </body>",
         QStringLiteral("<body>a<a id=\"foleop\" />b</body>"),
         QStringLiteral("<body>a<a id=\"foleop\" />") + kMark + QStringLiteral("b</body>")},
        {"after the tag that holds the id", QStringLiteral("<body>a<p id=\"foleop\" class=\"x\">b</p></body>"),
         QStringLiteral("<body>a<p id=\"foleop\" class=\"x\">") + kMark + QStringLiteral("b</p></body>")},
        {"before </body>", QStringLiteral("<body>a</body>"), QStringLiteral("<body>a") + kMark + QStringLiteral("</body>")},
        {"the id with no '>' after it", QStringLiteral("<body>a</body> \"foleop\""),
         QStringLiteral("<body>a") + kMark + QStringLiteral("</body> \"foleop\"")},
        {"case matters: </BODY> is not found", QStringLiteral("<BODY>a</BODY>"), QStringLiteral("<BODY>a</BODY>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KesInsertEndOfTextMark(c.page), c.expected) << c.what;
}

// The last accepted key is split into two literals because a hex escape takes in every hex digit
// that follows; unsplit, the 400 would become part of \x84.
TEST(RewriteTest, ManualIdsAreTheKeysTheConverterInstalls)
{
    // Models with a blank, a plus or a letter outside ASCII are installed: their pages are served.
    for (const char* good : {"M1", "SH_A-080001ENG", "a.b", "_lxserver.css", "FV A100_A", "FV+200_A", "FV\xc3\x84" "400_A"})
        EXPECT_TRUE(KesIsManualIdSafe(QString::fromUtf8(good))) << good;
    // A single dot is accepted above, but two in a row are refused even inside a name, as in a..b.
    for (const char* bad : {"", "..", "a..b", "../x", "a/b", "a\\b", "a\r\nb", "<x>", "a;b"})
        EXPECT_FALSE(KesIsManualIdSafe(QString::fromUtf8(bad))) << bad;
    // One character over the limit must be refused, though M itself is an allowed character:
    // length alone decides.
    EXPECT_FALSE(KesIsManualIdSafe(QString(KES_MAX_MANUAL_KEY + 1, QLatin1Char('M'))));
}
