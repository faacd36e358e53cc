/*
 * Brings the version record of an existing index database up to the view version this program is
 * built with. It opens the file, reads the stored version and rewrites the record only when the
 * two differ, logging each stage. The answer is true only when such a rewrite was made and
 * reported success.
 */
#include "LxQueryCreateIndexDatabase.h"

#include "LxDBIndexDatabseBase.h"
#include "OstIOUtl.h"
#include "kesLxBase.h"

namespace {

void Log(const QString& Text)
{
    OstWriteLog(Text, QString(), false, false, KesLogSizeLimit);
}

} // namespace

bool QueryCreateIndexDatabase(bool ResetLog, const QString& FileName, const QString& EngineFolder, bool Option)
{
    Q_UNUSED(ResetLog);
    Q_UNUSED(EngineFolder);
    Q_UNUSED(Option);
    Log(QStringLiteral("QueryCreateIndexDatabase - Start"));
    bool result = false;
    try {
        if (OstFileExists(FileName, 0)) {
            TLxDBIndexDatabseBase db(FileName);
            Log(QStringLiteral("QueryCreateIndexDatabase - ") + FileName);
            TLxDBIndexVersionTable* version = db.GetVersionTable();
            version->ReadOneRecordRetry();
            Log(QStringLiteral("QueryCreateIndexDatabase - DatabaseVer(%1) ProductVer(%2)")
                    .arg(version->GetViewVersion())
                    .arg(LX_INDEX_DB_VIEW_VERSION));
            // A version that already matches leaves the result false, just as a missing file or an
            // exception does.
            if (version->GetViewVersion() != LX_INDEX_DB_VIEW_VERSION)
                result = version->WriteVersion(true, 0);
        } else {
            Log(QStringLiteral("Not Create Index Database"));
        }
    } catch (...) {
        result = false;
    }
    Log(QStringLiteral("QueryCreateIndexDatabase - End"));
    return result;
}
