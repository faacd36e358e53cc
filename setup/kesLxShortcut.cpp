/*
 * Turns the values of a machine registry key into desktop links. MakeShortcut takes folder,
 * relative path, target and model id from each value, has DeleteOtherUserShortcut remove the same
 * link from the users' homes, and then writes the new one through CreateShortcutFile, which fills
 * and saves a TKesShortcutMaker. Deleting and creating both pass the path through
 * KesNormalizeLinkPath, so they speak of the same file name. A path that this function returns
 * empty is refused before a file is touched. Nearly every step goes to the install log.
 */
#include "kesLxShortcut.h"

#include "kesLxSetupSupport.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstStrUtl.h"
#include "kesLxFovIOManager.h"

#include "WinFiles.h"
#include "WinRegistry.h"
#include "WinShell.h"

#include <QDir>
#include <QStringList>

#include <cstdint>

using namespace win;

namespace {

// Compared with a number that starts at 1 and only after the value was handled, so the eleventh
// value is still processed and ends the loop.
constexpr int lastIndex = 10;

QString Quoted(const QString& Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

void Log(const QString& Text)
{
    KesWriteInstallLog(Text);
}

} // namespace

// Returns the path with "/" as delimiter, or an empty string for one that could leave the folder
// it is appended to. "Tools\Viewer\" gives "Tools/Viewer"; "/Tools", "a//b" and "a/../b" give
// nothing.
QString KesPlainRelativePath(const QString& Path)
{
    QString path = OstTrim(Path);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return QString();
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
        // Control characters, line breaks among them, make the whole path invalid; they are not
        // filtered out.
        for (const QChar c : part)
            if (c.unicode() < 32 || c.unicode() == 127)
                return QString();
    }
    return path;
}

QString KesNormalizeLinkPath(const QString& RelativePath)
{
    // A link is a file: a path that ends in a delimiter names a folder.
    const QString given = OstTrim(RelativePath);
    // Tested here because KesPlainRelativePath cuts trailing delimiters, which would turn a
    // folder's name into that of a file.
    if (given.endsWith(QLatin1Char('/')) || given.endsWith(QLatin1Char('\\')))
        return QString();
    QString path = KesPlainRelativePath(given);
    // "Tools\Viewer.lnk" becomes "Tools/Viewer.desktop". Other endings stay, and an empty path
    // passes through as the sign of refusal.
    if (path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
        path = path.left(path.size() - 4) + QStringLiteral(".desktop");
    return path;
}

namespace {

// No folder on the way from the home down to Path is a link: what is removed in another
// user's home stays inside that home.
bool StaysInsideHome(const QString& Home, const QString& Path)
{
    // The trailing delimiter keeps "/home/anna/x" from counting as inside "/home/ann".
    const QString home = OstIncludeTrailingBackslash(Home);
    if (!Path.startsWith(home))
        return false;
    QString walked = OstExcludeTrailingBackslash(home);
    for (const QString& part : Path.mid(home.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return false;
        walked += QLatin1Char('/') + part;
        // Every step is looked up, the file itself last, so a file that is a link is refused too.
        // A part that does not exist passes, as there is nothing to follow. The home folder itself
        // is not tested.
        const DWORD attributes = GetFileAttributes(walked);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
    }
    return true;
}

} // namespace

TKesShortcutMaker::TKesShortcutMaker(const QString& Target, TLogHandler LogHandler, int ShowCommand, int IconIndex,
                                     const QString& IconFile, const QString& WorkingDirectory, const QString& Arguments)
    : TOstShellLink(std::move(LogHandler))
{
    // SetParam takes the arguments second, the constructor takes them last. Both are strings, so a
    // mix-up would compile unnoticed.
    SetParam(Target, Arguments, ShowCommand, IconIndex, IconFile, WorkingDirectory);
}

void TKesShortcutMaker::DoLog(const QString& Text)
{
    // The address tells the lines of several objects apart. It is filled up to eight hex digits,
    // 0x1A2B as 00001A2B, and longer addresses are not cut.
    const auto address = quint64(reinterpret_cast<std::uintptr_t>(this));
    KesWriteInstallLog(QStringLiteral("TKesShortcutMaker[0x") +
                       QString::number(address, 16).toUpper().rightJustified(8, QLatin1Char('0')) +
                       QStringLiteral("].") + Text);
}

// True when at least one link was made; a refused or failed value does not stop the others.
bool MakeShortcut()
{
    bool result = false;
    Log(QStringLiteral("MakeShortcut - Start"));
    Log(QStringLiteral("MakeShortcut - EnumValues1(0)"));
    HKEY key = 0;
    for (DWORD index = 0;; ++index) {
        QString name;
        if (!OstRegEnumValueNames(HKEY_LOCAL_MACHINE, KesShortcutsRegKey, index, key, name, 0))
            break;
        const int i = int(index) + 1;
        QString data;
        // An unreadable value is logged and passed over, but it still counts towards the limit.
        if (!OstRegReadString(HKEY_LOCAL_MACHINE, KesShortcutsRegKey, name, data)) {
            if (i > lastIndex)
                break;
            Log(QStringLiteral("MakeShortcut - EnumValues2(%1)").arg(i));
            continue;
        }
        // The name is "folder|relative path", for example
        // "/usr/share/applications|Tools/Viewer.lnk". Without a bar the relative path is empty and
        // the value is refused below.
        const qsizetype bar = name.indexOf(QLatin1Char('|'));
        const QString baseFolder = bar < 0 ? name : name.left(bar);
        const QString relativePath = bar < 0 ? QString() : name.mid(bar + 1);
        Log(QStringLiteral("MakeShortcut - DeleteOtherUserShortcut(") + Quoted(relativePath) + QLatin1Char(')'));
        // Has to come before the new link is written: the homes searched may include the target
        // folder, and the other order would delete the fresh link.
        DeleteOtherUserShortcut(relativePath);
        const QString linkPath = KesNormalizeLinkPath(relativePath);
        // The data is "target|model id"; without a bar it is all target.
        const qsizetype dataBar = data.indexOf(QLatin1Char('|'));
        const QString target = dataBar < 0 ? data : data.left(dataBar);
        const QString modelId = dataBar < 0 ? QString() : data.mid(dataBar + 1);
        if (linkPath.isEmpty() || !OstTrim(baseFolder).startsWith(QLatin1Char('/'))) {
            Log(QStringLiteral("MakeShortcut - Refused(") + Quoted(name) + QLatin1Char(')'));
        } else {
            const QString linkFile = OstIncludeTrailingBackslash(OstTrim(baseFolder)) + linkPath;
            const QString folder = OstExtractFileDir(linkFile);
            const QString exists = QStringLiteral("MakeShortcut - Exists(") + Quoted(folder) + QLatin1Char(')');
            Log(exists);
            if (OstDirectoryExists(folder, 0)) {
                Log(exists + QStringLiteral(" - Exists"));
            } else {
                const QString force = QStringLiteral("MakeShortcut - ForceDirectories(") + Quoted(folder);
                Log(force + QStringLiteral(") - StartCall"));
                // The result is not tested; a folder that could not be made shows as a failed
                // CreateShortcutFile.
                KesForceDataFolder(folder, false, 0);
                Log(force + QStringLiteral(") - EndCall"));
            }
            const QString create = QStringLiteral("MakeShortcut - CreateShortcutFile(") + Quoted(linkFile) +
                                   QStringLiteral(", ") + Quoted(target) + QStringLiteral(", ") + Quoted(modelId);
            Log(create + QStringLiteral(" - StartCall"));
            const bool made = CreateShortcutFile(linkFile, target, modelId);
            result = result || made;
            Log(create + (made ? QStringLiteral(" - EndCall(True)") : QStringLiteral(" - EndCall(False)")));
        }
        if (i > lastIndex)
            break;
        Log(QStringLiteral("MakeShortcut - EnumValues3(%1)").arg(i));
    }
    if (key)
        RegCloseKey(key);
    Log(QStringLiteral("MakeShortcut - End"));
    return result;
}

void DeleteOtherUserShortcut(const QString& RelativePath)
{
    Log(QStringLiteral("DeleteOtherUserShortcut - Start(") + Quoted(RelativePath) + QLatin1Char(')'));
    if (RelativePath.isEmpty())
        return;
    const QString path = KesNormalizeLinkPath(RelativePath);
    if (path.isEmpty()) {
        Log(QStringLiteral("DeleteOtherUserShortcut - Refused"));
        return;
    }
    // A bare file name belongs on the desktop, one with a folder in the programs menu:
    // "Viewer.desktop" against "Tools/Viewer.desktop".
    const bool desktop = !path.contains(QLatin1Char('/'));
    for (const UserProfile& profile : EnumUserProfiles()) {
        const QString folder =
            KesUserShellFolder(profile.home, desktop ? QStringLiteral("Desktop") : QStringLiteral("Programs"));
        // This also skips a user whose desktop folder lies outside the home.
        if (folder.isEmpty() || !OstDirectoryExists(folder, 0) || !StaysInsideHome(profile.home, folder + path))
            continue;
        const QString file = folder + path;
        Log(QStringLiteral("DeleteOtherUserShortcut - DeleteFile:") + file);
        DeleteFile(file);
        if (desktop)
            continue;
        // Removes the folders that the link leaves empty, from the inside out: for "A/B/x.desktop"
        // first "A/B", then "A". The menu folder itself is never reached.
        for (QString part = path.left(path.lastIndexOf(QLatin1Char('/'))); !part.isEmpty();
             part = part.contains(QLatin1Char('/')) ? part.left(part.lastIndexOf(QLatin1Char('/'))) : QString()) {
            const QString dir = folder + part;
            // A folder that still has entries stays, and so must all those above it.
            if (!QDir(dir).isEmpty())
                break;
            Log(QStringLiteral("DeleteOtherUserShortcut - DeleteDir:") + dir);
            RemoveDirectory(dir);
        }
    }
}

bool CreateShortcutFile(const QString& LinkFile, const QString& Target, const QString& AppUserModelId)
{
    Log(QStringLiteral("CreateShortcutFile - Start(") + Quoted(LinkFile) + QStringLiteral(", ") + Quoted(Target) +
        QStringLiteral(", ") + Quoted(AppUserModelId) + QLatin1Char(')'));
    bool result = false;
    // An old link is removed first, so the save does not meet its content.
    if (OstFileExists(LinkFile, 0))
        OstDeleteFile(LinkFile, 0);
    Log(QStringLiteral("CreateShortcutFile - TKesShortcutMaker.Create"));
    {
        TKesShortcutMaker maker(Target, nullptr, 5, 0, QString(), QString(), QString());
        // Set before SaveToFile, which can only write what the object holds by then.
        maker.SetAppUserModelID(AppUserModelId);
        result = maker.SaveToFile(LinkFile, true);
        Log(QStringLiteral("CreateShortcutFile - OstFreeObject"));
    }
    Log(QStringLiteral("CreateShortcutFile - End"));
    return result;
}
