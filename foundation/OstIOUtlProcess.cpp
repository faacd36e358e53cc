// The part of OstIOUtl that starts other programs, asks the window-file reporter and
// opens help pages.

#include "OstIOUtl.h"

#include "OstFileStream.h"
#include "OstRegUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"

#include "WinRoots.h"
#include "WinShell.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QFile>

using namespace win;

namespace {

// Turns a program name and a parameter text into an argument vector, starts it with CreateProcess
// and, where asked, waits in short slices while the caller's messages are dispatched. The reporter
// and the Debian version query build on that wait: they run a helper, take its answer from a file
// in the user's temporary folder and delete that file. Parameters are quoted into one text by
// OstQuoteCommandArgument and taken apart again in MakeStart, so the quoting and splitting rules
// must change together. Help topics and context numbers become page names that pass one check in
// OpenHelpPage before the desktop opens them.
const QString crLf = QStringLiteral("\r\n");

bool IsCommandBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Blanks are trimmed first, so that surrounding quotes stand at the ends of the text when
// OstDequote gets it.
QString CleanProgramName(const QString& FileName)
{
    return OstStripPathPrefix(OstDequote(OstTrim(FileName), QStringLiteral("\"")));
}

// FileName in its own folder with Params as its arguments, or the command line Params.
ProcessStart MakeStart(const QString& name, const QString& params)
{
    ProcessStart start;
    start.newProcessGroup = true;
    start.detachStreams = true;
    const QStringList arguments = OstSplitCommandArguments(params);
    if (!name.isEmpty()) {
        start.program = name;
        start.arguments = arguments;
        // "/usr/bin/dpkg-deb" starts in "/usr/bin"; a bare name has no folder part and leaves this
        // empty.
        start.workingFolder = OstExtractFileDir(name);
    } else {
        // Without a name the first argument is the program. value(0) gives an empty text on an
        // empty list, where indexing would be invalid.
        start.program = arguments.value(0);
        start.arguments = arguments.mid(1);
    }
    return start;
}

// Waits in slices of 2 ms with message dispatch between them, so the caller's windows keep
// working. There is no overall limit: the loop ends at the first result other than WAIT_TIMEOUT, a
// failed wait included.
void WaitUntilIdle(HPROCESS process)
{
    while (WaitForInputIdle(process, 2) == WAIT_TIMEOUT)
        OstProcessMessages(1);
}

// Tabs become blanks, then each pair of blanks one blank (one pass each).
QString SqueezeBlanks(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return OstTrim(text);
}

// Upper case, without prefix or padding: 255 gives "FF".
QString Hex(quint64 value)
{
    return QString::number(value, 16).toUpper();
}

QString ReadReporterResult(const QString& fileName)
{
    TOstFileStream stream(fileName, ostfmRead, ostfeUtf8Bom, crLf);
    // Set before Open, because it decides which file may be opened: a regular file of this user.
    stream.SetTrustedFileOnly(true);
    QString text;
    if (stream.Open(1)) {
        QString line;
        // The 64 rounds bound the work whatever the file holds. A read error ends the loop too,
        // and the text gathered so far is still returned.
        for (int i = 0; i < 64 && !stream.GetEndOfFile() && stream.GetLastError() == 0; ++i) {
            stream.ReadLine(line);
            text += line;
        }
    }
    stream.Close(false);
    return OstTrim(text.remove(crLf));
}

// A page below the book's folder: relative, and no step out of it.
bool IsBookPage(const QString& page)
{
    if (page.isEmpty() || page.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : page)
        if (c.unicode() < 0x20)
            return false;
    // Whole parts are compared, so "html/../x.htm" is refused while "a..b.htm" passes. Callers
    // must have turned backslashes into '/' beforehand.
    for (const QString& part : page.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

bool OpenHelpPage(const QString& helpFile, QString page, DWORD codePage)
{
    const QString book = OstGetHelpBookFolder(helpFile);
    // Has to come before IsBookPage: "..\x.htm" would otherwise be a single part, unequal to "..",
    // and get through the check.
    page.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (book.isEmpty() || !IsBookPage(page))
        return false;
    const QString path = book + page;
    if (!OstFileExists(path, 1))
        return false;
    if (codePage != 0)
        OstSetBrowserDefaultCodePage(codePage, true, false);
    const bool opened = ShellOpenDocument(path);
    // Runs after a failed open as well, so that the code page does not outlast this call.
    if (codePage != 0)
        OstSetBrowserDefaultCodePage(0, true, false);
    return opened;
}

const QString startPage = QStringLiteral("index.htm");

} // namespace

// Backslashes are counted and held back until the next character shows whether they stand before a
// double quote, since they need doubling only there. OstSplitCommandArguments turns the result
// back into the same argument, an empty one included, which is written as two double quotes.
QString OstQuoteCommandArgument(const QString& Argument)
{
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : Argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Doubles the held backslashes and adds one to escape the quote: one backslash before
            // a quote becomes three.
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            quoted += c;
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
            quoted += c;
        }
        backslashes = 0;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

// Walks the text once with three pieces of state: whether an argument has begun, whether it is
// inside quotes, and how many backslashes are pending. Quotes may open in mid-argument, so a\\"b
// c" gives the one argument a\b c. An unclosed quote takes in everything up to the end.
QStringList OstSplitCommandArguments(const QString& CommandLine)
{
    QStringList arguments;
    QString current;
    // Kept apart from current being empty, so that "" yields an empty argument while a run of
    // blanks yields none.
    bool inArgument = false;
    bool quoted = false;
    int backslashes = 0;
    for (qsizetype i = 0; i < CommandLine.size(); ++i) {
        const QChar c = CommandLine.at(i);
        if (c == u'\\') {
            ++backslashes;
            inArgument = true;
            continue;
        }
        if (c == u'"') {
            // Each pair of backslashes before a quote stands for one; an odd one left over makes
            // the quote literal. Three and a quote give one backslash and a quote character.
            current += QString(backslashes / 2, QLatin1Char('\\'));
            inArgument = true;
            if (backslashes % 2 == 1) {
                current += c;
            } else if (quoted && i + 1 < CommandLine.size() && CommandLine.at(i + 1) == u'"') {
                current += c;
                // Inside quotes a doubled quote is one literal quote: the second is skipped and
                // the quoted state stays on.
                ++i;
            } else {
                quoted = !quoted;
            }
            backslashes = 0;
            continue;
        }
        // No quote followed, so the pending backslashes are ordinary characters and go in
        // unchanged.
        current += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        if (!quoted && IsCommandBlank(c)) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        current += c;
        inArgument = true;
    }
    current += QString(backslashes, QLatin1Char('\\'));
    if (inArgument)
        arguments.append(current);
    return arguments;
}

bool OstStartProcessEx(const QString& FileName, const QString& Params, int ShowCmd, bool WaitIdle,
                       PROCESS_INFORMATION& ProcessInfo)
{
    // Cleared before the first return, so that after a failure callers can test hProcess, as
    // OstStartProcess does.
    ProcessInfo = PROCESS_INFORMATION();
    const QString name = CleanProgramName(FileName);
    const QString params = OstTrim(Params);
    if (name.isEmpty() && params.isEmpty())
        return false;
    if (!CreateProcess(MakeStart(name, params), &ProcessInfo))
        return false;
    if (WaitIdle)
        WaitUntilIdle(ProcessInfo.hProcess);
    return true;
}

bool OstStartProcess(const QString& FileName, const QString& Params, int ShowCmd, bool WaitIdle)
{
    PROCESS_INFORMATION info;
    const bool started = OstStartProcessEx(FileName, Params, ShowCmd, WaitIdle, info);
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return started;
}

bool OstRunProcess(const QString& FileName, const QString& Params, const QStringList& Environment,
                   const TOstRunProcessCallback& Callback, DWORD& ExitCode, int ShowCmd, const QString& OutputFile)
{
    ExitCode = 0;
    QString name = SqueezeBlanks(FileName);
    const QString params = SqueezeBlanks(Params);
    if (name.startsWith(QLatin1Char('"')))
        name = OstDequote(name, QStringLiteral("\""));
    name = OstStripPathPrefix(name);
    if (name.isEmpty() && params.isEmpty())
        return false;
    ProcessStart start = MakeStart(name, params);
    start.environment = Environment;
    if (!OutputFile.isEmpty()) {
        OstDeleteFile(OutputFile, 0);
        start.outputFile = OutputFile;
    }
    PROCESS_INFORMATION info;
    if (!CreateProcess(start, &info))
        return false;
    bool stop = false;
    // Holds stop by reference, so a callback's request ends both loops below. Without a callback,
    // messages are dispatched instead.
    auto step = [&](int phase) {
        if (Callback)
            Callback(phase, stop);
        else
            OstProcessMessages(1);
    };
    // Phase 0 ends when the program is ready, when the wait gives another result, or on stop.
    // After a stop here the next loop is skipped and ExitCode stays 0.
    while (!stop && WaitForInputIdle(info.hProcess, 2) == WAIT_TIMEOUT)
        step(0);
    while (!stop) {
        if (WaitForSingleObject(info.hProcess, 2) == WAIT_TIMEOUT) {
            step(1);
            // On a stop the code goes on to one last query: a program that has ended by then still
            // delivers its exit code, while one still running leaves ExitCode at 0 and the loop
            // ends.
            if (!stop)
                continue;
        }
        DWORD code = 0;
        if (!GetExitCodeProcess(info.hProcess, &code))
            break;
        if (code != STILL_ACTIVE) {
            ExitCode = code;
            break;
        }
    }
    // Gives up the handle and does not end the program, which runs on after a stop.
    CloseHandle(info.hProcess);
    return true;
}

bool OstRunProcessWait(const QString& FileName, const QString& Params, const QStringList& Environment,
                       DWORD& ExitCode, int ShowCmd, const QString& OutputFile)
{
    return OstRunProcess(
        FileName, Params, Environment, [](int, bool&) { OstProcessMessages(1); }, ExitCode, ShowCmd, OutputFile);
}

QString OstQueryWindowProgramFile(HWND Wnd)
{
    DWORD processId = 0;
    if (!IsWindow(Wnd) || !GetWindowThreadProcessId(Wnd, &processId) || processId == 0)
        return QString();
    return OstStripPathPrefix(QueryFullProcessImageName(processId));
}

QString OstRunWindowFileReporter(HWND Wnd, const QString& ReporterFolder, const QString& ReporterName)
{
    // The reporter runs from the program's own folder, which only the installer writes.
    const QString own = OstIncludeTrailingBackslash(win::ProgramFolder());
    // Both sides get a trailing delimiter before the comparison, so "/opt/app" matches
    // "/opt/app/". An empty folder means the program's own.
    if (!OstTrim(ReporterFolder).isEmpty() && OstIncludeTrailingBackslash(OstTrim(ReporterFolder)) != own)
        return QString();
    const QString reporter = own + ReporterName;
    if (ReporterName.isEmpty() || !OstFileExists(reporter, 1))
        return QString();
    const QString temp = OstGetTempFolder();
    if (temp.isEmpty())
        return QString();
    // Process id and local time keep runs apart: process 4711 on the 5th at 14:30:12.345 gives
    // "ostgwf1267_05143012345_", then a counter.
    const QString stem = temp + QStringLiteral("ostgwf") + Hex(GetCurrentProcessId()) +
                         QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("ddhhmmsszzz")) +
                         QLatin1Char('_');
    QString resultFile;
    // Takes the first name not in use, trying 0 to FFFF; if none is free, the reporter is not
    // started. The file is not created here, as that is the reporter's part.
    for (int n = 0; n <= 0xFFFF; ++n) {
        const QString candidate = stem + Hex(n) + QStringLiteral(".dat");
        if (!OstFileExists(candidate, 0)) {
            resultFile = candidate;
            break;
        }
    }
    if (resultFile.isEmpty())
        return QString();
    DWORD exitCode = 0;
    // Both arguments are quoted, so a blank in the temporary folder's path does not split the file
    // name in two.
    const QString params = OstQuoteCommandArgument(Hex(Wnd)) + QLatin1Char(' ') + OstQuoteCommandArgument(resultFile);
    if (!OstRunProcessWait(reporter, params, QStringList(), exitCode, 0, QString()))
        return QString();
    const QString text = exitCode == 0 ? ReadReporterResult(resultFile) : QString();
    // Also done after a failing exit code, when the result was not read.
    OstDeleteFile(resultFile, 0);
    return text;
}

QString OstGetWindowProgramFile(HWND Wnd, const QString& ReporterFolder)
{
    const QString direct = OstQueryWindowProgramFile(Wnd);
    if (!direct.isEmpty())
        return direct;
    return OstRunWindowFileReporter(Wnd, ReporterFolder, QStringLiteral("ostgwf64"));
}

namespace {

// A Debian package is an ar archive whose first member is "debian-binary".
bool IsDebianPackage(const QString& PackageFile)
{
    QFile file(PackageFile);
    // 21 bytes are the 8 of the archive mark and the 13 of the member name. A shorter file gives
    // fewer bytes and so does not match.
    return file.open(QIODevice::ReadOnly) && file.read(21) == QByteArray("!<arch>\ndebian-binary");
}

// The package's own "Version" field, as the package tool reads it.
QString DebianPackageVersion(const QString& PackageFile)
{
    const QString temp = OstGetTempFolder();
    if (temp.isEmpty())
        return QString();
    const QString output = temp + QStringLiteral("debver") + Hex(GetCurrentProcessId()) + QStringLiteral(".txt");
    DWORD exitCode = 1;
    const QString params = QStringLiteral("--field ") + OstQuoteCommandArgument(PackageFile) + QStringLiteral(" Version");
    QString text;
    // text stays empty unless the tool started and ended with 0, and an empty version tells the
    // caller of the failure.
    if (OstRunProcessWait(QStringLiteral("/usr/bin/dpkg-deb"), params, QStringList(), exitCode, 0, output) &&
        exitCode == 0)
        OstReadTextFile(output, text, 3, 0);
    OstDeleteFile(output, 0);
    // With a single field asked for, the tool prints the bare value, so the first line is the
    // version.
    return OstTrim(text.section(QLatin1Char('\n'), 0, 0));
}

} // namespace

bool OstGetMsiProductVersion(const QString& PackageFile, QString& Version)
{
    // The file's content decides, not its extension. A Debian package whose field cannot be read
    // gives an empty Version, without falling back to the note.
    if (IsDebianPackage(PackageFile))
        Version = DebianPackageVersion(PackageFile);
    else
        Version = OstTrim(TOstFile::GetVersionText(PackageFile, false, false));
    return !Version.isEmpty();
}

QString OstGetHelpBookFolder(const QString& HelpFile)
{
    QString folder = OstTrim(HelpFile);
    // "/help/guide.chm" becomes "/help/guide/"; the four characters cut are the extension with its
    // dot.
    if (folder.endsWith(QLatin1String(".chm"), Qt::CaseInsensitive))
        folder.chop(4);
    return OstIncludeTrailingBackslash(folder);
}

bool OstShowHtmlHelpTopic(HWND Window, const QString& HelpFile, const QString& Topic, DWORD CodePage)
{
    QString page = Topic;
    if (page.isEmpty())
        page = startPage;
    else if (!page.toLower().contains(QLatin1String(".htm")))
        page = QStringLiteral("html/") + page + QStringLiteral(".htm");
    return OpenHelpPage(HelpFile, page, CodePage);
}

bool OstShowHtmlHelpContext(HWND Window, const QString& HelpFile, DWORD Data, DWORD CodePage)
{
    const QString book = OstGetHelpBookFolder(HelpFile);
    QString page = startPage;
    QString map;
    // A missing or unreadable map is no error: page keeps the start page, as it does when no line
    // matches.
    if (!book.isEmpty() && OstReadTextFile(book + QStringLiteral("context.map"), map, ostfeUtf8Bom, 1)) {
        for (const QString& line : map.split(crLf)) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            bool ok = false;
            // toUInt gives 0 for text that is no number, so without ok a line such as "abc=x.htm"
            // would match context 0. The first matching line wins.
            if (eq > 0 && OstTrim(line.left(eq)).toUInt(&ok) == Data && ok) {
                page = OstTrim(line.mid(eq + 1));
                break;
            }
        }
    }
    // A page from the map goes through the same check as a topic, so a line naming "../x.htm"
    // opens nothing.
    return OpenHelpPage(HelpFile, page, CodePage);
}
