#pragma once

// Fixture index databases ("folindex.osql"): manuals with their categories, joins,
// illustration types and series, written in the layout the viewer reads, either stated
// one by one by a test or generated in English and Japanese.

#include "FixtureManual.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace fixture {

// A category item of a manual; an empty level is absent.
struct IndexCategory {
    QString Product;
    QString Series;
    QString Unit;
    QString Model;
    QString Type;
    QString TypeIndex; // the first letter of Type when empty
};

struct IndexJoin {
    QString Group;
    qint64 Order = 0;
    QStringList Types;
};

struct IndexManual {
    int Id = 0; // MAN_ID; the next free one when 0
    int Status = 3;
    QString Model;
    QString Version = QStringLiteral("A");
    QString Display;
    QString Title;
    QString Book;
    QString HeadNumber;
    std::uint32_t LangId = LangEnglish; // custom languages as 0xF000 to 0xFFFE
    int Author = 0;
    int DocClass = 0;
    int Media = 0;
    QString IssueYear;
    QString IssueMonth;
    qint64 Made = 0;
    QList<IndexCategory> Categories;
    QList<IndexJoin> Joins;
    QStringList Illusts; // one row each; a row may hold several types separated by TAB
    bool SeriesRow = true;
    int SeriesType = 0;
    QStringList SeriesNames;
    QString RawSeriesNames; // stored as it stands when not empty
};

struct IndexLibrary {
    QList<IndexManual> Manuals;
};

// The stored form of a language id.
std::uint32_t DbLangId(std::uint32_t LangId);

// Count manuals, even ones English and odd ones Japanese, of three products with two
// series each, the classes 0, 1, 2, 4 and 5 in turn, two types each, joined in groups of
// four manuals, one illustration type each and series names "Series <n>".
IndexLibrary GenerateIndexLibrary(int Count);

// A new file with the eight tables and the version row; Error says why not.
bool WriteIndexDatabase(const QString& FileName, const IndexLibrary& Library, QString* Error = nullptr);

} // namespace fixture
