/*
 * Reads and writes the suite's settings through the OstReg routines: small helpers bound to the
 * user's viewer key do the plain reads and writes, and the public routines add names, parsing,
 * defaults and clean-up. Installation facts come from the machine hive, with the user hive as a
 * fallback for the program path. What describes a live viewer sits in a sub-key named after its
 * process id, so another program finds it from the window handle alone. KesMoveLanguageSettings
 * has to run before new layout values are written, because a value already in the main key is kept
 * over the old one. Login starts are kept twice, as a desktop entry and as a Run value, and both
 * are written and removed together. Nothing is cached here, so each call works on the stored
 * state.
 */
#include "kesLxSettings.h"

#include "OstDateUtl.h"
#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstRegUtl.h"
#include "OstStrUtl.h"

#include "WinLocale.h"
#include "WinProcess.h"
#include "WinThreads.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace win;

namespace {

const QString engPrefix = QStringLiteral("Eng");

bool ReadText(HKEY root, const QString& key, const QString& name, QString& value)
{
    return OstRegReadString(root, key, name, value);
}

bool ReadInt(HKEY root, const QString& key, const QString& name, int& value)
{
    return OstRegReadInteger(root, key, name, value);
}

bool UserText(const QString& name, QString& value)
{
    return ReadText(HKEY_CURRENT_USER, KesViewerRegKey, name, value);
}

// The fallback stands in for a failed read only; a stored 0 comes back as 0.
int UserInt(const QString& name, int fallback)
{
    int value = 0;
    return ReadInt(HKEY_CURRENT_USER, KesViewerRegKey, name, value) ? value : fallback;
}

bool WriteUserText(const QString& name, const QString& value, bool flush)
{
    return OstRegWriteString(HKEY_CURRENT_USER, KesViewerRegKey, name, value, flush);
}

bool WriteUserInt(const QString& name, int value, bool flush)
{
    return OstRegWriteInteger(HKEY_CURRENT_USER, KesViewerRegKey, name, value, flush);
}

// A number written in hexadecimal digits, as "$" + text reads in the class library:
// 32-bit, wrapping.
bool ReadHexNumber(const QString& text, int& value)
{
    // More than eight digits would not fit 32 bits and are refused, not cut. The output is written
    // on success only, so a caller's value survives bad text.
    const QString digits = OstTrim(text);
    if (digits.isEmpty() || digits.size() > 8)
        return false;
    bool ok = false;
    const std::uint32_t v = digits.toUInt(&ok, 16);
    // The conversion by itself would accept a leading plus sign, which is not a hexadecimal digit.
    if (!ok || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        return false;
    // The upper half of the range becomes negative: "FFFFFFFF" reads as -1.
    value = int(v);
    return true;
}

QString HexNumber(int value)
{
    // The cast to unsigned makes -1 come out as "FFFFFFFF", which ReadHexNumber turns back into
    // -1; a text with a minus sign would be refused there.
    return QString::number(std::uint32_t(value), 16).toUpper();
}

// The two modes keep separate values side by side in one key, for example "PanelState" and
// "EngPanelState".
QString ModeName(bool engToolMode, const QString& name)
{
    return engToolMode ? engPrefix + name : name;
}

// A font offered in the name list takes its size from the size list, and the stored charset and
// size are ignored. Any other font takes the stored values, as far as they are present and usable.
void ApplyStoredFont(const QString& name, bool hasCharset, int charset, bool hasSize, int size,
                     const QString& nameList, const QString& sizeList, TOstFontRec& font)
{
    if (!nameList.isEmpty()) {
        // The delimiters added at both ends make whole entries match: "Arial" is not found in
        // "Arial Narrow;Tahoma", since ";ARIAL;" does not occur in it.
        const QString list = (QLatin1Char(';') + nameList + QLatin1Char(';')).toUpper();
        if (list.contains((QLatin1Char(';') + name + QLatin1Char(';')).toUpper())) {
            KesSelectFontFromList(name, nameList, sizeList, font);
            return;
        }
    }
    font.Name = name;
    if (hasCharset)
        font.Charset = BYTE(charset & 0xFF);
    // A size outside 1 to 29 is dropped and the font keeps the size the caller gave it.
    if (hasSize && size >= 1 && size <= 29)
        font.Size = size;
}

bool ReadFontFrom(const QString& key, const QString& nameValue, const QString& charsetValue,
                  const QString& sizeValue, TOstFontRec& font, const QString& nameList, const QString& sizeList)
{
    // The name decides whether a font is stored at all; without it Font stays untouched, even if a
    // charset or size is there.
    QString name;
    if (!ReadText(HKEY_CURRENT_USER, key, nameValue, name))
        return false;
    int charset = 0;
    int size = 0;
    const bool hasCharset = ReadInt(HKEY_CURRENT_USER, key, charsetValue, charset);
    const bool hasSize = ReadInt(HKEY_CURRENT_USER, key, sizeValue, size);
    ApplyStoredFont(name, hasCharset, charset, hasSize, size, nameList, sizeList, font);
    return true;
}

// Copies a value of the per-language key to the main key when only the former has it.
bool MoveText(const QString& from, const QString& name)
{
    // A value already in the main key wins. The old value is not deleted, so the per-language key
    // stays as it was.
    QString value;
    if (UserText(name, value) || !ReadText(HKEY_CURRENT_USER, from, name, value))
        return false;
    return WriteUserText(name, value, false);
}

bool MoveInt(const QString& from, const QString& name)
{
    int value = 0;
    if (ReadInt(HKEY_CURRENT_USER, KesViewerRegKey, name, value) || !ReadInt(HKEY_CURRENT_USER, from, name, value))
        return false;
    return WriteUserInt(name, value, false);
}

// Unlike MoveInt, this overwrites what the main key holds, so the caller has to check first
// whether the value may be replaced.
bool CopyInt(const QString& from, const QString& name)
{
    int value = 0;
    return ReadInt(HKEY_CURRENT_USER, from, name, value) && WriteUserInt(name, value, false);
}

bool CopyText(const QString& from, const QString& name)
{
    QString value;
    return ReadText(HKEY_CURRENT_USER, from, name, value) && WriteUserText(name, value, false);
}

void SetFlag(const QString& name, bool flag)
{
    WriteUserInt(name, flag ? 1 : 0, false);
}

// The flags that others must see at once: 1 written, or 0 written and then removed.
void SetOrRemoveFlag(const QString& name, bool flag)
{
    if (flag) {
        WriteUserInt(name, 1, true);
        return;
    }
    // The 0 comes before the removal so that a value left behind by a failed removal still reads
    // as off. The flush of the removal covers both steps.
    WriteUserInt(name, 0, false);
    OstRegDeleteValue(HKEY_CURRENT_USER, KesViewerRegKey, name, true);
}

} // namespace

// ---- Installation facts ----

BYTE KesGetInstallState()
{
    // "Installed" repeats "Install" once the installation is complete and carries a leading
    // asterisk until then: with "Install" = "7", "*7" gives 1, "7" gives 2 and anything else 0.
    QString install;
    QString installed;
    if (!ReadText(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), install) ||
        !ReadText(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), installed))
        return 0;
    // Without this test two empty values would compare equal and be reported as a finished
    // installation.
    if (install.isEmpty())
        return 0;
    if (install == installed)
        return 2;
    if (installed == QLatin1Char('*') + install)
        return 1;
    return 0;
}

void KesGetAppMainPath(QString& Path)
{
    const QString name = QStringLiteral("AppMain");
    if (ReadText(HKEY_LOCAL_MACHINE, KesViewerRegKey, name, Path))
        return;
    QString user;
    // Cleared so that every refusal below leaves the path empty, which callers take as unknown.
    Path.clear();
    if (!ReadText(HKEY_CURRENT_USER, KesViewerRegKey, name, user))
        return;
    // Only an absolute path in its shortest form passes: "/opt/a/../b" is refused because cleaning
    // it gives "/opt/b".
    if (user.isEmpty() || !QDir::isAbsolutePath(user) || QDir::cleanPath(user) != user)
        return;
    // The caller's own folder, or an installed program folder that another program of
    // the suite (the data-share service runs from the data root) looks up.
    const QString own = OstExcludeTrailingBackslash(win::ProgramFolder());
    if (OstExcludeTrailingBackslash(OstExtractFileDir(user)) == own || OstFileExists(user, 0))
        Path = user;
}

QString KesGetProgramFolder()
{
    QString appMain;
    KesGetAppMainPath(appMain);
    const QString folder = appMain.isEmpty() ? QString() : OstExtractFileDir(appMain);
    return OstIncludeTrailingBackslash(folder.isEmpty() ? win::ProgramFolder() : folder);
}

WORD KesGetInstallLangID()
{
    // The text is hexadecimal, so "0409" gives 1033. Only the low 16 bits are kept, and 0 means
    // that no usable value was found.
    QString text;
    int value = 0;
    if (!ReadText(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang"), text) ||
        !ReadHexNumber(text, value))
        return 0;
    return WORD(value);
}

void KesReadInstallLanguage(QString& Text)
{
    ReadText(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang"), Text);
}

// ---- Language selection ----

void KesReadRegLangID(TLxLanguageSelection& Selection)
{
    // The sources are tried in order: the user's "LangID", the installation's language, the
    // system's user language. A 0 from one passes the choice to the next, so a stored "LangID" of
    // 0 acts like a missing one.
    Selection = KesClearLanguageSelection();
    int langId = 0;
    if (ReadInt(HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), langId))
        Selection = {DWORD(langId), 0, 0};
    if (Selection.Main == 0)
        Selection.Main = KesGetInstallLangID();
    if (Selection.Main == 0)
        Selection.Main = OstGetUserLanguageKey() & 0xFFFF;
    // "LangID" alone says only that two languages are in use; the pair itself is in "MultiLangID".
    if (Selection.Main == KesTwoLanguageId)
        KesReadMultiLanguage(Selection);
}

bool KesReadMultiLanguage(TLxLanguageSelection& Selection)
{
    if (Selection.Main != KesTwoLanguageId)
        return false;
    QString text;
    // Parsed into a separate variable so that text which fails or names another main language
    // never reaches Selection. In that case both languages are set to 0 while Main keeps the
    // two-language id.
    TLxLanguageSelection parsed;
    if (UserText(QStringLiteral("MultiLangID"), text) && KesTextToLanguageSelection(text, parsed) &&
        parsed.Main == KesTwoLanguageId) {
        Selection = parsed;
        return true;
    }
    Selection.First = 0;
    Selection.Second = 0;
    return false;
}

bool KesWriteLanguageSetting(const TLxLanguageSelection& Selection)
{
    // The pair is written before "LangID", so a reader that finds the two-language id there also
    // finds the pair. For a single language an older pair is left in place; it does no harm, as
    // KesReadMultiLanguage looks at Main first.
    if (Selection.Main == KesTwoLanguageId)
        WriteUserText(QStringLiteral("MultiLangID"), KesLanguageSelectionToText(Selection), false);
    // The result reports this write only; a failed write of the pair does not show in it.
    return WriteUserInt(QStringLiteral("LangID"), int(Selection.Main), true);
}

void KesGetLanguageSettingsKey(const TLxLanguageSelection& Selection, QString& Key)
{
    // Only Main enters the path, so all two-language selections share one key whatever their pair
    // is.
    Key = KesViewerRegKey + QLatin1Char('\\') + KesLangIdToHex(Selection.Main, false);
}

// ---- Fonts ----

bool KesReadUserFont(const TLxLanguageSelection& Selection, TOstFontRec& Font, const QString& NameList,
                     const QString& SizeList)
{
    QString key;
    KesGetLanguageSettingsKey(Selection, key);
    return ReadFontFrom(key, QStringLiteral("UserFontName"), QStringLiteral("UserFontCharset"),
                        QStringLiteral("UserFontSize"), Font, NameList, SizeList);
}

bool KesReadRunningFont(HWND Window, TOstFontRec& Font, const QString& NameList, const QString& SizeList)
{
    QString key;
    KesGetRunningKey(Window, key);
    if (key.isEmpty())
        return false;
    return ReadFontFrom(key, QStringLiteral("FontName"), QStringLiteral("FontCharset"), QStringLiteral("FontSize"),
                        Font, NameList, SizeList);
}

bool KesWriteUserFont(const TLxLanguageSelection& Selection, const TOstFontRec& Font)
{
    QString key;
    KesGetLanguageSettingsKey(Selection, key);
    // The name goes last, with the flush, because ReadFontFrom takes a font as stored only when
    // its name is there. The result covers the name alone.
    OstRegWriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("UserFontCharset"), Font.Charset);
    // The sign is dropped because ApplyStoredFont takes only sizes from 1 to 29: a font of size
    // -11 is stored as 11.
    OstRegWriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("UserFontSize"), std::abs(Font.Size));
    return OstRegWriteString(HKEY_CURRENT_USER, key, QStringLiteral("UserFontName"), Font.Name, true);
}

bool KesSelectFontFromList(const QString& FontName, const QString& NameList, const QString& SizeList,
                           TOstFontRec& Font)
{
    if (FontName.isEmpty())
        return false;
    const QStringList names = NameList.split(QLatin1Char(';'));
    const QStringList sizes = SizeList.split(QLatin1Char(';'));
    // Declared outside the loop so that a short size list repeats its last entry: names "A;B;C"
    // with sizes "9;11" give C the size 11.
    QString size;
    for (int i = 0; i < names.size(); ++i) {
        if (i < sizes.size())
            size = OstTrim(sizes.at(i));
        const QString name = OstTrim(names.at(i));
        if (name.compare(FontName, Qt::CaseInsensitive) != 0)
            continue;
        Font.Name = name;
        // An empty size entry leaves the font's size alone, and one that is not a number gives 11.
        // No range is checked here, unlike for a stored size.
        if (!size.isEmpty()) {
            bool ok = false;
            const int value = size.toInt(&ok);
            Font.Size = ok ? value : 11;
        }
        return true;
    }
    return false;
}

// ---- Running state ----

void KesGetRunningKey(HWND Window, QString& Key)
{
    // An empty key means that the window or its process is gone, and the callers in this unit stop
    // at it instead of touching the registry.
    Key.clear();
    DWORD processId = 0;
    if (!IsWindow(Window) || !GetWindowThreadProcessId(Window, &processId) || processId == 0)
        return;
    // The process id is padded to eight hexadecimal digits: process 4660 gets the sub-key
    // "00001234". KesDeleteStaleRunningKeys reads the id back from this name, so the two must
    // change together.
    Key = KesRunningRegKey + QLatin1Char('\\') + QString::number(processId, 16).toUpper().rightJustified(8, u'0');
}

bool KesWriteRunningState(HWND Window, const TLxLanguageSelection& Selection, const TOstFontRec& Font,
                          bool EngToolMode)
{
    QString key;
    KesGetRunningKey(Window, key);
    if (key.isEmpty())
        return false;
    // Process ids are reused, so a key left by an earlier process may stand under this name; it
    // goes first so that none of its values mix with the new ones.
    OstRegDeleteKey(HKEY_CURRENT_USER, key);
    // Other processes see the values at once, all together. They are not forced to the
    // disk: they describe a live window only, and after a crash no window lives to be
    // described, while a flush holds up the window's start.
    return OstRegWriteValues(HKEY_CURRENT_USER, key,
                             {OstRegIntegerValue(QStringLiteral("EngToolMode"), EngToolMode ? 1 : 0),
                              OstRegStringValue(QStringLiteral("MultiLangID"), KesLanguageSelectionToText(Selection)),
                              OstRegIntegerValue(QStringLiteral("FontCharset"), Font.Charset),
                              OstRegIntegerValue(QStringLiteral("FontSize"), std::abs(Font.Size)),
                              OstRegStringValue(QStringLiteral("FontName"), Font.Name)});
}

void KesDeleteStaleRunningKeys()
{
    // The names are collected first and deleted afterwards, since deleting during an enumeration
    // by index would shift the remaining keys and skip some.
    QStringList stale;
    HKEY handle = 0;
    QString name;
    for (DWORD i = 0; OstRegEnumKeyNames(HKEY_CURRENT_USER, KesRunningRegKey, i, handle, name); ++i) {
        bool ok = false;
        const DWORD process = name.toUInt(&ok, 16);
        // A sub-key whose name is not a hexadecimal number is left alone, and so is one whose id
        // now belongs to another live process.
        if (ok && process != GetCurrentProcessId() && !IsProcessAlive(process))
            stale << name;
    }
    for (const QString& key : stale)
        OstRegDeleteKey(HKEY_CURRENT_USER, KesRunningRegKey + QLatin1Char('\\') + key);
}

bool KesReadRunningLanguage(HWND Window, TLxLanguageSelection& Selection, bool& EngToolMode)
{
    EngToolMode = false;
    QString key;
    KesGetRunningKey(Window, key);
    if (key.isEmpty())
        return false;
    int mode = 0;
    ReadInt(HKEY_CURRENT_USER, key, QStringLiteral("EngToolMode"), mode);
    // Set before the language text is read, so EngToolMode is valid even when the routine answers
    // False for a missing "MultiLangID".
    EngToolMode = mode != 0;
    QString text;
    if (!ReadText(HKEY_CURRENT_USER, key, QStringLiteral("MultiLangID"), text))
        return false;
    // Selection is both the source of the defaults and the output, so its old content is copied
    // before the call overwrites it.
    const TLxLanguageSelection defaults = Selection;
    KesTextToLanguageSelectionDef(text, Selection, defaults);
    return true;
}

void KesDeleteRunningKey(HWND Window)
{
    QString key;
    KesGetRunningKey(Window, key);
    if (!key.isEmpty())
        OstRegDeleteKey(HKEY_CURRENT_USER, key, true);
}

// ---- Flags ----

bool KesIsFuzzyEnabled()
{
    // The value is stored as its opposite: fuzzy search is on when "FuzzyOff" is missing, and
    // switching it on removes the value.
    return UserInt(QStringLiteral("FuzzyOff"), 0) == 0;
}

void KesSetFuzzyEnabled(bool Enabled)
{
    SetOrRemoveFlag(QStringLiteral("FuzzyOff"), !Enabled);
}

bool KesIsHttpSSLDisabled()
{
    return UserInt(QStringLiteral("NoUsedHttpSSL"), 0) != 0;
}

void KesSetHttpSSLDisabled(bool Flag)
{
    SetFlag(QStringLiteral("NoUsedHttpSSL"), Flag);
}

bool KesIsHintNoAgain()
{
    return UserInt(QStringLiteral("HintNoAgain"), 0) != 0;
}

void KesSetHintNoAgain(bool Flag)
{
    SetFlag(QStringLiteral("HintNoAgain"), Flag);
}

void KesSetUpdateMode(bool Flag)
{
    SetOrRemoveFlag(QStringLiteral("UpdateMode"), Flag);
}

// ---- Layout and the download guide ----

void KesReadPanelState(bool EngToolMode, QString& Text)
{
    UserText(ModeName(EngToolMode, QStringLiteral("PanelState")), Text);
}

bool KesWritePanelState(bool EngToolMode, const QString& Text, bool Flush)
{
    return WriteUserText(ModeName(EngToolMode, QStringLiteral("PanelState")), Text, Flush);
}

DWORD KesReadPanelHide(bool EngToolMode)
{
    // The bits pass through a signed integer unchanged in both directions, so a value with the top
    // bit set is stored as negative and comes back as it was.
    return DWORD(UserInt(ModeName(EngToolMode, QStringLiteral("PanelHide")), 0));
}

bool KesWritePanelHide(bool EngToolMode, DWORD Value, bool Flush)
{
    return WriteUserInt(ModeName(EngToolMode, QStringLiteral("PanelHide")), int(Value), Flush);
}

void KesReadSubPanelState(bool EngToolMode, QString& First, QString& Second)
{
    First.clear();
    Second.clear();
    QString text;
    if (!UserText(ModeName(EngToolMode, QStringLiteral("SubPanelState")), text))
        return;
    const QStringList parts = text.split(QLatin1Char(';'));
    // A text without a semicolon fills First only; value() answers an empty string for a part that
    // is not there.
    First = parts.value(0);
    Second = parts.value(1);
}

bool KesWriteSubPanelState(bool EngToolMode, const QString& First, const QString& Second, bool Flush)
{
    // First must not contain a semicolon: "a;b" with "c" is stored as "a;b;c" and would be read
    // back as "a" and "b".
    return WriteUserText(ModeName(EngToolMode, QStringLiteral("SubPanelState")), First + QLatin1Char(';') + Second,
                         Flush);
}

void KesReadClientSize(bool EngToolMode, int& WindowState, TKesClientSize& Size)
{
    WindowState = 0;
    Size = TKesClientSize();
    QString text;
    if (!UserText(ModeName(EngToolMode, QStringLiteral("ClientSize")), text))
        return;
    // The parts are cut one by one so that an incomplete text still gives what it holds: "2:320"
    // yields state 2, width 800 and height 0, and a text without a colon is a state alone.
    const int colon = int(text.indexOf(QLatin1Char(':')));
    const QString state = colon < 0 ? text : text.left(colon);
    const QString size = colon < 0 ? QString() : text.mid(colon + 1);
    const int comma = int(size.indexOf(QLatin1Char(',')));
    if (!ReadHexNumber(state, WindowState))
        WindowState = 0;
    if (!ReadHexNumber(comma < 0 ? size : size.left(comma), Size.Width))
        Size.Width = 0;
    if (comma < 0 || !ReadHexNumber(size.mid(comma + 1), Size.Height))
        Size.Height = 0;
}

bool KesWriteClientSize(bool EngToolMode, int WindowState, int Width, int Height, bool Flush)
{
    // All three numbers are hexadecimal: state 2 with 800 by 600 is written as "2:320,258".
    return WriteUserText(ModeName(EngToolMode, QStringLiteral("ClientSize")),
                         HexNumber(WindowState) + QLatin1Char(':') + HexNumber(Width) + QLatin1Char(',') +
                             HexNumber(Height),
                         Flush);
}

bool KesReadDownloadGuide(int& Mode, TDateTime& LastTime)
{
    // The defaults stand when the mode is missing or negative; the routine then answers False
    // without looking at the time.
    LastTime = 0;
    Mode = 1;
    int mode = 0;
    if (!ReadInt(HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideMode"), mode) || mode < 0)
        return false;
    Mode = mode;
    // Up to 16 hexadecimal digits: a 32-bit reading would turn a time after 2038 into one
    // before 1970 and show the guide at every start.
    QString text;
    const QString digits = UserText(QStringLiteral("DGuideTime"), text) ? OstTrim(text) : QString();
    bool ok = false;
    const qulonglong seconds = digits.size() <= 16 && !digits.startsWith(QLatin1Char('+')) &&
                                       !digits.startsWith(QLatin1Char('-'))
                                   ? digits.toULongLong(&ok, 16)
                                   : 0;
    // Sixteen digits can exceed a signed 64-bit number, as "FFFFFFFFFFFFFFFF" does; such a time
    // counts as not stored and LastTime stays 0.
    if (ok && seconds != 0 && seconds <= qulonglong(std::numeric_limits<std::int64_t>::max()))
        LastTime = OstUnixTimeToLocal(std::int64_t(seconds));
    return true;
}

bool KesWriteDownloadGuide(int Mode, bool Flush, TDateTime Time)
{
    // The time is written before the mode, because a reader ignores the time while no mode is
    // stored. The flush and the result belong to the mode.
    WriteUserText(QStringLiteral("DGuideTime"), QString::number(OstLocalToUnixTime(Time), 16).toUpper(), false);
    return WriteUserInt(QStringLiteral("DGuideMode"), Mode, Flush);
}

bool KesMoveLanguageSettings(const TLxLanguageSelection& Selection, bool EngToolMode)
{
    const QString statusName = QStringLiteral("UserStatus");
    // "UserStatus" holds one bit per mode, 1 for the normal and 2 for the English tool mode, so
    // each mode is moved once: after both it is 3.
    const int status = UserInt(statusName, 0);
    const int bit = EngToolMode ? 2 : 1;
    if (status & bit)
        return false;
    QString from;
    KesGetLanguageSettingsKey(Selection, from);
    bool moved = false;
    // The results are joined with |=, which evaluates every call; a logical "or" would stop moving
    // after the first success.
    moved |= MoveText(from, ModeName(EngToolMode, QStringLiteral("PanelState")));
    moved |= MoveInt(from, ModeName(EngToolMode, QStringLiteral("PanelHide")));
    moved |= MoveText(from, ModeName(EngToolMode, QStringLiteral("ClientSize")));
    if (!EngToolMode) {
        moved |= MoveInt(from, QStringLiteral("HintNoAgain"));
        int mode = 0;
        // Mode and time belong together, so both are copied or neither: a mode in the main key
        // also protects the time stored beside it.
        if (!ReadInt(HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DGuideMode"), mode)) {
            moved |= CopyInt(from, QStringLiteral("DGuideMode"));
            moved |= CopyText(from, QStringLiteral("DGuideTime"));
        }
    }
    // The print settings have no separate "Eng" values, so only the first move of either mode
    // takes them; status still holds the value read at the start.
    if (status == 0) {
        moved |= MoveText(from, QStringLiteral("Printer"));
        moved |= MoveInt(from, QStringLiteral("Orient"));
        moved |= MoveInt(from, QStringLiteral("PageFit"));
    }
    // Written last and also when nothing was moved, so an interrupted run is repeated while a
    // finished one is not.
    WriteUserInt(statusName, status | bit, true);
    return moved;
}

// ---- Server ----

void KesReadServerURI(QString& URI)
{
    ReadText(HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), URI);
}

namespace {

const QString runKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

// Exec of a desktop entry: a path with a character that the entry would have to escape
// (or that would end the line) is not written at all.
bool ExecArgument(const QString& Argument, QString& Text)
{
    for (const QChar c : Argument)
        if (c < QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QChar(0x7F))
            return false;
    // These characters are allowed in an Exec line only inside double quotes, so "/opt/My App/run"
    // is written quoted and "/opt/app/run" as it is.
    static const QString reserved = QStringLiteral(" '><~|&;*?#()");
    bool quote = false;
    for (const QChar c : Argument)
        quote = quote || reserved.contains(c);
    Text = quote ? QLatin1Char('"') + Argument + QLatin1Char('"') : Argument;
    return true;
}

QByteArray AutostartEntry(const QString& Name, const QString& Path, bool& Valid)
{
    QString exec;
    // A line break in the name would start a new line of the entry. When Valid is False, the
    // returned bytes must not be used.
    Valid = Path.startsWith(QLatin1Char('/')) && ExecArgument(Path, exec) && !Name.contains(QLatin1Char('\n')) &&
            !Name.contains(QLatin1Char('\r'));
    // A bundle's programs find their data only through its variable.
    const QString bundle = win::RootBundle();
    QString root;
    if (Valid && !bundle.isEmpty()) {
        // The assignment is quoted as one argument, name included, so a bundle path with blanks
        // reaches env in one piece. A bundle path that cannot be written makes the whole entry
        // invalid.
        Valid = ExecArgument(QStringLiteral("FOLVANE_ROOT=") + bundle, root);
        exec = QStringLiteral("env ") + root + QLatin1Char(' ') + exec;
    }
    return (QStringLiteral("[Desktop Entry]\nType=Application\nName=") + Name + QStringLiteral("\nExec=") + exec +
            QStringLiteral("\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n"))
        .toUtf8();
}

} // namespace

QString KesGetAutostartFolder()
{
    const QString bundle = win::RootBundle();
    return bundle.isEmpty() ? QStringLiteral("/etc/xdg/autostart/") : bundle + QStringLiteral("/etc/xdg/autostart/");
}

QString KesGetAutostartFileName(const QString& Name)
{
    QString base;
    // Each run of characters other than a-z and 0-9 becomes one hyphen: "Folvane Viewer" gives
    // "folvane-viewer.desktop" and "Data_Server 2" gives "folvane-data-server-2.desktop". Names
    // that differ only in such characters share one file.
    for (const QChar c : Name.toLower()) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (plain)
            base += c;
        else if (!base.endsWith(QLatin1Char('-')))
            base += QLatin1Char('-');
    }
    while (base.endsWith(QLatin1Char('-')))
        base.chop(1);
    if (!base.startsWith(QLatin1String("folvane")))
        base.prepend(QStringLiteral("folvane-"));
    return KesGetAutostartFolder() + base + QStringLiteral(".desktop");
}

bool KesSaveWinCurVerRun(const QString& Name, const QString& Path)
{
    bool valid = false;
    const QByteArray entry = AutostartEntry(Name, Path, valid);
    if (!valid || Name.isEmpty())
        return false;
    const QString file = KesGetAutostartFileName(Name);
    QFile current(file);
    // The entry is compared byte for byte, so a call that would change nothing needs no write
    // access to the folder.
    bool entryDone = current.open(QIODevice::ReadOnly) && current.readAll() == entry;
    current.close();
    if (!entryDone && QDir().mkpath(KesGetAutostartFolder())) {
        // QSaveFile writes to a temporary file and puts it in place on commit, so a login never
        // meets a half-written entry. The entry is then made readable for all users.
        QSaveFile out(file);
        entryDone = out.open(QIODevice::WriteOnly) && out.write(entry) == entry.size() && out.commit() &&
                    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    // The machine's record of the value, which the removal reads.
    QString value;
    if (OstRegReadString(HKEY_LOCAL_MACHINE, runKey, Name, value) && win::EqualIgnoreCase(value, Path))
        return entryDone;
    // The record is written even when the entry failed, because the write stands first in the
    // condition; the result still needs both.
    return OstRegWriteString(HKEY_LOCAL_MACHINE, runKey, Name, Path) && entryDone;
}

bool KesDeleteWinCurVerRun(const QString& Name)
{
    if (Name.isEmpty())
        return false;
    // An existence test follows links, so a link to a missing target looks absent; the separate
    // link test makes sure that it is removed too.
    const QString file = KesGetAutostartFileName(Name);
    // Only the entry file itself: a link there is removed, never what it points to.
    const bool entryGone = (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) || QFile::remove(file);
    QString value;
    // A value that is not there counts as gone, so a repeated removal succeeds. Both parts are
    // tried before the result is formed, and a failure of one does not keep the other.
    const bool valueGone = !OstRegReadString(HKEY_LOCAL_MACHINE, runKey, Name, value) ||
                           OstRegDeleteValue(HKEY_LOCAL_MACHINE, runKey, Name, true);
    return entryGone && valueGone;
}

namespace {

// The key with every sub-key below it, the deepest first.
void DeleteUserKeyTree(const QString& Key)
{
    // The names are gathered before anything is deleted, because a deletion would shift the
    // indexes of the running enumeration.
    QStringList subKeys;
    HKEY handle = 0;
    QString name;
    for (DWORD i = 0; OstRegEnumKeyNames(HKEY_CURRENT_USER, Key, i, handle, name); ++i)
        subKeys << name;
    for (const QString& sub : subKeys)
        DeleteUserKeyTree(Key + QLatin1Char('\\') + sub);
    OstRegDeleteKey(HKEY_CURRENT_USER, Key);
}

} // namespace

void KesDeleteViewerUserKey(bool WithMaker)
{
    if (WithMaker) {
        DeleteUserKeyTree(KesViewerRegKey);
        const QString maker = QStringLiteral("Software\\HARVENKO");
        HKEY handle = 0;
        QString name;
        // One name at index 0 is enough to show that another key still lives under the maker's
        // key, which then stays.
        const bool anyKey = OstRegEnumKeyNames(HKEY_CURRENT_USER, maker, 0, handle, name);
        // The enumeration was left after its first step, so a handle it opened is closed here.
        if (handle)
            RegCloseKey(handle);
        if (!anyKey)
            OstRegDeleteKey(HKEY_CURRENT_USER, maker);
        OstRegFlushKey(HKEY_CURRENT_USER);
        return;
    }
    // The running local web server's address lives in the "Server" sub-key; a viewer
    // started after this finds it there.
    const QString server = QStringLiteral("Server");
    // Values and sub-keys are listed completely before the first deletion, so the indexes stay
    // valid while they are read.
    QStringList values, keys;
    QString name;
    HKEY handle = 0;
    for (DWORD i = 0; OstRegEnumValueNames(HKEY_CURRENT_USER, KesViewerRegKey, i, handle, name); ++i)
        values << name;
    handle = 0;
    // Registry key names ignore case, so the sub-key to be kept is recognised in any spelling.
    for (DWORD i = 0; OstRegEnumKeyNames(HKEY_CURRENT_USER, KesViewerRegKey, i, handle, name); ++i)
        if (name.compare(server, Qt::CaseInsensitive) != 0)
            keys << name;
    for (const QString& value : values)
        OstRegDeleteValue(HKEY_CURRENT_USER, KesViewerRegKey, value);
    for (const QString& key : keys)
        OstRegDeleteKey(HKEY_CURRENT_USER, KesViewerRegKey + QLatin1Char('\\') + key);
    // The deletions above are not flushed one by one; this single flush covers them all.
    OstRegFlushKey(HKEY_CURRENT_USER);
}
