#pragma once

// Fixture manuals for tests and benchmarks: a manual's structure (chapters, sections,
// paragraphs, device rows, contents and keyword index) made from generated text in
// English or Japanese, and the writers of its find (-F.osql), extended find (-FX2.osql)
// and topics (-T.osql) databases with the table layouts the viewer reads.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace fixture {

constexpr std::uint32_t LangEnglish = 0x0409;
constexpr std::uint32_t LangJapanese = 0x0411;

struct Paragraph {
    QList<QString> Sentences;
    QString NavId;
    bool Ladder = false;
    QString OmDocs;
};

// A heading of level 1 to 8 with its own paragraphs, then its sub-headings.
struct Section {
    int Level = 1;
    QString Heading;
    QString NavId;
    QString Page; // FND_HTML of the paragraphs
    QList<Paragraph> Paragraphs;
    QList<Section> Children;
};

// A row of a device or error-code kind (FND_FILTER 2 and above).
struct DeviceRow {
    int Filter = 3;
    QString Codes;     // ",SM10,SM11," or a range list "#,SM100-SM199,"
    QString ViewCodes; // display form for -FX2 ("SM10-SM11")
    QString Types = QStringLiteral("*");
    QString Head;
    QString Text;
    QString NavId;
    QString Page;
    QString OmDocs;
};

struct TocRow {
    int Level = 1;
    QString Text;
    QString NavId;
    QString Murl;
    int TocRef = 0;
};

struct IndexRow {
    int Level = 1;
    QString Text;
    QString Title;
    QString NavId;
    QString Show;
    QString Finds;
    int Filter = 0;
    QString Doc;
};

// A picture of the illustrations (TBL_IMAGES): Kind 1 the back image, 2 a page's picture;
// Type 1 JPEG, 2 PNG, 3 bitmap, 4 GIF, as the bytes are stored.
struct IllustImage {
    int Id = 0;
    int Kind = 2;
    int Type = 2;
    QByteArray Data;
};

// A callout of an illustration page (TBL_ILLLEAD): its rectangle as stored ("left,top,
// right,bottom" in the page picture's pixels), its text, and the pages it names
// (TBL_ILLITEM), in that order.
struct IllustLeader {
    QString Rect;
    QString Text;
    QStringList NavIds;
};

// A page of an illustration type (TBL_ILLUST): its type name as stored, its place among the
// pages of the type, and the ids of its picture and of the callouts' overlay in TBL_IMAGES.
struct IllustPage {
    QString Type;
    int Page = 0;
    int TypeImage = 0;
    int LeadImage = 0;
    QList<IllustLeader> Leaders;
};

struct Manual {
    QString Key;
    QString Title;
    std::uint32_t LangId = LangEnglish;
    QList<Section> Chapters;
    QList<DeviceRow> Devices;
    QList<TocRow> Tocs;       // derived from the chapters when empty
    QList<IndexRow> Indices;
    // Written in this order, ids counting from 1; no illustration tables without either.
    QList<IllustPage> Illusts;
    QList<IllustImage> Images;
};

struct GenerateOptions {
    int Chapters = 6;
    int Sections = 5;    // per chapter
    int Subsections = 3; // per section
    int Paragraphs = 3;  // per heading
    int Devices = 40;
    int IndexEntries = 60;
};

// Manual Index of the fixture library: even indexes English, odd ones Japanese. The same
// Index and options give the same manual.
Manual GenerateManual(int Index, const GenerateOptions& Options = GenerateOptions());
// A word every generated manual of the language holds in its first chapter heading, and
// one that no generated manual holds.
QString CommonWord(std::uint32_t LangId);
QString AbsentWord(std::uint32_t LangId);
// The generator's word of that rank in the language (0 the most frequent, up to 1499).
QString VocabularyWord(std::uint32_t LangId, int Rank);
// The text of a paragraph as TBL_TITLE stores it (sentences joined by a blank).
QString ParagraphText(const Paragraph& P);

// The contents rows that follow from the chapters: the root, then one row per heading.
QList<TocRow> DeriveTocs(const Manual& M);

// Each writes a new database file (an existing one is replaced); Error says why not.
bool WriteFindDatabase(const QString& FileName, const Manual& M, bool Extended, QString* Error = nullptr);
bool WriteTopicsDatabase(const QString& FileName, const Manual& M, QString* Error = nullptr);
// The three files "<Folder>/<Key>-F.osql", "-FX2.osql", "-T.osql" as asked.
bool WriteManual(const QString& Folder, const Manual& M, bool Find, bool Extended, bool Topics,
                 QString* Error = nullptr);

} // namespace fixture
