#pragma once

// The command line of the viewer and the launcher: a manual package, the program that
// started them (-RD), the options by which an engineering tool asks for a product, a
// search or model types (-C, -T, -L) with a window to report to (-H) and pane rows
// (-W), and -U:CLOSE / -U:UPDATE. When a running viewer can serve the request the
// options are handed over to it through the command file
// "LX<viewer window, 8 hex digits>.tmp" in the user's private folder and "WM_FOLVIEWER_CMDOPT".

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// One item of a -C list: name=value, its name from the table of condition names.
class TKesCommandModeItem : public TObject {
public:
    explicit TKesCommandModeItem(const QString& Text);
    // 1 "ALL", 2 "ERR" (also written "ERROR"), 3 "SM", 4 "SD", 5 "SB", 6 "SW", 7 "SA\SM",
    // 8 "SA\SD", 9 "CMD", 10 "ID", 11 "TYPE"; 0 for any other name.
    int Kind = 0;
    QString Name;
    QString Value;
};

class TKesCommandModeCollection : public TOstObjectCollection {
public:
    // The new item, or null (nothing kept) for a name outside the table.
    TKesCommandModeItem* AddItem(const QString& Text);
    TKesCommandModeItem* GetItemAt(int Index) const { return ItemAs<TKesCommandModeItem>(Index); }
};

// True for a blank Text; else every ","-separated part becomes an item, and the result
// is whether each did.
bool KesParseCommandModes(TKesCommandModeCollection& Collection, const QString& Text);
void KesBuildCommandModes(const TKesCommandModeCollection& Collection, QString& Text);
// The -L value of the running program's command line.
void KesGetLanguageOption(QString& Text);

// Validation results reported to the -H caller.
constexpr int kcoValid = 0;
constexpr int kcoBadOption = 101;
constexpr int kcoUnknownLanguage = 102;
constexpr int kcoTypesUnmatched = 103;
constexpr int kcoBadConditions = 104;

class TKesCommandOption {
public:
    // Parses the program's own arguments. RecordCaller: the -H window becomes the window
    // that KesReplyToCaller answers (off for a look at the options only).
    explicit TKesCommandOption(bool RecordCaller = true);
    virtual ~TKesCommandOption();
    TKesCommandOption(const TKesCommandOption&) = delete;
    TKesCommandOption& operator=(const TKesCommandOption&) = delete;

    void Clear();
    virtual void ParseCommandLine();
    // The same for a given argument vector; Arguments[0] is the program path.
    void ParseArguments(const QStringList& Arguments);

    // The longest waits for a viewer's answer to the query and to a hand-over (5 s each);
    // a viewer that does not answer in time counts as none.
    static void SetAnswerTimeouts(int QueryMs, int HandOverMs);
    // The private folder of the hand-over files, "<user's temporary folder>readcmd/".
    static QString GetCommandFolder();
    // "<command folder>LX<window>.tmp".
    static QString GetCommandFileName(win::HWND Window);
    // Reads and deletes the command file of that window; IsNormalStart afterwards, False
    // when there is no readable file.
    bool LoadFromCommandFile(win::HWND WindowNumber);
    // Whether the first line could be written; nothing is left behind otherwise.
    bool WriteCommandFile(const QString& FileName, const QString& LanguageText);
    // Hands the options to a running viewer; True when it took them or told the caller
    // that it is busy.
    bool ForwardToViewer(win::HWND ViewerWindow, const QString& LanguageText);
    // The first viewer started by the program that owns CallerWindow that shows LangId in
    // single-language mode; 0 when none.
    win::HWND FindViewerWindow(win::HWND CallerWindow, win::DWORD LangId);
    // Whether any viewer window stands, as FindViewerWindow looks for them; asks none.
    static bool AnyViewerWindow();
    // An engineering tool's start that names its window (-H) goes to the first running
    // viewer that the same tool started and that shows LangId alone. Viewer: that viewer,
    // 0 when none answered. True when it took the options or told the caller that it is
    // busy.
    bool ForwardToRunningViewer(win::DWORD LangId, win::HWND& Viewer);
    int Validate() const;

    bool IsNormalStart() const;
    void GetTypeList(QString& Text) const;
    bool HasWindowOption() const;
    bool HasLanguageOption() const;
    bool IsSameCallerProgram(win::HWND Window) const;
    // 14 conditional search, 13 model types, 2 otherwise.
    win::BYTE GetStartAction() const;
    void BuildOptionText(const QString& HostWindowText, const QString& LanguageText, QString& Text) const;
    // The line of the engineering-tool log: control characters of the values escaped,
    // each value cut after 1,024 characters.
    void BuildCommandLine(bool AsWindowRef, win::HWND Window, QString& Text) const;

    // The launcher's guard against a tool that starts it twice in a row: the record
    // "<temp folder>foveng.dat" (UTF-8 with byte-order mark) holds the Unix time, in
    // seconds with milliseconds, of 500 ms after the last engineering-tool start, a tab and
    // that start's option text. IsRepeatedStart reads the previous record, writes this
    // start's and answers whether the previous start was less than 500 ms ago, or had the
    // same options and was less than a second ago.
    bool IsRepeatedStart();
    static QString GetStartRecordFileName();
    bool WriteStartRecord(const QString& OptionText, qint64 NowMs) const;
    // The rule on a previous record (empty: none) for a start at NowMs (Unix milliseconds).
    static bool IsRepeatedStartRecord(const QString& PreviousRecord, const QString& OptionText, qint64 NowMs);

    // Decimal, "$" or "0x" hexadecimal, or hexadecimal digits followed by "H".
    static bool IsWindowNumber(const QString& Text, bool AllowZero);
    static win::HWND ReadWindowNumber(const QString& Text);

    bool NormalStart = false;
    bool HasOptions = false;
    QString Caller;
    QString Package;
    QString CallerWindowText;
    QString WindowText;
    QString LanguageText;
    QString TypesText;
    QString ConditionsText;
    bool HGiven = false;
    bool WGiven = false;
    bool LGiven = false;
    bool TGiven = false;
    bool CGiven = false;
    TKesCommandModeCollection Conditions;
    QString ConditionsNormalized;
    bool LanguageUnknown = false;
    bool TypesUnmatched = false;
    bool CloseRequested = false;
    bool UpdateRequested = false;
    win::DWORD WindowFlags = 0;
    win::HWND CallerWindow = 0;
    QString CallerProgram;

private:
    // One "-name:value" option; FromFile: the hand-over file, which never carries -U.
    void ApplyOption(const QString& Name, const QString& Value, bool FromFile, bool OnlyArgument);

    bool FRecordCaller;
    win::UINT FMessage;
};
