/*
 * Finishes an installation once the program files are there. DoConvertAction settles the language,
 * then runs shortcuts, removal of old server copies, autostart entry and user data merge in that
 * order; a step that returns false is logged and the next one still runs. GetLangMessage supplies
 * the lines that MakeShortcuts turns into registry values before UpdateShortcut calls
 * MakeShortcut. The free functions delete old server copies for MakeSystemDatabase and set access
 * rights, with KesUpdateACLDatabaseFolder as the entry to the walk over the data trees.
 */
#include "LxFinalSetupSetter.h"

#include "LxUserDataMergeControl.h"
#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstRegUtl.h"
#include "OstSecUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"
#include "kesLxSetupSupport.h"
#include "kesLxShortcut.h"

#include "WinRoots.h"

#include <QDir>
#include <QFileInfo>

using namespace win;

namespace {

constexpr std::int64_t logLimit = 20480000;
constexpr DWORD fullAccess = 0x1F01FF;
constexpr DWORD readExecute = 0x200A9;
const QString authenticatedUsers = QStringLiteral("S-1-5-11");
const QString everyone = QStringLiteral("S-1-1-0");

// Older versions copied these into the data root, a folder every user may write.
const QStringList serverFiles = {QStringLiteral("lxserver"), QStringLiteral("ostsqldb.so"), QStringLiteral("lxdbsrv"),
                                 QStringLiteral("lxdatsrv"), QStringLiteral("lxserver.exe"), QStringLiteral("ostsqldb.dll"),
                                 QStringLiteral("lxdbsrv.exe"), QStringLiteral("lxdatsrv.exe")};

QString Quoted(const QString& Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

QString DataRoot()
{
    return OstIncludeTrailingBackslash(KesGetIOManager()->GetDataRootFolder());
}

} // namespace

// The log is named after the running program, so setup.exe writes setup.log. The name must be set
// before the wait below, which may log.
TLxFinalSetupSetter::TLxFinalSetupSetter(HWND OwnerWindow, const QString& InstallFolder, HWND ProgressWindow)
    : FOwnerWindow(OwnerWindow), FProgressWindow(ProgressWindow),
      FInstallFolder(OstIncludeTrailingBackslash(InstallFolder))
{
    const QString program = QFileInfo(OstGetExeFileName()).completeBaseName();
    FLogFile = KesGetIOManager()->GetLogsFolder() + (program.isEmpty() ? QStringLiteral("lxinstal") : program) +
               QStringLiteral(".log");
    const QString viewer = FInstallFolder + QStringLiteral("lxreader");
    const TKesSetupWaits& waits = KesSetupWaits();
    // The count adds up the pauses, not the clock. A viewer that does not turn up in time is
    // logged, and construction still succeeds.
    for (int waited = 0; !OstFileExists(viewer, 0) && waited < waits.Scaled(60000); waited += waits.Scaled(waits.StepMs))
        OstDelayMilliseconds(waits.Scaled(waits.StepMs));
    if (!OstFileExists(viewer, 0))
        Log(QStringLiteral("FinalSetupSetter - Create[NotExists]: ") + viewer);
}

void TLxFinalSetupSetter::Log(const QString& Text)
{
    OstWriteLog(Text, FLogFile, true, false, logLimit);
    KesWriteInstallLog(Text);
}

void TLxFinalSetupSetter::Progress(int PerMille)
{
    if (FProgressWindow)
        KesSendProgressRatio(FProgressWindow, false, PerMille, 1000);
}

bool TLxFinalSetupSetter::DoConvertAction()
{
    Progress(0);
    Log(QStringLiteral("FinalSetupSetter - Start"));
    // The steps write to HKEY_LOCAL_MACHINE and shared folders, which an ordinary user may not, so
    // they are skipped as a whole. The result is still true.
    if (!KesIsInstallAdministrator()) {
        Log(QStringLiteral("FinalSetupSetter - Normal User ... Error"));
    } else {
        Log(QStringLiteral("FinalSetupSetter - Administrator User"));
        QString language;
        KesReadInstallLangFile(language);
        // A language handed over by the setup wins and is stored; without one, the registry value
        // is used. It may stay empty, and GetLangMessage then looks further.
        if (!language.isEmpty())
            KesWriteInstallLanguage(language, true);
        else
            OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang"), language);
        // The language hand-over must go on both ways out, or a later setup could find this run's
        // language; hence the removal in the handler as well as after the block.
        try {
            Progress(100);
            if (!MakeShortcuts(language))
                Log(QStringLiteral("MakeShortcuts - Error"));
            Progress(300);
            if (!UpdateShortcut())
                Log(QStringLiteral("UpdateShortcut - Error"));
            Progress(500);
            if (!MakeSystemDatabase(FInstallFolder, language))
                Log(QStringLiteral("MakeSystemDatabase - Error"));
            Progress(700);
            if (!ServiceSecurity(FOwnerWindow, language))
                Log(QStringLiteral("ServiceSecurity - Error"));
            Progress(999);
            if (!UpdateUserCommonData(FInstallFolder, FLogFile))
                Log(QStringLiteral("UpdateUserCommonData - Error"));
            Progress(1000);
        } catch (...) {
            DeleteSetupEnvironment();
            throw;
        }
        DeleteSetupEnvironment();
    }
    Log(QStringLiteral("FinalSetupSetter - End"));
    return true;
}

// Text comes back empty when the table is missing or cannot be loaded, when no language is found,
// or when the key has no text.
void TLxFinalSetupSetter::GetLangMessage(const QString& Language, const QString& Key, QString& Text, bool Multi)
{
    Text.clear();
    const QString table = FInstallFolder + QStringLiteral("lxsetup.dat");
    Log(QStringLiteral("GetLangMessage - Start (") + table + QStringLiteral(") ") + Quoted(Key));
    if (OstFileExists(table, 0)) {
        QString language = Language;
        // The language is sought in the argument, then in the language code file, then in the
        // install language ID turned to hex.
        if (language.isEmpty()) {
            QString file;
            KesGetLangCodeFileName(file);
            QFile in(file);
            if (in.open(QIODevice::ReadOnly))
                language = QString::fromLocal8Bit(in.readAll()).trimmed();
            Log(QStringLiteral("GetLangMessage - Install LangCode (") + file + QLatin1Char('=') + language +
                QLatin1Char(')'));
        } else {
            Log(QStringLiteral("GetLangMessage - Install InstallLang ") + Quoted(language));
        }
        if (language.isEmpty()) {
            language = KesLangIdToHex(KesGetInstallLangID(), false);
            Log(QStringLiteral("GetLangMessage - KesReadLocalRegLangID (") + language + QLatin1Char(')'));
        }
        TOstExtLanguage texts;
        if (!language.isEmpty() && texts.LoadFromFile(table, false)) {
            Log(QStringLiteral("GetLangMessage - LoadLanguage (") + table + QLatin1Char(')'));
            // A text for the language goes before the common one: with key SHORTCUTS1 and language
            // 409, SHORTCUTS1_409 is tried first and SHORTCUTS1 if that is empty.
            const auto text = [&](const QString& Name) {
                const QString own = texts.GetText(Name + QLatin1Char('_') + language);
                return own.isEmpty() ? texts.GetText(Name) : own;
            };
            if (Multi) {
                QStringList lines;
                for (int n = 1; n <= 256; ++n) {
                    const QString line = text(Key + QString::number(n));
                    if (line.isEmpty())
                        break;
                    lines.append(line);
                }
                Text = lines.join(QLatin1Char('\r'));
            } else {
                Text = text(Key);
            }
        }
    }
    Log(QStringLiteral("GetLangMessage - End (") + Text + QLatin1Char(')'));
}

// True when at least one entry reached the registry, so an empty list counts as a failure and a
// single failed write does not.
bool TLxFinalSetupSetter::MakeShortcuts(const QString& Language)
{
    Log(QStringLiteral("MakeShortcuts - Start"));
    const QString root = DataRoot();
    KesForceDataFolder(root, false, 2);
    OstGrantDefaultFolderAccess(root);
    Log(QStringLiteral("FinalInstalled - LangCode=") + Quoted(Language));
    Log(QStringLiteral("FinalInstalled - Shortcuts Start"));
    QString list;
    GetLangMessage(Language, QStringLiteral("SHORTCUTS"), list, true);
    QString desktop;
    QString programs;
    OstGetCommonDesktopFolder(desktop);
    OstGetCommonProgramsFolder(programs);
    bool result = false;
    for (const QString& line : list.split(QLatin1Char('\r'), Qt::SkipEmptyParts)) {
        // The first equals sign parts name from data, so the data may hold more of them. A line
        // without one, or with nothing before it, is skipped.
        const qsizetype equal = line.indexOf(QLatin1Char('='));
        if (equal <= 0)
            continue;
        QString name = line.left(equal);
        QString data = line.mid(equal + 1);
        // RemoveShortcut later reads these value names back to find what to delete, so their form,
        // a base folder and a relative path with a bar between, must stay in step with
        // KesRemoveShortcutEntry.
        name.replace(QStringLiteral("[DesktopFolder]"), desktop).replace(QStringLiteral("[ProgramMenuFolder]"), programs);
        data.replace(QStringLiteral("[INSTALLDIR]"), FInstallFolder);
        if (OstRegWriteString(HKEY_LOCAL_MACHINE, KesShortcutsRegKey, name, data))
            result = true;
        Log(QStringLiteral("FinalInstalled - Shortcuts ") + Quoted(name) + QLatin1Char('=') + Quoted(data));
    }
    OstRegFlushKey(HKEY_LOCAL_MACHINE);
    Log(QStringLiteral("MakeShortcuts - End"));
    return result;
}

bool TLxFinalSetupSetter::UpdateShortcut()
{
    Log(QStringLiteral("UpdateShortcut - Start"));
    const bool result = MakeShortcut();
    const QString key =
        QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileAssociation\\NoStartPageAppUserModelIDs");
    OstRegWriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("HARVENKO.FolvaneViewer.Help"), QString(), true);
    Log(QStringLiteral("UpdateShortcut - End"));
    return result;
}

bool TLxFinalSetupSetter::MakeSystemDatabase(const QString& InstallFolder, const QString& Language)
{
    Q_UNUSED(Language);
    Log(QStringLiteral("MakeSystemDatabase - Start"));
    OstSetDefaultLogFile(FLogFile);
    Log(QStringLiteral("MakeSystemDatabase - DeleteUnlock"));
    KesDeleteUnlockFile();
    const QString source = InstallFolder.isEmpty() ? KesGetProgramFolder() : InstallFolder;
    Log(QStringLiteral("MakeSystemDatabase - KesServiceFilesCopyPath(") + source + QLatin1Char(')'));
    // False when the data root cannot be made ready or an old copy cannot be deleted. The removal
    // of folindex.osql after it has no part in the result.
    const bool result = KesServiceFilesCopyPath(false, source);
    QFile::remove(KesGetIOManager()->GetDataRootDatabaseFolder() + QStringLiteral("folindex.osql"));
    Log(QStringLiteral("MakeSystemDatabase - End"));
    return result;
}

bool KesServiceFilesCopyPath(bool UseProgramFolder, const QString& SourceFolder)
{
    Q_UNUSED(UseProgramFolder);
    Q_UNUSED(SourceFolder);
    const QString root = DataRoot();
    if (!KesForceDataFolder(root, false, 0))
        return false;
    KesSetServiceFileAccess(root, QStringLiteral("S-1-5-32-544"), true, true);
    bool result = true;
    for (const QString& name : serverFiles) {
        const QString file = root + name;
        // exists follows a link and is false when its target is gone, so the link test is needed
        // to catch dangling links; remove then takes the link, not its target.
        if (QFileInfo(file).exists() || QFileInfo(file).isSymLink()) {
            if (!QFile::remove(file)) {
                KesWriteInstallLog(QStringLiteral("KesServiceFilesCopyPath - Delete Error: ") + file);
                result = false;
            }
        }
    }
    return result;
}

// For a folder, authenticated users get full access and an account is added beside them. For a
// file with an account they get read and execute while the account gets full access; for a file
// without one they get full access and Account is ignored. Everyone gets an entry with an empty
// mask, which grants nothing.
void KesSetServiceFileAccess(const QString& Path, const QString& Account, bool IsFolder, bool WithAccount)
{
    TOstAceCollection entries;
    const BYTE flags = IsFolder ? 3 : 9;
    if (IsFolder || !WithAccount)
        entries.Add(authenticatedUsers, 0, flags, fullAccess, false);
    else
        entries.Add(authenticatedUsers, 0, flags, readExecute, false);
    if (WithAccount && !Account.isEmpty())
        entries.Add(Account, 0, IsFolder ? 1 : 9, fullAccess, false);
    entries.Add(everyone, 0, flags, 0, false);
    OstSetFileAccessEntries(OstExcludeTrailingBackslash(Path), &entries, IsFolder, true);
}

bool OstRemoveFileAccess(const QString& Path, const QString& Account, bool IsFolder)
{
    TOstAceCollection entries;
    entries.Add(Account, 0, IsFolder ? 3 : 9, 0, false);
    return OstSetFileAccessEntries(OstExcludeTrailingBackslash(Path), &entries, IsFolder, false);
}

void KesUpdateACLDatabaseFolder()
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString root = io->GetDataRootFolder();
    if (root.isEmpty())
        return;
    const QString share = io->GetDataShareFolder();
    OstRemoveFileAccess(OstExtractFileDir(OstExcludeTrailingBackslash(root)), everyone, true);
    qint64 folders = 0;
    qint64 files = 0;
    KesWriteInstallLog(QStringLiteral("KesUpdateACLDatabaseFolder Start(") + root + QLatin1Char(')'));
    KesUpdateACLFolderTree(root, true, folders, files);
    // A share inside the root was covered by the first walk: with root /data/ and share
    // /data/share/ the second walk is skipped.
    if (!share.isEmpty() && !share.startsWith(root, Qt::CaseInsensitive)) {
        KesWriteInstallLog(QStringLiteral("KesUpdateACLDatabaseFolder Start(") + share + QLatin1Char(')'));
        KesUpdateACLFolderTree(share, false, folders, files);
    }
    KesWriteInstallLog(QStringLiteral("KesUpdateACLDatabaseFolder End: Dir=%1, File=%2").arg(folders).arg(files));
}

// Adds to both counters, so the caller's totals span several trees. A root holding two files and a
// sub-folder with one file and one dll ends at one folder and three files: the root and the dll
// are not counted.
void KesUpdateACLFolderTree(const QString& Folder, bool IsRoot, qint64& FolderCount, qint64& FileCount)
{
    const QString folder = OstIncludeTrailingBackslash(Folder);
    if (!QFileInfo(OstExcludeTrailingBackslash(folder)).isDir())
        return;
    // The data root keeps its own rights, which KesServiceFilesCopyPath sets with the
    // administrators' account.
    if (!IsRoot) {
        KesSetServiceFileAccess(folder, QString(), true, false);
        ++FolderCount;
    }
    // A link stands for something elsewhere: its target's rights are not the suite's.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    QStringList folders;
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            folders.append(entry.filePath());
            continue;
        }
        // Files with these suffixes keep their rights, since the call below would let
        // authenticated users overwrite them.
        const QString suffix = entry.suffix().toLower();
        if (suffix == QLatin1String("exe") || suffix == QLatin1String("dll"))
            continue;
        KesSetServiceFileAccess(entry.filePath(), QString(), false, false);
        ++FileCount;
    }
    for (const QString& sub : folders)
        KesUpdateACLFolderTree(sub, false, FolderCount, FileCount);
}

bool TLxFinalSetupSetter::ServiceSecurity(HWND OwnerWindow, const QString& Language)
{
    Q_UNUSED(OwnerWindow);
    Q_UNUSED(Language);
    Log(QStringLiteral("ServiceSecurity - Start"));
    QString server;
    KesGetServerExePath(server);
    bool result = false;
    if (!server.isEmpty()) {
        // The page server listens on the loopback only: no firewall rule is needed.
        Log(QStringLiteral("ServiceSecurity - KesSaveWinCurVerRun(LXSERVER_RUNAPPNAME, ") + Quoted(server) +
            QLatin1Char(')'));
        // DeleteServers takes this entry away again under the same name, so both must keep using
        // KesLxServerRunAppName.
        result = KesSaveWinCurVerRun(KesLxServerRunAppName, server);
    }
    Log(result ? QStringLiteral("ServiceSecurity - Success End") : QStringLiteral("ServiceSecurity - Error End"));
    return result;
}

bool TLxFinalSetupSetter::UpdateUserCommonData(const QString& InstallFolder, const QString& LogFile)
{
    Log(QStringLiteral("UpdateUserCommonData - Start"));
    TLxUserDataMergeControl merge(InstallFolder, LogFile);
    merge.OnProgress = [] {};
    const int result = merge.MergeExecute(true);
    Log(QStringLiteral("UpdateUserCommonData - End"));
    // Zero and above count as success; a negative result is the failure.
    return result >= 0;
}

// Must come after the steps that look up texts: GetLangMessage reads the language code file when
// it is given no language.
void TLxFinalSetupSetter::DeleteSetupEnvironment()
{
    Log(QStringLiteral("DeleteSetupEnvironment - Start"));
    KesDeleteLangCodeFile();
    Log(QStringLiteral("DeleteSetupEnvironment - End"));
}
