#pragma once

// Image routines of the download lists' pictures: a bitmap recoloured or cleared where it
// matches a colour, and an image list rebuilt at another size.

#include <cstdint>

namespace vcl {
class TBitmap;
class TImageList;
} // namespace vcl

// Bitmap made 32 bits per pixel: every pixel becomes (R, G, B, A); with ClearMatches only
// the pixels whose four channels each lie within Tolerance of (R, G, B, A) change, to
// white with alpha 0.
void OstRecolorBitmap(vcl::TBitmap* Bitmap, int R, int G, int B, int A, int Tolerance, bool ClearMatches);
// ImageList's images at the new size, its settings kept: each image is drawn on KeyColor
// (red in the low byte, then green and blue; painted opaque); with Tolerance below 0 it is centred
// unscaled and exactly KeyColor becomes transparent, otherwise it is resampled (bicubic)
// and the colours within Tolerance of KeyColor become transparent. False without a list
// or for a size below 1.
bool OstResizeImageList(vcl::TImageList* ImageList, int Width, int Height, std::uint32_t KeyColor, int Tolerance);
