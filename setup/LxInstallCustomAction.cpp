/*
 * Carries out the setup's install and uninstall actions: they close viewers, stop servers, check
 * versions and clear old data, and answer with a number in which 0 refuses. Programs are reached
 * through one session object kept in the context, which also holds answers given in advance. State
 * passes between actions through a registry value, small work files and mutexes: SilentInstall and
 * CheckInstall take the install mutex, and QueryUninstall reads it to tell an update from a real
 * removal. Clean-up goes by folder and file extension through KesCleanUpData, where the order of
 * the routines matters.
 */
#include "LxInstallCustomAction.h"

#include "LxFinalSetupSetter.h"
#include "kesLxSetupSupport.h"
#include "kesLxShortcut.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstStrUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolderFiles.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

using namespace win;

namespace {

const QString installCaption = QStringLiteral("Folvane Viewer - Install");
const QString uninstallCaption = QStringLiteral("Folvane Viewer - Uninstall");
const QString handOverKey = QStringLiteral("SOFTWARE\\HARVENKO\\Folvane ViewerTMP");
// The servers' copies that older versions kept in the data root.
const QStringList serverCopies = {QStringLiteral("lxserver"), QStringLiteral("lxdbsrv"), QStringLiteral("lxdatsrv"),
                                  QStringLiteral("ostsqldb.so"), QStringLiteral("ostgwf64")};
constexpr int serverPasses = 11;

void Log(const QString& Text)
{
    KesWriteInstallLog(Text);
}

QString Quoted(const QString& Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

TLxFovIOManager* IO()
{
    return KesGetIOManager();
}

QString DataRoot()
{
    return OstIncludeTrailingBackslash(IO()->GetDataRootFolder());
}

void Wait(int Milliseconds)
{
    OstDelayMilliseconds(KesSetupWaits().Scaled(Milliseconds));
}

// A message of the list, as the setup shows it: topmost, in front, owned by the window
// in front. Its answer.
int ShowMessage(const TKesMultiLangList& List, int Id, bool Uninstall, UINT Buttons, UINT Icon)
{
    // Ids 2000 and 3000 hold the two captions and have built-in texts to fall back on; the message
    // itself has none and comes out empty when the list lacks its Id.
    const QString caption = Uninstall ? KesGetMultiLangMessage(3000, uninstallCaption, List)
                                      : KesGetMultiLangMessage(2000, installCaption, List);
    const QString text = KesGetMultiLangMessage(Id, QString(), List);
    Log(QStringLiteral("Message %1 - ").arg(Id) + caption + QStringLiteral(" : ") + text);
    return MessageBox(GetForegroundWindow(), text, caption, Buttons | Icon | MB_TOPMOST | MB_SETFOREGROUND);
}

void StopThreeServers()
{
    LxCustomActionSession().StopServers();
}

bool DataServerRuns()
{
    bool running = false;
    const HWND window = LxCustomActionSession().DataServerWindow(running);
    return running || window != 0;
}

void CloseAllViewers()
{
    LxCustomActionSession().CloseViewers();
}

// The stale handle file of a service that does not run.
void DeleteStaleDataServerHandle()
{
    if (!DataServerRuns())
        KesGetDatShareSrvWindowHandle(true);
}

void DeleteFilesByExtension(const QString& Folder, const QStringList& Extensions, bool Tree)
{
    // A folder that is not configured arrives as empty text and must stop here, before a delimiter
    // is added and the delete gets a path that names no such folder.
    if (OstTrim(Folder).isEmpty())
        return;
    KesDeleteFolderFiles(OstIncludeTrailingBackslash(Folder), Extensions.join(QLatin1Char(';')), Tree, Tree);
}

// The files below Folder (this folder only without Tree) whose name holds Part, compared
// in upper case.
void DeleteFilesNamed(const QString& Folder, const QString& Part, bool Tree)
{
    if (OstTrim(Folder).isEmpty() || !OstDirectoryExists(Folder, 0))
        return;
    QList<TKesFolderEntry> entries;
    KesListFolderEntries(OstIncludeTrailingBackslash(Folder), Tree, entries);
    for (const TKesFolderEntry& entry : entries) {
        if (entry.Folder)
            continue;
        // The part may stand anywhere in the file name, so -F.otmp matches both a-f.OTMP and
        // a-F.otmp-wal. Folder names on the way are not compared.
        if (QFileInfo(entry.Path).fileName().toUpper().contains(Part.toUpper()))
            OstDeleteFile(entry.Path, 0);
    }
}

const QStringList journalExtensions = {QStringLiteral(".osql-journal"), QStringLiteral(".osql-shm"),
                                       QStringLiteral(".osql-wal"),     QStringLiteral(".otmp-journal"),
                                       QStringLiteral(".otmp-shm"),     QStringLiteral(".otmp-wal")};

QStringList Exts(const char* Text)
{
    return QString::fromLatin1(Text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// An absolute folder without "." or ".." parts, with a trailing delimiter; empty else.
QString PlainAbsoluteFolder(const QString& Folder)
{
    const QString folder = OstTrim(Folder);
    if (!folder.startsWith(QLatin1Char('/')))
        return QString();
    // /opt/v gives the rest opt/v and comes back as /opt/v/. An empty rest means the path was
    // refused, except for a single slash, which has no rest and is accepted as the root.
    const QString rest = KesPlainRelativePath(folder.mid(1));
    if (rest.isEmpty() && folder != QLatin1String("/"))
        return QString();
    return OstIncludeTrailingBackslash(QLatin1Char('/') + rest);
}

// The parent parts of a relative path under Base, deepest first, each removed when empty.
void RemoveEmptyParents(const QString& Base, const QString& RelativePath, const QString& Prefix)
{
    // For A/B/x.lnk this tries A/B and then A below Base; Base itself is never removed. A name
    // without a slash gives an empty start and no round.
    for (QString part = RelativePath.left(qMax(0, int(RelativePath.lastIndexOf(QLatin1Char('/'))))); !part.isEmpty();
         part = part.contains(QLatin1Char('/')) ? part.left(part.lastIndexOf(QLatin1Char('/'))) : QString()) {
        const QString dir = Base + part;
        // A folder that still holds something keeps its parents filled too, so the first one that
        // must stay ends the walk. A missing folder or a link ends it as well.
        if (!QFileInfo(dir).isDir() || QFileInfo(dir).isSymLink() || !QDir(dir).isEmpty())
            break;
        Log(Prefix + QStringLiteral(" - DeleteDir:") + dir);
        RemoveDirectory(dir);
    }
}

void WriteHandOver(const TLxCustomActionArgs& Args)
{
    KesWriteInstallHandOverFile(KesGetInstallHandOverFileName(), Args.Window, Args.SourceDir, Args.SupportDir,
                                Args.InstallDir, Args.DatabaseDir);
}

} // namespace

// ---- Context ----

TLxCustomActionContext& LxCustomActionContext()
{
    static TLxCustomActionContext context;
    return context;
}

TLxSetupSession& LxCustomActionSession()
{
    TLxCustomActionContext& context = LxCustomActionContext();
    // The session is made at the first need and kept, and one already placed in the context is
    // used as it is. An administrator gets the session-user kind, which is given this program's
    // path; an ordinary user gets the plain one.
    if (!context.Session)
        context.Session =
            OstIsUserAnAdmin() ? KesNewSessionUserSetupSession(OstGetExeFileName()) : KesNewUserSetupSession();
    return *context.Session;
}

// ---- Messages and hand-over ----

bool KesLoadMultiLangMessages(const QString& SupportFolder, const QString& Language, TKesMultiLangList& List)
{
    // Cleared first, so a failed load leaves an empty list and not the messages of an earlier one.
    List.clear();
    if (OstTrim(SupportFolder).isEmpty())
        return false;
    QFile file(OstIncludeTrailingBackslash(SupportFolder) + QStringLiteral("multilng.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(file.readAll());
    // A byte order mark left in front would hide the opening bracket of the first section.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QMap<QString, TKesMultiLangList> sections;
    QString first;
    QString current;
    bool inSection = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = OstTrim(line);
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // For [0409] the bracket closes at 5, so 4 characters are taken; without a closing
            // bracket the rest of the line is the name. Upper case makes the later look-up
            // independent of case.
            current = OstTrim(line.mid(1, close < 0 ? -1 : close - 1)).toUpper();
            if (!inSection)
                first = current;
            inSection = true;
            // Naming the section creates it, even when no message follows; the choice below
            // therefore tests for content as well. A section that appears twice is merged, and a
            // later message replaces an earlier one with the same number.
            sections[current];
            continue;
        }
        const qsizetype equal = line.indexOf(QLatin1Char('='));
        if (!inSection || equal <= 0)
            continue;
        bool ok = false;
        const int id = OstTrim(line.left(equal)).toInt(&ok);
        if (ok)
            sections[current].insert(id, OstTrim(line.mid(equal + 1)).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
    }
    const QString language = OstTrim(Language).toUpper();
    // A missing or empty section for the language falls back to the first section of the file, so
    // the user sees some language instead of none.
    if (sections.contains(language) && !sections.value(language).isEmpty())
        List = sections.value(language);
    else if (inSection)
        List = sections.value(first);
    return !List.isEmpty();
}

QString KesGetMultiLangMessage(int Id, const QString& Default, const TKesMultiLangList& List)
{
    const QString text = List.value(Id);
    return text.isEmpty() ? Default : text;
}

QString KesGetSetupLanguage(const QString& SupportFolder, bool UseHandOver)
{
    QString language;
    // The sources are tried in turn: the hand-over file or langcode.txt, then InstallLang in the
    // registry, then the registered language selection. A later one is asked only while the text
    // is still blank.
    if (UseHandOver) {
        KesReadInstallLangFile(language);
    } else if (!OstTrim(SupportFolder).isEmpty()) {
        QFile file(OstIncludeTrailingBackslash(SupportFolder) + QStringLiteral("langcode.txt"));
        if (file.open(QIODevice::ReadOnly))
            language = OstTrim(QString::fromLocal8Bit(file.readLine()));
    }
    if (OstTrim(language).isEmpty())
        OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang"), language);
    if (OstTrim(language).isEmpty()) {
        TLxLanguageSelection selection;
        KesReadRegLangID(selection);
        const DWORD id = selection.First ? selection.First : selection.Main;
        // The mask keeps the low 12 bits: 0x1409 becomes 0x409, while 0x0411 stays 0x411. First
        // goes before Main, and zero means that none is set.
        if (id != 0)
            language = KesLangIdToHex(id & 0xFFF, true);
    }
    return OstTrim(language);
}

QString KesGetInstallHandOverFileName()
{
    return OstGetTempFolder() + QStringLiteral("FolvaneViewer_Install.txt");
}

bool KesWriteInstallHandOverFile(const QString& FileName, HWND Window, const QString& Source, const QString& Support,
                                 const QString& Install, const QString& Database)
{
    const QString text = QStringLiteral("WINDOW=") +
                         QStringLiteral("%1").arg(qulonglong(Window), 8, 16, QLatin1Char('0')).toUpper() +
                         QStringLiteral("\r\nSOURCEDIR=") + Source + QStringLiteral("\r\nSUPPORTDIR=") + Support +
                         QStringLiteral("\r\nINSTALLDIR=") + Install + QStringLiteral("\r\nDATABASEDIR=") + Database +
                         QStringLiteral("\r\n");
    return KesWriteNewFile(FileName, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
}

bool KesIsFolderMovable(const QString& Folder)
{
    const QString folder = OstExcludeTrailingBackslash(Folder);
    // A missing folder cannot be in use and counts as movable, which also lets the retry loop in
    // QueryUninstall end.
    if (folder.isEmpty() || !OstDirectoryExists(folder, 0))
        return true;
    const QString moved = folder + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    // The test is a real rename to the same name with a time stamp behind it: if the system
    // refuses, the folder is taken to be in use.
    if (!MoveFileEx(folder, moved, 0))
        return false;
    // The old name has to come back, because the caller goes on with it; a failed try is followed
    // by a pause, up to three tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (MoveFileEx(moved, folder, 0))
            break;
        Wait(KesSetupWaits().StepMs);
    }
    return true;
}

// ---- Servers, shortcuts and program-menu folders ----

void DeleteServers(const QString& Folder)
{
    Log(QStringLiteral("DeleteServers - Start (") + Folder + QLatin1Char(')'));
    const QString folder = OstIncludeTrailingBackslash(Folder);
    const auto anyLeft = [&] {
        for (const QString& name : serverCopies)
            if (QFileInfo::exists(folder + name) || QFileInfo(folder + name).isSymLink())
                return true;
        return false;
    };
    const auto deleteAll = [&] {
        for (const QString& name : serverCopies)
            DeleteFile(folder + name);
    };
    // Servers are stopped anew in each round, so one that has come up again does not hold its
    // file. With 11 rounds and the last try below, the pauses add up to at most 1200 ms before
    // scaling.
    for (int pass = 0; pass < serverPasses; ++pass) {
        StopThreeServers();
        Wait(100);
        deleteAll();
        if (!anyLeft())
            break;
    }
    if (anyLeft()) {
        Wait(100);
        deleteAll();
    }
    // The login start of the page server; the page server listens on the loopback only,
    // so there is no firewall rule to take away.
    Log(QStringLiteral("DeleteServers - KesDeleteWinCurVerRun"));
    // The counterpart of the entry made in ServiceSecurity; it goes even when a copy could not be
    // deleted.
    KesDeleteWinCurVerRun(KesLxServerRunAppName);
    Log(QStringLiteral("DeleteServers - End"));
}

void KesRemoveShortcutEntry(const QString& Line, const QString& Prefix)
{
    // An entry reads base|relative and is a value name under the key that MakeShortcuts fills.
    // Without a bar the base stays empty and the entry is refused.
    const qsizetype bar = Line.indexOf(QLatin1Char('|'));
    const QString base = PlainAbsoluteFolder(bar < 0 ? QString() : Line.left(bar));
    const QString relative = bar < 0 ? QString() : Line.mid(bar + 1);
    const QString link = KesNormalizeLinkPath(relative);
    // Both halves come from the registry and end in a delete, so a base that is not absolute or a
    // path that fails the normalizing must stop here.
    if (base.isEmpty() || link.isEmpty()) {
        Log(Prefix + QStringLiteral(" - Refused:") + Line);
        return;
    }
    const QString file = base + link;
    Log(Prefix + QStringLiteral(" - DeleteFile:") + file);
    DeleteFile(file);
    DeleteOtherUserShortcut(relative);
    // Follows the delete, since a folder that held just this link is empty only now.
    RemoveEmptyParents(base, link, Prefix);
}

void RemoveShortcut()
{
    Log(QStringLiteral("RemoveShortcut - Start"));
    QStringList names;
    HKEY key = 0;
    QString name;
    // The names are gathered before the first entry is handled, so nothing the removal does can
    // shift the index of this enumeration.
    for (DWORD index = 0; OstRegEnumValueNames(HKEY_LOCAL_MACHINE, KesShortcutsRegKey, index, key, name); ++index)
        names << name;
    for (const QString& entry : names)
        KesRemoveShortcutEntry(entry, QStringLiteral("RemoveShortcut"));
    Log(QStringLiteral("RemoveShortcut - End"));
}

void KesRemoveStartupFolders(const QString& RelativePath)
{
    if (OstTrim(RelativePath).isEmpty())
        return;
    const QString path = KesPlainRelativePath(RelativePath);
    // At least one part must be the product's folder name, compared without case; a path such as
    // Tools/Other is refused, so a wrong registry value cannot clear foreign menu folders.
    bool own = false;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        own = own || part.compare(KesProductFolderName, Qt::CaseInsensitive) == 0;
    if (path.isEmpty() || !own) {
        Log(QStringLiteral("KesRemoveStartupFolders - Refused:") + RelativePath);
        return;
    }
    QString base;
    OstGetCommonProgramsFolder(base);
    base = PlainAbsoluteFolder(base);
    if (base.isEmpty())
        return;
    const QString folder = base + path;
    // A path of several parts is emptied with its tree; a single name is removed only when it is
    // already empty. The parents follow at the end if nothing else is in them.
    const QFileInfo info(folder);
    // The program-menu folder itself is cleared only below the product's folder name and
    // never through a link.
    if (path.contains(QLatin1Char('/')) && info.isDir() && !info.isSymLink())
        KesDeleteFolderFiles(OstIncludeTrailingBackslash(folder), QString(), true, true);
    else if (info.isDir() && !info.isSymLink() && QDir(folder).isEmpty())
        RemoveDirectory(folder);
    RemoveEmptyParents(base, path, QStringLiteral("KesRemoveStartupFolders"));
}

// ---- Clean-up routines ----

void KesCleanUpData(TLxCleanUp Routine)
{
    TLxFovIOManager* io = IO();
    const QString root = DataRoot();
    const QStringList downloadExts = Exts(".$$$ .dat .osql .ver .fdev .fol .folpk .xml .log .dlf .drq .pdf");
    const QStringList databaseExts = Exts(".$$$ .dat .oxml .osql .ver .fdev .$wlck .osql-journal .osql-shm .osql-wal "
                                          ".otmp-journal .otmp-shm .otmp-wal .otmp .log .pdf");
    switch (Routine) {
    case lcuTemp:
        DeleteFilesByExtension(io->GetRequestUpdateDBFolder(),
                               Exts(".txt .dat .$$$ .w$$ .r$$ .e$$ .osql .$wlck .osql-journal .osql-shm .osql-wal "
                                    ".otmp-journal .otmp-shm .otmp-wal .otmp"),
                               false);
        DeleteFilesByExtension(io->GetTempFolder(), Exts(".txt .dat .$$$ .w$$ .r$$ .e$$"), false);
        break;
    case lcuDataRoot:
        DeleteFilesByExtension(root, Exts(".$$$ .ico .dat"), false);
        break;
    case lcuDatabases:
        // This pass goes by part of the name and so catches endings that the extension list lacks,
        // such as x-F.otmp1. In the data root's database folder it stays at the top level.
        DeleteFilesNamed(io->GetDataShareDatabaseFolder(), QStringLiteral("-F.otmp"), true);
        DeleteFilesByExtension(io->GetDataShareDatabaseFolder(), databaseExts, true);
        DeleteFilesNamed(io->GetDataRootDatabaseFolder(), QStringLiteral("-F.otmp"), false);
        DeleteFilesByExtension(io->GetDataRootDatabaseFolder(), databaseExts, true);
        break;
    case lcuDownloadTemp:
        DeleteFilesByExtension(io->GetDownloadTempFolder(), downloadExts, true);
        break;
    case lcuDownload:
        DeleteFilesByExtension(io->GetDownloadFolder(), downloadExts, true);
        break;
    case lcuUpdate:
        DeleteFilesByExtension(io->GetUpdateFolder(), Exts(".$$$ .exe .xml .dat .log .ver .lng .msi .mst"), true);
        break;
    case lcuPrintTemp:
        DeleteFilesByExtension(io->GetPrintTempFolder(), Exts(".$$$ .wmf .dat .html .tmp .emf .bmp .log"), true);
        break;
    case lcuImpExpTemp:
        DeleteFilesByExtension(io->GetImpExpTempFolder(),
                               Exts(".$$$ .oxml .osql .ver .fdev .log .xml .bmp .memo .dat .fol .folpk .pdf"), true);
        break;
    case lcuUsers: {
        const QString users = io->GetUsersFolder();
        // An empty path would make QDir list the current directory, so it must be stopped here.
        if (OstTrim(users).isEmpty() || !OstDirectoryExists(users, 0))
            break;
        // Each user's folder; a link in their place stands for something elsewhere.
        const QFileInfoList folders = QDir(users).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo& folder : folders) {
            if (folder.isSymLink())
                continue;
            const QString path = OstIncludeTrailingBackslash(folder.filePath());
            QList<TKesFolderEntry> below;
            KesListFolderEntries(path, true, below);
            for (const TKesFolderEntry& file : below)
                if (!file.Folder && QFileInfo(file.Path).fileName().compare(QLatin1String("install.txt"),
                                                                            Qt::CaseInsensitive) == 0)
                    OstDeleteFile(file.Path, 0);
            DeleteFilesByExtension(path, Exts(".$$$ .xml .bmp .memo .dat .log .txt"), true);
        }
        OstRemoveDirectory(OstExcludeTrailingBackslash(users), 0);
        break;
    }
    case lcuShare: {
        // The refer file has to exist and load before the share's folders are asked for; otherwise
        // nothing is deleted, not even in the data root. A caller that also deletes the refer file
        // must do so after this routine.
        if (!OstFileExists(io->GetReferFileName(), 0) || !io->LoadReferFile(0))
            break;
        const QStringList work = Exts(".$$$ .w$$ .r$$ .e$$");
        DeleteFilesByExtension(io->GetSyncConfFolder(), Exts(".upd .$$$ .w$$ .r$$ .e$$ .dat .icf"), true);
        DeleteFilesByExtension(io->GetTaskDataFolder(),
                               Exts(".tsk .oxml .osql .ver .fdev .log .xml .bmp .memo .dat .fol .folpk") + work +
                                   journalExtensions + Exts(".otmp"),
                               true);
        DeleteFilesByExtension(io->GetDataShareFolder(),
                               Exts(".tsk .upd .req .lck .oxml .osql .ver .fdev .log .xml .bmp .memo .dat .fol .folpk "
                                    ".pdf") +
                                   work + journalExtensions,
                               true);
        DeleteFilesByExtension(root,
                               Exts(".txt .tsk .upd .req .lck .oxml .osql .ver .fdev .log .xml .bmp .memo .dat .fol "
                                    ".folpk .pdf") +
                                   work,
                               true);
        break;
    }
    }
}

// ---- The actions ----

int StartUnlock(const TLxCustomActionArgs& Args)
{
    // The watchdog only ended hanging firewall steps, which do not exist here.
    Q_UNUSED(Args);
    return 1;
}

int StartInstall(const TLxCustomActionArgs& Args)
{
    KesSetInstalledState(0);
    WriteHandOver(Args);
    return 1;
}

int SetInstallPath(const TLxCustomActionArgs& Args)
{
    Q_UNUSED(Args);
    Log(QStringLiteral("SetInstallPath - Start"));
    DeleteStaleDataServerHandle();
    KesCreateSetupMutex();
    QString appMain;
    OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), appMain);
    QString folder;
    // An installed viewer keeps its place: AppMain /opt/v/lxreader gives /opt/v. If that file is
    // gone, the program files folder is used, and without that value the folder of the running
    // program.
    if (!OstTrim(appMain).isEmpty() && OstFileExists(appMain, 0)) {
        folder = OstExtractFileDir(appMain);
    } else {
        QString programs;
        OstRegReadString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                         QStringLiteral("ProgramFilesDir"), programs);
        folder = OstTrim(programs).isEmpty()
                     ? OstExcludeTrailingBackslash(KesGetProgramFolder())
                     : OstIncludeTrailingBackslash(programs) + QStringLiteral("PELTRON/Folvane Viewer");
    }
    // The chosen folder is handed on through this value in the user's hive; SilentInstall writes
    // the same one when silent.txt names a folder.
    OstRegWriteString(HKEY_CURRENT_USER, KesSetupHandOverKey, QStringLiteral("InstallPath"), folder, true);
    Log(QStringLiteral("SetInstallPath - End"));
    return 1;
}

int CloseViewer(const TLxCustomActionArgs& Args)
{
    Log(QStringLiteral("CloseViewer - Start (ASupportDir=") + Args.SupportDir + QLatin1Char(')'));
    CloseAllViewers();
    Wait(100);
    StopThreeServers();
    Wait(100);
    DeleteServers(DataRoot());
    if (!OstTrim(Args.SupportDir).isEmpty()) {
        const QString source = OstIncludeTrailingBackslash(Args.SupportDir) + QStringLiteral("langcode.txt");
        QString target;
        KesGetLangCodeFileName(target);
        // Without a langcode.txt in the support folder an earlier language file stays as it is.
        // The old target is deleted first, so the copy creates a new file.
        if (OstFileExists(source, 0)) {
            KesForceDataFolder(OstExtractFileDir(target), false, 0);
            OstDeleteFile(target, 0);
            OstCopyFileSimple(source, target, true, 0);
            Log(QStringLiteral("Copy Language ") + Quoted(source) + QStringLiteral("->") + Quoted(target));
        }
    }
    Log(QStringLiteral("CloseViewer - End"));
    return 1;
}

int SilentInstall(const TLxCustomActionArgs& Args)
{
    Log(QStringLiteral("SilentInstall - Start"));
    DeleteStaleDataServerHandle();
    KesCreateSetupMutex();
    CloseAllViewers();
    Wait(100);
    bool brokenUpdate = false;
    // Under the updater the language is not chosen anew: the installed one is written to the
    // language file for the steps that follow. Otherwise the file is read just for the log.
    if (KesIsUpdaterRunning()) {
        QString language;
        OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang"), language);
        if (!OstTrim(language).isEmpty()) {
            QString file;
            const bool written = KesWriteInstallLangFile(language, file);
            Log(QStringLiteral("SilentInstall - Update ") +
                (written ? QStringLiteral("Success") : QStringLiteral("Error")) + QStringLiteral(" Mode. LanguageFile(") +
                file + QStringLiteral(") Language=") + language);
        } else {
            Log(QStringLiteral("SilentInstall - Update Error Mode. NoUpdate Language"));
        }
        // An update that stopped half-way left its process file behind.
        brokenUpdate = OstFileExists(IO()->GetUpdProcFileName(), 0);
    } else {
        QString language;
        KesReadInstallLangFile(language);
        Log(QStringLiteral("SilentInstall - Normal Mode. Language=") + language);
    }
    StopThreeServers();
    Wait(100);
    DeleteServers(DataRoot());
    Wait(100);
    QString regPath;
    // silent.txt carries the install folder of a silent setup. It is deleted right after reading,
    // so a later run does not pick up an old path.
    KesReadInstallWorkFile(QStringLiteral("silent.txt"), regPath);
    regPath = OstTrim(regPath);
    KesDeleteInstallWorkFile(QStringLiteral("silent.txt"));
    if (!regPath.isEmpty()) {
        Log(QStringLiteral("SilentInstall - RegPath=") + regPath);
        OstRegWriteString(HKEY_CURRENT_USER, KesSetupHandOverKey, QStringLiteral("InstallPath"), regPath, true);
    } else {
        // Without a given path the folder is found as in SetInstallPath; regPath stays empty, and
        // the folder removal further down then does nothing.
        SetInstallPath(Args);
    }
    // QueryUninstall takes a removal as part of an update while this mutex is held and then leaves
    // the user data alone, so it must exist before the old version is removed.
    KesCreateInstallMutex();
    if (brokenUpdate) {
        Log(QStringLiteral("SilentInstall - All Delete Database."));
        KesSetInstalledState(0);
        // lcuUpdate is left out: this branch runs only under the updater, whose folder stays.
        // lcuShare comes ahead of the refer file's deletion, as it depends on that file.
        for (const TLxCleanUp routine : {lcuDownloadTemp, lcuDownload, lcuPrintTemp, lcuImpExpTemp, lcuTemp, lcuDataRoot,
                                         lcuDatabases, lcuUsers, lcuShare})
            KesCleanUpData(routine);
        OstDeleteFile(IO()->GetReferFileName(), 0);
        const QString folder = PlainAbsoluteFolder(regPath);
        if (!folder.isEmpty()) {
            OstRemoveDirectory(OstExcludeTrailingBackslash(folder), 0);
            OstRemoveDirectory(OstExtractFileDir(OstExcludeTrailingBackslash(folder)), 0);
        }
    }
    Log(QStringLiteral("SilentInstall - End"));
    return 1;
}

int CheckInstall(const TLxCustomActionArgs& Args)
{
    const TLxCustomActionContext& context = LxCustomActionContext();
    Log(QStringLiteral("CheckInstall - Start"));
    KesCreateSetupMutex();
    const QString language = KesGetSetupLanguage(Args.SupportDir, true);
    Log(QStringLiteral("CheckInstall - Install Language ") + Quoted(language) + QStringLiteral(" - SupportDir=") +
        Args.SupportDir);
    TKesMultiLangList list;
    KesLoadMultiLangMessages(Args.SupportDir, language, list);
    // 0 refuses the setup, 1 lets it go on, and 2 marks a reinstall or comparison code 3.
    int result = 0;
    const auto refuse = [&](int Id, UINT Icon) {
        ShowMessage(list, Id, false, MB_OK, Icon);
        Log(QStringLiteral("CheckInstall - End : ") + KesGetMultiLangMessage(Id, QString(), list));
        result = 0;
    };
    QString newVersion;
    KesReadVersionFile(Args.SupportDir, newVersion);
    bool decided = false;
    if (newVersion.isEmpty()) {
        refuse(1000, MB_ICONERROR);
        decided = true;
    } else if (!KesIsInstallAdministrator()) {
        refuse(1002, MB_ICONWARNING);
        decided = true;
    }
    if (!decided) {
        TLxSetupSession& session = LxCustomActionSession();
        // The question gives the user a chance to close the programs. After OK the state is looked
        // up again below, and whatever still runs then ends the setup with its own message.
        if (session.IsViewerOpen() || DataServerRuns()) {
            if (ShowMessage(list, 1003, false, MB_OKCANCEL, MB_ICONWARNING) == IDCANCEL) {
                Log(QStringLiteral("CheckInstall - Cancel : ") + KesGetMultiLangMessage(1003, QString(), list));
                result = 0;
                decided = true;
            }
        }
        if (!decided && session.IsViewerOpen()) {
            refuse(1001, MB_ICONWARNING);
            decided = true;
        } else if (!decided && DataServerRuns()) {
            refuse(3003, MB_ICONWARNING);
            decided = true;
        }
    }
    if (!decided) {
        QString installed;
        if (context.InstalledVersionGiven)
            installed = OstTrim(context.InstalledVersion);
        else
            KesFindUninstallVersion(installed);
        QString install;
        // The Install value replaces the version found, but only when one was found: a value left
        // in the registry by itself does not make the product installed.
        if (!installed.isEmpty() &&
            OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), install) &&
            !OstTrim(install).isEmpty())
            installed = OstTrim(install);
        Log(QStringLiteral("CheckInstall - Version New=") + Quoted(newVersion) + QStringLiteral(" Installed=") +
            Quoted(installed));
        // The same version passes only as a reinstall, codes 1 and 2 are refused with their own
        // messages, and codes outside 0 to 3 lead to 1.
        switch (KesCompareVersionText(newVersion, installed)) {
        case 0:
            if (context.Reinstall) {
                Log(QStringLiteral("CheckInstall - Reinstall"));
                result = 2;
            } else {
                refuse(2001, MB_ICONINFORMATION);
            }
            break;
        case 1: refuse(2002, MB_ICONINFORMATION); break;
        case 2: refuse(2003, MB_ICONINFORMATION); break;
        case 3: result = 2; break;
        default: result = 1; break;
        }
    }
    if (result == 0) {
        KesDeleteInstallLangFile();
    } else {
        StopThreeServers();
        // From here on a removal of the installed version counts as part of this setup, as
        // QueryUninstall checks the mutex.
        KesCreateInstallMutex();
        // Only the lists themselves: regular files directly in the download folder,
        // never what a link there points to nor what its sub-folders hold.
        const QString download = IO()->GetDownloadFolder();
        QList<TKesFolderEntry> entries;
        if (OstDirectoryExists(download, 0))
            KesListFolderEntries(OstIncludeTrailingBackslash(download), false, entries);
        for (const TKesFolderEntry& entry : entries) {
            const QFileInfo info(entry.Path);
            if (!entry.Folder && info.isFile() && !info.isSymLink() &&
                info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
                OstDeleteFile(entry.Path, 0);
        }
        Log(QStringLiteral("CheckInstall - End"));
    }
    return result;
}

// Returns 0 when refused, 1 for a removal within an update and 3 for a full one.
int QueryUninstall(const TLxCustomActionArgs& Args)
{
    const TLxCustomActionContext& context = LxCustomActionContext();
    Log(QStringLiteral("QueryUninstall - Start"));
    KesCreateSetupMutex();
    KesDeleteVersionFile();
    // Removed at the start, so a file from an earlier removal cannot be taken for this one's; the
    // update branch writes no new one.
    KesDeleteInstallWorkFile(QStringLiteral("uninsted.txt"));
    StopThreeServers();
    KesDeleteUnlockFile();
    QString startupPath;
    OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstStartup"), startupPath);
    // An update takes away the old server copies, shortcuts and menu folders, but asks nothing and
    // keeps the user data.
    if (KesIsInstallMutexHeld() || context.UpdateRemoval) {
        CloseAllViewers();
        Wait(100);
        DeleteServers(DataRoot());
        RemoveShortcut();
        KesRemoveStartupFolders(startupPath);
        Log(QStringLiteral("QueryUninstall - End : QueryLockedUpdateUninstall"));
        return 1;
    }
    const QString language = KesGetSetupLanguage(Args.SupportDir, false);
    Log(QStringLiteral("QueryUninstall - Language ") + Quoted(language) + QStringLiteral(" - ") + Args.SupportDir);
    TKesMultiLangList list;
    KesLoadMultiLangMessages(Args.SupportDir, language, list);
    // The servers were told to stop above; one that still runs refuses the removal before any user
    // data is touched.
    if (DataServerRuns()) {
        Log(QStringLiteral("QueryUninstall - Error ... KesIsExecutedDatShareSrv"));
        ShowMessage(list, 3003, true, MB_OK, MB_ICONWARNING);
        return 0;
    }
    KesSaveDataServerWindowHandle(0);
    // Data is deleted only on a clear Yes, given in advance through the context or in the box,
    // where No is the default button. When the data version is not supported, the question is left
    // out and the data stays.
    bool deleteData = false;
    if (IO()->IsDataVersionSupported(0)) {
        if (context.UserDataAnswer != 0) {
            deleteData = context.UserDataAnswer == IDYES;
            Log(QStringLiteral("QueryUninstall - DeleteData by the removal: ") +
                (deleteData ? QStringLiteral("Yes") : QStringLiteral("No")));
        } else {
            deleteData = ShowMessage(list, 3001, true, MB_YESNO | MB_DEFBUTTON2, MB_ICONQUESTION) == IDYES;
        }
    }
    // Three fields parted by the character 0x03: the caption, message 3002 and the startup path.
    // The texts are looked up now, in the chosen language, so the reader of the file needs no
    // message list.
    KesWriteInstallWorkFile(QStringLiteral("uninsted.txt"),
                            QChar(0xFEFF) + KesGetMultiLangMessage(3000, uninstallCaption, list) + QChar(0x03) +
                                KesGetMultiLangMessage(3002, QString(), list) + QChar(0x03) + startupPath);
    CloseAllViewers();
    Wait(100);
    if (deleteData) {
        const QString pdf = IO()->GetDataSharePdfFolder();
        // Runs until the folder can be renamed, which is taken to show that it is not in use. An
        // answer other than Retry gives up the deletion of the data, while the removal of the
        // program goes on.
        while (!KesIsFolderMovable(pdf)) {
            // Without a user to close the programs, Cancel is the answer that ends.
            if (ShowMessage(list, 3004, true, MB_RETRYCANCEL | MB_DEFBUTTON2, MB_ICONINFORMATION) != IDRETRY) {
                ShowMessage(list, 3005, true, MB_OK, MB_ICONINFORMATION);
                deleteData = false;
                break;
            }
        }
    }
    DeleteServers(DataRoot());
    for (const TLxCleanUp routine : {lcuDownloadTemp, lcuDownload, lcuPrintTemp, lcuImpExpTemp, lcuUpdate})
        KesCleanUpData(routine);
    OstRegDeleteKey(HKEY_LOCAL_MACHINE, handOverKey, true);
    KesCleanUpData(lcuTemp);
    if (deleteData) {
        Log(QStringLiteral("QueryUninstall - Delete User Data"));
        KesCleanUpData(lcuDataRoot);
        if (!OstTrim(IO()->GetDataRootFolder()).isEmpty()) {
            for (const TLxCleanUp routine : {lcuDownloadTemp, lcuDownload, lcuPrintTemp, lcuImpExpTemp, lcuUpdate,
                                             lcuDatabases, lcuUsers, lcuShare})
                KesCleanUpData(routine);
            const QString root = OstExcludeTrailingBackslash(IO()->GetDataRootFolder());
            OstRemoveDirectory(root, 0);
            OstRemoveDirectory(OstExtractFileDir(root), 0);
        }
        KesDeleteViewerUserKey(true);
    }
    WriteHandOver(Args);
    KesSetInstalledState(0);
    // The links go first, because a menu folder of a single name is removed only when it is empty.
    RemoveShortcut();
    KesRemoveStartupFolders(startupPath);
    Log(QStringLiteral("QueryUninstall - End"));
    return 3;
}
