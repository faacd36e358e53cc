/*
 * Implements the command records and the per-method queues in which they wait, plus the name
 * tables for the log. Append stores a copy of a command, and FinishCurrent moves the finished one
 * to the back or takes it out. The queue owns its entries while Current merely points at one of
 * them, so code that removes an entry also has to clear Current. Nothing here locks; a method item
 * belongs to one thread.
 */
#include "LxDataShareTaskCommandItem.h"

#include "LxDataShareCustomTaskRequestManager.h"

#include <array>

namespace {

// The value is the index, so the names must stand in the order of the values. A name too many does
// not compile, but one too few leaves a null pointer at the end without an error.
const std::array<const char*, KesTaskMethodCount> kMethodNames
    = {"recmNONE", "recmEXC_DOCUMENT", "recmEXC_IMPORT", "recmEXC_EXPORT", "recmEXC_APPEND", "recmEXC_OVERWRITE",
        "recmEXC_FUZZY", "recmAST_EXTENDED", "recmAST_CHECKLIST", "recmAST_BOOKMARK", "recmAST_MEMO", "recmCHK_SYNC"};
const std::array<const char*, KesTaskRequestCommandCount> kCommandNames = {"dstrcNONE", "dstrcCLOSESHARE",
    "dstrcUNLOCK", "dstrcLOCK", "dstrcASYNC", "dstrcDBUPDATE", "dstrcINCMANUAL", "dstrcCHANGEDRIVE", "dstrcNEWNETSHARE",
    "dstrcCHANGESHARE", "dstrcLOCALSHARE", "dstrcSHARELOCAL", "dstrcCHECKSYNC", "dstrcEXECUTESYNC"};
const std::array<const char*, KesNetworkStateCount> kNetworkNames = {"dsnmNone", "dsnmErrorAccessShared",
    "dsnmUnSupportShared", "dsnmCannotUsedShared", "dsnmDelayAccessShared", "dsnmCanNetworkShared"};
const std::array<const char*, KesCheckSyncResultCount> kSyncNames = {"dscsrNONE", "dscsrCHECKSYNC", "dscsrEXECUTESYNC",
    "dscsrERRORACCESS", "dscsrCANNOTSHARED", "dscsrSYNCREQUIRED", "dscsrALLMATCH"};

template <std::size_t N> QString NameOf(const std::array<const char*, N>& table, int value)
{
    if (value < 0 || value >= int(N))
        return QString();
    return QLatin1String(table[std::size_t(value)]);
}

} // namespace

QString KesReferExCtrlMethodName(int Method) { return NameOf(kMethodNames, Method); }
QString KesTaskRequestCommandName(int Command) { return NameOf(kCommandNames, Command); }
QString KesNetworkStateName(int State) { return NameOf(kNetworkNames, State); }
QString KesCheckSyncResultName(int Result) { return NameOf(kSyncNames, Result); }

int KesTaskCommandMethod(TLxDataShareTaskRequestCommand Command, std::int32_t ParamData)
{
    switch (Command) {
    case dstrcINCMANUAL:
        return recmEXC_DOCUMENT;
    case dstrcLOCALSHARE:
        // A ParamData of 10 gives recmEXC_APPEND, 9 gives recmNONE.
        return ParamData >= 10 ? recmEXC_APPEND : recmNONE;
    case dstrcSHARELOCAL:
        return recmEXC_OVERWRITE;
    case dstrcCHECKSYNC:
    case dstrcEXECUTESYNC:
        return recmCHK_SYNC;
    case dstrcCLOSESHARE:
    case dstrcDBUPDATE:
    case dstrcCHANGEDRIVE:
    case dstrcNEWNETSHARE:
    case dstrcCHANGESHARE:
        return recmNONE;
    default:
        // Reached by dstrcNONE, dstrcUNLOCK, dstrcLOCK and dstrcASYNC. Callers must test for -1,
        // since recmNONE is a valid answer.
        return -1;
    }
}

// ---------------------------------------------------------------------------------------

TLxDataShareTaskCommandItem::TLxDataShareTaskCommandItem(TLxDataShareTaskRequestCommand ACommand, int AMethod,
    std::int32_t AParamData, win::HWND AWindow, win::HWND AReplyWindow, win::DWORD AProcessId, bool AUpdated,
    bool AExclusive)
    : Command(ACommand), Method(win::BYTE(AMethod)), Exclusive(AExclusive), ParamData(AParamData), Window(AWindow),
      ReplyWindow(AReplyWindow), ProcessId(AProcessId), Updated(AUpdated)
{
}

std::unique_ptr<TLxDataShareTaskCommandItem> TLxDataShareTaskCommandItem::CreateCopy(
    const TLxDataShareTaskCommandItem& Source)
{
    return std::make_unique<TLxDataShareTaskCommandItem>(Source);
}

void TLxDataShareTaskCommandItem::Assign(const TLxDataShareTaskCommandItem* Source)
{
    *this = Source ? *Source : TLxDataShareTaskCommandItem();
}

bool TLxDataShareTaskCommandItem::Matches(
    TLxDataShareTaskRequestCommand ACommand, int AMethod, win::HWND AWindow, win::DWORD AProcessId) const
{
    // ParamData, ReplyWindow and the flags do not count, so two requests of one window that differ
    // only in ParamData are the same command.
    return Command == ACommand && Method == AMethod && Window == AWindow && ProcessId == AProcessId;
}

bool TLxDataShareTaskCommandItem::SameAs(const TLxDataShareTaskCommandItem& Other) const
{
    return Matches(Other.Command, Other.Method, Other.Window, Other.ProcessId);
}

// ---------------------------------------------------------------------------------------

TLxDataShareTaskMethodItem::TLxDataShareTaskMethodItem(TLxDataShareCustomTaskRequestManager* AManager,
    TLxReferExCtrlMethod AIndex, win::TDateTime Now, double ForceUnlockDays)
    : Manager(AManager), Index(AIndex), ForceUnlockAt(Now + ForceUnlockDays)
{
}

void TLxDataShareTaskMethodItem::Append(const TLxDataShareTaskCommandItem& Command)
{
    // Duplicates are not filtered. Growing the vector moves the owning pointers but not the
    // entries, so Current stays valid.
    Queue.push_back(TLxDataShareTaskCommandItem::CreateCopy(Command));
}

void TLxDataShareTaskMethodItem::TakeAt(int AIndex)
{
    // Cleared first, so after an index out of range LastTaken is null rather than a leftover from
    // an earlier call.
    LastTaken.reset();
    if (AIndex < 0 || AIndex >= int(Queue.size()))
        return;
    const auto it = Queue.begin() + AIndex;
    if (Current == it->get())
        Current = nullptr;
    // The copy outlives the erase, which destroys the entry; pointers to the entry itself are
    // invalid afterwards. Running is left as it was.
    LastTaken = TLxDataShareTaskCommandItem::CreateCopy(**it);
    Queue.erase(it);
}

void TLxDataShareTaskMethodItem::RequeueLast(const TLxDataShareTaskCommandItem& Command)
{
    if (Queue.size() < 2)
        return;
    for (auto it = Queue.begin(); it != Queue.end(); ++it) {
        if (!(*it)->SameAs(Command))
            continue;
        // Moving the owner keeps the entry at its address, so Current and a Command that refers to
        // this entry stay valid. A queue of A, B, C becomes B, C, A when A is requeued.
        std::unique_ptr<TLxDataShareTaskCommandItem> moved = std::move(*it);
        Queue.erase(it);
        Queue.push_back(std::move(moved));
        return;
    }
}

bool TLxDataShareTaskMethodItem::RemoveMatching(
    const TLxDataShareTaskCommandItem* Command, bool ByIdentity, bool AnyCommand)
{
    if (!Command)
        return false;
    if (!ByIdentity) {
        for (int i = 0; i < int(Queue.size()); ++i) {
            // Compares addresses, so an equal command elsewhere in the queue stays. This path
            // reports nothing to the manager.
            if (Queue[std::size_t(i)].get() == Command) {
                TakeAt(i);
                break;
            }
        }
        return false;
    }
    // Command may be an entry of this queue: keep what the matches compare with.
    const TLxDataShareTaskCommandItem probe = *Command;
    bool matched = false;
    // Runs backwards because TakeAt erases at i; the indexes still to be visited do not shift.
    for (int i = int(Queue.size()) - 1; i >= 0; --i) {
        TLxDataShareTaskCommandItem* entry = Queue[std::size_t(i)].get();
        const bool same = entry->SameAs(probe)
            || (AnyCommand && entry->Method == probe.Method && entry->Window == probe.Window
                && entry->ProcessId == probe.ProcessId);
        if (!same)
            continue;
        matched = true;
        // With Current and Running cleared, a later FinishCurrent finds nothing to finish and does
        // not touch the removed command.
        if (entry == Current) {
            Current = nullptr;
            Running = false;
        }
        // Set before the entry is handed over, so that the manager sees whether it was cancelled.
        entry->Cancelled = probe.Cancelled;
        if (Manager)
            Manager->AddDeletedCommand(*entry);
        TakeAt(i);
    }
    return matched && probe.Updated;
}

void TLxDataShareTaskMethodItem::ClearQueue()
{
    Queue.clear();
    // Current would otherwise point at a destroyed entry. State and Running are kept here, whereas
    // Reset sets both back but leaves LastTaken.
    Current = nullptr;
    LastTaken.reset();
}

void TLxDataShareTaskMethodItem::Reset()
{
    Queue.clear();
    State = dstsmUNLOCKED;
    Current = nullptr;
    Running = false;
}

TLxDataShareTaskCommandItem* TLxDataShareTaskMethodItem::FirstCommand() const
{
    // The queue keeps ownership, so the pointer is valid until the entry is taken out.
    return Queue.empty() ? nullptr : Queue.front().get();
}

bool TLxDataShareTaskMethodItem::IsBusy() const
{
    // An empty queue is still busy while the lock is requested or held.
    return FirstCommand() != nullptr || State == dstsmREQUESTED || State == dstsmLOCKED;
}

void TLxDataShareTaskMethodItem::FinishCurrent(bool UpdateRequested)
{
    // Recorded even when no command is running, and a false argument does not clear an earlier
    // request.
    if (UpdateRequested)
        UpdatePending = true;
    if (!Running || !Current || Queue.empty())
        return;
    TLxDataShareTaskCommandItem* finished = Current;
    Running = false;
    Current = nullptr;
    // A lock command stays queued after its turn and goes behind the others: dstrcLOCK,
    // dstrcDBUPDATE becomes dstrcDBUPDATE, dstrcLOCK. Other commands are taken out by address,
    // which leaves a copy in LastTaken.
    if (finished->Command == dstrcLOCK)
        RequeueLast(*finished);
    else
        RemoveMatching(finished, false, false);
}
