/*
 * Decides whether the viewer can start on this machine, explains in the user's language why not,
 * and handles what interrupted updates or installs leave behind. KesPassSuiteStartChecks drives
 * the sequence: the data service's install log first, then access to the data folders, a running
 * updater, the data version, and last a broken-off or still running update. The access check
 * probes numbered targets on a few threads, and can be begun ahead with
 * KesBeginStartupDataAccessCheck so that KesCheckStartupDataAccess only collects the result.
 * CheckDataShareInstallLog stores the window and process it reads in shared variables, which
 * CloseStaleDataShareInstaller uses afterwards. Separate functions work through a list of install
 * contents, one "state;folder" line each, marking folders done until the list can be deleted.
 */
#include "kesLxStartupCheck.h"

#include "KesCommandOption.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettingsAccess.h"

#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinThreads.h"
#include "WinTime.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

const QString kCaption = QStringLiteral("Folvane Viewer");
const QString kCrLf = QStringLiteral("\r\n");

// One language's two-line message, in UTF-8. LangId 0 marks the fallback row, which has to stand
// last in its table because TextOf starts from the last row.
struct TStartupText {
    int LangId;
    const char* First;
    const char* Second;
};

const TStartupText kRestart[] = {
    {4, "无法正常启动Folvane Viewer。", "请重启计算机后再启动Folvane Viewer。"},
    {7, "Der Folvane-Viewer kann nicht ordnungsgemäß gestartet werden.", "Starten Sie Ihren Computer neu und starten Sie dann den Folvane Viewer."},
    {16, "Impossibile avviare correttamente Folvane Viewer.", "Riavviare il computer e quindi avviare Folvane Viewer."},
    {17, "Folvane Viewerを正常に起動できません。", "コンピュータを再起動してからFolvane Viewerを起動してください。"},
    {18, "Folvane Viewer를 올바르게 시작할 수 없습니다.", "컴퓨터를 다시 시작한 다음 Folvane Viewer를 시작하십시오."},
    {1028, "無法正常啟動Folvane Viewer。", "請重啟電腦後再啟動Folvane Viewer。"},
    {0, "Folvane Viewer cannot be started properly.", "Restart your computer and then start Folvane Viewer."},
};
const TStartupText kModulesMissing[] = {
    {4, "无法找到执行Folvane Viewer所需的文件。程序终止。", "要正确启动程序，请重新安装Folvane Viewer。"},
    {7, "Die für die Ausführung des Folvane-Viewer erforderlichen Dateien wurden nicht gefunden. Das Programm wurde abgebrochen.", "Um das Programm erneut ordnungsgemäß zu starten, installieren Sie Folvane-Viewer erneut."},
    {16, "Impossibile trovare i file dei dati necessari per l'esecuzione di Folvane Viewer. Il programma verrà terminato.", "Per avviare il programma correttamente, reinstallare Folvane Viewer."},
    {17, "Folvane Viewerの実行に必要なファイルが見つからないため、プログラムを終了します。", "正常に起動するためには、Folvane Viewerを再インストールしてください。"},
    {18, "Folvane Viewer를 실행하기 위해 필요한 파일을 찾을 수 없습니다. 프로그램이 종료되었습니다.", "프로그램을 올바르게 시작하려면 Folvane Viewer를 다시 설치하십시오."},
    {1028, "找不到執行Folvane Viewer所需的檔案。程式已終止。", "若要正確啟動程式，請重新安裝Folvane Viewer。"},
    {0, "The file(s) required for the execution of Folvane Viewer cannot be found. The program is terminated.", "To start the program properly, reinstall Folvane Viewer."},
};
const TStartupText kDatabaseUpdating[] = {
    {4, "由于数据库正在更新，因此Folvane Viewer无法启动。", "请更新完成后再次启动。"},
    {7, "Die Datenbank wird aktualisiert und Folvane-Viewer kann nicht gestartet werden.", "Starten Sie Folvane-Viewer, nachdem die Datenbank aktualisiert wurde."},
    {16, "Il database è in fase di aggiornamento e non è possibile avviare Folvane Viewer.", "Avviare Folvane Viewer al termine dell'aggiornamento del database."},
    {17, "Folvane Viewerはデータベースを更新しているため起動できません。", "更新が終了した後に実行してください。"},
    {18, "데이터베이스를 업데이트 중이라서 Folvane Viewer를 시작할 수 없습니다.", "데이터베이스의 업데이트가 끝난 다음에 시작하십시오."},
    {1028, "由於正在更新資料庫,因此Folvane Viewer無法啟動。", "請更新完成後再次啟動。"},
    {0, "The database is being updated and Folvane Viewer cannot be started.", "Start Folvane Viewer after the database is updated."},
};
const TStartupText kDatabaseCorrupt[] = {
    {4, "数据库已损坏，无法启动Folvane Viewer。", "请卸载Folvane Viewer并删除全部数据后重新安装。"},
    {7, "Folvane-Viewer kann nicht starten, weil die Datenbank beschädigt ist.", " Deinstallieren Sie Folvane-Viewer, löschen Sie alle Daten und installieren Sie Folvane-Viewer dann neu."},
    {16, "Impossibile avviare Folvane Viewer perché il database è danneggiato.", " Disinstallare Folvane Viewer ed eliminare tutti i dati, quindi reinstallare Folvane Viewer."},
    {17, "データベースが壊れているため、Folvane Viewerを起動できません。", "Folvane Viewerをアンインストールして一度すべてのデータを削除した後、再インストールしてください。"},
    {18, "데이터 베이스가 손상되어 있어서 Folvane Viewer를 시작할 수 없습니다.", " Folvane Viewer를 제거하고 모든 데이터를 삭제한 다음, Folvane Viewer를 다시 설치하십시오."},
    {1028, "資料庫已損壞，無法啟動Folvnae Viewer。", "請先將Folvane Viewer解除安裝，並刪除所有的資料後，再重新安裝。"},
    {0, "Folvane Viewer cannot be started because the database is corrupt.", " Uninstall Folvane Viewer to delete all the data and then reinstall Folvane Viewer."},
};
const TStartupText kNewerData[] = {
    {4, "由于通过最新的版本创建Folvane各种数据的配置，因此如使用当前版本的Folvane Viewer，无法利用Folvane各种数据。", "请将Folvane Viewer升级到最新版本。"},
    {7, "Die Folvane-Datenkonfiguration unterstützt nur die neueste Version von Folvane-Viewer und kann daher nicht in dieser Version von Folvane-Viewer verwendet werden.", "Aktualisieren Sie Folvane-Viewer auf die neueste Version."},
    {16, "Poiché la configurazione dei dati Folvane è stata creata con la versione più recente, non è possibile utilizzarli nella versione di Folvane Viewer corrente.", "Aggiornare Folvane Viewer all'ultima versione."},
    {17, "Folvane各種データの構成が最新バージョンで作成されているため、現在のFolvane Viewerのバージョンでは使用できません。", "Folvane Viewerを最新バージョンに更新してください。"},
    {18, "Folvane 데이터 구성은 Folvane Viewer의 최신 버전을 지원하므로 본 Folvane Viewer 버전에서는 사용할 수 없습니다.", "Folvane Viewer를 최신 버전으로 업데이트하십시오."},
    {1028, "由於透過最新的版本創建Folvane各種數據的配置，因此如使用當前版本的Folvane Viewer，無法利用Folvane各種數據。", "請將Folvane Viewer更新至最新版本。"},
    {0, "The Folvane data configuration supports the latest version of Folvane Viewer and cannot be used in this version of Folvane Viewer.", "Update Folvane Viewer to the latest version."},
};

template <size_t N>
QString TextOf(const TStartupText (&Table)[N], win::DWORD LangId)
{
    // The fallback is chosen first and a matching row replaces it. LangId 7 gives the German row;
    // an id without a row, such as 12, keeps the last one. Rows with LangId 0 are left out of the
    // search, so an id of 0 also ends at the fallback.
    const TStartupText* row = &Table[N - 1];
    for (const TStartupText& candidate : Table)
        if (candidate.LangId != 0 && win::DWORD(candidate.LangId) == LangId)
            row = &candidate;
    return QString::fromUtf8(row->First) + kCrLf + QString::fromUtf8(row->Second);
}

// Shared by the start's check and KesHandleNoAccessMessage, so a failure that reaches the process
// both ways is shown once.
std::atomic<bool> messageShown{false};
// How long a lock file must stay unchanged before a prober takes it over, in milliseconds.
std::atomic<int> takeOverMs{10000};
// How long one prober tries for the lock in all before its probe counts as failed. It has to
// exceed takeOverMs, or the prober gives up before it may break an abandoned lock.
std::atomic<int> limitMs{20000};

// At most one message of the access check per process.
bool TakeMessageTurn()
{
    // The exchange sets the flag and returns its old value in one step, so of several threads
    // asking at once just one gets true. The turn is used up by asking, so ask only when the
    // message will really be shown.
    return !messageShown.exchange(true);
}

void ShowCheckMessage(win::HWND Owner, const QString& Text)
{
    OstMessageBox(Owner, Text, kCaption, win::MB_TOPMOST | win::MB_SETFOREGROUND | win::MB_ICONERROR);
}

TLxLanguageSelection LanguageSetting()
{
    TLxLanguageSelection selection;
    KesReadRegLangID(selection);
    return selection;
}

// The file name is added in brackets only for targets that check a single file. For a target that
// does not apply now, the folder part stays empty.
QString DatabaseAccessText(int Index)
{
    QString folder, fileName;
    bool keep = false;
    KesGetAccessCheckTarget(Index, folder, fileName, keep);
    QString where = folder;
    if (!fileName.isEmpty())
        where += QStringLiteral(" (") + fileName + QLatin1Char(')');
    return OstFormatText(KesGetDatabaseAccessText(LanguageSetting()),
                         {where, OstExcludeTrailingBackslash(KesGetDataRootFolder())});
}

// ---- The probe ----

QString IdentityLine()
{
    // The part that cannot change while the process runs is built once: program, computer, user
    // and the process id as eight hexadecimal digits, so that id 4660 reads 00001234. The time to
    // the millisecond is added on each call, which lets a prober recognise its own line when it
    // reads the file back.
    static const QString fixed = OstExtractFileName(OstGetExeFileName()) + QLatin1Char('\t') + OstGetComputerName() +
                                 QLatin1Char('\t') + OstGetUserName(true) + QLatin1Char('\t') +
                                 QStringLiteral("%1").arg(win::GetCurrentProcessId(), 8, 16, QLatin1Char('0')).toUpper();
    return fixed + QLatin1Char('\t') + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// Opens a stream on the probe's files, trying for up to 100 ms.
bool OpenProbeStream(TOstFileStream& Stream)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (Stream.Open(0))
            return true;
        if (clock.elapsed() >= 100)
            return false;
        // A failed open leaves its state in the stream, so it is reset before the next try. The
        // time is looked at after a try, so at least one is made however slow it was.
        Stream.Reset();
        OstDelayMilliseconds(5);
    }
}

// With CreateNew the open is meant to succeed only if this call makes the file, which is what
// turns a probe file into a lock. Success needs both the writes and the closing to be free of
// errors, as buffered text may reach the disk only at the close.
bool WriteProbeLines(const QString& FileName, const QStringList& Lines, win::BYTE Mode, bool CreateNew)
{
    TOstFileStream stream(FileName, Mode, ostfeUtf8Bom, kCrLf, 5, 1024);
    stream.SetCreateNew(CreateNew);
    if (!OpenProbeStream(stream))
        return false;
    for (const QString& line : Lines)
        stream.WriteLine(line);
    const bool ok = stream.GetLastError() == 0;
    stream.Close(true);
    return ok && stream.GetLastError() == 0;
}

// The last line of FileName; a missing file reads as empty.
bool ReadLastProbeLine(const QString& FileName, QString& Line)
{
    // True with an empty Line means a missing or empty file, which is no failure: the first probe
    // in a folder finds nothing yet. False means that the file is there but could not be opened or
    // read.
    Line.clear();
    if (!OstFileExists(FileName, 0))
        return true;
    TOstFileStream stream(FileName, ostfmRead, ostfeUtf8Bom, kCrLf, 5, 1024);
    if (!OpenProbeStream(stream))
        return false;
    QString line;
    while (!stream.GetEndOfFile() && stream.GetLastError() == 0) {
        if (stream.ReadLine(line) == 0 && stream.GetEndOfFile())
            break;
        Line = line;
    }
    const bool ok = stream.GetLastError() == 0;
    stream.Close(false);
    return ok;
}

// Judges by the result and not by the delete call, so a file that was never there counts as
// deleted.
bool DeleteAndCheck(const QString& FileName)
{
    OstDeleteFile(FileName, 0);
    return !OstFileExists(FileName, 0);
}

// Installed copies of the list, waited for while another reader holds its copy.
void WaitWhileExists(const QStringList& Files)
{
    // Looks every 500 ms for up to 5 seconds. After that the copies are deleted whether or not the
    // wait succeeded, so a copy left by a program that died delays the next reader once and does
    // not block it for good.
    KesWaitWhile(
        [&] {
            for (const QString& f : Files)
                if (OstFileExists(f, 0))
                    return true;
            return false;
        },
        5000, 500);
    for (const QString& f : Files)
        OstDeleteFile(f, 0);
}

// Reads the install-content list through a private copy of it, CopyName. Present tells
// whether a list stands there, read or not.
bool ReadInstallContentCopy(const QString& CopyName, QStringList& Lines, bool& Present)
{
    // Lines stays empty unless the copy was made and read. False together with Present true is the
    // case callers must not take for an empty list.
    Lines.clear();
    const QString list = KesGetIOManager()->GetIncDocsFileName();
    WaitWhileExists({CopyName});
    // The list is an exchange file: only a trusted regular file is copied.
    QStringList check;
    // These lines are thrown away; the read serves to refuse an unsuitable list before it is
    // copied and to fill Present. The lines that count come from the copy, which other programs
    // working on the list do not touch.
    if (!KesReadExchangeFile(list, check, 0, &Present))
        return false;
    const bool copied = OstCopyFile(list, CopyName, true, true, 1);
    const bool read = copied && KesReadExchangeFile(CopyName, Lines, 1);
    OstDeleteFile(CopyName, 0);
    return read;
}

// A line is "state;folder", with state 1 while the folder waits to be registered. "1;/data/a" is
// pending, "0;/data/a" is done, and a line without a semicolon is pending only if it is just "1".
bool IsPendingLine(const QString& Line)
{
    return Line.section(QLatin1Char(';'), 0, 0).trimmed() == QLatin1String("1");
}

// Absent and Done both mean that nothing waits. Unread is kept apart from Absent so that a list
// that cannot be read is neither deleted nor taken as finished.
enum class ListState { Absent, Done, Pending, Unread };

// A list that stands there but cannot be read is no list of done lines: what it holds
// may still wait to be registered.
ListState InstallContentState()
{
    const QString list = KesGetIOManager()->GetIncDocsFileName();
    QStringList lines;
    bool present = false;
    if (!ReadInstallContentCopy(list + QStringLiteral(".r$$"), lines, present))
        return present ? ListState::Unread : ListState::Absent;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // An empty line ends the list; whatever follows it is not looked at.
        // KesGetNextInstallContentExcept stops at the same place, so both see the same entries.
        if (line.isEmpty())
            break;
        if (IsPendingLine(line))
            return ListState::Pending;
    }
    return ListState::Done;
}

// One folder's targets of the start's access check, in index order.
struct TAccessGroup {
    // The three lists run in parallel: position i in each belongs to the same target. Indexes
    // rises, because the targets are collected from 1 to 18, and the probing relies on that.
    QString Folder;
    QList<int> Indexes;
    QStringList FileNames;
    QList<bool> Keeps;
};

// A target without a file name is tested by really writing a probe file in the folder. One with a
// file name is only asked for, so the real file is never written to.
bool ProbeAccessTarget(const QString& Folder, const QString& FileName, bool Keep)
{
    return FileName.isEmpty() ? KesTestFileReadWriteAccess(Folder + QStringLiteral("folaccess.dat"), Keep)
                              : KesCheckFileQueryable(Folder, FileName);
}

// The threads besides the calling one that probe the folders of the start's access check.
constexpr qsizetype kAccessProbeHelpers = 3;

// The first of the targets 1 to 18 that fails twice, 10 ms apart (0: none). The folders
// are probed side by side, as the probes of different folders do not meet; the targets of
// one folder keep their order on one thread. A target after a failing one is not started
// any more once that failure is known.
int FirstFailingAccessTarget()
{
    // The targets are taken in their order here, as asking for some of them makes folders.
    QList<TAccessGroup> groups;
    for (int index = 1; index <= 18; ++index) {
        QString folder, fileName;
        bool keep = false;
        if (!KesGetAccessCheckTarget(index, folder, fileName, keep))
            continue;
        // Folders are compared by absolute path, so two spellings of one folder share a group.
        // Otherwise two threads could probe the same folaccess.dat and wait on each other's lock.
        const QString key = QFileInfo(folder).absoluteFilePath();
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const TAccessGroup& g) { return QFileInfo(g.Folder).absoluteFilePath() == key; });
        if (group == groups.end())
            group = groups.insert(groups.end(), TAccessGroup{folder, {}, {}, {}});
        group->Indexes.append(index);
        group->FileNames.append(fileName);
        group->Keeps.append(keep);
    }
    // Holds the lowest failing index seen so far. INT_MAX stands for no failure, so that every
    // real index is below it.
    std::atomic<int> failing{INT_MAX};
    auto probeGroup = [&failing](const TAccessGroup& Group) {
        for (qsizetype i = 0; i < Group.Indexes.size(); ++i) {
            const int index = Group.Indexes.at(i);
            // Only targets above the known failure are skipped. If 5 has failed elsewhere, this
            // thread leaves out 7 but still probes 3, as a failure there would come first. The
            // result is therefore the lowest failing index, whichever thread is faster.
            if (index > failing.load())
                return;
            if (ProbeAccessTarget(Group.Folder, Group.FileNames.at(i), Group.Keeps.at(i)))
                continue;
            // One failure may be a passing one, such as a file briefly held by another program, so
            // the target gets a second try before it counts.
            OstDelayMilliseconds(10);
            if (ProbeAccessTarget(Group.Folder, Group.FileNames.at(i), Group.Keeps.at(i)))
                continue;
            // Lowers failing to index unless a smaller one is there. With 9 stored and 4 failing
            // here, 9 is replaced; if another thread stores 2 in between, the exchange fails, seen
            // becomes 2 and the loop ends. The rest of the group has higher indexes, so the thread
            // can leave it.
            int seen = failing.load();
            while (index < seen && !failing.compare_exchange_weak(seen, index)) {
            }
            return;
        }
    };
    // A few threads take the folders in their order, the calling thread among them:
    // making a thread costs about as much as probing a folder, so one a folder would
    // start the last folders late.
    std::atomic<qsizetype> next{0};
    // Each thread takes the next folder number until none is left, so a slow folder holds up one
    // thread while the others go on. The atomic counter hands each number out once.
    const auto probeFolders = [&] {
        for (qsizetype g = next++; g < groups.size(); g = next++)
            probeGroup(groups.at(g));
    };
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;
    std::vector<std::thread> threads;
    // The calling thread probes too, so one folder needs no helper and three folders need two.
    // With no folder at all the value is -1 and the loop does not run.
    const qsizetype helpers = std::min<qsizetype>(groups.size() - 1, kAccessProbeHelpers);
    for (qsizetype t = 0; t < helpers; ++t) {
        {
            std::lock_guard<std::mutex> guard(lock);
            // Counted before the thread exists, so a helper that finishes at once cannot lower the
            // count before it was raised.
            ++running;
        }
        try {
            threads.emplace_back([&] {
                probeFolders();
                std::lock_guard<std::mutex> guard(lock);
                --running;
                finished.notify_all();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the folders are probed by those there.
            std::lock_guard<std::mutex> guard(lock);
            // The thread that was not made will never lower the count itself, and the wait below
            // would not end without this.
            --running;
            break;
        }
    }
    probeFolders();
    {
        // The helpers use groups, next, failing and the lock by reference, so the function must
        // not return before they are done. The wait goes by the running count instead of a plain
        // join, which lets OstWaitDispatchingWhenLong do the waiting; the joins that follow are
        // then short.
        std::unique_lock<std::mutex> guard(lock);
        OstWaitDispatchingWhenLong(guard, finished, [&] { return running == 0; });
    }
    for (std::thread& thread : threads)
        thread.join();
    return failing.load() == INT_MAX ? 0 : failing.load();
}

// The probes of a check begun ahead of its place (KesBeginStartupDataAccessCheck).
struct TAheadProbes {
    // Guards all the other fields. The probing thread fills Probed and Failing and sets Done under
    // it, so whoever sees Done also sees the matching result.
    std::mutex Lock;
    std::condition_variable Finished;
    std::thread Thread;
    // A result is waiting to be taken, or will be once Done is set. TakeAheadProbes and
    // KesEndStartupDataAccessCheck clear it, which is why a result answers one check at most.
    bool Begun = false;
    bool Done = false;
    // False when the installation state asked for no probe at the time.
    bool Probed = false;
    int Failing = 0;
    // Destroying a joinable std::thread ends the program, so a thread that nobody collected is
    // joined here at exit.
    ~TAheadProbes()
    {
        if (Thread.joinable())
            Thread.join();
    }
};

TAheadProbes& AheadProbes()
{
    static TAheadProbes probes;
    return probes;
}

// The result of the probes begun ahead, taken once: false when none were begun or they
// probed nothing. The caller waits as it does for the probes of its own check.
bool TakeAheadProbes(int& Failing)
{
    TAheadProbes& ahead = AheadProbes();
    std::unique_lock<std::mutex> guard(ahead.Lock);
    if (!ahead.Begun)
        return false;
    // Cleared before the wait, which gives up the lock, so a second caller finds nothing to take
    // and does its own probing.
    ahead.Begun = false;
    OstWaitDispatchingWhenLong(guard, ahead.Finished, [&] { return ahead.Done; });
    Failing = ahead.Failing;
    const bool probed = ahead.Probed;
    // Done is set as the thread's last piece of work, so the join after this has next to nothing
    // to wait for.
    guard.unlock();
    if (ahead.Thread.joinable())
        ahead.Thread.join();
    return probed;
}

} // namespace

// Optional and meant to be called early, so that the probing runs while the start does other
// things. A second call does nothing while a run is uncollected. Each call needs a later
// KesCheckStartupDataAccess or KesEndStartupDataAccessCheck to collect its thread.
void KesBeginStartupDataAccessCheck()
{
    TAheadProbes& ahead = AheadProbes();
    std::lock_guard<std::mutex> guard(ahead.Lock);
    if (ahead.Begun || ahead.Thread.joinable())
        return;
    ahead.Done = false;
    ahead.Probed = false;
    ahead.Failing = 0;
    try {
        ahead.Thread = std::thread([&ahead] {
            bool probed = false;
            int failing = 0;
            try {
                // Only installation state 2 is probed ahead. For other states the result says that
                // nothing was probed, and KesCheckStartupDataAccess decides by the state it reads
                // itself.
                probed = KesGetInstallState() == 2;
                if (probed)
                    failing = FirstFailingAccessTarget();
            } catch (...) {
                // An exception leaving a thread function would end the program. Reported as not
                // probed, it makes the check do the probing itself, where the caller can see the
                // error.
                probed = false;
            }
            std::lock_guard<std::mutex> done(ahead.Lock);
            ahead.Probed = probed;
            ahead.Failing = failing;
            ahead.Done = true;
            ahead.Finished.notify_all();
        });
        // Still under the lock taken at the top, and the thread needs that lock to deliver its
        // result. Begun is therefore set before Done can be.
        ahead.Begun = true;
    } catch (const std::system_error&) {
        // Without a thread the check probes at its place.
    }
}

// For a start that ends without making its access check: drops the result and waits for the
// thread.
void KesEndStartupDataAccessCheck()
{
    TAheadProbes& ahead = AheadProbes();
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(ahead.Lock);
        ahead.Begun = false;
        // The thread is moved out and joined without the lock, because it may still need the lock
        // to store its result. Joining while holding it would leave both waiting for each other.
        thread = std::move(ahead.Thread);
    }
    if (thread.joinable())
        thread.join();
}

// ---- Data access ----

bool KesGetAccessCheckTarget(int Index, QString& Folder, QString& FileName, bool& KeepProbe)
{
    // Gives the place behind a target number. False means that the target does not apply, either
    // because the number is unknown or because its folder is empty, as the shared ones are when no
    // data is shared; that is no failure. The numbers also travel in the no-access message, so
    // they must mean the same in sender and receiver.
    Folder.clear();
    FileName.clear();
    KeepProbe = false;
    TLxFovIOManager* io = KesGetIOManager();
    const QString root = io->GetDataRootFolder();
    // The local copy of shared data, only while the current environment shares any.
    const bool shared = io->GetParam(0)->IsShared();
    const QString tree = shared ? io->GetDataShareFolder() : QString();
    const QString database = shared ? io->GetDataShareDatabaseFolder() : QString();
    // Keeps an empty base empty. Without it a target below an unset shared folder would become the
    // relative path "database/" and be probed in the working folder.
    auto in = [](const QString& Base, const char* Sub) { return Base.isEmpty() ? QString() : Base + QLatin1String(Sub); };
    switch (Index) {
    // The start's check runs from 1 to 18, so this target is reached only by callers that ask for
    // 0.
    case 0: Folder = KesGetCommonAppDataFolder() + QStringLiteral("PELTRON/"); KeepProbe = true; break;
    case 1: Folder = root; KeepProbe = true; break;
    case 2: Folder = root; FileName = QStringLiteral("folrefer.xml"); break;
    case 3: Folder = tree; break;
    case 4: Folder = database; KeepProbe = true; break;
    case 5: Folder = database; FileName = QStringLiteral("folowner.xml"); break;
    case 6: Folder = in(database, "database/"); KeepProbe = true; break;
    case 7: Folder = in(database, "database/"); FileName = QStringLiteral("folindex.osql"); break;
    case 8: Folder = io->GetTempFolder(); KeepProbe = true; break;
    case 9: Folder = io->GetUsersFolder(); KeepProbe = true; break;
    // Asking for the user folder makes the user's code and folder, so it is asked only
    // where that folder can exist at all.
    case 10: Folder = OstDirectoryExists(io->GetUsersFolder(), 0) ? io->GetUserFolder() : QString(); break;
    case 11: Folder = in(database, "users/"); KeepProbe = true; break;
    case 12: Folder = shared && OstDirectoryExists(in(database, "users/"), 0) ? io->GetDataShareUserFolder() : QString(); break;
    case 13: Folder = io->GetDownloadFolder(); KeepProbe = true; break;
    case 14: Folder = io->GetLogsFolder(); KeepProbe = true; break;
    case 15: Folder = io->GetSyncConfFolder(); KeepProbe = true; break;
    case 16: Folder = io->GetTaskDataFolder(); KeepProbe = true; break;
    case 17: Folder = io->GetUpdateFolder(); KeepProbe = true; break;
    case 18: Folder = in(database, "syncdata/"); KeepProbe = true; break;
    default: break;
    }
    return !Folder.isEmpty();
}

// Both values are read anew in each round of the lock loop, so a change also reaches probes
// already waiting.
void KesSetAccessProbeTimes(int TakeOverMs, int LimitMs)
{
    takeOverMs = TakeOverMs;
    limitMs = LimitMs;
}

// Tests by doing: takes a lock next to Path, reads, appends to, rewrites, copies, renames and
// deletes files there, and passes only if all of it worked. An empty path or a folder that does
// not exist passes, as there is nothing to be denied. With KeepFile the probe file stays behind,
// holding the last two identities.
bool KesTestFileReadWriteAccess(const QString& Path, bool KeepFile)
{
    if (Path.isEmpty())
        return true;
    bool folderExists = false;
    // A folder that cannot be asked about is a failure, unlike one that is known to be missing.
    if (OstCheckDirectoryExists(OstExtractFileDir(Path), folderExists, 0) != 0)
        return false;
    if (!folderExists)
        return true;

    const QString identity = IdentityLine();
    const QString lock = Path + QStringLiteral(".$$$");
    const QString copy1 = Path + QStringLiteral(".1.$$$");
    const QString copy2 = Path + QStringLiteral(".2.$$$");

    // The lock is the file itself: whoever creates it holds it, so two probers never
    // both fail, and a lock left by a program that died is taken over.
    // The take-over counts from when this prober first met the holder it waits for, so a
    // lock that another waiter has just taken over is not broken again at once.
    QElapsedTimer clock, holderClock;
    clock.start();
    holderClock.start();
    // A holder is known by its lock file's times; the file is never opened here, so that
    // its holder can always write and delete it.
    QByteArray holder;
    bool locked = false;
    while (!locked) {
        win::WIN32_FILE_ATTRIBUTE_DATA data;
        // While the lock file exists, this prober waits or breaks it; once it is gone, it tries to
        // create it. A lock left by a dead program keeps its times, so after takeOverMs it is
        // deleted and the next round creates a new one. If another waiter is quicker, the new
        // file's times differ and the waiting starts over.
        if (win::GetFileAttributesEx(lock, &data)) {
            QByteArray current(reinterpret_cast<const char*>(&data.ftCreationTime), sizeof(data.ftCreationTime));
            current.append(reinterpret_cast<const char*>(&data.ftLastWriteTime), sizeof(data.ftLastWriteTime));
            if (current != holder) {
                holder = current;
                holderClock.restart();
            }
            if (holderClock.elapsed() > takeOverMs)
                OstDeleteFile(lock, 0);
            else
                OstDelayMilliseconds(10);
        } else {
            locked = WriteProbeLines(lock, {identity}, ostfmCreate, true);
        }
        // Looked at only after a try, so even a limit of 0 gives one attempt at the lock.
        if (!locked && clock.elapsed() >= limitMs)
            return false;
    }
    // Copies left by a prober that broke off would disturb the copy and rename tests below. The
    // lock is held by now, so they belong to nobody at work.
    OstDeleteFile(copy1, 0);
    OstDeleteFile(copy2, 0);

    bool ok = false;
    QString previous, last;
    // Each step needs the one before. With "A" as the last line found, "B" is appended and read
    // back, which proves that the write arrived; then the file is rewritten as "A" and "B". The
    // rewrite also keeps a file that stays from growing with every probe.
    if (ReadLastProbeLine(Path, previous) && WriteProbeLines(Path, {identity}, ostfmAppend, false) &&
        ReadLastProbeLine(Path, last) && last == identity &&
        WriteProbeLines(Path, {previous, identity}, ostfmCreate, false)) {
        // After the rename the new name must exist and the old one must not, so a rename that only
        // copied does not pass.
        ok = OstCopyFile(Path, copy1, true, false, 0) && OstFileExists(copy1, 0) &&
             OstRenameFile(copy1, copy2, true, 0) && OstFileExists(copy2, 0) && !OstFileExists(copy1, 0);
    }

    bool clean = true;
    // The clean-up runs in full even when the test failed; each delete stands before "&& clean" so
    // that an earlier failure does not skip it. The lock goes last, since the next prober may
    // start on the same names once it is gone.
    if (!KeepFile)
        clean = DeleteAndCheck(Path) && clean;
    clean = DeleteAndCheck(copy2) && clean;
    clean = DeleteAndCheck(copy1) && clean;
    // The next prober may take the lock the moment it is gone: what counts is our delete.
    clean = OstDeleteFile(lock, 0) && clean;
    return ok && clean;
}

// Asks only whether the question can be answered. A missing folder or a missing file passes; an
// error while looking fails.
bool KesCheckFileQueryable(const QString& Folder, const QString& FileName)
{
    if (Folder.isEmpty())
        return true;
    bool exists = false;
    if (OstCheckDirectoryExists(Folder, exists, 0) != 0)
        return false;
    if (!exists)
        return true;
    return OstCheckFileExists(OstIncludeTrailingBackslash(Folder) + FileName, exists, 0) == 0;
}

QString KesFullDataDiskText()
{
    // The disk of the data folder, or of the nearest folder above it that exists yet.
    TLxFovIOManager* manager = KesGetIOManager();
    // Without a data folder the disk of the working folder is measured. If the free space cannot
    // be found out, the text stays empty and the disk is not reported as full.
    const QString root = manager ? manager->GetDataRootFolder() : QString();
    quint64 free = 0;
    if (!win::GetDiskFreeSpaceEx(root.isEmpty() ? QStringLiteral(".") : root, &free, nullptr, nullptr)
        || free >= quint64(KesDataDiskFullBytes))
        return QString();
    return QStringLiteral("The disk of the data folder is full (%1 bytes free) - \"%2\"").arg(free).arg(root);
}

// True means that the disk is full and that this was written to the error output and to LogFile.
bool KesReportFullDataDisk(const QString& Program, const QString& LogFile)
{
    const QString text = KesFullDataDiskText();
    if (text.isEmpty())
        return false;
    std::fprintf(stderr, "%s: %s\n", qPrintable(Program), text.toLocal8Bit().constData());
    OstWriteLog(text, LogFile, true, false, 0);
    return true;
}

// True means that the start must not go on. State 0 always stops it, state 1 only without Force;
// otherwise the first failing target does. The result is the same whether or not a message
// appears.
bool KesCheckStartupDataAccess(bool ShowMessage, bool Force)
{
    // Probes begun ahead answer this check and no later one.
    int aheadFailing = 0;
    // Taken before the state is looked at, so the thread is collected on the early return too.
    const bool probedAhead = TakeAheadProbes(aheadFailing);
    const win::BYTE state = KesGetInstallState();
    if (state == 0 || (state == 1 && !Force)) {
        if (ShowMessage && TakeMessageTurn())
            ShowCheckMessage(0, KesGetInstallFailedText(LanguageSetting()));
        return true;
    }
    const int failing = probedAhead ? aheadFailing : FirstFailingAccessTarget();
    if (failing == 0)
        return false;
    // Without a message of its own the process passes the failure to a running viewer: 2 for an
    // access failure, with the target number. KesHandleNoAccessMessage turns that back into text
    // on the other side.
    if (!ShowMessage) {
        const win::HWND viewer = KesFindFirstViewerWindow(0);
        if (viewer != 0)
            win::SendNotifyMessage(viewer, KesMsgFovNoAccessDatabase(), 2, win::LPARAM(failing));
    } else if (TakeMessageTurn()) {
        ShowCheckMessage(0, DatabaseAccessText(failing));
    }
    return true;
}

// The receiving end of the no-access message. True means handled, also when the text was held back
// because one was shown already. WParam 1 reports a failed installation, 2 a target number in
// LParam.
bool KesHandleNoAccessMessage(win::HWND OwnerWindow, win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam)
{
    if (Msg != KesMsgFovNoAccessDatabase())
        return false;
    if (WParam == 1) {
        if (TakeMessageTurn())
            ShowCheckMessage(OwnerWindow, KesGetInstallFailedText(LanguageSetting()));
        return true;
    }
    if (WParam == 2) {
        QString folder, fileName;
        bool keep = false;
        // The number comes from another process, so an unknown one, or one that does not apply
        // here, is left unhandled and shows no half-empty message.
        if (!KesGetAccessCheckTarget(int(LParam), folder, fileName, keep))
            return false;
        if (TakeMessageTurn())
            ShowCheckMessage(OwnerWindow, DatabaseAccessText(int(LParam)));
        return true;
    }
    return false;
}

// ---- Viewers, the updater, unfinished work ----

void KesCloseViewerWindows(bool Quick, bool ThenClose)
{
    if (Quick) {
        win::HWND download = KesFindClassWindow(KesLXDlfServerClassName);
        // Sent up to five times, 300 ms apart, until the window is gone, so this takes about 1.5
        // seconds at most besides the time the server needs to answer.
        for (int i = 0; i < 5 && download != 0; ++i) {
            win::SendMessage(download, KesMsgLxDlfSrvService(), 10, 1);
            OstDelayMilliseconds(300);
            download = KesFindClassWindow(KesLXDlfServerClassName);
        }
        for (const win::HWND viewer : KesCollectViewerWindows(0))
            win::PostMessage(viewer, KesMsgFovQuickClose(), 0, 0);
        if (!ThenClose)
            return;
        // Gives the viewers a moment to act on the quick close before the windows that remain are
        // collected afresh.
        OstDelayMilliseconds(200);
    }
    for (const win::HWND viewer : KesCollectViewerWindows(0))
        win::PostMessage(viewer, win::WM_CLOSE, 0, 0);
}

// Looks at mutexes and windows, as either alone may be there while an updater starts or ends.
bool KesIsUpdaterRunning()
{
    // The superuser's stage takes its mutex machine-wide, where every user sees it.
    if (KesIsMutexRunning(KesLXUpdaterUserClassName) || KesIsMutexRunning(KesLXUpdaterClassName) ||
        KesIsMutexRunning(QStringLiteral("Global\\") + KesLXUpdaterClassName))
        return true;
    return KesFindClassWindow(KesLXUpdaterUserClassName) != 0 || KesFindClassWindow(KesLXUpdaterClassName) != 0;
}

// Leaves a mark that some work is under way, as one line of the form "time=text". The mark must be
// removed with KesDeleteUpdateProcessFile when the work is done; one that stays makes
// KesPassSuiteStartChecks treat the work as broken off.
bool KesWriteUpdateProcessFile(const QString& Text)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!KesForceDataFolder(io->GetTempFolder(), true, 1))
        return false;
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                         QLatin1Char('=') + Text;
    return KesWriteExchangeFile(io->GetUpdProcFileName(), {line}, 1);
}

// True means that a mark is there, even if Text stays empty because the file is empty, has no
// equals sign or could not be read.
bool KesReadUpdateProcessFile(QString& Text)
{
    Text.clear();
    QStringList lines;
    bool present = false;
    // A file that cannot be trusted still tells that some work broke off.
    if (!KesReadExchangeFile(KesGetIOManager()->GetUpdProcFileName(), lines, 1, &present))
        return present;
    const QString line = lines.value(0);
    // The first equals sign is the separator, as the time before it contains none. From "time=a=b"
    // the text is "a=b".
    const int equals = int(line.indexOf(QLatin1Char('=')));
    if (equals >= 0)
        Text = line.mid(equals + 1);
    return true;
}

void KesDeleteUpdateProcessFile()
{
    OstDeleteFile(KesGetIOManager()->GetUpdProcFileName(), 1);
}

// A list that cannot be read counts as pending, the careful answer: work may be waiting in it.
bool KesCheckInstallContentPending()
{
    const ListState state = InstallContentState();
    return state == ListState::Pending || state == ListState::Unread;
}

bool KesGetNextInstallContent(QString& Folder, int& Count, int& Total)
{
    return KesGetNextInstallContentExcept(QStringList(), Folder, Count, Total);
}

// Changes the folder's line from "1;folder" to "0;folder" and puts the new list in place of the
// old. True only if a pending line was found and the new list stands under its name. Folder must
// match the text after the first semicolon exactly, as KesGetNextInstallContent returned it.
bool KesSetInstallContentDone(const QString& Folder)
{
    const QString list = KesGetIOManager()->GetIncDocsFileName();
    const QString work = list + QStringLiteral(".w$$");
    const QString backup = list + QStringLiteral(".k$$");
    WaitWhileExists({work, backup});
    QStringList lines;
    bool found = false;
    bool done = false;
    if (KesReadExchangeFile(list, lines, 1)) {
        for (QString& line : lines) {
            const QString trimmed = line.trimmed();
            // Only the first pending match is changed, so a folder listed twice needs two calls.
            // Taking everything after the first semicolon keeps names that contain one: "1;a;b"
            // stands for "a;b".
            if (!found && IsPendingLine(trimmed) && trimmed.section(QLatin1Char(';'), 1) == Folder) {
                line = QStringLiteral("0;") + Folder;
                found = true;
            }
        }
        // The new list is written completely beside the old one before anything is moved, so a
        // failed write leaves the old list as it was. If the second rename fails, the old list is
        // moved back.
        if (found && KesWriteExchangeFile(work, lines, 1) && OstRenameFile(list, backup, false, 1)) {
            done = OstRenameFile(work, list, false, 1);
            if (!done)
                OstRenameFile(backup, list, false, 1);
        }
    }
    OstDeleteFile(work, 0);
    OstDeleteFile(backup, 0);
    return found && done;
}

// Deletes the list once nothing in it waits. False means that work remains or that the list could
// not be read; it is then kept for a later try.
bool KesFinishInstallContent()
{
    switch (InstallContentState()) {
    case ListState::Absent:
        return true;
    case ListState::Done:
        OstDeleteFile(KesGetIOManager()->GetIncDocsFileName(), 1);
        return true;
    case ListState::Pending:
    case ListState::Unread:
        break;
    }
    return false;
}

// ---- Start-up messages ----

QString KesGetRestartText(win::DWORD LangId) { return TextOf(kRestart, LangId); }
QString KesGetModulesMissingText(win::DWORD LangId) { return TextOf(kModulesMissing, LangId); }
QString KesGetDatabaseUpdatingText(win::DWORD LangId) { return TextOf(kDatabaseUpdating, LangId); }
QString KesGetDatabaseCorruptText(win::DWORD LangId) { return TextOf(kDatabaseCorrupt, LangId); }
QString KesGetNewerDataText(win::DWORD LangId) { return TextOf(kNewerData, LangId); }

// Picks one text in a fixed order: Kind 1 is an update in progress, Kind 2 asks for a restart, and
// for other kinds NewerData goes before DatabaseUpdating. With neither flag the database is
// reported as corrupt, and only then is Detail shown.
void KesShowStartupError(int Kind, bool UseLanguageOption, bool DatabaseUpdating, bool NewerData,
                         const QString& Detail)
{
    win::DWORD langId = 0;
    if (UseLanguageOption) {
        QString option;
        KesGetLanguageOption(option);
        if (!option.isEmpty()) {
            const TLxLanguageManager folders;
            TLxLanguageCollection list;
            // The option holds a language code, which the language list turns into an id. If the
            // list does not load, langId stays 0 and the saved language setting is used.
            if (list.LoadFromFile(folders.GetLanguageFolder(3) + QStringLiteral("language.xml"), QStringLiteral("language")))
                langId = list.FindLangIDByCode(option);
        }
    }
    if (langId == 0)
        langId = KesSelectionMainLangId(LanguageSetting(), false);

    QString text;
    win::UINT icon = win::MB_ICONINFORMATION;
    if (Kind == 1) {
        text = KesGetDatabaseUpdatingText(langId);
    } else if (Kind == 2) {
        text = KesGetRestartText(langId);
    } else if (NewerData) {
        text = KesGetNewerDataText(langId);
    } else if (DatabaseUpdating) {
        text = KesGetDatabaseUpdatingText(langId);
        const win::HWND service = KesGetDatShareSrvWindowHandle(false);
        // Sent before the message box opens, because the box holds this function until the user
        // closes it.
        if (service != 0)
            win::SendMessage(service, KesMsgShowAfter(), 200, 0);
    } else {
        text = KesGetDatabaseCorruptText(langId) + kCrLf + kCrLf + Detail;
        icon = win::MB_ICONERROR;
    }
    // Trimming removes the leading space some table rows carry, and the blank lines left at the
    // end when Detail is empty.
    win::MessageBox(0, text.trimmed(), kCaption, win::MB_SETFOREGROUND | win::MB_TOPMOST | icon);
}

namespace {

// The installer named by the last log that was read. These three are set by
// CheckDataShareInstallLog without a lock, so the check and the functions that use its result
// belong on one thread.
win::HWND installerWindow = 0;
win::DWORD installerProcess = 0;
// When the log that named them was last written (ms since the epoch), 0 when unknown.
qint64 installerLogWritten = 0;
// A log written within this many milliseconds counts as that of an installation still at work.
std::atomic<int> freshMs{6000};

// A hexadecimal value as "$" plus the text reads it; anything else is 0.
quint64 ReadHexValue(const QString& Text)
{
    // The whole text must be a number: "1F" gives 31 and "1G" gives 0, not 1. Callers take 0 as no
    // window or no process.
    bool ok = false;
    const quint64 value = Text.trimmed().toULongLong(&ok, 16);
    return ok ? value : 0;
}

// Swaps the suffix for the current time and ".log", so "a.log" becomes "a_" with fourteen digits
// and ".log". The digits run from year to second, so names sort by age.
QString RotatedLogName(const QString& LogName)
{
    const QFileInfo info(LogName);
    QString base = LogName;
    const QString suffix = info.suffix();
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".log");
}

} // namespace

void KesSetDataShareInstallLogFreshMs(int Milliseconds)
{
    freshMs.store(Milliseconds);
}

win::HWND GetDataShareInstallerWindow()
{
    return installerWindow;
}

win::DWORD GetDataShareInstallerProcessId()
{
    return installerProcess;
}

// Returns 1 for a log still fresh, 2 for an older one whose installer window still exists, and 0
// when there is no log or nothing behind it. In the last case an old log is put away at once; for
// 2 it stays until CloseStaleDataShareInstaller. The window and process found are kept for that
// call.
win::BYTE CheckDataShareInstallLog()
{
    installerWindow = 0;
    installerProcess = 0;
    installerLogWritten = 0;
    const QString logName = GetDataShareInstallLogName();
    win::TDateTime written = 0;
    if (!OstGetFileDateTime(logName, written, 0))
        return 0;
    // File times count in days, and a day has 86400000 ms, so the default of 6000 ms is about
    // 0.00007 days.
    const double freshDays = double(freshMs.load()) / 86400000.0;
    if (written + freshDays >= win::Now())
        return 1;
    // Noted now, because rotating deletes the log and its time with it.
    // CloseStaleDataShareInstaller compares the process's start with it.
    installerLogWritten = QFileInfo(logName).lastModified().toMSecsSinceEpoch();
    QStringList lines;
    // A log that cannot be trusted or read counts as one without values.
    KesReadExchangeFile(logName, lines, 0);
    for (const QString& line : lines) {
        const int equals = int(line.indexOf(QLatin1Char('=')));
        if (equals < 0)
            continue;
        const QString name = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        if (name.compare(QLatin1String("WIN"), Qt::CaseInsensitive) == 0) {
            installerWindow = win::HWND(ReadHexValue(value));
        } else if (name.compare(QLatin1String("PID"), Qt::CaseInsensitive) == 0) {
            installerProcess = win::DWORD(ReadHexValue(value));
            // PID ends the reading, so WIN counts only if it stands before it.
            break;
        }
    }
    const win::BYTE result = installerWindow != 0 && win::IsWindow(installerWindow) ? 2 : 0;
    if (result == 0)
        RotateDataShareInstallLog();
    return result;
}

// Moves the log to a name with the time in it, by copy and delete, and thins out the older ones.
// False means that there was no log or that the copy failed.
bool RotateDataShareInstallLog()
{
    const QString logName = GetDataShareInstallLogName();
    if (!OstFileExists(logName, 0))
        return false;
    const QString newName = RotatedLogName(logName);
    OstDeleteFile(newName, 0);
    const bool copied = OstCopyFile(logName, newName, false, false, 1);
    OstDeleteFile(logName, 0);

    const QString folder = QFileInfo(logName).absolutePath() + QLatin1Char('/');
    const QString newFile = QFileInfo(newName).fileName();
    TOstSearchRec rec;
    int count = 0;
    QString oldest;
    std::uint64_t oldestTime = 0;
    const win::DWORD skipped = win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_VOLUME_LABEL |
                               win::FILE_ATTRIBUTE_DIRECTORY;
    if (OstFindFirst(folder + QStringLiteral("lxdsinst_*.log"), 0xFF, rec, 0) == 0) {
        do {
            if (rec.Name == QLatin1String(".") || rec.Name == QLatin1String("..") || (rec.Attr & skipped) != 0)
                continue;
            ++count;
            // The log just made is counted but never chosen as the oldest, so it survives even if
            // its file time is earlier than the others'.
            if (rec.Name.compare(newFile, Qt::CaseInsensitive) == 0)
                continue;
            const std::uint64_t time = win::FileTimeToUInt64(rec.FindData.ftLastWriteTime);
            if (oldest.isEmpty() || time < oldestTime) {
                oldest = rec.Name;
                oldestTime = time;
            }
        } while (OstFindNext(rec, 0) == 0);
        OstFindClose(rec);
    }
    // At most one old log goes per call, which is enough because each call adds one. If more have
    // piled up, their number stays level and does not shrink.
    if (count > KesDataShareInstallLogKeep && !oldest.isEmpty())
        OstDeleteFile(folder + oldest, 0);
    return copied;
}

// Ends the installer that the last CheckDataShareInstallLog found, so that has to run first.
// Window and process ids are reused by the system, so every test here must confirm that the ids
// still mean the service that wrote the log; any doubt leaves the process alone.
bool CloseStaleDataShareInstaller()
{
    RotateDataShareInstallLog();
    if (installerWindow == 0 || installerProcess == 0)
        return false;
    // Only the suite's own service of this user, the one that wrote the log, is ended.
    QString service;
    KesGetDataServerExePath(service);
    const QString program = win::QueryFullProcessImageName(installerProcess);
    if (service.isEmpty() || program.isEmpty() ||
        QFileInfo(program).canonicalFilePath() != QFileInfo(service).canonicalFilePath())
        return false;
    if (!win::IsProcessOfCurrentUser(installerProcess))
        return false;
    // A process that started after the log was last written cannot have written it; its id was
    // given out again. The second of tolerance covers the coarse start time: a log written at
    // 50000 ms accepts starts up to 51000.
    const qint64 started = win::GetProcessStartMsecsSinceEpoch(installerProcess);
    // The boot time that start times count from is known to the second only.
    if (started == 0 || installerLogWritten == 0 || started > installerLogWritten + 1000)
        return false;
    win::DWORD owner = 0;
    // The window must belong to that same process, since closing goes by the window and would
    // otherwise hit a different program.
    if (!win::IsWindow(installerWindow) || win::GetWindowThreadProcessId(installerWindow, &owner) == 0 ||
        owner != installerProcess)
        return false;
    return OstCloseWindowProcess(installerWindow);
}

// Paths are relative, and the last three lie in the language folder. An entry added here is one
// the installation must contain.
QStringList KesGetRequiredProgramFiles()
{
    return {QStringLiteral("FolvaneViewer"),         QStringLiteral("lxreader"),
            QStringLiteral("lxserver"),              QStringLiteral("lxdbconv"),
            QStringLiteral("lxdbsrv"),               QStringLiteral("folhelp"),
            QStringLiteral("ostgwf64"),              QStringLiteral("ostsqldb.so"),
            QStringLiteral("ostuzpex.so"),           QStringLiteral("language/language.xml"),
            QStringLiteral("language/download.xml"), QStringLiteral("language/others.xml")};
}

QStringList KesGetRequiredDataRootFiles()
{
    return {QStringLiteral("folrefer.xml")};
}

// True lets the program start; on false it should end, in most cases after a message. The order
// matters: an installation in progress is reported as such before the folder probes can fail
// because of it.
bool KesPassSuiteStartChecks(bool UseLanguageOption)
{
    switch (CheckDataShareInstallLog()) {
    case 1:
        KesShowStartupError(1, UseLanguageOption, false, false, QString());
        return false;
    case 2:
        KesShowStartupError(2, UseLanguageOption, false, false, QString());
        CloseStaleDataShareInstaller();
        return false;
    default:
        break;
    }
    if (KesCheckStartupDataAccess(true, false)) {
        // Viewers already open use the same folders, so they are closed too when access fails.
        KesCloseViewerWindows(true, true);
        return false;
    }
    // The one refusal here without a message.
    if (KesIsUpdaterRunning())
        return false;
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !io->IsDataVersionSupported(0)) {
        KesShowStartupError(0, UseLanguageOption, false, true, QString());
        return false;
    }
    QString detail;
    // A leftover mark alone proves nothing, as it also stands while the work goes on. It counts as
    // broken off only if the share service is not running and the data server is not busy.
    if (!KesIsExecutedDatShareSrv() && KesReadUpdateProcessFile(detail) && !KesIsDataServerBusy()) {
        KesShowStartupError(0, UseLanguageOption, false, false, detail);
        return false;
    }
    if (KesFindDataServerProgressWindow(true) != 0) {
        KesShowStartupError(0, UseLanguageOption, true, false, QString());
        return false;
    }
    return true;
}

// Finds the first pending folder not in Skip, so a caller can pass over folders that failed and
// still reach the rest. Count is the position of that folder and Total the number of entries, fit
// for a progress display. Total is also filled when nothing is found.
bool KesGetNextInstallContentExcept(const QStringList& Skip, QString& Folder, int& Count, int& Total)
{
    Folder.clear();
    Count = 0;
    Total = 0;
    const QString list = KesGetIOManager()->GetIncDocsFileName();
    if (!OstFileExists(list, 0))
        return false;
    QStringList lines;
    // The thread id in the name gives each thread its own copy, so two of them reading at once do
    // not wait for or delete each other's.
    const QString copy = list + QLatin1Char('.') + QString::number(win::GetCurrentThreadId(), 16).toUpper() +
                         QStringLiteral(".r$$");
    bool present = false;
    if (!ReadInstallContentCopy(copy, lines, present))
        return false;
    bool found = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            break;
        ++Total;
        // The loop goes on after the hit to complete Total. With "0;a", "1;b" and "1;c" and
        // nothing to skip, Folder is "b", Count 2 and Total 3; with "b" in Skip it is "c", 3 and
        // 3.
        if (!found && IsPendingLine(line) && !Skip.contains(line.section(QLatin1Char(';'), 1))) {
            found = true;
            Count = Total;
            Folder = line.section(QLatin1Char(';'), 1);
        }
    }
    return found;
}
