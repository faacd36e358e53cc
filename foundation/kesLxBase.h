#pragma once

// Standalone routines that the product's programs share: manual package names, manual
// keys and version letters, the SQL fragments that filter and order manual lists, LIKE
// escaping of user wildcards, keyword normalisation, language identifiers and the
// three-identifier language selection, the document-class rules and the program log.
//
// Positions are 1-based; "trimmed" removes blanks and control characters at both ends.

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>

// The language selection handed by value to every dialog-library export: main 0xFFFF
// means two-language mode with First and Second as the two languages; otherwise Main is
// the language and First and Second are 0.
struct TLxLanguageSelection {
    win::DWORD Main = 0;
    win::DWORD First = 0;
    win::DWORD Second = 0;
};

inline bool operator==(const TLxLanguageSelection& A, const TLxLanguageSelection& B)
{
    return A.Main == B.Main && A.First == B.First && A.Second == B.Second;
}

// A device number of the search keyword parser. Form: 0 not a number, 1 decimal, 2 and
// above hexadecimal notations.
struct TLxDeviceNumberRec {
    std::int64_t Value = 0;
    win::BYTE Form = 0;
};

constexpr win::DWORD KesTwoLanguageId = 0xFFFF;

// ---- Manual package files, keys and captions ----

bool KesIsPackageFile(const QString& FileName);
QString KesBuildManualKey(const QString& Model, const QString& Version);
QString KesManualKeyToModel(const QString& Key);
bool KesIsVersionedManualKey(const QString& Text);
QString KesTextBeforeHyphen(const QString& Text);
// 0 empty; 1 no "-"; 2 a "-" but no "-PDF"; 3 "-PDF" but no "."; 4 "-PDF" and ".".
int KesClassifyPdfLink(const QString& Text);
// Head up to the first pair of U+0003 characters.
QString KesFindHeadFirstPart(const QString& Head);
QString KesBuildManualCaption(const QString& Display, const QString& Title, const QString& Book);
QString KesMakeIssuePrefix(int DocClass, const QString& Year, const QString& Month);
QString KesStripIssuePrefix(int DocClass, const QString& Caption);
// True when Caption carries an issue prefix "<year>-<month>_".
bool KesSplitIssuePrefix(int DocClass, const QString& Caption, QString& Year, QString& Month, QString& Title);
// The sort number of version letters (A..Z without I and O); -1 for a blank text, a
// character outside those letters, or a number beyond the integer range.
int KesVersionLettersToOrder(const QString& Text);
// "major.minor" as major * 10000 + minor; 0 when it is no such text.
int KesShortVersionToNumber(const QString& Text);
// "a.b.c" as a * 10,000,000 + b * 10,000 + c.
std::int64_t KesVersionTextToInt64(const QString& Text);

// ---- Document classes and manual filters ----

bool KesIsDatedDocClass(int DocClass);
bool KesIsPairedDocClass(int DocClass);
bool KesSameDocClass(int A, int B);
int KesToAuthorKind(int Value);
int KesToMediaKind(int Value);
int KesToDocClass(int Value);
// The listing filter on the columns <Prefix>_AUTHER, _DOCCL and _MEDIA, after Lead.
// Prefix is a column prefix of the caller's own statement, never outside text.
QString KesManualFilterSql(const QString& Prefix, const QString& Lead);
// The leading ORDER BY terms that sort the document classes 2, 0, 1, 4, 5, 3.
QString KesDocClassOrderSql();

// ---- Search keywords and LIKE patterns ----

QString KesRemoveWildcards(const QString& Text);
bool KesIsOnlyWildcards(const QString& Text);
// A LIKE pattern that matches Text literally with "$" as the escape character. The
// pattern still has to be quoted (OstQuoteText) where it goes into a statement.
QString KesEscapeLikeText(const QString& Text);
QString KesWildcardsToLike(const QString& Text);
QString KesWrapLikePattern(const QString& Head, const QString& Pattern, const QString& Tail);
QString KesSpreadWildcards(const QString& Text);
// Replaces Old by New until nothing changes. When New contains Old (or Old is empty)
// that would never end, so then one pass is made.
QString KesReplaceUntilStable(const QString& Text, const QString& Old, const QString& New);
QString KesToHalfWidthText(const QString& Text);
QString KesNormalizeKeywordPart(const QString& Text, const QString& SubSeparator);
QString KesNormalizeKeywordList(const QString& Text, const QString& Separator, const QString& SubSeparator);

// ---- Language identifiers and selections ----

bool KesIsCustomLangId(win::DWORD LangId);
bool KesSameLangId(win::DWORD A, win::DWORD B);
QString KesLangIdToHex(win::DWORD LangId, bool Exact);
bool KesHexToLangId(const QString& Text, win::DWORD& LangId);
bool KesHexToLangIdDef(const QString& Text, win::DWORD& LangId, win::DWORD Default);
win::DWORD KesDbLangIdToLangId(win::DWORD Value);
TLxLanguageSelection KesClearLanguageSelection();
TLxLanguageSelection KesSingleLanguageSelection(win::DWORD LangId);
TLxLanguageSelection KesMakeLanguageSelection(win::DWORD Main, win::DWORD First, win::DWORD Second);
win::DWORD KesSelectionMainLangId(const TLxLanguageSelection& Selection, bool Masked);
win::DWORD KesSelectionSecondLangId(const TLxLanguageSelection& Selection, bool Masked);
QString KesLanguageSelectionToText(const TLxLanguageSelection& Selection);
bool KesTextToLanguageSelectionDef(const QString& Text, TLxLanguageSelection& Selection,
                                   const TLxLanguageSelection& Defaults);
bool KesTextToLanguageSelection(const QString& Text, TLxLanguageSelection& Selection);

// ---- Other ----

void KesClearDeviceNumber(TLxDeviceNumberRec& Number);
bool KesIsHexNotationKind(win::BYTE Form);
bool KesIsHexDeviceNumber(const TLxDeviceNumberRec& Number);
bool KesIsShareBusyState(int State);

// The program log: <logs folder><program>.log, started afresh once it is larger than
// KesLogSizeLimit. True when the line was written.
constexpr std::int64_t KesLogSizeLimit = 20480000;
bool KesWriteLog(const QString& Text);
QString KesGetLogFileName();
// The logs folder comes from the IO manager, which installs its provider when it is
// made; until then it is the data root's "logs" folder. Installing a provider forgets
// the log name built so far.
using TKesLogsFolderProvider = std::function<QString()>;
void KesSetLogsFolderProvider(TKesLogsFolderProvider Provider);
QString KesDefaultLogsFolder();
