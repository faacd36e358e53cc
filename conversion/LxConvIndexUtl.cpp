/*
 * Names, writes and deletes the small request files that tell the database server to update a
 * manual, with the folder and file format left to the IO manager.
 */
#include "LxConvIndexUtl.h"

#include "OstIOUtl.h"
#include "kesLxFovIOManager.h"

QString KesRequestUpdateDBFileName(const QString& Name)
{
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetRequestUpdateDBFile(Name) : QString();
}

bool KesWriteRequestUpdateDBFile(const QString& Name, const QString& Line1, const QString& Line2)
{
    TLxFovIOManager* io = KesGetIOManager();
    return io && io->WriteRequestUpdateDBFile(Name, Line1, Line2);
}

bool KesDeleteRequestUpdateDBFile(const QString& Key)
{
    const QString file = KesRequestUpdateDBFileName(Key);
    // The name is empty when there is no IO manager, so this return also guards the unchecked use
    // of it below.
    if (file.isEmpty())
        return false;
    const QString folder = KesGetIOManager()->GetRequestUpdateDBFolder();
    OstDeleteFile(folder + Key.toUpper() + QStringLiteral("-T.osql"), 0);
    OstDeleteFile(folder + Key.toUpper() + QStringLiteral("-F.osql"), 0);
    return OstDeleteFile(file, 0);
}
