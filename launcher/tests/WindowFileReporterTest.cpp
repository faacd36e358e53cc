/*
 * Checks the reporter program that writes the path of the program owning a window into a result
 * file. One test calls the argument parsing functions directly; the others run ostgwf64 as a
 * separate process and compare its exit code and the bytes it leaves in the file. The window they
 * ask about belongs to the test process, so the expected answer is the test's own path.
 */
#include "OstWindowFileReporter.h"

#include "FolvaneTest.h"
#include "TestProcess.h"

#include "OstIOUtl.h"

#include "WinWindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray bom("\xEF\xBB\xBF");

// Gives the exit code, or -1 when the program did not start or the wait for its end failed.
int RunReporter(const QStringList& args)
{
    TestProcess reporter;
    if (!reporter.Start(TestProcess::ProgramPath(QStringLiteral("ostgwf64")), args) || !reporter.WaitForExit())
        return -1;
    return reporter.ExitCode();
}

// Bare digits without a prefix, since the reporter reads "0x1A" as 0: window 26 becomes "1A".
QString Hex(win::HWND window)
{
    return QString::number(window, 16).toUpper();
}

class WindowFileReporterTest : public FolvaneTest {};

} // namespace

TEST(WindowFileReporterArgumentTest, ArgumentsAreUnquotedAndHandlesReadAsSigned32BitHex)
{
    // Outer blanks go first, then one pair of enclosing quotes, then doubled quotes become single
    // and the inside is trimmed. A lone quote has no partner and stays.
    const struct {
        const char* text;
        const char* unquoted;
    } quoting[] = {
        {"  plain  ", "plain"},
        {" \" a \"\"b\"\" \" ", "a \"b\""},
        {"\"\"", ""},
        {"\"", "\""},
        {"\"x\"\"", "x\""},
    };
    for (const auto& c : quoting)
        EXPECT_EQ(OstUnquoteReporterArgument(QString::fromUtf8(c.text)), QString::fromUtf8(c.unquoted)) << c.text;

    // Unreadable text gives 0, the same as a literal "0"; nine digits are already too many.
    const struct {
        const char* text;
        std::uint64_t window;
    } windows[] = {
        {"1A", 0x1A},        {" \"1a\" ", 0x1A},       {"0", 0},      {"xyz", 0},
        {"", 0},             {"0x1A", 0},              {"$1A", 0},    {"123456789", 0},
        {"7FFFFFFF", 0x7FFFFFFF},
        // The top bit set: a negative 32-bit number, widened with its sign.
        {"80000001", std::uint64_t(win::HWND(std::int64_t(std::int32_t(0x80000001u))))},
    };
    for (const auto& c : windows)
        EXPECT_EQ(std::uint64_t(OstReadReporterWindow(QString::fromUtf8(c.text))), c.window) << c.text;
}

TEST_F(WindowFileReporterTest, BadArgumentsEndWithTheirCodeAndTouchNoFile)
{
    const QString result = ScratchFolder() + QStringLiteral("/result.dat");
    EXPECT_EQ(RunReporter({}), ostgwfTooFewArguments);
    EXPECT_EQ(RunReporter({QStringLiteral("1A")}), ostgwfTooFewArguments);
    EXPECT_EQ(RunReporter({QStringLiteral("0"), result}), ostgwfBadWindow);
    EXPECT_EQ(RunReporter({QStringLiteral("xyz"), result}), ostgwfBadWindow);
    // The second argument is present but empty once unquoted, so it gets a different code from a
    // missing one.
    EXPECT_EQ(RunReporter({QStringLiteral("1A"), QStringLiteral(" \"\" ")}), ostgwfNoResultFile);
    EXPECT_FALSE(QFileInfo::exists(result));
}

TEST_F(WindowFileReporterTest, ReportsTheProgramOfTheWindowsProcessAndAnEmptyLineOnceItIsGone)
{
    win::WindowParams params;
    params.className = QStringLiteral("TReporterProbe");
    params.visible = false;
    const win::HWND window = win::CreateWindow(params);
    ASSERT_NE(window, 0u);

    const QString result = ScratchFolder() + QStringLiteral("/result.dat");
    // Longer than the new content, so a file that was not truncated would show a leftover tail.
    WriteFile(result, "an older result that is longer than the new one\r\n");
    ASSERT_EQ(RunReporter({Hex(window), QStringLiteral("\"%1\"").arg(result)}), ostgwfDone);
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    EXPECT_EQ(ReadFile(result), bom + self.toUtf8() + "\r\n");
    // What the suite's programs read through the reporter beside them.
    EXPECT_EQ(OstRunWindowFileReporter(window, QString(), QStringLiteral("ostgwf64")), self);

    win::DestroyWindow(window);
    // A vanished window still counts as done; only the empty line after the byte order mark tells
    // the caller.
    ASSERT_EQ(RunReporter({Hex(window), result}), ostgwfDone);
    EXPECT_EQ(ReadFile(result), bom + "\r\n");
}
