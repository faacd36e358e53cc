/*
 * Fetches files one after another for an owner window, as a small program around the download
 * library. The loop in KesRunDownloadModule takes a request, has UrlDownload write to a temporary
 * name, renames the result into place and lets the owner's reply choose what comes next. While
 * UrlDownload runs, the library calls the overridden Do methods, which pass progress to the owner
 * and find credentials. They share the fields of TKesLxDownload, so BeginDownload has to reset
 * these before a transfer. DoQueryAuth builds on the proxy and server details that DoProxyConfig
 * and DoNotify stored before it.
 */
#include "KesLxDownload.h"

#include "KesLxSecretStore.h"
#include "OstAuthItem.h"

#include "OstCmdUtl.h"
#include "OstFileStream.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

using namespace win;

namespace {

// A log above this size is deleted at program start, so it begins anew instead of being shortened.
constexpr std::int64_t kLogTrimBytes = 1000000;
constexpr int kTimeValueMs = 30000;
constexpr qint64 kProgressStepMs = 1000;
// Puts the next progress report out of reach while one is still waiting for its reply.
constexpr qint64 kOneDayMs = 86400000;
constexpr int kPollPauseMs = 20;

// Stays empty until the program has found the log folder; an empty name turns logging off.
QString g_logFile;

// Milliseconds since the first call, so a value has meaning only against another one from this
// function.
qint64 NowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

QString Hex(quint64 value)
{
    return QString::number(value, 16).toUpper();
}

// "-h:" and "-i:" values: hexadecimal with every capital H dropped; 0 when none.
quint64 HexSwitch(const QString& Text)
{
    QString text = Text.trimmed();
    // Only the capital letter goes: "H1A2BH" gives 0x1A2B, while a small "h" makes the parse fail
    // and yields 0.
    text.remove(QLatin1Char('H'));
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    // A value beyond 32 bits counts as none, rather than being cut down to the handle of some
    // other window.
    return ok && value <= 0xFFFFFFFFull ? value : 0;
}

// The certificates a setting adds to the system's (a test server's own).
QString ExtraCaFile()
{
    QString file;
    OstRegReadString(HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DownloadCAFile"), file);
    return file;
}

void LogRequest(const TKesDownloadRequest& r)
{
    KesDownloadLog(QStringLiteral("i=") + Hex(r.IdentNo) + QStringLiteral(" a=") + (r.AutoAuth ? QLatin1Char('1') : QLatin1Char('0')) +
                   QStringLiteral(" u1=") + KesMaskUrl(r.Url1) + QStringLiteral(" u2=") + KesMaskUrl(r.Url2) +
                   QStringLiteral(" f=") + r.FileName);
}

} // namespace

void KesDownloadLog(const QString& Text)
{
    if (!g_logFile.isEmpty())
        OstWriteLog(Text, g_logFile, true, false, KesLogSizeLimit);
}

QString KesMaskUrl(const QString& Url)
{
    const int scheme = Url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return Url;
    const int hostStart = scheme + 3;
    int hostEnd = Url.size();
    // The host part ends at the first of these characters, so an "@" in a path or query does not
    // count as the end of credentials.
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = Url.indexOf(end, hostStart);
        if (at >= 0)
            hostEnd = std::min(hostEnd, at);
    }
    // The last "@" of the host part is taken, so that an unescaped "@" inside a password is masked
    // along with the rest.
    const int at = Url.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    if (at < hostStart)
        return Url;
    const QString userInfo = Url.mid(hostStart, at - hostStart);
    const QString masked = userInfo.contains(QLatin1Char(':')) ? QStringLiteral("***:***") : QStringLiteral("***");
    return Url.left(hostStart) + masked + Url.mid(at);
}

// Compares the cleaned paths as text first and then looks for links on disk. Without an IO
// manager, or for an empty or relative name, the answer is no.
bool KesIsDownloadTarget(const QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || FileName.isEmpty() || !QDir::isAbsolutePath(FileName))
        return false;
    const QString folder = QDir::cleanPath(io->GetDownloadFolder());
    // Asked of the raw name, because cleanPath would fold the step away: "/d/x/../a" becomes
    // "/d/a". Whole steps are compared, so a file called "a..b" still passes.
    if (FileName.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return false;
    const QString path = QDir::cleanPath(FileName);
    // The added slash keeps neighbours out: with the folder "/d/dl", the path "/d/dlx/a" does not
    // match.
    if (!path.startsWith(folder + QLatin1Char('/')) || path.size() <= folder.size() + 1)
        return false;
    // No link between the folder and the file: it could lead anywhere.
    for (QString step = OstExtractFileDir(path); step.size() > folder.size(); step = OstExtractFileDir(step))
        if (QFileInfo(step).isSymLink())
            return false;
    // The loop stops before it reaches the folder itself, so that one is asked about here.
    return !QFileInfo(folder).isSymLink();
}

QString KesDownloadTempFileName(const QString& FileName, WORD Ident)
{
    for (quint64 k = 0;; ++k) {
        // For "a.pdf" and ident 26 the first try is "a.pdf.1A$0.dlf", the next "a.pdf.1A$1.dlf".
        const QString name = FileName + QLatin1Char('.') + Hex(Ident) + QLatin1Char('$') + Hex(k) + QStringLiteral(".dlf");
        OstDeleteFile(name, 0);
        // The link test stands apart because a link whose target is gone still occupies the name.
        if (!OstFileExists(name, 0) && !QFileInfo(name).isSymLink())
            return name;
    }
}

bool KesReadDownloadFile(HWND Owner, int Number, TKesDownloadRequest& Request)
{
    // Reset first, so that after a failed read the caller reports ident 0 and not that of the
    // previous request.
    Request = TKesDownloadRequest();
    const QString file = KesDownloadRequestFileName(Owner, Number);
    if (file.isEmpty())
        return false;
    TOstFileStream stream(file, ostfmRead, ostfeUtf8Bom);
    stream.SetTrustedFileOnly(true);
    if (!stream.Open(0))
        return false; // missing, or not a file of this user: left where it is
    QString line;
    bool valid = stream.ReadLine(line) >= 0 && line == QLatin1String("[DLFILE]");
    // Set by the closing mark alone; a file that breaks off before it is refused, even if all its
    // values were read.
    bool ended = false;
    // A request is a few lines; a stream that stops moving ends the reading too.
    for (int count = 0; valid && !stream.GetEndOfFile() && stream.GetLastError() == 0 && count < 1000; ++count) {
        stream.ReadLine(line);
        if (line == QLatin1String("[EOF]")) {
            ended = true;
            break;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = line.left(equals);
        const QString value = line.mid(equals + 1);
        const auto is = [&](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
        if (is("IdentNo")) {
            bool ok = false;
            // Decimal, unlike the switches of the command line. Text that is no number, or one
            // above 65535, gives ident 0 but does not refuse the request.
            const uint ident = value.toUInt(&ok);
            Request.IdentNo = ok && ident <= 0xFFFF ? WORD(ident) : 0;
        } else if (is("AutoAuth")) {
            Request.AutoAuth = value == QLatin1String("1");
        } else if (is("Url1")) {
            Request.Url1 = value;
        } else if (is("Url2")) {
            Request.Url2 = value;
        } else if (is("FileName")) {
            Request.FileName = value;
        }
    }
    stream.Close(false);
    // A file that could be opened is deleted whether its content was valid or not, so a bad
    // request is not met again.
    OstDeleteFile(file, 0);
    return valid && ended && !Request.Url1.isEmpty() && !Request.FileName.isEmpty();
}

// ---- TKesLxDownload ----

TKesLxDownload::TKesLxDownload(HWND AOwner) : Owner(AOwner) {}

// Ident 0x1A with event 3 goes out as wParam 0x001A0003. The call waits for the owner's reply, and
// the program loop lives on that value.
LRESULT TKesLxDownload::Report(WORD Event, LPARAM Value)
{
    if (!Owner || !IsWindow(Owner))
        return LXDLFILE_REPLY_NO_OWNER;
    return SendMessage(Owner, KesMsgLxDlFileMessage(), WPARAM((DWORD(Ident) << 16) | Event), Value);
}

void TKesLxDownload::BeginDownload(const TKesDownloadRequest& Request)
{
    Ident = Request.IdentNo;
    AutoAuth = Request.AutoAuth;
    ReadSize = 0;
    TotalSize = 0;
    // With no realm remembered, the first question of this download may again be answered from the
    // saved entry.
    LastRealm.clear();
    // Due at once, so the first progress call reaches the owner without a wait.
    NextProgressMs = NowMs();
    FirstTime = kTimeValueMs;
    SecondTime = kTimeValueMs;
    Text = ExtraCaFile();
    // A proxy of the last download must not lend its name to a question in this one.
    ProxyHost.clear();
    ProxyPort = 0;
}

// Continue is the way to stop the transfer: it becomes false when the owner's window is gone, when
// the owner replies 0 to a report, or when message processing returns false. Without an owner it
// is left as it came.
void TKesLxDownload::DoProgress(std::int32_t Value, std::int64_t Read, std::int64_t Total, bool& Continue)
{
    ReadSize = Read;
    TotalSize = Total;
    if (!Owner)
        return;
    if (!IsWindow(Owner)) {
        Continue = false;
        return;
    }
    // Stays 0 while the total is unknown and is capped at 100; 300 of 400 bytes give 75.
    int percent = 0;
    if (Read > 0 && Total > 0)
        percent = int(std::min<std::int64_t>(100, Read * 100 / Total));
    const qint64 now = NowMs();
    if (now >= NextProgressMs) {
        NextProgressMs = now + kOneDayMs; // no report inside a report
        // The low word carries the percentage and the high word the library's value: 2 with 75
        // percent is 0x0002004B.
        Continue = Report(LXDLFILE_MODE_PROGRESS, LPARAM((DWORD(Value & 0xFFFF) << 16) | DWORD(percent))) != 0;
        // Counted from the reply and not from the sending, so a slow owner still gets a full
        // second between two reports.
        NextProgressMs = NowMs() + kProgressStepMs;
    } else {
        Continue = IsWindow(Owner);
    }
    if (Continue)
        Continue = OstProcessMessages(10);
}

void TKesLxDownload::DoProxyConfig(const QString& Host, std::int32_t Port, bool& Continue)
{
    if (!Host.isEmpty() || Port != 0)
        KesDownloadLog(QStringLiteral("ProxyConfig: Host=") + Host + QStringLiteral(", Port=") + QString::number(Port));
    ProxyHost = Host;
    ProxyPort = Port;
}

void TKesLxDownload::DoNotify(std::int32_t Number, const QString& Text1, const QString& Text2, const QString& Text3)
{
    // The library names the proxy or server that asks right before it asks.
    if (Number != 1)
        return;
    // Lower case, because DoQueryAuth compares the scheme with "https" and builds its key from the
    // host.
    AuthScheme = Text1.toLower();
    AuthHost = Text2.toLower();
    AuthPort = Text3.toInt();
}

// The first question for a kind, host, port and realm may be answered from the saved entry. When
// the same one comes again, that entry is passed over and the dialog is shown, so wrong saved
// credentials cannot loop for ever.
void TKesLxDownload::DoQueryAuth(std::int32_t Kind, const QString& Realm, QString& User, QString& Password,
                                 bool& Handled)
{
    Handled = false;
    KesDownloadLog(QStringLiteral("QueryAuth: AuthRealm=") + Realm);
    const DWORD kind = Kind != 0 ? ostakProxy : ostakServer;
    // A proxy is known by the host and port it was announced with; a server by the
    // host that asks.
    const QString host = kind == ostakProxy && !ProxyHost.isEmpty() ? ProxyHost.toLower() : AuthHost;
    const int port = kind == ostakProxy && !ProxyHost.isEmpty() ? ProxyPort : AuthPort;
    const bool savePassword = KesReadSavePassword();
    std::unique_ptr<TOstAuthItem> item = TOstAuthItem::FindOrCreate(kind, host, port, Realm);
    const bool remembered = savePassword && (!item->User.isEmpty() || !item->Password.isEmpty());
    // Host and port belong to the key because two servers may use the same realm text; a change in
    // any part allows a fresh look at the saved entry.
    const QString key = QString::number(kind) + QLatin1Char('|') + host + QLatin1Char(':') + QString::number(port) +
                        QLatin1Char('|') + Realm;
    if (key != LastRealm) {
        LastRealm = key;
        User = item->User;
        Password = item->Password;
        // Saved credentials go out unasked only to the proxy they belong to, or to
        // their server over HTTPS.
        const bool mayAnswer = kind == ostakProxy || AuthScheme == QLatin1String("https");
        if (AutoAuth && mayAnswer && !User.isEmpty() && !Password.isEmpty()) {
            Handled = true;
            KesDownloadLog(QStringLiteral("QueryAuth: Handled=True"));
            return;
        }
        // The user name stays as a suggestion, but the password is not filled in when the user has
        // not chosen to keep it.
        if (!AutoAuth && !remembered)
            Password.clear();
    }
    TLxLanguageSelection selection;
    bool engTool = false;
    // The dialog follows the language the owner runs in, then the registry setting, and falls back
    // to 9 when both leave none.
    if (!Owner || !IsWindow(Owner) || !KesReadRunningLanguage(Owner, selection, engTool))
        KesReadRegLangID(selection);
    DWORD langId = KesSelectionMainLangId(selection, false);
    if (langId == 0)
        langId = 9;
    KesDownloadLog(QStringLiteral("QueryAuth: ShowAuthDialog(") + Hex(Owner).rightJustified(8, QLatin1Char('0')) +
                   QLatin1Char(')'));
    bool remember = remembered;
    // Copies go to the dialog, so that text typed before a Cancel does not reach the library.
    QString user = User;
    QString password = Password;
    if (ShowAuthDialog && ShowAuthDialog(Owner, langId, Realm, remember, password, user)) {
        Handled = true;
        User = user;
        Password = password;
        item->User = user;
        item->Password = password;
        item->Save(remember);
        // The user's choice becomes the setting that the next question reads through
        // KesReadSavePassword.
        KesWriteSavePassword(remember);
    }
    KesDownloadLog(Handled ? QStringLiteral("QueryAuth: Handled=True") : QStringLiteral("QueryAuth: Handled=False"));
}

// ---- The program ----

int KesRunDownloadModule(const QStringList& Arguments, const TKesAuthDialogRunner& Dialog)
{
    KesMsgLxDlFileMessage();
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    TLxFovIOManager* io = KesGetIOManager();
    g_logFile = io ? io->GetLogsFolder() + QStringLiteral("download.log") : QString();
    if (!g_logFile.isEmpty()) {
        std::int64_t size = 0;
        // A log whose size cannot be read is deleted like one that is too large.
        if (OstFileExists(g_logFile, 0) && (!OstGetFileSize(g_logFile, size, 0) || size > kLogTrimBytes))
            OstDeleteFile(g_logFile, 0);
        KesForceFileFolder(g_logFile, false, 0);
    }
    TOstCmdOptionCollection options;
    options.Parse(Arguments);
    const TOstCmdOptionItem* ownerOption = options.FindOption(QStringLiteral("h"));
    const HWND owner = ownerOption ? HWND(HexSwitch(ownerOption->Value)) : 0;
    // A missing "-h" means running without an owner, but one that names no living window ends the
    // program with exit code 1.
    if (ownerOption && (!owner || !IsWindow(owner)))
        return 1;
    const TOstCmdOptionItem* numberOption = options.FindOption(QStringLiteral("i"));
    int number = numberOption ? int(HexSwitch(numberOption->Value)) : 0;
    QStringList shown = Arguments.mid(1);
    KesDownloadLog(QStringLiteral("Execute - ") + shown.join(QLatin1Char(' ')));

    TKesLxDownload download(owner);
    download.ShowAuthDialog = Dialog;
    TKesDownloadRequest request;
    if (!KesReadDownloadFile(owner, number, request)) {
        download.Ident = request.IdentNo;
        download.Report(LXDLFILE_MODE_ERROR, OSTDLFEX_ERROR_LOADMODULE);
        KesDownloadLog(QStringLiteral("Execute - LXDLFILE_MODE_ERROR=OSTDLFEX_ERROR_LOADMODULE"));
        return 0;
    }
    LogRequest(request);
    // The same address would be no alternative, so it is not handed to the library as a second
    // one.
    if (request.Url1.compare(request.Url2, Qt::CaseInsensitive) == 0)
        request.Url2.clear();

    // One turn is one transfer. A negative reply runs the same request again, which is why the
    // target is checked inside the loop.
    for (;;) {
        download.BeginDownload(request);
        std::int32_t result = 0;
        LRESULT reply = 0;
        if (request.Url1.isEmpty() || request.FileName.isEmpty() || !KesIsDownloadTarget(request.FileName)) {
            reply = download.Report(LXDLFILE_MODE_ERROR, OSTDLFEX_ERROR_PARAMS);
            KesDownloadLog(QStringLiteral("LXDLFILE_MODE_ERROR=OSTDLFEX_ERROR_PARAMS:") + QString::number(reply));
        } else {
            // The old file goes before the transfer starts, so after a failure the owner does not
            // find an earlier copy under the name it asked for.
            OstDeleteFile(request.FileName, 0);
            const QString temporary = KesDownloadTempFileName(request.FileName, request.IdentNo);
            download.Report(LXDLFILE_MODE_START, 0);
            KesDownloadLog(QStringLiteral("LXDLFILE_MODE_START=0"));
            try {
                // With HTTPS switched off the second url is used alone; otherwise the first one
                // leads and the second goes along with it.
                if (KesIsHttpSSLDisabled() && !request.Url2.isEmpty()) {
                    KesDownloadLog(QStringLiteral("Download URL=") + KesMaskUrl(request.Url2));
                    result = download.UrlDownload(request.Url2, QString(), temporary);
                } else {
                    KesDownloadLog(QStringLiteral("Download URL=") + KesMaskUrl(request.Url1));
                    result = download.UrlDownload(request.Url1, request.Url2, temporary);
                }
            } catch (...) {
                // An exception becomes an ordinary error code, so the owner still gets a final
                // report and the loop goes on to its reply.
                result = OSTDLFEX_ERROR_LOADMODULE;
            }
            const QString sizes = QStringLiteral("ReadedFileSize=") + QString::number(download.ReadSize) +
                                  QStringLiteral(":MaxFileSize=") + QString::number(download.TotalSize);
            KesDownloadLog(QStringLiteral("LXDLFILE_URLDOWNLOAD:") + sizes + QStringLiteral(":ResultCode=") +
                           QString::number(result));
            // Needs a known total, all its bytes, a 2xx result and the file itself: 500 of 500
            // with 200 passes, 500 with a total of 0 does not.
            const bool success = download.ReadSize >= download.TotalSize && download.TotalSize > 0 && result >= 200 &&
                                 result <= 299 && OstFileExists(temporary, 0);
            if (success && OstRenameFile(temporary, request.FileName, true, 0)) {
                reply = download.Report(LXDLFILE_MODE_SUCCESS, result);
                KesDownloadLog(QStringLiteral("LXDLFILE_MODE_SUCCESS=") + QString::number(result) + QLatin1Char(':') +
                               QString::number(reply));
            } else {
                if (success)
                    result = OSTDLFEX_ERROR_PARAMS; // the file could not be put in place
                reply = download.Report(LXDLFILE_MODE_ERROR, result);
                KesDownloadLog(QStringLiteral("LXDLFILE_MODE_ERROR=") + QString::number(result) + QLatin1Char(':') +
                               QString::number(reply) + QStringLiteral(", ReadedSize=") +
                               QString::number(download.ReadSize) + QStringLiteral(", MaxFileSize=") +
                               QString::number(download.TotalSize));
            }
            // Removes the partial file of a failed transfer; after a successful rename there is
            // nothing left under this name.
            OstDeleteFile(temporary, 0);
        }
        // The reply decides what follows.
        bool quit = false;
        // Replies 1 to 9 mean that the owner is still busy, and it is polled until it says
        // something else. 0 or LXDLFILE_REPLY_NO_OWNER ends the program, a negative reply repeats
        // the request, and the remaining values are the number of the next one.
        while (reply >= 1 && reply <= 9) {
            // A short breath between the questions, so that two processes do not spin
            // while the owner converts for minutes.
            OstDelayMilliseconds(kPollPauseMs);
            if (!OstProcessMessages(100)) {
                quit = true;
                break;
            }
            reply = download.Report(LXDLFILE_MODE_POLL, 0);
        }
        if (quit || reply == 0 || reply == LXDLFILE_REPLY_NO_OWNER)
            break;
        if (reply < 0) {
            if (!OstProcessMessages(100))
                break;
            continue;
        }
        number = int(reply);
        KesDownloadLog(QStringLiteral("KesReadDownloadFile Request=") + QString::number(number));
        // A request that cannot be read ends the program, since the reply to this error report is
        // not looked at.
        if (!KesReadDownloadFile(owner, number, request)) {
            download.Ident = request.IdentNo;
            download.Report(LXDLFILE_MODE_ERROR, OSTDLFEX_ERROR_LOADMODULE);
            KesDownloadLog(QStringLiteral("LXDLFILE_MODE_ERROR=OSTDLFEX_ERROR_LOADMODULE"));
            break;
        }
        LogRequest(request);
    }
    return 0;
}
