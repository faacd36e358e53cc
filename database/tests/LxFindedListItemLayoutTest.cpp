/*
 * Checks how a text becomes a flagged, wrapped and drawn list item. Keyword groups are parsed from
 * an input, the layout marks matching characters and breaks lines in Measure, and Draw sends the
 * result to a canvas. The canvas here has fixed sizes and records its output, so widths, heights
 * and positions can be worked out by hand. Measure has to run before Draw, since it prepares the
 * text and flags that are drawn.
 */
#include "LxFindedListItemLayout.h"

#include <gtest/gtest.h>

namespace {

// Fixed metrics: every character 10 wide, text 12 high in a 14-high font; drawing is recorded.
class FixedCanvas : public TLxFindedTextCanvas {
public:
    // Width depends on the number of characters alone, so a line limit of 40 holds exactly four of
    // them, whatever the letters are.
    int TextWidth(const QString& Text) override { return 10 * int(Text.size()); }
    int TextHeight(const QString& Text) override { return 12; }
    int FontHeight() override { return 14; }
    void TextOut(int X, int Y, const QString& Text, std::uint32_t Color) override
    {
        drawn.append({X, Y, Text, Color});
    }
    struct Drawn {
        int x;
        int y;
        QString text;
        std::uint32_t color;
    };
    QList<Drawn> drawn;
};

// Parses in the constructor's body, after both members exist; ids is declared after groups and is
// passed to Parse, so the call could not move into the initialisation of groups.
class Groups {
public:
    Groups(const QString& Input, TLxSearchKindStatus Kind)
    {
        groups.Parse(nullptr, false, false, ids, QString(), Input, msksAND, Kind);
    }
    TLxExFindKeywordGroupCollection groups;
    QStringList ids;
};

// Gives one mark for each character of the displayed text, so an expected string can be laid under
// the text and compared by eye.
QString Highlighted(const TLxFindedListItemLayout& Layout)
{
    QString marks;
    for (int i = 0; i < Layout.DisplayText.size(); ++i)
        marks += (Layout.DisplayFlag(i) & TLxFindedListItemLayout::FlagHighlight) ? u'^' : u'.';
    return marks;
}

} // namespace

TEST(LxFindedListItemLayoutTest, MarkupWordsAreFlaggedIgnoringCaseAndWidth)
{
    Groups search(QStringLiteral("pump va?ve"), msksALL);
    TLxFindedListItemLayout layout;
    QString normalised;
    layout.BuildFlags(QStringLiteral("A \uFF30UMP and valve"), QString(), normalised, 0, true, false, nullptr,
                      &search.groups);
    EXPECT_EQ(normalised, QStringLiteral("A PUMP and valve"));
    int span = 0;
    // The flag array has FlagLead entries ahead of the text, so the P at text index 2 is found at
    // FlagLead + 2. The span runs from there to the end of the last match: 16 - 2 = 14.
    EXPECT_EQ(layout.FirstFlagged(span), TLxFindedListItemLayout::FlagLead + 2);
    EXPECT_EQ(span, 14);

    FixedCanvas canvas;
    TLxFindedLayoutSize size;
    layout.Measure(canvas, QStringLiteral("A PUMP and valve"), size, 0, true, false, 1000, nullptr, &search.groups,
                   QString());
    // The "?" stands for one character, so "va?ve" marks "valve". Sixteen characters of 10 give a
    // width of 160.
    EXPECT_EQ(Highlighted(layout), QStringLiteral("..^^^^.....^^^^^"));
    EXPECT_EQ(layout.LineCount, 1);
    EXPECT_EQ(size.Width, 160);
    EXPECT_EQ(size.Height, 16);

    // A command group takes the hit's keywords; blanks inside a command come back.
    Groups command(QStringLiteral("mov"), msksCMD);
    TLxFindedListItemLayout commandLayout;
    // The typed "mov" is not in the text; the marks come from the hit's keywords passed last.
    // U+007F stands for the blank inside "LD K1", so the five characters from index 4 are marked,
    // blank included.
    commandLayout.Measure(canvas, QStringLiteral("use LD K1 here"), size, 0, true, false, 1000, nullptr,
                          &command.groups, QStringLiteral("LD\u007FK1"));
    EXPECT_EQ(Highlighted(commandLayout), QStringLiteral("....^^^^^....."));
}

TEST(LxFindedListItemLayoutTest, TextWrapsAtTheWidthAndDrawsLineByLine)
{
    Groups search(QStringLiteral("cd"), msksALL);
    FixedCanvas canvas;
    TLxFindedListItemLayout layout;
    TLxFindedLayoutSize size;
    layout.Measure(canvas, QStringLiteral("abcdefghij"), size, 0, true, false, 40, nullptr, &search.groups, QString());
    // Ten characters at four per line give lines of 4, 4 and 2. Only the breaks at 4 and 8 carry
    // the line-start flag; the very first character does not.
    EXPECT_EQ(layout.LineCount, 3);
    EXPECT_EQ(size.Width, 40);
    EXPECT_EQ(size.Height, 2 + 3 * (14 + 2));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bool(layout.DisplayFlag(i) & TLxFindedListItemLayout::FlagLineStart), i == 4 || i == 8) << i;

    layout.Draw(canvas, 5, 0xFF, 0x00, 100);
    // Characters are drawn one at a time, so the index in the record is the index in the text. "c"
    // at index 2 gets the highlight colour; index 3 lies at 5 + 3 * 10 = 35, and each new line
    // returns to x 5 and goes 16 down.
    ASSERT_EQ(canvas.drawn.size(), 10);
    EXPECT_EQ(canvas.drawn.at(2).color, 0xFFu);
    EXPECT_EQ(canvas.drawn.at(1).color, 0x00u);
    EXPECT_EQ(canvas.drawn.at(3).x, 35);
    EXPECT_EQ(canvas.drawn.at(4).x, 5);
    EXPECT_EQ(canvas.drawn.at(4).y, 100 + 16);
    EXPECT_EQ(canvas.drawn.at(9).y, 100 + 32);

    // The same width is not measured again; another width is.
    layout.DisplayText += QLatin1Char('!');
    // The added "!" is a marker: had the text been laid out again, DisplayText would have been
    // rebuilt without it.
    layout.Measure(canvas, QStringLiteral("abcdefghij"), size, 0, true, false, 40, nullptr, &search.groups, QString());
    EXPECT_TRUE(layout.DisplayText.endsWith(u'!'));
    layout.Measure(canvas, QStringLiteral("abcdefghij"), size, 0, true, false, 200, nullptr, &search.groups, QString());
    EXPECT_EQ(layout.LineCount, 1);
    EXPECT_EQ(layout.DisplayFlag(4) & TLxFindedListItemLayout::FlagLineStart, 0);

    // An empty text only resets.
    layout.Measure(canvas, QString(), size, 0, true, false, 200, nullptr, &search.groups, QString());
    EXPECT_TRUE(layout.DisplayText.isEmpty());
    // The size still held values from the call before, so zeros show that it is written even for
    // an empty text.
    EXPECT_EQ(size.Width, 0);
    EXPECT_EQ(size.Height, 0);
}

TEST(LxFindedListItemLayoutTest, EllipsesCarryNoFlags)
{
    Groups search(QStringLiteral("cd"), msksALL);
    FixedCanvas canvas;
    TLxFindedListItemLayout layout;
    // Both ellipses must be set before Measure, which puts them into the displayed text. They
    // shift "cd" from index 2 to 5, and the flags must shift with it.
    layout.LeadingEllipsis = 1;
    layout.TrailingEllipsis = 1;
    TLxFindedLayoutSize size;
    layout.Measure(canvas, QStringLiteral("abcd"), size, 0, true, false, 1000, nullptr, &search.groups, QString());
    EXPECT_EQ(layout.DisplayText, QStringLiteral("...abcd..."));
    EXPECT_EQ(Highlighted(layout), QStringLiteral(".....^^..."));
}
