#pragma once

// The bookmark preview: while the pointer rests on a bookmark, the thumbnail of its page
// beside the bookmark tree in a white rounded box with a soft shadow and an arrow at the
// pointer's height. One popup at most in the process; it never takes the focus, fades in
// over two steps (the second once its own posted WM_SHOWAFTER arrives) and is closed by
// a posted WM_CLOSE.

#include "VclForms.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

namespace vcl {
class TBitmap;
}

// Where a popup for a thumbnail of Width x Height goes: left of the tree when its right
// edge lies in the right half of the monitor, else right of it; at the pointer's height
// Y, kept 10 pixels above the monitor's bottom and below its top. Tip: the arrow's height
// inside the popup.
struct TLxBookmarkPreviewPlace {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    bool LeftOfTree = false;
    int Tip = 0;
};
TLxBookmarkPreviewPlace KesPlaceBookmarkPreview(const vcl::TRect& Monitor, const vcl::TRect& AnchorRect, int Y,
                                                int ThumbWidth, int ThumbHeight);
// The popup's picture: the thumbnail in its box, the shadow and the arrow on the key
// colour (204, 204, 204).
std::unique_ptr<vcl::TBitmap> KesDrawBookmarkPreview(vcl::TBitmap* Thumbnail, bool LeftOfTree, int Tip);

class TKesLxBMPreview : public vcl::TForm {
public:
    explicit TKesLxBMPreview(vcl::TComponent* AOwner);
    ~TKesLxBMPreview() override;
    QString ClassName() const override;

    // Placed behind Owner beside AnchorRect at the pointer's height Y; False when the
    // thumbnail cannot be read.
    bool Prepare(vcl::TForm* Owner, const QString& FileName, const vcl::TRect& AnchorRect, int Y);
    static std::unique_ptr<vcl::TBitmap> LoadBitmap(const QString& FileName);

    vcl::TBitmap* GetPicture() const { return FBitmap.get(); }
    win::BYTE GetOpacity() const { return FOpacity; }
    win::DWORD GetStyle() const { return WindowStyle(); }
    win::DWORD GetExStyle() const { return WindowExStyle(); }

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void WndProc(vcl::TMessage& Message) override;

private:
    void SetOpacity(win::BYTE Value);

    std::unique_ptr<vcl::TBitmap> FBitmap;
    vcl::TForm* FOwnerForm = nullptr;
    vcl::TRect FAnchorRect;
    win::BYTE FOpacity = 0;
};

void KesShowBookmarkPreview(vcl::TForm* Owner, int X, int Y, const QString& FileName, const vcl::TRect& AnchorRect);
void KesCloseBookmarkPreview();
void KesRepaintBookmarkPreview();
bool KesIsBookmarkPreviewOpen();
// The open popup's window (0 when none).
win::HWND KesBookmarkPreviewWindow();
