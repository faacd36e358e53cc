#pragma once

// The suite's settings in the registry: the installation facts of the machine hive, the
// user's settings of the user hive, the running state of each viewer process, the local
// web server's address, and the one-time move of settings from the old per-language
// keys. Every reader answers its default when the value cannot be read; no routine
// fails loudly.

#include "OstLangUtl.h"
#include "kesLxBase.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

// Key paths, relative to the hive that holds them.
inline const QString KesViewerRegKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");
inline const QString KesRunningRegKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\Running");
inline const QString KesServerRegKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\Server");
inline const QString KesAcrobatRegKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\Acrobat");

// A display font as the settings keep it. Readers change only what they find.
struct TKesClientSize {
    int Width = 0;
    int Height = 0;
};

// ---- Installation facts ----

// 2 installed, 1 an installation not finished, 0 not installed.
win::BYTE KesGetInstallState();
// The installed viewer program: "AppMain" of the machine hive; a value of the user's
// hive counts only when it names a program in the running program's own folder, so that
// a user setting never points the suite at programs elsewhere. Empty when unknown.
void KesGetAppMainPath(QString& Path);
// The folder of KesGetAppMainPath with a trailing delimiter, else the running program's
// folder.
QString KesGetProgramFolder();
win::WORD KesGetInstallLangID();
void KesReadInstallLanguage(QString& Text);

// ---- Language selection ----

void KesReadRegLangID(TLxLanguageSelection& Selection);
bool KesReadMultiLanguage(TLxLanguageSelection& Selection);
bool KesWriteLanguageSetting(const TLxLanguageSelection& Selection);
void KesGetLanguageSettingsKey(const TLxLanguageSelection& Selection, QString& Key);

// ---- Fonts ----

bool KesReadUserFont(const TLxLanguageSelection& Selection, TOstFontRec& Font, const QString& NameList,
                     const QString& SizeList);
bool KesReadRunningFont(win::HWND Window, TOstFontRec& Font, const QString& NameList, const QString& SizeList);
bool KesWriteUserFont(const TLxLanguageSelection& Selection, const TOstFontRec& Font);
bool KesSelectFontFromList(const QString& FontName, const QString& NameList, const QString& SizeList,
                           TOstFontRec& Font);

// ---- Running state of a viewer process ----

void KesGetRunningKey(win::HWND Window, QString& Key);
bool KesWriteRunningState(win::HWND Window, const TLxLanguageSelection& Selection, const TOstFontRec& Font,
                          bool EngToolMode);
bool KesReadRunningLanguage(win::HWND Window, TLxLanguageSelection& Selection, bool& EngToolMode);
void KesDeleteRunningKey(win::HWND Window);
// Deletes the Running keys of viewer processes that no longer run (a viewer that crashed
// or was killed cannot delete its own); the key of the calling process stays.
void KesDeleteStaleRunningKeys();

// ---- Flags ----

bool KesIsFuzzyEnabled();
void KesSetFuzzyEnabled(bool Enabled);
bool KesIsHttpSSLDisabled();
void KesSetHttpSSLDisabled(bool Flag);
bool KesIsHintNoAgain();
void KesSetHintNoAgain(bool Flag);
void KesSetUpdateMode(bool Flag);

// ---- Layout and the download guide; EngToolMode selects the "Eng" values ----

void KesReadPanelState(bool EngToolMode, QString& Text);
bool KesWritePanelState(bool EngToolMode, const QString& Text, bool Flush);
win::DWORD KesReadPanelHide(bool EngToolMode);
bool KesWritePanelHide(bool EngToolMode, win::DWORD Value, bool Flush);
void KesReadSubPanelState(bool EngToolMode, QString& First, QString& Second);
bool KesWriteSubPanelState(bool EngToolMode, const QString& First, const QString& Second, bool Flush);
void KesReadClientSize(bool EngToolMode, int& WindowState, TKesClientSize& Size);
bool KesWriteClientSize(bool EngToolMode, int WindowState, int Width, int Height, bool Flush);
bool KesReadDownloadGuide(int& Mode, win::TDateTime& LastTime);
bool KesWriteDownloadGuide(int Mode, bool Flush, win::TDateTime Time);
bool KesMoveLanguageSettings(const TLxLanguageSelection& Selection, bool EngToolMode);

// ---- Server ----

void KesReadServerURI(QString& URI);
// Program Path starts at every login: its autostart entry (in the system's autostart
// folder, or a bundle's "etc/xdg/autostart/") and the machine hive's value Name of
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Run", the record the removal reads. Nothing is
// written where both are current already, so a user's call changes nothing; True when
// both are in place. A path the entry cannot hold as it is (a quote, "$", "%", "\", a
// control character) is refused.
bool KesSaveWinCurVerRun(const QString& Name, const QString& Path);
// The login start of Name goes: its autostart entry and the machine hive's Run value
// (flushed). True when neither is left.
bool KesDeleteWinCurVerRun(const QString& Name);
QString KesGetAutostartFolder();
// The entry's file for Name: "folvane-<name in lower case, words joined by ->.desktop".
QString KesGetAutostartFileName(const QString& Name);

// ---- The user's settings ----

// Resets the user's viewer key: its values and sub-keys go, except the "Server" sub-key
// of the running local web server. WithMaker (the removal of the suite) deletes the
// whole key and then the maker's key "Software\HARVENKO" when no sub-key is left in it.
void KesDeleteViewerUserKey(bool WithMaker);

// ---- Exchange files ----

// Reads an exchange file of the data root (UTF-8 with byte-order mark, CR LF lines),
// taking only a trusted file: a regular file of this user or of the superuser (the
// installer's side runs as the superuser). A link or anything but a regular file is
// never opened. False when the file is missing, untrusted (a link, a pipe, a file of
// another user) or a line fails; Present tells whether anything stands under the name,
// so that a caller never takes a file it could not read for one that is not there.
bool KesReadExchangeFile(const QString& FileName, QStringList& Lines, win::BYTE RetryMode, bool* Present = nullptr);
