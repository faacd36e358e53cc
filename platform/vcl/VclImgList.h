#pragma once

// Image lists: pictures of one size, each with its mask, drawn by index.

#include "VclGraphics.h"

#include <QImage>
#include <QList>

namespace vcl {

enum TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TImageType { itImage, itMask };

class TImageList : public TPersistent {
public:
    TImageList();
    TImageList(int Width, int Height);
    void Assign(TPersistent* Source) override;

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    // Changing the size empties the list, as the system does.
    void SetWidth(int Value);
    void SetHeight(int Value);
    void SetSize(int Width, int Height);
    int Count() const { return int(images_.size()); }

    // Adds Image, cut into pieces of Width (a strip adds several images), with Mask:
    // white mask pixels are transparent, black ones show the image; no mask shows all.
    // The index of the first image added, or -1.
    int Add(TBitmap* Image, TBitmap* Mask);
    // As Add, with the pixels of MaskColor transparent (clDefault: the bottom-left
    // pixel's colour).
    int AddMasked(TBitmap* Image, TColor MaskColor);
    // A picture with its own alpha channel.
    int AddImage(const QImage& Image);
    bool Replace(int Index, TBitmap* Image, TBitmap* Mask);
    bool Delete(int Index);
    void Clear();

    // Draws image Index at X, Y; a disabled image is drawn grey and faint.
    void Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled = true);
    void Draw(TCanvas* Canvas, int X, int Y, int Index, TDrawingStyle Style, TImageType Type, bool Enabled = true);
    // The image (on BkColor, or white) or its mask (black shows, white is transparent)
    // into Bitmap; false for a bad index.
    bool GetBitmap(int Index, TBitmap* Bitmap);
    bool GetMask(int Index, TBitmap* Bitmap);
    // The stored picture with the mask as alpha; null for a bad index.
    QImage Image(int Index) const;

    // False: masks are ignored and images drawn whole.
    bool Masked = true;
    // clNone: transparent; another colour fills the masked part when drawing.
    TColor BkColor = clNone;
    // Mixed in by dsFocus (25 %) and dsSelected (50 %); clDefault is the highlight colour.
    TColor BlendColor = clDefault;
    TDrawingStyle DrawingStyle = dsNormal;

    TChangeEvent OnChange;

private:
    // Cuts Source into the list's images; Mask, when given, makes pixels of each piece
    // transparent (the piece and its left edge in Source).
    int AppendPieces(const QImage& Source, const std::function<void(QImage& Piece, int Left)>& Mask);
    void Changed();
    QImage Piece(const QImage& source, int x) const;

    int width_ = 16;
    int height_ = 16;
    QList<QImage> images_;
};

} // namespace vcl
