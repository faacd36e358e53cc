/*
 * Tests TKesCommandOption from the argument list to the hand-over between running programs.
 * Arguments are parsed into fields, judged by Validate, and written back as option text, a command
 * line or a command file named after the receiving window. The first tests work inside this
 * process on parsed objects and files; the last one starts a caller and two viewers as processes
 * and follows the options from one viewer to the other and the reply back to the caller. The
 * caller window is recorded for the whole process, so the fixture clears it after its tests.
 */
#include "KesCommandOption.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstIOUtl.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinRoots.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

class KesCommandOptionTest : public FolvaneIOManagerTest {
protected:
    void TearDown() override
    {
        // An option object built with true records its -H window for the whole process. Left
        // standing, the 0x10 recorded by the parsing test would reach the tests that run after it
        // in this process.
        KesSetCallerWindow(0);
        KesSetMessageRegistrar(nullptr);
        FolvaneIOManagerTest::TearDown();
    }
    // The options of a program started with Args.
    static void Parse(TKesCommandOption& Option, const QStringList& Args)
    {
        // The parser gets a list shaped like a program's own arguments, so the program path goes
        // in front of the options under test.
        Option.ParseArguments(QStringList{QStringLiteral("/opt/folvane/lxreader")} + Args);
    }
    // Makes a real file, because a bare argument counts as a package only when it exists. The two
    // bytes are enough for these tests, which check the path and not the content.
    QString Package(const QString& name)
    {
        const QString path = ScratchFolder() + QLatin1Char('/') + name;
        WriteFile(path, "PK");
        return path;
    }
};

// Upper case, with no prefix and no leading zeros: the form in which the helper programs print
// their windows, so that the texts can be compared directly.
QString Hex(unsigned value)
{
    return QString::number(value, 16).toUpper();
}

} // namespace

// One object is parsed again and again, so each step also shows that nothing is left from the step
// before: after a package has cleared NormalStart, a parse without one sets it again.
TEST_F(KesCommandOptionTest, ParsesTheViewersCommandLine)
{
    TKesCommandOption o(false);
    Parse(o, {});
    EXPECT_TRUE(o.NormalStart);
    EXPECT_TRUE(o.IsNormalStart());
    EXPECT_EQ(o.Validate(), kcoValid);

    // Only the first existing package counts; other bare arguments are ignored.
    const QString first = Package(QStringLiteral("a.FOL"));
    const QString second = Package(QStringLiteral("b.folpk"));
    Parse(o, {QStringLiteral("notes.txt"), QStringLiteral("\"") + first + QStringLiteral("\""), second});
    EXPECT_EQ(o.Package, first);
    EXPECT_FALSE(o.NormalStart);
    EXPECT_FALSE(o.HasOptions);

    // Option names and their words are read without regard to case. A close request leaves
    // NormalStart set.
    Parse(o, {QStringLiteral("-u:close")});
    EXPECT_TRUE(o.NormalStart);
    EXPECT_TRUE(o.CloseRequested);
    Parse(o, {QStringLiteral("-U:UPDATE"), first});
    EXPECT_FALSE(o.NormalStart);
    EXPECT_TRUE(o.UpdateRequested);
    EXPECT_FALSE(o.IsNormalStart());

    // Blanks around the colon and the value are dropped, and the caller's name becomes upper case.
    // An unknown option such as -Z is passed over, and -C without a colon does not count as given.
    // Unlike a bare argument, the -EPUB value is taken without such a file being made.
    Parse(o, {QStringLiteral("-rd : folviewer"), QStringLiteral("-EPUB: x.epub "), QStringLiteral("-Z:1"),
              QStringLiteral("-C")});
    EXPECT_EQ(o.Caller, QStringLiteral("FOLVIEWER"));
    EXPECT_TRUE(o.IsNormalStart());
    EXPECT_EQ(o.Package, QStringLiteral("x.epub"));
    EXPECT_FALSE(o.CGiven);

    // ERROR is stored under its short name ERR, while the text as given is kept beside it for
    // passing on. The window 1a2bh is read as hexadecimal, 0x1A2B or 6699. With both -T and -C
    // given the start action is 14; -T alone gives 13 further down.
    Parse(o, {QStringLiteral("-C:ERROR=1234,SM=10"), QStringLiteral("-T:TYPE1,TYPE2"), QStringLiteral("-L:ja-JP"),
              QStringLiteral("-H:1a2bh"), QStringLiteral("-W:3H")});
    EXPECT_TRUE(o.HasOptions);
    ASSERT_EQ(o.Conditions.GetCount(), 2);
    EXPECT_EQ(o.Conditions.GetItemAt(0)->Name, QStringLiteral("ERR"));
    EXPECT_EQ(o.Conditions.GetItemAt(0)->Kind, 2);
    EXPECT_EQ(o.Conditions.GetItemAt(1)->Value, QStringLiteral("10"));
    EXPECT_EQ(o.ConditionsNormalized, QStringLiteral("ERR=1234,SM=10"));
    EXPECT_EQ(o.CallerWindowText, QStringLiteral("1A2BH"));
    EXPECT_EQ(o.CallerWindow, 0x1A2Bu);
    EXPECT_EQ(o.WindowFlags, 3u);
    EXPECT_TRUE(o.HasWindowOption());
    EXPECT_TRUE(o.HasLanguageOption());
    EXPECT_EQ(o.GetStartAction(), 14);
    EXPECT_EQ(KesGetCallerWindow(), 0u); // this object records no caller

    QString text;
    // The language handed in replaces the parsed ja-JP, and -RD:FOLVIEWER is put in front although
    // it was not among the arguments. The order is fixed, whatever order the options came in, and
    // the conditions keep their original spelling ERROR.
    o.BuildOptionText(QString(), QStringLiteral("en-US"), text);
    EXPECT_EQ(text, QStringLiteral("\"-RD:FOLVIEWER\" \"-H:1A2BH\" \"-W:3H\" \"-L:en-US\" \"-T:TYPE1,TYPE2\" "
                                   "\"-C:ERROR=1234,SM=10\""));
    // With true the line starts with the given window as eight hexadecimal digits, 0x2A becoming
    // 0x0000002A; with false it starts with the quoted program file. Both keep the parsed
    // language.
    o.BuildCommandLine(true, 0x2A, text);
    EXPECT_EQ(text, QStringLiteral("0x0000002A \"-H:1A2BH\" \"-W:3H\" \"-L:ja-JP\" \"-T:TYPE1,TYPE2\" "
                                   "\"-C:ERROR=1234,SM=10\""));
    o.BuildCommandLine(false, 0, text);
    EXPECT_TRUE(text.startsWith(QLatin1Char('"') + OstGetExeFileName() + QStringLiteral("\" \"-H:")));

    Parse(o, {QStringLiteral("-T:TYPE1")});
    EXPECT_EQ(o.GetStartAction(), 13);
    o.GetTypeList(text);
    EXPECT_EQ(text, QStringLiteral("TYPE1"));
    // A type list of 129 characters is too long and comes back empty, not cut short.
    Parse(o, {QStringLiteral("-T:") + QString(129, QLatin1Char('T'))});
    o.GetTypeList(text);
    EXPECT_TRUE(text.isEmpty());

    // The -H window becomes the reply window of the program's own options.
    TKesCommandOption recorded(true);
    Parse(recorded, {QStringLiteral("-H:$10")});
    EXPECT_EQ(KesGetCallerWindow(), 0x10u);
}

TEST(KesCommandOptionNumbers, WindowNumbers)
{
    // Decimal, $1F, 0x1f and 1FH are all accepted, and a trailing H alone makes a number
    // hexadecimal. The largest value is 4294967295, which fills 32 bits; one more is refused and
    // does not wrap round to 0.
    const struct {
        const char* text;
        bool zeroAllowed, zeroRefused;
        unsigned value;
    } cases[] = {
        {"123", true, true, 123},       {"$1F", true, true, 0x1F},    {"0x1f", true, true, 0x1F},
        {"1FH", true, true, 0x1F},      {"3h", true, true, 3},        {"0", true, false, 0},
        {"0H", true, false, 0},         {"4294967295", true, true, 0xFFFFFFFF},
        {"4294967296", false, false, 0}, {"-1", false, false, 0},     {"abc", false, false, 0},
        {"", false, false, 0},          {"H", false, false, 0},       {"12G", false, false, 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(TKesCommandOption::IsWindowNumber(text, true), c.zeroAllowed) << c.text;
        EXPECT_EQ(TKesCommandOption::IsWindowNumber(text, false), c.zeroRefused) << c.text;
        // Refused text also reads as 0, so the value alone cannot tell "0" from "abc";
        // IsWindowNumber with zero allowed makes that difference.
        EXPECT_EQ(TKesCommandOption::ReadWindowNumber(text), c.value) << c.text;
    }
}

TEST_F(KesCommandOptionTest, Validation)
{
    const QString c256 = QString(256, QLatin1Char('a'));
    // The rows sit on both sides of the length limits: -W and -L pass with 9 characters and fail
    // with 10, an ALL value passes with 256 and fails with 257. A -C text of 513 characters is
    // already a bad option, before its conditions matter. One known name is enough for a list, so
    // FOO=1,SM=2 is valid and FOO=1 is not. -H:nope counts as no caller window, and its bad
    // conditions go unjudged.
    const struct {
        QStringList args;
        bool languageUnknown, typesUnmatched;
        int code;
    } cases[] = {
        // Without a caller window nothing is judged.
        {{QStringLiteral("-W:1234567890")}, false, false, kcoValid},
        {{QStringLiteral("-H:10"), QStringLiteral("-W:0")}, false, false, kcoValid},
        {{QStringLiteral("-H:10"), QStringLiteral("-W:123456789")}, false, false, kcoValid},
        {{QStringLiteral("-H:10"), QStringLiteral("-W:1234567890")}, false, false, kcoBadOption},
        {{QStringLiteral("-H:10"), QStringLiteral("-W:")}, false, false, kcoBadOption},
        {{QStringLiteral("-H:10"), QStringLiteral("-W:XYZ")}, false, false, kcoBadOption},
        {{QStringLiteral("-H:10"), QStringLiteral("-L:123456789")}, false, false, kcoValid},
        {{QStringLiteral("-H:10"), QStringLiteral("-L:1234567890")}, false, false, kcoBadOption},
        {{QStringLiteral("-H:10"), QStringLiteral("-T:")}, false, false, kcoBadOption},
        {{QStringLiteral("-H:10"), QStringLiteral("-C:") + QString(513, QLatin1Char('a'))}, false, false, kcoBadOption},
        {{QStringLiteral("-H:10"), QStringLiteral("-L:xx-XX")}, true, false, kcoUnknownLanguage},
        {{QStringLiteral("-H:10"), QStringLiteral("-L:xx-XX")}, false, true, kcoValid},
        {{QStringLiteral("-H:10"), QStringLiteral("-T:T9")}, false, true, kcoTypesUnmatched},
        {{QStringLiteral("-H:10"), QStringLiteral("-C:FOO=1")}, false, false, kcoBadConditions},
        {{QStringLiteral("-H:10"), QStringLiteral("-C:FOO=1,SM=2")}, false, false, kcoValid},
        {{QStringLiteral("-H:10"), QStringLiteral("-C:ALL=") + c256}, false, false, kcoValid},
        {{QStringLiteral("-H:10"), QStringLiteral("-C:ALL=a") + c256}, false, false, kcoBadConditions},
        {{QStringLiteral("-H:10"), QStringLiteral("-C:CMD=") + QString(129, QLatin1Char('a'))}, false, false,
         kcoBadConditions},
        {{QStringLiteral("-H:10"), QStringLiteral("-C:ID=") + QString(33, QLatin1Char('a'))}, false, false,
         kcoBadConditions},
        {{QStringLiteral("-H:10"), QStringLiteral("-C:SA\\SM=") + QString(32, QLatin1Char('a'))}, false, false, kcoValid},
        {{QStringLiteral("-H:nope"), QStringLiteral("-C:FOO=1")}, false, false, kcoValid},
    };
    for (const auto& c : cases) {
        TKesCommandOption o(false);
        Parse(o, c.args);
        // These two findings are not made by the parse but set from outside, after it. Validate
        // heeds one only when its option was given: unmatched types with just -L on the command
        // line are still valid.
        o.LanguageUnknown = c.languageUnknown;
        o.TypesUnmatched = c.typesUnmatched;
        // The arguments are cut to 60 characters so that the rows with hundreds of letters stay
        // readable in a failure message.
        EXPECT_EQ(o.Validate(), c.code) << c.args.join(QLatin1Char(' ')).left(60).toStdString();
    }

    // The valid items of a list with an unknown name are kept.
    TKesCommandModeCollection modes;
    // False reports the unknown name FOO, yet the other item stays. Its name becomes upper case,
    // and its value starts after the first equals sign and keeps its blanks and the second one: "
    // a=b ".
    EXPECT_FALSE(KesParseCommandModes(modes, QStringLiteral("FOO=1,type= a=b ")));
    ASSERT_EQ(modes.GetCount(), 1);
    QString text;
    KesBuildCommandModes(modes, text);
    EXPECT_EQ(text, QStringLiteral("TYPE= a=b "));
    // A list of nothing but blanks is no error.
    EXPECT_TRUE(KesParseCommandModes(modes, QStringLiteral("  ")));
}

TEST_F(KesCommandOptionTest, CommandFileRoundTrip)
{
    EXPECT_EQ(TKesCommandOption::GetCommandFileName(0x1A),
              OstGetTempFolder() + QStringLiteral("readcmd/LX0000001A.tmp"));
    // The tests below also write command files here directly, so the folder has to be in place
    // first.
    ASSERT_TRUE(win::EnsurePrivateFolder(TKesCommandOption::GetCommandFolder()));

    TKesCommandOption sender(false);
    Parse(sender, {QStringLiteral("-EPUB:pkg.fol"), QStringLiteral("-H:1A2BH"), QStringLiteral("-L:ja-JP"),
                   QStringLiteral("-C:ERROR=7")});
    const QString file = TKesCommandOption::GetCommandFileName(0x77);
    ASSERT_TRUE(sender.WriteCommandFile(file, QStringLiteral("en-US")));
    // The file starts with the UTF-8 byte order mark and holds one quoted option per line, ended
    // by CR LF. As in the option text, -RD comes first and en-US replaces the sender's ja-JP.
    EXPECT_EQ(ReadFile(file), QByteArray("\xEF\xBB\xBF\"-RD:FOLVIEWER\"\r\n\"-EPUB:pkg.fol\"\r\n\"-H:1A2BH\"\r\n"
                                         "\"-L:en-US\"\r\n\"-C:ERROR=7\"\r\n"));

    TKesCommandOption receiver(false);
    Parse(receiver, {QStringLiteral("-T:OLD")});
    // Loading replaces the earlier options and does not add to them, so -T:OLD is gone. The file
    // is used up by the read, which is why the second load of the same window fails.
    EXPECT_TRUE(receiver.LoadFromCommandFile(0x77));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(receiver.TGiven);
    EXPECT_EQ(receiver.Package, QStringLiteral("pkg.fol"));
    EXPECT_EQ(receiver.CallerWindow, 0x1A2Bu);
    EXPECT_EQ(receiver.LanguageText, QStringLiteral("en-US"));
    EXPECT_EQ(receiver.ConditionsNormalized, QStringLiteral("ERR=7"));
    EXPECT_FALSE(receiver.LoadFromCommandFile(0x77));

    // A file without the first line is no normal start; -U is never read from a file.
    WriteFile(file, "\xEF\xBB\xBF\r\n  \"-U:CLOSE\"  \r\nno colon\r\n\"-W:2H\"\r\n");
    // False does not mean that nothing was read: the -W line still sets the flags to 2. Empty
    // lines, lines without a colon and blanks around a line do no harm.
    EXPECT_FALSE(receiver.LoadFromCommandFile(0x77));
    EXPECT_FALSE(receiver.CloseRequested);
    EXPECT_EQ(receiver.WindowFlags, 2u);

    // A command file that is a link is not read, but it goes.
    const QString elsewhere = ScratchFolder() + QStringLiteral("/planted.tmp");
    // The target holds a complete hand-over, so that only its being reached through a link can be
    // the reason for the refusal.
    WriteFile(elsewhere, "\xEF\xBB\xBF\"-RD:FOLVIEWER\"\r\n\"-C:ALL=x\"\r\n");
    ASSERT_TRUE(QFile::link(elsewhere, file));
    EXPECT_FALSE(receiver.LoadFromCommandFile(0x77));
    EXPECT_FALSE(receiver.CGiven);
    // QFileInfo::exists follows a link, so a link with a missing target would look absent;
    // isSymLink asks for the link itself.
    EXPECT_FALSE(QFileInfo::exists(file) || QFileInfo(file).isSymLink());
    EXPECT_TRUE(QFile::exists(elsewhere));

    // A file of another user, and one larger than any hand-over, are not read either.
    const QByteArray good = "\xEF\xBB\xBF\"-RD:FOLVIEWER\"\r\n\"-C:ALL=x\"\r\n";
    // Only the superuser can give a file away.
    if (::geteuid() == 0) {
        WriteFile(file, good);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 54321, 54321), 0);
        EXPECT_FALSE(receiver.LoadFromCommandFile(0x77));
        EXPECT_FALSE(receiver.CGiven);
    }
    // The valid lines come first, so only the size of more than 20000 bytes can cause the refusal.
    WriteFile(file, good + "\"-T:" + QByteArray(20000, 'A') + "\"\r\n");
    EXPECT_FALSE(receiver.LoadFromCommandFile(0x77));
    EXPECT_FALSE(receiver.CGiven);
    // The same lines in a plain file of normal size are accepted, which shows that the refusals
    // above did not come from the content.
    WriteFile(file, good);
    EXPECT_TRUE(receiver.LoadFromCommandFile(0x77));
    EXPECT_TRUE(receiver.CGiven);
}

TEST_F(KesCommandOptionTest, HandOverBetweenTwoViewers)
{
    TestProcess tool;
    ASSERT_TRUE(tool.Start(QStringLiteral("kesmsghelper"), {QStringLiteral("caller")}));
    // The window follows the word "ready " as hexadecimal digits. Text that is no number gives 0,
    // which the next check catches.
    const win::HWND caller = win::HWND(tool.WaitForLine(QStringLiteral("ready ")).mid(6).toUInt(nullptr, 16));
    ASSERT_NE(caller, 0u);
    const QString callerText = QStringLiteral("-H:%1H").arg(Hex(caller));

    TestProcess first;
    ASSERT_TRUE(first.Start(QStringLiteral("kesviewerhelper"), {QStringLiteral("-RD:FOLVIEWER"), callerText}));
    const QStringList ready = first.WaitForLine(QStringLiteral("ready ")).split(QLatin1Char(' '));
    // The line splits into the word, the viewer's window, a flag and the reply window. The flag is
    // 1 for this viewer, started with -RD, and 0 for the second one.
    ASSERT_EQ(ready.size(), 4);
    const win::HWND viewer = win::HWND(ready[1].toUInt(nullptr, 16));
    EXPECT_EQ(ready[2], QStringLiteral("1"));
    EXPECT_EQ(ready[3], Hex(caller)); // its reply goes to the tool

    TestProcess second;
    // The second viewer gets language 11 through its environment, so a search for language 9 can
    // find only the first, although both name the same caller.
    ASSERT_TRUE(second.Start(QStringLiteral("kesviewerhelper"),
                             {callerText, QStringLiteral("-C:ERROR=1234,SM=10"), QStringLiteral("-T:TYPE1")},
                             {QStringLiteral("KES_VIEWER_LANG=11")}));
    const QStringList secondReady = second.WaitForLine(QStringLiteral("ready ")).split(QLatin1Char(' '));
    ASSERT_EQ(secondReady.size(), 4);
    EXPECT_EQ(secondReady[2], QStringLiteral("0"));

    // Only a viewer started by the caller's program answers, and only for its language.
    second.SendLine(QStringLiteral("find %1 9").arg(Hex(caller)));
    EXPECT_EQ(second.WaitForLine(QStringLiteral("found ")), QStringLiteral("found ") + Hex(viewer));
    second.SendLine(QStringLiteral("find %1 11").arg(Hex(caller)));
    // The added H makes ReadWindowNumber take the printed digits as hexadecimal. With language 11
    // the second viewer finds its own window.
    EXPECT_EQ(second.WaitForLine(QStringLiteral("found ")), QStringLiteral("found ") +
                                                                Hex(TKesCommandOption::ReadWindowNumber(secondReady[1] + u'H')));
    win::WindowParams params;
    params.className = QStringLiteral("KesOtherTool");
    // This window belongs to the test program, which is not the program the viewers name as their
    // caller, so the search for it gives 0. The same object then finds the first viewer for the
    // real caller.
    const win::HWND otherTool = win::CreateWindow(params);
    TKesCommandOption here(false);
    Parse(here, {});
    EXPECT_EQ(here.FindViewerWindow(otherTool, 9), 0u);
    EXPECT_EQ(here.FindViewerWindow(caller, 9), viewer);

    // The options travel to the first viewer, which validates them and replies to the tool.
    second.SendLine(QStringLiteral("forward %1").arg(Hex(viewer)));
    EXPECT_EQ(second.WaitForLine(QStringLiteral("forwarded ")), QStringLiteral("forwarded 1"));
    EXPECT_EQ(first.WaitForLine(QStringLiteral("took ")), QStringLiteral("took 0 14 ERR=1234,SM=10"));
    EXPECT_EQ(tool.WaitForLine(QStringLiteral("result ")), QStringLiteral("result %1 0").arg(viewer));
    EXPECT_FALSE(QFile::exists(TKesCommandOption::GetCommandFileName(viewer)));

    // Options with a bad condition list are taken and answered 104.
    TKesCommandOption bad(false);
    Parse(bad, {callerText, QStringLiteral("-C:FOO=1")});
    // True says only that the viewer took the options, not that they were valid; the verdict goes
    // to the caller as its result.
    ASSERT_TRUE(bad.ForwardToViewer(viewer, QString()));
    EXPECT_EQ(first.WaitForLine(QStringLiteral("took ")), QStringLiteral("took 104 2"));
    EXPECT_EQ(tool.WaitForLine(QStringLiteral("result ")), QStringLiteral("result %1 104").arg(viewer));

    // A busy viewer tells the caller 100; a refusing one leaves no file behind.
    first.SendLine(QStringLiteral("busy 1"));
    // The answer to PING shows that the viewer has already worked through the line before it.
    // Without this wait the options could arrive before the viewer is busy.
    first.SendLine(QStringLiteral("PING"));
    ASSERT_FALSE(first.WaitForLine(QStringLiteral("PONG")).isEmpty());
    // Being busy still counts as delivered for the sender; just the caller learns of it, by the
    // code 100.
    EXPECT_TRUE(bad.ForwardToViewer(viewer, QString()));
    EXPECT_EQ(tool.WaitForLine(QStringLiteral("result ")), QStringLiteral("result %1 100").arg(viewer));
    first.SendLine(QStringLiteral("refuse 1"));
    first.SendLine(QStringLiteral("PING"));
    ASSERT_FALSE(first.WaitForLine(QStringLiteral("PONG")).isEmpty());
    EXPECT_FALSE(bad.ForwardToViewer(viewer, QString()));
    EXPECT_FALSE(QFile::exists(TKesCommandOption::GetCommandFileName(viewer)));
    // A number well away from the window just made stands for a viewer that does not exist, and
    // forwarding to it has to fail.
    EXPECT_FALSE(bad.ForwardToViewer(otherTool + 1000, QString()));
    win::DestroyWindow(otherTool);
}
