/*
 * Runs the auto-complete table against a database file made for each test. A stored text is kept
 * as typed and in a key form, under the number of the box it belongs to, and storing it again
 * raises its count. Completions come back ordered by that count. Some checks read or change the
 * file with SQL directly, to see what was really stored.
 */
#include "DbTestSupport.h"

#include "LxDBAutoCompleteDatabse.h"

#include <gtest/gtest.h>

namespace {

class LxDBAutoCompleteDatabseTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        db_ = std::make_unique<TLxDBAutoCompleteDatabse>(DbFile(QStringLiteral("fovacomp.osql")));
        // A fatal failure here keeps the test body from running without a table.
        ASSERT_TRUE(db_->CreateTables());
    }

    TLxDBAutoCompleteTable* Table() { return db_->GetTable(); }

    QStringList Completions(int filter, const QString& text, int max = 10)
    {
        // A null result and an empty one both come out as an empty list. The order is kept, since
        // the tests compare it.
        QStringList out;
        if (const auto found = Table()->FindComplate(filter, text, max)) {
            for (int i = 0; i < found->GetCount(); ++i)
                out << found->GetItem(i)->Text;
        }
        return out;
    }

    std::unique_ptr<TLxDBAutoCompleteDatabse> db_;
};

} // namespace

TEST_F(LxDBAutoCompleteDatabseTest, WordsOfATypedText)
{
    // The flag tells whether the last word is finished: a blank at the end makes it true, and so
    // does a text of blanks alone. The wide space U+3000 separates words too.
    bool complete = true;
    EXPECT_EQ(Table()->SplitWords(QStringLiteral("  motion\u3000contr"), complete), 2);
    EXPECT_FALSE(complete);
    EXPECT_EQ(Table()->GetWords().at(1).Typed, QStringLiteral("contr"));
    EXPECT_EQ(Table()->SplitWords(QStringLiteral("motion contr "), complete), 2);
    EXPECT_TRUE(complete);
    EXPECT_EQ(Table()->SplitWords(QStringLiteral("   "), complete), 0);
    EXPECT_TRUE(complete);

    QString typed, keys;
    // Both texts have single blanks between words, but only the key form evens out width: wide
    // letters and digits become narrow, narrow kana become wide.
    EXPECT_EQ(Table()->MakeWordTexts(QStringLiteral("ＡＢＣ\t１２  ｶﾅ"), typed, keys), 2);
    EXPECT_EQ(typed, QStringLiteral("ＡＢＣ１２ ｶﾅ")); // the tab is dropped, not a separator
    EXPECT_EQ(keys, QStringLiteral("ABC12 カナ"));
}

TEST_F(LxDBAutoCompleteDatabseTest, StoringCountsAndCompletionsFollowTheCount)
{
    const std::int32_t setup = Table()->InsertWord(1, QStringLiteral("motion controller setup"));
    ASSERT_GT(setup, 0);
    // Extra blanks do not make a new entry, so the same id comes back and the count rises to 2.
    // Another box number gets its own record, and a text of blanks gives -1.
    EXPECT_EQ(Table()->InsertWord(1, QStringLiteral(" motion  controller setup")), setup);
    EXPECT_EQ(QueryValue(db_->GetFileName(), QStringLiteral("SELECT ACP_COUNT FROM TBL_ACOMP WHERE ACP_ID=%1").arg(setup)),
              QStringLiteral("2"));
    const std::int32_t other = Table()->InsertWord(2, QStringLiteral("motion controller setup"));
    EXPECT_GT(other, setup);
    ASSERT_GT(Table()->InsertWord(1, QStringLiteral("motion control")), 0);
    EXPECT_EQ(Table()->InsertWord(1, QStringLiteral(" \u3000 ")), -1);

    EXPECT_EQ(Completions(1, QStringLiteral("motion contr")),
              (QStringList{QStringLiteral("motion controller setup"), QStringLiteral("motion control")}));
    EXPECT_EQ(Completions(1, QStringLiteral("motion ")), (QStringList{QStringLiteral("motion controller setup"),
                                                                       QStringLiteral("motion control")}));
    EXPECT_EQ(Completions(1, QStringLiteral("motion contr"), 1), (QStringList{QStringLiteral("motion controller setup")}));
    // The typed word comes first and the remaining words follow in their stored order. "motion
    // control" has no such word and drops out.
    EXPECT_EQ(Completions(1, QStringLiteral("setup ")), (QStringList{QStringLiteral("setup motion controller")}));
    EXPECT_TRUE(Completions(3, QStringLiteral("motion")).isEmpty());
    EXPECT_TRUE(Completions(1, QString()).isEmpty());

    const auto single = Table()->FindSingleComplate(1, QStringLiteral("CONT"), 10);
    ASSERT_TRUE(single);
    ASSERT_EQ(single->GetCount(), 2);
    EXPECT_EQ(single->GetItem(0)->Text, QStringLiteral("controller"));
    EXPECT_EQ(single->GetItem(1)->Text, QStringLiteral("control"));
}

TEST_F(LxDBAutoCompleteDatabseTest, SpecialCharactersCaseAndTheCountLimit)
{
    // In an SQL LIKE pattern "%" and "_" are wildcards, so without escaping, "50%_" would find
    // "50xyoff" as well. The apostrophe has to survive quoting.
    ASSERT_GT(Table()->InsertWord(1, QStringLiteral("50%_off $sale")), 0);
    ASSERT_GT(Table()->InsertWord(1, QStringLiteral("50xyoff it's")), 0);
    EXPECT_EQ(Completions(1, QStringLiteral("50%_")), (QStringList{QStringLiteral("50%_off $sale")}));
    EXPECT_EQ(Completions(1, QStringLiteral("50%_off $s")), (QStringList{QStringLiteral("50%_off $sale")}));
    EXPECT_EQ(Completions(1, QStringLiteral("50xyoff it'")), (QStringList{QStringLiteral("50xyoff it's")}));

    ASSERT_GT(Table()->InsertWord(4, QStringLiteral("Pump")), 0);
    ASSERT_GT(Table()->InsertWord(4, QStringLiteral("PUMP")), 0);
    EXPECT_EQ(Completions(4, QStringLiteral("pu")).size(), 1); // one candidate for both spellings

    const std::int32_t id = Table()->InsertWord(5, QStringLiteral("full"));
    // The count is set to the largest 32-bit integer directly. One more insert must leave it there
    // instead of overflowing, and still answer with the id.
    ASSERT_TRUE(RunSql(db_->GetFileName(), {QStringLiteral("UPDATE TBL_ACOMP SET ACP_COUNT=2147483647 WHERE ACP_ID=%1;").arg(id)}));
    EXPECT_EQ(Table()->InsertWord(5, QStringLiteral("full")), id);
    EXPECT_EQ(QueryValue(db_->GetFileName(), QStringLiteral("SELECT ACP_COUNT FROM TBL_ACOMP WHERE ACP_ID=%1").arg(id)),
              QStringLiteral("2147483647"));
}

TEST_F(LxDBAutoCompleteDatabseTest, DeletingASuggestionRemovesItsKeyFormInThatBox)
{
    const std::int32_t half = Table()->InsertWord(1, QStringLiteral("ABC"));
    // The wide spelling is a record of its own with a higher id. Deleting the narrow one removes
    // both from box 1, leaving only XYZ there, and box 2 keeps its ABC.
    ASSERT_GT(Table()->InsertWord(1, QStringLiteral("ＡＢＣ")), half); // same key form
    ASSERT_GT(Table()->InsertWord(2, QStringLiteral("ABC")), 0);
    ASSERT_GT(Table()->InsertWord(1, QStringLiteral("XYZ")), 0);
    EXPECT_TRUE(Table()->DeleteRecord(half));
    const QString file = db_->GetFileName();
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT count(*) FROM TBL_ACOMP WHERE ACP_FILTER=1")), QStringLiteral("1"));
    EXPECT_EQ(QueryValue(file, QStringLiteral("SELECT count(*) FROM TBL_ACOMP WHERE ACP_FILTER=2")), QStringLiteral("1"));
    EXPECT_FALSE(Table()->DeleteRecord(0));

    // CreateTables is not called for this file, so the search gives no result object. A failed
    // insert answers 0, unlike the -1 for blank text.
    TLxDBAutoCompleteDatabse missing(DbFile(QStringLiteral("none.osql")));
    EXPECT_FALSE(missing.GetTable()->FindComplate(1, QStringLiteral("wo"), 10));
    // A file without the table: storing fails, is logged and rolled back.
    EXPECT_EQ(missing.GetTable()->InsertWord(1, QStringLiteral("word")), 0);
    EXPECT_TRUE(LogHasQueryError(QStringLiteral("TLxDBAutoCompleteTable.InsertWord.1"), missing.GetFileName(),
                                 QStringLiteral("SELECT ACP_ID, ACP_COUNT FROM TBL_ACOMP WHERE ((ACP_FILTER=1)AND(ACP_TEXT='word'));")));
}
