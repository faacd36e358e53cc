/*
 * Works pixel by pixel on unpremultiplied 32-bit ARGB, so colours and alpha compare as plain
 * channel values. Recolouring edits a converted copy of the bitmap's image and then sets it back.
 * The list resize paints each image over an opaque key colour, centres or resamples the result and
 * derives a black and white mask from whatever still matches the key. Pictures and masks gather in
 * a local list that is handed over in one assignment at the end.
 */
#include "OstImageListUtl.h"

#include "OstDrawUtl.h"

#include "VclGraphics.h"
#include "VclImgList.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

using namespace vcl;

void OstRecolorBitmap(TBitmap* Bitmap, int R, int G, int B, int A, int Tolerance, bool ClearMatches)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    Bitmap->SetPixelFormat(pf32bit);
    QImage image = Bitmap->Image().convertToFormat(QImage::Format_ARGB32);
    // The limit is inclusive: with Tolerance 5 and a wanted 100, 95 and 105 match and 94 does not.
    // A negative Tolerance matches nothing.
    const auto near = [Tolerance](int Channel, int Wanted) { return std::abs(Channel - Wanted) <= Tolerance; };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (!ClearMatches)
                line[x] = qRgba(R, G, B, A);
            else if (near(qRed(p), R) && near(qGreen(p), G) && near(qBlue(p), B) && near(qAlpha(p), A))
                line[x] = qRgba(255, 255, 255, 0);
        }
    }
    Bitmap->SetImage(image);
}

bool OstResizeImageList(TImageList* ImageList, int Width, int Height, std::uint32_t KeyColor, int Tolerance)
{
    if (!ImageList || Width < 1 || Height < 1)
        return false;
    const int oldWidth = ImageList->GetWidth();
    const int oldHeight = ImageList->GetHeight();
    // The key is painted opaque: a resample of colours with alpha 0 would lose them
    // (premultiplied), and the mask is made from the key colour alone.
    const QRgb key = qRgb(int(KeyColor & 0xFF), int(KeyColor >> 8 & 0xFF), int(KeyColor >> 16 & 0xFF));
    // A negative Tolerance selects the unscaled path below, where only the exact key colour may
    // match, so the limit becomes 0.
    const int within = std::max(0, Tolerance);
    const auto matches = [&](QRgb Pixel) {
        return std::abs(qRed(Pixel) - qRed(key)) <= within && std::abs(qGreen(Pixel) - qGreen(key)) <= within &&
               std::abs(qBlue(Pixel) - qBlue(key)) <= within;
    };
    TImageList resized(Width, Height);
    resized.Masked = ImageList->Masked;
    resized.BkColor = ImageList->BkColor;
    resized.BlendColor = ImageList->BlendColor;
    resized.DrawingStyle = ImageList->DrawingStyle;
    for (int i = 0; i < ImageList->Count(); ++i) {
        QImage old(oldWidth, oldHeight, QImage::Format_ARGB32);
        old.fill(key);
        {
            QPainter painter(&old);
            painter.drawImage(0, 0, ImageList->Image(i));
        }
        QImage picture;
        if (Tolerance < 0) {
            picture = QImage(Width, Height, QImage::Format_ARGB32);
            picture.fill(key);
            QPainter painter(&picture);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // Going from 16 to 24 gives an offset of 4 and a key-coloured border; from 24 to 16 it
            // is -4, so 4 pixels are cut off on each side.
            painter.drawImage((Width - oldWidth) / 2, (Height - oldHeight) / 2, old);
        } else {
            TBitmap source;
            source.SetPixelFormat(pf32bit);
            source.SetImage(old);
            picture = OstResizeGraphicBicubic(&source, Width, Height)->Image().convertToFormat(QImage::Format_ARGB32);
        }
        // The mask of the list: white where the picture shows the key colour.
        QImage mask(Width, Height, QImage::Format_RGB32);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                mask.setPixel(x, y, matches(picture.pixel(x, y)) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        TBitmap image;
        TBitmap maskBitmap;
        image.SetPixelFormat(pf32bit);
        image.SetImage(picture);
        maskBitmap.SetImage(mask);
        resized.Add(&image, &maskBitmap);
    }
    // The old list is read until the loop ends, so it is replaced only here.
    ImageList->Assign(&resized);
    return true;
}
