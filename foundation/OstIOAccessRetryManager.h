#pragma once

// Whether a failed file operation is tried again. The process-wide manager filters the
// error, may answer by itself, and otherwise asks a prompt window (usually of another
// program) through a request file in the temporary folder and "WM_OSTIOACEESSRETRY".
// An ignore answer is remembered for RememberSeconds so that a burst of failures asks
// only once. The answering side reads the request and keeps its answer with the same
// class.

#include "OstIOUtl.h"
#include "WinMessages.h"
#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// Answers.
enum TOstIOAccessRetryAnswer : win::BYTE {
    miarrCANCEL = 0,
    miarrIGNORE = 1,
    miarrRERTY = 2,
};

class TOstIOAccessRetryManager {
public:
    TOstIOAccessRetryManager();
    virtual ~TOstIOAccessRetryManager();
    TOstIOAccessRetryManager(const TOstIOAccessRetryManager&) = delete;
    TOstIOAccessRetryManager& operator=(const TOstIOAccessRetryManager&) = delete;

    win::HWND GetPromptWindow() const { return promptWindow_.load(); }
    void SetPromptWindow(win::HWND Window) { promptWindow_.store(Window); }
    win::DWORD GetProcessId() const { return processId_; }
    win::DWORD GetRequestNo() const { return requestNo_.load(); }
    void SetRequestNo(win::DWORD RequestNo) { requestNo_.store(RequestNo); }
    bool GetIgnoreActive() const;

    // Requesting side: 0 cancel, 1 ignore, 2 retry.
    win::BYTE Query(win::BYTE RetryMode, win::BYTE Operation, win::DWORD ErrorCode,
                    const QString& FileName, const QString& FileName2);
    virtual bool IsRetryableError(win::BYTE RetryMode, win::BYTE Operation, win::DWORD ErrorCode);
    virtual bool DoQuery(win::BYTE RetryMode, win::BYTE Operation, win::DWORD ErrorCode,
                         const QString& FileName, const QString& FileName2, win::BYTE& Answer);
    // Writes the next request file, created exclusively; RequestFile is empty when it
    // could not be written.
    void WriteRequestFile(win::BYTE Operation, win::DWORD ErrorCode, const QString& FileName,
                          const QString& FileName2, win::DWORD& ProcessId, win::DWORD& RequestNo,
                          QString& RequestFile);

    // Answering side. A request file is read only when it is a regular file of the own
    // user in the own temporary folder.
    bool ReadRequestFile(win::DWORD ProcessId, win::DWORD RequestNo, win::BYTE& Kind,
                         win::DWORD& ErrorCode, QString& FileName, QString& FileName2);
    win::BYTE ReadRequest(win::DWORD ProcessId, win::DWORD RequestNo, win::DWORD& ErrorCode,
                          QString& FileName, QString& FileName2);
    static QString GetOperationName(win::BYTE Kind);
    static QString GetAnswerName(win::BYTE Answer);
    // Lock is re-entrant on one thread; nested Begin/End pairs count.
    void BeginAnswer();
    void EndAnswer();
    bool GetAnswering() const { return answering_.load() > 0; }
    void ResetStoredAnswer();
    bool GetStoredAnswer(win::BYTE& Answer);
    win::BYTE SetAnswer(win::BYTE Answer);

    // "<temporary folder>OSTIOAR<pid 8 hex>_<request hex>.tmp"
    static QString RequestFileName(win::DWORD ProcessId, win::DWORD RequestNo);

    std::function<void(win::BYTE RetryMode, win::BYTE Operation, win::DWORD ErrorCode, bool& Retryable)>
        ErrorFilter;
    std::function<bool(win::BYTE RetryMode, win::BYTE Operation, win::DWORD ErrorCode,
                       const QString& FileName, const QString& FileName2, win::BYTE& Answer)>
        AnswerHook;
    int RememberSeconds = 30;
    // The local time; Now() of the system unless a test sets it.
    std::function<win::TDateTime()> Clock;

private:
    win::TDateTime CurrentTime() const;

    std::atomic<win::HWND> promptWindow_{0};
    win::DWORD processId_ = 0;
    std::atomic<win::DWORD> requestNo_{0};
    mutable std::mutex ignoreLock_;
    bool ignoreActive_ = false;
    win::TDateTime ignoreUntil_ = 0;
    bool storedIsIgnore_ = false;
    win::BYTE storedAnswer_ = 0;
    std::recursive_mutex lock_;
    std::atomic<int> answering_{0};
};

// The process's manager, made on first use.
TOstIOAccessRetryManager* OstGetIOAccessRetryManager();
// The identifier of "WM_OSTIOACEESSRETRY", registered on first use.
win::UINT OstGetIOAccessRetryMessage();

// The answering protocol of the data-share service's prompt window: the user is asked
// to retry or cancel (never to ignore), a cancel is confirmed, and a confirmed cancel
// answers every request of the next QuietSeconds with cancel without asking.
class TOstIOAccessRetryPrompt {
public:
    explicit TOstIOAccessRetryPrompt(TOstIOAccessRetryManager* Manager = nullptr);

    // The message result for "WM_OSTIOACEESSRETRY" (wParam the asking process, lParam
    // the request number).
    win::LRESULT Answer(win::WPARAM wParam, win::LPARAM lParam);

    // The place shown to the user; FileName's folder when not set.
    std::function<QString(const QString& FileName, const QString& FileName2)> OnGetPlace;
    // True to retry, false to cancel.
    std::function<bool(const QString& Place, win::BYTE Kind, win::DWORD ErrorCode)> OnAskRetry;
    // After a cancel: true confirms it, false shows the retry prompt again.
    std::function<bool()> OnConfirmCancel;
    std::function<void(const QString& Line)> OnLog;
    std::function<win::TDateTime()> Clock;
    int QuietSeconds = 10;

private:
    win::TDateTime CurrentTime() const;
    void Log(const QString& line) const;

    TOstIOAccessRetryManager* manager_;
    bool quiet_ = false;
    win::TDateTime quietUntil_ = 0;
};
