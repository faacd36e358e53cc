/*
 * Remembers search texts in one SQLite table and offers completions from it. InsertWord splits a
 * text into words, stores it both as typed and in key form, and counts repeats; the two finders
 * turn the input into LIKE terms against both columns and build candidates from the rows found.
 * Typed words and keys are joined in the same order with single blanks, and Candidate relies on
 * that to pair them by position. SplitWords leaves its result in FWords, which its callers then
 * read, so a new split replaces the words of the one before.
 */
#include "LxDBAutoCompleteDatabse.h"

#include "IndexQuery.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"

#include <algorithm>
#include <limits>

namespace {

const QString kTableName = QStringLiteral("TBL_ACOMP");
const QString kBlank = QStringLiteral(" ");
constexpr int kHalfWidthKatakanaClass = 8;

// The literal part of Pattern must already have gone through KesEscapeLikeText before the %
// wildcards were added; $ is the escape character named to SQLite. The outer parentheses let terms
// be chained with OR and AND without blanks.
QString Like(const QString& Column, const QString& Pattern)
{
    return QLatin1Char('(') + Column + QStringLiteral(" LIKE ") + OstQuoteText(Pattern) + QStringLiteral(" ESCAPE ")
           + OstQuoteText(QStringLiteral("$")) + QLatin1Char(')');
}

// A complete word somewhere in the stored text, or the start of one of its words.
QString WordTerm(const QString& Column, const QString& Word, bool Finished)
{
    const QString w = KesEscapeLikeText(Word);
    // A finished word needs a blank on at least one side: oil finds "oil pump", "change oil" and
    // "the oil pump", but neither "oils" nor the bare text "oil", which has nothing to add.
    if (Finished)
        return QStringLiteral("(") + Like(Column, w + QStringLiteral(" %")) + QStringLiteral("OR")
               + Like(Column, QStringLiteral("% ") + w) + QStringLiteral("OR")
               + Like(Column, QStringLiteral("% ") + w + QStringLiteral(" %")) + QLatin1Char(')');
    // The word still being typed has to stand at a word start: pu finds "pump" and "oil pump" but
    // not "input".
    return QStringLiteral("(") + Like(Column, w + QStringLiteral("%")) + QStringLiteral("OR")
           + Like(Column, QStringLiteral("% ") + w + QStringLiteral("%")) + QLatin1Char(')');
}

QStringList Tokens(const QString& Text)
{
    return Text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Both sides are lowered first because a locale-aware comparison by itself may tell upper from
// lower case.
bool SameText(const QString& A, const QString& B)
{
    return A.toLower().localeAwareCompare(B.toLower()) == 0;
}

// Stops once MaxCount candidates are held (MaxCount above 0).
bool Collect(std::unique_ptr<TLxDBAutoCompleteCollection>& Collection, const QString& Text, std::intptr_t Data,
             const QString& Candidate, int MaxCount)
{
    // An empty candidate is passed over and the reading goes on with the next row.
    if (Candidate.isEmpty())
        return true;
    // Made with the first candidate, so a search without one leaves the pointer null, which is how
    // the finders report that nothing was found.
    if (!Collection) {
        Collection = std::make_unique<TLxDBAutoCompleteCollection>();
        Collection->Text = Text;
    }
    Collection->AddUnique(Data, Candidate);
    // A duplicate refused by AddUnique does not raise the count, so MaxCount limits distinct
    // candidates, not rows read.
    return MaxCount <= 0 || Collection->GetCount() < MaxCount;
}

} // namespace

QString KesAutoCompleteKeyForm(const QString& Word)
{
    // Everything is narrowed first and katakana alone widened again, so input of either width ends
    // in the same key.
    return OstFoldToFullWidth(KesToHalfWidthText(Word), kHalfWidthKatakanaClass);
}

TLxDBAutoCompleteRecord* TLxDBAutoCompleteCollection::AddUnique(std::intptr_t Data, const QString& AText)
{
    if (AText.isEmpty())
        return nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        if (SameText(GetItem(i)->Text, AText))
            return nullptr;
    }
    auto* record = new TLxDBAutoCompleteRecord;
    record->Data = Data;
    record->Text = AText;
    Add(record);
    return record;
}

// ---------------------------------------------------------------------------------

int TLxDBAutoCompleteTable::SplitWords(const QString& Text, bool& LastWordComplete)
{
    FWords.clear();
    QString text = Text;
    // The ideographic space separates words like a blank; once it is replaced, the tests below
    // need to know one separator.
    text.replace(QChar(0x3000), QLatin1Char(' '));
    QString word;
    const auto finish = [&] {
        if (!word.isEmpty())
            FWords.append({KesAutoCompleteKeyForm(word), word});
        word.clear();
    };
    // Characters below 0x20 are dropped without ending the word, so a tab between ab and cd gives
    // the single word abcd.
    for (const QChar c : text) {
        if (c == QLatin1Char(' '))
            finish();
        else if (c.unicode() >= 0x20)
            word += c;
    }
    finish();
    // A trailing blank closes the last word: "oil pu" leaves pu open, "oil pu " does not. Without
    // words nothing is open, so the flag is true.
    LastWordComplete = FWords.isEmpty() || text.endsWith(QLatin1Char(' '));
    return int(FWords.size());
}

// Runs of blanks collapse on the way: "oil   pump " becomes "oil pump", so texts that differ just
// in spacing share a row.
int TLxDBAutoCompleteTable::MakeWordTexts(const QString& Text, QString& Typed, QString& Keys)
{
    bool lastComplete = false;
    const int count = SplitWords(Text, lastComplete);
    QStringList typed;
    QStringList keys;
    for (const TWord& word : FWords) {
        typed << word.Typed;
        keys << word.Key;
    }
    Typed = typed.join(kBlank);
    Keys = keys.join(kBlank);
    return count;
}

// Returns Text with the missing words appended and leaves what was typed untouched. FWords must
// hold the split of Text with at least one word, since the last one is read unchecked. Stored
// words that precede the typed ones move behind them: "oil pu" with the stored "new oil pump"
// gives "oil pump new".
QString TLxDBAutoCompleteTable::Candidate(const QString& Text, bool LastWordComplete, const QString& Stored,
                                          const QString& Comparison) const
{
    const QStringList c = Tokens(Comparison);
    const QStringList t = Tokens(Stored);
    const bool typing = !LastWordComplete;
    const QString lastKey = FWords.last().Key.toLower();
    QString completion;
    QStringList rest;
    for (int i = 0; i < c.size(); ++i) {
        // Matching runs on the key forms, but the typed form at the same position is what gets
        // offered.
        const QString paired = i < t.size() ? t.at(i) : QString();
        const bool typedWord = std::any_of(FWords.begin(), FWords.end(), [&](const TWord& w) {
            return w.Key.compare(c.at(i), Qt::CaseInsensitive) == 0;
        });
        if (typedWord)
            continue;
        // The first word that continues the open one becomes the completion; later ones join the
        // rest. A word equal to the open one was skipped above, so a fully typed oil goes on with
        // the other stored words.
        if (completion.isEmpty() && typing && c.at(i).toLower().startsWith(lastKey))
            completion = paired;
        else
            rest << paired;
    }
    QStringList leading;
    for (const TWord& word : FWords)
        leading << word.Typed;
    // Measured while the open word is still in the list, since it is the length of the whole typed
    // line: 6 for "oil pu".
    const int typedLength = int(leading.join(kBlank).size());
    QString tail = rest.join(kBlank);
    if (!completion.isEmpty()) {
        tail = OstTrim(completion + kBlank + tail);
        leading.removeLast();
    }
    // The completion stands in for the open word, so "oil pump new" cut at 6 leaves "mp new" to
    // append.
    QString candidate = OstTrim(leading.join(kBlank) + kBlank + tail).mid(typedLength);
    // For "oil " the cut leaves " pump", whose blank goes because Text already ends in one; for
    // "oil" it stays and separates the words.
    if (candidate.startsWith(QLatin1Char(' '))
        && (Text.endsWith(QLatin1Char(' ')) || Text.endsWith(QChar(0x3000)) || Text.endsWith(QLatin1Char('\t'))))
        candidate.remove(0, 1);
    return Text + candidate;
}

std::unique_ptr<TLxDBAutoCompleteCollection> TLxDBAutoCompleteTable::FindComplate(int Filter, const QString& Text,
                                                                                  int MaxCount)
{
    bool lastComplete = false;
    const int count = SplitWords(Text, lastComplete);
    if (count == 0)
        return nullptr;
    QStringList textTerms;
    QStringList compTerms;
    QStringList typed;
    for (int i = 0; i < count; ++i) {
        // Just the last word can be open; one followed by another word is finished.
        const bool finished = i < count - 1 || lastComplete;
        textTerms << WordTerm(QStringLiteral("ACP_TEXT"), FWords.at(i).Typed, finished);
        compTerms << WordTerm(QStringLiteral("ACP_COMP"), FWords.at(i).Key, finished);
        typed << FWords.at(i).Typed;
    }
    const auto joined = [count](const QStringList& Terms) {
        const QString all = Terms.join(QStringLiteral("AND"));
        return count >= 2 ? QLatin1Char('(') + all + QLatin1Char(')') : all;
    };
    // The words must all match in ACP_TEXT or all in ACP_COMP, not some in each. Grouping by
    // ACP_COMP merges spellings with one key form, and the descending count decides which
    // candidates survive a MaxCount cut. The filter is filled in before the terms are appended, so
    // a %1 in the typed text is not taken for a placeholder.
    const QString sql = QStringLiteral("SELECT ACP_ID, ACP_TEXT, ACP_COMP FROM TBL_ACOMP WHERE ((ACP_FILTER=%1)AND(")
                            .arg(Filter)
                        + joined(textTerms) + QStringLiteral("OR") + joined(compTerms)
                        + QStringLiteral(")) GROUP BY ACP_COMP ORDER BY ACP_COUNT DESC;");
    const QString typedLine = typed.join(kBlank);
    std::unique_ptr<TLxDBAutoCompleteCollection> result;
    KesReadIndexRows(this, QStringLiteral("TLxDBAutoCompleteTable.FindComplate"), sql, [&](TLxDBCustomDatabase* db) {
        return Collect(result, typedLine, db->ReadColInt(0),
                       Candidate(Text, lastComplete, db->ReadColText(1), db->ReadColText(2)), MaxCount);
    });
    return result;
}

std::unique_ptr<TLxDBAutoCompleteCollection> TLxDBAutoCompleteTable::FindSingleComplate(win::BYTE Filter,
                                                                                        const QString& Text,
                                                                                        int MaxCount)
{
    // Unlike in FindComplate the trimmed input is not split but searched as one prefix.
    const QString t = OstTrim(Text);
    if (t.isEmpty())
        return nullptr;
    const QString key = KesAutoCompleteKeyForm(t);
    const QString et = KesEscapeLikeText(t);
    const QString ek = KesEscapeLikeText(key);
    const QString sql = QStringLiteral("SELECT ACP_ID, ACP_TEXT, ACP_COMP FROM TBL_ACOMP WHERE ((ACP_FILTER=%1)AND(")
                            .arg(Filter)
                        + QLatin1Char('(') + Like(QStringLiteral("ACP_TEXT"), et + QStringLiteral("%"))
                        + QStringLiteral("OR") + Like(QStringLiteral("ACP_TEXT"), QStringLiteral("% ") + et + QStringLiteral("%"))
                        + QStringLiteral(")OR(") + Like(QStringLiteral("ACP_COMP"), ek + QStringLiteral("%"))
                        + QStringLiteral("OR") + Like(QStringLiteral("ACP_COMP"), QStringLiteral("% ") + ek + QStringLiteral("%"))
                        + QStringLiteral("))) GROUP BY ACP_COMP ORDER BY ACP_COUNT DESC;");
    // A text matched at a later word is taken from that word on.
    const auto fromWord = [&t](const QString& Stored) {
        if (Stored.startsWith(t, Qt::CaseInsensitive))
            return Stored;
        // With pu, "oil pump filter" has " pu" at 3 and is cut to "pump filter"; searching with
        // the blank keeps out matches inside a word.
        const int at = int(Stored.toLower().indexOf(kBlank + t.toLower()));
        return at >= 0 ? Stored.mid(at + 1) : Stored;
    };
    const auto firstWord = [](const QString& Stored) { return Stored.section(QLatin1Char(' '), 0, 0); };
    std::unique_ptr<TLxDBAutoCompleteCollection> result;
    KesReadIndexRows(this, QStringLiteral("TLxDBAutoCompleteTable.FindSingleComplate"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         const QString stored = fromWord(db->ReadColText(1));
                         const QString comp = fromWord(db->ReadColText(2));
                         QString candidate;
                         // The typed form is preferred, the key form used when the typed one does
                         // not start with the input. If neither does, the candidate stays empty
                         // and Collect skips the row.
                         if (SameText(stored.left(t.size()), t))
                             candidate = firstWord(stored);
                         else if (SameText(comp.left(t.size()), t))
                             candidate = firstWord(comp);
                         return Collect(result, t, db->ReadColInt(0), candidate, MaxCount);
                     });
    return result;
}

std::int32_t TLxDBAutoCompleteTable::InsertWord(win::BYTE Filter, const QString& Text)
{
    QString typed;
    QString keys;
    const int count = MakeWordTexts(Text, typed, keys);
    // The count is tested first, so input without words does not open the file.
    if (count == 0 || !OpenWrite(false))
        return -1;
    TOstSQLite* sqlite = GetSQLite();
    TLxDBCustomDatabase* db = GetDatabase();
    // Begun before the lookup, so that reading the old count and writing the new one belong to one
    // transaction.
    sqlite->BeginTP(kTableName);
    std::int32_t id = 0;
    std::int64_t stored = 0;
    // The typed text is compared exactly, case included: Oil and oil are counted in separate rows.
    const QString select = QStringLiteral("SELECT ACP_ID, ACP_COUNT FROM TBL_ACOMP WHERE ((ACP_FILTER=%1)AND(ACP_TEXT=")
                               .arg(Filter)
                           + OstQuoteText(typed) + QStringLiteral("));");
    // Tells a failed lookup from one that found no row; otherwise a failure would lead to a second
    // row for a known text.
    bool read = false;
    if (sqlite->BeginQuery(select)) {
        if (sqlite->NextQuery() == OST_SQLITE_ROW) {
            id = db->ReadColInt(0);
            stored = db->ReadColInt64(1);
        }
        sqlite->EndQuery();
        read = true;
    } else {
        db->LogQueryError(QStringLiteral("TLxDBAutoCompleteTable.InsertWord.1"), select);
    }
    constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();
    // The count stops at 2147483647 instead of growing past the 32-bit range.
    const std::int64_t counted = stored >= kMaxCount ? kMaxCount : stored + 1;
    if (!read) {
        id = 0;
    } else if (id > 0) {
        const QString update = QStringLiteral("UPDATE TBL_ACOMP SET ACP_COUNT=%1 WHERE (ACP_ID=%2);").arg(counted).arg(id);
        if (!sqlite->ExecSQL(update)) {
            db->LogQueryError(QStringLiteral("TLxDBAutoCompleteTable.InsertWord.3"), update);
            id = 0;
        }
    } else {
        // The values follow the column order of the CREATE TABLE statement. NULL lets SQLite
        // assign the id, ACP_LEN takes the number of words, not of characters, and the count
        // starts at 1.
        const QString insert = QStringLiteral("INSERT INTO TBL_ACOMP VALUES(NULL, %1, ").arg(Filter) + OstQuoteText(typed)
                               + QStringLiteral(", ") + OstQuoteText(keys) + QStringLiteral(", %1, 1);").arg(count);
        if (sqlite->BeginQuery(insert)) {
            // An insert returns no row and ends with SQLite's "done" code, 101, just above the row
            // code 100, hence the comparison with >=.
            if (sqlite->NextQuery() >= OST_SQLITE_ROW)
                id = std::int32_t(sqlite->GetInsertedRowID() & 0xFFFFFFFF);
            sqlite->EndQuery();
        } else {
            db->LogQueryError(QStringLiteral("TLxDBAutoCompleteTable.InsertWord.2"), insert);
        }
    }
    // SQLite numbers the rows of a new table from 1, so an id of 0 can stand for a failed step.
    if (id > 0)
        sqlite->CommitTP(kTableName);
    else
        sqlite->RollbackTP(kTableName);
    Close();
    return id;
}

bool TLxDBAutoCompleteTable::DeleteRecord(std::int32_t ID)
{
    if (!OpenWrite(false))
        return false;
    TOstSQLite* sqlite = GetSQLite();
    TLxDBCustomDatabase* db = GetDatabase();
    std::int32_t filter = 0;
    QString comp;
    // The id leads to the filter and key form, which then select the rows to delete.
    const QString select = QStringLiteral("SELECT ACP_FILTER, ACP_COMP FROM TBL_ACOMP WHERE (ACP_ID=%1);").arg(ID);
    if (sqlite->BeginQuery(select)) {
        if (sqlite->NextQuery() == OST_SQLITE_ROW) {
            filter = db->ReadColInt(0);
            comp = db->ReadColText(1);
        }
        sqlite->EndQuery();
    } else {
        db->LogQueryError(QStringLiteral("TLxDBAutoCompleteTable.DeleteRecord.1"), select);
    }
    bool done = false;
    // The finders show one candidate per key form; were just this row removed, another spelling
    // with the same key could bring the suggestion back.
    if (!comp.isEmpty()) {
        const QString remove = QStringLiteral("DELETE FROM TBL_ACOMP WHERE ((ACP_FILTER=%1)AND(ACP_COMP=").arg(filter)
                               + OstQuoteText(comp) + QStringLiteral("));");
        sqlite->BeginTP(kTableName);
        // A failed commit is treated like a failed delete: logged and rolled back.
        done = sqlite->ExecSQL(remove) && sqlite->CommitTP(kTableName);
        if (!done) {
            db->LogQueryError(QStringLiteral("TLxDBAutoCompleteTable.DeleteRecord.2"), remove);
            sqlite->RollbackTP(kTableName);
        }
    } else {
        // Without a key form, also after a failed or empty lookup, the row is addressed by its id
        // alone.
        done = db->DeleteRecordID(ID, kTableName, QStringLiteral("ACP_ID"));
    }
    Close();
    return done;
}

// ---------------------------------------------------------------------------------

TLxDBAutoCompleteDatabse::TLxDBAutoCompleteDatabse(const QString& FileName) : TLxDBCustomDatabase(FileName, lxjkDELETE)
{
}

TLxDBAutoCompleteDatabse::~TLxDBAutoCompleteDatabse() = default;

// Made on first use and owned by the database, so the pointer must not be freed or kept beyond it.
TLxDBAutoCompleteTable* TLxDBAutoCompleteDatabse::GetTable()
{
    if (!FTable)
        FTable = std::make_unique<TLxDBAutoCompleteTable>(this);
    return FTable.get();
}

// InsertWord fills the columns by position, so a change to their order or number must be made
// there too. As INTEGER PRIMARY KEY, ACP_ID is the row id that InsertWord returns.
QString TLxDBAutoCompleteDatabse::GetCreateTableSQL(int Index)
{
    if (Index == 0)
        return QStringLiteral("CREATE TABLE TBL_ACOMP (ACP_ID INTEGER PRIMARY KEY, ACP_FILTER INTEGER, ACP_TEXT TEXT, "
                              "ACP_COMP TEXT, ACP_LEN INTEGER, ACP_COUNT INT64);");
    return TLxDBCustomDatabase::GetCreateTableSQL(Index);
}
