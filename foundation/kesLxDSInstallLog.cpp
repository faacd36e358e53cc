/*
 * Names the service's trace file and rotates it: the current trace is copied to a name with the
 * time in it and then deleted, after which the older copies are thinned out. Both functions take
 * the folder from the IO manager and give an empty name or false without one.
 */
#include "kesLxDSInstallLog.h"

#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"
#include "WinFiles.h"
#include "WinTime.h"

#include <QDateTime>

namespace {

constexpr int kKeptTraces = 10;

QString LogsFolder()
{
    TLxFovIOManager* manager = KesGetIOManager();
    return manager ? manager->GetLogsFolder() : QString();
}

} // namespace

QString KesGetDataShareInstallLogName()
{
    const QString folder = LogsFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("lxdsinst.log");
}

bool RotateDataShareInstallLog()
{
    const QString folder = LogsFolder();
    if (folder.isEmpty())
        return false;
    const QString log = folder + QStringLiteral("lxdsinst.log");
    if (!OstFileExists(log, 0))
        return false;
    const QString newName = QStringLiteral("lxdsinst_")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".log");
    OstDeleteFile(folder + newName, 0);
    const bool copied = OstCopyFile(log, folder + newName, false, false, 1);
    OstDeleteFile(log, 0);

    // The fresh copy is counted but never chosen for deletion. With ten older traces the count is
    // 11, above the limit of 10, so the oldest of the ten goes. One call deletes at most one old
    // trace, however many there are.
    int count = 0;
    QString oldest;
    TOstDosDateTime oldestTime = 0;
    TOstSearchRec sr;
    win::DWORD error = OstFindFirst(folder + QStringLiteral("lxdsinst_*.log"), 0x3F, sr, 0);
    while (error == 0) {
        const bool skip = sr.Name == QLatin1String(".") || sr.Name == QLatin1String("..")
            || (sr.Attr
                   & (win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_VOLUME_LABEL | win::FILE_ATTRIBUTE_DIRECTORY))
                != 0;
        if (!skip) {
            ++count;
            if (sr.Name.compare(newName, Qt::CaseInsensitive) != 0 && (oldest.isEmpty() || sr.Time < oldestTime)) {
                oldest = sr.Name;
                oldestTime = sr.Time;
            }
        }
        error = OstFindNext(sr, 0);
    }
    OstFindClose(sr);
    if (count > kKeptTraces && !oldest.isEmpty())
        OstDeleteFile(folder + oldest, 0);
    return copied;
}
