/*
 * Checks that pictures survive the trip between memory, files and screen. The fixture supplies a
 * known image and paths in a scratch folder; the tests store or load images through graphics and
 * pictures, then compare classes, sizes and single pixels. Hand-built GIF bytes serve both a still
 * image and a two-frame animation. The animation test needs a shown form and a wait that pumps
 * messages, because it reads its colours from the painted window.
 */
#include "VclGraphics.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "WaitUntil.h"

#include "FolvaneTest.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QWidget>

using namespace vcl;

namespace {

class PictureTest : public FolvaneTest {
protected:
    // A 16 x 8 image: red left half, blue right half, one green pixel.
    static QImage Sample()
    {
        QImage img(16, 8, QImage::Format_RGB32);
        img.fill(QColor(255, 0, 0));
        for (int y = 0; y < 8; ++y)
            for (int x = 8; x < 16; ++x)
                img.setPixelColor(x, y, QColor(0, 0, 255));
        // A lone pixel shows whether a format is exact: lossless ones give it back, while JPEG
        // blends it with its neighbours, so it is compared only at zero tolerance.
        img.setPixelColor(3, 3, QColor(0, 255, 0));
        return img;
    }
    // The limit is inclusive and applies to each channel on its own; alpha is ignored. With a
    // tolerance of 40, a red of 215 still matches 255 and 214 does not.
    static bool Near(const QColor& a, const QColor& b, int tolerance)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
    QString Path(const char* name) const { return QDir(ScratchFolder()).filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(PictureTest, FormatsRoundTripThroughFilesAndPictures)
{
    struct Case {
        const char* file;
        std::function<std::unique_ptr<TGraphic>()> make;
        int tolerance;
    };
    const Case cases[] = {
        {"a.bmp", [] { auto b = std::make_unique<TBitmap>(); b->SetImage(Sample()); return std::unique_ptr<TGraphic>(std::move(b)); }, 0},
        {"a.png", [] { auto p = std::make_unique<TPngImage>(); p->SetImage(Sample()); return std::unique_ptr<TGraphic>(std::move(p)); }, 0},
        {"a.jpg", [] { auto j = std::make_unique<TJPEGImage>(); j->CompressionQuality = 95; j->SetImage(Sample()); return std::unique_ptr<TGraphic>(std::move(j)); }, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<TGraphic> g = c.make();
        ASSERT_TRUE(g->SaveToFile(Path(c.file)));
        TPicture pic;
        ASSERT_TRUE(pic.LoadFromFile(Path(c.file)));
        EXPECT_EQ(pic.GetWidth(), 16);
        EXPECT_EQ(pic.GetHeight(), 8);
        // typeid on the dereferenced pointers compares the run-time classes, so a picture that
        // turned a PNG into a plain bitmap would fail here.
        EXPECT_EQ(typeid(*pic.GetGraphic()), typeid(*g));
        TBitmap target(16, 8);
        target.GetCanvas()->Draw(0, 0, pic.GetGraphic());
        EXPECT_TRUE(Near(target.Image().pixelColor(1, 1), QColor(255, 0, 0), c.tolerance));
        EXPECT_TRUE(Near(target.Image().pixelColor(12, 5), QColor(0, 0, 255), c.tolerance));
        if (c.tolerance == 0) {
            EXPECT_EQ(target.Image().pixelColor(3, 3), QColor(0, 255, 0));
        }
        // The picture saves in the format it loaded.
        ASSERT_TRUE(pic.SaveToFile(Path("copy")));
        // The name has no extension, so the loader has to recognise the format from the content.
        // Each pass overwrites the same file.
        TPicture again;
        ASSERT_TRUE(again.LoadFromFile(Path("copy")));
        EXPECT_EQ(typeid(*again.GetGraphic()), typeid(*g));
    }
}

TEST_F(PictureTest, GifIsReadAndBitmapsKeepTheirDepth)
{
    QByteArray gif;
    {
        // Qt writes no GIF: a 2 x 1 GIF with a two-colour table (red, blue), by hand.
        gif = QByteArray("GIF89a\x02\x00\x01\x00\x80\x00\x00", 13);
        // Lengths are given outright because the data holds zero bytes, at which a plain C string
        // would end.
        gif += QByteArray("\xFF\x00\x00\x00\x00\xFF", 6);
        gif += QByteArray("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10);
        gif += QByteArray("\x02\x02\x44\x0A\x00\x3B", 6);
    }
    WriteFile(Path("a.gif"), gif);
    TPicture pic;
    ASSERT_TRUE(pic.LoadFromFile(Path("a.gif")));
    ASSERT_NE(dynamic_cast<TGIFImage*>(pic.GetGraphic()), nullptr);
    TBitmap* b = pic.GetBitmap();
    ASSERT_EQ(b->GetWidth(), 2);
    EXPECT_EQ(QColorToColor(b->Image().pixelColor(0, 0)), clRed);
    EXPECT_EQ(QColorToColor(b->Image().pixelColor(1, 0)), clBlue);
    EXPECT_FALSE(TPicture().LoadFromFile(Path("missing.png")));

    // A PNG with transparent pixels keeps them as a bitmap and when drawn.
    QImage alpha(2, 1, QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(0, 0, 255, 255));
    alpha.setPixel(1, 0, qRgba(0, 0, 0, 0));
    TPngImage png;
    png.SetImage(alpha);
    ASSERT_TRUE(png.SaveToFile(Path("alpha.png")));
    TPicture withAlpha;
    ASSERT_TRUE(withAlpha.LoadFromFile(Path("alpha.png")));
    EXPECT_TRUE(withAlpha.GetGraphic()->GetTransparent());
    TBitmap* ab = withAlpha.GetBitmap();
    EXPECT_EQ(ab->GetPixelFormat(), pf32bit);
    EXPECT_EQ(qAlpha(ab->Image().pixel(1, 0)), 0);
    TBitmap under(2, 1);
    under.GetCanvas()->Draw(0, 0, ab);
    EXPECT_EQ(QColorToColor(under.Image().pixelColor(0, 0)), clBlue);
    // Pixel 1 is transparent black, so the white of the new bitmap shows through. Losing the alpha
    // would leave black here.
    EXPECT_EQ(QColorToColor(under.Image().pixelColor(1, 0)), clWhite);
    // The first eight bytes are a genuine PNG signature and the other ten are text, so recognising
    // the header is not enough and decoding must fail.
    WriteFile(Path("junk.png"), QByteArray("\x89PNG\r\n\x1a\nnot really", 18));
    EXPECT_FALSE(pic.LoadFromFile(Path("junk.png")));
    EXPECT_NE(pic.GetGraphic(), nullptr); // a failed load keeps what was there

    // A 24-bit bitmap has three bytes a pixel in blue, green, red order.
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(3, 2);
    bmp.GetCanvas()->SetPixel(1, 1, RGB(10, 20, 30));
    const std::uint8_t* row = bmp.ScanLine(1);
    ASSERT_NE(row, nullptr);
    // Pixel 1 starts at byte 1 * 3 = 3, so RGB(10, 20, 30) is read back as 30, 20, 10.
    EXPECT_EQ(row[3], 30);
    EXPECT_EQ(row[4], 20);
    EXPECT_EQ(row[5], 10);
    EXPECT_EQ(bmp.ScanLine(2), nullptr);
    bmp.ScanLine(0)[0] = 0; // blue of pixel 0 becomes 0: white turns yellow
    EXPECT_EQ(bmp.GetCanvas()->GetPixel(0, 0), clYellow);
    ASSERT_TRUE(bmp.SaveToFile(Path("b.bmp")));
    TBitmap loaded;
    ASSERT_TRUE(loaded.LoadFromFile(Path("b.bmp")));
    EXPECT_EQ(loaded.GetPixelFormat(), pf24bit);
    EXPECT_EQ(loaded.GetCanvas()->GetPixel(1, 1), RGB(10, 20, 30));

    // Resizing keeps the overlapping part and whitens the rest.
    loaded.SetSize(5, 2);
    EXPECT_EQ(loaded.GetCanvas()->GetPixel(0, 0), clYellow);
    EXPECT_EQ(loaded.GetCanvas()->GetPixel(4, 1), clWhite);

    // Transparency by the bottom-left colour, or by a fixed one.
    TBitmap t(2, 2);
    t.GetCanvas()->SetPixel(0, 1, clRed);
    // (0, 1) is the bottom-left pixel of a bitmap two rows high, and no transparent colour has
    // been set yet.
    EXPECT_EQ(t.GetTransparentColor(), clRed);
    t.SetTransparentColor(clWhite);
    EXPECT_EQ(t.GetTransparentMode(), tmFixed);
    t.SetTransparent(true);
    const QImage drawn = t.DrawnImage();
    // White is now the transparent colour, so (0, 0) vanishes, while red stays opaque although it
    // is still at the bottom left.
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(drawn.pixel(0, 1)), 255);
}

namespace {

// Two 1 x 1 frames, red for 100 ms and blue for 200 ms, looping.
QByteArray TwoFrameGif()
{
    const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,                   // screen, two colours
        0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,                                    // red, blue
        0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', // loop for ever
        3, 1, 0, 0, 0,
        0x21, 0xF9, 4, 0, 10, 0, 0, 0,            // 10 hundredths
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,          // frame 1
        2, 2, 0x44, 0x01, 0,                      // index 0
        0x21, 0xF9, 4, 0, 20, 0, 0, 0,            // 20 hundredths
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,          // frame 2
        2, 2, 0x4C, 0x01, 0,                      // index 1
        0x3B};
    // QByteArray copies the bytes here, so the result stays valid after the local array is gone.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

} // namespace

TEST_F(PictureTest, AnAnimatedGifRunsThroughItsFramesInAnImage)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 100, 100);
    auto* image = new TImage(&form);
    image->SetParent(&form);
    image->SetBounds(10, 10, 20, 20);
    // Stretched, the 1 x 1 frame fills the 20 x 20 square at (10, 10), so the sample taken at (20,
    // 20) falls inside it.
    image->SetStretch(true);
    QByteArray data = TwoFrameGif();
    // QBuffer keeps a pointer to the array instead of a copy, so data must live as long as the
    // buffer is read.
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    ASSERT_TRUE(image->Picture()->LoadFromStream(&buffer));
    auto* gif = dynamic_cast<TGIFImage*>(image->Picture()->GetGraphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->FrameCount(), 2);
    // The file counts in hundredths of a second and FrameDelay in milliseconds: 10 becomes 100 and
    // 20 becomes 200.
    EXPECT_EQ(gif->FrameDelay(0), 100);
    EXPECT_EQ(gif->FrameDelay(1), 200);
    form.Show();
    auto shown = [&] { return form.PaintWidget()->grab().toImage().pixelColor(20, 20); };
    EXPECT_EQ(shown(), QColor(255, 0, 0));

    int changes = 0;
    image->Picture()->OnChange = [&](TPersistent*) { ++changes; };
    gif->SetAnimate(true);
    ASSERT_TRUE(WaitUntil([&] { return gif->GetFrameIndex() == 1; }, 2000, WaitPump::Messages));
    EXPECT_EQ(shown(), QColor(0, 0, 255));
    ASSERT_TRUE(WaitUntil([&] { return gif->GetFrameIndex() == 0; }, 2000, WaitPump::Messages)) << "it loops";
    EXPECT_EQ(shown(), QColor(255, 0, 0));
    EXPECT_GE(changes, 2);

    // Stopped, it keeps its frame; a copy keeps every frame.
    gif->SetAnimate(false);
    // Read after stopping, since the animation may have moved past frame 0 in the meantime.
    const int stoppedAt = gif->GetFrameIndex();
    std::unique_ptr<TGraphic> copy = gif->Clone();
    EXPECT_EQ(static_cast<TGIFImage*>(copy.get())->FrameCount(), 2);
    // The wait of 400 is twice the longest frame delay, so a running animation would have changed
    // its frame within it.
    EXPECT_FALSE(WaitUntil([&] { return gif->GetFrameIndex() != stoppedAt; }, 400, WaitPump::Messages));
}
