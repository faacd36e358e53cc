// The window menu of the main window: every open viewer window, of this and the other
// viewer processes with their separate manual windows, arranged on the work area under
// the mouse, minimised, or closed.

#include "MainUnit.h"

#include "LxEnumViewerWindow.h"

#include "OstWinUtl.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <algorithm>

namespace {

// Columns (or rows) of Size pixels each that fit Extent, for Count windows.
int FitCount(int Count, int Extent, int Size)
{
    if (Count <= 1)
        return 1;
    return std::clamp(Extent / Size, 1, Count);
}

} // namespace

QList<TOstBounds> TKesLXReader000::ArrangeBounds(TKesArrangeKind Kind, const TOstBounds& Area, int Count, int Step)
{
    QList<TOstBounds> places;
    const int L = Area.Left, T = Area.Top, W = Area.Width, H = Area.Height;
    if (Count <= 0 || W <= 0 || H <= 0)
        return places;
    switch (Kind) {
    case makHORZ: {
        const int width = W / FitCount(Count, W, 400);
        int x = L;
        for (int i = 0; i < Count; ++i) {
            if (x + width > L + W)
                x = L;
            places.append({x, T, width, H});
            x += width;
        }
        break;
    }
    case makVERT: {
        const int height = H / FitCount(Count, H, 300);
        int y = T;
        for (int i = 0; i < Count; ++i) {
            if (y + height > T + H)
                y = T;
            places.append({L, y, W, height});
            y += height;
        }
        break;
    }
    case makCASC: {
        int width = W - (Count - 1) * Step;
        int height = H - (Count - 1) * Step;
        // A window without a frame steps by nothing: the windows then lie one on another
        // at full size instead of growing for ever.
        if (Step <= 0) {
            width = W;
            height = H;
        }
        while (Step > 0 && (width < W / 2 || height < H / 2 || width < 400 || height < 300)) {
            width += Step;
            height += Step;
        }
        width = std::min(width, W);
        height = std::min(height, H);
        int x = L, y = T;
        for (int i = 0; i < Count; ++i) {
            if (x + width > L + W)
                x = L;
            if (y + height > T + H)
                y = T;
            places.append({x, y, width, height});
            x += std::max(Step, 0);
            y += std::max(Step, 0);
        }
        break;
    }
    case makTILE: {
        int columns = 1, rows = 1;
        bool row = true;
        while (columns * rows < Count) {
            if (row ? H / (rows + 1) < 300 : W / (columns + 1) < 400)
                break;
            (row ? rows : columns) += 1;
            row = !row;
        }
        const int cw = W / columns, ch = H / rows;
        int x = L, y = T;
        for (int i = 0; i < Count; ++i) {
            if (x + cw > L + W) {
                x = L;
                y = y + 2 * ch > T + H ? T : y + ch;
            }
            places.append({x, y, cw, ch});
            x += cw;
        }
        break;
    }
    }
    return places;
}

void TKesLXReader000::MenuWindClick(vcl::TObject* Sender)
{
    if (!Sender || !HandleAllocated())
        return;
    const win::HWND self = Handle();
    std::unique_ptr<TLxEnumViewerWindowCollection> windows = KesEnumViewerWindowsOfClass(self, ClassName());
    KesAddManualWindowsOfClass(QStringLiteral("TKesLXManual000"), *windows);
    const int count = windows->GetCount();
    // Every viewer closes its open dialogs first; the message is posted, so that a
    // viewer that hangs holds up nobody.
    for (int i = 0; i < count; ++i)
        if (windows->GetItem(i)->ProcessId != 0)
            win::PostMessage(windows->GetItem(i)->Window, KesMsgLxReaderShowWindow(), 100, win::LPARAM(self));
    OstProcessMessages(0);

    if (Sender == mnuWICON) {
        for (int i = count - 1; i >= 0; --i)
            win::ShowWindow(windows->GetItem(i)->Window, win::SW_MINIMIZE);
        win::ShowWindow(self, win::SW_SHOWMINIMIZED);
        return;
    }
    if (Sender == mnuWCLOSE) {
        for (int i = count - 1; i >= 0; --i) {
            const TLxEnumViewerWindowItem* item = windows->GetItem(i);
            if (item->ProcessId != 0 && item->Window != self)
                win::PostMessage(item->Window, win::WM_CLOSE, 0, 0);
        }
        win::SetForegroundWindow(self);
        return;
    }
    TKesArrangeKind kind;
    if (Sender == mnuWHORZ)
        kind = makHORZ;
    else if (Sender == mnuWVERT)
        kind = makVERT;
    else if (Sender == mnuWCASC)
        kind = makCASC;
    else if (Sender == mnuWTILE)
        kind = makTILE;
    else
        return;
    TOstBounds area;
    OstGetCursorWorkArea(area);
    // The places are for whole windows, the desktop's title bar and borders included
    // (the viewers' windows all have this window's frame); a cascade steps by the
    // frame's height.
    const vcl::TRect frame = DecorationMargins();
    const QList<TOstBounds> places =
        ArrangeBounds(kind, area, count, GetHeight() - ClientHeight() + frame.Top + frame.Bottom);
    for (int i = 0; i < count && i < places.size(); ++i) {
        const win::HWND window = windows->GetItem(i)->Window;
        const TOstBounds& p = places.at(i);
        win::ShowWindow(window, win::SW_RESTORE);
        win::MoveWindow(window, p.Left + frame.Left, p.Top + frame.Top,
                        std::max(p.Width - frame.Left - frame.Right, 1),
                        std::max(p.Height - frame.Top - frame.Bottom, 1), true);
    }
    win::SetForegroundWindow(self);
}
