/*
 * Identifies the viewer by its executable's name alone, whatever its folder.
 */
#include "kesLxDialogHost.h"

#include "OstIOUtl.h"

#include <QString>

bool KesIsViewerHost()
{
    return OstExtractFileName(OstGetExeFileName()).compare(QLatin1String("lxreader"), Qt::CaseInsensitive) == 0;
}
