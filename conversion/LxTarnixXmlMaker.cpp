/*
 * Exports an installed manual by reading its rows from the index database and writing them as a
 * description that the package reader can parse. WriteFile first copies the manual row, and the
 * maker-import row if there is one, into the inherited fields, then writes head, category, joins
 * and illustration elements in that order. Category and joins rows hold only name ids, so the name
 * list has to be loaded before them. All queries share one read session, which stays open until
 * WriteFile returns.
 */
#include "LxTarnixXmlMaker.h"

#include "LxDBIndexTarnixReads.h"

#include "LxDBIndexDatabseConv.h"
#include "OstDateUtl.h"
#include "OstFileStream.h"
#include "OstMLUtl.h"
#include "OstSQLite.h"

namespace {

// The leading blank lets calls be chained directly after a tag name, and the value is encoded
// here, so callers pass plain text.
QString A(const char* Name, const QString& Value)
{
    return QLatin1Char(' ') + QLatin1String(Name) + QStringLiteral("=\"") + OstMLEncode(Value) + QLatin1Char('"');
}

QString A(const char* Name, std::int64_t Value)
{
    return A(Name, QString::number(Value));
}

// The stored "types" and names use TAB between entries and "," inside one; the file
// uses "," between entries and the full-width comma inside one.
QString ToFile(const QString& Text)
{
    QString t = Text;
    // Commas must be widened before the TABs are turned into commas, or the new separators would
    // be widened as well. "A,B", TAB, "C" becomes "A，B,C", which is two entries.
    t.replace(QLatin1Char(','), QChar(0xFF0C));
    t.replace(QLatin1Char('\t'), QLatin1Char(','));
    return t;
}

// Reduces a combined language id to its low half: 0x04110409 becomes 0x0409. Ids up to 65535 and
// negative ones pass through unchanged.
std::int32_t Low16(std::int32_t LangId)
{
    return LangId > 65535 ? (LangId & 0xFFFF) : LangId;
}

} // namespace

TLxTarnixXmlMaker::TLxTarnixXmlMaker() : Names(std::make_unique<TLxDBIndexNamesRecordCollection>()) {}

// Defined here, where the collection's type is complete; the header only declares it forward, and
// unique_ptr cannot delete an incomplete type.
TLxTarnixXmlMaker::~TLxTarnixXmlMaker()
{
    Names.reset();
}

bool TLxTarnixXmlMaker::WriteFile(const QString& ManualName, const QString& IndexDatabaseFile, const QString& DestFile)
{
    if (ManualName.isEmpty() || IndexDatabaseFile.isEmpty() || DestFile.isEmpty())
        return false;
    TLxDBIndexDatabseConv db(IndexDatabaseFile);
    if (!db.OpenRead(false))
        return false;
    // Closes the database on every return below. It is declared before the records, so they are
    // destroyed while the database is still open.
    struct Closer {
        TLxDBIndexDatabseConv& db;
        ~Closer() { db.Close(); }
    } closer{db};

    TLxDBIndexManualRecord record(db.GetManualTable());
    const std::int32_t id = KesGetManualNoRecord(&db, ManualName, record);
    if (id <= 0)
        return false;
    SeriesKind = KesGetManualIDSeriesType(&db, id, SeriesText);
    Names->Clear();
    if (!KesEnumNameList(&db, *Names))
        return false;
    ManualID = id;
    Status = record.Status;
    PackageFile = record.FilePath;
    PackageFileTime = record.FileTime;
    Model = record.Model;
    Version = record.Version;
    // The reader refuses a description with an empty series, so a fixed text is written instead of
    // a value from the database.
    Series = QStringLiteral("ExportData");
    Display = record.Display;
    Language = record.Language;
    LanguageId = Low16(record.LanguageId);
    Title = record.Title;
    Book = record.Book;
    HeadNumber = record.HeadNumber;
    Made = record.MadeTime;
    Generator = record.Generator;
    Author = record.Author;
    DocClass = record.DocClass;
    Media = record.Media;
    IssueYear = record.IssueYear;
    IssueMonth = record.IssueMonth;
    Master.clear();
    AttributeVersion = record.AttributeVersion;
    MfimpValue.clear();
    TLxDBIndexMFImpRecord mfimp(db.GetManualTable());
    // The language of the maker-import row takes precedence over that of the manual row; without
    // such a row mfimp stays empty.
    if (KesGetMFImpRecord(&db, id, mfimp) > 0) {
        MfimpValue = mfimp.Text;
        LanguageId = Low16(mfimp.LanguageId);
    }

    // The destination is opened only after the manual and the names were found, so an unknown
    // manual leaves an existing file untouched.
    TOstFileStream out(DestFile, 1, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
    if (!out.Open(1))
        return false;
    // The suffix becomes the description type on reading: 1 as soon as author, class or media is
    // not 0, otherwise 0.
    const QString version = (Author != 0 || DocClass != 0 || Media != 0) ? QStringLiteral("3.0-1") : QStringLiteral("3.0");
    // The stored make time is local; the description carries seconds since 1970 UTC.
    const qint64 made = Made > 0 ? OstLocalToUnixTime(Made) : 0;
    out.WriteLine(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"));
    out.WriteLine(QStringLiteral("<tarnix version=\"") + version + QStringLiteral("\">"));
    out.WriteLine(QStringLiteral("<headnmb") + A("text", HeadNumber) + QStringLiteral(" />"));
    out.WriteLine(QStringLiteral("<manual stat=\"2\"") + A("dbver", Status) + A("manual", Model) + A("version", Version)
                  + A("series", Series) + A("display", Display) + A("language", Language) + A("lcid", LanguageId)
                  + A("title", Title) + A("book", Book) + A("mfimp", MfimpValue)
                  + A("update", made > 0 ? QString::number(made, 16).toUpper() : QStringLiteral("0"))
                  + A("generator", Generator) + A("auther", Author) + A("docclass", DocClass) + A("media", Media)
                  + A("issuey", IssueYear) + A("issuem", IssueMonth) + A("master", Master) + A("attver", AttributeVersion)
                  + QStringLiteral(" />"));

    // The series text wins over the series kind; the kind is written only when there is no text,
    // and with neither the element has no attribute.
    QString category = !SeriesText.isEmpty() ? QStringLiteral("<category") + A("projseries", ToFile(SeriesText)) + QLatin1Char('>')
                       : SeriesKind > 0      ? QStringLiteral("<category projtype=\"%1\">").arg(SeriesKind)
                                             : QStringLiteral("<category>");
    TLxDBIndexCategoryRecordCollection categories;
    const bool haveCategories = KesEnumCategoryRecords(&db, id, categories);
    QStringList run;
    QString runTypes;
    // Writes the collected group as one item. An empty run means no group has started, so the call
    // for the first row adds nothing.
    const auto flush = [&] {
        if (!run.isEmpty())
            category += QStringLiteral("<item") + A("product", run[0]) + A("series", run[1]) + A("units", run[2])
                        + A("model", run[3]) + A("types", runTypes) + QStringLiteral(" />");
    };
    for (int i = 0; i < categories.GetCount(); ++i) {
        const TLxDBIndexCategoryRecord* r = categories.GetItem(i);
        const QStringList names{Names->GetName(r->ProductNameId), Names->GetName(r->SeriesNameId),
                                Names->GetName(r->UnitNameId), Names->GetName(r->ModelNameId)};
        // Neighbouring rows with the same four names share an item: types "X" and "Y" become
        // types="X,Y". The comparison is with the previous group only, so the same names after a
        // different row start a new item.
        if (names == run) {
            runTypes += QLatin1Char(',') + r->Type;
            continue;
        }
        flush();
        run = names;
        runTypes = r->Type;
    }
    // The loop writes a group only when the next one begins, so the last one is still pending
    // here.
    flush();
    out.WriteLine(category + QStringLiteral("</category>"));
    if (!haveCategories) {
        out.Close(false);
        return false;
    }

    QString joins = QStringLiteral("<joins>");
    TLxDBIndexJoinsRecordCollection joinRows;
    KesEnumJoinsRecords(&db, id, joinRows);
    for (int i = 0; i < joinRows.GetCount(); ++i) {
        const TLxDBIndexJoinsRecord* r = joinRows.GetItem(i);
        QString types = r->Types;
        // One comma is removed at each end, so ",A,B," is written as "A,B".
        if (types.startsWith(QLatin1Char(',')))
            types = types.mid(1);
        if (types.endsWith(QLatin1Char(',')))
            types.chop(1);
        joins += QStringLiteral("<item") + A("product", Names->GetName(r->ProductNameId)) + A("series", Names->GetName(r->SeriesNameId))
                 + A("units", Names->GetName(r->UnitNameId)) + A("model", Names->GetName(r->ModelNameId)) + A("types", types)
                 + A("group", r->Group) + A("order", r->Order) + QStringLiteral(" />");
    }
    out.WriteLine(joins + QStringLiteral("</joins>"));
    QString illust = QStringLiteral("<illust>");
    QStringList types;
    KesEnumIllustTypes(&db, id, types);
    for (const QString& t : types)
        if (!t.isEmpty())
            illust += QStringLiteral("<type") + A("name", t) + QStringLiteral("></type>");
    out.WriteLine(illust + QStringLiteral("</illust>"));
    const bool done = out.WriteLine(QStringLiteral("</tarnix>")) > 0;
    out.Close(false);
    return done;
}
