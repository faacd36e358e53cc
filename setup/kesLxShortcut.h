#pragma once

// The shortcuts of an installation: the list that the final setup keeps in the machine's
// settings ("Software\HARVENKO\Folvane Viewer\shortcuts": value name "<base folder>|
// <link path below it>", data "<target program>|<application user model id>") made into
// desktop entry files, after the same entry has been taken out of every user's desktop
// or menu folder. A link path names its folders with "\" or "/"; a link file ending in
// ".lnk" is written as ".desktop". A path that would leave its folder ("..") is refused.

#include "OstShellLink.h"

#include <QString>

inline const QString KesShortcutsRegKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\shortcuts");

// The shell link that logs into the install log.
class TKesShortcutMaker : public TOstShellLink {
public:
    // The link is set up here, so that its steps reach the install log too.
    TKesShortcutMaker(const QString& Target, TLogHandler LogHandler, int ShowCommand, int IconIndex,
                      const QString& IconFile, const QString& WorkingDirectory, const QString& Arguments);

protected:
    void DoLog(const QString& Text) override;
};

// The relative path with "/" between its parts, trailing delimiters dropped; empty when it
// is absolute or holds "..", "." or a control character.
QString KesPlainRelativePath(const QString& Path);
// The link path with "/" between its folders and ".desktop" for ".lnk"; empty when it is
// no plain path below its folder (absolute, "..", ".", a control character, a folder).
QString KesNormalizeLinkPath(const QString& RelativePath);
// True when at least one shortcut file was made.
bool MakeShortcut();
void DeleteOtherUserShortcut(const QString& RelativePath);
bool CreateShortcutFile(const QString& LinkFile, const QString& Target, const QString& AppUserModelId);
