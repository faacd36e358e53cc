/*
 * Collects the entries of a folder into a flat list and deletes from that list. The listing puts
 * each sub-folder before its contents, and the deletion walks it backwards, so contents go before
 * the folder that holds them. Changing the order of the list would break the removal of nested
 * folders.
 */
#include "kesLxFolderFiles.h"

#include "OstIOUtl.h"

#include "WinFiles.h"

#include <QLatin1String>
#include <QStringList>

namespace {

constexpr win::DWORD kAllEntries = 0x3F;
constexpr win::DWORD kSkipped = win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_VOLUME_LABEL;

bool IsDotEntry(const QString& Name)
{
    return Name == QLatin1String(".") || Name == QLatin1String("..");
}

QString LowerExtension(const QString& Path)
{
    // The file name is cut out first, so a dot in a folder name does not count. "a.b/X.TXT" gives
    // ".txt", "x.tar.gz" gives ".gz", and a name without a dot gives an empty text.
    const QString name = OstExtractFileName(OstExcludeTrailingBackslash(Path));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

} // namespace

void KesListFolderEntries(const QString& Folder, bool Recursive, QList<TKesFolderEntry>& List)
{
    const QString folder = OstIncludeTrailingBackslash(Folder);
    QStringList folders;
    QStringList links;
    TOstSearchRec rec;
    if (OstFindFirst(folder + QStringLiteral("*.*"), kAllEntries, rec, 0) == 0) {
        do {
            if (IsDotEntry(rec.Name) || (rec.Attr & kSkipped))
                continue;
            if (!(rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY))
                List.append({folder + rec.Name, false});
            else if (Recursive)
                (rec.Attr & win::FILE_ATTRIBUTE_REPARSE_POINT ? links : folders).append(rec.Name);
        } while (OstFindNext(rec, 0) == 0);
        OstFindClose(rec);
    }
    for (const QString& name : folders) {
        List.append({folder + name + OstPathDelim, true});
        KesListFolderEntries(folder + name + OstPathDelim, true, List);
    }
    for (const QString& name : links)
        List.append({folder + name + OstPathDelim, true});
}

bool KesDeleteFolderFiles(const QString& Folder, const QString& ExtList, bool RemoveFolder, bool Recursive)
{
    if (Folder.isEmpty())
        return false;
    const QString folder = OstIncludeTrailingBackslash(Folder);
    if (!OstDirectoryExists(folder, 0))
        return true;
    QStringList extensions;
    for (const QString& ext : ExtList.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        extensions.append(ext.trimmed().toLower());
    // The list is complete before the first deletion, so no search runs over a folder that is
    // being changed.
    QList<TKesFolderEntry> entries;
    KesListFolderEntries(folder, Recursive, entries);
    // For a.txt, sub/, sub/b.txt the order is b.txt, sub, a.txt. Single failures are not reported.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const TKesFolderEntry& entry = entries.at(i);
        if (entry.Folder)
            OstRemoveDirectory(entry.Path, 0);
        else if (extensions.isEmpty() || extensions.contains(LowerExtension(entry.Path)))
            OstDeleteFile(entry.Path, 0);
    }
    if (RemoveFolder)
        OstRemoveDirectory(folder, 0);
    // Only the folder's absence counts, so a call without RemoveFolder returns false even when
    // every file was deleted.
    return !OstDirectoryExists(folder, 0);
}
