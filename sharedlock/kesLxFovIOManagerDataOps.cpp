#include "kesLxFovIOManagerDataOps.h"

#include "OstIOUtl.h"
#include "kesLxFovIOManager.h"

bool KesSafeCopyFile(const QString& Source, const QString& Dest, win::BYTE RetryMode)
{
    try {
        if (Source.isEmpty() || Dest.isEmpty())
            return false;
        if (!KesForceFileFolder(Dest, false, RetryMode))
            return false;
        const QString work = Dest + u'.' + TLxFovIOManager::NewUniqueId(QString()) + QStringLiteral(".c$$");
        if (!OstCopyFile(Source, work, true, true, RetryMode)) {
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
