/*
 * Checks how TOstExtLanguage loads key and text pairs from a language file, answers lookups and,
 * in debug mode, reports which keys were asked for. Each test writes its input into the scratch
 * folder, loads it and compares texts and GetCount. In debug mode a lookup changes the table, so
 * the order of the GetText calls fixes the counts and indexes expected later.
 */
#include "OstLCIDUtl.h"

#include "FolvaneTest.h"

#include <gtest/gtest.h>

#include <QFile>

#include <limits>
#include <memory>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

QByteArray Lines(std::initializer_list<const char*> lines)
{
    QByteArray bytes = kBom;
    for (const char* l : lines)
        bytes += QByteArray(l) + "\r\n";
    return bytes;
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

class OstExtLanguageTest : public FolvaneTest {
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = ScratchFolder() + QLatin1Char('/') + name;
        WriteFile(path, bytes);
        return path;
    }

    // Gives ten entries, one for each non-empty line between the markers. The second "[begin]" and
    // NOEQUALS count as entries, both DUP lines are kept and the blank line is dropped. The A line
    // above the section would win over the later A if it were loaded.
    QString MainFile()
    {
        return Write(QStringLiteral("0409.dat"),
                     Lines({"; language file of the viewer",
                            "A=before the section",
                            "[BEGIN]",
                            "A=B=C",
                            " A = B",
                            "",
                            "READER.MAIN.CHKREF=Check the reference",
                            "MULTI=Line1\\nLine2\\tEnd",
                            "BACK=C:\\path\\x",
                            "JP=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                            "[begin]",
                            "NOEQUALS",
                            "DUP=first",
                            "DUP=second",
                            "[end]",
                            "AFTER=after the section"}));
    }
};

} // namespace

TEST_F(OstExtLanguageTest, EntriesBetweenBeginAndEnd)
{
    TOstExtLanguage lang;
    ASSERT_TRUE(lang.LoadFromFile(MainFile(), false));
    EXPECT_EQ(lang.GetCount(), 10);

    // The first "=" splits the line and the rest is text. Blanks belong to key and text, which
    // keeps " A " apart from "A".
    EXPECT_EQ(lang.GetText(U("A")), U("B=C"));
    EXPECT_EQ(lang.GetText(U(" A ")), U(" B"));
    EXPECT_EQ(lang.GetText(U("reader.main.chkref")), U("Check the reference"));
    // \n becomes CR LF and \t a tab, while \p and \x in BACK stay as they are.
    EXPECT_EQ(lang.GetText(U("MULTI")), U("Line1\r\nLine2\tEnd"));
    EXPECT_EQ(lang.GetText(U("BACK")), U("C:\\path\\x"));
    EXPECT_EQ(lang.GetText(U("JP")), U("日本語"));
    EXPECT_EQ(lang.GetText(U("DUP")), U("first"));
    EXPECT_EQ(lang.GetText(U("AFTER")), U(""));
    EXPECT_EQ(lang.GetText(U("NOEQUALS")), U(""));
    EXPECT_EQ(lang.GetText(U("")), U(""));
    EXPECT_EQ(lang.GetText(U("MISSING")), U(""));
    EXPECT_EQ(lang.GetCount(), 10) << "no entry is added outside debug mode";

    // Escapes are resolved at lookup and the table keeps the raw text, so switching them off needs
    // no new load.
    lang.SetEscape(false);
    EXPECT_EQ(lang.GetText(U("multi")), U("Line1\\nLine2\\tEnd"));
}

TEST_F(OstExtLanguageTest, IncompleteFilesAnswerFalse)
{
    TOstExtLanguage lang;
    // Entries but no "[end]": kept, and still False.
    EXPECT_FALSE(lang.LoadFromFile(Write(QStringLiteral("noend.dat"), Lines({"[begin]", "K=v", "L=w"})), false));
    EXPECT_EQ(lang.GetCount(), 2);
    EXPECT_EQ(lang.GetText(U("L")), U("w"));
    // The marker followed by a blank is no marker.
    EXPECT_FALSE(lang.LoadFromFile(Write(QStringLiteral("blank.dat"), Lines({"[begin]", "K=v", "[end] "})), false));
    // The line "[end] " became the second entry beside K; the two entries of the earlier load are
    // gone.
    EXPECT_EQ(lang.GetCount(), 2);
    EXPECT_FALSE(lang.LoadFromFile(Write(QStringLiteral("nobegin.dat"), Lines({"K=v", "[end]"})), false));
    // A failed load without Append still empties the table.
    EXPECT_EQ(lang.GetCount(), 0);
    // A section without entries.
    EXPECT_FALSE(lang.LoadFromFile(Write(QStringLiteral("empty.dat"), Lines({"[begin]", "", "[end]"})), false));
    EXPECT_FALSE(lang.LoadFromFile(ScratchFolder() + QStringLiteral("/missing.dat"), false));
    EXPECT_EQ(lang.GetCount(), 0);
}

TEST_F(OstExtLanguageTest, AppendKeepsTheFirstEntry)
{
    TOstExtLanguage lang;
    ASSERT_TRUE(lang.LoadFromFile(MainFile(), false));
    EXPECT_FALSE(lang.LoadFromFile(ScratchFolder() + QStringLiteral("/missing.dat"), true));
    EXPECT_EQ(lang.GetCount(), 10);
    ASSERT_TRUE(lang.LoadFromFile(Write(QStringLiteral("more.dat"), Lines({"[begin]", "A=other", "NEW=new", "[end]"})),
                                  true));
    // Both new lines are added, 10 + 2, although A exists already; a lookup finds the earlier A
    // and the appended one stays hidden.
    EXPECT_EQ(lang.GetCount(), 12);
    EXPECT_EQ(lang.GetText(U("A")), U("B=C"));
    EXPECT_EQ(lang.GetText(U("new")), U("new"));
    // Without Append the table starts again.
    ASSERT_TRUE(lang.LoadFromFile(Write(QStringLiteral("more.dat"), Lines({"[begin]", "A=other", "[end]"})), false));
    EXPECT_EQ(lang.GetCount(), 1);
    EXPECT_EQ(lang.GetText(U("A")), U("other"));
}

TEST_F(OstExtLanguageTest, DebugModeCountsAndReports)
{
    const QString file = MainFile();
    const QString report = ScratchFolder() + QStringLiteral("/0409.foundation_tests.debug.log");
    WriteFile(report, "an old report");
    {
        // The block ends the object's life before the report is read; the test expects the file
        // then, without calling WriteDebugReport itself.
        TOstExtLanguage lang(true);
        ASSERT_TRUE(lang.LoadFromFile(file, false));
        EXPECT_EQ(lang.GetDebugFileName(), report);
        EXPECT_FALSE(QFile::exists(report)) << "the old report is deleted on loading";

        // Both spellings count for the first DUP entry, which ends at 2. The second DUP stays at 0
        // and lands among the unused.
        lang.GetText(U("dup"));
        lang.GetText(U("DUP"));
        lang.GetText(U("A"));
        EXPECT_EQ(lang.GetText(U("NOT.THERE")), U(""));
        EXPECT_EQ(lang.GetText(U("NOT.THERE")), U(""));
        // The first miss adds NOT.THERE at index 10, behind the ten loaded entries; the second
        // miss finds it there and adds nothing.
        ASSERT_EQ(lang.GetCount(), 11);
        const TOstExtLanguage::TEntry added = lang.GetEntry(10);
        EXPECT_EQ(added.Key, U("NOT.THERE"));
        EXPECT_EQ(added.Text, U(""));
        EXPECT_EQ(added.Count, -1);

        // Counts stop at the largest value and never leave -1.
        lang.AddEntry(U("FULL"), U("x"), std::numeric_limits<int>::max());
        lang.GetText(U("FULL"));
        EXPECT_EQ(lang.GetEntry(11).Count, std::numeric_limits<int>::max());
        lang.GetText(U("not.there"));
        EXPECT_EQ(lang.GetEntry(10).Count, -1);
    }
    const QByteArray bytes = ReadFile(report);
    ASSERT_TRUE(bytes.startsWith(kBom));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    // Used and missing keys in table order, then the unused ones.
    ASSERT_GE(lines.size(), 12);
    EXPECT_EQ(lines.at(0), U("A\t1\tB=C"));
    EXPECT_EQ(lines.at(1), U("DUP\t2\tfirst"));
    EXPECT_EQ(lines.at(2), U("NOT.THERE\t-1\t"));
    EXPECT_EQ(lines.at(3), QStringLiteral("FULL\t%1\tx").arg(std::numeric_limits<int>::max()));
    EXPECT_EQ(lines.at(4), U(" A \t0\t B"));
    // The report shows the stored text with its escapes unresolved, which keeps this entry on one
    // line.
    EXPECT_TRUE(lines.contains(U("MULTI\t0\tLine1\\nLine2\\tEnd")));
    EXPECT_EQ(lines.at(11), U("DUP\t0\tsecond"));
    EXPECT_EQ(lines.at(12), U(""));
}

TEST_F(OstExtLanguageTest, NoReportOutsideDebugModeOrWithoutAFile)
{
    const QString file = MainFile();
    {
        TOstExtLanguage lang(false);
        ASSERT_TRUE(lang.LoadFromFile(file, false));
        EXPECT_TRUE(lang.GetDebugFileName().isEmpty());
        lang.GetText(U("A"));
    }
    {
        // Appending never names a report.
        TOstExtLanguage lang(true);
        // Debug mode is on, but with an empty report name neither WriteDebugReport nor the end of
        // the block writes a file.
        ASSERT_TRUE(lang.LoadFromFile(file, true));
        EXPECT_TRUE(lang.GetDebugFileName().isEmpty());
        lang.WriteDebugReport();
    }
    EXPECT_FALSE(QFile::exists(ScratchFolder() + QStringLiteral("/0409.foundation_tests.debug.log")));
}
