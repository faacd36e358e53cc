/*
 * Runs the archive wrapper on archives built from scratch files and checks the contents that come
 * back and the result codes. The case where another library is found first runs in a helper
 * process, so this process keeps the library it has loaded. The list tests need no archive: one
 * list type carries either names to extract or pairs to compress, and pattern matching decides
 * which of its entries an archive name belongs to.
 */
#include "OstUzpUtl.h"

#include "FolvaneTest.h"
#include "TestProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class UzpTest : public FolvaneTest {
protected:
    // Creates missing folders on the way, so the name may hold slashes. The file is closed by its
    // destructor on return, which writes out the buffered bytes before the caller uses the path.
    QString File(const QString& name, const QByteArray& data)
    {
        const QString path = Root() + QStringLiteral("/src/") + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // An archive of the given entries (name, bytes).
    QString Archive(const QList<QPair<QString, QByteArray>>& entries)
    {
        TOstUzpArchiveList list;
        // The sources are called 1, 2, 3 and so on, whatever the entries are called. An entry such
        // as tarnix/plain.txt therefore gets its name in the archive from the list and not from
        // its source file.
        int n = 0;
        for (const auto& e : entries)
            list.AddEntry(e.first, File(QString::number(++n), e.second), false);
        const QString archive = Root() + QStringLiteral("/a.fol");
        EXPECT_EQ(OstUzpCompressList(archive, list, false), OST_UZP_SUCCESS);
        return archive;
    }
};

TEST_F(UzpTest, OstuzpexAloneLoadsWithoutTheFilesEntryPoints)
{
    ASSERT_TRUE(OstUzpLoadLibrary());
    EXPECT_EQ(OstUzpLoadedName(), QStringLiteral("ostuzpex"));
}

TEST_F(UzpTest, AnOstuzp32WithoutTheFilesEntryPointsIsRefusedAndEveryCallAnswers1001)
{
    const QString folder = Root() + QStringLiteral("/lib");
    QDir().mkpath(folder);
    // The helper has this folder tried first, so the copy is met before the real library. The
    // functions of the fake all return 1, so a 1 among the codes below would mean that a refused
    // library had been called.
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("fakeuzp.so")), folder + QStringLiteral("/ostuzp32.so")));
    TestProcess loader;
    ASSERT_TRUE(loader.Start(QStringLiteral("uzpload"), {folder}));
    EXPECT_EQ(loader.WaitForLine(QStringLiteral("LOAD ")), QStringLiteral("LOAD 0"));
    EXPECT_EQ(loader.WaitForLine(QStringLiteral("CALLS ")), QStringLiteral("CALLS 1001 1001 1001 1001"));
    // A later call tries again, and finds the real library once the other is gone.
    EXPECT_EQ(loader.WaitForLine(QStringLiteral("RELOAD ")), QStringLiteral("RELOAD 1 ostuzpex"));
}

TEST_F(UzpTest, MissingArgumentsAnswer1000AndAnInvalidArchive1007)
{
    const QString notArchive = File(QStringLiteral("plain.fol"), "not a zip file");
    std::int32_t code = 0;
    TOstUzpBuffer buffer;
    EXPECT_EQ(OstUzpCallIsValid(QString()), OST_UZP_ERR_ARGUMENT);
    // The same file with a folder given answers OST_UZP_ERR_INVALID further down. An empty
    // argument is thus reported before the archive is looked at.
    EXPECT_EQ(OstUzpCallExtractDir(notArchive, QString()), OST_UZP_ERR_ARGUMENT);
    EXPECT_EQ(OstUzpRunExtract(nullptr), OST_UZP_ERR_ARGUMENT);
    EXPECT_FALSE(OstUzpExtractToMemory(notArchive, QString(), buffer, code));
    EXPECT_EQ(code, OST_UZP_ERR_ARGUMENT);

    EXPECT_FALSE(OstUzpIsArchive(notArchive));
    EXPECT_EQ(OstUzpCallExtractDir(notArchive, Root() + QStringLiteral("/out")), OST_UZP_ERR_INVALID);
    EXPECT_FALSE(OstUzpExtractFileCode(notArchive, QStringLiteral("a"), Root() + QStringLiteral("/out/a"), code));
    EXPECT_EQ(code, OST_UZP_ERR_INVALID);
    EXPECT_FALSE(OstUzpExtractToMemory(notArchive, QStringLiteral("a"), buffer, code));
    EXPECT_EQ(code, OST_UZP_ERR_INVALID);
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/out/a")));
}

TEST_F(UzpTest, EntriesComeBackIntoFilesMemoryAndFolders)
{
    // The FF FE mark announces little-endian text, and the units are copied in host order, so the
    // two agree on a little-endian host. The size counts 16-bit units, hence twice as many bytes.
    QByteArray utf16("\xFF\xFE");
    const QString text = QStringLiteral("Grüße 日本");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QString archive = Archive({{QStringLiteral("tarnix/bom.xml"), QByteArray("\xEF\xBB\xBF<a>") + text.toUtf8()},
                                     {QStringLiteral("tarnix/wide.txt"), utf16},
                                     {QStringLiteral("tarnix/plain.txt"), text.toUtf8()},
                                     {QStringLiteral("tarnix/database/M-T.osql"), QByteArray(5000, 'x')}});
    EXPECT_TRUE(OstUzpIsArchive(archive));
    for (const auto& [entry, expected] : QList<QPair<QString, QString>>{{QStringLiteral("tarnix/bom.xml"), QStringLiteral("<a>") + text},
                                                                       {QStringLiteral("tarnix/wide.txt"), text},
                                                                       {QStringLiteral("tarnix/plain.txt"), text}}) {
        // Each entry gets a buffer of its own, because the conversion with true leaves Data null
        // and the bytes cannot be read from it a second time.
        TOstUzpBuffer buffer;
        std::int32_t code = 0;
        ASSERT_TRUE(OstUzpExtractToMemory(archive, entry, buffer, code)) << entry.toStdString();
        EXPECT_EQ(code, OST_UZP_SUCCESS);
        QString got;
        OstUzpBufferToString(buffer, true, got);
        EXPECT_EQ(got, expected) << entry.toStdString();
        EXPECT_EQ(buffer.Data, nullptr);
    }
    TOstUzpBuffer missing;
    std::int32_t code = 0;
    EXPECT_FALSE(OstUzpExtractToMemory(archive, QStringLiteral("tarnix/none"), missing, code));
    // No particular code is pinned for a missing entry, only that it is not success and that there
    // is no data to release.
    EXPECT_NE(code, OST_UZP_SUCCESS);
    EXPECT_EQ(missing.Data, nullptr);

    // Nothing has created the folder x yet, so the extraction has to do it.
    const QString dest = Root() + QStringLiteral("/x/M-T.osql");
    ASSERT_TRUE(OstUzpExtractFileCode(archive, QStringLiteral("tarnix/database/M-T.osql"), dest, code));
    EXPECT_EQ(QFileInfo(dest).size(), 5000);

    TOstUzpArchiveList parts;
    parts.AddName(QStringLiteral("tarnix/*.txt"), false);
    EXPECT_EQ(TOstUzp::ExtractParts(archive, Root() + QStringLiteral("/parts"), parts, nullptr), OST_UZP_SUCCESS);
    // The entry keeps its own folder below the target, giving parts/tarnix/wide.txt. The pattern
    // leaves out bom.xml, which lies in the same folder.
    EXPECT_TRUE(QFile::exists(Root() + QStringLiteral("/parts/tarnix/wide.txt")));
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/parts/tarnix/bom.xml")));
    // A progress callback that says stop: the cancel code, and nothing written.
    TOstUzpArchiveList again;
    again.AddName(QStringLiteral("tarnix/*.txt"), false);
    // An answer of 0 stops the run. The null callback passed above runs without one.
    const auto stop = [](OstUzpExtractRequest*, std::int32_t, std::int32_t) -> std::int32_t { return 0; };
    EXPECT_EQ(TOstUzp::ExtractParts(archive, Root() + QStringLiteral("/stopped"), again, stop), OST_UZP_CANCELLED);
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/stopped/tarnix/wide.txt")));
    EXPECT_TRUE(TOstUzp::ExtractDir(archive, Root() + QStringLiteral("/all"), 0));
    EXPECT_TRUE(QFile::exists(Root() + QStringLiteral("/all/tarnix/bom.xml")));
    // A list of names cannot be compressed, and pairs cannot be extracted in parts.
    EXPECT_EQ(OstUzpCompressList(archive, parts, false), OST_UZP_ERR_ARGUMENT);
    TOstUzpArchiveList pairs;
    pairs.AddEntry(QStringLiteral("a"), QStringLiteral("b"), false);
    EXPECT_EQ(TOstUzp::ExtractParts(archive, Root(), pairs, nullptr), OST_UZP_ERR_ARGUMENT);
}

TEST_F(UzpTest, ListsKeepOneKindUnlessForced)
{
    TOstUzpArchiveList list;
    // The kind is -1 for an empty list, 0 for names and 1 for pairs.
    EXPECT_EQ(list.GetKind(), -1);
    EXPECT_EQ(list.AddName(QString(), false), nullptr);
    ASSERT_NE(list.AddName(QStringLiteral("a"), false), nullptr);
    // An entry of the other kind is refused with null, and the list keeps its count and kind.
    EXPECT_EQ(list.AddEntry(QStringLiteral("b"), QStringLiteral("c"), false), nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetKind(), 0);
    // Forcing adds the pair and turns the whole list to kind 1. The earlier name stays in it,
    // which is why the count is 2 below.
    ASSERT_NE(list.AddEntry(QStringLiteral("b"), QStringLiteral("c"), true), nullptr);
    EXPECT_EQ(list.GetKind(), 1);
    // Force overrides the kind only; an empty entry is refused all the same.
    EXPECT_EQ(list.AddEntry(QString(), QString(), true), nullptr);
    EXPECT_EQ(list.GetCount(), 2);
    list.Clear();
    EXPECT_EQ(list.GetKind(), -1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFirst(), nullptr);
}

TEST_F(UzpTest, PatternsMatchTheWholeText)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool ignoreCase;
        // Counted from 1, with 0 for no match.
        int position;
        const char* matched;
    };
    // Text taken by a star at either end is left out of the matched part, so "a*" on "ab" gives
    // "a" and "*b" gives "b" at position 2. A star between other characters is included: "a*c*e"
    // gives all of "abcde". A leading star may stand for nothing, as "*ab" on "ab" shows, but "a*"
    // does not match "a" alone.
    const Case cases[] = {
        {"a*", "ab", false, 1, "a"},     {"a*", "a", false, 0, ""},       {"ab?", "abc", false, 1, "abc"},
        {"*b", "ab", false, 2, "b"},     {"*ab", "ab", false, 1, "ab"},   {"*", "xyz", false, 1, ""},
        {"A?C", "abc", true, 1, "abc"},  {"A?C", "abc", false, 0, ""},    {"a*c*e", "abcde", false, 1, "abcde"},
        {"a*c", "abcd", false, 0, ""},   {"", "a", false, 0, ""},         {"a", "", false, 0, ""},
        {"ab", "abc", false, 0, ""},     {"abc", "ab", false, 0, ""},     {"*d", "abcd", false, 4, "d"},
    };
    for (const Case& c : cases) {
        QString matched;
        EXPECT_EQ(OstMatchPattern(QLatin1String(c.pattern), QLatin1String(c.text), false, c.ignoreCase, matched), c.position)
            << c.pattern << " " << c.text;
        EXPECT_EQ(matched, QLatin1String(c.matched)) << c.pattern << " " << c.text;
    }
    QString matched;
    // With the third argument true a backslash makes the next character literal, so the star
    // matches only a star and "ab" no longer fits.
    EXPECT_EQ(OstMatchPattern(QStringLiteral("a\\*"), QStringLiteral("a*"), true, false, matched), 1);
    EXPECT_EQ(OstMatchPattern(QStringLiteral("a\\*"), QStringLiteral("ab"), true, false, matched), 0);
}

TEST_F(UzpTest, FindEntryTakesAnEntryWhosePatternMatchesFromTheStart)
{
    TOstUzpArchiveList list;
    // This pattern comes first in the list and does match "ab", but at position 2. FindEntry
    // accepts only position 1 and so goes on to "*ab".
    list.AddName(QStringLiteral("*b"), false);
    OstUzpEntry* star = list.AddName(QStringLiteral("*ab"), false);
    OstUzpEntry* exact = list.AddName(QStringLiteral("Tarnix/X.xml"), false);
    // Starts as true, so the false expected after the first call must have been written by
    // FindEntry.
    bool allDone = true;
    EXPECT_EQ(list.FindEntry(QStringLiteral("ab"), allDone), star);
    EXPECT_FALSE(allDone);
    // Entry names are compared without regard to case.
    EXPECT_EQ(list.FindEntry(QStringLiteral("tarnix/x.XML"), allDone), exact);
    EXPECT_EQ(list.FindEntry(QStringLiteral("zz"), allDone), nullptr);
    TOstUzpArchiveList empty;
    EXPECT_EQ(empty.FindEntry(QStringLiteral("a"), allDone), nullptr);
    EXPECT_FALSE(allDone);
}

} // namespace
