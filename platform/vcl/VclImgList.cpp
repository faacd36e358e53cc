/*
 * Keeps equally sized ARGB pictures whose alpha channel serves as their mask. The methods that add
 * pictures end in AppendPieces, which cuts the source into cells and lets a callback clear the
 * alpha of masked pixels. Draw works on a copy of the stored picture and applies greying, blending
 * and background to it in that order. A new size empties the list, and changes to the pictures are
 * reported through OnChange.
 */
#include "VclImgList.h"

#include <QPainter>

namespace vcl {

TImageList::TImageList() = default;

TImageList::TImageList(int Width, int Height) { SetSize(Width, Height); }

void TImageList::Assign(TPersistent* Source)
{
    if (auto* l = dynamic_cast<TImageList*>(Source)) {
        // Assigning a list to itself ends here without a change event. OnChange is not copied
        // below, so this list keeps its own listener, and that is the one told.
        if (l == this)
            return;
        width_ = l->width_;
        height_ = l->height_;
        images_ = l->images_;
        Masked = l->Masked;
        BkColor = l->BkColor;
        BlendColor = l->BlendColor;
        DrawingStyle = l->DrawingStyle;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TImageList::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TImageList::SetWidth(int Value) { SetSize(Value, height_); }
void TImageList::SetHeight(int Value) { SetSize(width_, Value); }

void TImageList::SetSize(int Width, int Height)
{
    // A width of at least 1 also keeps the division in PieceCount from dividing by zero.
    Width = std::max(1, Width);
    Height = std::max(1, Height);
    // The same size again keeps the pictures and raises no event.
    if (Width == width_ && Height == height_)
        return;
    width_ = Width;
    height_ = Height;
    images_.clear();
    Changed();
}

QImage TImageList::Piece(const QImage& source, int x) const
{
    // The piece at x, as large as the list's images; what the source lacks is transparent
    // (the copy fills it with 0).
    return source.convertToFormat(QImage::Format_ARGB32).copy(x, 0, width_, height_);
}

namespace {

// A strip of several images adds one per Width pixels; a narrower picture adds one.
int PieceCount(int imageWidth, int width) { return std::max(1, imageWidth / width); }

// Clears the alpha of the pixels of Piece for which Transparent(x, y, pixel) holds. It is
// asked for every pixel: taken as it is rather than through a callback.
template <class Pred>
void ClearWhere(QImage& Piece, Pred Transparent)
{
    for (int y = 0; y < Piece.height(); ++y) {
        // Just the alpha byte is cleared below. The colour stays stored, which is how Draw can
        // show the whole picture when Masked is false.
        auto* line = reinterpret_cast<QRgb*>(Piece.scanLine(y));
        for (int x = 0; x < Piece.width(); ++x)
            if (Transparent(x, y, line[x]))
                line[x] &= 0x00FFFFFF;
    }
}

} // namespace

int TImageList::AppendPieces(const QImage& Source, const std::function<void(QImage& Piece, int Left)>& Mask)
{
    if (Source.isNull())
        return -1;
    const QImage src = Source.convertToFormat(QImage::Format_ARGB32);
    const int first = Count();
    // With a width of 16, a strip of 50 pixels gives three pieces at 0, 16 and 32, and its last 2
    // pixels are dropped. A picture 10 pixels wide gives one piece, transparent on the right.
    for (int i = 0; i < PieceCount(src.width(), width_); ++i) {
        QImage piece = Piece(src, i * width_);
        if (Mask)
            Mask(piece, i * width_);
        images_.append(piece);
    }
    // One event for the whole strip, not one for each piece.
    Changed();
    return first;
}

int TImageList::Add(TBitmap* Image, TBitmap* Mask)
{
    if (!Image || Image->Empty())
        return -1;
    if (!Mask || Mask->Empty())
        return AppendPieces(Image->Image(), nullptr);
    const QImage mask = Mask->Image().convertToFormat(QImage::Format_RGB32);
    return AppendPieces(Image->Image(), [&](QImage& Piece, int Left) {
        ClearWhere(Piece, [&](int x, int y, QRgb) {
            // Left turns a piece's column into the strip's: column 3 of the piece at 16 reads mask
            // column 19. Pixels beyond the mask's edges keep their alpha, and a grey of 128 or
            // more counts as white.
            return Left + x < mask.width() && y < mask.height() && qGray(mask.pixel(Left + x, y)) >= 128;
        });
    });
}

int TImageList::AddMasked(TBitmap* Image, TColor MaskColor)
{
    if (!Image || Image->Empty())
        return -1;
    const QImage& src = Image->Image();
    // The corner pixel is read once from the whole source, so all the pieces of a strip share one
    // key colour.
    const TColor key = MaskColor == clDefault ? QColorToColor(src.pixelColor(0, src.height() - 1)) : ColorToRGB(MaskColor);
    // The alpha byte is dropped here and in the comparison, so a pixel matches by its exact colour
    // alone.
    const QRgb rgbKey = qRgb(GetRValue(key), GetGValue(key), GetBValue(key)) & 0xFFFFFF;
    return AppendPieces(src, [rgbKey](QImage& Piece, int) {
        ClearWhere(Piece, [rgbKey](int, int, QRgb pixel) { return (pixel & 0xFFFFFF) == rgbKey; });
    });
}

int TImageList::AddImage(const QImage& Image) { return AppendPieces(Image, nullptr); }

bool TImageList::Replace(int Index, TBitmap* Image, TBitmap* Mask)
{
    if (Index < 0 || Index >= Count())
        return false;
    // The list is emptied so that Add can do the cutting and masking on it. The first piece then
    // goes into the restored list, and further pieces of a strip are dropped. When Add fails, the
    // saved pictures come back unchanged.
    const QList<QImage> keep = images_;
    images_.clear();
    if (Add(Image, Mask) < 0) {
        images_ = keep;
        return false;
    }
    const QImage replacement = images_.first();
    images_ = keep;
    images_[Index] = replacement;
    Changed();
    return true;
}

bool TImageList::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return false;
    images_.removeAt(Index);
    Changed();
    return true;
}

void TImageList::Clear()
{
    images_.clear();
    Changed();
}

QImage TImageList::Image(int Index) const
{
    if (Index < 0 || Index >= Count())
        return QImage();
    return images_[Index];
}

void TImageList::Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled)
{
    Draw(Canvas, X, Y, Index, DrawingStyle, itImage, Enabled);
}

void TImageList::Draw(TCanvas* Canvas, int X, int Y, int Index, TDrawingStyle Style, TImageType Type, bool Enabled)
{
    if (!Canvas || Index < 0 || Index >= Count())
        return;
    // A copy: the scanLine calls below detach it, so the stored picture keeps its pixels.
    QImage img = images_[Index];
    // The mask comes from alpha alone, so Style, Enabled, Masked and BkColor have no effect on it.
    if (Type == itMask) {
        QImage mask(img.size(), QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                mask.setPixel(x, y, qAlpha(img.pixel(x, y)) >= 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        img = mask;
    } else {
        // The trip through RGB32 makes each pixel opaque and keeps its colour.
        if (!Masked)
            img = img.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
        if (!Enabled) {
            for (int y = 0; y < img.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x) {
                    // Grey lands in the upper half of the range: black becomes 128 and white 128 +
                    // 127 = 255. Alpha is halved, so an opaque pixel ends at 127.
                    const int g = 128 + qGray(line[x]) / 2;
                    line[x] = qRgba(g, g, g, qAlpha(line[x]) / 2);
                }
            }
        }
        if (Style == dsFocus || Style == dsSelected) {
            const QColor blend = ColorToQColor(BlendColor == clDefault ? clHighlight : BlendColor);
            const int share = Style == dsSelected ? 50 : 25;
            for (int y = 0; y < img.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x) {
                    const QRgb c = line[x];
                    // A channel of 200 blended with 100 gives 150 at a share of 50 and 175 at 25.
                    // Alpha is kept, so masked pixels stay transparent.
                    line[x] = qRgba((qRed(c) * (100 - share) + blend.red() * share) / 100,
                                    (qGreen(c) * (100 - share) + blend.green() * share) / 100,
                                    (qBlue(c) * (100 - share) + blend.blue() * share) / 100, qAlpha(c));
                }
            }
        }
        if (BkColor != clNone && Style != dsTransparent) {
            QImage back(img.size(), QImage::Format_ARGB32);
            back.fill(ColorToQColor(BkColor));
            QPainter p(&back);
            p.drawImage(0, 0, img);
            p.end();
            img = back;
        }
    }
    // The caller's copy mode is set aside, so the picture is copied plainly whatever mode the
    // canvas was in.
    const TCopyMode mode = Canvas->CopyMode;
    Canvas->CopyMode = cmSrcCopy;
    Canvas->DrawImage(Bounds(X, Y, img.width(), img.height()), img, img.rect());
    Canvas->CopyMode = mode;
}

bool TImageList::GetBitmap(int Index, TBitmap* Bitmap)
{
    if (!Bitmap || Index < 0 || Index >= Count())
        return false;
    QImage out(width_, height_, QImage::Format_RGB32);
    out.fill(BkColor == clNone ? QColor(Qt::white) : ColorToQColor(BkColor));
    QPainter p(&out);
    // The stored picture goes straight onto the background, without the drawing style, the blend
    // colour or the Masked setting.
    p.drawImage(0, 0, images_[Index]);
    p.end();
    Bitmap->SetImage(out);
    return true;
}

bool TImageList::GetMask(int Index, TBitmap* Bitmap)
{
    if (!Bitmap || Index < 0 || Index >= Count())
        return false;
    Bitmap->SetSize(0, 0);
    Bitmap->SetSize(width_, height_);
    Draw(Bitmap->GetCanvas(), 0, 0, Index, dsNormal, itMask);
    return true;
}

} // namespace vcl
