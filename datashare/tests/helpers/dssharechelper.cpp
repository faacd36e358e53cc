// One simulated PC (its own FOLVANE_ROOT, computer name and PC id) that changes its
// data location to a share, driven by lines on stdin:
//
//   dssharechelper <share path>
//
// Answers "READY <pc id>", then takes:
//   NEW v      makes the new share with command value v:
//              "NEW <result 1|0> <other host made 1|0>"
//   FINAL      marks the share just made as ready: "FINAL 1|0"
//   OWNER      the state bits of the share's owner file: "OWNER <hex>"

#include "LxDSNewNetworkSharedManager.h"
#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareTaskCommandItem.h"

#include "kesLxFovIOManager.h"

#include "../ShareChange.h"

#include "HelperLines.h"

#include <QApplication>
#include <QStringList>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || !PlanShareChange(args[1]))
        return 3;
    TLxFovIOManager* io = KesGetIOManager();
    TLxDataShareCustomTaskRequestManager manager;
    std::unique_ptr<TLxDSNewNetworkSharedManager> action;
    HelperSay(QStringLiteral("READY ") + io->GetPCId());
    QString line;
    while (HelperReadLine(line)) {
        const QStringList p = line.split(u' ', Qt::SkipEmptyParts);
        const QString word = p.value(0);
        if (word == QLatin1String("NEW")) {
            TLxDataShareTaskCommandItem command(dstrcNEWNETSHARE, 0, p.value(1).toInt(), 0, 0, 0, false, true);
            action = std::make_unique<TLxDSNewNetworkSharedManager>(&manager, &command, 0);
            const bool ok = action->Execute();
            HelperSay(QStringLiteral("NEW %1 %2").arg(ok ? 1 : 0).arg(action->OtherHostMade ? 1 : 0));
        } else if (word == QLatin1String("FINAL")) {
            HelperSay(QStringLiteral("FINAL %1").arg(action && action->FinalUpdate() ? 1 : 0));
        } else if (word == QLatin1String("OWNER")) {
            const auto state = io->QueryShareOwnerState(io->GetSharedOwnerFileName(args[1], 1));
            HelperSay(QStringLiteral("OWNER %1").arg(state, 0, 16));
        } else {
            HelperSay(QStringLiteral("UNKNOWN ") + line);
        }
    }
    return 0;
}
