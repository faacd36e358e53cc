/*
 * Clears up after a removal in two parts. The first always runs: unlock file, login start, listed
 * shortcuts and emptied data folders. The second runs only when no installation holds the install
 * mutex; under the setup mutex it deletes the setup copies and hand-over files and shows the
 * closing message. Errors end the steps early but never change the result.
 */
#include "LxPostUninstall.h"

#include "LxFinalSetupSetter.h"
#include "LxInstallCustomAction.h"
#include "kesLxSetupSupport.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "WinMessageBox.h"
#include "WinWindows.h"

#include <QDir>
#include <QFileInfo>

using namespace win;

namespace {

void Log(const QString& Step)
{
    KesWriteInstallLog(QStringLiteral("lxlasted.exe - ") + Step);
}

QString ReadUtf8(const QString& FileName)
{
    QString text;
    if (!OstReadTextFile(FileName, text, 3, 0))
        return QString();
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

bool IsPlainFolder(const QString& Folder)
{
    const QFileInfo info(Folder);
    return info.isDir() && !info.isSymLink();
}

void Steps()
{
    Log(QStringLiteral("DeleteUnlock"));
    KesDeleteUnlockFile();
    Log(QStringLiteral("KesDeleteWinCurVerRun"));
    KesDeleteWinCurVerRun(KesLxServerRunAppName);
    // The page server listens on the loopback only: no firewall rule was made.
    const QString root = OstExcludeTrailingBackslash(KesGetIOManager()->GetDataRootFolder());
    const QString list = OstIncludeTrailingBackslash(root) + QStringLiteral("Shortcut.dat");
    Log(QStringLiteral("ShortcutFile (") + list + QLatin1Char(')'));
    if (QFileInfo(list).isFile()) {
        QString text;
        // The shortcuts go before the list, since the list is the only record of them used here; a
        // byte order mark would otherwise become part of the first line.
        if (OstReadTextFile(list, text, 3, 0))
            RemoveShortcutFile(text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text);
        OstDeleteFile(list, 0);
        OstRemoveDirectory(root, 0);
    }
    // Climbs from the data root through its parents while the path still contains the name, in any
    // case. A folder goes only when it is a real directory and empty, so links and folders with
    // content stay while the climb goes on.
    for (QString folder = root; !folder.isEmpty() && folder.toUpper().contains(QLatin1String("PELTRON"));) {
        if (IsPlainFolder(folder) && QDir(folder).isEmpty())
            OstRemoveDirectory(folder, 0);
        const QString parent = OstExtractFileDir(folder);
        // At the top of the file system a folder can be its own parent; without this the loop
        // would not end.
        if (parent == folder)
            break;
        folder = parent;
    }
    // With an installation under way its setup copies, hand-over files and prepared message are
    // left in place, and no setup mutex is taken.
    if (KesIsInstallMutexHeld()) {
        Log(QStringLiteral("QueryLockedUpdateUninstall=True"));
        return;
    }
    Log(QStringLiteral("StartSetupMutex"));
    KesCreateSetupMutex();
    const QString copies = OstGetTempFolder() + QStringLiteral("folview/");
    OstDeleteFile(copies + QStringLiteral("setup.exe"), 0);
    OstDeleteFile(copies + QStringLiteral("Folvane Viewer.msi"), 0);
    if (IsPlainFolder(OstExcludeTrailingBackslash(copies)))
        OstRemoveDirectory(OstExcludeTrailingBackslash(copies), 0);
    QString work;
    KesGetInstallWorkFolder(work);
    const QString text = ReadUtf8(work + QStringLiteral("uninsted.txt"));
    Log(QStringLiteral("ReadUninstedFile"));
    KesDeleteInstallWorkFile(QStringLiteral("uninsted.txt"));
    // Three fields parted by the character 3: caption, message, startup path. The third takes all
    // the rest, further separators included; a missing file gives three empty fields and so no
    // message.
    const QString caption = OstTrim(text.section(QChar(0x03), 0, 0));
    const QString message = OstTrim(text.section(QChar(0x03), 1, 1));
    const QString startupPath = text.section(QChar(0x03), 2);
    Log(QStringLiteral("DeleteStartupShortcut (") + startupPath + QLatin1Char(')'));
    KesRemoveStartupFolders(OstTrim(startupPath));
    KesDeleteLangCodeFile();
    OstDeleteFile(KesGetInstallHandOverFileName(), 0);
    if (!message.isEmpty())
        MessageBox(GetForegroundWindow(), message,
                   caption.isEmpty() ? QStringLiteral("Folvane Viewer - Uninstall") : caption,
                   MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_SETFOREGROUND);
    Log(QStringLiteral("EndSetupMutex"));
    KesReleaseSetupMutex();
}

} // namespace

void RemoveShortcutFile(const QString& Text)
{
    KesWriteInstallLog(QStringLiteral("RemoveShortcutFile - Start"));
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // An empty line ends the list, so entries after it are not removed.
        if (OstTrim(line).isEmpty())
            break;
        KesRemoveShortcutEntry(OstTrim(line), QStringLiteral("RemoveShortcutFile"));
    }
}

int LxLastedExecute()
{
    Log(QStringLiteral("Start"));
    try {
        Steps();
    } catch (...) {
    }
    Log(QStringLiteral("End (ExitCode=0)"));
    return 0;
}
