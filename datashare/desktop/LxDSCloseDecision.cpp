/*
 * Works out whether the service may end now and derives its busy state from that. The mode flags
 * and the callbacks' answers are combined in one check, whose result is kept for about two seconds
 * and handed out again meanwhile. Each call also compares the busy state with the last one and
 * passes it to OnBusy on a change or when a refresh is due. Parsing the start command is separate
 * and touches none of this state.
 */
#include "LxDSCloseDecision.h"

namespace {

constexpr double SecondDays = 1.0 / 86400.0;

QString Flag(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

TLxDSStartMode LxDSParseStartCommand(const QString& Command, QString& ShowText)
{
    ShowText.clear();
    const QString command = Command.trimmed();
    if (command.startsWith(QLatin1String("SHOW."), Qt::CaseInsensitive)) {
        // Drops the five characters of the prefix, so " show. Index " yields "Index".
        ShowText = command.mid(5).trimmed();
        return dssmShow;
    }
    if (command == QLatin1String("SETUP"))
        return dssmSetup;
    return dssmNormal;
}

TLxDSCloseDecision::TLxDSCloseDecision() = default;

win::TDateTime TLxDSCloseDecision::Now() const
{
    return Clock ? Clock() : win::Now();
}

void TLxDSCloseDecision::Write(const QString& Line)
{
    if (Log)
        Log(Line);
}

bool TLxDSCloseDecision::QueryCanCloseMode(bool NoViewer)
{
    const win::TDateTime now = Now();
    bool result = true;
    // This path answers True and leaves FCanClose and the check time as they were.
    if (!HasTaskManager() || Closing) {
        FDatabaseServerBusy = false;
    } else if (now > FCanCloseCheckAt) {
        // Moved ahead before the callbacks run, so a call coming in from one of them gets the
        // cached answer instead of starting the checks again.
        FCanCloseCheckAt = now + 20 * SecondDays;
        FDatabaseServerBusy = DBServerUpdating && DBServerUpdating();
        const win::HWND progress = ProgressWindow ? ProgressWindow() : 0;
        const bool conversion = ExistsDBConvert && ExistsDBConvert();
        result = !(ShowMode || SetupMode || InitialUpdateMode || UpdateDatabaseMode || IncludeManualsMode ||
                   ActionCount > 0 || progress != 0 || conversion);
        if (Verbose)
            Write(QStringLiteral("QueryCanCloseMode - QueryCanCloseResult=") + Flag(result) + QStringLiteral("(SSM=") +
                  Flag(ShowMode) + QStringLiteral(",SAM=") + Flag(SetupMode) + QStringLiteral(",IEM=") +
                  Flag(InitialUpdateMode) + QStringLiteral(",UDDM=") + Flag(UpdateDatabaseMode) +
                  QStringLiteral(",ICM=") + Flag(IncludeManualsMode) + QStringLiteral(",AC=") +
                  QString::number(ActionCount) + QStringLiteral(",PDH=0x") +
                  QStringLiteral("%1").arg(qulonglong(progress), 8, 16, QLatin1Char('0')).toUpper() +
                  QStringLiteral(",EDC=") + Flag(conversion) + QStringLiteral(")"));
        // An expired status is dropped only when nothing above blocks closing; otherwise it stays
        // for a later check.
        if (result && SyncStatus > 0 && now > SyncStatusUntil) {
            SyncStatus = 0;
            Write(QStringLiteral("QueryCanCloseMode - Clear SyncStatus"));
        }
        if (SyncStatus > 0)
            result = false;
        // With no viewer and an unusable share, running actions do not hold up closing.
        const bool shareIgnored = NoViewer && SharingOn && IsShareUsable && !IsShareUsable();
        if (result && !shareIgnored && IsActionRunning && IsActionRunning())
            result = false;
        if (result && BlockDialogShowing && BlockDialogShowing())
            result = false;
        // Counted from the time taken on entry, so slow callbacks use up part of the two seconds.
        FCanCloseCheckAt = now + 2 * SecondDays;
        FCanClose = result;
    } else {
        result = FCanClose;
    }
    // A database server update makes the service busy even while closing is allowed.
    const bool busy = !result || FDatabaseServerBusy;
    const bool changed = !FBusyKnown || busy != FBusy;
    FBusy = busy;
    FBusyKnown = true;
    if (changed || now >= FTrayRefreshAt) {
        FTrayRefreshAt = now + 30 * SecondDays;
        if (OnBusy)
            OnBusy(busy);
    }
    return result;
}
