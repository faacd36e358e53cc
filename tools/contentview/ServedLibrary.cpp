/*
 * Sets up a throwaway bundle, converts the sample packages into it, runs the database and page
 * servers from it, and puts memos on the pages they serve. MakeBundle comes first, because it sets
 * the root that the programs run by Start inherit through the environment. Start fills base_, from
 * which PageUrl builds its addresses, and a failed step of Start leaves its reason in error_.
 * MakeMemo turns words on a page into a record and a frame, and PlaceMemos shows such records
 * again on a later load.
 */
#include "ServedLibrary.h"

#include "FolPackage.h"
#include "LxMemoViewer.h"
#include "OstHTMLDocument.h"
#include "OstRegUtl.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "WebDocument.h"
#include "WebTextRange.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

// Needs the application object, so Start can run only once that exists, while MakeBundle can run
// before it. The helper programs have to lie in this same folder.
QString Here() { return QCoreApplication::applicationDirPath() + QLatin1Char('/'); }

} // namespace

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0. The time is checked only between tests: a condition that blocks can overrun it.
bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!Condition()) {
        if (t.elapsed() > TimeoutMs)
            return false;
        vcl::Application->ProcessMessages();
        // A pause of 0.2 ms keeps the loop from taking a whole core while it still notices a
        // change quickly.
        QThread::usleep(200);
    }
    return true;
}

ServedLibrary::ServedLibrary() = default;

// The servers are asked to close through their windows, then each gets up to 10 seconds before it
// is killed. The process members are declared after dir_ and so are destroyed before it: no server
// outlives the removal of its folder.
ServedLibrary::~ServedLibrary()
{
    if (const win::HWND window = win::FindWindow(KesLXServerClassName))
        win::PostMessage(window, win::WM_CLOSE);
    if (const win::HWND db = KesFindDBServerWindow())
        win::PostMessage(db, win::WM_CLOSE);
    for (QProcess* p : {&server_, &dbServer_})
        if (p->state() != QProcess::NotRunning && !p->waitForFinished(10000))
            p->kill();
}

bool ServedLibrary::MakeBundle()
{
    // The folder is deleted together with this object, so the bundle lives only as long as the
    // ServedLibrary does.
    dir_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/fvcv-XXXXXX"));
    if (!dir_->isValid())
        return false;
    root_ = dir_->path() + QStringLiteral("/r");
    QDir().mkpath(root_);
    qputenv("FOLVANE_ROOT", QFile::encodeName(root_));
    win::ResetRoots();
    return true;
}

bool ServedLibrary::Run(const QString& Program, const QStringList& Args, int TimeoutMs)
{
    QProcess p;
    p.start(Program, Args);
    // A program that cannot be started or runs out of time fails here as well; one still running
    // is killed when p goes out of scope. The wait pumps no messages.
    if (!p.waitForFinished(TimeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = Program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

bool ServedLibrary::Start()
{
    const QString prog = root_ + QStringLiteral("/prog/");
    QDir().mkpath(prog);
    for (const QString& name : {QStringLiteral("lxserver"), QStringLiteral("lxdbsrv"), QStringLiteral("ostsqldb.so"),
                                QStringLiteral("lxserver.dat"), QStringLiteral("lxprint.dat")}) {
        // QFile::copy does not overwrite, so a second Start in the same bundle stops here.
        if (!QFile::copy(Here() + name, prog + name)) {
            error_ = QStringLiteral("cannot copy ") + name;
            return false;
        }
        QFile::setPermissions(prog + name, QFile::permissions(prog + name) | QFileDevice::ExeOwner);
    }
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("1.0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("1.0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                      prog + QStringLiteral("lxreader"));
    const QString samples = root_ + QStringLiteral("/samples");
    if (!Run(Here() + QStringLiteral("makefol"), {QStringLiteral("--samples"), samples}, 60000))
        return false;
    QProcess dataShare;
    dataShare.start(Here() + QStringLiteral("datsrvstandin"), {});
    // The loop may have read the line into the buffer already: what is there is looked
    // at first, and only then is more waited for.
    bool ready = false;
    // The result of WaitFor is not used: it is also true when the process has died, which ends the
    // wait early. Only ready tells success.
    WaitFor(
        [&] {
            // canReadLine holds back a line that has arrived only in part, so "ready" is compared
            // with whole lines.
            while (!ready && dataShare.canReadLine())
                ready = dataShare.readLine().startsWith("ready");
            if (!ready && dataShare.state() != QProcess::NotRunning)
                dataShare.waitForReadyRead(10);
            return ready || dataShare.state() == QProcess::NotRunning;
        },
        10000);
    if (!ready) {
        error_ = QStringLiteral("the data-share stand-in did not start");
        return false;
    }
    const bool converted =
        Run(Here() + QStringLiteral("lxdbconv"), {QStringLiteral("-m:regsubp"), QStringLiteral("-e:") + samples}, 90000);
    dataShare.kill();
    dataShare.waitForFinished(5000);
    if (!converted)
        return false;
    // The database server first: on the user's first start it makes the user's settings
    // afresh, which would take the page server's address with them.
    dbServer_.start(prog + QStringLiteral("lxdbsrv"), {});
    if (!WaitFor([] { return KesFindDBServerWindow() != 0; }, 20000)) {
        error_ = QStringLiteral("lxdbsrv did not start");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The port range goes into the environment of lxserver alone; this process and the others do
    // not see it.
    env.insert(QStringLiteral("FOLVANE_LXSERVER_PORTS"), QStringLiteral("47450-47490"));
    server_.setProcessEnvironment(env);
    server_.start(prog + QStringLiteral("lxserver"), {});
    int port = 0;
    WaitFor(
        [&] {
            const win::HWND window = win::FindWindow(KesLXServerClassName);
            // The port stays 0 while the window is missing or the server has none to report, and
            // the query is repeated until it is positive.
            port = window ? int(win::SendMessage(window, KesMsgLxServerMessage(), 2, 0)) : 0;
            return port > 0;
        },
        20000);
    KesReadServerURI(base_);
    if (port <= 0 || base_.isEmpty()) {
        error_ = QStringLiteral("lxserver did not report its address");
        return false;
    }
    // PageUrl appends the manual key directly, so base_ has to end with a slash.
    if (!base_.endsWith(QLatin1Char('/')))
        base_ += QLatin1Char('/');
    return true;
}

// Both indexes count from zero and must be in range: PageUrl(0, 1) is the second page of the first
// manual. Before Start has succeeded base_ may be empty, and the result then names no server.
QString ServedLibrary::PageUrl(int Manual, int Page) const
{
    const folpack::Package p = folpack::SampleManuals().at(Manual);
    return base_ + KesBuildManualKey(p.Model, p.Version) + QLatin1Char('/') + p.Pages.at(Page).Url;
}

bool MakeMemo(TLxContentView* View, const QString& Manual, const QString& ElementId, const QString& Words,
              const QString& Text, PlacedMemo& Memo)
{
    TOstHTMLDocument* html = View->HTMLDocument();
    web::Document* doc = html->GetDocument();
    web::Element* element = html->FindElementById(ElementId);
    if (!doc || !element)
        return false;
    auto range = doc->createTextRange();
    range->moveToElementText(element);
    const int at = int(range->text().indexOf(Words));
    if (at < 0)
        return false;
    // Only the first occurrence is taken, and its offset counts from the start of the element.
    // With the element at 120 and 11 characters found at 8, the selection runs from 128 to 139.
    doc->selection().set(range->start() + at, range->start() + at + int(Words.size()));
    TLxMemoViewer* memos = View->GetMemoViewer();
    TLxCommentManualParam param;
    QString file;
    memos->CreateMemo(Manual, param, Memo.Id, file, Memo.Rec);
    doc->selection().empty();
    // An empty Id after CreateMemo counts as failure, as does an anchor that cannot be found. Memo
    // may then be partly filled.
    web::Element* anchor = Memo.Id.isEmpty() ? nullptr : memos->FindMemoAnchor(Memo.Id);
    if (!anchor)
        return false;
    // These copies let PlaceMemos rebuild the memo on a fresh page from the PlacedMemo alone.
    Memo.NaviId = Memo.Rec.NaviIdAttr;
    Memo.Title = param.Mark;
    Memo.Text = Text;
    TLxFramePlacement place;
    memos->ComputeFramePlacement(anchor, Memo.Rec.Placement, place);
    return memos->InsertMemoFrame(Memo.Id, Memo.Title, place, memos->FindMemoContainer(), QString(), Text) != nullptr;
}

// The list is built anew for each call, and the count is read from its PlacedId fields after
// ShowMemoList has worked on it. Without memos the result is 0.
int PlaceMemos(TLxContentView* View, const std::vector<PlacedMemo>& Memos)
{
    std::vector<TLxMemoShowItem> list;
    for (const PlacedMemo& m : Memos)
        list.push_back(TLxMemoShowItem{m.Id, m.Title, m.NaviId, m.Text, m.Rec, QString()});
    View->GetMemoViewer()->ShowMemoList(list);
    int placed = 0;
    for (const TLxMemoShowItem& m : list)
        placed += m.PlacedId.isEmpty() ? 0 : 1;
    return placed;
}
