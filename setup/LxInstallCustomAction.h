#pragma once

// The installer's checks and clean-up around the package's files (the program lxisass):
// whether an installation may go on (rights, programs that are open, the installed
// version), the hand-over of the setup's folders, the stop of the resident servers and
// the removal of their leftover copies before files are replaced, and at a removal the
// shortcuts, the program-menu folders, the login start of the page server and, when the
// removal asks for it, the user's data.
//
// Every action takes the setup's five inputs (window, source, support, install and
// database folder) and answers the small result the setup acts on. Questions and
// messages come from "multilng.txt" of the support folder; headless, a box goes to
// standard error and to the install log and takes its default answer.

#include "LxSetupManager.h"

#include "WinTypes.h"

#include <QMap>
#include <QString>

#include <memory>

struct TLxCustomActionArgs {
    win::HWND Window = 0;
    QString SourceDir;
    QString SupportDir;
    QString InstallDir;
    QString DatabaseDir;
};

// What the actions need from outside: how the desktop user's viewers and servers are
// reached, and the answers a package removal gives in place of a user.
struct TLxCustomActionContext {
    // Made at first use: the session step of the running program for the superuser,
    // else the user's own.
    std::unique_ptr<TLxSetupSession> Session;
    // The answer to the question whether the user's data go too (IDYES, IDNO); 0 asks.
    int UserDataAnswer = 0;
    // The installed version as the package tool named it to the caller; used in place of
    // the lookup when InstalledVersionGiven.
    bool InstalledVersionGiven = false;
    QString InstalledVersion;
    // The package installs the version that is installed already over itself.
    bool Reinstall = false;
    // The removal is part of an update, as a held install mutex says.
    bool UpdateRemoval = false;
};
TLxCustomActionContext& LxCustomActionContext();
TLxSetupSession& LxCustomActionSession();

int StartUnlock(const TLxCustomActionArgs& Args);
int CloseViewer(const TLxCustomActionArgs& Args);
int SilentInstall(const TLxCustomActionArgs& Args);
int QueryUninstall(const TLxCustomActionArgs& Args);
int StartInstall(const TLxCustomActionArgs& Args);
int CheckInstall(const TLxCustomActionArgs& Args);
int SetInstallPath(const TLxCustomActionArgs& Args);

// Message texts by id, of the chosen section of "multilng.txt".
using TKesMultiLangList = QMap<int, QString>;
bool KesLoadMultiLangMessages(const QString& SupportFolder, const QString& Language, TKesMultiLangList& List);
QString KesGetMultiLangMessage(int Id, const QString& Default, const TKesMultiLangList& List);
// "install.lng" (UseHandOver) or the support folder's "langcode.txt", else the machine's
// install language, else the user's language, as 4 hexadecimal digits.
QString KesGetSetupLanguage(const QString& SupportFolder, bool UseHandOver);
// "FolvaneViewer_Install.txt": the five inputs, UTF-8 with BOM, CR LF lines.
bool KesWriteInstallHandOverFile(const QString& FileName, win::HWND Window, const QString& Source,
                                 const QString& Support, const QString& Install, const QString& Database);
QString KesGetInstallHandOverFileName();
// True when Folder does not exist or could be moved away and back.
bool KesIsFolderMovable(const QString& Folder);

// Stops the servers and deletes their leftover copies in Folder (at most 11 passes),
// then the page server's login start.
void DeleteServers(const QString& Folder);
// The shortcut files of the machine's shortcut list, their copies in every home and the
// folders they leave empty; the list itself stays.
void RemoveShortcut();
// The files of a program-menu folder below the common programs folder and the folders
// then empty. A path that is absolute, holds "..", or lies outside a folder of the
// product's own name is refused.
void KesRemoveStartupFolders(const QString& RelativePath);
// One shortcut line "<base folder>|<link path>": the link file, its copies in every home
// and its emptied folders below the base. Prefix starts the log lines.
void KesRemoveShortcutEntry(const QString& Line, const QString& Prefix);

// The clean-up routines of a removal, by the names of their table.
enum TLxCleanUp { lcuTemp, lcuDataRoot, lcuDatabases, lcuDownloadTemp, lcuDownload, lcuUpdate, lcuPrintTemp,
                  lcuImpExpTemp, lcuUsers, lcuShare };
void KesCleanUpData(TLxCleanUp Routine);

// The name the product's own program-menu folder carries.
inline const QString KesProductFolderName = QStringLiteral("Folvane Viewer");
