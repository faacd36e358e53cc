/*
 * Decides whether a failed file operation is cancelled, ignored or tried again, by passing a small
 * text file and a window message between two processes. Query filters the error, looks at the
 * remembered ignore and the hook, then writes a request and sends its process id and number; the
 * reply is the message result. On the other side TOstIOAccessRetryPrompt::Answer rebuilds the file
 * name from those two numbers, reads the request and asks the user between BeginAnswer and
 * EndAnswer. The remembered ignore is guarded by ignoreLock_, the answering by the re-entrant
 * lock_.
 */
#include "OstIOAccessRetryManager.h"

#include "OstFileStream.h"
#include "kesLxMessages.h"
#include "WinError.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <memory>

namespace {

// Times are counted in days, so seconds are divided by this: 30 seconds are about 0.000347.
constexpr double kSecondsPerDay = 86400.0;

bool InRange(win::DWORD error, win::DWORD low, win::DWORD high)
{
    return error >= low && error <= high;
}

bool IsNetworkError(win::DWORD e)
{
    // Both ends of a range belong to it: 60 and 64 count, 61 to 63 do not.
    return InRange(e, 51, 60) || InRange(e, 64, 72) || InRange(e, 84, 88) || e == 354 || e == 596
        || e == 611 || e == 612 || InRange(e, 707, 709) || InRange(e, 788, 790)
        || InRange(e, 1202, 1206) || e == 1214 || e == 1215 || InRange(e, 1219, 1222)
        || InRange(e, 1225, 1236) || InRange(e, 1238, 1241) || e == 1244 || e == 1245;
}

bool IsMediumError(win::DWORD e)
{
    // 32 and 33 (sharing and lock violations) are left out on purpose: a file that
    // another program holds open is not worth a prompt.
    return e == 5 || e == 15 || InRange(e, 19, 21) || e == 23 || InRange(e, 25, 27)
        || InRange(e, 29, 31) || e == 34 || e == 36 || e == 39 || e == 112 || e == 148;
}

QString Hex(win::DWORD value, int width = 0)
{
    // The width pads with zeros: 0x1A2B gives 00001A2B with width 8 and 1A2B without one.
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

std::unique_ptr<TOstIOAccessRetryManager> theManager;
std::once_flag theManagerOnce;
TKesMessageCache theMessage{0};

} // namespace

TOstIOAccessRetryManager::TOstIOAccessRetryManager()
    : processId_(win::GetCurrentProcessId())
{
}

TOstIOAccessRetryManager::~TOstIOAccessRetryManager() = default;

win::TDateTime TOstIOAccessRetryManager::CurrentTime() const
{
    // Query calls this while it holds ignoreLock_, so a Clock must not call Query or
    // GetIgnoreActive: that mutex cannot be locked twice by one thread.
    return Clock ? Clock() : win::Now();
}

bool TOstIOAccessRetryManager::GetIgnoreActive() const
{
    std::lock_guard<std::mutex> guard(ignoreLock_);
    return ignoreActive_;
}

bool TOstIOAccessRetryManager::IsRetryableError(win::BYTE RetryMode, win::BYTE Operation,
                                                win::DWORD ErrorCode)
{
    // A missing file or folder is worth a retry only in mode 2. The filter runs after the built-in
    // tables and may turn the verdict either way.
    bool retryable = IsNetworkError(ErrorCode) || IsMediumError(ErrorCode)
        || (RetryMode == 2 && (ErrorCode == win::ERROR_FILE_NOT_FOUND || ErrorCode == win::ERROR_PATH_NOT_FOUND));
    if (ErrorFilter)
        ErrorFilter(RetryMode, Operation, ErrorCode, retryable);
    return retryable;
}

bool TOstIOAccessRetryManager::DoQuery(win::BYTE RetryMode, win::BYTE Operation, win::DWORD ErrorCode,
                                       const QString& FileName, const QString& FileName2,
                                       win::BYTE& Answer)
{
    if (!AnswerHook)
        return false;
    return AnswerHook(RetryMode, Operation, ErrorCode, FileName, FileName2, Answer);
}

win::BYTE TOstIOAccessRetryManager::Query(win::BYTE RetryMode, win::BYTE Operation, win::DWORD ErrorCode,
                                          const QString& FileName, const QString& FileName2)
{
    try {
        if (!IsRetryableError(RetryMode, Operation, ErrorCode))
            return miarrCANCEL;
        win::BYTE answer = miarrCANCEL;
        {
            // The lock covers only this block. It must be free again before the hook and the
            // message, which may take as long as a user thinks.
            std::lock_guard<std::mutex> guard(ignoreLock_);
            // With RememberSeconds at 0 or below, a remembered ignore does not run out with time.
            if (ignoreActive_ && RememberSeconds > 0 && CurrentTime() > ignoreUntil_)
                ignoreActive_ = false;
            answer = ignoreActive_ ? miarrIGNORE : miarrCANCEL;
        }
        // True from the hook makes its answer final, and it is not remembered. After false the
        // answer still counts: an ignore ends the query below, any other value is returned if no
        // prompt can be reached.
        if (DoQuery(RetryMode, Operation, ErrorCode, FileName, FileName2, answer))
            return answer;
        if (answer == miarrIGNORE)
            return answer;
        const win::HWND prompt = GetPromptWindow();
        if (prompt == 0 || !win::IsWindow(prompt))
            return answer;

        win::DWORD pid = 0;
        win::DWORD no = 0;
        QString requestFile;
        WriteRequestFile(Operation, ErrorCode, FileName, FileName2, pid, no, requestFile);
        // Without a request file the message would name something the other side cannot read, so
        // none is sent.
        if (requestFile.isEmpty())
            return answer;

        const win::LRESULT r = win::SendMessage(prompt, OstGetIOAccessRetryMessage(),
                                                win::WPARAM(pid), win::LPARAM(no));
        // A result outside 0 to 2, such as -1, is no answer and leaves the earlier value in place.
        if (r >= 0 && r <= 2)
            answer = win::BYTE(r);
        // The lock is taken only after this delete, because with a nonzero RetryMode a failed
        // delete can lead back into Query.
        OstDeleteFile(requestFile, RetryMode);
        std::lock_guard<std::mutex> guard(ignoreLock_);
        // Each answer that gets this far renews or ends the remembered ignore; the period starts
        // now, after the prompt, not when the error occurred.
        ignoreActive_ = answer == miarrIGNORE;
        if (ignoreActive_ && RememberSeconds > 0)
            ignoreUntil_ = CurrentTime() + RememberSeconds / kSecondsPerDay;
        return answer;
    } catch (...) {
        // An exception from a hook, a filter or the clock ends as a cancel, so file routines get a
        // plain answer.
        return miarrCANCEL;
    }
}

QString TOstIOAccessRetryManager::RequestFileName(win::DWORD ProcessId, win::DWORD RequestNo)
{
    // Without a private temp folder there is no place for a request: none is made.
    const QString folder = OstGetTempFolder();
    if (folder.isEmpty())
        return QString();
    // Process 0x1A2B and request 31 give OSTIOAR00001A2B_1F.tmp. Both sides build the name here,
    // so a change of form must reach the asking and the answering program together.
    return folder + QStringLiteral("OSTIOAR") + Hex(ProcessId, 8) + QLatin1Char('_')
        + Hex(RequestNo) + QStringLiteral(".tmp");
}

void TOstIOAccessRetryManager::WriteRequestFile(win::BYTE Operation, win::DWORD ErrorCode,
                                                const QString& FileName, const QString& FileName2,
                                                win::DWORD& ProcessId, win::DWORD& RequestNo,
                                                QString& RequestFile)
{
    RequestFile.clear();
    ProcessId = processId_;
    RequestNo = requestNo_.fetch_add(1); // wraps to 0 after FFFFFFFF
    const QString name = RequestFileName(ProcessId, RequestNo);
    if (name.isEmpty())
        return;
    // A left-over of an earlier process with the same id would stop the exclusive create.
    OstDeleteFile(name, 0);
    TOstFileStream stream(name, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
    // With this set, Open fails if the name exists again by now; the file is not taken over.
    stream.SetCreateNew(true);
    if (stream.Open(0)) {
        stream.WriteLine(QString::number(Operation));
        stream.WriteLine(QString::number(ErrorCode));
        stream.WriteLine(OstRemoveLongPathPrefix(FileName));
        stream.WriteLine(OstRemoveLongPathPrefix(FileName2));
        stream.WriteLine(QStringLiteral("[EOF]"));
        // Only a request written without error gets its name reported. After a failed write
        // RequestFile stays empty, and the partial file is deleted once the stream is closed.
        if (stream.GetLastError() == 0)
            RequestFile = name;
    }
    stream.Close(false);
    if (RequestFile.isEmpty())
        OstDeleteFile(name, 0);
}

bool TOstIOAccessRetryManager::ReadRequestFile(win::DWORD ProcessId, win::DWORD RequestNo, win::BYTE& Kind,
                                               win::DWORD& ErrorCode, QString& FileName, QString& FileName2)
{
    // The outputs are set before anything can fail, so a caller sees kind 0, error 99999 and empty
    // names instead of old values.
    Kind = 0;
    ErrorCode = 99999;
    FileName.clear();
    FileName2.clear();
    bool result = false;
    TOstFileStream stream(RequestFileName(ProcessId, RequestNo), ostfmRead, ostfeUtf8Bom,
                          QStringLiteral("\r\n"), 5, 1024);
    stream.SetTrustedFileOnly(true);
    if (!stream.Open(0))
        return false;
    QString line;
    for (int n = 1; n <= 5 && !stream.GetEndOfFile(); ++n) {
        stream.ReadLine(line);
        bool ok = false;
        switch (n) {
        case 1: {
            const uint kind = line.toUInt(&ok, 10);
            // 15 is the last operation in the table of GetOperationName; a greater or unreadable
            // kind ends the reading at once.
            if (!ok || kind > 15) {
                stream.Close(false);
                return false;
            }
            Kind = win::BYTE(kind);
            break;
        }
        case 2: {
            const uint code = line.toUInt(&ok, 10);
            // An unreadable error number does not spoil the request: the code becomes 99999 and
            // reading goes on.
            ErrorCode = ok ? code : 99999;
            break;
        }
        case 3:
            FileName = line;
            break;
        case 4:
            FileName2 = line;
            break;
        case 5:
            // Only the end mark on line five makes the request valid. A file cut short returns
            // false although some outputs are already filled.
            result = line == QStringLiteral("[EOF]");
            break;
        }
    }
    stream.Close(false);
    return result;
}

win::BYTE TOstIOAccessRetryManager::ReadRequest(win::DWORD ProcessId, win::DWORD RequestNo,
                                                win::DWORD& ErrorCode, QString& FileName,
                                                QString& FileName2)
{
    win::BYTE kind = 0;
    // 0 equals miarcNONE, which Answer treats as nothing to ask about; an unreadable request
    // therefore ends without a prompt.
    if (!ReadRequestFile(ProcessId, RequestNo, kind, ErrorCode, FileName, FileName2))
        return 0;
    return kind;
}

QString TOstIOAccessRetryManager::GetOperationName(win::BYTE Kind)
{
    // The operation number is the index, so the order counts: 7 gives miarcFILEDELETE.
    static const char* const names[] = {
        "miarcNONE", "miarcFILEEXISTS", "miarcFILEGETATTRSIZETIME", "miarcFILERENAME",
        "miarcFILECOPY", "miarcFILESETATTR", "miarcFILESETDATE", "miarcFILEDELETE",
        "miarcFILEREAD", "miarcFILEWRITE", "miarcDIREXISTS", "miarcDIRGETATTRSIZETIME",
        "miarcDIRDELETE", "miarcDIRCREATE", "miarcFINDFIRST", "miarcFINDNEXT"};
    if (Kind < sizeof(names) / sizeof(names[0]))
        return QString::fromLatin1(names[Kind]);
    return QStringLiteral("(unknown)");
}

QString TOstIOAccessRetryManager::GetAnswerName(win::BYTE Answer)
{
    switch (Answer) {
    case miarrCANCEL:
        return QStringLiteral("miarrCANCEL");
    case miarrIGNORE:
        return QStringLiteral("miarrIGNORE");
    case miarrRERTY:
        return QStringLiteral("miarrRERTY");
    default:
        return QStringLiteral("(unknown)");
    }
}

void TOstIOAccessRetryManager::BeginAnswer()
{
    // The lock stays held until EndAnswer, through the whole prompt. Another thread waits here,
    // while a request that arrives on the same thread during the prompt gets in and raises the
    // count to 2.
    lock_.lock();
    ++answering_;
}

void TOstIOAccessRetryManager::EndAnswer()
{
    // Without an answer under way there is no lock to give back. The call belongs on the thread
    // that called BeginAnswer, since only the owner may unlock.
    if (answering_.load() <= 0)
        return;
    --answering_;
    lock_.unlock();
}

void TOstIOAccessRetryManager::ResetStoredAnswer()
{
    // A nested request leaves the stored answer of the outer one alone.
    if (answering_.load() > 0)
        return;
    storedIsIgnore_ = false;
    storedAnswer_ = 0;
}

bool TOstIOAccessRetryManager::GetStoredAnswer(win::BYTE& Answer)
{
    // Only a stored ignore is handed out; after a cancel or a retry the caller has to decide anew.
    if (!storedIsIgnore_)
        return false;
    Answer = storedAnswer_;
    return true;
}

win::BYTE TOstIOAccessRetryManager::SetAnswer(win::BYTE Answer)
{
    // Outside a BeginAnswer/EndAnswer pair nothing is stored. The argument comes back unchanged,
    // so callers can store and assign in one step.
    if (answering_.load() > 0) {
        storedIsIgnore_ = Answer == miarrIGNORE;
        storedAnswer_ = Answer;
    }
    return Answer;
}

TOstIOAccessRetryManager* OstGetIOAccessRetryManager()
{
    std::call_once(theManagerOnce, [] { theManager = std::make_unique<TOstIOAccessRetryManager>(); });
    return theManager.get();
}

win::UINT OstGetIOAccessRetryMessage()
{
    // Registered again when the roots change, so that it never takes another message of
    // the new session for a retry request.
    return KesRegisterMessageOnce(theMessage, QStringLiteral("WM_OSTIOACEESSRETRY"));
}

// ---- The data-share service's answering protocol ----

TOstIOAccessRetryPrompt::TOstIOAccessRetryPrompt(TOstIOAccessRetryManager* Manager)
    : manager_(Manager)
{
}

win::TDateTime TOstIOAccessRetryPrompt::CurrentTime() const
{
    return Clock ? Clock() : win::Now();
}

void TOstIOAccessRetryPrompt::Log(const QString& line) const
{
    // An exception from the log callback is swallowed, so logging cannot change the answer.
    try {
        if (OnLog)
            OnLog(line);
    } catch (...) {
    }
}

win::LRESULT TOstIOAccessRetryPrompt::Answer(win::WPARAM wParam, win::LPARAM lParam)
{
    TOstIOAccessRetryManager* manager = manager_ ? manager_ : OstGetIOAccessRetryManager();
    win::BYTE result = miarrCANCEL;
    win::DWORD error = 0;
    QString file1;
    QString file2;
    QString place;
    win::BYTE kind = miarcNONE;
    try {
        kind = manager->ReadRequest(win::DWORD(wParam), win::DWORD(lParam), error, file1, file2);
        if (OnGetPlace) {
            place = OnGetPlace(file1, file2);
        } else {
            // "/data/a.txt" gives "/data/". Without a delimiter the index is -1, the folder is
            // empty and the name itself is shown.
            const QString folder = file1.left(file1.lastIndexOf(OstPathDelim) + 1);
            place = folder.isEmpty() ? file1 : folder;
        }
        Log(QStringLiteral("WM_OSTIOACEESSRETRY - [") + TOstIOAccessRetryManager::GetOperationName(kind)
            + QStringLiteral("] Path=") + place + QStringLiteral(", Error=") + QString::number(error)
            + QStringLiteral(", File1=") + file1 + QStringLiteral(", File2=") + file2);
        if (kind == miarcNONE) {
            Log(QStringLiteral("WM_OSTIOACEESSRETRY - miarcNONE exit."));
            return miarrCANCEL;
        }
    } catch (...) {
        return miarrCANCEL;
    }
    // The reset must come before BeginAnswer: once the count is above 0 it does nothing.
    manager->ResetStoredAnswer();
    manager->BeginAnswer();
    try {
        win::BYTE stored = 0;
        if (quiet_ && CurrentTime() > quietUntil_)
            quiet_ = false;
        if (manager->GetStoredAnswer(stored)) {
            result = stored;
            Log(QStringLiteral("QueryUnMessageResult exit."));
        } else if (quiet_) {
            // The user cancelled a moment ago: no new prompt.
            result = manager->SetAnswer(miarrCANCEL);
        } else {
            for (;;) {
                // With nobody to ask, the request is cancelled, but no quiet period starts.
                if (!OnAskRetry) {
                    result = manager->SetAnswer(miarrCANCEL);
                    break;
                }
                if (OnAskRetry(place, kind, error)) {
                    result = manager->SetAnswer(miarrRERTY);
                    break;
                }
                // A nested request may have confirmed a cancel while this box was open.
                if (quiet_) {
                    result = manager->SetAnswer(miarrCANCEL);
                    break;
                }
                // Without a confirm callback the cancel counts as confirmed. A refusal runs the
                // loop again and shows the retry question once more.
                if (!OnConfirmCancel || OnConfirmCancel()) {
                    quiet_ = true;
                    quietUntil_ = CurrentTime() + QuietSeconds / kSecondsPerDay;
                    result = manager->SetAnswer(miarrCANCEL);
                    break;
                }
            }
        }
    } catch (...) {
        // The exception stops here so that EndAnswer below still runs; otherwise the lock would
        // stay held and block other threads.
        result = miarrCANCEL;
    }
    Log(QStringLiteral("WM_OSTIOACEESSRETRY - Result=") + TOstIOAccessRetryManager::GetAnswerName(result));
    manager->EndAnswer();
    return result;
}
