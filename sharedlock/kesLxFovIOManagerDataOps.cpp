/*
 * Copies files so that readers never meet a half-written one, looks for data of the older layout,
 * and keeps the note that a running conversion leaves on disk. The paths come from the shared IO
 * manager; without one, the search for old data and the note's functions do nothing or answer
 * false. Failures are reported as false.
 */
#include "kesLxFovIOManagerDataOps.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "kesLxFovIOManager.h"

#include <QDateTime>
#include <QStringList>

bool KesSafeCopyFile(const QString& Source, const QString& Dest, win::BYTE RetryMode)
{
    try {
        if (Source.isEmpty() || Dest.isEmpty())
            return false;
        if (!KesForceFileFolder(Dest, false, RetryMode))
            return false;
        // The unique part keeps two copiers of the same Dest apart, and staying in Dest's folder
        // lets the last step be a plain rename.
        const QString work = Dest + u'.' + TLxFovIOManager::NewUniqueId(QString()) + QStringLiteral(".c$$");
        if (!OstCopyFile(Source, work, true, true, RetryMode)) {
            // A failed copy may leave part of the file behind.
            OstDeleteFile(work, 0);
            return false;
        }
        if (KesPublishFile(work, Dest, true, RetryMode))
            return true;
        OstDeleteFile(work, 0);
        return false;
    } catch (...) {
        return false;
    }
}

bool KesContainsOldUserData(const QString& Folder)
{
    static const char* const oldNames[] = {"bookmark.xml", "chklist.xml", "memo.xml", "fuzzy.xml", "0009.xml"};
    const QString folder = OstIncludeTrailingBackslash(Folder);
    // An empty name would otherwise search the current folder.
    if (folder.isEmpty())
        return false;
    QStringList subFolders;
    bool found = false;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(folder + QStringLiteral("*.*"), win::FILE_ATTRIBUTE_DIRECTORY, rec, 0);
    while (error == 0 && !found) {
        if (rec.Name != QStringLiteral(".") && rec.Name != QStringLiteral("..")) {
            if (rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY) {
                // Links to other folders are not followed, since one that points to a parent would
                // make the recursion endless.
                if (!(rec.Attr & win::FILE_ATTRIBUTE_REPARSE_POINT))
                    subFolders.append(rec.Name);
            } else {
                for (const char* name : oldNames)
                    found = found || rec.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            }
        }
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    // Subfolders are searched after the handle is closed, so only one search is open at a time,
    // however deep the tree.
    for (int i = 0; i < subFolders.size() && !found; ++i)
        found = KesContainsOldUserData(folder + subFolders.at(i));
    return found;
}

bool KesExistsOldVersionData(int Env)
{
    TLxFovIOManager* io = KesGetIOManager();
    // A current data-location file settles the question without touching the disk further.
    if (!io || io->IsReferFileCurrent() || !io->IsDataVersionSupported(Env))
        return false;
    const QString database = io->GetDataRootDatabaseFolder();
    if (OstFileExists(database + QStringLiteral("lxindex.osql"), 1)
        || OstFileExists(database + QStringLiteral("lxacomp.osql"), 1))
        return true;
    // The recursive search comes last, as it costs the most.
    const QString users = io->GetUsersFolder();
    return OstDirectoryExists(users, 1) && KesContainsOldUserData(users);
}

bool KesWriteUpdateProcessFile(const QString& Text)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !KesForceDataFolder(io->GetTempFolder(), true, 1))
        return false;
    TOstFileStream stream(io->GetUpdProcFileName(), 1, 3, QStringLiteral("\r\n"));
    if (!stream.Open(1))
        return false;
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'=' + Text;
    const bool written = stream.WriteText(line) > 0;
    stream.Close(true);
    return written;
}

void KesDeleteUpdateProcessFile()
{
    if (TLxFovIOManager* io = KesGetIOManager())
        OstDeleteFile(io->GetUpdProcFileName(), 1);
}
