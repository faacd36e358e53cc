/*
 * Checks a breadcrumb bar on a shown form: how its text becomes levels, how they are placed and
 * shortened, and what a click reports. Setting the crumbs builds the items; setting the bounds
 * fits them again, which changes the shown text, width and visibility of a level but leaves its
 * full caption alone. Expected positions are computed with the bar's own text measure, so they
 * hold for whatever font is present.
 */
#include "FolvaneTest.h"

#include "kesLxBreadCrumb.h"

#include "VclForms.h"
#include "VclMessages.h"

#include <QImage>

using namespace vcl;

namespace {

// Takes captions and links in turn; a last caption without a link is dropped. {"A", "a", "B", "b"}
// gives A TAB a CR B TAB b.
QString Crumbs(const QStringList& parts)
{
    // caption TAB link CR for each level; the last CR left off.
    QString text;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // A level adds at least its tab, so the text is empty only before the first one, even if
        // that caption is empty.
        if (!text.isEmpty())
            text += u'\r';
        text += parts[i] + u'\t' + parts[i + 1];
    }
    return text;
}

struct Bar {
    // Has to stay declared before bar: members are initialised in this order, and the bar's
    // constructor is given the form as its owner.
    TForm form{nullptr};
    TLxBreadCrumb* bar = new TLxBreadCrumb(&form);
    Bar(int width)
    {
        form.SetBounds(0, 0, 900, 100);
        bar->SetParent(&form);
        bar->SetBounds(0, 0, width, 24);
        form.Show();
    }
    // Pass true for a level's caption and false for a separator, as the two are measured
    // differently.
    int Width(const QString& text, bool caption) { return bar->MeasureText(text, caption); }
};

} // namespace

TEST_F(FolvaneTest, BreadCrumbParsesItsLevelsAndSkipsEmptyCaptions)
{
    Bar b(800);
    TLxBreadCrumb* bar = b.bar;
    bar->SetCrumbs(QString());
    EXPECT_EQ(bar->Items()->GetCount(), 0);

    // The second level has a link but no caption and is skipped without leaving a gap: "Chapter 2"
    // gets index 1. The last one ends in a tab, so its link is empty.
    bar->SetCrumbs(QStringLiteral("Manual\tM-1\r\tgone\rChapter 2\tM-1-2\rSection\t"));
    ASSERT_EQ(bar->Items()->GetCount(), 3);
    struct Want {
        const char16_t* caption;
        const char16_t* link;
    } want[] = {{u"Manual", u"M-1"}, {u"Chapter 2", u"M-1-2"}, {u"Section", u""}};
    for (int i = 0; i < 3; ++i) {
        TLxBreadCrumbItem* item = bar->Items()->Items(i);
        EXPECT_EQ(item->Index, i);
        EXPECT_EQ(item->Caption, QString::fromUtf16(want[i].caption));
        EXPECT_EQ(item->Link, QString::fromUtf16(want[i].link));
        // A separator belongs to the level after it, so the first level has none.
        EXPECT_EQ(item->Separator() != nullptr, i > 0);
        EXPECT_EQ(item->Button()->GetCaption(), item->Caption);
        EXPECT_EQ(item->Button()->Hint, item->Caption);
    }
    EXPECT_EQ(bar->Items()->Items(1)->Separator()->GetCaption(), QStringLiteral(" > "));
    // Laid out from the left: separator, then button, each as wide as its text.
    TLxBreadCrumbItem* second = bar->Items()->Items(1);
    const int first = b.Width(QStringLiteral("Manual"), true);
    EXPECT_EQ(bar->Items()->Items(0)->Button()->GetLeft(), 0);
    EXPECT_EQ(bar->Items()->Items(0)->Button()->GetWidth(), first);
    EXPECT_EQ(second->Separator()->GetLeft(), first);
    // If "Manual" were 50 wide and the separator 15, the separator would start at 50 and this
    // button at 65.
    EXPECT_EQ(second->Button()->GetLeft(), first + b.Width(QStringLiteral(" > "), false));
    EXPECT_EQ(second->Button()->GetColor(), TColor(0x333333));
    EXPECT_EQ(second->Button()->GetBaseColor(), TColor(0xC6C6C6));

    // The same text again rebuilds nothing.
    TLxBreadCrumbItem* kept = bar->Items()->Items(0);
    bar->SetCrumbs(bar->GetCrumbs());
    EXPECT_EQ(bar->Items()->Items(0), kept);
    // A text without a tab makes one level whose link is empty.
    bar->SetCrumbs(QStringLiteral("Only"));
    ASSERT_EQ(bar->Items()->GetCount(), 1);
    EXPECT_EQ(bar->Items()->Items(0)->Link, QString());
}

TEST_F(FolvaneTest, BreadCrumbShortensWideLevelsAndHidesWhatDoesNotFit)
{
    Bar b(900);
    TLxBreadCrumb* bar = b.bar;
    const QString longOne = QStringLiteral("Installation and first start of the unit");
    const QString longTwo = QStringLiteral("Replacing the filter cartridge step by step");
    bar->SetCrumbs(Crumbs({QStringLiteral("Guide"), QStringLiteral("g"), longOne, QStringLiteral("i"), longTwo,
                           QStringLiteral("r")}));
    // Looks the item up on each call, because setting new crumbs replaces the items and a stored
    // pointer would not survive that.
    auto item = [&](int i) { return bar->Items()->Items(i); };
    EXPECT_EQ(item(1)->DisplayText, longOne);
    EXPECT_EQ(item(2)->DisplayText, longTwo);

    // Narrower: only the levels wider than their share are cut, each to fit its share.
    const int sep = b.Width(QStringLiteral(" > "), false);
    // Leaves exactly 240 for the two long levels once both separators and the uncut "Guide" are
    // taken off, so the share of each is 120.
    const int width = 2 * sep + b.Width(QStringLiteral("Guide"), true) + 2 * 120;
    bar->SetBounds(0, 0, width, 24);
    EXPECT_EQ(item(0)->DisplayText, QStringLiteral("Guide"));
    for (int i : {1, 2}) {
        const QString shown = item(i)->DisplayText;
        ASSERT_TRUE(shown.endsWith(QLatin1String("..."))) << i;
        // Without its three dots the shown text must be a beginning of the caption.
        EXPECT_TRUE(item(i)->Caption.startsWith(shown.chopped(3)));
        EXPECT_LE(item(i)->ButtonWidth, 120);
        // The button is as wide as the cut text, which may be less than its share.
        EXPECT_EQ(item(i)->ButtonWidth, b.Width(shown, true));
        EXPECT_EQ(item(i)->Button()->GetCaption(), shown);
        EXPECT_TRUE(item(i)->Button()->GetVisible());
    }
    EXPECT_EQ(item(1)->Caption, longOne) << "the full caption stays";

    // Very narrow: captions stop at 10 characters; what starts beyond the edge is hidden.
    bar->SetBounds(0, 0, 60, 24);
    EXPECT_EQ(item(1)->DisplayText, longOne.left(10) + QStringLiteral("..."));
    const int guide = b.Width(QStringLiteral("Guide"), true);
    EXPECT_TRUE(item(0)->Button()->GetVisible());
    // The outcome depends on the font, so it is computed: the second level starts where "Guide"
    // ends. Its separator and button are shown or hidden together, judged by that start.
    EXPECT_EQ(item(1)->Button()->GetVisible(), guide < 60);
    EXPECT_EQ(item(1)->Separator()->GetVisible(), guide < 60);
    EXPECT_FALSE(item(2)->Button()->GetVisible());
    EXPECT_FALSE(item(2)->Separator()->GetVisible());

    // A short caption is never cut, even when it does not fit.
    bar->SetCrumbs(Crumbs({QStringLiteral("ABCDEFGHIJ"), QStringLiteral("a"), QStringLiteral("KLMNOPQRST"),
                           QStringLiteral("k")}));
    bar->SetBounds(0, 0, 30, 24);
    // Exactly ten characters, the length at which shortening stops.
    EXPECT_EQ(item(0)->DisplayText, QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(item(0)->ButtonWidth, b.Width(QStringLiteral("ABCDEFGHIJ"), true));
    EXPECT_FALSE(item(1)->Button()->GetVisible());

    // Wide again: the full captions are back.
    bar->SetCrumbs(Crumbs({QStringLiteral("Guide"), QStringLiteral("g"), longOne, QStringLiteral("i")}));
    bar->SetBounds(0, 0, 60, 24);
    // The narrow width before this one cut the caption, so the full text can only come back if it
    // is worked out from Caption again.
    bar->SetBounds(0, 0, 900, 24);
    EXPECT_EQ(item(1)->DisplayText, longOne);
    EXPECT_TRUE(item(1)->Button()->GetVisible());
}

TEST_F(FolvaneTest, BreadCrumbReportsTheClickedLevel)
{
    Bar b(600);
    TLxBreadCrumb* bar = b.bar;
    bar->SetCrumbs(Crumbs({QStringLiteral("Manual"), QStringLiteral("M-1"), QStringLiteral("Chapter"),
                           QStringLiteral("M-1-3")}));
    QList<std::pair<int, QString>> clicks;
    bar->OnClickItem = [&](TObject* sender, TLxBreadCrumbItem* item) {
        // The sender is the bar, not the link button that received the mouse messages.
        EXPECT_EQ(sender, bar);
        clicks << std::make_pair(item->Index, item->Link);
    };
    for (int i : {0, 1}) {
        TOstLinkButton* button = bar->Items()->Items(i)->Button();
        // A click takes both messages at a point inside the button; the key state is 0 on release
        // because the left button is no longer down.
        button->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(2, 2));
        button->Perform(WM_LBUTTONUP, 0, PointToLParam(2, 2));
    }
    EXPECT_EQ(clicks, (QList<std::pair<int, QString>>{{0, QStringLiteral("M-1")}, {1, QStringLiteral("M-1-3")}}));
}
