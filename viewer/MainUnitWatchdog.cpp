// The duties of the main window's monitor: ten times a second it keeps the data-share
// service alive, retries the first-start hint that had to wait and posts the tree
// reloads that had to wait; on a hover change it closes the bookmark preview, tells the
// trees and drives the periodic updates of the active manual tab.

#include "MainUnit.h"

#include "kesLxReadTreeView.h"

#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QScopeGuard>

namespace {

constexpr double kSecond = 1.0 / 86400.0;

// The reload codes of "WM_LXDBCONV_RESMESSAGE" for the bits of the pending reloads, in the
// order they are posted.
constexpr int kReloadCodes[] = {20, 21, 22, 23, 24, 25, 26};

} // namespace

void TKesLXReader000::monCTRLSIntervalTimer(vcl::TObject*)
{
    if (!FReadManager || FTimerBusy || FTimerStopped)
        return;
    FTimerBusy = true;
    // A duty that lets messages run may close the window: then the duties stay stopped.
    const auto release = qScopeGuard([this] {
        if (!FTimerStopped)
            FTimerBusy = false;
    });

    if (Now() >= FNextServiceCheck) {
        const win::HWND service = KesGetDatShareSrvWindowHandle(false);
        if (service != 0 && win::IsWindow(service)) {
            FNextServiceCheck = Now() + kSecond;
        } else {
            // Started from the installed program folder, or woken when it still runs
            // without a window; a service that cannot start is tried again in 3 s.
            KesExecuteDatShareSrv(QString(), false);
            FNextServiceCheck = Now() + 3 * kSecond;
        }
    }

    if (!FTimerStopped && Now() >= FNextHintCheck) {
        if (FHintDeferred && ShowStartHint)
            ShowStartHint();
        FNextHintCheck = Now() + kSecond;
    }

    if (!FTimerStopped && Now() >= FNextReloadCheck) {
        if (FPendingReloads == 0) {
            FNextReloadCheck = Now() + 3 * kSecond;
        } else {
            if (!FClosing && FReadManager->GetDialogCount() <= 0) {
                const win::UINT message = KesMsgLxDbConvResMessage();
                for (int bit = 0; bit < 7; ++bit) {
                    const win::DWORD mask = win::DWORD(1) << bit;
                    if ((FPendingReloads & mask) == 0)
                        continue;
                    FPendingReloads &= ~mask;
                    win::PostMessage(WindowHandle(), message, win::WPARAM(kReloadCodes[bit]), 0);
                }
            }
            FNextReloadCheck = Now() + kSecond;
        }
    }
}

void TKesLXReader000::monCTRLSHoverControl(vcl::TObject*, vcl::TControl* AControl, bool AHoverIn, bool AMouseMove)
{
    if (!Showing() || !FReadManager || FReadManager->IsBusy())
        return;
    if (!AHoverIn && AMouseMove && CloseBookmarkPreview)
        CloseBookmarkPreview();
    if (auto* tree = dynamic_cast<TLxCustomTreeView*>(AControl)) {
        if (AHoverIn)
            tree->HoverCheck();
        else
            tree->HoverReset();
    }
    if (FUpdatePending && Now() > FUpdateTime && UpdatePrintState)
        UpdatePrintState();
    if (CheckActiveFrame)
        CheckActiveFrame();
}
