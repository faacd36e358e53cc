// One PC's requester of the data-share service: a program of that PC (its own
// FOLVANE_ROOT and computer name) that speaks to that PC's lxdatsrv as the suite's
// programs do. It has a requester window, which names a second window of its own as its
// main window when the service asks, and takes lines:
//
//   SETUP <share>          this PC's data shared over <share> (tab before the path):
//                          "SETUP 1|0"
//   LOCAL                  this PC's data kept on the PC, not shared: "LOCAL 1|0"
//   JOIN <share>           the next environment shares every kind over <share> (tab
//                          before the path), and the service is told: "JOIN <answer>"
//   MAKE <share>           as JOIN, with this PC's data taken into the share (a new
//                          share is made from it): "MAKE <answer>"
//   LEAVE                  the next environment keeps the data on this PC, and the
//                          service is told: "LEAVE <answer>"
//   SHARED                 the current environment: "SHARED 1|0" and, shared, a tab and
//                          the share path
//   PCID                   this PC's id: "PCID <id>"
//   TEXTS <file>           the installed viewer's texts (KEY=text lines) from <file> (tab
//                          before the path), in a folder of this PC's: "TEXTS 1|0"
//   STOP                   asks the service to close and stops the servers it started:
//                          "STOP 1|0 service=1|0 db=1|0 web=1|0"
//   BUSY m                 busy query for method m: "BUSY m <answer>"
//   STATUS m               "STATUS m <answer>"
//   LOCK m                 lock request for the main window: "LOCK m <answer>"
//   UNLOCK m 0|1           unlock, with 1 writing the update marker: "UNLOCK m <answer>"
//   STARTEND m phase       a converter job of this process: "STARTEND m phase <answer>"
//   CUT 0|1                the question about silent hosts, or their cut-off: "CUT w <answer>"
//   ROUNDS m n hold bound log
//                          n rounds of: lock m, wait at most bound ms for it, append
//                          "enter <PC> m" to the file log (tab before its path), keep the
//                          lock hold ms, append "exit <PC> m", unlock and wait until it is
//                          free again: "ROUNDS m <granted> <refused> <longest wait ms>"
//   EDIT k id name         queues the edit "new item id named name" of user-data kind k
//                          (1 check lists, 2 bookmarks, 3 memos) for the share: "EDIT 1|0"
//   REQUEST m              asks the service to replay the queued edits of method m:
//                          "REQUEST m <answer>"
//   FILE k 0|1             the local (0) or shared (1) tree file of kind k: "FILE <md5> <ids>"
//                          with the items' ids comma-separated, "FILE none -" when missing
//   VIEWER                 opens a window of the viewer's class: "VIEWER 1|0"
//   RELOADS                the reload notices the viewer got so far: "RELOADS <codes>"
//   STAMPED m n hold bound log
//                          as ROUNDS, with the time of each line in milliseconds since the
//                          epoch after it, and a line when the lock is asked for:
//                          "ask <PC> m <ms>", "enter <PC> m <ms>", "exit <PC> m <ms>";
//                          "STAMPED m <granted> <refused> <longest wait ms>"
//   MANUALS 0|1            the manual keys of the local (0) or shared (1) index database:
//                          "MANUALS <keys>" comma-separated, "MANUALS -" when it lists none
//   FINDX key word         the local derived search database of manual key and a heading
//                          search in it for word: "FINDX <1|0 exists> <hits>"
//   FOLDER logs|temp       this PC's folder of that kind: "FOLDER <path>"
//   CHANGES                closes the service's list of the manuals a synchronisation
//                          changed, as its user would: "CHANGES 1", "CHANGES 0" when none shows
//
// "-1" stands for an answer when the service's window cannot be found.

#include "DSEnvironment.h"
#include "DSRequesterWindows.h"
#include "../../../tests/ShareSetup.h"

#include "DSDiffManualManager.h"
#include "LxDBFindDatabse.h"
#include "LxExFindKeywordGroupCollection.h"
#include "LxFindedCollection.h"
#include "OstSQLite.h"

#include "kesLxDatShareRequest.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstThrdSrc.h"

#include "WinFiles.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include "HelperLines.h"
#include "InstalledSuite.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

win::HWND Service()
{
    return KesFindClassWindow(KesLXDataServerClassName);
}

win::LRESULT Send(win::UINT Message, win::WPARAM W, win::LPARAM L)
{
    const win::HWND service = Service();
    return service ? win::SendMessage(service, Message, W, L) : -1;
}

QString TreeFile(int Kind, bool Shared)
{
    TLxFovIOManager* io = KesGetIOManager();
    switch (Kind) {
    case 1: return io->GetChecklistFileName(Shared);
    case 2: return io->GetBookmarkFileName(Shared);
    case 3: return io->GetMemoFileName(Shared);
    default: return QString();
    }
}

int Status(int Method)
{
    return int(Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqQueryStatus, Method), 0));
}

// Until the method's lock state answers Wanted, asked every 50 ms, at most BoundMs.
bool WaitStatus(int Method, int Wanted, int BoundMs)
{
    QElapsedTimer took;
    took.start();
    for (;;) {
        if (Status(Method) == Wanted)
            return true;
        if (took.elapsed() >= BoundMs)
            return false;
        WaitUntil([] { return false; }, 50, WaitPump::Messages);
    }
}

// One line appended whole to the shared log of the rounds.
bool AppendLine(const QString& File, const QString& Line)
{
    QFile log(File);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = (Line + u'\n').toUtf8();
    return log.write(bytes) == bytes.size();
}

// Rounds of lock m as ROUNDS takes them, each line stamped with the time it was written.
QString StampedRounds(int Method, int Rounds, int Hold, int Bound, const QString& Log, win::HWND Requester,
                      win::HWND Main)
{
    const QString pc = qEnvironmentVariable("FOLVANE_COMPUTERNAME");
    auto stamp = [&](const char* What) {
        AppendLine(Log, QStringLiteral("%1 %2 %3 %4")
                            .arg(QLatin1String(What), pc)
                            .arg(Method)
                            .arg(QDateTime::currentMSecsSinceEpoch()));
    };
    int granted = 0, refused = 0;
    qint64 longest = 0;
    for (int r = 0; r < Rounds; ++r) {
        QElapsedTimer wait;
        wait.start();
        stamp("ask");
        const bool queued = Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqWaitLock, Method),
                                 win::LPARAM(Requester)) == 1;
        const bool held = queued && WaitStatus(Method, 40, Bound);
        longest = std::max(longest, wait.elapsed());
        if (held) {
            ++granted;
            stamp("enter");
            WaitUntil([] { return false; }, Hold, WaitPump::Messages);
            stamp("exit");
        } else {
            ++refused;
        }
        Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqUnlockCancel, Method), win::LPARAM(Main));
        WaitStatus(Method, 20, Bound);
    }
    return QStringLiteral("STAMPED %1 %2 %3 %4").arg(Method).arg(granted).arg(refused).arg(longest);
}

// A heading search for Word in the derived search database of manual Key, as the
// viewer's search runs it; -1 when the database is missing.
int FindInDerived(const QString& Key, const QString& Word)
{
    const QString file = KesGetIOManager()->GetDatabaseFolder(false, 3, false, 0)
                         + TLxFovIOManager::GetManualSubPath(Key + QStringLiteral("-FX2.osql"));
    if (!QFile::exists(file))
        return -1;
    OstLoadSQLiteLibrary();
    TLxFindedManager manager;
    std::unique_ptr<TLxFindedCollection> results
        = manager.NewSearch(false, msksALL, false, 0, QString(), Word, msksAND);
    if (!results || results->GetGroups()->GetCount() == 0)
        return 0;
    TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
    QString sql;
    group->MakeTitleStatement(results->Limit, results->TermsKind, sql);
    TLxFindManualValues manual;
    manual.Caption = Key;
    bool timedOut = false;
    TLxDBFindDatabse db(file);
    return std::max(0, db.GetFindTable()->FindTitleALLKeyword(results.get(), group, sql, manual, 60000, timedOut));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TOstSyncHelper::EnsureInstance();

    const DSRequesterWindows windows = MakeRequesterWindows(QStringLiteral("DSDriver"));
    const win::HWND main = windows.Main;
    const win::HWND requester = windows.Requester;
    if (main == 0 || requester == 0)
        return 1;
    QStringList reloads;
    win::HWND viewer = 0;
    HelperSay(QStringLiteral("READY hwnd=%1").arg(requester, 0, 16));

    HelperServeLines([&](const QString& line) {
        const QStringList p = line.split(QRegularExpression(QStringLiteral("[ \t]")), Qt::SkipEmptyParts);
        const QString verb = p.value(0);
        // The service may have changed the environment since the last line, as it tells a
        // viewer, which then reads the data-location file again.
        if (verb == QLatin1String("EDIT") || verb == QLatin1String("FILE") || verb == QLatin1String("MANUALS"))
            KesGetIOManager()->LoadReferFile(0);
        const int method = p.value(1).toInt();
        if (verb == QLatin1String("SETUP")) {
            MarkSuiteInstalled();
            KesGetIOManager()->CreateLocalFolders(true, 0);
            const bool ok = SetUpSharePC(line.section(u'\t', 1));
            HelperSay(QStringLiteral("SETUP ") + QString::number(ok ? 1 : 0));
        } else if (verb == QLatin1String("LOCAL")) {
            TLxFovIOManager* io = KesGetIOManager();
            bool ok = WriteNextEnvironment(QString(), 0);
            if (ok) {
                io->GetParam(0)->Assign(io->GetParam(1));
                ok = io->SaveReferFile(0);
            }
            HelperSay(QStringLiteral("LOCAL ") + QString::number(ok ? 1 : 0));
        } else if (verb == QLatin1String("JOIN") || verb == QLatin1String("MAKE") || verb == QLatin1String("LEAVE")) {
            const bool join = verb != QLatin1String("LEAVE");
            const TLxFolReferKinds all
                = (1 << frdkDOCUMENT) | (1 << frdkFUZZY) | (1 << frdkCHKLIST) | (1 << frdkBOOKMARK) | (1 << frdkMEMO);
            const bool written = WriteNextEnvironment(join ? line.section(u'\t', 1) : QString(), all,
                                                      verb == QLatin1String("MAKE"));
            HelperSay(verb + u' ' + QString::number(written ? TellEnvironmentChanged(requester) : 0));
        } else if (verb == QLatin1String("SHARED")) {
            HelperSay(QStringLiteral("SHARED ") + CurrentEnvironmentText());
        } else if (verb == QLatin1String("STOP")) {
            HelperSay(StopServiceAndServers());
        } else if (verb == QLatin1String("TEXTS")) {
            QFile texts(line.section(u'\t', 1));
            const bool ok = texts.open(QIODevice::ReadOnly)
                            && InstallViewerTexts(qEnvironmentVariable("FOLVANE_ROOT") + QStringLiteral("/app/"), texts.readAll());
            HelperSay(QStringLiteral("TEXTS ") + QString::number(ok ? 1 : 0));
        } else if (verb == QLatin1String("PCID")) {
            HelperSay(QStringLiteral("PCID ") + KesGetIOManager()->GetPCId());
        } else if (verb == QLatin1String("BUSY")) {
            HelperSay(QStringLiteral("BUSY %1 %2")
                          .arg(method)
                          .arg(Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqBusyState, method), 0)));
        } else if (verb == QLatin1String("STATUS")) {
            HelperSay(QStringLiteral("STATUS %1 %2")
                          .arg(method)
                          .arg(Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqQueryStatus, method), 0)));
        } else if (verb == QLatin1String("LOCK")) {
            HelperSay(QStringLiteral("LOCK %1 %2")
                          .arg(method)
                          .arg(Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqWaitLock, method),
                                    win::LPARAM(requester))));
        } else if (verb == QLatin1String("UNLOCK")) {
            const win::WPARAM command = p.value(2) == QLatin1String("1") ? KesDatSrvReqUnlockUpdate : KesDatSrvReqUnlockCancel;
            HelperSay(QStringLiteral("UNLOCK %1 %2")
                          .arg(method)
                          .arg(Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(command, method), win::LPARAM(main))));
        } else if (verb == QLatin1String("STARTEND")) {
            const int phase = p.value(2).toInt();
            HelperSay(QStringLiteral("STARTEND %1 %2 %3")
                          .arg(method)
                          .arg(phase)
                          .arg(Send(KesMsgLxDatSrvStartEnd(), KesPackStartEndParam(method, phase),
                                    win::LPARAM(win::GetCurrentProcessId()))));
        } else if (verb == QLatin1String("ROUNDS")) {
            const int rounds = p.value(2).toInt();
            const int hold = p.value(3).toInt();
            const int bound = p.value(4).toInt();
            const QString log = line.section(u'\t', 1);
            const QString pc = qEnvironmentVariable("FOLVANE_COMPUTERNAME");
            int granted = 0, refused = 0;
            qint64 longest = 0;
            for (int r = 0; r < rounds; ++r) {
                QElapsedTimer wait;
                wait.start();
                const bool queued = Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqWaitLock, method),
                                         win::LPARAM(requester)) == 1;
                const bool held = queued && WaitStatus(method, 40, bound);
                longest = std::max(longest, wait.elapsed());
                if (held) {
                    ++granted;
                    AppendLine(log, QStringLiteral("enter %1 %2").arg(pc).arg(method));
                    WaitUntil([] { return false; }, hold, WaitPump::Messages);
                    AppendLine(log, QStringLiteral("exit %1 %2").arg(pc).arg(method));
                } else {
                    ++refused;
                }
                Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqUnlockCancel, method), win::LPARAM(main));
                WaitStatus(method, 20, bound);
            }
            HelperSay(QStringLiteral("ROUNDS %1 %2 %3 %4").arg(method).arg(granted).arg(refused).arg(longest));
        } else if (verb == QLatin1String("EDIT")) {
            const QString id = p.value(2);
            const QString name = p.value(3);
            const QString item = QStringLiteral("<item iid=\"%1\" name=\"%2\" host=\"%3\"/>")
                                     .arg(id, name, qEnvironmentVariable("FOLVANE_COMPUTERNAME"));
            TLxFovAsyncTaskCommandCollection* tasks = KesGetIOManager()->GetAsyncTaskCommands(method);
            const bool ok = tasks
                && tasks->AppendCommand(ratcNEW, 1, id, QString(), QString(), name, QString(), QString(), item,
                                        QString(), 0);
            HelperSay(QStringLiteral("EDIT ") + QString::number(ok ? 1 : 0));
        } else if (verb == QLatin1String("REQUEST")) {
            HelperSay(QStringLiteral("REQUEST %1 %2")
                          .arg(method)
                          .arg(Send(KesMsgLxDatSrvRequest(), KesPackDatShareRequest(KesDatSrvReqRequest, method),
                                    win::LPARAM(requester))));
        } else if (verb == QLatin1String("FILE")) {
            // The share's file as the server holds it, not as this PC's mount last cached
            // it: what the count of lost edits must see.
            QByteArray bytes;
            if (win::ReadFileUncached(TreeFile(method, p.value(2) == QLatin1String("1")), bytes,
                    std::numeric_limits<qint64>::max()) != 0) {
                HelperSay(QStringLiteral("FILE none -"));
            } else {
                QStringList ids;
                const QRegularExpression iid(QStringLiteral("iid=\"([^\"]*)\""));
                for (auto it = iid.globalMatch(QString::fromUtf8(bytes)); it.hasNext();)
                    ids << it.next().captured(1);
                HelperSay(QStringLiteral("FILE ")
                          + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
                          + u' ' + (ids.isEmpty() ? QStringLiteral("-") : ids.join(u',')));
            }
        } else if (verb == QLatin1String("VIEWER")) {
            if (viewer == 0) {
                win::WindowParams viewerParams;
                viewerParams.className = KesLXReaderClassName;
                viewerParams.proc = [&reloads](const win::WindowMessage& m) -> win::LRESULT {
                    if (m.msg == KesMsgLxDbConvResMessage())
                        reloads << QString::number(m.wParam);
                    return win::DefWindowProc(m);
                };
                viewer = win::CreateWindow(viewerParams);
            }
            HelperSay(QStringLiteral("VIEWER ") + QString::number(viewer != 0 ? 1 : 0));
        } else if (verb == QLatin1String("RELOADS")) {
            HelperSay(QStringLiteral("RELOADS ") + (reloads.isEmpty() ? QStringLiteral("-") : reloads.join(u',')));
        } else if (verb == QLatin1String("CUT")) {
            HelperSay(QStringLiteral("CUT %1 %2").arg(method).arg(Send(KesMsgLxDatSrvQueryCutHosts(), win::WPARAM(method), 0)));
        } else if (verb == QLatin1String("STAMPED")) {
            HelperSay(StampedRounds(method, p.value(2).toInt(), p.value(3).toInt(), p.value(4).toInt(),
                                    line.section(u'\t', 1), requester, main));
        } else if (verb == QLatin1String("MANUALS")) {
            const std::unique_ptr<QStringList> keys
                = GetDocumentList(KesGetIOManager()->GetIndexDatabaseFileName(p.value(1) == QLatin1String("1"), 0));
            HelperSay(QStringLiteral("MANUALS ") + (keys && !keys->isEmpty() ? keys->join(u',') : QStringLiteral("-")));
        } else if (verb == QLatin1String("FINDX")) {
            const int hits = FindInDerived(p.value(1), p.value(2));
            HelperSay(QStringLiteral("FINDX %1 %2").arg(hits < 0 ? 0 : 1).arg(std::max(0, hits)));
        } else if (verb == QLatin1String("FOLDER")) {
            TLxFovIOManager* io = KesGetIOManager();
            HelperSay(QStringLiteral("FOLDER ")
                      + (p.value(1) == QLatin1String("logs") ? io->GetLogsFolder() : io->GetTempFolder()));
        } else if (verb == QLatin1String("CHANGES")) {
            const win::HWND list = win::FindWindow(QStringLiteral("TKesLxChangeManualListBox"), QString());
            if (list != 0)
                win::PostMessage(list, win::WM_CLOSE, 0, 0);
            HelperSay(QStringLiteral("CHANGES ") + QString::number(list != 0 ? 1 : 0));
        }
    });
    return app.exec();
}
