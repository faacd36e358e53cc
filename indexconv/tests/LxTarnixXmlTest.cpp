/*
 * Checks how a manual's XML description is read and turned into rows of an SQLite index, and what
 * stays behind when that fails. The fixture builds descriptions from two specs, registers them
 * through TLxTarnixXml and TLxDBIndexDatabseConv, and compares the tables as text. Registering
 * needs a filled TLxTarnixXml and an index opened for writing; InsertManualRows then writes a
 * manual's rows as one unit and names the step that failed. Further tests register a manual again
 * under its id, try keys that must be refused, and kill a writer process halfway.
 */
#include "IndexTestSupport.h"
#include "TestProcess.h"

#include "LxDBIndexSeriesCollection.h"
#include "LxTarnixXml.h"

#include <QFile>

namespace {

// A manual of document class 0 with every list of the format.
DescriptionSpec PumpManual()
{
    DescriptionSpec s;
    s.model = QStringLiteral("PMP-100");
    s.version = QStringLiteral("C");
    // Lower case here, while the master row is expected as BASE-X, so the case changes on the way
    // into the index.
    s.master = QStringLiteral("base-x");
    // Some entries are there to be dropped: the third category item has no types, the second join
    // has no group, and one illustration type is blank. The bytes EF BC 8C are the full-width
    // comma in UTF-8. The literal is split before Diagram because D is a hex digit and would be
    // read as part of the escape.
    s.body = QString::fromUtf8(
        "<category projseries=\" Series A,Series B\xEF\xBC\x8CPlus \" projtype=\"9\">"
        "<item product=\"Pumps\" series=\"P-Line\" units=\"\" model=\"P100\" types=\"Manual, Guide\" />"
        "<item product=\"Pumps\" series=\"P-Line\" units=\"U1\" model=\"P200\" types=\"parts\"></item>"
        "<item product=\"Pumps\" series=\"\" units=\"\" model=\"P300\" types=\"\" />"
        "<item product=\"Pumps\" series=\"\" units=\"\" model=\"P300\" types=\"Wiring\xEF\xBC\x8C" "Diagram\" />"
        "</category>\r\n"
        "<joins>"
        "<item product=\"Pumps\" series=\"P-Line\" units=\"\" model=\"P100\" types=\"T1,T2\" group=\" G1 \" order=\"3\" />"
        "<item product=\"Pumps\" group=\"\" order=\"1\" />"
        "<item product=\"Valves\" series=\"\" units=\"\" model=\"\" types=\"\" group=\"G2\" order=\"x\" />"
        "</joins>\r\n"
        "<illust><type name=\"Photo\"></type><type name=\" \"></type><type name=\"Line,Art\"></type></illust>");
    return s;
}

// A dated manual of another class: type lists stay whole, the series is a project type.
DescriptionSpec DatedManual()
{
    DescriptionSpec s;
    s.model = QStringLiteral("NEWS");
    s.version = QStringLiteral("A");
    s.docclass = 2;
    s.issuey = QStringLiteral("2024");
    s.issuem = QStringLiteral("05");
    s.lcid = 1031;
    s.body = QStringLiteral("<category projtype=\" 5 \"><item product=\"pumps\" series=\"\" units=\"\" model=\"N1\" "
                            "types=\"A,B\" /></category>");
    return s;
}

class TarnixTest : public IndexTest {
protected:
    // Registers the described manual into the index in one bracket.
    bool Register(const QString& index, const QString& description, TLxTarnixInsertStep& step, std::int32_t id = 0,
                  std::int32_t* manualId = nullptr)
    {
        TLxDBIndexDatabseConv db(index);
        TLxTarnixXml xml;
        // The description is read first, so an unreadable one never opens the index for writing.
        // On this early return neither step nor manualId is changed.
        if (!FillFromDescription(xml, description) || !db.OpenWrite(false))
            return false;
        // An id of 0 asks for a new one; another value registers the manual under that id.
        const bool done = xml.InsertManualRows(&db, id, TOstSQLite::OstUnixToDateTime(1710000000), step);
        db.Close();
        if (manualId)
            *manualId = xml.ManualID;
        return done;
    }

    // Every row of every table.
    static QString Dump(const QString& index)
    {
        // The number beside each table is how many columns Rows is told to read, so a changed
        // table layout needs a changed number here.
        const struct {
            const char* table;
            int columns;
        } tables[] = {{"TBL_MANUAL", 28}, {"TBL_NAMES", 2},  {"TBL_CATEGORY", 16}, {"TBL_JOINS", 15},
                      {"TBL_ILLUSTS", 9}, {"TBL_SERIES", 10}, {"TBL_MASTER", 6}};
        QString dump;
        for (const auto& t : tables)
            dump += QLatin1String(t.table) + QLatin1Char('=')
                    + Rows(index, QStringLiteral("SELECT * FROM %1 ORDER BY 1;").arg(QLatin1String(t.table)), t.columns)
                    + QLatin1Char('\n');
        return dump;
    }

    static QString Names(const QString& index)
    {
        return Rows(index, QStringLiteral("SELECT NAM_NAME FROM TBL_NAMES ORDER BY NAM_ID;"), 1);
    }
};

} // namespace

TEST_F(TarnixTest, DescriptionListsAreReadWithTheirSeparators)
{
    TLxTarnixXml xml;
    ASSERT_TRUE(FillFromDescription(xml, Description(QStringLiteral("pump.oxml"), PumpManual())));
    // A given projseries sets kind 2, and the projtype of 9 beside it is not used.
    EXPECT_EQ(xml.Categories->SeriesKind, 2);
    // The plain comma becomes a tab, the full-width comma becomes a plain one, and the outer
    // blanks go. Since the tab is the separator, the comma in "Series B,Plus" can stay part of the
    // name.
    EXPECT_EQ(xml.Categories->SeriesText, QStringLiteral("Series A\tSeries B,Plus"));
    ASSERT_EQ(xml.Categories->GetCount(), 3);
    // The blank before Guide survives reading; it is gone only in the stored category row.
    EXPECT_EQ(xml.Categories->GetItem(0)->Types, QStringLiteral("Manual\t Guide"));
    EXPECT_EQ(xml.Categories->GetItem(1)->Units, QStringLiteral("U1"));
    // The full-width comma never separates types.
    EXPECT_EQ(xml.Categories->GetItem(2)->Types, QStringLiteral("Wiring,Diagram"));
    ASSERT_EQ(xml.Joins->GetCount(), 2);
    EXPECT_EQ(xml.Joins->GetItem(0)->Group, QStringLiteral(" G1 "));
    EXPECT_EQ(xml.Joins->GetItem(0)->Order, 3);
    EXPECT_EQ(xml.Joins->GetItem(0)->Types, QStringLiteral("T1\tT2"));
    // The order "x" is not a number and gets this value, which does not fit in 32 bits, so the
    // field needs a wider type.
    EXPECT_EQ(xml.Joins->GetItem(1)->Order, 99999999999LL);
    EXPECT_EQ(xml.IllustTypes, QStringList({QStringLiteral("Photo"), QStringLiteral("Line\tArt")}));

    TLxTarnixXml dated;
    ASSERT_TRUE(FillFromDescription(dated, Description(QStringLiteral("news.oxml"), DatedManual())));
    EXPECT_EQ(dated.Categories->SeriesKind, 5);
    EXPECT_TRUE(dated.Categories->SeriesText.isEmpty());
    EXPECT_EQ(dated.Categories->GetItem(0)->Types, QStringLiteral("A,B"));
}

TEST_F(TarnixTest, ReadManualSeriesInfo)
{
    struct Case {
        const char* body;
        bool found;
        int kind;
        const char* text;
    };
    // projseries wins over projtype. Without it a numeric projtype gives the kind, while "five"
    // gives 0 and the element still counts as found. The last body has no category element, so the
    // call returns false.
    const Case cases[] = {
        {"<category projseries=\"S1,S2\" projtype=\"5\" />", true, 2, "S1\tS2"},
        {"<category projtype=\" 5 \"></category>", true, 5, ""},
        {"<category projtype=\"five\"></category>", true, 0, ""},
        {"<joins></joins>", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        DescriptionSpec spec;
        spec.model = QStringLiteral("SER-1");
        spec.lcid = 1041;
        spec.body = QLatin1String(c.body);
        TLxTarnixXml xml;
        // Both outputs start with leftovers, so the case without a category shows that they are
        // reset even when the call returns false.
        std::int32_t kind = -1;
        QString text = QStringLiteral("old");
        EXPECT_EQ(xml.ReadManualSeriesInfo(Description(QStringLiteral("s.oxml"), spec), kind, text), c.found);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(text, QLatin1String(c.text));
        EXPECT_EQ(xml.Model, QStringLiteral("SER-1"));
        EXPECT_EQ(xml.LanguageId, 1041);
        EXPECT_EQ(xml.Categories->GetCount(), 0);
    }
    TLxTarnixXml xml;
    std::int32_t kind = 0;
    QString text;
    EXPECT_FALSE(xml.ReadManualSeriesInfo(Root() + QStringLiteral("/missing.oxml"), kind, text));
}

TEST_F(TarnixTest, DescriptionsBecomeTheirRowsInOneTransaction)
{
    const QString index = NewIndex();
    TLxTarnixInsertStep step = TLxTarnixInsertStep::Manual;
    std::int32_t pump = 0;
    ASSERT_TRUE(Register(index, Description(QStringLiteral("pump.oxml"), PumpManual()), step, 0, &pump));
    EXPECT_EQ(step, TLxTarnixInsertStep::None);
    std::int32_t news = 0;
    ASSERT_TRUE(Register(index, Description(QStringLiteral("news.oxml"), DatedManual()), step, 0, &news));
    ASSERT_GT(news, pump);

    // The update time is the one Register passes, not one from the description. MAN_NMB is 3
    // beside version C here, and 4 beside version D in the test that registers a manual again.
    EXPECT_EQ(Rows(index,
                   QStringLiteral("SELECT MAN_STAT, MAN_FTIME, MAN_UPDATE, MAN_NMB, MAN_MODEL, MAN_VER, MAN_DISPLAY, "
                                  "MAN_LANG, MAN_LANGID, MAN_TITLE, MAN_BOOK, MAN_HNMB, MAN_MAKED, MAN_GENER, MAN_AUTHER, "
                                  "MAN_DOCCL, MAN_MEDIA, MAN_ISSUEY, MAN_ISSUEM, MAN_ATTVER FROM TBL_MANUAL WHERE MAN_ID=%1;")
                       .arg(pump),
                   20),
              QStringLiteral("5|1700000000|1710000000|3|PMP-100|C|DSP|English|1033|Operation|Book 1|H-1|%1|Maker 2.0|0|0|0|||10010")
                  .arg(0x65000000));
    // Each name once in each of its spellings: the later package's "pumps" does not respell
    // the earlier one's "Pumps".
    EXPECT_EQ(Names(index), QStringLiteral("Pumps;P-Line;P100;U1;P200;P300;Valves;pumps;N1"));
    // One row per type; class 0 splits at commas, other classes keep the list whole.
    EXPECT_EQ(Rows(index,
                   QStringLiteral("SELECT CAT_MANID, CAT_LANGID, CAT_DOCCL, P.NAM_NAME, CAT_SERID, CAT_UNTID, M.NAM_NAME, "
                                  "CAT_ISSUEY, CAT_ISSUEM, CAT_TPIDX, CAT_TYPE FROM TBL_CATEGORY "
                                  "JOIN TBL_NAMES P ON P.NAM_ID=CAT_PRDID JOIN TBL_NAMES M ON M.NAM_ID=CAT_MDLID "
                                  "ORDER BY CAT_ID;"),
                   11),
              QStringLiteral("%1|1033|0|Pumps|2|0|P100|||M|Manual;"
                             "%1|1033|0|Pumps|2|0|P100|||G|Guide;"
                             "%1|1033|0|Pumps|2|4|P200|||P|parts;"
                             "%1|1033|0|Pumps|0|0|P300|||W|Wiring,Diagram;"
                             "%2|1031|2|pumps|0|0|N1|2024|05|A|A,B")
                  .arg(pump)
                  .arg(news));
    // Names are stored as ids, so the first row reads Pumps, P-Line, no unit, P100. The group has
    // lost its outer blanks by now. The types are framed in tabs, which lets one whole type be
    // matched between two tabs; an empty list is just the two tabs.
    EXPECT_EQ(Rows(index,
                   QStringLiteral("SELECT JIN_MANID, JIN_PRDID, JIN_SERID, JIN_UNTID, JIN_MDLID, JIN_GROUP, JIN_ORDER, "
                                  "JIN_TYPES FROM TBL_JOINS ORDER BY JIN_ID;"),
                   8),
              QStringLiteral("%1|1|2|0|3|G1|3|\tT1\tT2\t;%1|7|0|0|0|G2|99999999999|\t\t").arg(pump));
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT ILS_MANID, ILS_TYPE FROM TBL_ILLUSTS ORDER BY ILS_ID;"), 2),
              QStringLiteral("%1|Photo;%1|Line\tArt").arg(pump));
    // Series names get the same frame of tabs, but a manual with only a project type stores an
    // empty text.
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT SER_MANID, SER_DOCCL, SER_TYPE, SER_NAMES FROM TBL_SERIES ORDER BY SER_ID;"), 4),
              QStringLiteral("%1|0|2|\tSeries A\tSeries B,Plus\t;%2|2|5|").arg(pump).arg(news));
    // Only a description with a master writes a master row.
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT MAS_MODEL, MAS_MASTER, MAS_MAKED FROM TBL_MASTER;"), 3),
              QStringLiteral("PMP-100|BASE-X|%1").arg(0x65000000));

    // The series memory of this PC has both models, saved with the writer.
    TLxDBIndexSeriesCollection memory;
    QString text;
    std::int32_t kind = 0;
    ASSERT_TRUE(memory.GetSeries(QStringLiteral("pmp-100"), QStringLiteral("C"), text, kind));
    EXPECT_EQ(text, QStringLiteral("Series A\tSeries B,Plus"));
    EXPECT_EQ(kind, 2);
    // A star as the version finds NEWS, which was registered with version A.
    ASSERT_TRUE(memory.GetSeries(QStringLiteral("NEWS"), QStringLiteral("*"), text, kind));
    EXPECT_EQ(kind, 5);
}

TEST_F(TarnixTest, FailingStepTakesBackTheWholeManual)
{
    const QString index = NewIndex();
    TLxTarnixInsertStep step = TLxTarnixInsertStep::None;
    ASSERT_TRUE(Register(index, Description(QStringLiteral("news.oxml"), DatedManual()), step));
    const QString pump = Description(QStringLiteral("pump.oxml"), PumpManual());

    // The rows after the manual row fail: nothing of the manual stays, its new names neither.
    ASSERT_TRUE(RunSql(index, {QStringLiteral("DROP TABLE TBL_ILLUSTS;")}));
    const QString before = Dump(index);
    EXPECT_FALSE(Register(index, pump, step));
    EXPECT_EQ(step, TLxTarnixInsertStep::Illusts);
    EXPECT_EQ(KesTarnixInsertStepName(step), QStringLiteral("Illusts"));
    EXPECT_EQ(Dump(index), before);
    EXPECT_TRUE(LogHas(QStringLiteral("TLxDBIndexIllustsTableConv.InsertRecord --- QueryError(") + index));
    ASSERT_TRUE(RunSql(index, {KesIndexTableCreateSQL(5)}));

    // A name that can be neither found nor added fails its row instead of being stored as -1.
    ASSERT_TRUE(RunSql(index, {QStringLiteral("ALTER TABLE TBL_NAMES RENAME TO OLD_NAMES;")}));
    const QString withoutNames = Dump(index);
    EXPECT_FALSE(Register(index, pump, step));
    // Category is the first step that needs the names table, so the manual row before it goes in
    // and has to be taken back.
    EXPECT_EQ(step, TLxTarnixInsertStep::Category);
    EXPECT_EQ(Dump(index), withoutNames);
    EXPECT_EQ(Value(index, QStringLiteral("SELECT count(*) FROM TBL_CATEGORY WHERE CAT_PRDID<0;")), QStringLiteral("0"));
    ASSERT_TRUE(RunSql(index, {QStringLiteral("ALTER TABLE OLD_NAMES RENAME TO TBL_NAMES;")}));

    // Afterwards the manual registers whole.
    EXPECT_TRUE(Register(index, pump, step));
    // Four rows come from the pump manual and one from the news manual; a leftover of the failed
    // tries would raise the count.
    EXPECT_EQ(Value(index, QStringLiteral("SELECT count(*) FROM TBL_CATEGORY;")), QStringLiteral("5"));
}

TEST_F(TarnixTest, ManualRowAndSeriesMemoryOfSingleSteps)
{
    const QString index = NewIndex();
    TLxDBIndexDatabseConv db(index);
    TLxTarnixXml xml;
    ASSERT_TRUE(FillFromDescription(xml, Description(QStringLiteral("pump.oxml"), PumpManual())));
    EXPECT_FALSE(xml.InsertManual(nullptr, 0, 0));
    // Without an opening for writing the row fails, yet the model is remembered.
    EXPECT_FALSE(xml.InsertManual(&db, 0, 0));
    EXPECT_EQ(xml.ManualID, 0);
    QString text;
    std::int32_t kind = 0;
    EXPECT_TRUE(db.GetSeriesCollection()->GetSeries(QStringLiteral("PMP-100"), QStringLiteral("C"), text, kind));
    // No bracket without an opening.
    TLxTarnixInsertStep step = TLxTarnixInsertStep::None;
    // InsertManualRows fails at its start when the index is not open for writing, and reports this
    // as the Manual step although None was passed in.
    EXPECT_FALSE(xml.InsertManualRows(&db, 0, 0, step));
    EXPECT_EQ(step, TLxTarnixInsertStep::Manual);

    ASSERT_TRUE(db.OpenWrite(false));
    // With an empty master InsertMaster returns true and the table stays empty, so a missing
    // master is not an error.
    xml.Master.clear();
    ASSERT_TRUE(xml.InsertManual(&db, 0, 0));
    EXPECT_TRUE(xml.InsertMaster(&db));
    db.Close();
    EXPECT_EQ(Value(index, QStringLiteral("SELECT count(*) FROM TBL_MASTER;")), QStringLiteral("0"));
}

TEST_F(TarnixTest, ManualIsRegisteredAgainUnderItsId)
{
    const QString index = NewIndex();
    TLxTarnixInsertStep step = TLxTarnixInsertStep::None;
    std::int32_t first = 0;
    ASSERT_TRUE(Register(index, Description(QStringLiteral("pump.oxml"), PumpManual()), step, 0, &first));

    // The copy of a manual: its row's fields and the lists of its description copy.
    TLxDBIndexDatabseConv db(index);
    // The old rows have to go first, because the new ones are written under the same id. The
    // master row is not among those dropped, as the last check of this test shows.
    ASSERT_TRUE(db.DropManualRows(first, true));
    TLxDBIndexManualRecord record(db.GetManualTable());
    record.Status = 6;
    record.Model = QStringLiteral("PMP-100");
    // Version D and the display text differ from what the description holds, so the row read back
    // later shows that the manual's fields come from the record. The category lists still come
    // from the description.
    record.Version = QStringLiteral("D");
    record.Display = QStringLiteral("Copied");
    record.LanguageId = 1033;
    record.MadeTime = TOstSQLite::OstUnixToDateTime(1234);
    TLxTarnixXml xml;
    EXPECT_FALSE(xml.LoadFromManualRecord(nullptr, Description(QStringLiteral("pump.oxml"), PumpManual())));
    EXPECT_FALSE(xml.LoadFromManualRecord(&record, Root() + QStringLiteral("/missing.oxml")));
    ASSERT_TRUE(xml.LoadFromManualRecord(&record, Description(QStringLiteral("pump.oxml"), PumpManual())));
    EXPECT_EQ(xml.Categories->GetCount(), 3);
    ASSERT_TRUE(db.OpenWrite(false));
    ASSERT_TRUE(xml.InsertManualRows(&db, first, TOstSQLite::OstUnixToDateTime(1720000000), step));
    db.Close();
    EXPECT_EQ(xml.ManualID, first);
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT MAN_ID, MAN_STAT, MAN_VER, MAN_NMB, MAN_DISPLAY, MAN_UPDATE FROM TBL_MANUAL;"), 6),
              QStringLiteral("%1|6|D|4|Copied|1720000000").arg(first));
    EXPECT_EQ(Value(index, QStringLiteral("SELECT count(*) FROM TBL_CATEGORY WHERE CAT_MANID=%1;").arg(first)),
              QStringLiteral("4"));
    // One row, not two: the series row of the first registering went with DropManualRows.
    EXPECT_EQ(Value(index, QStringLiteral("SELECT count(*) FROM TBL_SERIES;")), QStringLiteral("1"));
    // A copied description has no master: the stored one stays.
    EXPECT_EQ(Value(index, QStringLiteral("SELECT MAS_MASTER FROM TBL_MASTER;")), QStringLiteral("BASE-X"));
}

TEST_F(TarnixTest, KeysThatCouldLeaveTheirFolderAreRefused)
{
    struct Case {
        const char* model;
        const char* version;
        bool safe;
    };
    // Two dots are refused even inside a name, as in A..B, and so are slashes, backslashes,
    // colons, stars, control characters and an empty model. The version is checked as well as the
    // model. The literal with \x01 is split before B, which would otherwise be read as a hex digit
    // of the escape.
    const Case cases[] = {
        {"PMP-100", "C", true},   {"A..B", "", false},     {"..", "", false},     {"", "A", false},
        {"../up", "A", false},    {"a/b", "A", false},    {"a\\b", "A", false},  {"C:", "A", false},
        {"M", "A/B", false},      {"M\tX", "A", false},   {"M", "A\x01" "B", false}, {"M\x7F", "A", false},
        {"M*", "A", false},
    };
    const QString index = NewIndex();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const QString model = QString::fromLatin1(c.model);
        EXPECT_EQ(KesIsSafeManualKey(model, QString::fromLatin1(c.version)), c.safe);
        // Only refused keys go on to the index, which is why the count after the loop must be 0.
        if (c.safe)
            continue;
        TLxDBIndexDatabseConv db(index);
        TLxTarnixXml xml;
        xml.Status = 5;
        xml.Model = model;
        xml.Version = QString::fromLatin1(c.version);
        ASSERT_TRUE(db.OpenWrite(false));
        EXPECT_FALSE(xml.InsertManual(&db, 0, 0));
        db.Close();
        // A refused key is not remembered either, unlike a valid model whose insert fails because
        // the index is not open.
        EXPECT_EQ(db.GetSeriesCollection()->FindModel(model), nullptr);
        TLxDBIndexManualRecord record(db.GetManualTable());
        record.Model = model;
        record.Version = xml.Version;
        EXPECT_FALSE(xml.LoadFromManualRecord(&record, Description(QStringLiteral("pump.oxml"), PumpManual())));
    }
    EXPECT_EQ(Value(index, QStringLiteral("SELECT count(*) FROM TBL_MANUAL;")), QStringLiteral("0"));
}

TEST_F(TarnixTest, WriterKilledInTheMiddleOfAManualLeavesTheIndexAsBefore)
{
    const QString index = NewIndex();
    TLxTarnixInsertStep step = TLxTarnixInsertStep::None;
    ASSERT_TRUE(Register(index, Description(QStringLiteral("news.oxml"), DatedManual()), step));
    const QString before = Dump(index);

    // Enough rows that the dying writer's pages are in the file and its journal.
    DescriptionSpec big = PumpManual();
    QString items;
    // arg replaces every %1 in the string, so each item has its own product, model and two types,
    // T0 and U0 for the first. The 400 items give 800 category rows, and the news manual adds one
    // to make the final 801.
    for (int i = 0; i < 400; ++i)
        items += QStringLiteral("<item product=\"Product %1\" series=\"S\" units=\"\" model=\"Model %1\" types=\"T%1,U%1\" />")
                     .arg(i);
    big.body = QStringLiteral("<category projseries=\"Big\">") + items + QStringLiteral("</category>");
    const QString description = Description(QStringLiteral("big.oxml"), big);
    {
        TestProcess writer;
        ASSERT_TRUE(writer.Start(QStringLiteral("indexwriter_helper"), {index, description}));
        // The helper prints MIDDLE after the manual, category and join rows, with its transaction
        // still open, so the kill must wait for that line.
        ASSERT_FALSE(writer.WaitForLine(QStringLiteral("MIDDLE"), 60000).isEmpty());
        writer.Kill();
        ASSERT_TRUE(writer.WaitForExit());
    }
    // The journal left behind shows that the kill came inside the transaction. SQLite needs it to
    // roll the file back on the next access, so it must not be removed before the index is opened
    // again.
    EXPECT_TRUE(QFile::exists(index + QStringLiteral("-journal")));

    TLxDBIndexDatabseConv db(index);
    db.GetWriteLock()->StaleMinutes = 0; // the dead writer's lock file is free at once
    ASSERT_TRUE(db.OpenWrite(true));
    db.Close();
    EXPECT_EQ(Value(index, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    EXPECT_EQ(Dump(index), before);

    // The same manual, written whole by a writer that lives.
    ASSERT_TRUE(Register(index, description, step));
    EXPECT_EQ(Value(index, QStringLiteral("SELECT count(*) FROM TBL_CATEGORY;")), QStringLiteral("801"));
}
