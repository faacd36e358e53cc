/*
 * Joins a folder and a relative name into a path that stays inside the folder, refusing a name
 * with a part that fails the name check or that passes through a symbolic link.
 */
#include "IEFilePath.h"

#include "OstIOUtl.h"
#include "kesLxFovIOManager.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

bool KesConfinedPath(const QString& Folder, const QString& Name, QString& Path)
{
    Path.clear();
    if (Folder.isEmpty() || Name.isEmpty())
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = Name.split(separators);
    for (const QString& part : parts)
        if (!KesIsSafeFileName(part))
            return false;
    const QString base = QDir::cleanPath(QFileInfo(OstIncludeTrailingBackslash(Folder)).absoluteFilePath());
    QString path = base;
    // Each prefix is tested, so a link in the middle of the path is caught as well as one at its
    // end.
    for (const QString& part : parts) {
        path += u'/' + part;
        if (QFileInfo(path).isSymLink())
            return false;
    }
    if (!QDir::cleanPath(path).startsWith(base + u'/'))
        return false;
    Path = path;
    return true;
}
