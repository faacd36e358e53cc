#include "kesLxSettingsAccess.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QElapsedTimer>

#include <atomic>

namespace {

std::atomic<int> serverStartWaitMs{3000};
std::atomic<int> serverStopWaitMs{3000};

QString ReadText(win::HKEY Root, const QString& Key, const QString& Name)
{
    QString value;
    if (!OstRegReadString(Root, Key, Name, value))
        return QString();
    return value;
}

} // namespace

bool KesWaitWhile(const std::function<bool()>& Busy, int TimeoutMs, int StepMs)
{
    QElapsedTimer clock;
    clock.start();
    while (Busy()) {
        if (clock.elapsed() >= TimeoutMs)
            return false;
        OstDelayMilliseconds(StepMs);
    }
    return true;
}

win::BYTE KesGetInstallState()
{
    const QString install = ReadText(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"));
    const QString installed = ReadText(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"));
    if (install.isEmpty() || installed.isEmpty())
        return 0;
    if (install == installed)
        return 2;
    if (installed == QLatin1Char('*') + install)
        return 1;
    return 0;
}

void KesGetAppMainPath(QString& Path)
{
    if (!OstRegReadString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), Path)
        && !OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("AppMain"), Path))
        Path.clear();
}

QString KesGetProgramFolder()
{
    QString appMain;
    KesGetAppMainPath(appMain);
    const QString folder = appMain.isEmpty() ? QString() : OstExtractFileDir(appMain);
    return OstIncludeTrailingBackslash(folder.isEmpty() ? win::ProgramFolder() : folder);
}

win::WORD KesGetInstallLangID()
{
    bool ok = false;
    const uint value =
        ReadText(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang")).trimmed().toUInt(&ok, 16);
    return ok ? win::WORD(value) : 0;
}

bool KesReadMultiLanguage(TLxLanguageSelection& Selection)
{
    if (Selection.Main != KesTwoLanguageId)
        return false;
    TLxLanguageSelection parsed;
    const QString text = ReadText(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("MultiLangID"));
    if (!text.isEmpty() && KesTextToLanguageSelection(text, parsed) && parsed.Main == KesTwoLanguageId) {
        Selection = parsed;
        return true;
    }
    Selection.First = 0;
    Selection.Second = 0;
    return false;
}

void KesReadRegLangID(TLxLanguageSelection& Selection)
{
    Selection = KesClearLanguageSelection();
    int langId = 0;
    if (OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), langId))
        Selection = KesSingleLanguageSelection(win::DWORD(langId));
    if (Selection.Main == 0)
        Selection = KesSingleLanguageSelection(KesGetInstallLangID());
    if (Selection.Main == 0)
        Selection = KesSingleLanguageSelection(OstGetUserLanguageKey());
    if (Selection.Main == KesTwoLanguageId)
        KesReadMultiLanguage(Selection);
}

void KesGetLanguageSettingsKey(const TLxLanguageSelection& Selection, QString& Key)
{
    QString id = QStringLiteral("%1").arg(Selection.Main & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
    if (KesIsCustomLangId(Selection.Main))
        id = QStringLiteral("F009");
    Key = KesViewerRegKey + QLatin1Char('\\') + id;
}

void KesGetRunningKey(win::HWND Window, QString& Key)
{
    Key.clear();
    win::DWORD pid = 0;
    if (!win::IsWindow(Window) || win::GetWindowThreadProcessId(Window, &pid) == 0 || pid == 0)
        return;
    Key = KesViewerRegKey + QStringLiteral("\\Running\\") +
          QStringLiteral("%1").arg(pid, 8, 16, QLatin1Char('0')).toUpper();
}

bool KesReadRunningLanguage(win::HWND Window, TLxLanguageSelection& Selection, bool& EngToolMode)
{
    EngToolMode = false;
    QString key;
    KesGetRunningKey(Window, key);
    if (key.isEmpty())
        return false;
    int mode = 0;
    if (OstRegReadInteger(win::HKEY_CURRENT_USER, key, QStringLiteral("EngToolMode"), mode))
        EngToolMode = mode != 0;
    QString text;
    if (!OstRegReadString(win::HKEY_CURRENT_USER, key, QStringLiteral("MultiLangID"), text))
        return false;
    const TLxLanguageSelection defaults = Selection;
    KesTextToLanguageSelectionDef(text, Selection, defaults);
    return true;
}

bool KesSelectFontFromList(const QString& FontName, const QString& NameList, const QString& SizeList,
                           TOstFontRec& Font)
{
    if (FontName.isEmpty())
        return false;
    const QStringList names = NameList.split(QLatin1Char(';'));
    const QStringList sizes = SizeList.split(QLatin1Char(';'));
    QString size;
    for (int i = 0; i < names.size(); ++i) {
        if (i < sizes.size())
            size = sizes.at(i).trimmed();
        const QString name = names.at(i).trimmed();
        if (name.compare(FontName, Qt::CaseInsensitive) != 0)
            continue;
        Font.Name = name;
        if (!size.isEmpty()) {
            bool ok = false;
            const int value = size.toInt(&ok);
            Font.Size = ok ? value : 11;
        }
        return true;
    }
    return false;
}

namespace {

bool ReadStoredFont(const QString& Key, const QString& NameValue, const QString& CharsetValue,
                    const QString& SizeValue, TOstFontRec& Font, const QString& NameList, const QString& SizeList)
{
    QString name;
    if (Key.isEmpty() || !OstRegReadString(win::HKEY_CURRENT_USER, Key, NameValue, name))
        return false;
    if (!NameList.isEmpty()) {
        const QString list = QLatin1Char(';') + NameList.toUpper() + QLatin1Char(';');
        if (list.contains(QLatin1Char(';') + name.toUpper() + QLatin1Char(';')))
            return KesSelectFontFromList(name, NameList, SizeList, Font);
    }
    Font.Name = name;
    int value = 0;
    if (OstRegReadInteger(win::HKEY_CURRENT_USER, Key, CharsetValue, value))
        Font.Charset = win::BYTE(value & 0xFF);
    if (OstRegReadInteger(win::HKEY_CURRENT_USER, Key, SizeValue, value) && value >= 1 && value <= 29)
        Font.Size = value;
    return true;
}

} // namespace

bool KesReadUserFont(const TLxLanguageSelection& Selection, TOstFontRec& Font, const QString& NameList,
                     const QString& SizeList)
{
    QString key;
    KesGetLanguageSettingsKey(Selection, key);
    return ReadStoredFont(key, QStringLiteral("UserFontName"), QStringLiteral("UserFontCharset"),
                          QStringLiteral("UserFontSize"), Font, NameList, SizeList);
}

bool KesReadRunningFont(win::HWND Window, TOstFontRec& Font, const QString& NameList, const QString& SizeList)
{
    QString key;
    KesGetRunningKey(Window, key);
    return ReadStoredFont(key, QStringLiteral("FontName"), QStringLiteral("FontCharset"), QStringLiteral("FontSize"),
                          Font, NameList, SizeList);
}

void KesReadServerURI(QString& URI)
{
    URI = ReadText(win::HKEY_CURRENT_USER, KesViewerRegKey + QStringLiteral("\\Server"), QStringLiteral("URI"));
}

void KesGetServerExePath(QString& Path)
{
    Path = KesGetProgramFolder() + QStringLiteral("lxserver");
}

bool KesIsServerRunning()
{
    return KesIsMutexRunning(KesLXServerClassName);
}

void KesSetServerWaits(int StartWaitMs, int StopWaitMs)
{
    serverStartWaitMs = StartWaitMs;
    serverStopWaitMs = StopWaitMs;
}

bool KesStartResidentProgram(const QString& Program, const QStringList& Arguments)
{
    win::ProcessStart start;
    start.program = Program;
    start.arguments = Arguments;
    start.workingFolder = OstExtractFileDir(Program);
    start.newProcessGroup = true;
    win::PROCESS_INFORMATION info;
    if (!win::CreateProcess(start, &info))
        return false;
    win::CloseHandle(info.hProcess);
    return true;
}

bool KesStartServer(bool NoWait)
{
    if (KesIsServerRunning())
        return true;
    QString program;
    KesGetServerExePath(program);
    if (!OstFileExists(program, 0))
        return false;
    const bool started = KesStartResidentProgram(program);
    if (!started || NoWait)
        return started;
    win::HWND window = 0;
    KesWaitWhile([&] { return (window = KesFindClassWindow(KesLXServerClassName)) == 0; }, serverStartWaitMs, 100);
    if (window)
        win::PostMessage(window, KesMsgLxServerMessage(), 1, 0);
    return started;
}

void KesStopServer(win::HWND ExceptWindow, bool Force)
{
    KesStopResidentServer(KesLXServerClassName, ExceptWindow, !Force, serverStopWaitMs);
}

void KesStopResidentServer(const QString& ClassName, win::HWND ExceptWindow, bool CheckViewers, int WaitMs)
{
    if (CheckViewers && KesFindFirstViewerWindow(ExceptWindow) != 0)
        return;
    if (!KesIsMutexRunning(ClassName))
        return;
    const win::HWND window = KesFindClassWindow(ClassName);
    if (window == 0)
        return;
    win::DWORD pid = 0;
    win::GetWindowThreadProcessId(window, &pid);
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    KesWaitWhile([&] { return win::IsWindow(window); }, WaitMs, 100);
    KesWaitWhile([&] { return pid != 0 && win::IsProcessAlive(pid); }, WaitMs, 100);
    if (win::IsWindow(window) || (pid != 0 && win::IsProcessAlive(pid))) {
        win::TerminateProcessById(pid, 0);
        OstDelayMilliseconds(100);
    }
}

bool KesWriteExchangeFile(const QString& FileName, const QStringList& Lines, win::BYTE RetryMode)
{
    if (OstFileExists(FileName, 0) && !OstDeleteFile(FileName, RetryMode))
        return false;
    TOstFileStream stream(FileName, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"));
    stream.SetCreateNew(true);
    if (!stream.Open(RetryMode))
        return false;
    bool ok = true;
    for (const QString& line : Lines) {
        stream.WriteLine(line);
        if (stream.GetLastError() != 0) {
            ok = false;
            break;
        }
    }
    stream.Close(true);
    return ok && stream.GetLastError() == 0;
}

bool KesReadExchangeFile(const QString& FileName, QStringList& Lines, win::BYTE RetryMode)
{
    Lines.clear();
    if (!OstFileExists(FileName, 0))
        return false;
    TOstFileStream stream(FileName, ostfmRead, ostfeUtf8Bom, QStringLiteral("\r\n"));
    stream.SetOwnFileOnly(true);
    if (!stream.Open(RetryMode))
        return false;
    QString line;
    while (!stream.GetEndOfFile() && stream.GetLastError() == 0) {
        // An empty read at the end is no line: the end of the file came first.
        if (stream.ReadLine(line) == 0 && stream.GetEndOfFile())
            break;
        Lines.append(line);
    }
    const bool ok = stream.GetLastError() == 0;
    stream.Close(false);
    return ok;
}

QString KesGetWindowProgramFile(win::HWND Window)
{
    win::DWORD pid = 0;
    if (!win::IsWindow(Window) || win::GetWindowThreadProcessId(Window, &pid) == 0 || pid == 0)
        return QString();
    return win::QueryFullProcessImageName(pid);
}
