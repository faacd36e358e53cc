/*
 * Checks how command lines become option items of switch, name and value. A line is first split
 * into arguments; the parser then skips the program, strips enclosing quotes, splits off the
 * switch prefix and the value, and lets an option without a value take the next plain argument.
 * Lookup by name, the settings for prefixes and separators, and parsing of the running program's
 * own arguments are covered too. The last test starts this same program again as a child to see
 * real arguments pass through.
 */
#include "OstCmdUtl.h"

#include <gtest/gtest.h>

#include "TestProcess.h"

#include <QCoreApplication>

#include <cstdio>

#include <string>
#include <vector>

namespace {

struct Item {
    QString sw, name, value;
    // Needed for comparing whole vectors of items with EXPECT_EQ, so that order and count are
    // checked along with the texts.
    bool operator==(const Item& o) const { return sw == o.sw && name == o.name && value == o.value; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Item;
// without it a failure would print raw bytes.
void PrintTo(const Item& i, std::ostream* os)
{
    *os << "(" << i.sw.toStdString() << "|" << i.name.toStdString() << "|" << i.value.toStdString() << ")";
}

std::vector<Item> ItemsOf(const TOstCmdOptionCollection& options)
{
    // The strings are copied out, so the result stays valid after the collection of the caller is
    // gone or parsed again.
    std::vector<Item> items;
    for (int i = 0; i < options.GetCount(); ++i) {
        const TOstCmdOptionItem* item = options.GetItem(i);
        items.push_back({item->Switch, item->Name, item->Value});
    }
    return items;
}

// Parses "prog " + the arguments as a command line is split.
std::vector<Item> Parse(const QString& arguments)
{
    TOstCmdOptionCollection options;
    // The program path only fills the first place, which the parser skips; it never shows up among
    // the expected items.
    options.Parse(TOstCmdOptionCollection::SplitCommandLine(QStringLiteral("C:\\prog.exe ") + arguments));
    return ItemsOf(options);
}

Item I(const char* sw, const char* name, const char* value)
{
    return {QString::fromUtf8(sw), QString::fromUtf8(name), QString::fromUtf8(value)};
}

} // namespace

TEST(OstCmdUtlTest, ParsesTheDocumentedForms)
{
    struct Case {
        const char* line;
        std::vector<Item> items;
    };
    // A value is split off at the first ":", so "/x:a:b" gives the name x and the value a:b.
    // Without one, the option waits for the next plain argument: "-T abc" gives T the value abc,
    // while in "-a -b" the second switch leaves a empty. A lone "-" followed by nothing yields no
    // item. In "/opt/x:y" the name would be opt/x, which holds a "/", so the whole argument is
    // plain; in "/T:/tmp/out.txt" the name is only T.
    const Case cases[] = {
        {"\"-RD:FOLVIEWER\"", {I("-", "RD", "FOLVIEWER")}},
        {"/x:a:b", {I("/", "x", "a:b")}},
        {"-T abc", {I("-", "T", "abc")}},
        {"\"C:\\Manuals\\My Book.fol\"", {I("", "", "C:\\Manuals\\My Book.fol")}},
        {"-a -b:1", {I("-", "a", ""), I("-", "b", "1")}},
        {"-a -b", {I("-", "a", ""), I("-", "b", "")}},
        {"--x", {I("-", "-x", "")}},
        {"- x", {I("-", "", "x")}},
        {"-", {}},
        {"-a -", {I("-", "a", "")}},
        {"-C:", {I("-", "C", "")}},
        {"-:x", {I("-", "", "x")}},
        {"-h:1a2b c:\\pkg.fol", {I("-", "h", "1a2b"), I("", "", "c:\\pkg.fol")}},
        {"-T \"\" abc", {I("-", "T", "abc")}}, // an empty argument keeps the option pending
        {"\"-U:CLOSE\" \"-L:0411\"", {I("-", "U", "CLOSE"), I("-", "L", "0411")}},
        {"-i:job.tmp   /W", {I("-", "i", "job.tmp"), I("/", "W", "")}},
        {"a\"b c\"d", {I("", "", "ab cd")}},
        // A "/" begins a switch only when the name up to the separator holds no other "/".
        {"/home/u/manual.fol", {I("", "", "/home/u/manual.fol")}},
        {"-T /tmp/out.txt", {I("-", "T", "/tmp/out.txt")}},
        {"/T:/tmp/out.txt", {I("/", "T", "/tmp/out.txt")}},
        {"/opt/x:y /W", {I("", "", "/opt/x:y"), I("/", "W", "")}},
        {"//", {I("", "", "//")}},
        {"/ x", {I("/", "", "x")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(QString::fromUtf8(c.line)), c.items) << c.line;
}

TEST(OstCmdUtlTest, CommandLineAndEnclosingQuotesOfArguments)
{
    TOstCmdOptionCollection options;
    // Arguments given as a list may still carry their enclosing quotes: these are removed and each
    // doubled quote inside becomes one. The empty argument gives no item.
    options.Parse({QStringLiteral("/opt/folvane/lxprtsrv"), QStringLiteral("\"-i:a \"\"b\"\"\""),
                   QString(), QStringLiteral("-T"), QStringLiteral("x")});
    EXPECT_EQ(ItemsOf(options), (std::vector<Item>{I("-", "i", "a \"b\""), I("-", "T", "x")}));
    // The arguments are joined as they were given, quotes included, with one space between them;
    // the empty one therefore leaves two spaces in a row.
    EXPECT_EQ(options.CommandLine, QStringLiteral("/opt/folvane/lxprtsrv \"-i:a \"\"b\"\"\"  -T x"));

    // A new parse replaces the items.
    options.Parse({QStringLiteral("prog")});
    EXPECT_EQ(options.GetCount(), 0);
    EXPECT_EQ(options.CommandLine, QStringLiteral("prog"));
}

TEST(OstCmdUtlTest, FindOptionIgnoresSwitchAndCase)
{
    TOstCmdOptionCollection options;
    options.Parse(TOstCmdOptionCollection::SplitCommandLine(
        QStringLiteral("prog /t:first -T:second -Name:x pkg.fol")));
    ASSERT_NE(options.FindOption(QStringLiteral("T")), nullptr);
    // Both /t and -T match while case is ignored, and the earlier one in the line is returned.
    EXPECT_EQ(options.FindOption(QStringLiteral("T"))->Value, QStringLiteral("first"));
    EXPECT_EQ(options.FindOption(QStringLiteral("NAME"))->Name, QStringLiteral("Name"));
    EXPECT_EQ(options.FindOption(QString()), nullptr); // the bare argument has no name
    EXPECT_EQ(options.FindOption(QStringLiteral("missing")), nullptr);

    // The setting is read at lookup, so it takes effect on items already parsed: now t no longer
    // matches T and the second option is found.
    options.CaseSensitive = true;
    EXPECT_EQ(options.FindOption(QStringLiteral("T"))->Value, QStringLiteral("second"));
    EXPECT_EQ(options.FindOption(QStringLiteral("NAME")), nullptr);
}

TEST(OstCmdUtlTest, SwitchesAndSeparatorsAreSettings)
{
    TOstCmdOptionCollection options;
    QString sw, rest;
    options.SplitSwitch(QStringLiteral("/a"), sw, rest);
    EXPECT_EQ(sw, QStringLiteral("/"));
    EXPECT_EQ(rest, QStringLiteral("a"));
    // A prefix counts only at the beginning; the "-" inside the text is left alone.
    options.SplitSwitch(QStringLiteral("a-b"), sw, rest);
    EXPECT_TRUE(sw.isEmpty());
    EXPECT_EQ(rest, QStringLiteral("a-b"));

    QString text = QStringLiteral("name=value");
    QString name = QStringLiteral("old");
    // "=" is not among the default separators, so the text stays whole; the old name is cleared
    // even though the split fails.
    EXPECT_FALSE(options.SplitValue(text, name));
    EXPECT_EQ(text, QStringLiteral("name=value"));
    EXPECT_TRUE(name.isEmpty());

    // Separators are tried in list order: the first that occurs anywhere wins.
    options.ValueSeparators = QStringLiteral("=;:");
    text = QStringLiteral("a:b=c");
    EXPECT_TRUE(options.SplitValue(text, name));
    EXPECT_EQ(name, QStringLiteral("a:b"));
    EXPECT_EQ(text, QStringLiteral("c"));

    // Entries are separated by ";", and the longer prefix stands before the shorter one it begins
    // with. "--mode=fast" now gives the switch "--", where the default settings read "--x" as "-"
    // with the name "-x".
    options.SwitchPrefixes = QStringLiteral("--;-");
    options.Parse({QStringLiteral("prog"), QStringLiteral("--mode=fast"), QStringLiteral("-v")});
    EXPECT_EQ(ItemsOf(options), (std::vector<Item>{I("--", "mode", "fast"), I("-", "v", "")}));
}

TEST(OstCmdUtlTest, ParseNowReadsTheRunningProgram)
{
    TOstCmdOptionCollection options(true);
    // Takes the text before the first space as the program, which holds only while the program's
    // path contains no space itself.
    EXPECT_EQ(options.CommandLine.section(QLatin1Char(' '), 0, 0), QCoreApplication::arguments().value(0));
    TOstCmdOptionCollection empty;
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_TRUE(empty.CommandLine.isEmpty());
}

TEST(OstCmdUtlTest, ParseKeepsTheSwitchesQtTakesForItself)
{
    // Started a second time as the child: report what the parser saw.
    if (qEnvironmentVariableIsSet("OSTCMD_CHILD")) {
        // The variable is set only for the child; returning from this branch keeps the child from
        // starting yet another one.
        TOstCmdOptionCollection options(true);
        for (const Item& item : ItemsOf(options))
            std::printf("item %s|%s|%s\n", qPrintable(item.sw), qPrintable(item.name), qPrintable(item.value));
        std::printf("end\n");
        // The parent waits for the "end" line, so nothing may remain in the output buffer.
        std::fflush(stdout);
        return;
    }
    TestProcess child;
    // The filter makes the child run this test alone. Qt's GUI applications take -reverse and
    // -style out of their argument list, so these two show whether the parser got the arguments
    // before that. The empty argument must again give no item.
    ASSERT_TRUE(child.Start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--gtest_filter=OstCmdUtlTest.ParseKeepsTheSwitchesQtTakesForItself"),
                             QStringLiteral("-reverse"), QStringLiteral("-style"), QStringLiteral("fusion"),
                             QStringLiteral("-T:x"), QString(), QStringLiteral("pkg.fol")},
                            {QStringLiteral("OSTCMD_CHILD=1")}));
    ASSERT_FALSE(child.WaitForLine(QStringLiteral("end")).isEmpty());
    ASSERT_TRUE(child.WaitForExit());
    QStringList items;
    // The child's output also carries the lines of GoogleTest; only those with the "item " mark
    // count, and mid(5) cuts the mark off.
    for (const QString& line : child.Lines())
        if (line.startsWith(QLatin1String("item ")))
            items << line.mid(5);
    // The filter argument keeps its second dash and its "=" in the name, since only "-" is a
    // default prefix and "=" no default separator. The last item has neither switch nor name,
    // hence the two bars before pkg.fol.
    EXPECT_EQ(items.join(QLatin1Char(' ')).toStdString(),
              "-|-gtest_filter=OstCmdUtlTest.ParseKeepsTheSwitchesQtTakesForItself| -|reverse| -|style|fusion "
              "-|T|x ||pkg.fol");
}
