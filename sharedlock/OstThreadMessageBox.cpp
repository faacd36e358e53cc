/*
 * Shows message boxes for other threads, one at a time, from a dedicated thread. Callers put boxes
 * in a queue guarded by the thread object's lock; Execute takes them in order, shows them and
 * leaves answers in a list, where waiting callers find theirs by id. Events that belong to the
 * constructing thread reach it through a hidden window: the box thread stores owner, tag and
 * handled flag in shared fields, sends a message and reads the fields back. The lock is released
 * before each send, event or box, because the other side takes it too.
 */
#include "OstThreadMessageBox.h"

#include "OstThrdSrc.h"
#include "OstWinUtl.h"
#include "WinMessageBox.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QCoreApplication>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

win::UINT PostTransferMessage()
{
    static const win::UINT message = win::RegisterWindowMessage(QStringLiteral("WM_THREADPOSTTRANSFER"));
    return message;
}

win::UINT SendTransferMessage()
{
    static const win::UINT message = win::RegisterWindowMessage(QStringLiteral("WM_THREADSENDTRANSFER"));
    return message;
}

// Holds the thread object's lock for a scope.
struct Locked {
    explicit Locked(TOstLockThread* Thread) : thread(Thread) { thread->Lock(); }
    ~Locked() { thread->Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    TOstLockThread* thread;
};

} // namespace

// ---------------------------------------------------------------------------------------

TOstThread::TOstThread()
{
    // Both messages are registered before the window exists, so its procedure can tell them apart
    // from the first message on.
    PostTransferMessage();
    SendTransferMessage();
    win::WindowParams params;
    params.className = QStringLiteral("TOstThread");
    params.proc = [this](const win::WindowMessage& m) { return TransferWndProc(m); };
    FWindow = win::CreateWindow(params);
}

TOstThread::~TOstThread() { BeforeDestruction(); }

void TOstThread::ReleaseResources()
{
    // Clearing the handle makes a second call do nothing and lets SendTransfer answer 0 from then
    // on.
    if (FWindow)
        win::DestroyWindow(FWindow);
    FWindow = 0;
}

win::LRESULT TOstThread::SendTransfer(win::WPARAM WParam, win::LPARAM LParam)
{
    if (!FWindow || !win::IsWindow(FWindow))
        return 0;
    // Blocks until the window's thread handles the message, so that thread must keep pumping
    // messages, as ProcessSlice does for a caller waiting there.
    return win::SendMessage(FWindow, SendTransferMessage(), WParam, LParam);
}

win::LRESULT TOstThread::TransferWndProc(const win::WindowMessage& Message)
{
    win::LRESULT result = 0;
    // A failed registration gives 0, which is also the number of the null message; the second test
    // keeps such messages out.
    if (Message.msg == PostTransferMessage() && PostTransferMessage() != 0) {
        // A posted transfer owns the object in lParam: it is deleted on leaving this branch, even
        // if DoTransfer throws or is skipped during destruction. A sent transfer leaves lParam
        // alone.
        std::unique_ptr<TObject> object(reinterpret_cast<TObject*>(Message.lParam));
        try {
            if (!GetDestroying())
                DoTransfer(Message.wParam, Message.lParam, result);
        } catch (...) {
        }
        return result;
    }
    if (Message.msg == SendTransferMessage() && SendTransferMessage() != 0) {
        try {
            if (!GetDestroying())
                DoTransfer(Message.wParam, Message.lParam, result);
        } catch (...) {
        }
        return result;
    }
    return win::DefWindowProc(Message);
}

// ---------------------------------------------------------------------------------------

bool TOstThreadMessageBoxStockItem::SameBox(const TOstThreadMessageBoxStockItem& Other) const
{
    return Owner == Other.Owner && Text == Other.Text && Caption == Other.Caption && Flags == Other.Flags
        && Notify == Other.Notify;
}

TOstThreadMessageBox::TOstThreadMessageBox() { Start(); }

// Called while this class's members and overrides still exist; in the base destructor virtual
// calls would no longer reach them.
TOstThreadMessageBox::~TOstThreadMessageBox() { BeforeDestruction(); }

// Keeps ids positive, because -1 marks a box without a waiter: 0 gives 1, 7 gives 8, and both
// 2147483647 and -5 give 1.
std::int32_t TOstThreadMessageBox::NextId(std::int32_t Id) { return Id >= 2147483647 || Id < 0 ? 1 : Id + 1; }

std::int32_t TOstThreadMessageBox::Queue(win::HWND Owner, const QString& Text, const QString& Caption,
                                         win::UINT Flags, bool Notify, std::int32_t Tag, bool Wait)
{
    auto* box = new TOstThreadMessageBoxStockItem;
    box->Owner = Owner;
    box->Text = Text;
    box->Caption = Caption;
    box->Flags = Flags;
    box->Notify = Notify;
    box->Tag = Tag;
    Lock();
    if (Wait) {
        FCounter = NextId(FCounter);
        box->Id = FCounter;
    }
    // The queue holds plain pointers and owns them until Execute takes a box, Finish merges it or
    // AfterThreadEnd deletes it.
    FQueue << box;
    FNewItem = true;
    // Copied under the lock, since the box thread may take and free the box as soon as it is
    // released.
    const std::int32_t id = box->Id;
    Unlock();
    return id;
}

// Pumps messages for about one wait slice, at least one round even if the slice is 1 ms. The time
// is checked only after a round, so a slow message handler can stretch it.
void TOstThreadMessageBox::ProcessSlice()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetWaitSlice());
    const bool main = win::IsMainThread();
    do {
        OstProcessMessages(1000);
        // The box thread hands the show-text event to the main thread this way.
        if (main)
            OstCheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
}

// Polls for the answer between slices and removes it once found, so the list does not grow. The
// result is 0 if the thread is terminated first, or if the before event handled the box and none
// was shown.
int TOstThreadMessageBox::ShowAndWait(win::HWND Owner, const QString& Text, const QString& Caption, win::UINT Flags,
                                      bool Notify, std::int32_t Tag)
{
    const std::int32_t id = Queue(Owner, Text, Caption, Flags, Notify, Tag, true);
    if (id < 0)
        return 0;
    while (!GetTerminated()) {
        ProcessSlice();
        Lock();
        for (int i = 0; i < FEnded.size(); ++i)
            if (FEnded[i].Id == id) {
                const int result = FEnded[i].Result;
                FEnded.removeAt(i);
                Unlock();
                return result;
            }
        Unlock();
    }
    return 0;
}

int TOstThreadMessageBox::ShowNoWait(win::HWND Owner, const QString& Text, const QString& Caption, win::UINT Flags,
                                     bool Notify, std::int32_t Tag)
{
    Queue(Owner, Text, Caption, Flags, Notify, Tag, false);
    ProcessSlice();
    return 0;
}

bool TOstThreadMessageBox::IsBusy()
{
    // The new-item flag covers the gap between queueing a box and the thread's next look at the
    // queue, when FBusy may still be 0.
    Locked guard(this);
    return FBusy != 0 || FNewItem;
}

int TOstThreadMessageBox::GetQueueCount()
{
    Locked guard(this);
    return int(FQueue.size());
}

void TOstThreadMessageBox::SetOnBeforeShow(TBeforeShow Event)
{
    Locked guard(this);
    FOnBeforeShow = std::move(Event);
}

void TOstThreadMessageBox::SetOnShowText(TShowText Event)
{
    Locked guard(this);
    FOnShowText = std::move(Event);
}

void TOstThreadMessageBox::SetOnAfterShow(TAfterShow Event)
{
    Locked guard(this);
    FOnAfterShow = std::move(Event);
}

bool TOstThreadMessageBox::GetMergeDuplicates()
{
    Locked guard(this);
    return FMergeDuplicates;
}

void TOstThreadMessageBox::SetMergeDuplicates(bool Value)
{
    Locked guard(this);
    FMergeDuplicates = Value;
}

int TOstThreadMessageBox::GetWaitSlice()
{
    Locked guard(this);
    return FWaitSlice;
}

void TOstThreadMessageBox::SetWaitSlice(int Milliseconds)
{
    Locked guard(this);
    FWaitSlice = Milliseconds <= 0 ? 1 : Milliseconds;
}

// Each pass takes at most one box. What the events need is copied to shared fields under the lock,
// and the slow work then runs without it.
void TOstThreadMessageBox::Execute()
{
    while (!GetTerminated()) {
        Lock();
        std::unique_ptr<TOstThreadMessageBoxStockItem> box;
        if (!FQueue.isEmpty())
            box.reset(FQueue.takeFirst());
        FNotifyNext = !FQueue.isEmpty() && FQueue.first()->Notify;
        // FBusy is 1 once a box is taken and 2 while it is on screen; it returns to 0 only in a
        // later pass that finds the queue empty.
        FBusy = box || FNotifyNext ? 1 : 0;
        FNewItem = false;
        const bool before = box && box->Notify && FOnBeforeShow;
        const bool showText = bool(FOnShowText);
        // These fields carry data to and from DoTransfer. FHandled is reset so that the answer for
        // an earlier box cannot suppress this one.
        if (box && box->Notify) {
            FOwner = box->Owner;
            FTag = box->Tag;
            FHandled = false;
        }
        Unlock();

        if (box) {
            bool handled = false;
            win::HWND owner = box->Owner;
            if (before) {
                // Returns after the before event has run in the window's thread, so the handled
                // flag and owner read next are the handler's choices.
                SendTransfer(1, 0);
                Lock();
                handled = FHandled;
                owner = FOwner;
                Unlock();
            }
            if (!handled) {
                if (owner && win::IsWindow(owner)) {
                    OstBringWindowToFront(owner);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                if (showText) {
                    const QString text = box->Text;
                    Synchronize([this, text] {
                        Lock();
                        // Read again here because the event may have been replaced or cleared
                        // since this pass began.
                        TShowText event = FOnShowText;
                        Unlock();
                        if (event)
                            event(this, text);
                    });
                }
                Lock();
                FBusy = 2;
                Unlock();
                box->Result = OstMessageBox(owner, box->Text, box->Caption, box->Flags);
            }
            // Read now, because the box is moved away in the next step.
            const bool notify = box->Notify;
            // Comes before the after event, so waiting callers get their answer without waiting
            // for that handler.
            Finish(std::move(box));
            Lock();
            const bool after = notify && FOnAfterShow;
            Unlock();
            if (after)
                SendTransfer(2, 0);
        }
        // Sleeps in steps of 10 ms so that termination is noticed early: an IdleMs of 100 makes up
        // to ten steps. The pause also follows a box that was shown.
        for (int waited = 0; waited < IdleMs && !GetTerminated(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TOstThreadMessageBox::Finish(std::unique_ptr<TOstThreadMessageBoxStockItem> Box)
{
    Lock();
    FLast = *Box;
    if (Box->Id >= 0)
        FEnded << TEnded{Box->Id, Box->Result};
    if (FMergeDuplicates) {
        // Runs backwards so that removing an entry does not shift those still to be checked. If X
        // is answered while X, Y, X are queued, entries 2 and 0 go and Y stays; each waiting
        // duplicate gets the answer under its own id.
        for (int i = FQueue.size() - 1; i >= 0; --i) {
            if (!FQueue[i]->SameBox(*Box))
                continue;
            std::unique_ptr<TOstThreadMessageBoxStockItem> same(FQueue.takeAt(i));
            if (same->Id >= 0)
                FEnded << TEnded{same->Id, Box->Result};
        }
    }
    Unlock();
}

void TOstThreadMessageBox::DoTransfer(win::WPARAM WParam, win::LPARAM Obj, win::LRESULT& Result)
{
    // Works on copies so that the handlers run unlocked and may call this object's own methods.
    Lock();
    const std::int32_t tag = FTag;
    bool handled = FHandled;
    win::HWND owner = FOwner;
    const bool notifyNext = FNotifyNext;
    TBeforeShow before = FOnBeforeShow;
    TAfterShow after = FOnAfterShow;
    Unlock();
    if (WParam == 1 && before) {
        before(this, tag, handled, owner);
        // Hands the handler's choices back to Execute. If the handler throws, this is skipped,
        // FHandled stays false and the box is still shown.
        Lock();
        FHandled = handled;
        FOwner = owner;
        Unlock();
    } else if (WParam == 2 && after) {
        try {
            after(this, tag, handled, notifyNext, owner);
        } catch (...) {
        }
    }
}

// Frees boxes that were never shown. Callers still waiting leave through the terminated check in
// ShowAndWait.
void TOstThreadMessageBox::AfterThreadEnd()
{
    Lock();
    qDeleteAll(FQueue);
    FQueue.clear();
    FEnded.clear();
    FLast = TOstThreadMessageBoxStockItem();
    Unlock();
}

// ---------------------------------------------------------------------------------------

namespace {

std::mutex instanceLock;
TOstThreadMessageBox* instance = nullptr;

void FreeInstance()
{
    TOstThreadMessageBox* box = nullptr;
    {
        // The pointer is detached under the lock but deleted after it, so the lock is not held
        // while the box thread winds down.
        std::lock_guard<std::mutex> guard(instanceLock);
        std::swap(box, instance);
    }
    delete box;
}

} // namespace

TOstThreadMessageBox* OstGetThreadMessageBox()
{
    {
        // Released before make runs: make takes the same non-recursive mutex, possibly on the main
        // thread while this one waits.
        std::lock_guard<std::mutex> guard(instanceLock);
        if (instance)
            return instance;
    }
    auto make = [] {
        std::lock_guard<std::mutex> guard(instanceLock);
        // Checked again because two threads can both have found no instance above.
        if (!instance) {
            instance = new TOstThreadMessageBox;
            if (QCoreApplication::instance())
                qAddPostRoutine(FreeInstance);
        }
    };
    // The hidden window must belong to the main thread, which runs the events.
    if (win::IsMainThread())
        make();
    else
        OstSynchronize(make);
    std::lock_guard<std::mutex> guard(instanceLock);
    return instance;
}
