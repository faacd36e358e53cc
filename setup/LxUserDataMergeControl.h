#pragma once

// The move of every user's per-language bookmarks, memos, check lists and fuzzy-word
// lists into the one "common" folder of the user, each item marked with the language it
// came from; where the common layout is there already, only the fuzzy dictionary that
// ships with the program is merged into the user's lists. Run by the final setup as the
// superuser over folders that the users write, so an attachment is taken only by a bare
// name and only as a regular file, and no link is followed.

#include "kesLxLanguages.h"

#include <QString>
#include <QStringList>

#include <functional>

class TLxUserDataMergeControl {
public:
    // Loads "language/language.xml" of InstallFolder; LogFile empty: no log.
    TLxUserDataMergeControl(const QString& InstallFolder, const QString& LogFile);

    // -3 no language, -2 no data root, -1 no user folder, else the number of users whose
    // data were merged or updated.
    int MergeExecute(bool AllUsers);

    bool MergeUserData(const QString& FuzzyFolder, const QString& UserFolder, bool WriteMarker,
                       const QString& SubFolder);
    bool UpdateUserData(const QString& FuzzyFolder, const QString& UserFolder, const QString& SubFolder);
    bool MergeBookmarkData(const QString& UserFolder, const QString& TargetFolder, bool& SeveralLanguages);
    bool MergeMemoData(const QString& UserFolder, const QString& TargetFolder, bool& SeveralLanguages);
    bool MergeChecklistData(const QString& UserFolder, const QString& TargetFolder, bool& SeveralLanguages);
    bool OverrideFuzzyData(const QString& UserFolder, const QString& TargetFolder);
    bool MergeFuzzyData(const QString& FuzzyFolder, const QString& TargetFolder);

    std::function<void()> OnProgress;
    int GetLanguageCount() const { return FLanguages.GetCount(); }

private:
    struct TKind;
    bool MergeKind(const TKind& Kind, const QString& UserFolder, const QString& TargetFolder, bool& SeveralLanguages);
    QString LanguageHex(int Index) const;
    void Log(const QString& Text);
    void Progress();

    QString FInstallFolder;
    QString FLogFile;
    TLxLanguageCollection FLanguages;
};

// The names of Folder's entries, without ".", "..", "regepub" and "readcmd"; with
// FilesOnly only files, else every entry that is not hidden, except Exclude.
void KesSearchUserSubFolders(const QString& Folder, const QString& Exclude, QStringList& List, bool FilesOnly);
// Deletes below Folder every file whose name is in the ";"-list Names (ignoring case),
// then the sub-folders that became empty, deepest first. Links are not followed.
void KesDeleteNamedFiles(const QString& Folder, const QString& Names);
// Merges the fuzzy dictionary SourceFile into the existing list DestFile (".bak" copy).
bool KesMergeFuzzyDictionaryFile(const QString& SourceFile, const QString& DestFile);
