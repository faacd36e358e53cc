/*
 * Builds a synthetic library of manuals and writes a library into an index database through a
 * TWriter. The writer creates the tables, stores a version row, and then for each manual its own
 * row followed by its category, join, illustration and series rows. Product, series, unit and
 * model names are replaced by numbers on the way, and the table that resolves those numbers is
 * written last, when all of them are known. Any failing step returns false before Commit is
 * reached.
 */
#include "FixtureIndex.h"

#include "FixtureSqlite.h"
#include "LxDBIndexDatabseBase.h"

#include <QHash>

#include <algorithm>

namespace fixture {

namespace {

const QString kTab = QStringLiteral("\t");

// Puts a tab on both sides of every item, the first and last included: A and B become tab A tab B
// tab. An empty list gives an empty string, not a pair of tabs.
QString Framed(const QStringList& Items)
{
    return Items.isEmpty() ? QString() : kTab + Items.join(kTab) + kTab;
}

// Names are stored once, compared without case.
class TNames {
public:
    // Returns 0 for an empty name, otherwise its place in FOrder counted from 1. The first
    // spelling is the one kept: "Pump" followed by "PUMP" gives 1 both times and stores "Pump".
    int Id(const QString& Name)
    {
        if (Name.isEmpty())
            return 0;
        const QString key = Name.toUpper();
        auto at = FIds.find(key);
        if (at == FIds.end()) {
            at = FIds.insert(key, int(FOrder.size()) + 1);
            FOrder.append(Name);
        }
        return at.value();
    }
    const QStringList& Names() const { return FOrder; }

private:
    QHash<QString, int> FIds;
    QStringList FOrder;
};

} // namespace

// Ids from 0xF000 to 0xFFFE keep their low 12 bits, get 0x1000 added and move to the upper half:
// 0xF001 becomes 0x10010000. Others, 0xFFFF among them, pass unchanged.
std::uint32_t DbLangId(std::uint32_t LangId)
{
    if (LangId >= 0xF000 && LangId <= 0xFFFE)
        return ((LangId & 0xFFF) | 0x1000) << 16;
    return LangId;
}

// Everything derives from the running number i, so the same Count gives the same library each
// time. The different cycle lengths mix languages, classes and names.
IndexLibrary GenerateIndexLibrary(int Count)
{
    static const int kClasses[] = {0, 1, 2, 4, 5};
    IndexLibrary library;
    for (int i = 0; i < Count; ++i) {
        IndexManual m;
        m.Id = i + 1;
        const bool japanese = i % 2 == 1;
        m.LangId = japanese ? LangJapanese : LangEnglish;
        m.Model = QStringLiteral("MN%1").arg(i, 5, 10, QLatin1Char('0'));
        m.Display = m.Model;
        m.Title = (japanese ? QStringLiteral("取扱説明書 ") : QStringLiteral("Manual ")) + QString::number(i);
        m.DocClass = kClasses[i % 5];
        // Manuals of class 0 keep the default issue date. For i = 1 the class is 1, the year 2011
        // and the month "02".
        if (m.DocClass != 0) {
            m.IssueYear = QString::number(2010 + i % 10);
            m.IssueMonth = QStringLiteral("%1").arg(1 + i % 12, 2, 10, QLatin1Char('0'));
        }
        m.Made = 1600000000 + qint64(i) * 60;
        const QString product = QStringLiteral("Product %1").arg(QChar(u'A' + i % 3));
        // Halving i first keeps an English manual and the Japanese one after it in the same
        // series; i % 2 alone would tie the series to the language.
        const QString series = QStringLiteral("Series %1").arg(1 + (i / 2) % 2);
        // The two categories differ only in their type, and the letters wrap after G: i = 6 gives
        // Type G and Type A.
        for (int t = 0; t < 2; ++t) {
            IndexCategory c;
            c.Product = product;
            c.Series = series;
            c.Unit = QStringLiteral("Unit %1").arg(i % 4);
            c.Model = QStringLiteral("Model %1").arg(i % 6);
            c.Type = QStringLiteral("Type %1").arg(QChar(u'A' + (i + t) % 7));
            m.Categories.append(c);
        }
        IndexJoin join;
        // Four manuals in a row share a group, and Order is the place within it: i = 5 is in
        // G00001 with order 1.
        join.Group = QStringLiteral("G%1").arg(i / 4, 5, 10, QLatin1Char('0'));
        join.Order = i % 4;
        join.Types = {m.Categories.first().Type};
        m.Joins.append(join);
        m.Illusts = {QStringLiteral("Illust %1").arg(i % 3)};
        m.SeriesType = 2;
        m.SeriesNames = {series, product};
        library.Manuals.append(m);
    }
    return library;
}

bool WriteIndexDatabase(const QString& FileName, const IndexLibrary& Library, QString* Error)
{
    TWriter w;
    if (!w.Open(FileName, Error))
        return false;
    // The table count is not fixed here: the first index without a statement ends the loop.
    for (int i = 0;; ++i) {
        const QString sql = KesIndexTableCreateSQL(i);
        if (sql.isEmpty())
            break;
        if (!w.Exec(sql))
            return false;
    }
    if (!w.Prepare("INSERT INTO TBL_VERSION VALUES(4, 1600000000, 10140000, 0, 0, 0, 0, '', '');") || !w.Insert())
        return false;
    TNames names;
    // Manuals with Id 0 are numbered after the highest given id, wherever they stand in the list:
    // 3, 0, 7, 0 become 3, 8, 7, 9.
    int nextId = 1;
    for (const IndexManual& m : Library.Manuals)
        nextId = std::max(nextId, m.Id + 1);
    for (const IndexManual& given : Library.Manuals) {
        IndexManual m = given;
        if (m.Id == 0)
            m.Id = nextId++;
        const int lang = int(DbLangId(m.LangId));
        // Values are bound by position, so the arguments of Insert must follow the order of the
        // question marks, here and in the statements below.
        if (!w.Prepare("INSERT INTO TBL_MANUAL VALUES(?,?,'',0,0,?,?,?,?,'',?,?,?,?,?,'fixture',?,?,?,?,?,10000,0,0,0,"
                       "'','','');")
            || !w.Insert(m.Id, m.Status, KesLetterCodeToNumber(m.Version), m.Model, m.Version, m.Display, lang,
                         m.Title, m.Book, m.HeadNumber, m.Made, m.Author, m.DocClass, m.Media, m.IssueYear,
                         m.IssueMonth))
            return false;
        for (const IndexCategory& c : m.Categories) {
            // Without an index of its own a type is filed under its first letter in upper case.
            const QString index = c.TypeIndex.isEmpty() ? c.Type.left(1).toUpper() : c.TypeIndex;
            if (!w.Prepare("INSERT INTO TBL_CATEGORY VALUES(NULL,?,?,?,?,?,?,?,?,?,?,?,?,?,0,'');")
                || !w.Insert(lang, m.Id, m.Author, m.DocClass, m.Media, names.Id(c.Product), names.Id(c.Series),
                             names.Id(c.Unit), names.Id(c.Model), m.IssueYear, m.IssueMonth, index, c.Type))
                return false;
        }
        for (const IndexJoin& j : m.Joins) {
            if (!w.Prepare("INSERT INTO TBL_JOINS VALUES(NULL,?,?,?,?,?,0,0,0,0,?,?,?,0,'');")
                || !w.Insert(lang, m.Id, m.Author, m.DocClass, m.Media, j.Group, j.Order, Framed(j.Types)))
                return false;
        }
        for (const QString& types : m.Illusts) {
            if (!w.Prepare("INSERT INTO TBL_ILLUSTS VALUES(NULL,?,?,?,?,?,?,0,'');")
                || !w.Insert(lang, m.Id, m.Author, m.DocClass, m.Media, types))
                return false;
        }
        if (m.SeriesRow) {
            // RawSeriesNames, when given, is stored as it stands, without the framing tabs being
            // added.
            const QString stored = m.RawSeriesNames.isEmpty() ? Framed(m.SeriesNames) : m.RawSeriesNames;
            if (!w.Prepare("INSERT INTO TBL_SERIES VALUES(NULL,?,?,?,?,?,?,?,0,'');")
                || !w.Insert(lang, m.Id, m.Author, m.DocClass, m.Media, m.SeriesType, stored))
                return false;
        }
    }
    // Has to follow the manuals, because names.Id hands out the numbers while their categories are
    // written. Row i + 1 matches the number that Id returned.
    if (!w.Prepare("INSERT INTO TBL_NAMES VALUES(?,?);"))
        return false;
    for (int i = 0; i < names.Names().size(); ++i) {
        if (!w.Insert(i + 1, names.Names().at(i)))
            return false;
    }
    return w.Commit();
}

} // namespace fixture
