#pragma once

// Fixed knowledge of charsets and languages: the charset names with their code pages,
// the language keys with their font charsets, the user's language key and the test
// whether a screen font is installed; and the text table of a language file.

#include "OstListUtl.h"
#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

// One row of the charset table: a code page and up to three names.
struct TOstCharsetRec {
    int CodePage = 0;
    QString Name;
    QString Name2;
    QString Name3;
};

int OstCharsetCount();
TOstCharsetRec OstGetCharset(int Index);
// The first row with this name, compared by ASCII letters and digits only and ignoring
// case ("UTF8", "utf-8" and "Utf_8" are one name); -1 when none.
int OstFindCharset(const QString& Name);
// The code page of that row, 0 when not found.
int OstCharsetToCodePage(const QString& Name);

// One row of the language table.
struct TOstLangIDRec {
    QString CultureCode;
    QString ShortCode;
    win::DWORD LocaleID = 0;
    win::BYTE PrimaryLanguage = 0;
    win::WORD LanguageKey = 0;
    QString EnglishName;
    win::BYTE Charset = 0;
    win::DWORD CodePage = 0;
};

int OstLanguageCount();
TOstLangIDRec OstGetLanguageRecAt(int Index);
// The user's default locale with its low 16 bits reduced to the primary language, or to
// the primary language and one sublanguage bit for Chinese, Portuguese, Serbian and
// Croatian, and Irish (0x0804 is 0x0004, 0x0404 stays 0x0404).
win::DWORD OstGetUserLanguageKey();
bool OstKeepsSubLanguage(win::BYTE Primary);
// The language key of a locale, as OstGetUserLanguageKey reduces it.
win::DWORD OstLanguageKeyOfLCID(win::DWORD Lcid);
// Row index, -1 when absent (also for Key 0).
int OstFindLanguageKey(win::DWORD Key);
// The row; for a key not in the table empty texts, zero numbers, the key itself,
// charset 1 and code page 0.
TOstLangIDRec OstGetLanguageRec(win::DWORD Key);
// The row's font charset, 1 (the default charset) for a key not in the table.
win::BYTE OstLanguageCharset(win::DWORD Key);

// True when a screen font family of that face name (ignoring case) covers Charset
// (any charset for 1); False for an empty name.
bool OstFontExists(const QString& FontName, win::BYTE Charset);

// The user texts of one language, looked up by key. The language file holds lines
// "<key>=<text>" between the lines "[begin]" and "[end]"; in a text "\n" stands for
// CR LF and "\t" for TAB. In debug mode every lookup is counted (a missing key is added
// once with count -1) and a report of the counts is written at the end.
class TOstExtLanguage : public TObject {
public:
    struct TEntry {
        QString Key;
        QString Text;
        int Count = 0;
    };

    explicit TOstExtLanguage(bool DebugMode = false);
    ~TOstExtLanguage() override;
    TOstExtLanguage(const TOstExtLanguage&) = delete;
    TOstExtLanguage& operator=(const TOstExtLanguage&) = delete;

    // True only when "[end]" was reached and the table then holds an entry. Without
    // Append the table is cleared first.
    bool LoadFromFile(const QString& FileName, bool Append);
    // The table (counts included) and the escape mode of Source, in place of this one's.
    void Assign(const TOstExtLanguage& Source);
    // The text of the first entry whose key equals Key ignoring case; empty when none.
    QString GetText(const QString& Key);
    void AddEntry(const QString& Key, const QString& Text, int Count);
    void Clear();
    // The report file: key TAB count TAB text for the used and missing keys, then for
    // the unused ones. Nothing when no report file is named.
    void WriteDebugReport();

    int GetCount() const { return int(FEntries.size()); }
    TEntry GetEntry(int Index) const;
    bool GetEscape() const { return FEscape; }
    void SetEscape(bool Escape) { FEscape = Escape; }
    bool GetDebugMode() const { return FDebugMode; }
    const QString& GetDebugFileName() const { return FDebugFileName; }

private:
    struct Item {
        TEntry Entry;
        QString UpperKey;
    };
    int FindKey(const QString& Key) const;
    QString DebugFileNameFor(const QString& FileName) const;

    QString FDebugFileName;
    std::vector<Item> FEntries;
    bool FEscape = true;
    bool FDebugMode = false;
};
