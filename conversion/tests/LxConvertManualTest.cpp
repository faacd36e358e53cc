/*
 * Tests the conversion from a package file to the installed manual through the public calls, then
 * checks the index rows, the manual's files, the log and the messages to the caller. Convert and
 * ManualRows carry most of the checks. Helper processes play the calling window, a converter that
 * is killed part way and another writer holding the turn; the tests wait for their printed lines
 * instead of sleeping. Hooks for the clock and the steps are global, so the fixture clears them
 * after each test.
 */
#include "ConvTestSupport.h"

#include "LxConvertManual.h"

#include "LxDBIndexDatabseBase.h"
#include "LxDBIndexDatabseConv.h"
#include "kesLxFovIOManager.h"

#include "TestProcess.h"
#include "WaitUntil.h"
#include "WinFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// One fixed conversion time keeps the results independent of the real clock.
constexpr win::TDateTime kTime = 46000.5;

class ConvertTest : public ConvTest {
protected:
    void TearDown() override
    {
        // A test may install a clock that captures its local variables; it must be gone before a
        // later conversion could call it.
        KesSetConvertClock(nullptr);
        KesSetConvertStepHook(nullptr);
        ConvTest::TearDown();
    }

    QString Index() const { return KesGetIOManager()->GetIndexDatabaseFileName(false, 0); }

    // Builds the full path from a key such as MDL100_B, the database kind and the file's ending.
    // The IO manager decides on the subfolder, so the tests do not repeat that rule.
    static QString FileOf(const QString& key, int kind, const QString& suffix)
    {
        return KesGetIOManager()->GetDatabaseFolder(true, kind, true, 0)
               + TLxFovIOManager::GetManualSubPath(key + suffix);
    }
    // The four files that an HTML manual installs under kind 1: topics, contents, search text and
    // description. A PDF lies under kind 4 and has to be asked for separately.
    static QStringList ManualFiles(const QString& key)
    {
        return {FileOf(key, 1, QStringLiteral("-T.osql")), FileOf(key, 1, QStringLiteral("-C.osql")),
                FileOf(key, 1, QStringLiteral("-F.osql")), FileOf(key, 1, QStringLiteral(".oxml"))};
    }
    static bool AllExist(const QStringList& files)
    {
        for (const QString& f : files)
            if (!QFileInfo::exists(f))
                return false;
        return true;
    }
    // Not the opposite of AllExist: with some of the files left over both answer false, so a
    // half-removed manual fails either check.
    static bool NoneExists(const QStringList& files)
    {
        for (const QString& f : files)
            if (QFileInfo::exists(f))
                return false;
        return true;
    }

    // Runs a conversion with the fixture's defaults and returns the number of manuals converted.
    // With states given, it collects one "file=state" text for each item the callback sees in
    // phase 1.
    int Convert(const QStringList& packages, bool query = false, win::HWND owner = 0, bool flags = false,
                QStringList* states = nullptr)
    {
        QStringList models;
        TLxConvItemCallback callback = [states](void*, TLxConvCheckItem* item, int, int phase, int) {
            if (states && phase == 1)
                *states << QFileInfo(item->PackageFile).fileName() + QLatin1Char('=') + QString::number(item->State);
            // The callback lets the run continue after each item.
            return true;
        };
        return ConvertManualList(owner, packages, query, nullptr, callback, models, kTime, flags);
    }

    // The listed manual rows: model, version and status, by model.
    QString ManualRows() const
    {
        return Rows(Index(), QStringLiteral("SELECT MAN_MODEL, MAN_VER, MAN_STAT FROM TBL_MANUAL WHERE MAN_STAT>0 ORDER BY MAN_MODEL;"), 3);
    }

    // No staged or partial file anywhere in the data root.
    QStringList StagedFiles() const
    {
        QStringList found;
        // Hidden files are included so that a leftover cannot escape the search by its attributes.
        QDirIterator it(Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.endsWith(QStringLiteral(".Z$$")))
                found << f;
        }
        return found;
    }

    // Starts the caller window and gives its handle.
    win::HWND StartCaller(TestProcess& caller, int answer)
    {
        EXPECT_TRUE(caller.Start(QStringLiteral("convwnd"), {QString::number(answer)}));
        const QString ready = caller.WaitForLine(QStringLiteral("ready "), 30000);
        // The handle follows the six characters of "ready " in hexadecimal: "ready 1a" gives 26.
        // If the line never comes the result is 0, which callers can check for.
        return win::HWND(ready.mid(6).toUInt(nullptr, 16));
    }
    // Every message line the caller printed until a final sent message came back.
    QStringList CallerLines(TestProcess& caller, win::HWND wnd)
    {
        // Message 999 is an end mark. It is sent after the conversion's own messages, so once its
        // line has arrived the earlier lines are there as well.
        KesSendConvertResult(wnd, 999, 0, 0, true);
        EXPECT_FALSE(caller.WaitForLine(QStringLiteral("MSG 999"), 30000).isEmpty());
        QStringList lines;
        // Lines() holds what the process has printed so far, so a second call on the same caller
        // returns the earlier messages again.
        for (const QString& l : caller.Lines())
            if ((l.startsWith(QStringLiteral("MSG ")) || l.startsWith(QStringLiteral("CR ")) || l.startsWith(QStringLiteral("RP ")))
                && !l.startsWith(QStringLiteral("MSG 999")))
                lines << l;
        return lines;
    }
    // Prefixes should end in a space: "MSG 1 " does not count "MSG 101".
    static int CountOf(const QStringList& lines, const QString& prefix)
    {
        int n = 0;
        for (const QString& l : lines)
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// Takes the four generated samples through the whole path: index rows, installed files, the
// request to the database server, page text and log.
TEST_F(ConvertTest, SampleLibraryIsInstalledAndRegistered)
{
    QString error;
    const QList<QString> samples = folpack::WriteSamples(Folder(QStringLiteral("samples")), 1, &error);
    // A fatal check, because samples[3] is used further down.
    ASSERT_EQ(samples.size(), 4) << error.toStdString();
    const QString log = Root() + QStringLiteral("/logs/convert.log");
    KesBeginConvertLog(log, true);
    QStringList models;
    EXPECT_EQ(ConvertManualList(0, QStringList(samples), false, nullptr, {}, models, kTime, false), 4);
    EXPECT_EQ(models.size(), 4);
    EXPECT_EQ(ManualRows(), QStringLiteral("FVA100ENG|B|5;FVA100JPN|B|5;FVB200ENG|A|5;FVP300JPN|A|5"));
    // Each of the four manuals must have a category of its own in the index.
    EXPECT_EQ(Rows(Index(), QStringLiteral("SELECT count(DISTINCT CAT_MANID) FROM TBL_CATEGORY;")), QStringLiteral("4"));

    for (const QString& key : {QStringLiteral("FVA100ENG_B"), QStringLiteral("FVA100JPN_B"), QStringLiteral("FVB200ENG_A"),
                               QStringLiteral("FVP300JPN_A")}) {
        EXPECT_TRUE(AllExist(ManualFiles(key))) << key.toStdString();
        // The database server's request: the topics and the search text of the manual.
        const QString request = ReadText(KesRequestUpdateDBFileName(key));
        EXPECT_TRUE(request.contains(FileOf(key, 1, QStringLiteral("-T.osql")) + QStringLiteral("\r\n")
                                     + FileOf(key, 1, QStringLiteral("-F.osql"))))
            << request.toStdString();
    }
    // The folder goes by the model without its language ending: FVA100ENG_B lies under FVA100.
    EXPECT_TRUE(ManualFiles(QStringLiteral("FVA100ENG_B")).first().contains(QStringLiteral("/FVA100/")));
    const QString pdf = FileOf(QStringLiteral("FVP300JPN_A"), 4, QStringLiteral(".pdf"));
    EXPECT_TRUE(ReadText(pdf).startsWith(QStringLiteral("%PDF-1.4")));
    // Installed PDFs are write-protected, which a later replacement of the same version has to
    // cope with.
    EXPECT_TRUE(win::GetFileAttributes(pdf) & win::FILE_ATTRIBUTE_READONLY);
    // A manual made of pages must not bring a PDF with it.
    EXPECT_FALSE(QFileInfo::exists(FileOf(QStringLiteral("FVA100ENG_B"), 4, QStringLiteral(".pdf"))));

    // The pages as the web server reads them, with their pop-up notes and end anchor.
    const QString content = FileOf(QStringLiteral("FVA100JPN_B"), 1, QStringLiteral("-C.osql"));
    const QString page = Rows(content, QStringLiteral("SELECT CNT_TEXT FROM TBL_CONTENT WHERE CNT_URL='text/c1.html';"));
    EXPECT_TRUE(page.contains(QStringLiteral("<a class=\"tooltip\" href=\"#\">注<span class=\"popup\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a id=\"foleop\" />")));
    EXPECT_EQ(Rows(content, QStringLiteral("SELECT count(*) FROM TBL_CONTENT WHERE CNT_TYPE='image/png';")), QStringLiteral("3"));
    EXPECT_NE(Rows(FileOf(QStringLiteral("FVA100JPN_B"), 1, QStringLiteral("-T.osql")), QStringLiteral("SELECT count(*) FROM TBL_TOCS;")),
              QStringLiteral("0"));
    EXPECT_TRUE(ReadText(FileOf(QStringLiteral("FVB200ENG_A"), 1, QStringLiteral(".oxml"))).contains(QStringLiteral("issuey=\"2024\"")));
    EXPECT_TRUE(StagedFiles().isEmpty());

    const QStringList lines = ReadText(log).split(QStringLiteral("\r\n"));
    // Guards the fixed indexes below, which read the head of the log line by line.
    ASSERT_GT(lines.size(), 6);
    // A new log section opens with a rule of twenty dashes after the tab.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\t") + QString(20, QLatin1Char('-'))));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\tCMD=\"")) && lines[1].contains(QStringLiteral(", PRTY=(")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("\tCPNAME=")) && lines[2].contains(QStringLiteral(", USER=")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("\tOS=Win10(10.0.")) && lines[3].contains(QStringLiteral(", SCP=")));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("\tWinDir=")));
    EXPECT_TRUE(lines[5].contains(QStringLiteral("\tAppData=")) && lines[5].contains(QStringLiteral("/free="))) << lines[5].toStdString();
    EXPECT_TRUE(ReadText(log).contains(QStringLiteral("Success Convert - \"") + samples[3] + QStringLiteral("\"->\"FVP300JPN\"")));
}

// Two versions of one model and a second model are given in mixed order. State 7 marks the
// packages that were converted and 3 the one passed over for a newer one in the same list. AAA100
// is handled first although it was given last, and within MDL100 version C comes before B.
TEST_F(ConvertTest, OnlyTheNewestPackageOfAModelIsConvertedAndItemsGoByModel)
{
    const QString b = Package(Manual(QStringLiteral("MDL100"), QStringLiteral("B")));
    const QString c = Package(Manual(QStringLiteral("MDL100"), QStringLiteral("C")));
    const QString other = Package(Manual(QStringLiteral("AAA100"), QStringLiteral("A")));
    QStringList states;
    EXPECT_EQ(Convert({b, c, other}, false, 0, false, &states), 2);
    EXPECT_EQ(states, (QStringList{QStringLiteral("AAA100_A.fol=7"), QStringLiteral("MDL100_C.fol=7"), QStringLiteral("MDL100_B.fol=3")}));
    EXPECT_EQ(ManualRows(), QStringLiteral("AAA100|A|5;MDL100|C|5"));
    EXPECT_TRUE(NoneExists(ManualFiles(QStringLiteral("MDL100_B"))));
}

TEST_F(ConvertTest, AModelStoredInLowerCaseIsFoundInstalled)
{
    // The index keeps the model as written, while the files are named in upper case, as FVLOW100_A
    // below shows. The lookup must therefore not depend on case.
    ASSERT_EQ(Convert({Package(Manual(QStringLiteral("fvlow100"), QStringLiteral("A")))}), 1);
    const QString rowA = Rows(Index(), QStringLiteral("SELECT MAN_ID FROM TBL_MANUAL;"));
    ASSERT_EQ(Convert({Package(Manual(QStringLiteral("fvlow100"), QStringLiteral("B")))}), 1);
    // Version B took A's row and A's files went.
    EXPECT_EQ(ManualRows(), QStringLiteral("fvlow100|B|5"));
    // The same id proves that the row was updated and not deleted and inserted again, so what
    // refers to the manual by id still fits.
    EXPECT_EQ(Rows(Index(), QStringLiteral("SELECT MAN_ID FROM TBL_MANUAL;")), rowA);
    EXPECT_TRUE(NoneExists(ManualFiles(QStringLiteral("FVLOW100_A"))));
    EXPECT_TRUE(AllExist(ManualFiles(QStringLiteral("FVLOW100_B"))));

    TLxConvCheckItem older(Package(Manual(QStringLiteral("fvlow100"), QStringLiteral("A"))));
    // Checks the single package directly: version A against the installed B must be seen as older,
    // with the number of B handed back.
    KesCheckPackage(0, 1, 7, &older);
    EXPECT_EQ(older.State, lxcsOlderThanInstalled);
    EXPECT_EQ(older.InstalledNumber, KesLetterCodeToNumber(QStringLiteral("B")));
}

// Each of the three models must be refused and reported to the window, without stopping the caller
// from going on to the next.
TEST_F(ConvertTest, AModelWhoseKeyCannotNameItsFilesIsReportedAsRefused)
{
    const QString log = Root() + QStringLiteral("/logs/convert.log");
    KesBeginConvertLog(log, true);
    TestProcess caller;
    const win::HWND wnd = StartCaller(caller, 0);
    ASSERT_NE(wnd, 0u);
    int n = 0;
    // One name is a lone space. The other two grow in upper case by the Unicode rules: 60 times
    // U+FB03 becomes 180 letters and 64 times U+00DF becomes 128.
    for (const QString& model : {QStringLiteral(" "), QString(60, QChar(0xFB03)), QString(64, QChar(0xDF))}) {
        folpack::Package p = Manual(QStringLiteral("KEY100"), QStringLiteral("B"));
        p.Description = Description({{QStringLiteral("manual"), model}});
        // The package gets a neutral name, so that only the model inside its description can cause
        // the refusal.
        const QString file = Package(p, QStringLiteral("k%1.fol").arg(++n));
        QStringList models;
        int position = 0;
        EXPECT_FALSE(KesConvertManual(wnd, file, file, nullptr, models, false, kTime, 7, position));
        EXPECT_TRUE(ReadText(log).contains(QStringLiteral("No Support Tarnix - \"") + file)) << n;
    }
    // One refusal message per model, counted over all three runs because the same caller served
    // them.
    EXPECT_EQ(CountOf(CallerLines(caller, wnd), QStringLiteral("MSG 103 ")), 3);
    EXPECT_TRUE(ReadText(log).contains(QStringLiteral("Unsafe manual name")));
}

// Works on the collection alone, without packages or an index, using items that differ in the case
// of the model, version, make time and state.
TEST(ConvCheckCollectionTest, SortByModelAndOlderInList)
{
    TLxConvCheckCollection items;
    const auto add = [&](const char* model, int version, double made, win::BYTE state) {
        auto* item = new TLxConvCheckItem(QLatin1String(model) + QString::number(version));
        item->Model = QLatin1String(model);
        item->VersionNumber = version;
        item->Made = made;
        item->State = state;
        items.Add(item);
        return item;
    };
    TLxConvCheckItem* b2 = add("b", 2, 1, lxcsToConvert);
    TLxConvCheckItem* a1 = add("A", 1, 1, lxcsToConvert);
    TLxConvCheckItem* bEarlier = add("B", 2, 0.5, lxcsOlderThanInstalled);
    TLxConvCheckItem* bNewer = add("b", 3, 0, lxcsRefused);
    TLxConvCheckItem* a1Later = add("a", 1, 2, lxcsOlderInList);
    // Expected is model without regard to case, then the higher version first.
    items.SortByModel();
    EXPECT_EQ(items.GetItem(0), a1Later);
    EXPECT_EQ(items.GetItem(1), a1);
    EXPECT_EQ(items.GetItem(2), bNewer);
    // Make time does not decide the order: b2 was made later than bEarlier and still stands behind
    // it. Here, of two items with equal model and version, the one added later comes first.
    EXPECT_EQ(items.GetItem(4), b2);
    // Same version: the later make time wins; a refused package counts for nothing.
    EXPECT_TRUE(items.IsOlderInList(a1));
    EXPECT_FALSE(items.IsOlderInList(a1Later));
    EXPECT_TRUE(items.IsOlderInList(bEarlier));
    // Version 3 is in the list but refused, so it does not make version 2 older.
    EXPECT_FALSE(items.IsOlderInList(b2));
    EXPECT_FALSE(items.IsOlderInList(bNewer));
}

// Goes through the three answers for an older package: no question allowed, a question answered
// with no, and a question answered with yes.
TEST_F(ConvertTest, OlderVersionsAreConvertedOnlyWhenTheCallerAllowsIt)
{
    ASSERT_EQ(Convert({Package(Manual(QStringLiteral("MDL100"), QStringLiteral("C")))}), 1);
    // Kept to show at the end that the downgrade reused this row.
    const QString rowC = Rows(Index(), QStringLiteral("SELECT MAN_ID FROM TBL_MANUAL WHERE MAN_VER='C';"));
    const QString older = Package(Manual(QStringLiteral("MDL100"), QStringLiteral("B")));

    QStringList states;
    EXPECT_EQ(Convert({older}, false, 0, false, &states), 0);
    // State 4 is the refusal because of the installed version, given here without asking since
    // query is false.
    EXPECT_EQ(states, QStringList{QStringLiteral("MDL100_B.fol=4")});

    TestProcess caller;
    const win::HWND wnd = StartCaller(caller, 0);
    ASSERT_NE(wnd, 0u);
    // Now the caller may be asked, but its window answers 0, so the count stays 0 and version C
    // remains.
    EXPECT_EQ(Convert({older}, true, wnd), 0);
    QStringList lines = CallerLines(caller, wnd);
    EXPECT_TRUE(lines.contains(QStringLiteral("CR 108 <OLDVERSION>|[MDL100] ") + Manual(QStringLiteral("MDL100"), QStringLiteral("B")).Title
                               + QStringLiteral(" (Book 1)|<EOF>|")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ManualRows(), QStringLiteral("MDL100|C|5"));
    // The result file is only a vehicle for the text and must be gone once the caller has been
    // told.
    EXPECT_FALSE(QFileInfo::exists(KesConvertResultFileName(QStringLiteral("CR"), wnd)));

    caller.SendLine(QStringLiteral("answer 1"));
    // Taken in order with the ping: the answer stands before the next question comes.
    caller.SendLine(QStringLiteral("ping"));
    ASSERT_FALSE(caller.WaitForLine(QStringLiteral("pong"), 30000).isEmpty());
    EXPECT_EQ(Convert({older}, true, wnd), 1);
    // The older version took the installed row, and the replaced version's files went.
    EXPECT_EQ(ManualRows(), QStringLiteral("MDL100|B|5"));
    EXPECT_EQ(Rows(Index(), QStringLiteral("SELECT MAN_ID FROM TBL_MANUAL;")), rowC);
    EXPECT_TRUE(NoneExists(ManualFiles(QStringLiteral("MDL100_C"))));
    EXPECT_TRUE(AllExist(ManualFiles(QStringLiteral("MDL100_B"))));
    // The category row has to move over with the manual; a second row would list the manual twice.
    EXPECT_EQ(Rows(Index(), QStringLiteral("SELECT count(*) FROM TBL_CATEGORY;")), QStringLiteral("1"));
}

TEST_F(ConvertTest, TheCallerHearsProgressAtMostOnceASecondAndReadsTheResultFiles)
{
    qint64 now = 1000000;
    // The clock reads a local variable and stands still until the test moves it, so the time limit
    // on progress messages can be checked exactly.
    KesSetConvertClock([&now] { return now; });
    const QString good = Package(Manual(QStringLiteral("MDL100"), QStringLiteral("B")));
    folpack::Package bad = Manual(QStringLiteral("BAD100"), QStringLiteral("A"));
    // The model tries to climb out of the manual folder. It must be refused before a file is
    // written, which the check on BAD-T.osql confirms.
    bad.Description = Description({{QStringLiteral("manual"), QStringLiteral("../BAD")}});
    const QString refused = Package(bad, QStringLiteral("bad.fol"));
    const QString missing = Root() + QStringLiteral("/packages/missing.fol");

    TestProcess caller;
    const win::HWND wnd = StartCaller(caller, 0);
    ASSERT_NE(wnd, 0u);
    // A good, a missing and an unsuitable package in one call: the good one is still converted and
    // counted.
    EXPECT_EQ(Convert({good, missing, refused}, true, wnd, true), 1);
    QStringList lines = CallerLines(caller, wnd);
    const QString all = lines.join(QLatin1Char('\n'));
    // The clock stood still: one progress message, no registration message.
    EXPECT_EQ(CountOf(lines, QStringLiteral("MSG 2 ")), 1) << all.toStdString();
    EXPECT_EQ(CountOf(lines, QStringLiteral("MSG 5 ")), 0) << all.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("RP ") + good)) << all.toStdString();
    EXPECT_EQ(CountOf(lines, QStringLiteral("MSG 6 ")), 1);
    // One message lists both failures by bare file name, with bad.fol first although missing.fol
    // was given before it.
    EXPECT_TRUE(lines.contains(QStringLiteral("CR 4 <NOSUPPORTS>|bad.fol|missing.fol|<EOF>|"))) << all.toStdString();
    EXPECT_FALSE(QFileInfo::exists(KesConvertResultFileName(QStringLiteral("RP"), wnd)));
    EXPECT_FALSE(QFileInfo::exists(KesConvertResultFileName(QStringLiteral("CR"), wnd)));
    // The refused model left nothing beside the database folders.
    EXPECT_FALSE(QFileInfo::exists(KesGetIOManager()->GetDatabaseFolder(true, 1, true, 0) + QStringLiteral("BAD-T.osql")));

    // A clock that moves on lets every offer through; an empty list is reported.
    TestProcess second;
    const win::HWND wnd2 = StartCaller(second, 0);
    // Each reading moves the clock on by 1500 ms, so two readings are always more than a second
    // apart and no progress message is held back.
    KesSetConvertClock([&now] { return now += 1500; });
    EXPECT_EQ(Convert({Package(Manual(QStringLiteral("MDL100"), QStringLiteral("C")))}, true, wnd2, true), 1);
    // An empty list is not silent: it converts nothing and answers with message 101.
    EXPECT_EQ(Convert({}, true, wnd2), 0);
    lines = CallerLines(second, wnd2);
    EXPECT_GE(CountOf(lines, QStringLiteral("MSG 2 ")), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(CountOf(lines, QStringLiteral("MSG 5 ")), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("MSG 101 0 1")));
}

// Walks one PDF manual through a failed update, an update that finds its PDF already installed,
// and a repeat of the same version.
TEST_F(ConvertTest, AFailedExtractionLeavesTheInstalledVersionWhole)
{
    folpack::Package b = Manual(QStringLiteral("PDF100"), QStringLiteral("B"));
    b.Media = 1;
    ASSERT_EQ(Convert({Package(b)}), 1);
    // Whole rows of both tables are compared, so even a changed time or path in the installed
    // version would show.
    const QString before = Rows(Index(), QStringLiteral("SELECT * FROM TBL_MANUAL;"), 28) + Rows(Index(), QStringLiteral("SELECT * FROM TBL_CATEGORY;"), 12);

    folpack::Package c = Manual(QStringLiteral("PDF100"), QStringLiteral("C"));
    c.Media = 1;
    // The package still describes a PDF manual but lacks the PDF itself, so the failure comes
    // during extraction and not at the first check.
    c.Omit << QStringLiteral("tarnix/pdf/PDF100.pdf");
    const QString withoutPdf = Package(c);
    QStringList states;
    EXPECT_EQ(Convert({withoutPdf}, false, 0, false, &states), 0);
    EXPECT_EQ(states, QStringList{QStringLiteral("PDF100_C.fol=6")});
    EXPECT_EQ(Rows(Index(), QStringLiteral("SELECT * FROM TBL_MANUAL;"), 28) + Rows(Index(), QStringLiteral("SELECT * FROM TBL_CATEGORY;"), 12), before);
    // Version B must keep its PDF too, not only its databases.
    EXPECT_TRUE(AllExist(ManualFiles(QStringLiteral("PDF100_B")) << FileOf(QStringLiteral("PDF100_B"), 4, QStringLiteral(".pdf"))));
    EXPECT_TRUE(NoneExists(ManualFiles(QStringLiteral("PDF100_C"))));
    EXPECT_TRUE(StagedFiles().isEmpty());

    // With the new version's PDF already in place the package goes through.
    const QString pdf = FileOf(QStringLiteral("PDF100_C"), 4, QStringLiteral(".pdf"));
    QDir().mkpath(QFileInfo(pdf).absolutePath());
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(folpack::MinimalPdf(QStringLiteral("kept")));
    f.close();
    EXPECT_EQ(Convert({withoutPdf}), 1);
    EXPECT_EQ(ManualRows(), QStringLiteral("PDF100|C|5"));
    // The PDF that was already there has to be kept, as the package has none to put in its place.
    EXPECT_TRUE(ReadText(pdf).contains(QStringLiteral("kept")));
    EXPECT_FALSE(QFileInfo::exists(FileOf(QStringLiteral("PDF100_B"), 4, QStringLiteral(".pdf"))));

    // The same version again replaces its read-only PDF.
    c.Omit.clear();
    c.Pdf = folpack::MinimalPdf(QStringLiteral("again"));
    // A different file name keeps this package apart from PDF100_C.fol, while model and version
    // inside are the same.
    EXPECT_EQ(Convert({Package(c, QStringLiteral("again.fol"))}), 1);
    EXPECT_TRUE(ReadText(pdf).contains(QStringLiteral("again")));
    // Converting the same version again must replace the row and not add one.
    EXPECT_EQ(Rows(Index(), QStringLiteral("SELECT count(*) FROM TBL_MANUAL;")), QStringLiteral("1"));
    EXPECT_TRUE(StagedFiles().isEmpty());
}

// The index is treated as input here: a version read from a row becomes part of file names, so it
// has to be checked before files are removed by it.
TEST_F(ConvertTest, KeysReadBackFromTheIndexAreCheckedBeforeAnyDelete)
{
    ASSERT_EQ(Convert({Package(Manual(QStringLiteral("MDL100"), QStringLiteral("B")))}), 1);
    // A row whose version would name files outside the manual folders.
    const QString victim = Root() + QStringLiteral("/victim-T.osql");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.close();
    TOstSQLite sqlite;
    ASSERT_EQ(sqlite.Open(Index(), true), 0);
    // Converting version C would replace this row and delete the files it names, which for this
    // version would include the file created above.
    ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral("UPDATE TBL_MANUAL SET MAN_VER='../../../victim', MAN_NMB=999999;")));
    sqlite.Close();
    QStringList states;
    // The conversion is given up as a whole: neither the foreign file nor the files of version B
    // may be touched, and version C must leave none.
    EXPECT_EQ(Convert({Package(Manual(QStringLiteral("MDL100"), QStringLiteral("C")))}, false, 0, false, &states), 0);
    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_TRUE(AllExist(ManualFiles(QStringLiteral("MDL100_B"))));
    EXPECT_TRUE(NoneExists(ManualFiles(QStringLiteral("MDL100_C"))));
}

TEST_F(ConvertTest, PackagesWithLongPathsAreReadFromACopyThatIsRemovedAfterwards)
{
    const QString deep = Folder(QString(90, QLatin1Char('d')) + QLatin1Char('/') + QString(90, QLatin1Char('e')));
    const QString file = deep + QStringLiteral("MDL100_B.fol");
    // Makes sure that the path really is long enough for the case under test: two folder names of
    // 90 characters lie below the root.
    ASSERT_GT(file.size(), 200);
    QString error;
    ASSERT_TRUE(folpack::WritePackage(Manual(QStringLiteral("MDL100"), QStringLiteral("B")), file, &error));
    const QString copy = KesGetIOManager()->GetDataRootDatabaseFolder() + QStringLiteral("tmpcnv/MDL100_B.fol");
    bool copied = false;
    QStringList models;
    TLxConvItemCallback callback = [&](void*, TLxConvCheckItem* item, int, int phase, int) {
        // Phase 0 comes while the copy is still in use, the only moment at which its presence can
        // be seen.
        if (phase == 0)
            copied = item->ArchiveFile == copy && QFileInfo::exists(copy);
        return true;
    };
    EXPECT_EQ(ConvertManualList(0, {file}, false, nullptr, callback, models, kTime, false), 1);
    EXPECT_TRUE(copied);
    EXPECT_FALSE(QFileInfo::exists(copy));
    // The index must name the package the user gave, not the temporary copy that no longer exists.
    EXPECT_EQ(Rows(Index(), QStringLiteral("SELECT MAN_FPATH FROM TBL_MANUAL;")), file);
}

// Runs makefol as a separate program on hand-written pages and installs the result, so the tool
// and the converter are checked against each other.
TEST_F(ConvertTest, MakefolPacksAFolderOfPagesIntoAPackageThatInstalls)
{
    const QString source = Folder(QStringLiteral("pages"));
    WriteFile(source + QStringLiteral("text/start.html"),
              "<html><head><title>Start</title></head><body><h1 id=\"S1\">Start</h1><p>Power the unit on.</p>"
              "<img src=\"../img/a.png\"><a id=\"foleop\" /></body></html>");
    WriteFile(source + QStringLiteral("text/end.html"), "<html><head><title>End</title></head><body><p>Switch it off.</p></body></html>");
    WriteFile(source + QStringLiteral("img/a.png"), folpack::SamplePicture(8, 8, 0x336699));
    const QString out = Root() + QStringLiteral("/out/PAGES1.fol");
    TestProcess makefol;
    ASSERT_TRUE(makefol.Start(QStringLiteral("makefol"), {source, out, QStringLiteral("--model"), QStringLiteral("PAGES1"),
                                                          QStringLiteral("--version"), QStringLiteral("C"), QStringLiteral("--language"),
                                                          QStringLiteral("ja"), QStringLiteral("--title"), QStringLiteral("Pages")}));
    ASSERT_TRUE(makefol.WaitForExit(60000));
    ASSERT_EQ(makefol.ExitCode(), 0);
    EXPECT_EQ(Convert({out}), 1);
    EXPECT_EQ(Rows(Index(), QStringLiteral("SELECT MAN_MODEL, MAN_VER, MAN_LANGID, MAN_TITLE FROM TBL_MANUAL;"), 4),
              QStringLiteral("PAGES1|C|17|Pages"));
    const QString content = FileOf(QStringLiteral("PAGES1_C"), 1, QStringLiteral("-C.osql"));
    // The folder's files stand below text/, as every page of a package does.
    EXPECT_EQ(Rows(content, QStringLiteral("SELECT CNT_URL, CNT_TYPE FROM TBL_CONTENT ORDER BY CNT_URL;"), 2),
              QStringLiteral("text/img/a.png|image/png;text/text/end.html|text/html;text/text/start.html|text/html"));
    EXPECT_EQ(Rows(FileOf(QStringLiteral("PAGES1_C"), 1, QStringLiteral("-T.osql")), QStringLiteral("SELECT TOC_TEXT FROM TBL_TOCS ORDER BY TOC_ID;")),
              QStringLiteral("Pages;End;Start"));

    TestProcess wrong;
    // A source folder that does not exist must end in a non-zero exit code, so that scripts
    // notice.
    ASSERT_TRUE(wrong.Start(QStringLiteral("makefol"), {Root() + QStringLiteral("/nothing"), out}));
    ASSERT_TRUE(wrong.WaitForExit(60000));
    EXPECT_NE(wrong.ExitCode(), 0);
}

// A converter killed at a step: before its rows are committed the installed version is
// whole; after, the new one is. Either way the rows name files that are there.
TEST_F(ConvertTest, AConverterKilledAtAnyStepLeavesOneWholeVersion)
{
    ASSERT_EQ(Convert({Package(Manual(QStringLiteral("MDL100"), QStringLiteral("B"), 4))}), 1);
    const QString newer = Package(Manual(QStringLiteral("MDL100"), QStringLiteral("C"), 4));
    // Each step is paired with the version that must be whole after a kill there. The change from
    // B to C lies between "registering" and "registered", where the rows are committed.
    const struct {
        const char* step;
        const char* version;
    } points[] = {{"extract", "B"}, {"extracting", "B"}, {"extracted", "B"}, {"registering", "B"}, {"registered", "C"},
                  {"published", "C"}};
    for (const auto& point : points) {
        // Adds the step's name to failure messages, since the same checks run for all the points.
        SCOPED_TRACE(point.step);
        {
            TestProcess converter;
            ASSERT_TRUE(converter.Start(QStringLiteral("convkill"), {newer, QLatin1String(point.step)}));
            // The line says that the converter has reached the step, so the kill hits it there and
            // not at some random moment.
            ASSERT_FALSE(converter.WaitForLine(QStringLiteral("AT "), 60000).isEmpty());
            converter.Kill();
            ASSERT_TRUE(converter.WaitForExit());
        }
        {
            TLxDBIndexDatabseConv db(Index());
            db.GetWriteLock()->StaleMinutes = 0; // the dead converter's lock file is free at once
            // Opening for writing proves that the index is usable after the kill, before its
            // contents are judged.
            ASSERT_TRUE(db.OpenWrite(true));
            db.Close();
        }
        // SQLite's own check answers "ok" when the database file is sound.
        EXPECT_EQ(Rows(Index(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        const QString version = QLatin1String(point.version);
        EXPECT_EQ(ManualRows(), QStringLiteral("MDL100|") + version + QStringLiteral("|5"));
        EXPECT_EQ(Rows(Index(), QStringLiteral("SELECT count(*) FROM TBL_CATEGORY;")), QStringLiteral("1"));
        // The files are looked up by the version that the rows name, so a row pointing at missing
        // files fails here.
        EXPECT_TRUE(AllExist(ManualFiles(QStringLiteral("MDL100_") + version)));

        // The next run finishes the work and leaves only the new version.
        ASSERT_EQ(Convert({newer}), 1);
        EXPECT_EQ(ManualRows(), QStringLiteral("MDL100|C|5"));
        // Killed after the exchange, the replaced version's files stay behind unnamed.
        if (version == QStringLiteral("B")) {
            EXPECT_TRUE(NoneExists(ManualFiles(QStringLiteral("MDL100_B"))));
        }
        EXPECT_TRUE(StagedFiles().isEmpty());
        // Back to B for the next point.
        const folpack::Package b = Manual(QStringLiteral("MDL100"), QStringLiteral("B"), 4);
        TestProcess allow;
        // B is older than the C now installed, so going back needs a caller whose window answers 1
        // to the question.
        const win::HWND wnd = StartCaller(allow, 1);
        ASSERT_EQ(Convert({Package(b)}, true, wnd), 1);
        // The next point starts from B again; a fatal check keeps a wrong start from spoiling the
        // rest of the loop.
        ASSERT_EQ(ManualRows(), QStringLiteral("MDL100|B|5"));
    }
}

} // namespace

namespace {

// Another process holds the writing turn when the conversion starts. The conversion has to wait
// for it without blocking the message loop of its own thread.
TEST_F(ConvertTest, TheConversionWaitsForTheTurnOfAnEarlierWriter)
{
    TestProcess writer;
    ASSERT_TRUE(writer.Start(TestProcess::ProgramPath(QStringLiteral("kesdatahelper")), {QStringLiteral("serial")}));
    ASSERT_FALSE(writer.WaitForLine(QStringLiteral("READY "), 30000).isEmpty());
    writer.SendLine(QStringLiteral("BEGIN W"));
    // From here on the helper holds the turn, so the conversion cannot get ahead of it by chance.
    ASSERT_FALSE(writer.WaitForLine(QStringLiteral("DONE")).isEmpty());
    const QString package = Package(Manual(QStringLiteral("TURN100"), QStringLiteral("A")));
    // Runs among the messages that the waiting conversion dispatches.
    bool released = false;
    // Differs from the empty text that an index without manuals gives, so a timer that never fired
    // cannot pass for the expected result.
    QString rowsAtRelease = QStringLiteral("<not released>");
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Read before the turn is given back; a row here would mean that the conversion had
        // written out of turn.
        rowsAtRelease = ManualRows();
        released = true;
        writer.SendLine(QStringLiteral("END W"));
    });
    // Started before the blocking call below. It can fire only if the waiting conversion
    // dispatches events, and a conversion that did not wait would leave released false.
    timer.start(300);
    EXPECT_EQ(Convert({package}), 1);
    EXPECT_TRUE(released);
    EXPECT_EQ(rowsAtRelease, QString());
    EXPECT_EQ(ManualRows(), QStringLiteral("TURN100|A|5"));
}

} // namespace
