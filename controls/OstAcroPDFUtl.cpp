/*
 * Finds the configured or bundled PDF program, starts it on a document and looks for the window it
 * opened. OstReadPdfReader picks the program and argument template, OstFindAcrobatExe turns that
 * into a path and OstFormatAcrobatParams fills in the page, ready for OstRunAcrobat. That function
 * records the reader windows already open, starts the process, waits, and then searches the window
 * layer or else the X client windows. New X windows are told from old ones by how often
 * TOstAcroWindowCollection has seen them, so the recording has to come before the start. The waits
 * come from startTimes, shared by all starts.
 */
#include "OstAcroPDFUtl.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "WinError.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"
#include "WinX11Clients.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <vector>

namespace {

struct KnownReader {
    const char16_t* program;
    const char16_t* arguments;
};

// Desktop PDF viewers that the settings may name without a template, with how each is
// told the page.
constexpr KnownReader knownReaders[] = {
    {u"evince", u"--page-index={P} {F}"},
    {u"okular", u"-p {P} {F}"},
    {u"qpdfview", u"{F}#{P}"},
    {u"mupdf", u"{F} {P}"},
};

const char16_t* suiteReaderArguments = u"--page={P} {F}";

// Read afresh at each loop test, so a change made while OstRunAcrobat processes messages also
// affects the start under way.
TOstAcroStartTimes startTimes;

QString FilePlaceholder()
{
    return QStringLiteral("{F}");
}

// A name with a slash is taken as a path and returned unchecked; a bare name is looked up on the
// PATH and gives an empty string when it is not there.
QString ProgramOnPath(const QString& Program)
{
    if (Program.isEmpty())
        return QString();
    if (Program.contains(u'/'))
        return Program;
    return QStandardPaths::findExecutable(Program);
}

// "/usr/bin/evince" gives "evince", which Enumerate compares with both the class and the instance
// name of a window.
QString ReaderClassOf(const QString& ExePath)
{
    return QFileInfo(ExePath).fileName();
}

// The PDF file as the reader gets it: the real path of a regular file with a plain name
// inside one of the folders; empty when it is refused.
QString CheckedPdfPath(const QString& PdfPath, const QStringList& Folders)
{
    const QFileInfo info(PdfPath);
    if (!info.exists() || !KesIsSafeFileName(info.fileName()))
        return QString();
    // Links are resolved before the folder test, so a link inside a folder that points outside it
    // is refused. The target's own name is checked as well, because it is the one handed on.
    const QString real = info.canonicalFilePath();
    const QFileInfo target(real);
    if (real.isEmpty() || !target.isFile() || !KesIsSafeFileName(target.fileName()))
        return QString();
    for (const QString& folder : Folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps a sibling out: with the root "/data/pdf", the file
        // "/data/pdf2/a.pdf" does not match.
        if (!root.isEmpty() && real.startsWith(root + u'/'))
            return real;
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------------------
// The reader program

bool OstReadPdfReader(QString& Program, QString& Arguments)
{
    Program.clear();
    Arguments.clear();
    QString program, arguments;
    OstRegReadString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderProgramValue, program);
    OstRegReadString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderArgumentsValue, arguments);
    program = program.trimmed();
    arguments = arguments.trimmed();
    // A program in the settings wins without a check that it exists; OstFindAcrobatExe does that
    // later.
    if (!program.isEmpty()) {
        Program = program;
        Arguments = arguments.isEmpty() ? FilePlaceholder() : arguments;
        // The known templates apply only when the settings give none, and by file name:
        // "/usr/bin/okular" gets "-p {P} {F}", while an unlisted program keeps plain "{F}".
        if (arguments.isEmpty())
            for (const KnownReader& reader : knownReaders)
                if (QFileInfo(program).fileName() == QString::fromUtf16(reader.program))
                    Arguments = QString::fromUtf16(reader.arguments);
        return true;
    }
    // The folder of the running program is tried first, then that of the installed main program;
    // with the reader in neither, both outputs stay empty.
    QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(OstGetExeFileName()));
    if (!OstFileExists(folder + OstSuitePdfReaderName, 0)) {
        QString appMain;
        KesGetAppMainPath(appMain);
        if (appMain.isEmpty())
            return false;
        folder = OstIncludeTrailingBackslash(OstExtractFileDir(appMain));
        if (!OstFileExists(folder + OstSuitePdfReaderName, 0))
            return false;
    }
    Program = folder + OstSuitePdfReaderName;
    Arguments = QString::fromUtf16(suiteReaderArguments);
    return true;
}

QString OstFormatAcrobatParams(const QString& Template, int Page)
{
    QString params = Template;
    // The template "-p {P} {F}" with page 7 becomes "-p 7 {F}". {F} stays in place, as
    // OstRunAcrobat fills it after splitting the arguments.
    params.replace(QStringLiteral("{P}"), QString::number(Page > 0 ? Page : 1), Qt::CaseInsensitive);
    return params;
}

void OstFindAcrobatExe(int Kind, QString& Path)
{
    Path.clear();
    if (Kind != 1 && Kind != 2)
        return;
    QString program, arguments;
    if (!OstReadPdfReader(program, arguments))
        return;
    const QString found = ProgramOnPath(program);
    if (!found.isEmpty() && OstFileExists(found, 1))
        Path = found;
}

bool OstGetAcrobatExeVersion(int Kind, QString& Version)
{
    Version.clear();
    QString path;
    OstFindAcrobatExe(Kind, path);
    if (path.isEmpty() || !OstFileExists(path, 0))
        return false;
    // The setting comes before the program's own version text, so it can override it; the fixed
    // desktop version fills in when both are empty.
    OstRegReadString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, OstPdfReaderVersionValue, Version);
    Version = Version.trimmed();
    if (Version.isEmpty())
        Version = TOstFile::GetVersionText(path, false, false);
    if (Version.isEmpty())
        Version = OstDesktopPdfReaderVersion;
    return true;
}

// ---------------------------------------------------------------------------------------
// The reader windows

bool OstIsExcludedAcroWindowClass(const QString& ClassName)
{
    return ClassName.isEmpty() || ClassName == QLatin1String("#32770") || ClassName == QLatin1String("IME") ||
           ClassName == QLatin1String("AcroMissingCompWClass") || ClassName.startsWith(QLatin1String("DDEML"));
}

TOstAcroWindowCollection::TOstAcroWindowCollection() = default;

TOstAcroWindowCollection::~TOstAcroWindowCollection()
{
    BeforeDestruction();
}

// Adds to the list without clearing it, so a window met again has its SeenCount raised by
// AddWindow. FindNewItem depends on this to tell old windows from new.
void TOstAcroWindowCollection::Enumerate()
{
    std::vector<win::X11ClientWindow> windows;
    win::EnumX11ClientWindows(windows);
    for (const win::X11ClientWindow& w : windows) {
        if (Filter == 1 && !w.visible)
            continue;
        if (OstIsExcludedAcroWindowClass(w.className))
            continue;
        bool reader = w.className.compare(QLatin1String("AcrobatSDIWindow"), Qt::CaseInsensitive) == 0;
        for (const QString& c : ReaderClasses)
            if (!c.isEmpty() && (w.className.compare(c, Qt::CaseInsensitive) == 0 ||
                                 w.instanceName.compare(c, Qt::CaseInsensitive) == 0))
                reader = true;
        if (reader)
            AddWindow(w.window);
    }
}

// Takes the baseline: after this each window listed has a SeenCount of 1, and a later
// FindNewWindow raises those still open to 2.
int TOstAcroWindowCollection::Collect(win::BYTE AFilter)
{
    Clear();
    Filter = AFilter;
    Enumerate();
    return GetCount();
}

TOstAcroWindowItem* TOstAcroWindowCollection::AddWindow(win::HWND Window)
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Window == Window) {
            ++GetItem(i)->SeenCount;
            return GetItem(i);
        }
    auto* item = new TOstAcroWindowItem(Window);
    Add(item);
    return item;
}

// Titles are read afresh because the items keep just the handle, and a reader may set its title
// after the window appears. A window that has gone counts as having an empty title.
TOstAcroWindowItem* TOstAcroWindowCollection::FindNewItem(const QString& Text)
{
    std::vector<win::X11ClientWindow> windows;
    win::EnumX11ClientWindows(windows);
    auto titleOf = [&windows](win::HWND w) {
        for (const win::X11ClientWindow& x : windows)
            if (x.window == w)
                return x.title;
        return QString();
    };
    const QString wanted = Text.toUpper();
    TOstAcroWindowItem* first = nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        TOstAcroWindowItem* item = GetItem(i);
        if (item->SeenCount > 1)
            continue;
        if (!first)
            first = item;
        if (titleOf(item->Window).toUpper().contains(wanted))
            return item;
    }
    return first;
}

win::HWND TOstAcroWindowCollection::FindNewWindow(const QString& FileName)
{
    // With one reader open at Collect, this second pass brings it to 2, while a window opened
    // since enters with 1 and can be returned.
    Enumerate();
    TOstAcroWindowItem* item = FindNewItem(FileName);
    return item ? item->Window : 0;
}

// ---------------------------------------------------------------------------------------
// The start

void OstSetAcroStartTimes(const TOstAcroStartTimes& Times)
{
    startTimes = Times;
}

TOstAcroStartTimes OstGetAcroStartTimes()
{
    return startTimes;
}

namespace {

// Takes a window of any class, shown or not, as a sign of readiness; the choice of window follows
// later in OstRunAcrobat.
bool HasClientWindowOf(win::DWORD ProcessId)
{
    std::vector<win::X11ClientWindow> windows;
    if (!win::EnumX11ClientWindows(windows))
        return false;
    for (const win::X11ClientWindow& w : windows)
        if (w.processId == ProcessId)
            return true;
    return false;
}

// The visible and a hidden top-level window of the process in the window layer.
bool LayerWindowsOf(win::DWORD ProcessId, win::HWND& Window, win::HWND& Hidden)
{
    // Fills a handle only while it is still 0, so repeated calls keep what an earlier one found.
    // The caller must set both to 0 before the first call.
    for (const win::HWND w : win::TopLevelWindows()) {
        win::DWORD pid = 0;
        win::GetWindowThreadProcessId(w, &pid);
        if (pid != ProcessId)
            continue;
        if (win::IsWindowVisible(w)) {
            if (!Window)
                Window = w;
        } else if (!Hidden) {
            Hidden = w;
        }
    }
    return Window != 0;
}

// Tries the personal folder, then the common documents folder, and falls back to the root of the
// program's path, so the result is never empty.
QString WorkingFolder(const QString& ExePath)
{
    QString folder;
    if (OstGetPersonalFolder(0, nullptr, folder) && !folder.isEmpty() && OstDirectoryExists(folder, 0))
        return folder;
    folder.clear();
    if (OstGetCommonDocumentsFolder(0, nullptr, folder) && !folder.isEmpty() && OstDirectoryExists(folder, 0))
        return folder;
    QString root = OstExtractPathRoot(ExePath);
    if (!root.endsWith(u'/'))
        root += u'/';
    return root;
}

} // namespace

int OstRunAcrobat(const QString& ExePath, const QString& PdfPath, const QString& Params, const QStringList& PdfFolders,
                  win::HWND& Window, win::HWND& HiddenWindow, win::DWORD& ErrorCode, QString& ErrorText,
                  bool& ClientWindows)
{
    Window = 0;
    HiddenWindow = 0;
    ErrorCode = 0;
    ErrorText.clear();
    ClientWindows = false;

    // This quoted command line serves the error texts alone; the process gets the argument list
    // built further down.
    const QString quotedPdf = u'"' + PdfPath + u'"';
    QString commandLine = QString(u'"' + ExePath + QStringLiteral("\" ") + Params).trimmed();
    if (commandLine.contains(FilePlaceholder()))
        commandLine.replace(FilePlaceholder(), quotedPdf);
    else
        commandLine += u' ' + quotedPdf;

    if (ExePath.isEmpty() || !OstFileExists(ExePath, 0)) {
        ErrorText = QStringLiteral("NOEXISTS_ACROBAT ") + commandLine;
        return 0;
    }
    // The file's name comes from the index database: only a file of the PDF folders is
    // handed on.
    const QString pdf = CheckedPdfPath(PdfPath, PdfFolders);
    if (pdf.isEmpty()) {
        ErrorText = QStringLiteral("NOEXISTS_PDFFILE ") + commandLine;
        return 1;
    }

    // The baseline must be recorded before CreateProcess, or the new window would count as an old
    // one.
    TOstAcroWindowCollection windows;
    windows.ReaderClasses << ReaderClassOf(ExePath);
    windows.Collect(1);

    win::ProcessStart start;
    start.program = ExePath;
    bool placed = false;
    // The path is put in after the split, so spaces in it cannot break it up: "-p 5 {F}" gives the
    // three arguments "-p", "5" and "/docs/a b.pdf". The resolved path is used, not PdfPath as
    // passed.
    for (QString argument : OstSplitCommandArguments(Params)) {
        if (argument.contains(FilePlaceholder())) {
            argument.replace(FilePlaceholder(), pdf);
            placed = true;
        }
        start.arguments << argument;
    }
    if (!placed)
        start.arguments << pdf;
    start.workingFolder = WorkingFolder(ExePath);
    win::PROCESS_INFORMATION info;
    if (!win::CreateProcess(start, &info)) {
        ErrorCode = win::GetLastError();
        // The error is padded to eight upper-case hex digits: 1455 gives
        // "ERROR_EXECUTE(0x000005AF) ".
        ErrorText = QStringLiteral("ERROR_EXECUTE(0x") +
                    QStringLiteral("%1").arg(ErrorCode, 8, 16, QLatin1Char('0')).toUpper() + QStringLiteral(") ") +
                    commandLine + QStringLiteral(" CD=\"") + start.workingFolder + u'"';
        return 2;
    }

    // Ready once the program shows a window (or has ended, or the wait is over).
    QElapsedTimer idle;
    idle.start();
    // Waits in slices of 2 ms and processes messages in between, so the calling program stays
    // responsive during the start.
    while (idle.elapsed() < startTimes.IdleWaitMs) {
        const win::DWORD r = win::WaitForInputIdle(info.hProcess, 2);
        if (r != win::WAIT_TIMEOUT)
            break;
        if (HasClientWindowOf(info.dwProcessId))
            break;
        OstProcessMessages(0);
    }
    OstDelayMilliseconds(startTimes.SettleMs);

    // A reader that publishes its windows to the window layer (the suite's own): its
    // document window is the visible one.
    if (LayerWindowsOf(info.dwProcessId, Window, HiddenWindow) || HiddenWindow) {
        for (int i = 1; i < startTimes.Tries && !Window; ++i) {
            OstDelayMilliseconds(startTimes.TryIntervalMs);
            LayerWindowsOf(info.dwProcessId, Window, HiddenWindow);
        }
        // Closes our handle to the process; the reader itself runs on.
        win::CloseHandle(info.hProcess);
        return 3;
    }
    ClientWindows = true;
    const QString fileName = OstExtractFileName(pdf);
    // The first search goes by novelty and title and ignores the process id, so it can also find a
    // window that another process opened for the file.
    for (int i = 0; i < startTimes.Tries; ++i) {
        if (i > 0)
            OstDelayMilliseconds(startTimes.TryIntervalMs);
        Window = windows.FindNewWindow(fileName);
        if (Window)
            break;
    }
    // The second search goes by process id and takes the first titled window, shown or hidden. A
    // visible one replaces the result of the first search; if none turns up, that result stands.
    for (int i = 0; i < startTimes.Tries; ++i) {
        if (i > 0)
            OstDelayMilliseconds(startTimes.TryIntervalMs);
        std::vector<win::X11ClientWindow> all;
        win::EnumX11ClientWindows(all);
        bool found = false;
        for (const win::X11ClientWindow& w : all) {
            if (w.processId != info.dwProcessId || OstIsExcludedAcroWindowClass(w.className) || w.title.isEmpty())
                continue;
            if (w.visible)
                Window = w.window;
            else
                HiddenWindow = w.window;
            found = true;
            break;
        }
        if (found)
            break;
    }
    win::CloseHandle(info.hProcess);
    return 3;
}
