/*
 * Checks how the viewer's settings are read from and written to the registry, and how the server's
 * autostart entry is kept. A typical test stores values with the fixture's writers, calls the
 * settings function, and compares its result or the raw stored type and text. Values sit in the
 * machine hive, the user's main key, a subkey per language or a key per running process. Several
 * tests first check what a missing value yields, so they need a registry without those values.
 * Steps within a test build on what earlier steps stored, so their order matters.
 */
#include "kesLxSettings.h"

#include "OstDateUtl.h"
#include "OstRegUtl.h"

#include "FolvaneTest.h"

#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinSystem.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using namespace win;

namespace {

const QString kMain = KesViewerRegKey;

// Gives the tests short writers for both hives and a reader that shows the stored type, which the
// settings functions themselves hide.
class SettingsTest : public FolvaneTest {
protected:
    // ASSERT_TRUE returns from the function it stands in, so the writers must return void; after a
    // failed write the test body itself goes on.
    static void SetMachine(const QString& name, const QString& value)
    {
        ASSERT_TRUE(OstRegWriteString(HKEY_LOCAL_MACHINE, kMain, name, value));
    }
    static void SetText(const QString& key, const QString& name, const QString& value)
    {
        ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, key, name, value));
    }
    static void SetInt(const QString& key, const QString& name, int value)
    {
        ASSERT_TRUE(OstRegWriteInteger(HKEY_CURRENT_USER, key, name, value));
    }
    // The type and text of a user value: "sz:..." or "dword:...", "-" when missing.
    static QString Raw(const QString& key, const QString& name)
    {
        // Uses the registry calls directly, so that a wrong type written by the code under test
        // shows up as a different prefix.
        HKEY handle = 0;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != 0)
            return QStringLiteral("-");
        DWORD type = 0;
        BYTE data[1024] = {};
        DWORD size = sizeof data;
        const LONG r = RegQueryValueEx(handle, name, &type, data, &size);
        // Closed before the result is examined, so a missing value does not leave the key open.
        RegCloseKey(handle);
        if (r != 0)
            return QStringLiteral("-");
        // Integers are shown as signed 32-bit numbers: 0xFFFF gives "dword:65535", while
        // 0xFFFFFFFF would give "dword:-1". Other types fall through to "sz:".
        if (type == REG_DWORD)
            return QStringLiteral("dword:%1").arg(*reinterpret_cast<std::int32_t*>(data));
        return QStringLiteral("sz:") + RegDataString(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    }
    // Gives the key for one language with the second and third numbers 0, as the single-language
    // settings use it.
    static QString Lang(DWORD id)
    {
        QString key;
        KesGetLanguageSettingsKey({id, 0, 0}, key);
        return key;
    }
};

TEST_F(SettingsTest, InstallStateComparesInstallWithInstalled)
{
    struct Case {
        const char* install;
        const char* installed;
        int state;
    };
    // State 1 means that Installed is Install with a star in front, state 2 that both are equal,
    // and 0 anything else. An empty Install stays 0 even though "" and "*" would fit the starred
    // form; nullptr leaves Installed unwritten.
    const Case cases[] = {{"2.10", "*2.10", 1}, {"2.10", "2.10", 2}, {"", "", 0}, {"", "*", 0},
                          {"2.10", "2.11", 0}, {"2.10", nullptr, 0}};
    for (const Case& c : cases) {
        // Clears the values of the case before, since a case without Installed would otherwise
        // still see the old one.
        OstRegDeleteKey(HKEY_LOCAL_MACHINE, kMain);
        SetMachine(QStringLiteral("Install"), QString::fromLatin1(c.install));
        if (c.installed)
            SetMachine(QStringLiteral("Installed"), QString::fromLatin1(c.installed));
        EXPECT_EQ(KesGetInstallState(), c.state) << c.install << " / " << (c.installed ? c.installed : "(none)");
    }
}

// A path in the machine hive is taken as it stands and comes first; a path in the user hive has to
// pass checks, and a refused one counts as none.
TEST_F(SettingsTest, AppMainFromTheMachineHiveElseTheOwnOrAnInstalledFolderInTheUserHive)
{
    QString path;
    KesGetAppMainPath(path);
    EXPECT_TRUE(path.isEmpty());
    // Without a usable AppMain the folder of the running program is the answer, with a slash at
    // its end.
    EXPECT_EQ(KesGetProgramFolder(), win::ProgramFolder() + QLatin1Char('/'));

    // Another program folder counts in the user hive when the program it names is there.
    const QString installed = ScratchFolder() + QStringLiteral("/Folvane Viewer");
    ASSERT_TRUE(QDir().mkpath(installed));
    // The file has to exist: lxother in the same folder is refused below because nobody created
    // it.
    WriteFile(installed + QStringLiteral("/lxreader"), "program");
    const QString own = win::ProgramFolder() + QStringLiteral("/lxreader");
    // An empty second member means refused. The path with ".." is refused although it leads to the
    // existing program, and a relative path is refused as well.
    const struct {
        QString value;
        QString taken;
    } cases[] = {
        {QStringLiteral("/home/someone/bin/lxreader"), QString()},
        {own, own},
        {installed + QStringLiteral("/lxreader"), installed + QStringLiteral("/lxreader")},
        {installed + QStringLiteral("/lxother"), QString()},
        {installed + QStringLiteral("/../Folvane Viewer/lxreader"), QString()},
        {QStringLiteral("Folvane Viewer/lxreader"), QString()},
    };
    for (const auto& c : cases) {
        SetText(kMain, QStringLiteral("AppMain"), c.value);
        // The same variable serves all cases, so a refused value must also clear the path that the
        // case before left in it.
        KesGetAppMainPath(path);
        EXPECT_EQ(path, c.taken) << c.value.toStdString();
    }
    SetText(kMain, QStringLiteral("AppMain"), installed + QStringLiteral("/lxreader"));
    EXPECT_EQ(KesGetProgramFolder(), installed + QLatin1Char('/'));
    // Leaves a valid user value in place, so the next step shows the machine hive winning over it
    // and not merely filling a gap.
    SetText(kMain, QStringLiteral("AppMain"), own);

    SetMachine(QStringLiteral("AppMain"), QStringLiteral("/opt/folvane/lxreader"));
    KesGetAppMainPath(path);
    EXPECT_EQ(path, QStringLiteral("/opt/folvane/lxreader"));
    EXPECT_EQ(KesGetProgramFolder(), QStringLiteral("/opt/folvane/"));
}

TEST_F(SettingsTest, LanguageRuleFallsFromLangIdToInstallLanguageToLocale)
{
    TLxLanguageSelection selection;
    // The machine value is hexadecimal text: "411" is read as 0x411, not as decimal 411.
    SetMachine(QStringLiteral("InstallLang"), QStringLiteral("411"));
    EXPECT_EQ(KesGetInstallLangID(), 0x411);
    KesReadRegLangID(selection);
    EXPECT_EQ(selection, (TLxLanguageSelection{0x411, 0, 0}));
    QString raw;
    KesReadInstallLanguage(raw);
    EXPECT_EQ(raw, QStringLiteral("411"));
    // 'x' is no hexadecimal digit, so the whole text counts as 0 instead of being read in part.
    SetMachine(QStringLiteral("InstallLang"), QStringLiteral("x1"));
    EXPECT_EQ(KesGetInstallLangID(), 0);

    SetInt(kMain, QStringLiteral("LangID"), 0x407);
    KesReadRegLangID(selection);
    EXPECT_EQ(selection, (TLxLanguageSelection{0x407, 0, 0}));

    // 0xFFFF alone leaves the other two numbers 0; they come from MultiLangID, where
    // "FFFF-0411.0409" supplies 0x411 and 0x409.
    SetInt(kMain, QStringLiteral("LangID"), 0xFFFF);
    KesReadRegLangID(selection);
    EXPECT_EQ(selection, (TLxLanguageSelection{0xFFFF, 0, 0}));
    SetText(kMain, QStringLiteral("MultiLangID"), QStringLiteral("FFFF-0411.0409"));
    KesReadRegLangID(selection);
    EXPECT_EQ(selection, (TLxLanguageSelection{0xFFFF, 0x411, 0x409}));
    SetText(kMain, QStringLiteral("MultiLangID"), QStringLiteral("0411"));
    // Starting from 5 and 6 shows that a text without the two further numbers clears both fields
    // instead of leaving old ones behind.
    selection = {0xFFFF, 5, 6};
    EXPECT_FALSE(KesReadMultiLanguage(selection));
    EXPECT_EQ(selection, (TLxLanguageSelection{0xFFFF, 0, 0}));
}

TEST_F(SettingsTest, LanguageSettingIsWrittenAsIntegerAndText)
{
    // The third number is changed on the way: 0xF123 is stored as F009, and Lang(0xF123) below
    // ends in the same F009, so text and key name agree.
    EXPECT_TRUE(KesWriteLanguageSetting({0xFFFF, 0x411, 0xF123}));
    EXPECT_EQ(Raw(kMain, QStringLiteral("LangID")), QStringLiteral("dword:65535"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("MultiLangID")), QStringLiteral("sz:FFFF-0411.F009"));
    EXPECT_TRUE(KesWriteLanguageSetting({0x409, 0, 0}));
    EXPECT_EQ(Raw(kMain, QStringLiteral("LangID")), QStringLiteral("dword:1033"));

    // The subkey name is the number as four upper-case hexadecimal digits with leading zeros, so
    // 0x409 gives "0409".
    EXPECT_EQ(Lang(0x409), kMain + QStringLiteral("\\0409"));
    EXPECT_EQ(Lang(0xF123), kMain + QStringLiteral("\\F009"));
    EXPECT_EQ(Lang(0xFFFF), kMain + QStringLiteral("\\FFFF"));
}

TEST_F(SettingsTest, UserFontAppliesOnlySizesOneToTwentyNine)
{
    const TLxLanguageSelection ja{0x411, 0, 0};
    TOstFontRec font{QStringLiteral("Old"), 1, 12};
    // With nothing stored the call returns false and leaves the caller's font as it was.
    EXPECT_FALSE(KesReadUserFont(ja, font, QString(), QString()));
    EXPECT_EQ(font.Name, QStringLiteral("Old"));

    // 30 and 0 lie just outside the accepted range and 29 is its upper end. A refused size does
    // not fail the call: name and charset are still applied, and the size stays 12.
    for (const int size : {30, 0, 29}) {
        SetText(Lang(0x411), QStringLiteral("UserFontName"), QStringLiteral("Mincho"));
        // 0x180 has a bit above the low byte, so the expected 0x80 proves the cut.
        SetInt(Lang(0x411), QStringLiteral("UserFontCharset"), 0x180);
        SetInt(Lang(0x411), QStringLiteral("UserFontSize"), size);
        // Reset in each round; otherwise a size from an earlier round could pass for an untouched
        // one.
        font = {QStringLiteral("Old"), 1, 12};
        EXPECT_TRUE(KesReadUserFont(ja, font, QString(), QString()));
        EXPECT_EQ(font.Name, QStringLiteral("Mincho"));
        EXPECT_EQ(font.Charset, 0x80); // the low byte
        EXPECT_EQ(font.Size, size == 29 ? 29 : 12) << size;
    }

    // A stored name of the list: the list decides, the stored charset and size do not.
    font = {QStringLiteral("Old"), 1, 12};
    // The stored "Mincho" matches the second entry whatever its case, so the font takes the list's
    // spelling "mincho" and the second size, 9. The charset stays at the caller's 1.
    EXPECT_TRUE(KesReadUserFont(ja, font, QStringLiteral("Gothic;mincho"), QStringLiteral("8;9")));
    EXPECT_EQ(font.Name, QStringLiteral("mincho"));
    EXPECT_EQ(font.Charset, 1);
    EXPECT_EQ(font.Size, 9);

    // A negative size is stored without its sign, -11 as 11, which also keeps it within the range
    // the reader accepts.
    EXPECT_TRUE(KesWriteUserFont(ja, {QStringLiteral("Gothic"), 0x80, -11}));
    EXPECT_EQ(Raw(Lang(0x411), QStringLiteral("UserFontSize")), QStringLiteral("dword:11"));
    EXPECT_EQ(Raw(Lang(0x411), QStringLiteral("UserFontCharset")), QStringLiteral("dword:128"));
    EXPECT_EQ(Raw(Lang(0x411), QStringLiteral("UserFontName")), QStringLiteral("sz:Gothic"));
}

TEST_F(SettingsTest, FontListPairsNamesWithSizes)
{
    struct Case {
        const char* name;
        const char* names;
        const char* sizes;
        bool found;
        const char* chosen;
        int size;
    };
    // Entries are trimmed and compared without regard to case: "b" finds " B " in second place and
    // gets the second size, 9. A "C" in third place with just two sizes gets the last one. A size
    // that is no number becomes 11.
    const Case cases[] = {
        {"b", "A; B ;C", "8;9;10", true, "B", 9},
        {"C", "A;B;C", "8;9", true, "C", 9},   // the last size stays paired
        {"A", "A;B", "x", true, "A", 11},      // not a number
        {"A", "A;B", "", true, "A", 7},        // no size: unchanged
        {"D", "A;B", "8", false, "", 7},
        {"", "A;B", "8", false, "", 7},
    };
    for (const Case& c : cases) {
        // 7 appears in none of the size lists, so a 7 at the end means that the size was not
        // touched.
        TOstFontRec font{QString(), 1, 7};
        EXPECT_EQ(KesSelectFontFromList(QString::fromLatin1(c.name), QString::fromLatin1(c.names),
                                        QString::fromLatin1(c.sizes), font),
                  c.found)
            << c.name << " in " << c.names;
        EXPECT_EQ(font.Name, QString::fromLatin1(c.chosen));
        EXPECT_EQ(font.Size, c.size) << c.name << " in " << c.names;
    }
}

// The state is stored per process, so the window handle serves to find the process id.
TEST_F(SettingsTest, RunningStateLivesUnderTheProcessIdOfTheWindow)
{
    WindowParams params;
    params.className = QStringLiteral("TKesLXReader000");
    const HWND wnd = CreateWindow(params);
    ASSERT_NE(wnd, 0u);
    QString key;
    KesGetRunningKey(wnd, key);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    // The id is written as eight upper-case hexadecimal digits; process 4660, for example, would
    // get the key 00001234.
    EXPECT_EQ(key, KesRunningRegKey + QLatin1Char('\\') + QStringLiteral("%1").arg(pid, 8, 16, QLatin1Char('0')).toUpper());

    // A value left by an earlier process with the same id must not survive: writing the state
    // starts the key afresh.
    SetText(key, QStringLiteral("Stale"), QStringLiteral("x"));
    EXPECT_TRUE(KesWriteRunningState(wnd, {0xFFFF, 0x411, 0x409}, {QStringLiteral("Gothic"), 0x80, -10}, true));
    EXPECT_EQ(Raw(key, QStringLiteral("Stale")), QStringLiteral("-"));
    EXPECT_EQ(Raw(key, QStringLiteral("EngToolMode")), QStringLiteral("dword:1"));
    EXPECT_EQ(Raw(key, QStringLiteral("MultiLangID")), QStringLiteral("sz:FFFF-0411.0409"));
    EXPECT_EQ(Raw(key, QStringLiteral("FontSize")), QStringLiteral("dword:10"));

    TLxLanguageSelection selection{0x409, 0, 0};
    bool eng = false;
    // Reads back what was written: the selection started with 0x409 and eng with false, so both
    // must have been overwritten.
    EXPECT_TRUE(KesReadRunningLanguage(wnd, selection, eng));
    EXPECT_TRUE(eng);
    EXPECT_EQ(selection, (TLxLanguageSelection{0xFFFF, 0x411, 0x409}));
    TOstFontRec font;
    EXPECT_TRUE(KesReadRunningFont(wnd, font, QString(), QString()));
    EXPECT_EQ(font.Name, QStringLiteral("Gothic"));
    EXPECT_EQ(font.Charset, 0x80);
    EXPECT_EQ(font.Size, 10);

    KesDeleteRunningKey(wnd);
    // The window still exists here, so the failure comes from the deleted key and not from the
    // handle.
    EXPECT_FALSE(KesReadRunningLanguage(wnd, selection, eng));
    DestroyWindow(wnd);
    // No window, no key: nothing is read or written.
    KesGetRunningKey(wnd, key);
    EXPECT_TRUE(key.isEmpty());
    EXPECT_FALSE(KesWriteRunningState(wnd, {0x409, 0, 0}, font, false));
    EXPECT_FALSE(KesReadRunningFont(wnd, font, QString(), QString()));
}

// The flags differ in how "off" is stored: some delete their value, others write 0, and FuzzyOff
// has the opposite sense of its function.
TEST_F(SettingsTest, FlagsAndTheirDefaults)
{
    EXPECT_TRUE(KesIsFuzzyEnabled());
    // Switching off writes 1 and switching on deletes the value, so a missing FuzzyOff means
    // enabled.
    KesSetFuzzyEnabled(false);
    EXPECT_EQ(Raw(kMain, QStringLiteral("FuzzyOff")), QStringLiteral("dword:1"));
    EXPECT_FALSE(KesIsFuzzyEnabled());
    KesSetFuzzyEnabled(true);
    EXPECT_EQ(Raw(kMain, QStringLiteral("FuzzyOff")), QStringLiteral("-"));
    EXPECT_TRUE(KesIsFuzzyEnabled());

    KesSetUpdateMode(true);
    EXPECT_EQ(Raw(kMain, QStringLiteral("UpdateMode")), QStringLiteral("dword:1"));
    KesSetUpdateMode(false);
    EXPECT_EQ(Raw(kMain, QStringLiteral("UpdateMode")), QStringLiteral("-"));

    EXPECT_FALSE(KesIsHttpSSLDisabled());
    KesSetHttpSSLDisabled(true);
    EXPECT_TRUE(KesIsHttpSSLDisabled());
    // Unlike UpdateMode, this flag keeps an explicit 0 when it is cleared.
    KesSetHttpSSLDisabled(false);
    EXPECT_EQ(Raw(kMain, QStringLiteral("NoUsedHttpSSL")), QStringLiteral("dword:0"));

    EXPECT_FALSE(KesIsHintNoAgain());
    KesSetHintNoAgain(true);
    EXPECT_TRUE(KesIsHintNoAgain());
    EXPECT_EQ(Raw(kMain, QStringLiteral("HintNoAgain")), QStringLiteral("dword:1"));
}

// The first argument chooses the set of values: true adds the prefix "Eng" to the name, so neither
// kind of start overwrites the other's layout.
TEST_F(SettingsTest, LayoutValuesKeepNormalAndEngineeringStartsApart)
{
    // Starts non-empty to show that a missing value clears the text; the sub panels and the client
    // size below are checked in the same way.
    QString text = QStringLiteral("x");
    KesReadPanelState(false, text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(KesWritePanelState(true, QStringLiteral("eng layout"), false));
    EXPECT_TRUE(KesWritePanelState(false, QStringLiteral("layout"), true));
    EXPECT_EQ(Raw(kMain, QStringLiteral("EngPanelState")), QStringLiteral("sz:eng layout"));
    KesReadPanelState(false, text);
    EXPECT_EQ(text, QStringLiteral("layout"));

    EXPECT_EQ(KesReadPanelHide(true), 0u);
    EXPECT_TRUE(KesWritePanelHide(true, 5, false));
    EXPECT_EQ(KesReadPanelHide(true), 5u);
    // The 5 was written for the engineering start, so the normal one still reads the default 0.
    EXPECT_EQ(KesReadPanelHide(false), 0u);

    QString first = QStringLiteral("x");
    QString second = QStringLiteral("y");
    KesReadSubPanelState(false, first, second);
    EXPECT_TRUE(first.isEmpty() && second.isEmpty());
    EXPECT_TRUE(KesWriteSubPanelState(false, QStringLiteral("a"), QStringLiteral("b"), false));
    EXPECT_EQ(Raw(kMain, QStringLiteral("SubPanelState")), QStringLiteral("sz:a;b"));
    // The two sub panel texts share one value with a semicolon between them; a third part is
    // ignored and not joined to the second.
    SetText(kMain, QStringLiteral("SubPanelState"), QStringLiteral("a;b;c"));
    KesReadSubPanelState(false, first, second);
    EXPECT_EQ(first, QStringLiteral("a"));
    EXPECT_EQ(second, QStringLiteral("b"));

    int state = 9;
    TKesClientSize size{9, 9};
    KesReadClientSize(false, state, size);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(size.Width, 0);
    // The form is state, colon, then width and height in hexadecimal: 3E8 is 1000 and 2BC is 700.
    // Writing 1024 by 768 gives 400 and 300 in the same way.
    SetText(kMain, QStringLiteral("EngClientSize"), QStringLiteral("2:3E8,2BC"));
    KesReadClientSize(true, state, size);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(size.Width, 1000);
    EXPECT_EQ(size.Height, 700);
    EXPECT_TRUE(KesWriteClientSize(false, 1, 1024, 768, false));
    EXPECT_EQ(Raw(kMain, QStringLiteral("ClientSize")), QStringLiteral("sz:1:400,300"));
}

TEST_F(SettingsTest, DownloadGuideModeAndTime)
{
    // The time is local in memory but stored as Unix seconds, so a fixed zone keeps the result
    // independent of the machine.
    ScopedTimeZone zone("Asia/Tokyo");
    int mode = 0;
    TDateTime last = 5;
    // Without a stored mode the call returns false, sets the mode to 1 and clears the time; a
    // negative mode such as -2 is treated alike.
    EXPECT_FALSE(KesReadDownloadGuide(mode, last));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(last, 0);
    SetInt(kMain, QStringLiteral("DGuideMode"), -2);
    EXPECT_FALSE(KesReadDownloadGuide(mode, last));
    EXPECT_EQ(mode, 1);

    // 0x5F5E1000 is 1600000000 seconds, and the same digits are expected as the stored text.
    const TDateTime when = OstUnixTimeToLocal(0x5F5E1000);
    EXPECT_TRUE(KesWriteDownloadGuide(3, true, when));
    EXPECT_EQ(Raw(kMain, QStringLiteral("DGuideTime")), QStringLiteral("sz:5F5E1000"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("DGuideMode")), QStringLiteral("dword:3"));
    EXPECT_TRUE(KesReadDownloadGuide(mode, last));
    EXPECT_EQ(mode, 3);
    // TDateTime counts days in floating point, so the times are compared to within one second,
    // 1/86400 of a day.
    EXPECT_LT(std::fabs(last - when), 1.0 / 86400);
    SetText(kMain, QStringLiteral("DGuideTime"), QStringLiteral("0"));
    // The result depends on the mode, which is still 3; a stored time of 0 just means that there
    // is none.
    EXPECT_TRUE(KesReadDownloadGuide(mode, last));
    EXPECT_EQ(last, 0);

    // Times after January 2038 need more than 31 bits; they read back as written, and
    // a text that is no number of at most 16 digits means no time.
    for (const std::int64_t seconds : {std::int64_t(0x80000000), std::int64_t(0x100000000), std::int64_t(0x2540BE3FF)}) {
        // 0x80000000 no longer fits a signed 32-bit number, 0x100000000 needs a 33rd bit, and
        // 0x2540BE3FF is 9999999999.
        const TDateTime later = OstUnixTimeToLocal(seconds);
        EXPECT_TRUE(KesWriteDownloadGuide(2, true, later));
        EXPECT_EQ(Raw(kMain, QStringLiteral("DGuideTime")),
                  QStringLiteral("sz:") + QString::number(seconds, 16).toUpper());
        EXPECT_TRUE(KesReadDownloadGuide(mode, last));
        // Converted back to whole seconds, the time can be compared exactly, without a tolerance.
        EXPECT_EQ(OstLocalToUnixTime(last), seconds);
    }
    for (const char* text : {"-5F5E1000", "12345678901234567", "G1"}) {
        // The three texts carry a sign, have 17 digits, and contain a letter that is no
        // hexadecimal digit; the mode 2 written above keeps the call returning true.
        SetText(kMain, QStringLiteral("DGuideTime"), QLatin1String(text));
        EXPECT_TRUE(KesReadDownloadGuide(mode, last));
        EXPECT_EQ(last, 0) << text;
    }
}

// Follows both modes through their first and second start. UserStatus remembers what is done: the
// normal move sets 1 and the engineering move adds 2, which makes 3.
TEST_F(SettingsTest, OldPerLanguageSettingsMoveOncePerMode)
{
    const TLxLanguageSelection en{0x409, 0, 0};
    const QString old = Lang(0x409);
    for (const char* name : {"PanelState", "EngPanelState", "ClientSize", "EngClientSize", "DGuideTime", "Printer"})
        SetText(old, QString::fromLatin1(name), QStringLiteral("old ") + QString::fromLatin1(name));
    for (const char* name : {"PanelHide", "EngPanelHide", "HintNoAgain", "DGuideMode", "Orient", "PageFit"})
        SetInt(old, QString::fromLatin1(name), 2);
    // A value already in the main key wins over the old one, so this text must survive the move.
    SetText(kMain, QStringLiteral("ClientSize"), QStringLiteral("kept"));

    EXPECT_TRUE(KesMoveLanguageSettings(en, false));
    EXPECT_EQ(Raw(kMain, QStringLiteral("PanelState")), QStringLiteral("sz:old PanelState"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("ClientSize")), QStringLiteral("sz:kept"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("PanelHide")), QStringLiteral("dword:2"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("HintNoAgain")), QStringLiteral("dword:2"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("DGuideMode")), QStringLiteral("dword:2"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("DGuideTime")), QStringLiteral("sz:old DGuideTime"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("Printer")), QStringLiteral("sz:old Printer"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("Orient")), QStringLiteral("dword:2"));
    // The normal move leaves the engineering values alone, so that mode can still fetch them at
    // its own first start.
    EXPECT_EQ(Raw(kMain, QStringLiteral("EngPanelState")), QStringLiteral("-"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("UserStatus")), QStringLiteral("dword:1"));

    // Done for the normal mode: a value lost since is not moved again.
    OstRegDeleteValue(HKEY_CURRENT_USER, kMain, QStringLiteral("PanelState"));
    EXPECT_FALSE(KesMoveLanguageSettings(en, false));
    EXPECT_EQ(Raw(kMain, QStringLiteral("PanelState")), QStringLiteral("-"));

    // The engineering mode moves its own values at its first start, but not the
    // printer settings, which went with the first move of either mode.
    OstRegDeleteValue(HKEY_CURRENT_USER, kMain, QStringLiteral("Printer"));
    // UserStatus is 1 here, so the engineering values are still due while the shared printer
    // settings already count as moved.
    EXPECT_TRUE(KesMoveLanguageSettings(en, true));
    EXPECT_EQ(Raw(kMain, QStringLiteral("EngPanelState")), QStringLiteral("sz:old EngPanelState"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("EngClientSize")), QStringLiteral("sz:old EngClientSize"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("EngPanelHide")), QStringLiteral("dword:2"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("Printer")), QStringLiteral("-"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("UserStatus")), QStringLiteral("dword:3"));
    EXPECT_FALSE(KesMoveLanguageSettings(en, true));
}

// The guide's mode and time move as a pair: as the main key already has a mode, the old time stays
// behind although its place is empty.
TEST_F(SettingsTest, MoveWithNothingToCopyStillMarksTheMode)
{
    SetInt(kMain, QStringLiteral("DGuideMode"), 1);
    SetInt(Lang(0x409), QStringLiteral("DGuideMode"), 4);
    SetText(Lang(0x409), QStringLiteral("DGuideTime"), QStringLiteral("5F5E1000"));
    // The result tells whether something was copied, not whether the step was done; UserStatus is
    // set to 1 all the same, so the next start does not try again.
    EXPECT_FALSE(KesMoveLanguageSettings({0x409, 0, 0}, false));
    EXPECT_EQ(Raw(kMain, QStringLiteral("DGuideMode")), QStringLiteral("dword:1"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("DGuideTime")), QStringLiteral("-"));
    EXPECT_EQ(Raw(kMain, QStringLiteral("UserStatus")), QStringLiteral("dword:1"));
}

TEST_F(SettingsTest, ServerAddressComesFromTheServerKey)
{
    // The starting text shows that a missing address clears the caller's string.
    QString uri = QStringLiteral("x");
    KesReadServerURI(uri);
    EXPECT_TRUE(uri.isEmpty());
    SetText(KesServerRegKey, QStringLiteral("URI"), QStringLiteral("http://127.0.0.1:8123/"));
    KesReadServerURI(uri);
    EXPECT_EQ(uri, QStringLiteral("http://127.0.0.1:8123/"));
}

} // namespace

// Saving writes the path in two places, the desktop entry under the root bundle and the Run value
// in the machine hive, and both are checked.
TEST_F(SettingsTest, TheRunValueIsAnAutostartEntryWrittenOnlyWhenItChanges)
{
    const QString name = QStringLiteral("Folvane Viewer Service Server");
    const QString entry = KesGetAutostartFileName(name);
    // The file name is the entry's name in lower case, with hyphens for blanks.
    EXPECT_EQ(entry, win::RootBundle() + QStringLiteral("/etc/xdg/autostart/folvane-viewer-service-server.desktop"));
    const QString path = QStringLiteral("/opt/folvane viewer/bin/lxserver");
    ASSERT_TRUE(KesSaveWinCurVerRun(name, path));
    const QByteArray text = ReadFile(entry);
    // The path has a blank and therefore stands in quotes; env hands the current root bundle to
    // the started server. The line breaks on both sides make sure that this is the complete line.
    const QByteArray exec = QByteArray("\nExec=env FOLVANE_ROOT=") + QFile::encodeName(win::RootBundle()) +
                            QByteArray(" \"/opt/folvane viewer/bin/lxserver\"\n");
    EXPECT_TRUE(text.contains(exec))
        << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Folvane Viewer Service Server\n"));
    QString value;
    ASSERT_TRUE(OstRegReadString(win::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                 name, value));
    EXPECT_EQ(value, path);

    // A user's server calls it at every start: nothing is written when both are current.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile file(entry);
        // setFileTime needs an open file; the inner block closes it again before the save is
        // repeated.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(KesSaveWinCurVerRun(name, path));
    EXPECT_EQ(QFileInfo(entry).lastModified(), old);

    // A path the entry would have to escape, or that would start another line, is refused.
    for (const char* bad : {"/opt/$HOME/lxserver", "/opt/a\nExec=/bin/sh", "relative/lxserver", "/opt/a%u"})
        EXPECT_FALSE(KesSaveWinCurVerRun(name, QString::fromUtf8(bad))) << bad;
    // Refused paths must leave the earlier entry byte for byte as it was, not empty or half
    // written.
    EXPECT_EQ(ReadFile(entry), text);
}
