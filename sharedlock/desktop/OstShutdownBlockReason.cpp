/*
 * Refuses the end of the session while a component is blocked and registers the reason with the
 * session. The owning form passes its messages to HandleMessage, which asks the query event for
 * the current state. The first refused query registers the reason for up to two windows through
 * the process-wide blocker; later ones post a custom message that comes back through HandleMessage
 * and opens the explaining box. Flags mark a change or box in progress, so that messages arriving
 * meanwhile do not start another. Turning Blocked off releases the registration.
 */
#include "OstShutdownBlockReason.h"

#include "kesLxMessages.h"

#include "WinMessageBox.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QMap>

#include <array>

using namespace vcl;

namespace {

constexpr int kTableSize = 4;
// Components register here when constructed and free their slot when destroyed. With all four
// slots taken, a further component is not entered, and its HandleMessage lets every message
// through.
std::array<TOstShutdownBlockReason*, kTableSize> gTable{};

// The process's place in the order in which the session ends its programs; only raised.
int gShutdownLevel = 0;
constexpr int kDefaultShutdownLevel = 0x280;

// The inhibitors held, one per window; closing the descriptor lets the session go.
QMap<HWND, QDBusUnixFileDescriptor>& Inhibitors()
{
    static QMap<HWND, QDBusUnixFileDescriptor> held;
    return held;
}

bool DesktopCreate(HWND Wnd, const QString& Reason)
{
    if (Wnd == 0)
        return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QString who = QCoreApplication::applicationName();
    if (who.isEmpty())
        who = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown") << who << Reason << QStringLiteral("block");
    // Waits up to 5 seconds for the reply. A D-Bus error, an empty reply or an invalid descriptor
    // counts as a refusal.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!fd.isValid())
        return false;
    // A second reason for the same window replaces the first.
    Inhibitors().insert(Wnd, fd);
    return true;
}

bool DesktopDestroy(HWND Wnd) { return Inhibitors().remove(Wnd) > 0; }

TOstShutdownBlocker& Blocker()
{
    static TOstShutdownBlocker blocker;
    return blocker;
}

bool BlockerCreate(HWND Wnd, const QString& Reason)
{
    // Create and Destroy fall back to the desktop version separately, so a blocker that sets just
    // one of them is mixed with the desktop's other half.
    return Blocker().Create ? Blocker().Create(Wnd, Reason) : DesktopCreate(Wnd, Reason);
}

bool BlockerDestroy(HWND Wnd) { return Blocker().Destroy ? Blocker().Destroy(Wnd) : DesktopDestroy(Wnd); }

HWND MainFormWindow()
{
    TCustomForm* main = Application->MainForm();
    return main && main->HandleAllocated() ? main->WindowHandle() : 0;
}

// Clears a flag when the scope ends, an exception included.
class FlagScope {
public:
    // The flag ends as false, not as its former value, so callers test it before opening a scope
    // on it.
    explicit FlagScope(bool& Flag) : flag_(Flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

} // namespace

TOstShutdownBlocker OstDesktopShutdownBlocker() { return TOstShutdownBlocker{DesktopCreate, DesktopDestroy}; }

TOstShutdownBlocker OstSetShutdownBlocker(const TOstShutdownBlocker& Value)
{
    TOstShutdownBlocker old = Blocker();
    Blocker() = Value;
    return old;
}

UINT TOstShutdownBlockReason::QueryEndSessionMessage()
{
    static TKesMessageCache cache{0};
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_QUERYENDSESSIONMESSAGE"));
}

TOstShutdownBlockReason::TOstShutdownBlockReason(TComponent* AOwner) : TComponent(AOwner)
{
    QueryEndSessionMessage();
    for (auto& entry : gTable) {
        if (!entry) {
            entry = this;
            break;
        }
    }
}

TOstShutdownBlockReason::~TOstShutdownBlockReason()
{
    EndBlock();
    for (auto& entry : gTable)
        if (entry == this)
            entry = nullptr;
}

bool TOstShutdownBlockReason::InTable() const
{
    for (const auto* entry : gTable)
        if (entry == this)
            return true;
    return false;
}

HWND TOstShutdownBlockReason::GetBlockWindow()
{
    if (FBlockWindow != 0)
        return FBlockWindow;
    return MainFormWindow();
}

HWND TOstShutdownBlockReason::GetOwnerWindow()
{
    if (FOwnerWindow == 0 || !win::IsWindow(FOwnerWindow)) {
        FOwnerWindow = 0;
        // Climbs from the owner through parent controls to the nearest form. An owner that is not
        // a control ends the search, and a form without a window yet gives 0, so the next call
        // searches again.
        for (TComponent* c = GetOwner(); c;) {
            if (auto* form = dynamic_cast<TCustomForm*>(c)) {
                if (form->HandleAllocated())
                    FOwnerWindow = form->WindowHandle();
                break;
            }
            auto* control = dynamic_cast<TControl*>(c);
            c = control ? control->GetParent() : nullptr;
        }
    }
    return FOwnerWindow;
}

void TOstShutdownBlockReason::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    if (FEnabled && gShutdownLevel == 0)
        RaiseShutdownPriority();
}

void TOstShutdownBlockReason::SetBlocked(bool Value)
{
    if (Value == FBlocked)
        return;
    // Turning it on registers nothing yet; that waits for the session's next query. Turning it off
    // releases an active registration at once.
    FBlocked = Value;
    if (!FBlocked && FActive)
        EndBlock();
}

void TOstShutdownBlockReason::RaiseShutdownPriority()
{
    // Takes effect once per process: 0x280 is below 0x300, so the first call stores 0x4FF and
    // later calls find a nonzero level.
    if (gShutdownLevel != 0)
        return;
    // The session asks programs of higher levels first: a level below the application
    // range is raised to the highest one a program may take.
    gShutdownLevel = kDefaultShutdownLevel >= 0x300 ? kDefaultShutdownLevel : 0x4FF;
}

bool TOstShutdownBlockReason::HandleMessage(TMessage& Message)
{
    const UINT custom = QueryEndSessionMessage();
    if (Message.Msg != WM_QUERYENDSESSION && Message.Msg != custom)
        return true;
    if (!InTable() || !FEnabled)
        return true;
    if (Message.Msg == custom) {
        ShowBlockDialog();
        return false;
    }
    // The box and the events can let further queries in. They are refused here without asking the
    // event again or opening a second box.
    if (FInBlockChange || FInDialog || FDialogShowing) {
        Message.Result = 0;
        return false;
    }
    bool blocked = FBlocked;
    // The event starts from the current state and may change it. If it clears the block,
    // SetBlocked ends the registration and the form goes on with the message.
    DoQueryBlock(blocked);
    if (blocked != FBlocked)
        SetBlocked(blocked);
    if (!FBlocked)
        return true;
    Message.Result = 0;
    // The first refusal registers the reason. Once that is active, the box is requested by a
    // posted message, so this query is answered without waiting for the user to close it.
    if (!FActive) {
        BeginBlock();
    } else if (!FDialogShowing) {
        HWND target = GetOwnerWindow();
        if (target == 0)
            target = MainFormWindow();
        if (target != 0)
            win::PostMessage(target, custom, 0, 0);
    }
    return false;
}

// Returns whether the primary window's reason is registered. A cancelled event or an empty reason
// gives up without a box, while a failed registration shows the box instead.
bool TOstShutdownBlockReason::BeginBlock()
{
    if (FActive || FInBlockChange)
        return FActive;
    {
        // The inner scope ends before the fallback box opens, so the change flag is not held for
        // as long as the user leaves it open.
        FlagScope guard(FInBlockChange);
        if (!DoBeginBlock() || ReasonMessage.isEmpty())
            return FActive;
        HWND primary = GetBlockWindow();
        HWND secondary = GetOwnerWindow();
        // With one window in both roles, a single registration is enough.
        if (secondary == primary)
            secondary = 0;
        FPrimary = win::IsWindow(primary) ? primary : 0;
        FSecondary = win::IsWindow(secondary) ? secondary : 0;
        FActive = FPrimary != 0 && BlockerCreate(FPrimary, ReasonMessage);
        if (FSecondary != 0)
            BlockerCreate(FSecondary, ReasonMessage);
    }
    if (!FActive)
        ShowBlockDialog();
    return FActive;
}

void TOstShutdownBlockReason::EndBlock()
{
    if (!FActive || FInBlockChange)
        return;
    FlagScope guard(FInBlockChange);
    if (FPrimary != 0)
        BlockerDestroy(FPrimary);
    if (FSecondary != 0)
        BlockerDestroy(FSecondary);
    // Resets the state when the function is left, even if the end event throws. Until then FActive
    // stays true, so the handler still sees an active block, and the change flag makes a nested
    // EndBlock return.
    struct Forget {
        TOstShutdownBlockReason* self;
        ~Forget()
        {
            self->FPrimary = 0;
            self->FSecondary = 0;
            self->FActive = false;
        }
    } forget{this};
    DoEndBlock();
}

void TOstShutdownBlockReason::ShowBlockDialog()
{
    if (FDialogShowing || FInDialog)
        return;
    // FInDialog also covers the event that may cancel the box, while FDialogShowing is on only for
    // the box itself.
    FlagScope inDialog(FInDialog);
    if (!DoMessageBox() || DialogTitle.isEmpty() || DialogMessage.isEmpty())
        return;
    FlagScope showing(FDialogShowing);
    win::MessageBox(0, DialogMessage, DialogTitle, DialogStyle);
}

void TOstShutdownBlockReason::DoQueryBlock(bool& IsBlocked)
{
    if (OnQueryBlock)
        OnQueryBlock(this, IsBlocked);
}

bool TOstShutdownBlockReason::DoBeginBlock()
{
    // Without a handler cancel stays false, so the block goes ahead; DoMessageBox follows the same
    // rule.
    bool cancel = false;
    if (OnBeginBlock)
        OnBeginBlock(this, cancel);
    return !cancel;
}

void TOstShutdownBlockReason::DoEndBlock()
{
    if (OnEndBlock)
        OnEndBlock(this);
}

bool TOstShutdownBlockReason::DoMessageBox()
{
    bool cancel = false;
    if (OnMessageBox)
        OnMessageBox(this, cancel);
    return !cancel;
}
