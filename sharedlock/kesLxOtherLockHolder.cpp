/*
 * Tells a waiting PC who blocks it and cuts off silent hosts. One path reads the holder from a
 * text file in the temp folder, cheap enough to repeat; the other goes to the marker files on the
 * share and also yields the time of the lock. The silent hosts are handled by the data-share
 * service, reached by window messages, and the confirmation joins the question, the cut and the
 * outcome.
 */
#include "kesLxOtherLockHolder.h"

#include "OstThreadMessageBox.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "WinMessageBox.h"
#include "WinMessages.h"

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
        // Found itself is the answer: losing a known holder is a change, while a file that stays
        // missing is not.
        const bool old = Found;
        Host.clear();
        User.clear();
        Found = false;
        return old;
    }
    QString text;
    bool read = false;
    // Another process writes the file, so a failed read is tried up to three times, 10 ms apart.
    // If all fail, the caller's values stay as they are.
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
        // The method is written in hex, so "A" matches method 10. A field that is no number
        // converts to 0 and would pass for method 0 without the check of ok.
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

bool KesReadOtherLockSince(int MethodIndex, QString& Host, QString& User, win::TDateTime& Since)
{
    Host.clear();
    User.clear();
    Since = 0;
    TLxFovIOManager* manager = KesGetIOManager();
    TLxFovExclusionControl* control = manager ? manager->GetExclusionControl() : nullptr;
    if (!control || !manager->GetParam(0) || !manager->GetParam(0)->IsShared())
        return false;
    QString lockName;
    // A conflict without a name means that the listing could not be read, so there is no marker to
    // open.
    if (!control->GetFileBuffer()->FindConflictingLock(MethodIndex, KesExCtrlConflicts(MethodIndex), 0, lockName)
        || lockName.isEmpty())
        return false;
    QString guid, request;
    if (!control->ReadMarker(manager->GetSharedExCtrlFolder(QString(), 0) + lockName, QStringLiteral("fovlck"), Host,
                             User, guid, request, Since, 3))
        return false;
    // This PC's own lock does not count. Host, User and Since are already filled by then, so
    // callers must go by the result.
    return guid.compare(control->GetPCId(), Qt::CaseInsensitive) != 0;
}

QString KesLockSinceText(win::TDateTime Since)
{
    win::SYSTEMTIME t;
    // 0 stands for no time and gives an empty text.
    if (Since <= 0 || !win::DateTimeToSystemTime(Since, t))
        return QString();
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(t.wYear, 4, 10, QLatin1Char('0'))
        .arg(t.wMonth, 2, 10, QLatin1Char('0'))
        .arg(t.wDay, 2, 10, QLatin1Char('0'))
        .arg(t.wHour, 2, 10, QLatin1Char('0'))
        .arg(t.wMinute, 2, 10, QLatin1Char('0'))
        .arg(t.wSecond, 2, 10, QLatin1Char('0'));
}

bool KesExistsNoChangeHosts()
{
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    // A first parameter of 0 only asks; 1, as below, has the hosts cut off.
    return service != 0 && win::SendMessage(service, KesMsgLxDatSrvQueryCutHosts(), 0, 0) != 0;
}

bool KesCutNoChangeHosts(bool& NoneLeft)
{
    NoneLeft = false;
    const win::HWND service = KesGetDatShareSrvWindowHandle(false);
    if (service == 0)
        return false;
    const win::LRESULT answer = win::SendMessage(service, KesMsgLxDatSrvQueryCutHosts(), 1, 0);
    // The service answers 1 when it cut hosts and 2 when it found none; another answer leaves both
    // results false.
    NoneLeft = answer == 2;
    return answer == 1;
}

namespace {

int AskUser(win::HWND Owner, const QString& Text, win::UINT Flags, bool FromThread)
{
    const QString caption = QStringLiteral("Folvane Viewer");
    Flags |= win::MB_SETFOREGROUND;
    // A worker thread hands the box over and waits for the answer; topmost keeps it from being
    // hidden behind other windows.
    if (FromThread)
        return OstGetThreadMessageBox()->ShowAndWait(Owner, Text, caption, Flags | win::MB_TOPMOST, false, 0);
    return OstMessageBox(Owner, Text, caption, Flags);
}

} // namespace

bool KesConfirmCutNoChangeHosts(win::HWND Owner, TLxLanguageManager* Language, bool FromThread)
{
    if (!Language)
        return false;
    // The default button is No, so pressing Enter by habit cuts off nobody.
    if (AskUser(Owner, Language->GetText(QStringLiteral("READDLG.WAITUNLOCK.MSG")),
                win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2, FromThread) != win::IDYES)
        return false;
    bool noneLeft = false;
    const bool cut = KesCutNoChangeHosts(noneLeft);
    AskUser(Owner,
            Language->GetText(cut ? QStringLiteral("READDLG.WAITUNLOCK.CANDO") : QStringLiteral("READDLG.WAITUNLOCK.CLOSE")),
            win::MB_OK | win::MB_ICONINFORMATION, FromThread);
    return cut || noneLeft;
}
