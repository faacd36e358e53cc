/*
 * Checks the collection that holds one item per manual and the selection it keeps for one or two
 * languages. Items enter through FindOrAdd and reach the selection only through
 * SelectForLanguages, which also keeps the counts for the main and the second language. Lookups go
 * by id or by model, and clearing the collection empties the selection as well.
 */
#include "LxReadAllManualCollection.h"

#include <gtest/gtest.h>

namespace {

// Derives the series and caption from the id, so a test can tell which call created an item.
TLxReadManualItem* Add(TLxReadAllManualCollection& all, std::intptr_t id, std::int32_t lang, const QString& key)
{
    return all.FindOrAdd(id, lang, QStringLiteral("\tS%1\t").arg(id), 2, QStringLiteral("Caption %1").arg(id), key, 0, 0);
}

} // namespace

TEST(LxReadAllManualCollectionTest, OneItemPerManualWithTheFirstRowsSeries)
{
    TLxReadAllManualCollection all;
    TLxReadManualItem* first = Add(all, 7, 0x409, QStringLiteral("AB123_C"));
    // The id is already known, so the item made by the first call comes back and the new series is
    // ignored. The model is the key up to its "_": "AB123_C" gives AB123.
    TLxReadManualItem* again = all.FindOrAdd(7, 0x409, QStringLiteral("\tOther\t"), 0, QString(), QStringLiteral("X"), 1, 1);
    EXPECT_EQ(again, first);
    EXPECT_EQ(all.GetCount(), 1);
    EXPECT_EQ(first->SeriesNames, QStringLiteral("\tS7\t"));
    EXPECT_EQ(first->Model, QStringLiteral("AB123"));
    EXPECT_EQ(all.FindById(7), first);
    EXPECT_EQ(all.FindById(0), nullptr);

    first->AddModelType(QStringLiteral("Wiring"));
    first->AddModelType(QStringLiteral("Safety"));
    // Whole entries are compared without regard to case: "WIRING" is a repeat, while "Wir" is kept
    // although "Wiring" begins with it.
    first->AddModelType(QStringLiteral("WIRING"));
    first->AddModelType(QStringLiteral("Wir"));
    EXPECT_EQ(first->ModelTypes, QStringLiteral("Wiring/Safety/Wir"));
}

TEST(LxReadAllManualCollectionTest, SelectionForOneLanguageOrAPair)
{
    struct Case {
        const char* name;
        TLxLanguageSelection languages;
        QList<std::intptr_t> selected;
        int main;
        int second;
    };
    // In the custom cases 0xF123 and 0xF005 both select manual 3, whose language is 0xF001, so
    // these values need not be equal to match.
    const QList<Case> cases = {
        {"english", KesSingleLanguageSelection(0x409), {1}, 1, 0},
        {"pair", KesMakeLanguageSelection(KesTwoLanguageId, 0x409, 0x411), {1, 2}, 1, 1},
        {"custom main", KesSingleLanguageSelection(0xF123), {3}, 1, 0},
        {"custom second", KesMakeLanguageSelection(KesTwoLanguageId, 0x411, 0xF005), {2, 3}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new collection for each case lets the counts start from zero.
        TLxReadAllManualCollection all;
        QList<TLxReadManualItem*> items = {Add(all, 1, 0x409, QStringLiteral("E1")), Add(all, 2, 0x411, QStringLiteral("J2")),
                                           Add(all, 3, 0xF001, QStringLiteral("C3")), Add(all, 4, 0x407, QStringLiteral("G4"))};
        for (TLxReadManualItem* item : items)
            all.SelectForLanguages(item, c.languages);
        EXPECT_FALSE(all.SelectForLanguages(nullptr, c.languages));
        QList<std::intptr_t> selected;
        for (int i = 0; i < all.GetSelection()->GetCount(); ++i)
            selected << all.GetSelection()->GetItem(i)->ManualId;
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(all.MainCount, c.main);
        EXPECT_EQ(all.SecondCount, c.second);
        // German (0x407) is in none of the selections, so manual 4 must stay out each time.
        EXPECT_EQ(items.at(3)->Selected, 0);
        EXPECT_EQ(all.GetSelection()->FindById(4), nullptr);
    }
}

TEST(LxReadAllManualCollectionTest, ModelLookupUseCountsAndClear)
{
    TLxReadAllManualCollection all;
    TLxReadManualItem* item = Add(all, 5, 0x409, QStringLiteral("AB123_C"));
    // The text is cut at the first "-" or "_" and compared without regard to case. "-AB123" leaves
    // nothing before its "-", and "AB12" is only the beginning of a model, so neither is found.
    EXPECT_EQ(all.FindByModel(QStringLiteral("ab123-0042-1")), item);
    EXPECT_EQ(all.FindByModel(QStringLiteral("AB123_D")), item);
    EXPECT_EQ(all.FindByModel(QStringLiteral("-AB123")), nullptr);
    EXPECT_EQ(all.FindByModel(QStringLiteral("AB12")), nullptr);

    all.SelectForLanguages(item, KesSingleLanguageSelection(0x409));
    item->UseCount = 3;
    // Cleared by hand, so that the 1 checked below can only come from ResetUseCounts. The reset
    // works on the selection, which is why the item is selected first.
    all.GetSelection()->NeedsRefresh = 0;
    all.GetSelection()->ResetUseCounts();
    EXPECT_EQ(item->UseCount, 0);
    EXPECT_EQ(all.GetSelection()->NeedsRefresh, 1);

    all.Clear();
    EXPECT_EQ(all.GetCount(), 0);
    EXPECT_EQ(all.GetSelection()->GetCount(), 0);
    EXPECT_EQ(all.MainCount, 0);
}
