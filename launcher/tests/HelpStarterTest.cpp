/*
 * Tests the help starter through the registry value Default_CodePage, read and written as raw
 * bytes. The fixture swaps the document opener for one that records the path and the value at that
 * moment, so before, during and after can be compared. Three tests call KesOpenHelpBook in this
 * process. The last runs a copy of folhelp, which the swapped opener does not reach, so it checks
 * the exit code and the registry.
 */
#include "kesLxHelpStarter.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstRegUtl.h"

#include "WinRegistry.h"
#include "WinShell.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {

const QString internationalKey = QStringLiteral("Software\\Microsoft\\Internet Explorer\\International");
const QString codePageName = QStringLiteral("Default_CodePage");

// The value as it stands: none, or its bytes.
std::optional<QByteArray> CodePageValue()
{
    QByteArray data;
    if (!OstRegReadBinary(win::HKEY_CURRENT_USER, internationalKey, codePageName, data))
        return std::nullopt;
    return data;
}

// No value deletes the entry, which makes "missing" a state that can be set up like the others.
// The ASSERT macro returns without a value, so this helper has to stay void.
void SetCodePageValue(const std::optional<QByteArray>& value)
{
    if (!value) {
        OstRegDeleteValue(win::HKEY_CURRENT_USER, internationalKey, codePageName);
        return;
    }
    ASSERT_TRUE(OstRegWriteBinary(win::HKEY_CURRENT_USER, internationalKey, codePageName, value->constData(),
                                  win::DWORD(value->size())));
}

// 932 is 0x03A4 and gives the bytes A4 03 00 00.
QByteArray LittleEndian(std::uint32_t value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

class HelpStarterTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // The opener captures this, so TearDown must put the saved one back before the fixture
        // goes away.
        saved_ = win::SetDocumentOpener([this](const QString& path) {
            opened_ << path;
            valueWhileOpen_ = CodePageValue();
            return true;
        });
    }
    void TearDown() override
    {
        win::SetDocumentOpener(saved_);
        FolvaneIOManagerTest::TearDown();
    }

    // A help book "<folder>help/<id>.chm" with its start page.
    QString MakeBook(const QString& folder, const QString& id)
    {
        // Only the folder with its start page is made. The returned .chm name has no file behind
        // it, since KesOpenHelpBook looks for index.htm.
        const QString book = folder + QStringLiteral("help/") + id + QLatin1Char('/');
        EXPECT_TRUE(QDir().mkpath(book));
        WriteFile(book + QStringLiteral("index.htm"), "<html><body>Help</body></html>");
        return folder + QStringLiteral("help/") + id + QStringLiteral(".chm");
    }

    win::DocumentOpener saved_;
    QStringList opened_;
    std::optional<QByteArray> valueWhileOpen_;
};

} // namespace

TEST_F(HelpStarterTest, TheLanguagesCodePageHoldsWhileTheBookOpensAndTheOldValueComesBack)
{
    const QString help = MakeBook(ScratchFolder() + QLatin1Char('/'), QStringLiteral("0011"));
    // In the second case two bytes are too short for a code page number, so the old value counts
    // as 0. Writing 0 back deletes the entry, and "after" is none instead of the two bytes.
    const struct {
        const char* name;
        std::optional<QByteArray> before;
        win::DWORD language;
        std::optional<QByteArray> during;
        std::optional<QByteArray> after;
    } cases[] = {
        {"missing before", std::nullopt, 932, LittleEndian(932), std::nullopt},
        {"two bytes count as none", QByteArray("\x01\x02", 2), 932, LittleEndian(932), std::nullopt},
        {"an old value comes back", LittleEndian(1252), 932, LittleEndian(932), LittleEndian(1252)},
        {"code page 0 deletes it for the start", LittleEndian(1252), 0, std::nullopt, LittleEndian(1252)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetCodePageValue(c.before);
        // Cleared for each case, so that an opener that is not called cannot pass on the previous
        // case's record.
        opened_.clear();
        valueWhileOpen_.reset();
        EXPECT_TRUE(KesOpenHelpBook(help, c.language));
        // This has to stop the test, because first() needs an entry.
        ASSERT_EQ(opened_.size(), 1);
        EXPECT_EQ(opened_.first(), ScratchFolder() + QStringLiteral("/help/0011/index.htm"));
        EXPECT_EQ(valueWhileOpen_, c.during);
        EXPECT_EQ(CodePageValue(), c.after);
    }
}

TEST_F(HelpStarterTest, AFailedOpenStillPutsTheOldValueBack)
{
    const QString help = MakeBook(ScratchFolder() + QLatin1Char('/'), QStringLiteral("0009"));
    // The thrown int is no std::exception, so it takes a catch-all handler to turn it into False.
    win::SetDocumentOpener([](const QString&) -> bool { throw 1; });
    SetCodePageValue(LittleEndian(1252));
    EXPECT_FALSE(KesOpenHelpBook(help, 932));
    EXPECT_EQ(CodePageValue(), LittleEndian(1252));
}

TEST_F(HelpStarterTest, WithoutTheBookNothingStartsAndTheRegistryIsNotTouched)
{
    const QString folder = ScratchFolder() + QLatin1Char('/');
    MakeBook(folder, QStringLiteral("0011"));
    // Two bytes reveal any change: setting a code page and restoring the old one would delete
    // them, as the table above shows.
    SetCodePageValue(QByteArray("\x01\x02", 2));
    // Only another language's book is there, or no language at all.
    EXPECT_FALSE(KesOpenHelpBook(folder + QStringLiteral("help/0009.chm"), 1252));
    EXPECT_FALSE(KesOpenHelpBook(QString(), 1252));
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_EQ(CodePageValue(), QByteArray("\x01\x02", 2));
}

// The program as installed: its language files and help books beside it.
TEST_F(HelpStarterTest, TheProgramOpensOnlyTheCurrentLanguagesBookAndAlwaysEndsWithZero)
{
    const QString app = ScratchFolder() + QStringLiteral("/app/");
    ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("language")));
    WriteFile(app + QStringLiteral("language/language.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"1.00\">\r\n"
              "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" langid=\"0009\" cp=\"1252\" en=\"English\" />\r\n"
              "<lang clcd=\"ja-JP\" lgcd=\"ja\" lcid=\"0011\" langid=\"0011\" cp=\"932\" en=\"Japanese\" />\r\n"
              "</language>\r\n");
    const QString program = app + QStringLiteral("folhelp");
    // Running a copy makes the scratch folder the program folder.
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("folhelp")), program));
    MakeBook(app, QStringLiteral("0011"));

    // -1 marks a program that did not start or did not end, so neither passes for exit code 0.
    const auto run = [&program] {
        TestProcess help;
        return help.Start(program) && help.WaitForExit() ? help.ExitCode() : -1;
    };
    // The current language (the first, without a setting) has no book: nothing at all.
    SetCodePageValue(LittleEndian(437));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(CodePageValue(), LittleEndian(437));

    // With its book the value is changed for the start and put back (a short one counts as
    // none, so it is deleted), also when, as off screen, the desktop opens nothing.
    MakeBook(app, QStringLiteral("0009"));
    SetCodePageValue(QByteArray("\x01\x02", 2));
    EXPECT_EQ(run(), 0);
    // The missing value proves that the book's open was tried, since an untouched registry would
    // still hold the two bytes.
    EXPECT_EQ(CodePageValue(), std::nullopt);
}
