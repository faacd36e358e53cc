/*
 * Reads the XML description of a manual package and turns it into rows of the index database.
 * LoadFromManualRecord copies the plain fields from an index row and then fills Categories, Joins
 * and IllustTypes from the description file; ReadManualSeriesInfo is the shorter path to the
 * model, language id and series alone. InsertManualRows runs the Insert methods between
 * BeginManualRows and EndManualRows. InsertManual has to come first, because it leaves in ManualID
 * the id that the category, joins, illustration and series rows carry. The loads share Parser, and
 * a new load clears the tree of the one before.
 */
#include "LxTarnixXml.h"

#include "LxDBIndexDatabseConv.h"
#include "LxDBIndexSeriesCollection.h"

#include "OstStrUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

namespace {

const QString kTab = QStringLiteral("\t");
constexpr char16_t kFullWidthComma = 0xFF0C;
// Takes the place of an order that is missing or not a number. It is larger than any number of ten
// digits and does not fit in 32 bits, so the order has to stay a 64-bit value.
constexpr std::int64_t kNoJoinsOrder = 99999999999LL;
constexpr std::int32_t kSeriesNamed = 2;

QString Attribute(TOstMLNode* Node, const char* Name)
{
    return Node->GetAttributes()->GetValue(QLatin1String(Name));
}

// Gives 0 for empty text, for text that is not wholly a number and for a value beyond 32 bits:
// "12" gives 12, while "12a" and "99999999999" give 0. The caller cannot tell these from a written
// 0.
std::int32_t NumberOr0(const QString& Text)
{
    bool ok = false;
    const std::int32_t value = OstTrim(Text).toInt(&ok);
    return ok ? value : 0;
}

// Checks the node type as well as the name, so that an end tag of the same name is not taken for
// another element. Case is ignored in the name.
bool IsElement(const TOstMLNode* Node, const QString& Name)
{
    const TOstMLNodeType type = Node->GetNodeType();
    return (type == mlntStartTag || type == mlntEmptyTag) && Node->GetName().compare(Name, Qt::CaseInsensitive) == 0;
}

// The start and empty-element tags named Name among the direct children of Parent.
template <class Visit>
void ForEachChildElement(TOstMLNode* Parent, const QString& Name, Visit visit)
{
    // The search goes on from the node just handled, so visit must leave that node in the tree.
    for (TOstMLNode* node = Parent->FindElement(Name, true); node; node = Parent->FindElement(Name, true, node)) {
        if (IsElement(node, Name))
            visit(node);
    }
}

// The series of a "category" element: the "projseries" names TAB-separated (kind 2), or
// without names the "projtype" number.
void ReadSeriesOf(TOstMLNode* Category, std::int32_t& SeriesKind, QString& SeriesText)
{
    // The order of the two replacements matters: a plain comma separates names, while a full-width
    // comma stands for a comma inside a name. Done the other way round, the commas inside names
    // would become TABs too and split them. "A,B" becomes A, TAB, B whatever the document class,
    // unlike in NormalizeSeparators.
    SeriesText = OstTrim(Attribute(Category, "projseries"));
    SeriesText.replace(QLatin1Char(','), QLatin1Char('\t'));
    SeriesText.replace(QChar(kFullWidthComma), QLatin1Char(','));
    SeriesKind = SeriesText.isEmpty() ? NumberOr0(Attribute(Category, "projtype")) : kSeriesNamed;
}

// The TBL_NAMES ids of the four names of the items walked in order; a name is looked up
// only when it differs from the one before.
class NameIds {
public:
    // False when a name could be neither found nor added.
    bool Take(TLxDBIndexNamesTableConv* Names, const QString& Product, const QString& Series, const QString& Units,
              const QString& Model)
    {
        // Compares each name with the one last stored in the same position. Two items in a row
        // with the same product thus cost one lookup for it, while a product that returns after
        // another one is looked up again.
        const QString* texts[4] = {&Product, &Series, &Units, &Model};
        for (int i = 0; i < 4; ++i) {
            if (*texts[i] == FTexts[i])
                continue;
            // An empty name gets id 0 without touching the names table. This agrees with the
            // starting state, where the stored texts are empty and the ids are 0.
            const std::int32_t id = texts[i]->isEmpty() ? 0 : Names->QueryInsertRecord(*texts[i]);
            if (id < 0)
                return false;
            // Text and id are stored together and only after the lookup succeeded, so a failed
            // name is not mistaken for a known one. Names handled earlier in the same call keep
            // their new ids, so after False the four ids belong to no single item.
            FTexts[i] = *texts[i];
            FIds[i] = id;
        }
        return true;
    }
    std::int32_t Product() const { return FIds[0]; }
    std::int32_t Series() const { return FIds[1]; }
    std::int32_t Units() const { return FIds[2]; }
    std::int32_t Model() const { return FIds[3]; }

private:
    QString FTexts[4];
    std::int32_t FIds[4] = {0, 0, 0, 0};
};

// The manual's own columns, which every dependent row repeats.
template <class Record>
void TakeManualColumns(Record& Row, const TLxTarnixXmlDataBuffer& Manual)
{
    // A template because the record classes share these field names. ManualID must already hold
    // the id from InsertManual, otherwise the rows would point at no manual.
    Row.LanguageId = Manual.LanguageId;
    Row.ManualId = Manual.ManualID;
    Row.Author = Manual.Author;
    Row.DocClass = Manual.DocClass;
    Row.Media = Manual.Media;
}

} // namespace

// Judges the joined key and not the two parts, since it is the key that names the files.
bool KesIsSafeManualKey(const QString& Model, const QString& Version)
{
    return KesIsSafeManualName(KesBuildManualKey(Model, Version));
}

QString KesTarnixInsertStepName(TLxTarnixInsertStep Step)
{
    switch (Step) {
    case TLxTarnixInsertStep::Manual:
        return QStringLiteral("Manual");
    case TLxTarnixInsertStep::Category:
        return QStringLiteral("Category");
    case TLxTarnixInsertStep::Joins:
        return QStringLiteral("Joins");
    case TLxTarnixInsertStep::Illusts:
        return QStringLiteral("Illusts");
    case TLxTarnixInsertStep::Series:
        return QStringLiteral("Series");
    case TLxTarnixInsertStep::Master:
        return QStringLiteral("Master");
    case TLxTarnixInsertStep::Commit:
        return QStringLiteral("Commit");
    // None, like a value outside the enumeration, ends at the empty string below.
    case TLxTarnixInsertStep::None:
        break;
    }
    return QString();
}

// ---------------------------------------------------------------------------------------

TLxDBTarnixCategoryItem* TLxDBTarnixCategoryCollection::Add(const QString& Product, const QString& Series,
                                                            const QString& Units, const QString& Model,
                                                            const QString& Types)
{
    auto* item = new TLxDBTarnixCategoryItem;
    item->Product = Product;
    item->Series = Series;
    item->Units = Units;
    item->Model = Model;
    item->Types = Types;
    // The call is qualified because the Add of this class hides the inherited one.
    TOstObjectCollection::Add(item);
    return item;
}

TLxDBTarnixJoinsItem* TLxDBTarnixJoinsCollection::Add(const QString& Product, const QString& Series,
                                                      const QString& Units, const QString& Model,
                                                      const QString& Types, const QString& Group, std::int64_t Order)
{
    auto* item = new TLxDBTarnixJoinsItem;
    item->Product = Product;
    item->Series = Series;
    item->Units = Units;
    item->Model = Model;
    item->Types = Types;
    item->Group = Group;
    item->Order = Order;
    TOstObjectCollection::Add(item);
    return item;
}

// ---------------------------------------------------------------------------------------

TLxTarnixXmlDataBuffer::TLxTarnixXmlDataBuffer() : Parser(std::make_unique<TOstMLDocumentParser>(true)) {}

TLxTarnixXmlDataBuffer::~TLxTarnixXmlDataBuffer() = default;

// Both collections exist from the start, so the Insert methods can read their counts and the
// series fields even when the description had no such element.
TLxTarnixXml::TLxTarnixXml()
    : Categories(std::make_unique<TLxDBTarnixCategoryCollection>()),
      Joins(std::make_unique<TLxDBTarnixJoinsCollection>())
{
}

TLxTarnixXml::~TLxTarnixXml()
{
    IllustTypes.clear();
    Joins.reset();
    Categories.reset();
}

// Applies to the types of categories and joins and to the illustration type names. With document
// class 0, "A,B" becomes two entries parted by a TAB; with another class the plain comma stays and
// the text remains one entry.
QString TLxTarnixXml::NormalizeSeparators(const QString& Text) const
{
    QString text = Text;
    if (DocClass == 0)
        text.replace(QLatin1Char(','), QLatin1Char('\t'));
    // Has to follow the replacement above, or a comma that belongs to an entry would be turned
    // into a TAB.
    text.replace(QChar(kFullWidthComma), QLatin1Char(','));
    return text;
}

// Null when the file cannot be read or has no "tarnix" element. The node lies in Parser's tree, so
// it has to be used before the next load clears that tree.
TOstMLNode* TLxTarnixXml::LoadDescription(const QString& FileName)
{
    Parser->Clear();
    if (!Parser->LoadFromFile(FileName, 0))
        return nullptr;
    return Parser->GetRoot()->FindElement(QStringLiteral("tarnix"));
}

bool TLxTarnixXml::ReadManualSeriesInfo(const QString& FileName, std::int32_t& SeriesKind, QString& SeriesText)
{
    // Reset first, so that a caller gets kind 0 and an empty text on every False.
    SeriesKind = 0;
    SeriesText.clear();
    TOstMLNode* tarnix = LoadDescription(FileName);
    if (!tarnix)
        return false;
    TOstMLNode* manual = tarnix->FindElement(QStringLiteral("manual"), true);
    if (!manual)
        return false;
    // Model and LanguageId are set on this object before the category is looked for, so they have
    // changed even when a missing category makes the result False.
    Model = Attribute(manual, "manual");
    LanguageId = NumberOr0(Attribute(manual, "lcid"));
    TOstMLNode* category = tarnix->FindElement(QStringLiteral("category"), true);
    if (!category)
        return false;
    ReadSeriesOf(category, SeriesKind, SeriesText);
    return true;
}

// Master is not among the copied fields, so InsertMaster writes nothing afterwards unless the
// caller sets it. The lists are appended to and not emptied here, so each manual needs an object
// of its own.
bool TLxTarnixXml::LoadFromManualRecord(const TLxDBIndexManualRecord* Record, const QString& FileName)
{
    Parser->Clear();
    // The key is checked before the file is opened, and a refused record leaves the fields of this
    // object as they were.
    if (!Record || Record->Model.isEmpty() || !KesIsSafeManualKey(Record->Model, Record->Version))
        return false;
    TOstMLNode* tarnix = LoadDescription(FileName);
    if (!tarnix)
        return false;
    Status = Record->Status;
    PackageFile = Record->FilePath;
    PackageFileTime = Record->FileTime;
    Model = Record->Model;
    Version = Record->Version;
    Display = Record->Display;
    Language = Record->Language;
    LanguageId = Record->LanguageId;
    Title = Record->Title;
    Book = Record->Book;
    HeadNumber = Record->HeadNumber;
    Made = Record->MadeTime;
    Generator = Record->Generator;
    Author = Record->Author;
    DocClass = Record->DocClass;
    Media = Record->Media;
    IssueYear = Record->IssueYear;
    IssueMonth = Record->IssueMonth;
    AttributeVersion = Record->AttributeVersion;
    // The lists are read after the fields because NormalizeSeparators depends on DocClass. Read
    // earlier, they would be split by the class that the object held before.
    ReadCategory(tarnix);
    ReadJoins(tarnix);
    ReadIllustTypes(tarnix);
    return true;
}

void TLxTarnixXml::ReadCategory(TOstMLNode* Root)
{
    // Without a "category" element the series kind and names keep their values, and no category
    // item is added.
    TOstMLNode* category = Root ? Root->FindElement(QStringLiteral("category"), true) : nullptr;
    if (!category)
        return;
    ReadSeriesOf(category, Categories->SeriesKind, Categories->SeriesText);
    ForEachChildElement(category, QStringLiteral("item"), [this](TOstMLNode* item) {
        const QString types = Attribute(item, "types");
        // InsertCategories writes one row per type, so an item without types would yield no row.
        if (types.isEmpty())
            return;
        Categories->Add(Attribute(item, "product"), Attribute(item, "series"), Attribute(item, "units"),
                        Attribute(item, "model"), NormalizeSeparators(types));
    });
}

void TLxTarnixXml::ReadJoins(TOstMLNode* Root)
{
    TOstMLNode* joins = Root ? Root->FindElement(QStringLiteral("joins"), true) : nullptr;
    if (!joins)
        return;
    ForEachChildElement(joins, QStringLiteral("item"), [this](TOstMLNode* item) {
        const QString group = Attribute(item, "group");
        // An item without a group is dropped, but one with empty types is kept, the reverse of
        // ReadCategory.
        if (group.isEmpty())
            return;
        bool isNumber = false;
        std::int64_t order = OstTrim(Attribute(item, "order")).toLongLong(&isNumber);
        if (!isNumber)
            order = kNoJoinsOrder;
        Joins->Add(Attribute(item, "product"), Attribute(item, "series"), Attribute(item, "units"),
                   Attribute(item, "model"), NormalizeSeparators(Attribute(item, "types")), group, order);
    });
}

void TLxTarnixXml::ReadIllustTypes(TOstMLNode* Root)
{
    TOstMLNode* illust = Root ? Root->FindElement(QStringLiteral("illust"), true) : nullptr;
    if (!illust)
        return;
    const QString typeName = QStringLiteral("type");
    // Finds the first "type" element and then walks its siblings, so other nodes between the types
    // have to be stepped over by the check in the loop.
    for (TOstMLNode* node = illust->FindElement(typeName, true); node; node = node->GetNextSibling()) {
        if (!IsElement(node, typeName))
            continue;
        const QString name = OstTrim(Attribute(node, "name"));
        if (!name.isEmpty())
            IllustTypes.append(NormalizeSeparators(name));
    }
}

bool TLxTarnixXml::InsertManual(TLxDBIndexDatabseConv* Database, std::int32_t RowID, win::TDateTime Time)
{
    // Checked again although LoadFromManualRecord did so, because Model and Version are public
    // fields and ReadManualSeriesInfo sets Model without a check.
    if (!Database || !KesIsSafeManualKey(Model, Version))
        return false;
    TLxDBIndexManualTableConv* table = Database->GetManualTable();
    TLxDBIndexManualRecord record(table);
    record.ID = RowID;
    record.Status = Status;
    record.FilePath = PackageFile;
    record.FileTime = PackageFileTime;
    record.UpdateTime = Time;
    record.Number = KesLetterCodeToNumber(Version);
    record.Model = Model;
    record.Version = Version;
    record.Display = Display;
    record.Language = Language;
    record.LanguageId = LanguageId;
    record.Title = Title;
    record.Book = Book;
    record.HeadNumber = HeadNumber;
    record.MadeTime = Made;
    record.Generator = Generator;
    record.Author = Author;
    record.DocClass = DocClass;
    record.Media = Media;
    record.IssueYear = IssueYear;
    record.IssueMonth = IssueMonth;
    record.AttributeVersion = AttributeVersion;
    // The id that counts from here on is the one the table returns, not RowID. A value of 0 or
    // less means that no row was written.
    ManualID = table->InsertRecord(record);
    Database->GetSeriesCollection()->AddSeries(Model, Version, Categories->SeriesKind, Categories->SeriesText, true);
    return ManualID > 0;
}

bool TLxTarnixXml::InsertCategories(TLxDBIndexDatabseConv* Database)
{
    if (!Database)
        return false;
    // A manual without categories is a success; False here would make InsertManualRows take back
    // the manual row as well.
    if (Categories->GetCount() == 0)
        return true;
    TLxDBIndexCategoryTableConv* table = Database->GetCategoryTable();
    TLxDBIndexCategoryRecord record(table);
    TakeManualColumns(record, *this);
    record.IssueYear = IssueYear;
    record.IssueMonth = IssueMonth;
    NameIds names;
    for (int i = 0; i < Categories->GetCount(); ++i) {
        const TLxDBTarnixCategoryItem* item = Categories->GetItem(i);
        if (!names.Take(Database->GetNamesTable(), item->Product, item->Series, item->Units, item->Model))
            return false;
        record.ProductNameId = names.Product();
        record.SeriesNameId = names.Series();
        record.UnitNameId = names.Units();
        record.ModelNameId = names.Model();
        QString types = item->Types;
        // Each fetch takes one entry off the front of the text, which ends the loop even when an
        // empty entry is skipped. For the types "abc", TAB, "Def" two rows are written, with the
        // index letters "A" and "D" and the same four name ids.
        while (!types.isEmpty()) {
            const QString type = OstTrim(OstFetchToken(types, kTab));
            if (type.isEmpty())
                continue;
            // One record serves for all the rows, so its id is set back to 0 before each insert.
            record.ID = 0;
            record.TypeIndex = type.left(1).toUpper();
            record.Type = type;
            if (table->InsertRecord(record) <= 0)
                return false;
        }
    }
    return true;
}

bool TLxTarnixXml::InsertJoins(TLxDBIndexDatabseConv* Database)
{
    if (!Database)
        return false;
    if (Joins->GetCount() == 0)
        return true;
    TLxDBIndexJoinsTableConv* table = Database->GetJoinsTable();
    TLxDBIndexJoinsRecord record(table);
    TakeManualColumns(record, *this);
    NameIds names;
    for (int i = 0; i < Joins->GetCount(); ++i) {
        const TLxDBTarnixJoinsItem* item = Joins->GetItem(i);
        if (!names.Take(Database->GetNamesTable(), item->Product, item->Series, item->Units, item->Model))
            return false;
        record.ID = 0;
        record.ProductNameId = names.Product();
        record.SeriesNameId = names.Series();
        record.UnitNameId = names.Units();
        record.ModelNameId = names.Model();
        record.Group = OstTrim(item->Group);
        record.Order = item->Order;
        // Unlike a category, a joins item stays one row with its whole type list. The TABs at both
        // ends put the first and last type between two TABs like the others, so a type can be
        // found whole: A, TAB, B is stored as TAB, A, TAB, B, TAB.
        record.Types = kTab + OstTrim(item->Types) + kTab;
        if (table->InsertRecord(record) <= 0)
            return false;
    }
    return true;
}

bool TLxTarnixXml::InsertIllusts(TLxDBIndexDatabseConv* Database)
{
    if (!Database)
        return false;
    if (IllustTypes.isEmpty())
        return true;
    TLxDBIndexIllustsTableConv* table = Database->GetIllustsTable();
    TLxDBIndexIllustsRecord record(table);
    TakeManualColumns(record, *this);
    for (const QString& name : IllustTypes) {
        const QString type = OstTrim(name);
        if (type.isEmpty())
            continue;
        record.ID = 0;
        record.Type = type;
        if (table->InsertRecord(record) <= 0)
            return false;
    }
    return true;
}

// Writes a row even when the kind is 0 and the names are empty, where the category, joins and
// illustration steps write none for an empty list.
bool TLxTarnixXml::InsertSeries(TLxDBIndexDatabseConv* Database)
{
    if (!Database)
        return false;
    TLxDBIndexSeriesTableConv* table = Database->GetSeriesTable();
    TLxDBIndexSeriesRecord record(table);
    TakeManualColumns(record, *this);
    record.SeriesKind = Categories->SeriesKind;
    record.SeriesNames = Categories->SeriesText;
    return table->InsertRecord(record) > 0;
}

bool TLxTarnixXml::InsertMaster(TLxDBIndexDatabseConv* Database)
{
    if (!Database)
        return false;
    // Having no master is a success, so it does not undo the rows written before it.
    if (Master.isEmpty())
        return true;
    TLxDBIndexMasterTableConv* table = Database->GetMasterTable();
    TLxDBIndexMasterRecord record(table);
    record.Model = Model;
    record.Master = Master;
    record.Made = Made;
    return table->QueryInsertRecord(record) > 0;
}

bool TLxTarnixXml::InsertManualRows(TLxDBIndexDatabseConv* Database, std::int32_t RowID, win::TDateTime Time,
                                    TLxTarnixInsertStep& FailedStep)
{
    // Set before the opening, so a missing database or a failed BeginManualRows is reported as the
    // Manual step.
    FailedStep = TLxTarnixInsertStep::Manual;
    if (!Database || !Database->BeginManualRows())
        return false;
    using Step = TLxTarnixInsertStep;
    bool done = InsertManual(Database, RowID, Time);
    // The order of the table is the order of writing, and each entry pairs a method with the step
    // reported for it.
    const struct {
        Step step;
        bool (TLxTarnixXml::*insert)(TLxDBIndexDatabseConv*);
    } rows[] = {{Step::Category, &TLxTarnixXml::InsertCategories}, {Step::Joins, &TLxTarnixXml::InsertJoins},
                {Step::Illusts, &TLxTarnixXml::InsertIllusts},     {Step::Series, &TLxTarnixXml::InsertSeries},
                {Step::Master, &TLxTarnixXml::InsertMaster}};
    for (const auto& row : rows) {
        if (!done)
            break;
        // Named before the call, so the loop stops with the failing step still in place. If
        // InsertJoins fails, FailedStep is Joins, the three later methods do not run and
        // EndManualRows gets False.
        FailedStep = row.step;
        done = (this->*row.insert)(Database);
    }
    if (done) {
        FailedStep = Step::Commit;
        // A failed commit counts as a failure of the whole manual, reported as Commit, although
        // every row was accepted.
        done = Database->EndManualRows(true);
    } else {
        Database->EndManualRows(false);
    }
    if (!done) {
        // The row it names was taken back.
        ManualID = 0;
        return false;
    }
    FailedStep = Step::None;
    return true;
}
