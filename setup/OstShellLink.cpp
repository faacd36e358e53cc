/*
 * Builds the text of a desktop entry from a program path, arguments, working folder and icon, and
 * writes it as a new file. SetParam fills a fresh record through a chain of logged steps,
 * SetAppUserModelID can add the window class, and SaveToFile renders the record with EntryText.
 * The setters and the save run through Call, which fails without a record, so a successful
 * SetParam has to come before the other two. Values with control characters are refused, since the
 * entry holds one key per line.
 */
#include "OstShellLink.h"

#include "OstIOUtl.h"
#include "OstStrUtl.h"

#include "WinFiles.h"

#include <QFileInfo>

using namespace win;

namespace {

QString BoolText(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

// Covers codes 0 to 31 and 127, so a tab is refused as well as a line break; an empty text passes.
bool HasControlCharacter(const QString& Text)
{
    for (const QChar c : Text)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

// One argument of an Exec line: quoted when it holds a reserved character, with the
// characters that stay special inside the quotes escaped.
QString ExecArgument(const QString& Argument)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    QString text = Argument;
    // A single percent sign starts a field code in an Exec line, so a literal one is doubled: 50%
    // becomes 50%%, and stays unquoted because % is not in the reserved list.
    text.replace(QLatin1Char('%'), QLatin1String("%%"));
    // An empty argument has to appear as a pair of quotes, or it would vanish from the command
    // line and shift those after it.
    bool quote = text.isEmpty();
    for (const QChar c : text)
        quote = quote || reserved.contains(c);
    if (!quote)
        return text;
    QString quoted;
    for (const QChar c : text) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A value of the entry file: backslashes doubled, as its string values are read.
QString EntryValue(const QString& Text)
{
    // Applied to the Exec line after ExecArgument, so the two escapings add up: a\b becomes "a\\b"
    // there and "a\\\\b" in the file.
    return QString(Text).replace(QLatin1Char('\\'), QLatin1String("\\\\"));
}

} // namespace

struct TOstShellLink::Link {
    QString Path;
    QString Arguments;
    QString WorkingDirectory;
    QString IconFile;
    int IconIndex = -1;
    int ShowCommand = 1;
    QString AppUserModelId;
};

TOstShellLink::TOstShellLink(TLogHandler LogHandler) : LogHandler(std::move(LogHandler)) {}

// A constructor cannot return the result of SetParam; after a failure the object holds no record,
// EntryText is empty and SaveToFile returns false.
TOstShellLink::TOstShellLink(const QString& Target, TLogHandler LogHandler, int ShowCommand, int IconIndex,
                             const QString& IconFile, const QString& WorkingDirectory, const QString& Arguments)
    : LogHandler(std::move(LogHandler))
{
    SetParam(Target, Arguments, ShowCommand, IconIndex, IconFile, WorkingDirectory);
}

// Has to stand below the definition of Link, because unique_ptr needs the complete type to delete
// it.
TOstShellLink::~TOstShellLink()
{
    Clear();
}

// While a constructor runs, calls end up here even for a derived class, so an override does not
// see those lines.
void TOstShellLink::DoLog(const QString& Text)
{
    if (LogHandler)
        LogHandler(this, Text);
}

// Lifts ReadOnly too, so SetParam, which starts with this call, makes a read-only object writable
// again.
void TOstShellLink::Clear()
{
    FreeShellLink();
    ReadOnly = false;
}

bool TOstShellLink::NewShellLink()
{
    DoLog(QStringLiteral("NewShellLink - Start"));
    FLink = std::make_unique<Link>();
    DoLog(QStringLiteral("NewShellLink - End(True)"));
    return true;
}

void TOstShellLink::FreeShellLink()
{
    FLink.reset();
}

// Tests FLink before running Step, so the steps can use the record unchecked. Without a record the
// step is skipped, yet both log lines are written, the second with FAILED.
bool TOstShellLink::Call(const QString& Name, const QString& Arguments, const std::function<bool()>& Step)
{
    DoLog(Name + QLatin1Char('(') + Arguments + QStringLiteral(") - StartCall"));
    const bool ok = FLink && Step();
    DoLog(Name + QStringLiteral(" - EndCall(") + (ok ? QStringLiteral("S_OK") : QStringLiteral("FAILED")) +
          QLatin1Char(')'));
    return ok;
}

bool TOstShellLink::SetParam(const QString& Target, const QString& Arguments, int ShowCommand, int IconIndex,
                             const QString& IconFile, const QString& WorkingDirectory)
{
    DoLog(QStringLiteral("SetParam - Start"));
    Clear();
    bool result = NewShellLink();
    // A line break in a value would start another key of the entry.
    for (const QString* text : {&Target, &Arguments, &IconFile, &WorkingDirectory})
        result = result && !HasControlCharacter(*text);
    if (result) {
        // A working folder that is empty or blank is replaced by the one OstExtractFileDir gets
        // from the target.
        const QString folder = OstTrim(WorkingDirectory).isEmpty() ? OstExtractFileDir(Target) : WorkingDirectory;
        result = Call(QStringLiteral("SetPath"), Target, [&] {
            FLink->Path = OstAddLongPathPrefix(Target);
            return !FLink->Path.isEmpty();
        });
        if (result && !Arguments.isEmpty())
            result = Call(QStringLiteral("SetArguments"), Arguments, [&] {
                FLink->Arguments = Arguments;
                return true;
            });
        if (result)
            result = Call(QStringLiteral("SetWorkingDirectory"), folder, [&] {
                FLink->WorkingDirectory = OstAddLongPathPrefix(folder);
                return true;
            });
        // A negative index leaves IconIndex at -1 and the entry without an Icon line; 0 already
        // counts as an icon.
        if (result && IconIndex >= 0)
            result = Call(QStringLiteral("SetIconLocation"), IconFile + QStringLiteral(", ") + QString::number(IconIndex),
                          [&] {
                              FLink->IconFile = OstAddLongPathPrefix(IconFile);
                              FLink->IconIndex = IconIndex;
                              return true;
                          });
        if (result)
            result = Call(QStringLiteral("SetShowCmd"), QString::number(ShowCommand), [&] {
                FLink->ShowCommand = ShowCommand;
                return true;
            });
    }
    // Drops the partly filled record, so that a later SaveToFile fails instead of writing an
    // incomplete entry.
    if (!result)
        FreeShellLink();
    DoLog(QStringLiteral("SetParam - End(") + BoolText(result) + QLatin1Char(')'));
    return result;
}

void TOstShellLink::SetAppUserModelID(const QString& Id)
{
    DoLog(QStringLiteral("SetAppUserModelID - Start"));
    // A refused Id is not reported to the caller; only the absent SetValue lines in the log show
    // it. An empty Id is accepted and takes the StartupWMClass line out again.
    if (!ReadOnly && !HasControlCharacter(Id))
        Call(QStringLiteral("SetValue"), Id, [&] {
            FLink->AppUserModelId = Id;
            return true;
        });
    DoLog(QStringLiteral("SetAppUserModelID - End"));
}

QString TOstShellLink::EntryText(const QString& FileName) const
{
    if (!FLink)
        return QString();
    QString exec = ExecArgument(FLink->Path);
    // Split first, so that each argument gets its own quotes; quoted as a whole, they would reach
    // the program as one argument.
    for (const QString& argument : OstSplitCommandArguments(FLink->Arguments))
        exec += QLatin1Char(' ') + ExecArgument(argument);
    // Name is the file name without its last suffix: my.tool.desktop gives my.tool.
    QStringList lines = {QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
                         QStringLiteral("Version=1.0"),
                         QStringLiteral("Name=") + EntryValue(QFileInfo(FileName).completeBaseName()),
                         QStringLiteral("Exec=") + EntryValue(exec)};
    if (!FLink->WorkingDirectory.isEmpty())
        lines.append(QStringLiteral("Path=") + EntryValue(FLink->WorkingDirectory));
    // The key names a file only, so the index decides whether the line appears and is not written
    // itself.
    if (FLink->IconIndex >= 0 && !FLink->IconFile.isEmpty())
        lines.append(QStringLiteral("Icon=") + EntryValue(FLink->IconFile));
    if (!FLink->AppUserModelId.isEmpty())
        lines.append(QStringLiteral("StartupWMClass=") + EntryValue(FLink->AppUserModelId));
    lines.append(QStringLiteral("Terminal=false"));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool TOstShellLink::SaveToFile(const QString& FileName, bool Remember)
{
    DoLog(QStringLiteral("SaveToFile - Start"));
    bool result = false;
    if (!ReadOnly && !FileName.isEmpty() && !HasControlCharacter(FileName)) {
        const QString target = OstAddLongPathPrefix(FileName);
        // Without a record the step does not run, so an entry already on disk under this name
        // stays as it is.
        result = Call(QStringLiteral("Save"), target + QStringLiteral(", ") + BoolText(Remember), [&] {
            const QByteArray bytes = EntryText(target).toUtf8();
            // Made anew: a link put in its place is never written through.
            DeleteFile(target);
            // CREATE_NEW fails when the name is still taken, so a file that could not be deleted,
            // or that appeared since, ends in false and is not overwritten.
            const HFILE file = CreateFile(target, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
            if (file == INVALID_HFILE)
                return false;
            DWORD written = 0;
            // A short write counts as a failure, as a cut entry could lack its last keys.
            const bool ok = WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written) &&
                            written == DWORD(bytes.size());
            CloseHandle(file);
            if (!ok)
                DeleteFile(target);
            return ok;
        });
    }
    DoLog(QStringLiteral("SaveToFile - End(") + BoolText(result) + QLatin1Char(')'));
    return result;
}
