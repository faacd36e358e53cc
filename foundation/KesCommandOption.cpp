/*
 * Reads the viewer's start options, checks them and hands them to a viewer that already runs.
 * Command line and hand-over file both end in ApplyOption, which keeps each option's text beside
 * its parsed value, so that Validate can judge it later and the build functions can write it
 * again. To hand over, a start asks the viewer windows for one that answers with the wanted
 * language, writes the options to a file named after that window and sends it a registered
 * message; LoadFromCommandFile is the receiving end. A record in the temporary folder shows
 * whether another start came just before.
 */
#include "KesCommandOption.h"

#include "OstCmdUtl.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "kesLxBase.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettingsAccess.h"

#include "WinMessages.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QDateTime>

#include <atomic>


namespace {

// The position decides the Kind of an item: ALL becomes 1, ERR 2 and TYPE 11. Moving a name
// changes the numbers, and 0 stays free for an unknown name.
const char* const kConditionNames[] = {"ALL", "ERR", "SM", "SD", "SB", "SW", "SA\\SM", "SA\\SD", "CMD", "ID", "TYPE"};

// Takes off one outer pair of quotes. The length check keeps a single quote character, which both
// starts and ends with a quote, from counting as a pair.
QString Unquote(const QString& Text)
{
    if (Text.size() >= 2 && Text.startsWith(QLatin1Char('"')) && Text.endsWith(QLatin1Char('"')))
        return Text.mid(1, Text.size() - 2);
    return Text;
}

// Quotes inside the text are not escaped. Unquote looks at the outer pair alone, so a"b still
// comes back unchanged.
QString Quoted(const QString& Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

// The rebuilt command line goes into the engineering-tool log as one line: an option's
// control characters are escaped as in the other logs, and a value is cut after this
// many characters (escapes counted), the number left out said.
constexpr qsizetype kLoggedValueLimit = 1024;

QString LoggedOptionValue(const QString& Value)
{
    // Escaping comes before measuring, so the limit holds for what is really written to the log.
    QString shown = KesEscapeControlChars(Value);
    if (shown.size() <= kLoggedValueLimit)
        return shown;
    qsizetype keep = kLoggedValueLimit;
    // A cut behind a high surrogate would tear a character in two, so in that case 1023 units are
    // kept instead of 1024.
    if (shown.at(keep - 1).isHighSurrogate())
        --keep;
    // A value of 1030 characters after escaping, for example, ends in "...(6 more)".
    return shown.left(keep) + QStringLiteral("...(%1 more)").arg(shown.size() - keep);
}

// The run-time library's integer forms: an optional sign, then "$" or "0x" hexadecimal
// digits or decimal digits.
bool ReadInteger(const QString& Text, qint64& Value)
{
    QString t = Text.trimmed();
    bool negative = false;
    // One sign is taken off here; the digit check below refuses a second one, as in "+-5".
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    // Catches empty text as well as a bare sign, "$" or "0x". Value is left untouched on each
    // failure.
    if (t.isEmpty())
        return false;
    for (const QChar c : t) {
        // isDigit also accepts the digits of other scripts, so the code point is limited to ASCII.
        const bool digit = c.isDigit() && c.unicode() < 128;
        const bool hexLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(base == 16 && hexLetter))
            return false;
    }
    bool ok = false;
    const quint64 magnitude = t.toULongLong(&ok, base);
    // The limit is the largest qint64, which lets the sign be applied without overflow; the most
    // negative qint64 is refused as a consequence. "-$1F" gives -31.
    if (!ok || magnitude > quint64(0x7FFFFFFFFFFFFFFF))
        return false;
    Value = negative ? -qint64(magnitude) : qint64(magnitude);
    return true;
}

// Reads a window number in the suite's form with a closing H, in which the digits before the H are
// hexadecimal: "1A2BH" becomes "$1A2B" and gives 6699. Without an H the forms of ReadInteger
// apply, so "31" is decimal. The result must fit 32 bits without a sign.
bool ReadWindowValue(const QString& Text, qint64& Value)
{
    const int h = int(Text.indexOf(QLatin1Char('H'), 0, Qt::CaseInsensitive));
    const QString number = h >= 0 ? QLatin1Char('$') + Text.left(h) : Text;
    return ReadInteger(number, Value) && Value >= 0 && Value <= qint64(0xFFFFFFFF);
}

} // namespace

// ---- Condition lists ----

TKesCommandModeItem::TKesCommandModeItem(const QString& Text)
{
    // The first equals sign separates name and value, so "ID=a=b" has the value "a=b". The name is
    // trimmed and put in capitals, the value stays as written.
    const int equals = int(Text.indexOf(QLatin1Char('=')));
    Name = (equals < 0 ? Text : Text.left(equals)).trimmed().toUpper();
    Value = equals < 0 ? QString() : Text.mid(equals + 1);
    // The long form is replaced before the lookup, so lists built from the items show ERR as well.
    if (Name == QLatin1String("ERROR"))
        Name = QStringLiteral("ERR");
    for (int i = 0; i < int(std::size(kConditionNames)); ++i)
        if (Name == QLatin1String(kConditionNames[i]))
            Kind = i + 1;
}

// Returns null for a name that is not in the table and deletes the item, so nothing with Kind 0 is
// added here.
TKesCommandModeItem* TKesCommandModeCollection::AddItem(const QString& Text)
{
    auto* item = new TKesCommandModeItem(Text);
    if (item->Kind == 0) {
        delete item;
        return nullptr;
    }
    Add(item);
    return item;
}

// Adds what it knows and goes on after an unknown part: "SM=1,XX=2,ID=3" adds two items and
// returns false. Blank text adds nothing and counts as success, while an empty part between commas
// counts as unknown. Items already in the collection stay, so a caller who wants a fresh list
// clears it first.
bool KesParseCommandModes(TKesCommandModeCollection& Collection, const QString& Text)
{
    if (Text.trimmed().isEmpty())
        return true;
    bool all = true;
    for (const QString& part : Text.split(QLatin1Char(',')))
        if (!Collection.AddItem(part))
            all = false;
    return all;
}

// Gives the list in its normal form, with an equals sign even where no value was written:
// "error=5, sm" comes back as "ERR=5,SM=".
void KesBuildCommandModes(const TKesCommandModeCollection& Collection, QString& Text)
{
    QStringList parts;
    for (int i = 0; i < Collection.GetCount(); ++i) {
        const TKesCommandModeItem* item = Collection.GetItemAt(i);
        parts << item->Name + QLatin1Char('=') + item->Value;
    }
    Text = parts.join(QLatin1Char(','));
}

void KesGetLanguageOption(QString& Text)
{
    // The object parses the whole command line as it is made; false keeps its -H option from
    // replacing the recorded caller window.
    const TKesCommandOption option(false);
    Text = option.LanguageText;
}

// ---- TKesCommandOption ----

TKesCommandOption::TKesCommandOption(bool RecordCaller)
    : FRecordCaller(RecordCaller), FMessage(win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_CMDOPT")))
{
    // FRecordCaller must have its value by now, since the parse may already record the caller
    // window.
    Clear();
    ParseCommandLine();
}

TKesCommandOption::~TKesCommandOption() = default;

// Brings back the state before a parse. The caller window recorded with KesSetCallerWindow is
// outside this object and stays.
void TKesCommandOption::Clear()
{
    NormalStart = HasOptions = false;
    Caller.clear();
    Package.clear();
    CallerWindowText.clear();
    WindowText.clear();
    LanguageText.clear();
    TypesText.clear();
    ConditionsText.clear();
    HGiven = WGiven = LGiven = TGiven = CGiven = false;
    Conditions.Clear();
    ConditionsNormalized.clear();
    // Validate reads these two, but the parse does not set them. Whoever does must do so after
    // parsing, because each parse begins with Clear.
    LanguageUnknown = TypesUnmatched = false;
    CloseRequested = UpdateRequested = false;
    WindowFlags = 0;
    CallerWindow = 0;
    CallerProgram.clear();
}

void TKesCommandOption::ParseCommandLine()
{
    ParseArguments(OstGetProcessArguments());
}

void TKesCommandOption::ParseArguments(const QStringList& Arguments)
{
    Clear();
    // The first argument is the program itself.
    const QStringList args = Arguments.mid(1);
    NormalStart = args.isEmpty();
    for (const QString& raw : args) {
        const QString arg = Unquote(raw);
        if (!arg.startsWith(QLatin1Char('-'))) {
            const QString lower = arg.toLower();
            // A plain argument counts as the package if it has one of the two endings, names an
            // existing file and no package is known yet. A later -EPUB option still replaces it.
            if (Package.isEmpty() && (lower.endsWith(QLatin1String(".fol")) || lower.endsWith(QLatin1String(".folpk"))) &&
                OstFileExists(arg, 0))
                Package = arg;
            continue;
        }
        // The first colon ends the name, so later colons belong to the value: "-EPUB:/a:b.fol"
        // names the package "/a:b.fol". An option without a colon is passed over.
        const int colon = int(arg.indexOf(QLatin1Char(':')));
        if (colon < 0)
            continue;
        ApplyOption(arg.left(colon).trimmed().toUpper(), arg.mid(colon + 1).trimmed(), false, args.size() == 1);
    }
}

// Expects the name trimmed and in capitals. An unknown name changes nothing, and when an option
// comes twice the later value counts. HasOptions is set by -C, -T, -L, -H and -W, but not by -RD,
// -EPUB or -U.
void TKesCommandOption::ApplyOption(const QString& Name, const QString& Value, bool FromFile, bool OnlyArgument)
{
    if (Name == QLatin1String("-RD")) {
        Caller = Value.toUpper();
    } else if (Name == QLatin1String("-EPUB")) {
        Package = Value;
    } else if (Name == QLatin1String("-U") && !FromFile) {
        const QString v = Value.toUpper();
        if (v == QLatin1String("CLOSE") || v == QLatin1String("UPDATE")) {
            (v == QLatin1String("CLOSE") ? CloseRequested : UpdateRequested) = true;
            // "-U:CLOSE" or "-U:UPDATE" as the sole argument is still a normal start; beside other
            // arguments it sets just its request flag.
            if (OnlyArgument)
                NormalStart = true;
        }
    } else if (Name == QLatin1String("-C")) {
        HasOptions = CGiven = true;
        ConditionsText = Value;
        // The parser adds to the collection, so without this a second -C would be mixed with the
        // first.
        Conditions.Clear();
        KesParseCommandModes(Conditions, Value);
        KesBuildCommandModes(Conditions, ConditionsNormalized);
    } else if (Name == QLatin1String("-T")) {
        HasOptions = TGiven = true;
        TypesText = Value;
    } else if (Name == QLatin1String("-L")) {
        HasOptions = LGiven = true;
        LanguageText = Value;
    } else if (Name == QLatin1String("-H")) {
        HasOptions = HGiven = true;
        CallerWindowText = Value.toUpper();
        // Text that is no window number gives 0, which the rest of the class treats as having no
        // caller.
        CallerWindow = ReadWindowNumber(CallerWindowText);
        // Options handed over later supply the caller only when none is waiting for its
        // reply, so that one run never reports twice.
        if (FRecordCaller && (!FromFile || KesGetCallerWindow() == 0))
            KesSetCallerWindow(CallerWindow);
        // Looked up now, so that later comparisons do not depend on the caller's window still
        // being there.
        CallerProgram = OstQueryWindowProgramFile(CallerWindow);
    } else if (Name == QLatin1String("-W")) {
        HasOptions = WGiven = true;
        WindowText = Value.toUpper();
        WindowFlags = win::DWORD(ReadWindowNumber(WindowText));
    }
}

namespace {

// A hand-over file holds a few short options; anything larger is no hand-over file.
constexpr std::int64_t commandFileLimit = 16384;
// The longest wait for a viewer's answer: a hung viewer counts as none.
std::atomic<int> queryTimeoutMs{5000};
std::atomic<int> handOverTimeoutMs{5000};

} // namespace

// The limits are shared by all objects of the process and apply from the next message sent.
void TKesCommandOption::SetAnswerTimeouts(int QueryMs, int HandOverMs)
{
    queryTimeoutMs = QueryMs;
    handOverTimeoutMs = HandOverMs;
}

QString TKesCommandOption::GetCommandFolder()
{
    // In the user's private temporary folder: the shared users folder is writable by every
    // user of the suite, who could plant or read the options there.
    return OstGetTempFolder() + QStringLiteral("readcmd/");
}

// Sender and viewer both work out the name from the viewer's window, so the message need not carry
// a path. Window 0x1A2B gives LX00001A2B.tmp.
QString TKesCommandOption::GetCommandFileName(win::HWND Window)
{
    return GetCommandFolder() + QStringLiteral("LX") +
           QStringLiteral("%1").arg(Window, 8, 16, QLatin1Char('0')).toUpper() + QStringLiteral(".tmp");
}

// Takes over the options another start left for this window. False means that there was no file,
// that it could not be read, or that it lacks the -RD:FOLVIEWER line; in the first two cases the
// present options stay as they are.
bool TKesCommandOption::LoadFromCommandFile(win::HWND WindowNumber)
{
    const QString fileName = GetCommandFileName(WindowNumber);
    if (!OstFileExists(fileName, 0))
        return false;
    bool exists = false;
    win::DWORD attributes = 0;
    std::int64_t size = 0;
    TOstDosDateTime age = 0;
    // Read only from the private folder, and only a file of hand-over size; the reader
    // opens no link and only a file of this user.
    const bool readable = win::EnsurePrivateFolder(GetCommandFolder()) &&
                          OstGetFileInfo(fileName, exists, attributes, size, age, 0) == 0 && exists &&
                          size <= commandFileLimit;
    QStringList lines;
    const bool read = readable && KesReadExchangeFile(fileName, lines, 1);
    // Deleted whether or not it could be read, so a file is used at most once and a refused one
    // does not wait for the next message.
    OstDeleteFile(fileName, 1);
    if (!read)
        return false;
    Clear();
    for (const QString& raw : lines) {
        const QString line = Unquote(raw.trimmed());
        const int colon = int(line.indexOf(QLatin1Char(':')));
        if (line.isEmpty() || colon < 0)
            continue;
        // Marked as coming from a file, so -U has no effect and -H does not push aside a caller
        // that still waits.
        ApplyOption(line.left(colon).trimmed().toUpper(), line.mid(colon + 1).trimmed(), true, false);
    }
    // After Clear, NormalStart is false and nothing from a file sets it, so this comes down to the
    // -RD line that WriteCommandFile puts first.
    return IsNormalStart();
}

bool TKesCommandOption::WriteCommandFile(const QString& FileName, const QString& LanguageText)
{
    QStringList lines{Quoted(QStringLiteral("-RD:FOLVIEWER"))};
    if (!Package.isEmpty())
        lines << Quoted(QStringLiteral("-EPUB:") + Package);
    // The flags decide here and not the texts, so an option given with an empty value reaches the
    // viewer as given and empty, and is judged there as it would be here.
    if (HGiven)
        lines << Quoted(QStringLiteral("-H:") + CallerWindowText);
    if (WGiven)
        lines << Quoted(QStringLiteral("-W:") + WindowText);
    // A language passed in takes the place of the option's own, and is written even when no -L was
    // given.
    if (!LanguageText.isEmpty())
        lines << Quoted(QStringLiteral("-L:") + LanguageText);
    else if (LGiven)
        lines << Quoted(QStringLiteral("-L:") + this->LanguageText);
    if (TGiven)
        lines << Quoted(QStringLiteral("-T:") + TypesText);
    if (CGiven)
        lines << Quoted(QStringLiteral("-C:") + ConditionsText);
    if (KesWriteExchangeFile(FileName, lines, 1))
        return true;
    // A file that was only partly written must not be found by the viewer.
    OstDeleteFile(FileName, 0);
    return false;
}

// Returns true when the viewer answered with something other than 0. The file is complete before
// the message goes out, because the viewer may read it while it handles the message.
bool TKesCommandOption::ForwardToViewer(win::HWND ViewerWindow, const QString& LanguageText)
{
    if (ViewerWindow == 0 || !win::IsWindow(ViewerWindow))
        return false;
    const QString fileName = GetCommandFileName(ViewerWindow);
    if (!win::EnsurePrivateFolder(GetCommandFolder()) || !WriteCommandFile(fileName, LanguageText))
        return false;
    win::LRESULT answer = 0;
    // The 1 announces waiting options, where FindViewerWindow sends 0 to ask. A viewer that hangs
    // or does not answer in time is treated like one that declined.
    if (!win::SendMessageTimeout(ViewerWindow, FMessage, 1, win::LPARAM(ViewerWindow), win::SMTO_ABORTIFHUNG,
                                 win::UINT(handOverTimeoutMs.load()), &answer))
        answer = 0;
    // Nobody took the options, so the file is removed here; after any other answer it is left to
    // the viewer.
    if (answer == 0)
        OstDeleteFile(fileName, 0);
    return answer != 0;
}

namespace {

// The viewer windows that stand now; with FirstOnly, at most the first of them.
QList<win::HWND> ViewerWindows(bool FirstOnly)
{
    QList<win::HWND> windows;
    win::EnumWindows([&](win::HWND hwnd) {
        if (win::GetClassName(hwnd).left(256).trimmed() == KesLXReaderClassName)
            windows << hwnd;
        // Returning false ends the enumeration, so with FirstOnly it stops at the first hit.
        return !FirstOnly || windows.isEmpty();
    });
    return windows;
}

} // namespace

bool TKesCommandOption::AnyViewerWindow() { return !ViewerWindows(true).isEmpty(); }

// Asks the viewers one after the other, with the caller's window as the question, and returns the
// first whose answer is the wanted language, or 0. Each viewer has its own time limit, so with the
// preset 5000 ms two that do not answer can take up to ten seconds.
win::HWND TKesCommandOption::FindViewerWindow(win::HWND CallerWindow, win::DWORD LangId)
{
    for (const win::HWND viewer : ViewerWindows(false)) {
        win::LRESULT answer = 0;
        if (!win::SendMessageTimeout(viewer, FMessage, 0, win::LPARAM(CallerWindow), win::SMTO_ABORTIFHUNG,
                                     win::UINT(queryTimeoutMs.load()), &answer))
            continue;
        // An answer of 0 is a no, and one of 0x10000 or more cannot be a language id.
        if (answer != 0 && answer < 0x10000 && KesSameLangId(win::DWORD(answer) & 0xFFFF, LangId))
            return viewer;
    }
    return 0;
}

bool TKesCommandOption::ForwardToRunningViewer(win::DWORD LangId, win::HWND& Viewer)
{
    // Without a caller window no viewer can name the same caller program.
    Viewer = HasOptions && CallerWindow != 0 ? FindViewerWindow(CallerWindow, LangId) : 0;
    // Viewer keeps its window even if the hand-over fails, so the caller can tell "found but not
    // taken" from "none there".
    return Viewer != 0 && ForwardToViewer(Viewer, LanguageText);
}

// Returns the first objection found: the form of -W, -L, -T and -C, then an unknown language, then
// unmatched types, then the conditions one by one. On a normal start, or when no caller window is
// known, nothing is checked.
int TKesCommandOption::Validate() const
{
    if (NormalStart || CallerWindow == 0)
        return kcoValid;
    // Nine characters leave room for eight hexadecimal digits and the closing H. Zero is allowed
    // as a value for -W.
    if ((WGiven && (WindowText.isEmpty() || WindowText.size() > 9 || !IsWindowNumber(WindowText, true))) ||
        (LGiven && (LanguageText.isEmpty() || LanguageText.size() >= 10)))
        return kcoBadOption;
    if ((TGiven && (TypesText.isEmpty() || TypesText.size() > 128)) ||
        (CGiven && (ConditionsText.isEmpty() || ConditionsText.size() > 512)))
        return kcoBadOption;
    if (LGiven && LanguageUnknown)
        return kcoUnknownLanguage;
    if (TGiven && TypesUnmatched)
        return kcoTypesUnmatched;
    if (!CGiven)
        return kcoValid;
    // Unknown names were dropped during the parse, so an empty collection means that -C named no
    // known condition at all.
    if (Conditions.GetCount() == 0)
        return kcoBadConditions;
    for (int i = 0; i < Conditions.GetCount(); ++i) {
        const TKesCommandModeItem* item = Conditions.GetItemAt(i);
        // The limit is the first length refused: 256 characters pass for ALL, 128 for CMD and 32
        // for the other names.
        const int limit = item->Name == QLatin1String("ALL") ? 257 : item->Name == QLatin1String("CMD") ? 129 : 33;
        if (item->Value.size() >= limit)
            return kcoBadConditions;
    }
    return kcoValid;
}

// Options from a hand-over file carry FOLVIEWER as the caller and so count as a normal start,
// although arguments are present.
bool TKesCommandOption::IsNormalStart() const
{
    return NormalStart || Caller.compare(QLatin1String("FOLVIEWER"), Qt::CaseInsensitive) == 0;
}

void TKesCommandOption::GetTypeList(QString& Text) const
{
    // A list that is too long is given up entirely and not cut, since a cut could leave half a
    // type at its end.
    Text = TGiven && TypesText.size() <= 128 ? TypesText : QString();
}

// Uses the same limits as Validate but works without a caller window; the two have to be changed
// together. The same goes for HasLanguageOption.
bool TKesCommandOption::HasWindowOption() const
{
    return WGiven && !WindowText.isEmpty() && WindowText.size() <= 9 && IsWindowNumber(WindowText, true);
}

bool TKesCommandOption::HasLanguageOption() const
{
    return LGiven && !LanguageText.isEmpty() && LanguageText.size() < 10;
}

bool TKesCommandOption::IsSameCallerProgram(win::HWND Window) const
{
    const QString program = OstQueryWindowProgramFile(Window);
    // Two programs that could not be determined do not count as the same, hence the check for
    // empty text.
    return !program.isEmpty() && program == CallerProgram;
}

// Conditions come before types: with both -C and -T the result is 14, with -T alone 13, with
// neither 2.
win::BYTE TKesCommandOption::GetStartAction() const
{
    if (Conditions.GetCount() > 0)
        return 14;
    return TypesText.isEmpty() ? 2 : 13;
}

// Writes the options of WriteCommandFile in the same order, but on one line. A host window or
// language passed in replaces the option's own and is written even if that option was not given.
void TKesCommandOption::BuildOptionText(const QString& HostWindowText, const QString& LanguageText, QString& Text) const
{
    Text = Quoted(QStringLiteral("-RD:FOLVIEWER"));
    auto add = [&](const char* Switch, const QString& Value) { Text += QLatin1Char(' ') + Quoted(QLatin1String(Switch) + Value); };
    if (!Package.isEmpty())
        add("-EPUB:", Package);
    if (!HostWindowText.isEmpty())
        add("-H:", HostWindowText);
    else if (HGiven)
        add("-H:", CallerWindowText);
    if (WGiven)
        add("-W:", WindowText);
    if (!LanguageText.isEmpty())
        add("-L:", LanguageText);
    else if (LGiven)
        add("-L:", this->LanguageText);
    if (TGiven)
        add("-T:", TypesText);
    if (CGiven)
        add("-C:", ConditionsText);
}

// Builds the line for the log, starting with the program's file name or, with AsWindowRef, the
// window as in 0x00001A2B. Here an option with an empty value is left out, unlike in
// BuildOptionText.
void TKesCommandOption::BuildCommandLine(bool AsWindowRef, win::HWND Window, QString& Text) const
{
    Text = AsWindowRef ? QStringLiteral("0x") + QStringLiteral("%1").arg(Window, 8, 16, QLatin1Char('0')).toUpper()
                       : Quoted(OstGetExeFileName());
    const std::pair<const char*, const QString*> items[] = {
        {"-RD:", &Caller},        {"-EPUB:", &Package},   {"-H:", &CallerWindowText}, {"-W:", &WindowText},
        {"-L:", &LanguageText}, {"-T:", &TypesText}, {"-C:", &ConditionsText}};
    for (const auto& [Switch, Value] : items)
        if (!Value->isEmpty())
            Text += QLatin1Char(' ') + Quoted(QLatin1String(Switch) + LoggedOptionValue(*Value));
}

namespace {

// The repeated-start window: a start within this time after another counts as repeated.
constexpr qint64 repeatWindowMs = 500;

} // namespace

QString TKesCommandOption::GetStartRecordFileName()
{
    return OstGetTempFolder() + QStringLiteral("foveng.dat");
}

// The record holds the end of the repeat window, not the time of the start. A start at 11560 ms is
// written as "12.060"; without the padding to three digits it would read 12.60 and mean 540 ms
// more.
bool TKesCommandOption::WriteStartRecord(const QString& OptionText, qint64 NowMs) const
{
    const qint64 until = NowMs + repeatWindowMs;
    const QString time = QStringLiteral("%1.%2").arg(until / 1000).arg(until % 1000, 3, 10, QLatin1Char('0'));
    return OstWriteTextFile(GetStartRecordFileName(), time + QLatin1Char('\t') + OptionText, ostfeUtf8Bom, false, false,
                            0);
}

// Works on the end time stored by WriteStartRecord. With "12.060" in the record, a start up to
// 12060 ms is a repeat whatever its options, and one up to 12560 ms is a repeat if its options are
// the same. A record without a readable positive time means no repeat.
bool TKesCommandOption::IsRepeatedStartRecord(const QString& PreviousRecord, const QString& OptionText, qint64 NowMs)
{
    const QString line = PreviousRecord.section(QStringLiteral("\r\n"), 0, 0);
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    bool ok = false;
    const double seconds = (tab < 0 ? line : line.left(tab)).trimmed().toDouble(&ok);
    if (!ok || seconds <= 0)
        return false;
    // Adding a half rounds to the nearest millisecond, as a fraction like 12.060 has no exact
    // double and could otherwise lose one.
    const qint64 previous = qint64(seconds * 1000.0 + 0.5);
    if (NowMs <= previous)
        return true;
    return (tab < 0 ? QString() : line.mid(tab + 1)) == OptionText && NowMs <= previous + repeatWindowMs;
}

bool TKesCommandOption::IsRepeatedStart()
{
    QString text;
    BuildOptionText(QString(), QString(), text);
    QString previous;
    // The old record is read before the new one replaces it. Each start writes its own, a repeated
    // one too, so a quick series keeps moving the window along.
    if (!OstReadTextFile(GetStartRecordFileName(), previous, ostfeUtf8Bom, 0))
        previous.clear();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    WriteStartRecord(text, now);
    return IsRepeatedStartRecord(previous, text, now);
}

bool TKesCommandOption::IsWindowNumber(const QString& Text, bool AllowZero)
{
    qint64 value = 0;
    return ReadWindowValue(Text, value) && (AllowZero || value != 0);
}

// Gives 0 for unreadable text as well as for a written zero; IsWindowNumber tells the two apart.
win::HWND TKesCommandOption::ReadWindowNumber(const QString& Text)
{
    qint64 value = 0;
    return ReadWindowValue(Text, value) ? win::HWND(value) : 0;
}
