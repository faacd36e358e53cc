/*
 * Checks how a TLxDBIndexSeriesCollection keeps series by model and version, in memory and in
 * lxseries.dat. The constructor loads the file, AddSeries and GetSeries change the entries in
 * memory, and the destructor writes them back. That is why the tests that look at the file put the
 * collection in an inner block and read the bytes after it closes. WriteMemory has to run before a
 * collection is constructed. The open timeout is static state shared by the tests, so TearDown
 * sets it back to 5 seconds.
 */
#include "IOManagerTest.h"

#include "LxDBIndexSeriesCollection.h"

#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"

#include "WinFiles.h"

#include <QDir>
#include <QFile>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

class SeriesMemoryTest : public FolvaneIOManagerTest {
protected:
    void TearDown() override
    {
        TLxDBIndexSeriesCollection::SetOpenTimeoutSeconds(5);
        FolvaneIOManagerTest::TearDown();
    }

    static QString MemoryFile() { return KesGetIOManager()->GetDataRootDatabaseFolder() + QStringLiteral("lxseries.dat"); }

    // Takes the lines without the byte order mark, because it adds the mark itself.
    static void WriteMemory(const QByteArray& lines)
    {
        QDir().mkpath(KesGetIOManager()->GetDataRootDatabaseFolder());
        WriteFile(MemoryFile(), kBom + lines);
    }

    // "version*" for the current entry, in the model's order.
    static QString Versions(const TLxDBIndexSeriesModelItem* model)
    {
        QStringList out;
        for (int i = 0; i < model->GetCount(); ++i)
            out << model->GetItem(i)->Version + (model->GetItem(i)->Current ? QStringLiteral("*") : QString());
        return out.join(QLatin1Char(' '));
    }

    static QStringList FolderEntries()
    {
        return QDir(KesGetIOManager()->GetDataRootDatabaseFolder()).entryList(QDir::Files);
    }
};

} // namespace

// Model and version are matched after trimming and without regard to case: " mx-10 " joins MX-10,
// and "b" is kept as "B".
TEST_F(SeriesMemoryTest, VersionsStayNewestFirstWithOneCurrentEntry)
{
    TLxDBIndexSeriesCollection memory;
    memory.AddSeries(QStringLiteral("MX-10"), QStringLiteral("b"), 2, QStringLiteral("Alpha"), true);
    memory.AddSeries(QStringLiteral("MX-10"), QStringLiteral("D"), 2, QStringLiteral("Beta"), true);
    // C arrives last but goes between D and B, so the order comes from the version and not from
    // the call sequence. It also takes the current flag from D, which had taken it from B.
    TLxDBIndexSeriesModelItem* model = memory.AddSeries(QStringLiteral(" mx-10 "), QStringLiteral("C"), 5, QString(), true);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(memory.GetCount(), 1);
    EXPECT_EQ(Versions(model), QStringLiteral("D C* B"));

    // The same version again replaces its entry.
    memory.AddSeries(QStringLiteral("MX-10"), QStringLiteral(" d "), 7, QStringLiteral("Gamma"), false);
    EXPECT_EQ(Versions(model), QStringLiteral("D C* B"));
    EXPECT_EQ(model->FindVersion(QStringLiteral("D"))->SeriesKind, 7);
    EXPECT_EQ(model->FindVersion(QStringLiteral("D"))->SeriesText, QStringLiteral("Gamma"));
    EXPECT_EQ(model->IndexOfVersion(QStringLiteral("c ")), 1);

    EXPECT_EQ(memory.AddSeries(QStringLiteral("  "), QStringLiteral("A"), 2, QString(), true), nullptr);
    EXPECT_EQ(model->AddVersion(true, QStringLiteral(" "), 2, QString()), nullptr);
    EXPECT_EQ(memory.FindModel(QStringLiteral("MX-1")), nullptr);
    EXPECT_EQ(memory.FindModel(QStringLiteral("Mx-10")), model);
}

// "*" picks the first entry in the newest-first order, whether or not it is the current one, while
// a version picks exactly that entry.
TEST_F(SeriesMemoryTest, GetSeriesByVersionOrNewest)
{
    TLxDBIndexSeriesCollection memory;
    memory.AddSeries(QStringLiteral("M1"), QStringLiteral("B"), 2, QStringLiteral("Old"), true);
    memory.AddSeries(QStringLiteral("M1"), QStringLiteral("C"), 0, QString(), false);
    QString text;
    std::int32_t kind = -1;

    // The newest entry has kind 0: nothing to take.
    EXPECT_FALSE(memory.GetSeries(QStringLiteral("M1"), QStringLiteral("*"), text, kind));
    // The kind is written even though the call returns false; the start value -1 shows that the 0
    // came from the call.
    EXPECT_EQ(kind, 0);
    // An explicit version succeeds for kind 0 and becomes the current entry.
    EXPECT_TRUE(memory.GetSeries(QStringLiteral("m1"), QStringLiteral("c"), text, kind));
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(Versions(memory.FindModel(QStringLiteral("M1"))), QStringLiteral("C* B"));
    EXPECT_TRUE(memory.GetSeries(QStringLiteral("M1"), QStringLiteral("B"), text, kind));
    EXPECT_EQ(text, QStringLiteral("Old"));
    EXPECT_EQ(kind, 2);
    // An unknown version does not fall back to the newest entry, and an unknown model fails in the
    // same way.
    EXPECT_FALSE(memory.GetSeries(QStringLiteral("M1"), QStringLiteral("D"), text, kind));
    EXPECT_FALSE(memory.GetSeries(QStringLiteral("M2"), QStringLiteral("*"), text, kind));

    memory.AddSeries(QStringLiteral("M1"), QStringLiteral("E"), 3, QStringLiteral("New"), false);
    EXPECT_TRUE(memory.GetSeries(QStringLiteral("M1"), QStringLiteral("*"), text, kind));
    EXPECT_EQ(text, QStringLiteral("New"));
    EXPECT_EQ(kind, 3);

    // A model item without entries gives nothing for "*".
    memory.Add(new TLxDBIndexSeriesModelItem(QStringLiteral("EMPTY")));
    EXPECT_FALSE(memory.GetSeries(QStringLiteral("EMPTY"), QStringLiteral("*"), text, kind));
}

TEST_F(SeriesMemoryTest, SavedFileKeepsTheThreeNewestAndTheCurrentEntry)
{
    {
        TLxDBIndexSeriesCollection memory;
        // Current entry fifth of five: the first three and the current one.
        for (const char* v : {"F", "E", "D", "C"})
            memory.AddSeries(QStringLiteral("LATE"), QLatin1String(v), 2, QStringLiteral("S"), false);
        // B sorts last, so LATE becomes F E D C B*. Saving keeps F, E and D, adds B for its flag
        // and drops C, which gives four lines.
        memory.AddSeries(QStringLiteral("LATE"), QStringLiteral("B"), 2, QStringLiteral("S"), true);
        // Current entry first of five: three lines.
        for (const char* v : {"B", "C", "D", "E"})
            memory.AddSeries(QStringLiteral("EARLY"), QLatin1String(v), 1, QString(), false);
        // F is both current and among the first three, so EARLY saves F, E and D, and C and B are
        // lost.
        memory.AddSeries(QStringLiteral("EARLY"), QStringLiteral("F"), 1, QString(), true);
        // The series text keeps its TABs (several names) and its commas.
        memory.AddSeries(QStringLiteral("TABS"), QStringLiteral("A"), 2, QStringLiteral("One\tTwo, 2\tThree"), true);
        // A text that would break the line is not written.
        memory.AddSeries(QStringLiteral("BROKEN"), QStringLiteral("A"), 2, QStringLiteral("X\r\nEVIL\t1\tZ\t2\tY"), true);
        // Only the entry with the line break is left out. B of the same model is still saved, with
        // flag 0, so BROKEN has no current entry in the file.
        memory.AddSeries(QStringLiteral("BROKEN"), QStringLiteral("B"), 2, QStringLiteral("Fine"), false);
    }
    const QByteArray expected = kBom
                                + QByteArray("LATE\t0\tF\t2\tS\r\nLATE\t0\tE\t2\tS\r\nLATE\t0\tD\t2\tS\r\nLATE\t1\tB\t2\tS\r\n"
                                             "EARLY\t1\tF\t1\t\r\nEARLY\t0\tE\t1\t\r\nEARLY\t0\tD\t1\t\r\n"
                                             "TABS\t1\tA\t2\tOne\tTwo, 2\tThree\r\n"
                                             "BROKEN\t0\tB\t2\tFine\r\n");
    EXPECT_EQ(ReadFile(MemoryFile()), expected);
    // Written under a private name and renamed: nothing else is left beside it.
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("lxseries.dat")});

    TLxDBIndexSeriesCollection again;
    ASSERT_EQ(again.GetCount(), 4);
    EXPECT_EQ(Versions(again.GetModel(0)), QStringLiteral("F E D B*"));
    QString text;
    std::int32_t kind = 0;
    ASSERT_TRUE(again.GetSeries(QStringLiteral("TABS"), QStringLiteral("A"), text, kind));
    EXPECT_EQ(text, QStringLiteral("One\tTwo, 2\tThree"));
    // Had the text of BROKEN A been written, its second half would have loaded as a line for a
    // model EVIL.
    EXPECT_EQ(again.FindModel(QStringLiteral("EVIL")), nullptr);
}

// A line needs a model, a flag, a version and a numeric kind; the text may be missing, as in the
// line for m1 with version A.
TEST_F(SeriesMemoryTest, LoadSkipsBrokenLines)
{
    WriteMemory("M1\t1\tB\t2\tNames\r\n"
                "   \r\n"
                "\t1\tB\t2\tno model\r\n"
                "M1\t\tC\t2\tno flag\r\n"
                "M1\t0\t\t2\tno version\r\n"
                "M1\t0\tD\tx\tkind not a number\r\n"
                "m1\t0\tA\t0\r\n"
                "M2\t1\tA\t-3\tNegative\r\n");
    TLxDBIndexSeriesCollection memory;
    ASSERT_EQ(memory.GetCount(), 2);
    // Loaded lines keep the file's order; the second spelling joins the first model.
    EXPECT_EQ(Versions(memory.GetModel(0)), QStringLiteral("B* A"));
    EXPECT_EQ(memory.GetModel(1)->GetItem(0)->SeriesKind, -3);
    QString line;
    // GetLine builds the saved form of an entry without the line end, and an index past the last
    // entry gives an empty string.
    memory.GetModel(0)->GetLine(0, line);
    EXPECT_EQ(line, QStringLiteral("M1\t1\tB\t2\tNames"));
    memory.GetModel(0)->GetLine(2, line);
    EXPECT_TRUE(line.isEmpty());
}

// With no entry to save, the destructor removes the file instead of leaving the unusable line
// behind.
TEST_F(SeriesMemoryTest, EmptyMemoryDeletesTheFile)
{
    WriteMemory("\t1\tB\t2\tnothing usable\r\n");
    ASSERT_TRUE(QFile::exists(MemoryFile()));
    {
        TLxDBIndexSeriesCollection memory;
        EXPECT_EQ(memory.GetCount(), 0);
    }
    EXPECT_FALSE(QFile::exists(MemoryFile()));
}

// A load that fails must not count as an empty memory, or the destructor would delete entries it
// had not seen.
TEST_F(SeriesMemoryTest, FileThatCannotBeReadIsNeitherReplacedNorDeleted)
{
    const QByteArray content = kBom + QByteArray("M1\t1\tB\t2\tKept\r\n");
    // WriteMemory adds the mark again, so its three bytes are cut off here and the file ends up
    // equal to content.
    WriteMemory(content.mid(3));
    TLxDBIndexSeriesCollection::SetOpenTimeoutSeconds(0);
    {
        // Another writer has the file open without sharing.
        win::HFILE holder = win::CreateFile(MemoryFile(), win::GENERIC_READ | win::GENERIC_WRITE, 0, win::OPEN_EXISTING,
                                            win::FILE_ATTRIBUTE_NORMAL);
        ASSERT_NE(holder, win::INVALID_HFILE);
        TLxDBIndexSeriesCollection memory;
        // The handle is closed before the save, so the refusal below comes from the failed load
        // that the collection remembers and not from a lock.
        win::CloseHandle(holder);
        EXPECT_EQ(memory.GetCount(), 0);
        EXPECT_FALSE(memory.SaveToFile(memory.GetFileName()));
        // The new entry is lost with this collection: its destructor leaves the file alone too.
        memory.AddSeries(QStringLiteral("M2"), QStringLiteral("A"), 2, QStringLiteral("New"), true);
    }
    EXPECT_EQ(ReadFile(MemoryFile()), content);

    // Once it reads, it is written as usual.
    {
        TLxDBIndexSeriesCollection memory;
        ASSERT_EQ(memory.GetCount(), 1);
        memory.AddSeries(QStringLiteral("M2"), QStringLiteral("A"), 2, QStringLiteral("New"), true);
    }
    EXPECT_EQ(ReadFile(MemoryFile()), content + QByteArray("M2\t1\tA\t2\tNew\r\n"));
}

// The registry value AppMain names the program, and the shipped lxseries.dat is found in that
// program's folder when the data root has none.
TEST_F(SeriesMemoryTest, ShippedFileIsTheFallbackAndNeverWritten)
{
    const QString program = Root() + QStringLiteral("/program/lxreader");
    QDir().mkpath(Root() + QStringLiteral("/program"));
    const QString shipped = Root() + QStringLiteral("/program/lxseries.dat");
    const QByteArray content = kBom + QByteArray("SHIP\t1\tC\t2\tShipped\r\n");
    WriteFile(shipped, content);
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\HARVENKO\\Folvane Viewer"),
                                  QStringLiteral("AppMain"), program));
    {
        TLxDBIndexSeriesCollection memory;
        ASSERT_EQ(memory.GetCount(), 1);
        memory.AddSeries(QStringLiteral("SHIP"), QStringLiteral("D"), 2, QStringLiteral("Mine"), true);
    }
    EXPECT_EQ(ReadFile(shipped), content);
    // The save goes to the data root and carries the shipped entry along: D is added as current,
    // so C is written with flag 0.
    EXPECT_EQ(ReadFile(MemoryFile()), kBom + QByteArray("SHIP\t1\tD\t2\tMine\r\nSHIP\t0\tC\t2\tShipped\r\n"));
}
