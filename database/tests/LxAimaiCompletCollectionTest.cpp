/*
 * Exercises the fuzzy word dictionary and the expansion of search words into variants, from
 * loading and matching to editing and saving. The tests write small XML lists under the test root
 * or add words directly, then compare exact variants, item positions and file bytes. The positions
 * rest on the built-in groups: ten words in five rows come first when they are loaded, so row 0 of
 * a file becomes row 5 and its first word item 10. The saving tests also settle when a file on
 * disk may be replaced.
 */
#include "FolvaneTest.h"

#include "LxAimaiCompletCollection.h"
#include "OstRegUtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class LxAimaiCompletCollectionTest : public FolvaneTest {
protected:
    QString File(const QString& Name) const { return Root() + QStringLiteral("/fuzzy/") + Name; }

    // Wraps Items in the byte order mark, header and root element of a list file. Items must bring
    // their own line breaks.
    static QByteArray List(const QByteArray& Items)
    {
        return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<fuzzy fid=\"x\">\r\n" + Items
            + "</fuzzy>\r\n";
    }

    void Write(const QString& Path, const QByteArray& Bytes)
    {
        QDir().mkpath(QFileInfo(Path).path());
        WriteFile(Path, Bytes);
    }

    // Also checks that the returned count agrees with Variants. The list belongs to Words, so the
    // copy returned here outlives the next expansion.
    static QStringList Expand(TLxAimaiWordCollection& Words, const QString& Word, bool UseDictionary)
    {
        const int count = Words.Expand(Word, UseDictionary);
        EXPECT_EQ(count, Words.Variants.size());
        return Words.Variants;
    }
};

TEST_F(LxAimaiCompletCollectionTest, BuiltInGroupsAloneExpandSymbols)
{
    TLxAimaiWordCollection words;
    // There is no file to read, hence the false, yet the built-in groups are in place afterwards.
    EXPECT_FALSE(words.GetDictionary()->LoadFromFile(QString(), true));
    EXPECT_EQ(words.GetDictionary()->BuiltInCount, 10);
    EXPECT_EQ(words.GetDictionary()->RowCount, 5);

    EXPECT_EQ(Expand(words, QStringLiteral("A&B"), false), QStringList{QStringLiteral("A\uFF06B")});
    // A word with a wildcard comes first as it stands.
    EXPECT_EQ(Expand(words, QStringLiteral("\\1*"), false),
              (QStringList{QStringLiteral("\\1*"), QStringLiteral("\u00A51*")}));
    EXPECT_TRUE(Expand(words, QStringLiteral("plain"), true).isEmpty());
    EXPECT_EQ(Expand(words, QString(), true).size(), 0);

    // Without the built-in groups nothing is filed for matching.
    TLxAimaiWordCollection bare;
    bare.GetDictionary()->LoadFromFile(QString(), false);
    EXPECT_EQ(Expand(bare, QStringLiteral("A&B"), true).size(), 0);
}

TEST_F(LxAimaiCompletCollectionTest, DictionaryGroupsExpandWithTheDictionaryOnly)
{
    // The items try loose input: an upper-case tag, a missing column, a column that is no number,
    // an empty text, and row 2 split by a word of row 3.
    Write(File(QStringLiteral("0409.xml")),
          List("<item col=\"0\" row=\"0\" text=\"color\" />\r\n<item col=\"1\" row=\"0\" text=\"colour\" />\r\n"
               "<ITEM col=\"0\" row=\"1\" text=\"gray\" />\r\n<item col=\"1\" row=\"1\" text=\"grey\" />\r\n"
               "<item row=\"2\" text=\"aa\" />\r\n<item col=\"0\" row=\"3\" text=\"bb\" />\r\n"
               "<item col=\"1\" row=\"2\" text=\"cc\" />\r\n<item col=\"x\" row=\"4\" text=\"\" />\r\n"));
    TLxAimaiWordCollection words;
    TLxAimaiCompletCollection* dictionary = words.GetDictionary();
    ASSERT_TRUE(dictionary->LoadFromFile(File(QStringLiteral("0409.xml")), true));
    // Ten built-in words and the eight of the file; even the one with the unreadable column and
    // empty text is kept.
    ASSERT_EQ(dictionary->GetCount(), 18);
    EXPECT_EQ(dictionary->GetItem(10)->Row, 5);
    EXPECT_EQ(dictionary->GetItem(10)->Kind, 0);
    // "aa" has no column in the file and is read as column 0.
    EXPECT_EQ(dictionary->GetItem(14)->Col, 0);
    EXPECT_EQ(dictionary->GetItem(17)->GetText(), QString());
    EXPECT_EQ(dictionary->RowCount, 10);
    EXPECT_EQ(dictionary->ColumnCount, 2);

    // Two spellings for each of two words give four combinations, less the search word itself.
    EXPECT_EQ(Expand(words, QStringLiteral("color gray"), true),
              (QStringList{QStringLiteral("color grey"), QStringLiteral("colour gray"), QStringLiteral("colour grey")}));
    EXPECT_TRUE(Expand(words, QStringLiteral("color gray"), false).isEmpty());
    // The parts come from the half-width, trimmed word; the word itself is left out.
    EXPECT_EQ(Expand(words, QStringLiteral(" \uFF43olor&"), true).size(), 4);
    // A group stored apart offers only the run that holds the matched word.
    EXPECT_TRUE(Expand(words, QStringLiteral("aa"), true).isEmpty());
    // "aa" is item 14 and "cc" item 16, with "bb" of another row between them, so neither finds
    // the other.
    EXPECT_TRUE(Expand(words, QStringLiteral("cc"), true).isEmpty());

    EXPECT_EQ(dictionary->FindByText(QStringLiteral("GREY")), dictionary->GetItem(13));
    EXPECT_EQ(dictionary->FindByText(QString()), nullptr);
    EXPECT_EQ(dictionary->GetCellIndex(1, 6), 13);
    EXPECT_EQ(dictionary->GetCellIndex(1, 7), -1); // not next to its row
    EXPECT_EQ(dictionary->GetCellIndex(-1, 6), -1);
    EXPECT_EQ(dictionary->FirstIndexOfRow(8), 15);
    EXPECT_EQ(dictionary->GetCellWord(0, 99), nullptr);
}

TEST_F(LxAimaiCompletCollectionTest, ExpansionOfHostileWordsEnds)
{
    TLxAimaiWordCollection words;
    words.GetDictionary()->LoadFromFile(QString(), true);
    // An empty word matches without using up any text, so an expansion that did not guard against
    // it would never move on.
    words.GetDictionary()->AddWord(0, 9, QString(), true, 0);
    EXPECT_TRUE(Expand(words, QStringLiteral("abc"), true).isEmpty());
    // A deleted word leaves the matching list, and its group's later words move up.
    words.GetDictionary()->Delete(0);
    // Ten built-in words plus the empty one, less the deleted one.
    EXPECT_EQ(words.GetDictionary()->GetSortedWords()->GetCount(), 10);
    EXPECT_EQ(Expand(words, QStringLiteral("A&B"), false), QStringList{QStringLiteral("A\uFF06B")});
    // Twenty parts of two words each would give a million variants; the first of the
    // combinations tried is the search word itself.
    EXPECT_EQ(Expand(words, QString(20, u'&'), true).size(), LxAimaiMaxVariants - 1);
}

TEST_F(LxAimaiCompletCollectionTest, WordsThatFoldAlikeAreTriedOnce)
{
    TLxAimaiWordCollection words;
    for (const char* text : {"a", "A", "a", "b"})
        words.GetDictionary()->AddWord(0, 0, QString::fromLatin1(text), true, 0);
    // "a", "A" and "a" count as one spelling beside "b", so "ab" has four combinations, and the
    // search word is left out.
    EXPECT_EQ(Expand(words, QStringLiteral("ab"), true),
              (QStringList{QStringLiteral("aa"), QStringLiteral("ba"), QStringLiteral("bb")}));

    // "a", "A" and "a" again: twenty letters would try 3^20 combinations that all fold
    // to the search word itself (billions of them: the test would run into its time-out).
    words.GetDictionary()->Delete(3);
    EXPECT_TRUE(Expand(words, QString(20, u'a'), true).isEmpty());
}

TEST_F(LxAimaiCompletCollectionTest, CellsOutsideASaneRangeAreNotRead)
{
    const QString file = File(QStringLiteral("0409.xml"));
    // The first two cells lie at the largest 32-bit integer, where a count of one more would
    // overflow.
    Write(file, List("<item col=\"2147483647\" row=\"0\" text=\"far\" />\r\n"
                     "<item col=\"0\" row=\"2147483647\" text=\"deep\" />\r\n"
                     "<item col=\"-5\" row=\"1\" text=\"before\" />\r\n"
                     "<item col=\"1\" row=\"2\" text=\"kept\" />\r\n"));
    TLxAimaiCompletCollection dictionary;
    ASSERT_TRUE(dictionary.LoadFromFile(file, true));
    ASSERT_EQ(dictionary.GetCount(), dictionary.BuiltInCount + 1);
    EXPECT_EQ(dictionary.GetItem(dictionary.BuiltInCount)->GetText(), QStringLiteral("kept"));
    EXPECT_EQ(dictionary.ColumnCount, 2);
    // "kept" stands in row 2 of the file, thus row 7 after the five built-in rows, which makes
    // eight. The refused cells have not raised either count.
    EXPECT_EQ(dictionary.RowCount, 8);
}

TEST_F(LxAimaiCompletCollectionTest, InsertWordAtFillsFreeCellsOfAGroup)
{
    TLxAimaiCompletCollection dictionary;
    TLxAimaiItem* a = dictionary.AddWord(0, 0, QStringLiteral("a"), false, 0);
    dictionary.AddWord(0, 1, QStringLiteral("b"), false, 0);
    TLxAimaiItem source(nullptr);
    source.SetText(QStringLiteral("a2"));

    EXPECT_EQ(dictionary.InsertWordAt(6, 0, &source), nullptr);
    // The cell at column 0 of row 0 already holds "a", and a taken cell is not overwritten.
    EXPECT_EQ(dictionary.InsertWordAt(0, 0, &source), nullptr);
    TLxAimaiItem* inserted = dictionary.InsertWordAt(1, 0, &source);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(dictionary.GetItem(1), inserted);
    EXPECT_EQ(inserted->Kind, 1);
    EXPECT_EQ(inserted->GetText(), QStringLiteral("a2"));
    // "b" moved from position 1 to 2, and its stored Index must move with it.
    EXPECT_EQ(dictionary.GetItem(2)->Index, 2);
    EXPECT_EQ(dictionary.GetCellWord(1, 0), inserted);
    EXPECT_EQ(dictionary.GetCellWord(0, 0), a);
    // The words were added without being filed for matching, and inserting one does not file it
    // either.
    EXPECT_EQ(dictionary.GetSortedWords()->GetCount(), 0);
    // No neighbour to the left: appended.
    TLxAimaiItem* appended = dictionary.InsertWordAt(3, 7, &source);
    EXPECT_EQ(appended, dictionary.GetItem(3));
    EXPECT_EQ(dictionary.ColumnCount, 4);
}

TEST_F(LxAimaiCompletCollectionTest, SavesTheFileFormatAndLoadsItBack)
{
    const QString file = File(QStringLiteral("sub/0411.xml"));
    TLxAimaiCompletCollection dictionary;
    dictionary.AddWord(0, 0, QStringLiteral("R&D"), false, 0);
    dictionary.AddWord(1, 0, QStringLiteral("\"q\" <x>"), false, 0);
    // The test does not create the folder "sub", so saving has to.
    ASSERT_TRUE(dictionary.SaveToFile(file));

    const QByteArray bytes = ReadFile(file);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<fuzzy fid=\""));
    // The start and end are compared apart because the fid value between them is not fixed by the
    // test.
    EXPECT_TRUE(bytes.endsWith("\">\r\n<item col=\"0\" row=\"0\" text=\"R&amp;D\" />\r\n"
                               "<item col=\"1\" row=\"0\" text=\"&quot;q&quot; &lt;x&gt;\" />\r\n</fuzzy>\r\n"))
        << bytes.constData();
    // Saving must leave no temporary or backup file beside the list.
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files), QStringList{QStringLiteral("0411.xml")});

    TLxAimaiCompletCollection loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file, false));
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetItem(0)->GetText(), QStringLiteral("R&D"));
    EXPECT_EQ(loaded.GetItem(1)->GetText(), QStringLiteral("\"q\" <x>"));
    EXPECT_EQ(loaded.GetItem(1)->Col, 1);
    EXPECT_EQ(loaded.BuiltInCount, 0);

    // An empty dictionary writes an empty list over a readable one.
    loaded.Clear();
    ASSERT_TRUE(loaded.SaveToFile(file));
    EXPECT_TRUE(ReadFile(file).endsWith("\">\r\n</fuzzy>\r\n"));
    EXPECT_FALSE(loaded.SaveToFile(QString()));
}

TEST_F(LxAimaiCompletCollectionTest, ADamagedListIsKeptAsideAndAListThatWasNotReadIsNeverOverwritten)
{
    const QString file = File(QStringLiteral("0409.xml"));
    // The second pass runs with the ".bak" of the first still there, so the backup has to replace
    // an older one.
    for (const QByteArray& damaged : {QByteArray("<item col=\"0\" row=\"0\" text=\"keep\" />"), QByteArray()}) {
        Write(file, damaged);
        TLxAimaiCompletCollection dictionary;
        EXPECT_FALSE(dictionary.LoadFromFile(file, false));
        dictionary.AddWord(0, 0, QStringLiteral("new"), false, 0);
        ASSERT_TRUE(dictionary.SaveToFile(file)) << damaged.constData();
        EXPECT_EQ(ReadFile(file + QStringLiteral(".bak")), damaged);
        TLxAimaiCompletCollection reread;
        ASSERT_TRUE(reread.LoadFromFile(file, false));
        ASSERT_EQ(reread.GetCount(), 1);
        EXPECT_EQ(reread.GetItem(0)->GetText(), QStringLiteral("new"));
    }

    // A list that another PC wrote after this dictionary failed to read the file holds
    // words this dictionary never saw: it is not replaced.
    Write(file, "damaged");
    TLxAimaiCompletCollection dictionary;
    EXPECT_FALSE(dictionary.LoadFromFile(file, false));
    const QByteArray good = List("<item col=\"0\" row=\"0\" text=\"keep\" />\r\n");
    Write(file, good);
    dictionary.AddWord(0, 0, QStringLiteral("new"), false, 0);
    // What counts is the file as it is now, not as it was when loading failed: it has become
    // readable, so saving is refused and the bytes stay.
    EXPECT_FALSE(dictionary.SaveToFile(file));
    EXPECT_EQ(ReadFile(file), good);

    // Once the list has been read, its words are in the dictionary and saving is allowed again.
    // The two words read back show that "keep" survived.
    ASSERT_TRUE(dictionary.LoadFromFile(file, false));
    dictionary.AddWord(1, 0, QStringLiteral("new"), false, 0);
    ASSERT_TRUE(dictionary.SaveToFile(file));
    TLxAimaiCompletCollection reread;
    ASSERT_TRUE(reread.LoadFromFile(file, false));
    EXPECT_EQ(reread.GetCount(), 2);
}

TEST_F(LxAimaiCompletCollectionTest, AMissingListIsTakenFromTheInstalledViewer)
{
    // The registry names the program file, and the list is looked for in the "fuzzy" folder beside
    // it.
    const QString program = Root() + QStringLiteral("/app/lxreader");
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\HARVENKO\\Folvane Viewer"),
                                  QStringLiteral("AppMain"), program));
    Write(Root() + QStringLiteral("/app/fuzzy/0411.xml"), List("<item col=\"0\" row=\"0\" text=\"x\" />\r\n"));

    TLxAimaiCompletCollection dictionary;
    ASSERT_TRUE(dictionary.LoadFromFile(File(QStringLiteral("0411.xml")), false));
    EXPECT_EQ(dictionary.GetCount(), 1);
    EXPECT_FALSE(dictionary.LoadFromFile(File(QStringLiteral("0409.xml")), false));
    // This list is in neither place. The failed load also drops the word loaded before, so a
    // dictionary never keeps the words of another list.
    EXPECT_EQ(dictionary.GetCount(), 0);
}

} // namespace
