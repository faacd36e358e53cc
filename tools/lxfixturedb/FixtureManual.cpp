/*
 * Makes repeatable pseudo-random manuals and stores them as SQLite files. GenerateManual fills a
 * Manual in memory from a word list fixed per language and a random engine seeded by the manual's
 * index; the writers then walk the section tree depth first and number the rows as they go. They
 * draw no random numbers, so the files written from one Manual agree on headings, texts and
 * navigation ids. Each database writer opens its own TWriter, creates the tables, inserts and
 * commits last; a failed step returns false at once, which skips the commit.
 */
#include "FixtureManual.h"
#include "FixtureSqlite.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <random>

namespace fixture {

namespace {

// Two U+0003 characters part the headings of a chain in TBL_FIND; TBL_TITLE parts them by a TAB
// instead.
const QString kHeadSeparator = QString(2, QChar(0x0003));

// The order counts: these words take the lowest ranks, which Pick favours, so moving or adding one
// changes generated texts.
const char* const kEnglishWords[] = {
    "pump", "valve", "motor", "sensor", "relay", "timer", "counter", "register", "cable", "switch", "output",
    "input", "signal", "power", "supply", "voltage", "current", "terminal", "wiring", "error", "alarm",
    "display", "setting", "program", "memory", "battery", "network", "station", "address", "device",
    "parameter", "channel", "analog", "digital", "unit", "base", "slot", "fuse", "ground", "shield",
};
const char* const kEnglishSyllables[] = {"ka", "ro", "min", "tel", "var", "son", "pli", "dex", "mor", "tan",
                                         "gel", "bri", "nox", "fal", "sut", "per", "lum", "cor", "vin", "das"};
const char16_t* const kKana[] = {u"ア", u"イ", u"ウ", u"エ", u"オ", u"カ", u"キ", u"ク", u"ケ", u"コ", u"サ",
                                 u"シ", u"ス", u"セ", u"ソ", u"タ", u"チ", u"ツ", u"テ", u"ト", u"ナ", u"ニ",
                                 u"マ", u"ミ", u"ム", u"ラ", u"リ", u"ル", u"レ", u"ロ", u"ン", u"ー"};
const char16_t* const kKanji[] = {u"設定", u"電源", u"配線", u"入力", u"出力", u"信号", u"異常", u"表示",
                                  u"接続", u"端子", u"電圧", u"電流", u"機器", u"番号", u"動作", u"確認"};

// The 1500 different words of a language, ranked by position: the listed ones first (16 Japanese,
// 40 English), then made-up ones. The seed is the language id alone, so two instances for one
// language hold the same list, and VocabularyWord can name the words GenerateManual draws from.
// Languages other than Japanese get the English words.
class TVocabulary {
public:
    explicit TVocabulary(std::uint32_t LangId)
    {
        // The standard fixes the engine's sequence but not that of the library distributions, so
        // ranges are taken with % to get the same words on each platform.
        std::mt19937 rng(LangId);
        if (LangId == LangJapanese) {
            for (const char16_t* k : kKanji)
                FWords.append(QString::fromUtf16(k));
            while (FWords.size() < 1500) {
                QString w;
                const int n = 2 + int(rng() % 3);
                for (int i = 0; i < n; ++i)
                    w += QString::fromUtf16(kKana[rng() % (sizeof(kKana) / sizeof(kKana[0]))]);
                // The mark ー lengthens the sound before it and cannot begin a word. A rejected or
                // repeated word is simply drawn again, so the loop counts accepted words only.
                if (!w.startsWith(u'ー') && !FWords.contains(w))
                    FWords.append(w);
            }
        } else {
            for (const char* w : kEnglishWords)
                FWords.append(QString::fromLatin1(w));
            while (FWords.size() < 1500) {
                QString w;
                // Two or three of 20 syllables give some 400 + 8000 combinations, far more than
                // the 1500 needed, so the search for unused words comes to an end.
                const int n = 2 + int(rng() % 2);
                for (int i = 0; i < n; ++i)
                    w += QString::fromLatin1(kEnglishSyllables[rng() % (sizeof(kEnglishSyllables) / sizeof(char*))]);
                if (!FWords.contains(w))
                    FWords.append(w);
            }
        }
    }

    // A rank outside the list is clamped: -5 gives word 0 and 2000 gives word 1499.
    const QString& At(int Rank) const { return FWords.at(qBound(0, Rank, int(FWords.size()) - 1)); }

    // Skewed towards the first words, so that some words are common and most are rare.
    const QString& Pick(std::mt19937& Rng) const
    {
        // u runs from 0 to 0.999999, so the index stays below the list size. The cube pulls it
        // down: u = 0.5 gives 1500 * 0.125, word 187, and word 0 comes up for u below about 0.087,
        // roughly one draw in eleven.
        const double u = double(Rng() % 1000000) / 1000000.0;
        return FWords.at(int(double(FWords.size()) * u * u * u));
    }

private:
    QStringList FWords;
};

QString Sentence(const TVocabulary& Words, std::mt19937& Rng, bool Japanese)
{
    const int n = 6 + int(Rng() % 9);
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts.append(Words.Pick(Rng));
    // Japanese text has no blanks between words and returns here, so only English sentences take
    // the extra draw below and can hold characters to escape.
    if (Japanese)
        return parts.join(QStringLiteral("の")) + QStringLiteral("。");
    QString s = parts.join(QLatin1Char(' '));
    s[0] = s.at(0).toUpper();
    // A few characters that the stored text must escape.
    if (Rng() % 7 == 0)
        s += QStringLiteral(" <A&B>");
    return s + QLatin1Char('.');
}

QString HeadingText(const TVocabulary& Words, std::mt19937& Rng, bool Japanese)
{
    const int n = 1 + int(Rng() % 3);
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts.append(Words.Pick(Rng));
    return parts.join(Japanese ? QString() : QStringLiteral(" "));
}

// S.NavId must be set before the call, since the paragraph ids build on it: FXM0000-0101 gives
// FXM0000-0101.R1, then .R2. About one paragraph in 25 is marked as a ladder and one in 10 gets an
// OmDocs word.
void AddParagraphs(Section& S, const TVocabulary& Words, std::mt19937& Rng, bool Japanese, int Count)
{
    for (int p = 0; p < Count; ++p) {
        Paragraph para;
        const int sentences = 1 + int(Rng() % 3);
        for (int i = 0; i < sentences; ++i)
            para.Sentences.append(Sentence(Words, Rng, Japanese));
        para.NavId = S.NavId + QStringLiteral(".R%1").arg(p + 1);
        para.Ladder = Rng() % 25 == 0;
        if (Rng() % 10 == 0)
            para.OmDocs = Words.Pick(Rng);
        S.Paragraphs.append(para);
    }
}

QString EncodeText(const QString& Text)
{
    QString t = Text;
    // The ampersand goes first; replaced later, it would also hit the entities made below and turn
    // "&lt;" into "&amp;lt;".
    t.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    t.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    t.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    t.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return t;
}

// Sentences are escaped before they are joined, so the "<>" between them cannot be confused with
// angle brackets of the text.
QString StoredText(const Paragraph& P)
{
    QStringList parts;
    for (const QString& s : P.Sentences)
        parts.append(EncodeText(s));
    return parts.join(QStringLiteral("<>"));
}

// Writes TBL_FIND rows, counting ids on from call to call. The INSERT prepared beforehand must
// match Extended: 11 columns with it, 9 without, where OmDocs and ViewCode are dropped.
struct TFindRowWriter {
    TWriter& W;
    bool Extended;
    int NextId = 1;

    bool Row(const QString& NavId, const QString& Html, const QString& Head, const QString& Text, int Ldr, int Filter,
             const QString& FlCode, const QString& FlType, const QString& OmDocs, const QString& ViewCode)
    {
        if (Extended)
            return W.Insert(NextId++, NavId.toUpper(), Html, Head, Text, Ldr, Filter, FlCode, FlType, OmDocs, ViewCode);
        return W.Insert(NextId++, NavId.toUpper(), Html, Head, Text, Ldr, Filter, FlCode, FlType);
    }

    bool Walk(const Section& S, const QString& Chain)
    {
        // The chain runs from the innermost heading outwards: subsection, section, chapter.
        // TTitleRowWriter uses the opposite order.
        const QString chain = Chain.isEmpty() ? S.Heading : S.Heading + kHeadSeparator + Chain;
        for (const Paragraph& p : S.Paragraphs) {
            if (!Row(p.NavId, S.Page, chain, StoredText(p), p.Ladder ? 1 : 0, 1, QString(), QStringLiteral("*"),
                     p.OmDocs, QString()))
                return false;
        }
        for (const Section& c : S.Children) {
            if (!Walk(c, chain))
                return false;
        }
        return true;
    }
};

// Writes TBL_TITLE rows. A section gives a heading row with its level as the kind, then, if it has
// paragraphs, a kind 0 row without text and a kind 9 row for each paragraph. PendingFirst is
// shared by the whole walk, across chapters too.
struct TTitleRowWriter {
    TWriter& W;
    int NextId = 1;
    QList<int> PendingFirst; // headings whose first text row is still to come

    static QString Hex(int Id) { return QString::number(Id, 16).toUpper(); }

    bool Row(int Id, int Kind, const QString& Prids, const QString& HdNavIds, const QString& TxNavIds,
             const QString& LnNavIds, const QString& Head, const QString& Text, int Ldr, const QString& OmDocs)
    {
        return W.Insert(Id, Kind, Prids, HdNavIds, TxNavIds, LnNavIds, Head, Head, Text, Ldr, OmDocs);
    }

    // Path, NavIds and Enclosing are copies, so what a section appends reaches its children but
    // not its siblings.
    bool Walk(const Section& S, QStringList Path, QStringList NavIds, QList<int> Enclosing)
    {
        Path.append(S.Heading);
        NavIds.append(S.NavId);
        const int headingId = NextId++;
        Enclosing.append(headingId);
        PendingFirst.append(headingId);
        const QString head = Path.join(QLatin1Char('\t'));
        const QString hdNavIds = NavIds.join(QLatin1Char('\t'));
        if (!Row(headingId, S.Level, QString(), hdNavIds, S.NavId, QString(), head, S.Heading, 0, QString()))
            return false;
        if (!S.Paragraphs.isEmpty() && !Row(NextId++, 0, QString(), hdNavIds, S.NavId, QString(), head, QString(), 0,
                                            QString()))
            return false;
        for (const Paragraph& p : S.Paragraphs) {
            QStringList own;
            QStringList other;
            // Splits the enclosing headings into those for which this is the first text row and
            // the rest, as hex ids around a colon. With chapter 1, section 2 and its kind 0 row 3,
            // the first paragraph (row 4) gets "1 2:" and the second ":1 2". After three
            // paragraphs a subsection is row 7, and its first paragraph gets "7:1 2".
            for (const int id : Enclosing)
                (PendingFirst.contains(id) ? own : other).append(Hex(id));
            PendingFirst.clear();
            QString anchors;
            // The number is the hex offset of the second sentence within ParagraphText: the first
            // one's length plus the joining blank. A first sentence of 25 characters gives "1A",
            // followed by the paragraph id with an A appended. Further sentences get no entry.
            if (p.Sentences.size() > 1)
                anchors = QString::number(p.Sentences.first().size() + 1, 16).toUpper() + QLatin1Char(' ') + p.NavId
                          + QLatin1Char('A');
            if (!Row(NextId++, 9, own.join(QLatin1Char(' ')) + QLatin1Char(':') + other.join(QLatin1Char(' ')),
                     hdNavIds, p.NavId.toUpper(), anchors, head, ParagraphText(p), p.Ladder ? 1 : 0, p.OmDocs))
                return false;
        }
        for (const Section& c : S.Children) {
            if (!Walk(c, Path, NavIds, Enclosing))
                return false;
        }
        return true;
    }
};

bool WriteIllustrations(TWriter& W, const Manual& M)
{
    if (M.Illusts.isEmpty() && M.Images.isEmpty())
        return true;
    if (!W.Exec("CREATE TABLE TBL_ILLUST (ILT_ID INTEGER PRIMARY KEY, ILT_TYPE TEXT, ILT_PAGE INTEGER, "
                "ILT_TYPEIID INTEGER, ILT_LEADIID INTEGER);")
        || !W.Exec("CREATE TABLE TBL_ILLLEAD (ILD_ID INTEGER PRIMARY KEY, ILD_ILLID INTEGER, ILD_RECT TEXT, "
                   "ILD_TEXT TEXT);")
        || !W.Exec("CREATE TABLE TBL_ILLITEM (ILM_ID INTEGER PRIMARY KEY, ILM_ILDID INTEGER, ILM_NAVID TEXT);")
        || !W.Exec("CREATE TABLE TBL_IMAGES (IMG_ID INTEGER PRIMARY KEY, IMG_KIND INTEGER, IMG_TYPE INTEGER, "
                   "IMG_DATA BLOB);"))
        return false;
    // These run on over all pages, so they serve as row ids and also as the references from
    // callout to page and from item to callout.
    int page = 0;
    int leader = 0;
    int item = 0;
    for (const IllustPage& p : M.Illusts) {
        // TWriter holds one statement at a time, and the inner loops replace it, so each INSERT is
        // prepared again right before use.
        if (!W.Prepare("INSERT INTO TBL_ILLUST VALUES(?,?,?,?,?);")
            || !W.Insert(++page, p.Type, p.Page, p.TypeImage, p.LeadImage))
            return false;
        for (const IllustLeader& l : p.Leaders) {
            if (!W.Prepare("INSERT INTO TBL_ILLLEAD VALUES(?,?,?,?);") || !W.Insert(++leader, page, l.Rect, l.Text))
                return false;
            for (const QString& navId : l.NavIds) {
                if (!W.Prepare("INSERT INTO TBL_ILLITEM VALUES(?,?,?);") || !W.Insert(++item, leader, navId))
                    return false;
            }
        }
    }
    if (!W.Prepare("INSERT INTO TBL_IMAGES VALUES(?,?,?,?);"))
        return false;
    // Images keep their own ids because the pages refer to them by id. A repeated id violates the
    // primary key and fails the insert.
    for (const IllustImage& i : M.Images) {
        if (!W.Insert(i.Id, i.Kind, i.Type, i.Data))
            return false;
    }
    return true;
}

// Adds the heading before its children, which gives reading order. The level comes from Depth and
// not from S.Level, as the root row shifts chapters to level 2.
void CollectTocs(const Section& S, int Depth, QList<TocRow>& Rows)
{
    Rows.append(TocRow{Depth, S.Heading, S.NavId, QStringLiteral("text/") + S.Page + QStringLiteral(".html"), 0});
    for (const Section& c : S.Children)
        CollectTocs(c, Depth + 1, Rows);
}

} // namespace

QString CommonWord(std::uint32_t LangId)
{
    return LangId == LangJapanese ? QStringLiteral("モジュール") : QStringLiteral("module");
}

// No English word or syllable above holds a z or q, and ヴ is not among the kana, so the generator
// cannot form these.
QString AbsentWord(std::uint32_t LangId)
{
    return LangId == LangJapanese ? QStringLiteral("ヴヴヴ") : QStringLiteral("zqxw");
}

QString VocabularyWord(std::uint32_t LangId, int Rank)
{
    // Builds the whole list for one word. The result must be returned by value, since At refers
    // into the temporary vocabulary.
    return TVocabulary(LangId).At(Rank);
}

QString ParagraphText(const Paragraph& P)
{
    return P.Sentences.join(QLatin1Char(' '));
}

// O.Chapters must be at least 1 when index entries are wanted, because their targets are spread
// with a modulo by it.
Manual GenerateManual(int Index, const GenerateOptions& O)
{
    Manual m;
    m.LangId = Index % 2 == 0 ? LangEnglish : LangJapanese;
    const bool japanese = m.LangId == LangJapanese;
    const TVocabulary words(m.LangId);
    // All choices below share this engine, so the order of the draws is part of the result: one
    // more draw changes everything generated after it.
    std::mt19937 rng(std::uint32_t(Index) * 7919u + 17u);
    const QString model = QStringLiteral("FXM%1").arg(Index, 4, 10, QLatin1Char('0'));
    m.Key = model + (japanese ? QStringLiteral("-JPN") : QStringLiteral("-ENG"));
    m.Title = HeadingText(words, rng, japanese) + (japanese ? QStringLiteral("マニュアル") : QStringLiteral(" manual"));
    for (int c = 0; c < O.Chapters; ++c) {
        Section chapter;
        chapter.Level = 1;
        chapter.Heading = HeadingText(words, rng, japanese);
        if (c == 0)
            chapter.Heading = CommonWord(m.LangId) + (japanese ? QString() : QStringLiteral(" ")) + chapter.Heading;
        // Ids grow by two digits per level: chapter FXM0000-01, section FXM0000-0101, subsection
        // FXM0000-010101. Pages stop at the section: c1, then c1_1, which its subsections share.
        chapter.NavId = model + QStringLiteral("-%1").arg(c + 1, 2, 10, QLatin1Char('0'));
        chapter.Page = QStringLiteral("c%1").arg(c + 1);
        for (int s = 0; s < O.Sections; ++s) {
            Section section;
            section.Level = 2;
            section.Heading = HeadingText(words, rng, japanese);
            section.NavId = chapter.NavId + QStringLiteral("%1").arg(s + 1, 2, 10, QLatin1Char('0'));
            section.Page = chapter.Page + QStringLiteral("_%1").arg(s + 1);
            AddParagraphs(section, words, rng, japanese, O.Paragraphs);
            for (int u = 0; u < O.Subsections; ++u) {
                Section sub;
                sub.Level = 3;
                sub.Heading = HeadingText(words, rng, japanese);
                sub.NavId = section.NavId + QStringLiteral("%1").arg(u + 1, 2, 10, QLatin1Char('0'));
                sub.Page = section.Page;
                AddParagraphs(sub, words, rng, japanese, O.Paragraphs);
                section.Children.append(sub);
            }
            chapter.Children.append(section);
        }
        m.Chapters.append(chapter);
    }
    for (int d = 0; d < O.Devices; ++d) {
        DeviceRow row;
        row.NavId = model + QStringLiteral("-90%1").arg(d + 1, 2, 10, QLatin1Char('0'));
        row.Page = QStringLiteral("dev");
        row.Head = HeadingText(words, rng, japanese);
        row.Text = Sentence(words, rng, japanese);
        // Of five rows in turn, three name a pair of devices (",SM7,SM8,"), the fourth a range of
        // a hundred ("#,SM300-SM399,") and the fifth a pair of codes under filter 2
        // (",3120,3121,"). The commas at both ends let a code be matched whole.
        if (d % 5 == 4) {
            row.Filter = 2;
            const int code = 3000 + int(rng() % 500);
            row.Codes = QStringLiteral(",%1,%2,").arg(code).arg(code + 1);
            row.ViewCodes = QStringLiteral("%1-%2").arg(code).arg(code + 1);
        } else if (d % 5 == 3) {
            const int low = 100 * (1 + int(rng() % 9));
            row.Codes = QStringLiteral("#,SM%1-SM%2,").arg(low).arg(low + 99);
            row.ViewCodes = QStringLiteral("SM%1-SM%2").arg(low).arg(low + 99);
        } else {
            const int n = int(rng() % 100);
            row.Codes = QStringLiteral(",SM%1,SM%2,").arg(n).arg(n + 1);
            row.ViewCodes = QStringLiteral("SM%1-SM%2").arg(n).arg(n + 1);
        }
        // Every third row applies to all types; the others alternate between TYPEB and TYPEC, as d
        // % 3 is 1 or 2 there.
        row.Types = d % 3 == 0 ? QStringLiteral("*") : QStringLiteral(",TYPE%1,").arg(QChar(u'A' + d % 3));
        m.Devices.append(row);
    }
    int id = 0;
    for (int e = 0; e < O.IndexEntries; ++e) {
        // A letter row precedes each ten entries: A at 0, B at 10, and A again at 260. It does not
        // depend on the words that follow.
        if (e % 10 == 0)
            m.Indices.append(IndexRow{1, QString(QChar(u'A' + (e / 10) % 26)), QString(), QString(), QString(),
                                      QString(), 0, QString()});
        const bool command = e % 4 == 1;
        const QString word = command ? QStringLiteral("MOV K%1").arg(e) : words.Pick(rng);
        const QString target = model + QStringLiteral("-%1").arg(1 + e % O.Chapters, 2, 10, QLatin1Char('0'));
        // Blanks delimit the search words, so a blank inside an entry becomes 0x7F: "MOV K1" stays
        // one word.
        QString finds = QLatin1Char(' ') + QString(word).replace(QLatin1Char(' '), QChar(0x7F)) + QLatin1Char(' ')
                        + words.Pick(rng) + QLatin1Char(' ');
        m.Indices.append(IndexRow{2, word, m.Title, target, QString(), finds, command ? 2 : 1 + e % 4, QString()});
        ++id;
    }
    return m;
}

QList<TocRow> DeriveTocs(const Manual& M)
{
    QList<TocRow> rows;
    const QString first = M.Chapters.isEmpty() ? QString() : M.Chapters.first().Page;
    // The root opens the first chapter's page. Without chapters it is the only row, with an empty
    // id.
    rows.append(TocRow{1, M.Title, M.Chapters.isEmpty() ? QString() : M.Chapters.first().NavId,
                       QStringLiteral("text/") + first + QStringLiteral(".html"), 0});
    for (const Section& c : M.Chapters)
        CollectTocs(c, 2, rows);
    return rows;
}

bool WriteFindDatabase(const QString& FileName, const Manual& M, bool Extended, QString* Error)
{
    TWriter w;
    if (!w.Open(FileName, Error))
        return false;
    if (Extended) {
        if (!w.Exec("CREATE TABLE TBL_FIND (FND_ID INTEGER PRIMARY KEY, FND_NAVID TEXT, FND_HTML TEXT, FND_HEAD TEXT, "
                    "FND_TEXT TEXT, FND_LDR INTEGER, FND_FILTER INTEGER, FND_FLCODE TEXT, FND_FLTYPE TEXT, "
                    "FND_OMDOCS TEXT, FND_VWCODE TEXT);")
            || !w.Exec("CREATE TABLE TBL_TITLE (TTL_ID INTEGER PRIMARY KEY, TTL_KIND INTEGER, TTL_PRIDS TEXT, "
                       "TTL_HDNAVID TEXT, TTL_TXNAVID TEXT, TTL_LNNAVIID TEXT, TTL_VWHEAD TEXT, TTL_HEAD TEXT, "
                       "TTL_TEXT TEXT, TTL_LDR INTEGER, TTL_OMDOCS TEXT);")
            || !w.Prepare("INSERT INTO TBL_FIND VALUES(?,?,?,?,?,?,?,?,?,?,?);"))
            return false;
    } else if (!w.Exec("CREATE TABLE TBL_FIND (FND_ID INTEGER PRIMARY KEY, FND_NAVID TEXT, FND_HTML TEXT, "
                       "FND_HEAD TEXT, FND_TEXT TEXT, FND_LDR INTEGER, FND_FILTER INTEGER, FND_FLCODE TEXT, "
                       "FND_FLTYPE TEXT);")
               || !w.Prepare("INSERT INTO TBL_FIND VALUES(?,?,?,?,?,?,?,?,?);")) {
        // Nothing is rolled back on failure here or below; after false the file must not be used.
        return false;
    }
    TFindRowWriter rows{w, Extended, 1};
    for (const Section& c : M.Chapters) {
        if (!rows.Walk(c, QString()))
            return false;
    }
    // Device rows continue the ids of the paragraphs and carry a single heading, not a chain. They
    // get no rows in TBL_TITLE.
    for (const DeviceRow& d : M.Devices) {
        if (!rows.Row(d.NavId, d.Page, d.Head, EncodeText(d.Text), 0, d.Filter, d.Codes, d.Types, d.OmDocs,
                      d.ViewCodes))
            return false;
    }
    if (Extended) {
        // This replaces the TBL_FIND statement, so all find rows must be written by now.
        if (!w.Prepare("INSERT INTO TBL_TITLE VALUES(?,?,?,?,?,?,?,?,?,?,?);"))
            return false;
        TTitleRowWriter titles{w, 1, {}};
        for (const Section& c : M.Chapters) {
            if (!titles.Walk(c, {}, {}, {}))
                return false;
        }
    }
    return w.Commit();
}

bool WriteTopicsDatabase(const QString& FileName, const Manual& M, QString* Error)
{
    TWriter w;
    if (!w.Open(FileName, Error))
        return false;
    if (!w.Exec("CREATE TABLE TBL_TOCS (TOC_ID INTEGER PRIMARY KEY, TOC_LEVEL INTEGER, TOC_TEXT TEXT, TOC_NAVID TEXT, "
                "TOC_MURL TEXT, TOC_TOCID INTEGER);")
        || !w.Exec("CREATE TABLE TBL_INDICES (IND_ID INTEGER PRIMARY KEY, IND_LEVEL INTEGER, IND_TEXT TEXT, "
                   "IND_TITLE TEXT, IND_NAVID TEXT, IND_SHOW TEXT, IND_FINDS TEXT, IND_FILTER INTEGER, IND_DOC TEXT);")
        || !w.Prepare("INSERT INTO TBL_TOCS VALUES(?,?,?,?,?,?);"))
        return false;
    // Contents rows given by the caller replace the derived ones entirely; the two are not merged.
    const QList<TocRow> tocs = M.Tocs.isEmpty() ? DeriveTocs(M) : M.Tocs;
    int id = 1;
    for (const TocRow& t : tocs) {
        if (!w.Insert(id++, t.Level, t.Text, t.NavId, t.Murl, t.TocRef))
            return false;
    }
    if (!w.Prepare("INSERT INTO TBL_INDICES VALUES(?,?,?,?,?,?,?,?,?);"))
        return false;
    id = 1;
    for (const IndexRow& r : M.Indices) {
        if (!w.Insert(id++, r.Level, r.Text, r.Title, r.NavId, r.Show, r.Finds, r.Filter, r.Doc))
            return false;
    }
    return WriteIllustrations(w, M) && w.Commit();
}

// Stops at the first file that fails, keeping those already written; with no kind asked for it
// only makes the folder and returns true.
bool WriteManual(const QString& Folder, const Manual& M, bool Find, bool Extended, bool Topics, QString* Error)
{
    QDir().mkpath(Folder);
    const QString base = Folder + QLatin1Char('/') + M.Key;
    return (!Find || WriteFindDatabase(base + QStringLiteral("-F.osql"), M, false, Error))
           && (!Extended || WriteFindDatabase(base + QStringLiteral("-FX2.osql"), M, true, Error))
           && (!Topics || WriteTopicsDatabase(base + QStringLiteral("-T.osql"), M, Error));
}

} // namespace fixture
