/*
 * Shows a bookmark's thumbnail in a layered popup that is opened without activation.
 * KesShowBookmarkPreview asks the popup already open to close, then builds a form whose Prepare
 * loads the image, works out the place, draws the whole picture once and sets the bounds; painting
 * afterwards just copies that picture. The handle shared through OpenPreview is set when the
 * posted message with WParam 0 reaches WndProc. The close, repaint and query functions go by that
 * handle, so they see a popup from that moment on.
 */
#include "LxBookmarkPreview.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxMessages.h"

#include "VclControls.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QFile>

using namespace vcl;

namespace {

constexpr TColor KeyColour = RGB(204, 204, 204);

win::HWND& OpenPreview()
{
    static win::HWND handle = 0;
    return handle;
}

// IsWindow is asked as well, because a stored handle can outlast its window.
bool PreviewAlive()
{
    return OpenPreview() != 0 && win::IsWindow(OpenPreview());
}

void RoundBox(TCanvas* Canvas, TColor Pen, int PenWidth, TColor Brush, int X1, int Y1, int X2, int Y2)
{
    Canvas->GetPen()->SetColor(Pen);
    Canvas->GetPen()->SetWidth(PenWidth);
    Canvas->GetBrush()->SetColor(Brush);
    Canvas->RoundRect(X1, Y1, X2, Y2, 10, 10);
}

} // namespace

// On a monitor from 0 to 1080 with a 200 x 280 thumbnail and Y = 1000, h is 290 and y starts at
// 855. The popup's 300 pixels would then end at 1155, so y becomes 780 and Tip 220: the box moves
// up while the arrow stays at the pointer.
TLxBookmarkPreviewPlace KesPlaceBookmarkPreview(const TRect& Monitor, const TRect& AnchorRect, int Y, int ThumbWidth,
                                                int ThumbHeight)
{
    TLxBookmarkPreviewPlace place;
    const int w = ThumbWidth;
    const int h = ThumbHeight + 10;
    place.LeftOfTree = AnchorRect.Right - Monitor.Left > Monitor.Width() / 2;
    place.X = place.LeftOfTree ? AnchorRect.Left - w - 55 : AnchorRect.Right + 5;
    int y = Y - h / 2;
    if (Monitor.Top + Monitor.Height() < y + h + 10)
        y = Monitor.Top + Monitor.Height() - h - 10;
    // Tested after the bottom edge, so a popup taller than the monitor keeps its top visible.
    if (y < Monitor.Top)
        y = Monitor.Top;
    place.Y = y;
    place.Tip = Y - y;
    place.Width = w + 50;
    place.Height = h + 10;
    return place;
}

// Paints from back to front: the key colour that the layered window makes transparent, the shadow
// boxes, each darker and one pixel further up and left, the white box, the arrow and last the
// thumbnail. The sizes w + 50 and h + 10 must match those of KesPlaceBookmarkPreview.
std::unique_ptr<TBitmap> KesDrawBookmarkPreview(TBitmap* Thumbnail, bool LeftOfTree, int Tip)
{
    const int w = Thumbnail->GetWidth();
    const int h = Thumbnail->GetHeight() + 10;
    auto picture = std::make_unique<TBitmap>(w + 50, h + 10);
    TCanvas* c = picture->GetCanvas();
    c->GetBrush()->SetColor(KeyColour);
    c->FillRect(TRect{0, 0, w + 50, h + 10});
    RoundBox(c, KeyColour, 2, KeyColour, 25, 8, w + 32, h + 2);
    RoundBox(c, RGB(153, 153, 153), 2, RGB(153, 153, 153), 24, 7, w + 31, h + 1);
    RoundBox(c, RGB(102, 102, 102), 2, RGB(102, 102, 102), 23, 6, w + 30, h);
    RoundBox(c, RGB(51, 51, 51), 1, clWhite, 20, 1, w + 29, h - 1);
    const int t = Tip;
    // The arrow is filled without a pen first, which wipes out the box's border at its base; the
    // polyline then draws just the two outer sides, so box and arrow look like one shape.
    c->GetPen()->SetStyle(psClear);
    c->GetBrush()->SetColor(clWhite);
    if (LeftOfTree)
        c->Polygon({TPoint{w + 49, t}, TPoint{w + 28, t - 10}, TPoint{w + 28, t + 10}});
    else
        c->Polygon({TPoint{1, t}, TPoint{21, t - 10}, TPoint{21, t + 10}});
    c->GetPen()->SetStyle(psSolid);
    c->GetPen()->SetColor(RGB(51, 51, 51));
    c->GetPen()->SetWidth(1);
    if (LeftOfTree)
        c->Polyline({TPoint{w + 29, t - 10}, TPoint{w + 50, t}, TPoint{w + 29, t + 10}});
    else
        c->Polyline({TPoint{20, t - 10}, TPoint{0, t}, TPoint{20, t + 10}});
    c->Draw(25, 5, Thumbnail);
    return picture;
}

TKesLxBMPreview::TKesLxBMPreview(TComponent* AOwner) : TForm(AOwner)
{
    SetBorderStyle(bsNone);
    SetColor(clBtnFace);
    SetEnabled(false);
    SetClientWidth(421);
    SetClientHeight(267);
    SetAlphaBlend(true);
    SetOpacity(0);
    // The second step is posted, not called, so the popup is first seen at 120 and reaches 240
    // when its message is handled.
    OnShow = [this](TObject*) {
        SetOpacity(120);
        win::PostMessage(WindowHandle(), KesMsgShowAfter(), 0, 0);
    };
    OnPaint = [this](TObject*) {
        if (FBitmap)
            Canvas()->Draw(0, 0, FBitmap.get());
    };
    OnClose = [this](TObject*, TCloseAction& Action) {
        SetVisible(false);
        // The handle is compared first because a newer popup may already have stored its own;
        // clearing it blindly would lose that one.
        if (OpenPreview() == WindowHandle())
            OpenPreview() = 0;
        Action = caFree;
        if (Application->MainForm())
            Application->MainForm()->Invalidate();
    };
}

TKesLxBMPreview::~TKesLxBMPreview()
{
    if (HandleAllocated() && OpenPreview() == WindowHandle())
        OpenPreview() = 0;
}

QString TKesLxBMPreview::ClassName() const
{
    return QStringLiteral("TKesLxBMPreview");
}

void TKesLxBMPreview::CreateParams(TCreateParams& Params)
{
    TForm::CreateParams(Params);
    // Replaces the styles set by TForm. WS_EX_LAYERED is what lets SetOpacity use the alpha value
    // and the colour key, and WS_EX_NOACTIVATE keeps a click from activating the popup.
    Params.Style = WS_POPUP;
    Params.ExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOPMOST;
}

void TKesLxBMPreview::SetOpacity(win::BYTE Value)
{
    FOpacity = Value;
    SetAlphaBlendValue(Value);
    if (HandleAllocated())
        SetLayeredWindowAttributes(WindowHandle(), KeyColour, Value, LWA_ALPHA | LWA_COLORKEY);
}

void TKesLxBMPreview::WndProc(TMessage& Message)
{
    // WParam 0 ends the fade-in and registers the popup; any other value, such as the 1 from
    // KesRepaintBookmarkPreview, is a request to repaint.
    if (Message.Msg == KesMsgShowAfter()) {
        Message.Result = 0;
        if (Message.WParam == 0) {
            OpenPreview() = WindowHandle();
            SetOpacity(240);
        } else {
            Repaint();
        }
        return;
    }
    TForm::WndProc(Message);
}

std::unique_ptr<TBitmap> TKesLxBMPreview::LoadBitmap(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    if (!bitmap->LoadFromStream(&file) || bitmap->Empty())
        return nullptr;
    return bitmap;
}

// The monitor is the one under the cursor, not the one of Owner. On False no picture or place has
// been set, and the caller has to delete the form.
bool TKesLxBMPreview::Prepare(TForm* Owner, const QString& FileName, const TRect& AnchorRect, int Y)
{
    TOstBounds monitor;
    OstGetCursorMonitorRect(monitor);
    FOwnerForm = Owner;
    FAnchorRect = AnchorRect;
    const std::unique_ptr<TBitmap> thumbnail = LoadBitmap(FileName);
    if (!thumbnail)
        return false;
    const TLxBookmarkPreviewPlace place =
        KesPlaceBookmarkPreview(Bounds(monitor.Left, monitor.Top, monitor.Width, monitor.Height), AnchorRect, Y,
                                thumbnail->GetWidth(), thumbnail->GetHeight());
    FBitmap = KesDrawBookmarkPreview(thumbnail.get(), place.LeftOfTree, place.Tip);
    SetBounds(place.X, place.Y, place.Width, place.Height);
    // The window manager keeps it with the main window, above it: placed behind the main
    // window it would be hidden by it.
    if (Owner && Owner->HandleAllocated())
        SetForeignOwner(Handle(), Owner->WindowHandle());
    win::SetWindowPos(Handle(), win::HWND_TOP, place.X, place.Y, place.Width, place.Height, win::SWP_NOACTIVATE);
    return true;
}

void KesShowBookmarkPreview(TForm* Owner, int, int Y, const QString& FileName, const TRect& AnchorRect)
{
    KesCloseBookmarkPreview();
    if (FileName.isEmpty() || !OstFileExists(FileName, 1))
        return;
    // The form has no owner: it frees itself through caFree when it closes, so only a failed
    // Prepare needs the delete here.
    auto* preview = new TKesLxBMPreview(nullptr);
    if (!preview->Prepare(Owner, FileName, AnchorRect, Y)) {
        delete preview;
        return;
    }
    win::ShowWindow(preview->WindowHandle(), win::SW_SHOWNA);
    preview->SetVisible(true);
}

void KesCloseBookmarkPreview()
{
    if (PreviewAlive())
        win::PostMessage(OpenPreview(), win::WM_CLOSE, 0, 0);
}

void KesRepaintBookmarkPreview()
{
    if (PreviewAlive())
        win::PostMessage(OpenPreview(), KesMsgShowAfter(), 1, 0);
}

bool KesIsBookmarkPreviewOpen()
{
    return PreviewAlive();
}

win::HWND KesBookmarkPreviewWindow()
{
    return PreviewAlive() ? OpenPreview() : 0;
}
