/*
 * Opens PDF manuals at a page in an installed reader and keeps the windows it started.
 * QueueRequest collects lines of id and file; ProcessQueue takes them in turn and gives each to
 * OpenPdfPage, which finds the file, picks a reader, shows the notice if it is due and starts the
 * program. A started window becomes an entry of the collection, which GetWindowCount prunes and
 * CloseWindows empties. The reader last noticed and the wish to hide the notice live in the
 * registry, so they last between runs.
 */
#include "LxReadAcrobatMgr.h"

#include "OstAcroPDFUtl.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"
#include "WinX11Clients.h"

#include <QElapsedTimer>

namespace {

// "23.001" gives 23; a text without a dot, such as "23", gives 0, which ChooseReader takes as not
// installed.
int MajorOf(const QString& Version)
{
    const qsizetype dot = Version.indexOf(u'.');
    if (dot < 0)
        return 0;
    bool ok = false;
    const int major = Version.left(dot).trimmed().toInt(&ok);
    return ok ? major : 0;
}

bool WindowExists(win::HWND Window, bool Client)
{
    if (!Window)
        return false;
    return Client ? win::IsX11ClientWindow(Window) : win::IsWindow(Window);
}

void ReadStoredVersion(QString& Version, QString& Program)
{
    QString stored;
    OstRegReadString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, KesAcrobatVersionValue, stored);
    // The stored form is version, bar, program in capitals; without a bar the whole text is the
    // version.
    const qsizetype bar = stored.indexOf(u'|');
    Version = bar < 0 ? stored : stored.left(bar);
    Program = bar < 0 ? QString() : stored.mid(bar + 1);
}

} // namespace

bool TLxReadAcrobatItem::IsAlive() const
{
    if (WindowExists(DocumentWindow, ClientWindows))
        return true;
    return SecondWindow && WindowExists(SecondWindow, ClientWindows);
}

void TLxReadAcrobatItem::RequestClose() const
{
    for (const win::HWND window : {SecondWindow, DocumentWindow}) {
        if (!window)
            continue;
        if (ClientWindows)
            win::CloseX11ClientWindow(window);
        else
            win::SendNotifyMessage(window, win::WM_CLOSE, 0, 0);
    }
}

TLxReadAcrobatMgr::TLxReadAcrobatMgr() = default;

TLxReadAcrobatMgr::~TLxReadAcrobatMgr()
{
    BeforeDestruction();
}

bool TLxReadAcrobatMgr::QueueRequest(const QString& Id, const QString& File, int MediaKind)
{
    if (Id.isEmpty() || File.isEmpty() || MediaKind != 1)
        return false;
    // "M1-pdf3" passes whatever its case, "M1-3" is refused.
    if (Id.contains(u'-') && !Id.toUpper().contains(QStringLiteral("-PDF")))
        return false;
    // ProcessQueue splits at the first tab, so an id must not hold one.
    const QString line = Id + u'\t' + File;
    if (!FRequests.contains(line))
        FRequests << line;
    return true;
}

void TLxReadAcrobatMgr::ProcessQueue()
{
    for (int i = 0; i < FRequests.size(); ++i) {
        const QString line = FRequests[i];
        if (line.isEmpty())
            continue;
        // Blanked first: a message shown for this line lets the viewer take the next
        // click, which must not find it queued again.
        FRequests[i].clear();
        const qsizetype tab = line.indexOf(u'\t');
        const QString id = tab < 0 ? line : line.left(tab);
        const QString file = tab < 0 ? QString() : line.mid(tab + 1);
        if (!id.isEmpty() && !file.isEmpty() && !OpenPdfPage(id, file)) {
            // One failure drops the lines still queued, so that a missing reader is not reported
            // again for each of them.
            FRequests.clear();
            return;
        }
    }
    FRequests.removeAll(QString());
}

bool TLxReadAcrobatMgr::PageOfId(const QString& Id, int& Page)
{
    Page = 0;
    if (Id.isEmpty())
        return false;
    if (!Id.contains(u'-'))
        return true;
    const QString upper = Id.toUpper();
    const qsizetype at = upper.indexOf(QStringLiteral("-PDF"));
    if (at < 0)
        return false;
    // Skips the four characters of "-PDF": "M1-PDF12.3" gives page 12, "M1-PDF" gives 0.
    QString number = Id.mid(at + 4);
    const qsizetype dot = number.indexOf(u'.');
    if (dot >= 0)
        number = number.left(dot);
    bool ok = false;
    const int page = number.trimmed().toInt(&ok);
    Page = ok ? page : 0;
    return true;
}

// A major version from 10 to 19 is preferred, Acrobat's before Reader's. If both are 20 or more
// the lower one wins: Acrobat 24 and Reader 23 give 2. Otherwise, with both present, the higher
// one wins: Acrobat 9 and Reader 23 give 2. Equal versions give Acrobat.
int TLxReadAcrobatMgr::ChooseReader(int AcrobatMajor, int ReaderMajor)
{
    if (AcrobatMajor >= 10 && AcrobatMajor <= 19)
        return 1;
    if (ReaderMajor >= 10 && ReaderMajor <= 19)
        return 2;
    if (AcrobatMajor >= 20 && ReaderMajor >= 20)
        return ReaderMajor < AcrobatMajor ? 2 : 1;
    if (AcrobatMajor > 0 && ReaderMajor > 0)
        return ReaderMajor > AcrobatMajor ? 2 : 1;
    if (AcrobatMajor > 0)
        return 1;
    if (ReaderMajor > 0)
        return 2;
    return 0;
}

bool TLxReadAcrobatMgr::SelectReader(QString& ProgramFile, QString& VersionText, int& Major)
{
    QString files[2], versions[2];
    int majors[2] = {0, 0};
    for (int kind = 1; kind <= 2; ++kind) {
        OstFindAcrobatExe(kind, files[kind - 1]);
        OstGetAcrobatExeVersion(kind, versions[kind - 1]);
        majors[kind - 1] = MajorOf(versions[kind - 1]);
    }
    const int chosen = ChooseReader(majors[0], majors[1]);
    ProgramFile = chosen ? files[chosen - 1] : QString();
    VersionText = chosen ? versions[chosen - 1] : QString();
    Major = chosen ? majors[chosen - 1] : 0;
    // The outputs are filled for a chosen reader even when the answer is False.
    return chosen != 0 && !VersionText.isEmpty() && Major > 0;
}

QString TLxReadAcrobatMgr::PdfFile(const QString& File) const
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return QString();
    const QString sub = TLxFovIOManager::GetManualSubPath(File + QStringLiteral(".pdf"));
    if (sub.isEmpty())
        return QString();
    return io->ResolveSharedFile(io->GetDatabaseFolder(false, 4, false, 0) + sub, false, 0);
}

// The checks run in the order id, file, reader, notice, start. A bad id or a cancelled notice
// fails silently; a missing file or reader is told through DoMessage. Every False makes
// ProcessQueue drop the rest of its queue.
bool TLxReadAcrobatMgr::OpenPdfPage(const QString& Id, const QString& File)
{
    int page = 0;
    if (!PageOfId(Id, page))
        return false;
    int result = 0;
    bool dontShow = false;
    QString pdf = PdfFile(File);
    if (pdf.isEmpty() || !OstFileExists(pdf, 0)) {
        DoMessage(Id, result, dontShow, false, 0);
        return false;
    }
    QString program, version;
    int major = 0;
    const bool found = SelectReader(program, version, major);
    QString storedVersion, storedProgram;
    ReadStoredVersion(storedVersion, storedProgram);
    if (!found || major < 10) {
        // With the stored version emptied, the next reader found counts as changed and the notice
        // is shown again.
        if (!storedVersion.isEmpty())
            OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, KesAcrobatVersionValue, QString(), true);
        DoMessage(Id, result, dontShow, false, 1);
        return false;
    }
    const QString programName = program.toUpper();
    bool due = !GetHideNotice();
    // A new version or program overrules the user's wish to hide the notice: the new pair is
    // stored, the flag goes back to 0 and the notice is due at once.
    if (storedVersion.compare(version, Qt::CaseInsensitive) != 0 ||
        storedProgram.compare(programName, Qt::CaseInsensitive) != 0) {
        OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, KesAcrobatVersionValue,
                          version + u'|' + programName);
        OstRegWriteInteger(win::HKEY_CURRENT_USER, KesAcrobatRegKey, KesAcrobatHideMsgValue, 0);
        due = true;
    }
    if (due) {
        result = 0;
        dontShow = false;
        DoMessage(Id, result, dontShow, true, major < 20 ? 3 : 2);
        if (result == 2)
            return false;
        if (dontShow)
            OstRegWriteInteger(win::HKEY_CURRENT_USER, KesAcrobatRegKey, KesAcrobatHideMsgValue, 1);
    }
    QString program2, arguments;
    // Only the arguments are used from here; the program started is the one SelectReader chose.
    OstReadPdfReader(program2, arguments);
    const QString params = OstFormatAcrobatParams(arguments, page);
    TLxFovIOManager* io = KesGetIOManager();
    // The share may have changed while the notice was up.
    if (io && pdf == io->GetDatabaseFolder(false, 4, false, 0))
        pdf = PdfFile(File);
    QStringList folders;
    if (io)
        folders << io->GetDatabaseFolder(false, 4, false, 0) << io->GetDatabaseFolder(false, 4, true, 0)
                << io->GetSharedPhantomFolder();
    win::HWND window = 0, second = 0;
    win::DWORD error = 0;
    bool client = false;
    QString errorText;
    const int code = OstRunAcrobat(program, pdf, params, folders, window, second, error, errorText, client);
    // Success needs both code 3 and a window, since an entry without a window could be neither
    // counted nor closed.
    if (code == 3 && window) {
        Add(new TLxReadAcrobatItem(window, second, client));
        return true;
    }
    if (io)
        OstWriteLog(errorText + QStringLiteral(" (") + TOstFile::GetVersionText(program, false, false) + u')',
                    io->GetLogsFolder() + QStringLiteral("acrobat.log"), true, false, 20480000);
    // The start's codes are not the message types: 0 becomes type 1, 1 becomes 0 and 2 becomes 4.
    // Other codes are left to the log.
    switch (code) {
    case 0: DoMessage(Id, result, dontShow, false, 1); break;
    case 1: DoMessage(Id, result, dontShow, false, 0); break;
    case 2: DoMessage(Id, result, dontShow, false, 4); break;
    default: break;
    }
    return false;
}

bool TLxReadAcrobatMgr::GetHideNotice() const
{
    int hide = 0;
    // A value that cannot be read means the notice is shown.
    return OstRegReadInteger(win::HKEY_CURRENT_USER, KesAcrobatRegKey, KesAcrobatHideMsgValue, hide) && hide != 0;
}

void TLxReadAcrobatMgr::SetHideNotice(bool Hide, bool WithVersion)
{
    if (WithVersion) {
        QString program, version;
        int major = 0;
        const bool found = SelectReader(program, version, major);
        // Storing the current reader keeps OpenPdfPage from seeing a change and resetting the
        // flag. An empty text does the opposite and makes the notice due.
        OstRegWriteString(win::HKEY_CURRENT_USER, KesAcrobatRegKey, KesAcrobatVersionValue,
                          Hide && found ? version + u'|' + program.toUpper() : QString());
    }
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesAcrobatRegKey, KesAcrobatHideMsgValue, Hide ? 1 : 0, true);
}

int TLxReadAcrobatMgr::GetWindowCount()
{
    // Runs backwards so that Delete does not shift the entries still to be visited.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (!GetItem(i)->IsAlive())
            Delete(i);
    return GetCount();
}

int TLxReadAcrobatMgr::CloseWindows(bool NoWait)
{
    for (int i = GetCount() - 1; i >= 0; --i) {
        TLxReadAcrobatItem* item = GetItem(i);
        if (item->IsAlive())
            item->RequestClose();
        else
            Delete(i);
    }
    if (GetCount() > 0 && !NoWait) {
        // Up to CloseWaitMs for each entry; windows that go sooner end the wait sooner.
        QElapsedTimer waited;
        waited.start();
        // Taken before the wait, as the count shrinks during it: three entries at 500 ms give 1500
        // ms for all together.
        const qint64 bound = qint64(CloseWaitMs) * GetCount();
        while (GetWindowCount() > 0 && waited.elapsed() < bound)
            OstDelayMilliseconds(10);
        return GetWindowCount();
    }
    // With NoWait these are the entries just asked to close, whose windows may still be open.
    return GetCount();
}

void TLxReadAcrobatMgr::DoMessage(const QString& Id, int& Result, bool& DontShowAgain, bool Ask, int Type)
{
    // Without a handler Result stays as passed, so the notice does not cancel the opening.
    if (OnMessage)
        OnMessage(this, Id, Result, DontShowAgain, Ask, Type);
}
