#pragma once

// Message boxes on behalf of any thread. TOstThreadMessageBox is a thread that shows the
// boxes queued by other threads one after another: a caller either waits for its answer
// while its own window messages keep flowing, or goes on at once. Identical boxes still
// queued when one of them is answered get the same answer without being shown again.
//
// TOstThread is the thread base: a hidden window made in the constructing thread
// (normally the main thread) through which the thread has work run in that thread.

#include "OstThrdUtl.h"

#include "WinMessages.h"
#include "WinTypes.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TOstThread : public TOstLockThread {
public:
    TOstThread();
    ~TOstThread() override;

    // Runs DoTransfer in the hidden window's thread while the caller waits; its result,
    // or 0 when the window is gone.
    win::LRESULT SendTransfer(win::WPARAM WParam, win::LPARAM LParam);
    win::HWND GetTransferWindow() const { return FWindow; }

protected:
    virtual win::LRESULT TransferWndProc(const win::WindowMessage& Message);
    virtual void DoTransfer(win::WPARAM WParam, win::LPARAM Obj, win::LRESULT& Result) {}
    void ReleaseResources() override;

private:
    win::HWND FWindow = 0;
};

struct TOstThreadMessageBoxStockItem {
    std::int32_t Id = -1; // -1: no one waits for the answer
    win::HWND Owner = 0;
    QString Text;
    QString Caption;
    win::UINT Flags = 0;
    bool Notify = false;
    std::int32_t Tag = 0;
    int Result = 0;
    // Same box: owner, text, caption, flags and notify; id and tag do not count.
    bool SameBox(const TOstThreadMessageBoxStockItem& Other) const;
};

class TOstThreadMessageBox : public TOstThread {
public:
    using TBeforeShow = std::function<void(TObject* Sender, std::int32_t Tag, bool& Handled, win::HWND& Owner)>;
    using TShowText = std::function<void(TObject* Sender, const QString& Text)>;
    using TAfterShow =
        std::function<void(TObject* Sender, std::int32_t Tag, bool Handled, bool NotifyNext, win::HWND Owner)>;

    // The thread starts at once.
    TOstThreadMessageBox();
    ~TOstThreadMessageBox() override;

    int ShowAndWait(win::HWND Owner, const QString& Text, const QString& Caption, win::UINT Flags, bool Notify,
                    std::int32_t Tag);
    int ShowNoWait(win::HWND Owner, const QString& Text, const QString& Caption, win::UINT Flags, bool Notify,
                   std::int32_t Tag);
    bool IsBusy();
    // Boxes queued and not yet taken.
    int GetQueueCount();

    void SetOnBeforeShow(TBeforeShow Event);
    void SetOnShowText(TShowText Event);
    void SetOnAfterShow(TAfterShow Event);

    bool GetMergeDuplicates();
    void SetMergeDuplicates(bool Value);
    int GetWaitSlice();
    // Values of 0 or below are taken as 1.
    void SetWaitSlice(int Milliseconds);
    // The pause of the box thread between two looks at its queue.
    int IdleMs = 100;
    // The next id after Id: counts up, 1 after 2147483647.
    static std::int32_t NextId(std::int32_t Id);

protected:
    void Execute() override;
    void AfterThreadEnd() override;
    void DoTransfer(win::WPARAM WParam, win::LPARAM Obj, win::LRESULT& Result) override;

private:
    struct TEnded {
        std::int32_t Id;
        int Result;
    };
    std::int32_t Queue(win::HWND Owner, const QString& Text, const QString& Caption, win::UINT Flags, bool Notify,
                       std::int32_t Tag, bool Wait);
    void Finish(std::unique_ptr<TOstThreadMessageBoxStockItem> Box);
    void ProcessSlice();

    QList<TOstThreadMessageBoxStockItem*> FQueue;
    QList<TEnded> FEnded;
    TOstThreadMessageBoxStockItem FLast;
    std::int32_t FCounter = 0;
    bool FMergeDuplicates = true;
    int FWaitSlice = 100;
    bool FHandled = false;
    win::HWND FOwner = 0;
    std::int32_t FTag = 0;
    bool FNotifyNext = false;
    int FBusy = 0;
    bool FNewItem = false;
    TBeforeShow FOnBeforeShow;
    TShowText FOnShowText;
    TAfterShow FOnAfterShow;
};

// The process's instance, made on the main thread at its first use.
TOstThreadMessageBox* OstGetThreadMessageBox();
