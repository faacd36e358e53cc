#include "kesLxOtherLockHolder.h"

#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"

#include <QStringList>

#include <chrono>
#include <thread>

bool KesReadOtherLockHolder(int MethodIndex, QString& Host, QString& User, bool& Found)
{
    TLxFovIOManager* manager = KesGetIOManager();
    if (!manager)
        return false;
    const QString file = manager->GetTempFolder() + QStringLiteral("otherlck.txt");
    if (!OstFileExists(file, 0)) {
        const bool old = Found;
        Host.clear();
        User.clear();
        Found = false;
        return old;
    }
    QString text;
    bool read = false;
    for (int i = 0; i < 3 && !read; ++i) {
        read = OstReadTextFile(file, text, ostfeUtf8Bom, 0);
        if (!read && i < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!read)
        return false;
    QString host, user;
    bool found = false;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (OstTrim(line).isEmpty())
            continue;
        const QStringList fields = line.split(u'\t');
        bool ok = false;
        if (fields.value(0).toInt(&ok, 16) != MethodIndex || !ok)
            continue;
        host = fields.value(2);
        user = fields.value(3);
        found = true;
        break;
    }
    if (found == Found && host == Host && user == User)
        return false;
    Found = found;
    Host = host;
    User = user;
    return true;
}
