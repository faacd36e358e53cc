#pragma once

// The final steps of an installation, after the program files are in place: the shortcut
// list from the setup text table and its desktop entries, the removal of server copies
// that older versions left in the data root (the servers run from the installed program
// folder), the autostart entry of the page server, the merge of older user data and the
// removal of the hand-over files; and the access rights of the data trees, given to the
// suite's users through the data root's group.

#include "WinTypes.h"

#include <QString>

class TLxFinalSetupSetter {
public:
    // Waits (bounded) until the viewer program is in InstallFolder.
    TLxFinalSetupSetter(win::HWND OwnerWindow, const QString& InstallFolder, win::HWND ProgressWindow);

    // Runs every step; always True.
    bool DoConvertAction();

    // The text of Key (with Multi: Key1, Key2 ... joined by CR) for Language from
    // "lxsetup.dat" of the install folder.
    void GetLangMessage(const QString& Language, const QString& Key, QString& Text, bool Multi);
    bool MakeShortcuts(const QString& Language);
    bool UpdateShortcut();
    bool MakeSystemDatabase(const QString& InstallFolder, const QString& Language);
    bool ServiceSecurity(win::HWND OwnerWindow, const QString& Language);
    bool UpdateUserCommonData(const QString& InstallFolder, const QString& LogFile);
    void DeleteSetupEnvironment();

    const QString& GetLogFile() const { return FLogFile; }

private:
    void Log(const QString& Text);
    void Progress(int PerMille);

    win::HWND FOwnerWindow;
    win::HWND FProgressWindow;
    QString FInstallFolder;
    QString FLogFile;
};

// The name under which the page server starts at login.
inline const QString KesLxServerRunAppName = QStringLiteral("Folvane Viewer Service Server");


// Copies of the servers that older versions kept in the data root are deleted; nothing
// is copied there. True when none is left.
bool KesServiceFilesCopyPath(bool UseProgramFolder, const QString& SourceFolder);
void KesSetServiceFileAccess(const QString& Path, const QString& Account, bool IsFolder, bool WithAccount);
bool OstRemoveFileAccess(const QString& Path, const QString& Account, bool IsFolder);
void KesUpdateACLDatabaseFolder();
void KesUpdateACLFolderTree(const QString& Folder, bool IsRoot, qint64& FolderCount, qint64& FileCount);
