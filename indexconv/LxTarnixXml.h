#pragma once

// One manual package's description (its "tarnix.xml") in memory, and how it becomes the
// manual's rows of the index database: the manual row, its categories, joins,
// illustration types, series row and master row.
//
// Model and version form the manual key, and the key names the manual's files: a
// description whose key could leave its folder is refused.

#include "OstListUtl.h"
#include "OstMLUtl.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class TLxDBIndexDatabseConv;
class TLxDBIndexManualRecord;

// Whether the manual key of Model and Version can name the manual (KesIsSafeManualName).
bool KesIsSafeManualKey(const QString& Model, const QString& Version);

class TLxDBTarnixCategoryItem : public TObject {
public:
    QString Product;
    QString Series;
    QString Units;
    QString Model;
    QString Types;
};

class TLxDBTarnixCategoryCollection : public TOstObjectCollection {
public:
    TLxDBTarnixCategoryItem* Add(const QString& Product, const QString& Series, const QString& Units,
                                 const QString& Model, const QString& Types);
    TLxDBTarnixCategoryItem* GetItem(int Index) const { return ItemAs<TLxDBTarnixCategoryItem>(Index); }

    std::int32_t SeriesKind = 0;
    // The series names, separated by TAB.
    QString SeriesText;
};

class TLxDBTarnixJoinsItem : public TObject {
public:
    QString Product;
    QString Series;
    QString Units;
    QString Model;
    QString Types;
    QString Group;
    std::int64_t Order = 0;
};

class TLxDBTarnixJoinsCollection : public TOstObjectCollection {
public:
    TLxDBTarnixJoinsItem* Add(const QString& Product, const QString& Series, const QString& Units,
                              const QString& Model, const QString& Types, const QString& Group, std::int64_t Order);
    TLxDBTarnixJoinsItem* GetItem(int Index) const { return ItemAs<TLxDBTarnixJoinsItem>(Index); }
};

// The plain fields of a description.
class TLxTarnixXmlDataBuffer : public TObject {
public:
    TLxTarnixXmlDataBuffer();
    ~TLxTarnixXmlDataBuffer() override;

    std::unique_ptr<TOstMLDocumentParser> Parser;
    std::int32_t ManualID = 0;
    QString PackageFile;
    win::TDateTime PackageFileTime = 0;
    QString DescriptionVersion;
    std::int32_t DescriptionType = 0;
    std::int32_t Status = 0;
    QString Model;
    QString Version;
    QString Series;
    QString Display;
    QString Language;
    std::int32_t LanguageId = 0;
    QString Title;
    QString Book;
    QString HeadNumber;
    win::TDateTime Made = 0;
    QString MfimpValue;
    QString ClcdValue;
    QString CharsetValue;
    QString FontValue;
    QString SizeValue;
    std::int32_t CpValue = 0;
    QString Generator;
    win::BYTE Author = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    QString IssueYear;
    QString IssueMonth;
    // Upper case.
    QString Master;
    std::int32_t AttributeVersion = 0;
};

// The steps of writing one manual's rows.
enum class TLxTarnixInsertStep {
    None,
    Manual,
    Category,
    Joins,
    Illusts,
    Series,
    Master,
    Commit,
};

// "Manual", "Category", "Joins", "Illusts", "Series", "Master", "Commit"; empty for None.
QString KesTarnixInsertStepName(TLxTarnixInsertStep Step);

class TLxTarnixXml : public TLxTarnixXmlDataBuffer {
public:
    TLxTarnixXml();
    ~TLxTarnixXml() override;

    // The model, the language id and the series of a description file; False when it
    // has no "tarnix", "manual" or "category" element or cannot be read.
    bool ReadManualSeriesInfo(const QString& FileName, std::int32_t& SeriesKind, QString& SeriesText);
    // The manual fields from an index row, the lists from the description file.
    bool LoadFromManualRecord(const TLxDBIndexManualRecord* Record, const QString& FileName);

    // The rows, on the caller's opening for writing, in this order; each needs the
    // manual id that InsertManual leaves in ManualID.
    bool InsertManual(TLxDBIndexDatabseConv* Database, std::int32_t ManualID, win::TDateTime Time);
    bool InsertCategories(TLxDBIndexDatabseConv* Database);
    bool InsertJoins(TLxDBIndexDatabseConv* Database);
    bool InsertIllusts(TLxDBIndexDatabseConv* Database);
    bool InsertSeries(TLxDBIndexDatabseConv* Database);
    bool InsertMaster(TLxDBIndexDatabseConv* Database);
    // All six in one transaction: the manual's rows are written whole or not at all.
    // FailedStep names the step that failed, for the caller's log.
    bool InsertManualRows(TLxDBIndexDatabseConv* Database, std::int32_t ManualID, win::TDateTime Time,
                          TLxTarnixInsertStep& FailedStep);

    // The lists from the children of the description's "tarnix" element.
    void ReadCategory(TOstMLNode* Root);
    void ReadJoins(TOstMLNode* Root);
    void ReadIllustTypes(TOstMLNode* Root);

    std::unique_ptr<TLxDBTarnixCategoryCollection> Categories;
    std::unique_ptr<TLxDBTarnixJoinsCollection> Joins;
    QStringList IllustTypes;

private:
    // "," into TAB for document class 0, then the full-width comma into ",".
    QString NormalizeSeparators(const QString& Text) const;
    TOstMLNode* LoadDescription(const QString& FileName);
};
