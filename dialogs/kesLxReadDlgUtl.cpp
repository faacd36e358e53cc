/*
 * Places dialogs on the monitor under the mouse cursor, turns version numbers into display text
 * and back, range-checks small integers and builds bitmaps for pictures and icons. A message box
 * icon takes three steps: KesMessageIconStrip draws the strip, KesMessageIconCell picks an index
 * from the flags, and KesMessageIconOf cuts that cell out. Version text is split into three
 * numbers, and its letters come from one alphabet. The routines keep no state between calls;
 * results go back through references or as bitmaps the caller owns.
 */
#include "kesLxReadDlgUtl.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "kesLxSettings.h"

#include "VclControls.h"
#include "VclForms.h"
#include "VclGraphics.h"

#include "WinRegistry.h"
#include "WinWindows.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QStringList>

#include <algorithm>

namespace {

// The length, 24, is the base of the letter arithmetic in KesVersionLetters, so adding or removing
// a letter changes the text of existing versions.
const QString kVersionAlphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");

// Edges rather than origin and size; Right and Bottom lie one past the last pixel.
struct Area {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

Area CursorWorkArea()
{
    TOstBounds b;
    OstGetCursorWorkArea(b);
    return {b.Left, b.Top, b.Left + b.Width, b.Top + b.Height};
}

// The window rectangle of Near when it is an existing, visible window.
bool VisibleWindowRect(win::HWND Near, vcl::TRect& Rect)
{
    return Near && win::IsWindow(Near) && win::IsWindowVisible(Near) && vcl::GetWindowRect(Near, &Rect);
}

QString TwoDigits(int Value)
{
    return QStringLiteral("%1").arg(Value, 2, 10, QLatin1Char('0'));
}

// The whole text has to be a number: "12a" and an empty text both give 0.
int NumberOf(const QString& Text)
{
    bool ok = false;
    const int value = Text.toInt(&ok);
    return ok ? value : 0;
}

// The digits at From, as text.
QString DigitsAt(const QString& Text, qsizetype From)
{
    // Stops at the first non-digit, so "04E_S02" gives "04"; the result is empty when no digit
    // stands at From.
    qsizetype end = From;
    while (end < Text.size() && Text.at(end).isDigit())
        ++end;
    return Text.mid(From, end - From);
}

} // namespace

void KesPlaceDialog(vcl::TCustomForm* Form, win::HWND Near, bool LeftTopFirst)
{
    if (!Form)
        return;
    const Area work = CursorWorkArea();
    vcl::TRect near;
    // Without a usable Near the form is centred on the work area itself.
    Area ref = work;
    if (VisibleWindowRect(Near, near))
        ref = {near.Left, near.Top, near.Right, near.Bottom};
    const int width = Form->GetWidth();
    const int height = Form->GetHeight();
    int left = ref.Left + (ref.Right - ref.Left) / 2 - width / 2;
    int top = ref.Top + (ref.Bottom - ref.Top) / 2 - height / 2;
    auto leftTop = [&] {
        left = std::max(left, work.Left);
        top = std::max(top, work.Top);
    };
    auto rightBottom = [&] {
        if (left + width > work.Right)
            left = work.Right - width;
        if (top + height > work.Bottom)
            top = work.Bottom - height;
    };
    // The correction that runs last wins when the form is larger than the work area. With a work
    // area of 0 to 1000 and a width of 1200, LeftTopFirst ends at left = -200, the other order at
    // left = 0.
    if (LeftTopFirst) {
        leftTop();
        rightBottom();
    } else {
        rightBottom();
        leftTop();
    }
    Form->SetBounds(left, top, width, height);
}

void KesCenterOnCursorMonitor(vcl::TCustomForm* Form)
{
    if (!Form)
        return;
    const Area work = CursorWorkArea();
    // There is no edge correction here: a form larger than the work area sticks out on both sides.
    Form->SetBounds(work.Left + (work.Right - work.Left - Form->GetWidth()) / 2,
                    work.Top + (work.Bottom - work.Top - Form->GetHeight()) / 2, Form->GetWidth(), Form->GetHeight());
}

void KesGetWorkAreaSize(win::HWND Wnd, int& Width, int& Height)
{
    // The cursor's monitor supplies the result first, so the early return below still leaves both
    // sizes set.
    const Area work = CursorWorkArea();
    Width = work.Right - work.Left;
    Height = work.Bottom - work.Top;
    vcl::TRect rect;
    if (!VisibleWindowRect(Wnd, rect))
        return;
    TOstBounds area;
    // The centre decides, so a window spanning two monitors gets the one that holds its middle.
    OstGetWorkAreaAt(rect.Left + rect.Width() / 2, rect.Top + rect.Height() / 2, area);
    Width = area.Width;
    Height = area.Height;
}

// ---------------------------------------------------------------------------------------
// Versions

void KesInstalledVersionText(const QString& FileName, bool Raw, bool SingleLetter, QString& Text)
{
    // Cleared first, so a missing or blank version leaves an empty text.
    Text.clear();
    QString version;
    if (!FileName.isEmpty())
        version = TOstFile::GetVersionText(FileName, false, false);
    else
        OstRegReadString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), version);
    if (!version.trimmed().isEmpty())
        KesFormatVersionText(version.trimmed(), Raw, SingleLetter, Text);
}

// Example: "5.3.102" has a build above 100, so minor becomes 4 and the suffix "_S02"; letter 4 is
// E, giving "5.04E_S02", and Raw appends " (5.3.102)".
void KesFormatVersionText(const QString& Version, bool Raw, bool SingleLetter, QString& Text)
{
    // A fourth number is dropped, and missing ones count as 0 through value().
    QStringList parts = Version.split(u'.').mid(0, 3);
    for (QString& part : parts)
        part = part.trimmed();
    int major = NumberOf(parts.value(0));
    int minor = NumberOf(parts.value(1));
    const int build = NumberOf(parts.value(2));
    QString suffix;
    if (build > 100) {
        // Version 0.0 moves to 1.00 instead of 0.01; otherwise minor goes up by one unless it is
        // already above 100.
        if (major != 0 || minor != 0) {
            if (minor <= 100)
                ++minor;
        } else {
            major = 1;
        }
        suffix = QStringLiteral("_S") + TwoDigits(build - 100);
    } else if (build >= 1) {
        suffix = QStringLiteral("_T") + TwoDigits(build);
    }
    QString letters;
    KesVersionLetters(minor, SingleLetter, letters);
    Text = QString::number(major) + u'.' + TwoDigits(minor) + letters + suffix;
    if (Raw)
        Text += QStringLiteral(" (") + parts.join(u'.') + u')';
}

void KesVersionLetters(int N, bool SingleLetter, QString& Letters)
{
    Letters.clear();
    // A negative number has no letters (the rule would index before the alphabet).
    if (N < 0)
        return;
    const int count = int(kVersionAlphabet.size());
    Letters = kVersionAlphabet.at(N % count);
    if (SingleLetter)
        return;
    // The higher places have no zero digit, A standing for 1, hence the N - 1. For 24 the last
    // letter is A and N becomes 1, which prepends another A; 600 gives "AAA".
    for (N /= count; N > 0; N = (N - 1) / count)
        Letters.prepend(kVersionAlphabet.at((N - 1) % count));
}

// Example: "5.04E_S02" gives "5.03.0102", undoing the step of minor made in KesFormatVersionText.
void KesParseVersionText(const QString& Text, QString& Version)
{
    Version.clear();
    const qsizetype dot = Text.indexOf(u'.');
    if (Text.isEmpty() || dot < 0)
        return;
    const QString head = Text.left(dot);
    QString minor = DigitsAt(Text, dot + 1);
    QString build = QStringLiteral("0000");
    const QString upper = Text.toUpper();
    qsizetype marker = upper.indexOf(QStringLiteral("_S"));
    if (marker < 0)
        marker = upper.indexOf(QStringLiteral("_H"));
    if (marker >= 0) {
        // The digits are read from upper because marker is an index into that string.
        const int number = NumberOf(DigitsAt(upper, marker + 2));
        if (number > 0) {
            const int previous = NumberOf(minor) - 1;
            // A minor of 0 has nothing before it, so "1.00A_S50" leaves Version empty.
            if (previous < 0)
                return;
            build = QStringLiteral("%1").arg(number + 100, 4, 10, QLatin1Char('0'));
            minor = TwoDigits(previous);
        }
    }
    Version = head + u'.' + minor + u'.' + build;
}

int KesClampFlag(int Value)
{
    // Out-of-range values fall back to 0, not to the nearest limit: 2 gives 0.
    return Value == 0 || Value == 1 ? Value : 0;
}

int KesClampLevel(int Value)
{
    // Here too 6 gives 0, not 5.
    return Value >= 0 && Value <= 5 ? Value : 0;
}

// ---------------------------------------------------------------------------------------
// Pictures

bool KesLoadPictureFile(vcl::TPicture* Picture, const QString& FileName)
{
    if (!Picture)
        return false;
    // Emptied before the checks, so a failure never leaves the previous picture showing.
    Picture->SetGraphic(nullptr);
    if (FileName.isEmpty() || !OstFileExists(FileName, 0))
        return false;
    if (Picture->LoadFromFile(FileName))
        return true;
    Picture->SetGraphic(nullptr);
    return false;
}

std::unique_ptr<vcl::TBitmap> KesLoadPictureBitmap(const QString& FileName, bool Force24Bit)
{
    vcl::TPicture picture;
    // A picture without any area counts as not loaded.
    if (!KesLoadPictureFile(&picture, FileName) || picture.GetWidth() < 1 || picture.GetHeight() < 1)
        return nullptr;
    auto bitmap = std::make_unique<vcl::TBitmap>();
    bitmap->SetPixelFormat(Force24Bit ? vcl::pf24bit : vcl::pf32bit);
    bitmap->SetSize(picture.GetWidth(), picture.GetHeight());
    bitmap->GetCanvas()->Draw(0, 0, picture.GetGraphic());
    return bitmap;
}

// ---------------------------------------------------------------------------------------
// The icons of the message boxes

std::unique_ptr<vcl::TBitmap> KesMessageIconStrip(int CellSize)
{
    // Cells are at least 8 pixels, so the strip can be larger than asked for; take the cell size
    // from its height.
    const int s = std::max(CellSize, 8);
    QImage strip(s * 4, s, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal m = s * 0.05;
    const QRectF cell(m, m, s - 2 * m, s - 2 * m);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(int(s * 0.62));
    p.setFont(font);
    // Draws one cell in coordinates starting at 0; save and restore keep the shift of one cell
    // from adding to the next.
    auto sign = [&](int Index, const QColor& Fill, const QString& Mark, const QColor& Ink) {
        p.save();
        p.translate(Index * s, 0);
        p.setPen(QPen(Fill.darker(130), s * 0.04));
        p.setBrush(Fill);
        if (Index == 2) {
            QPainterPath triangle;
            triangle.moveTo(s / 2.0, m * 1.5);
            triangle.lineTo(s - m, s - m * 1.5);
            triangle.lineTo(m, s - m * 1.5);
            triangle.closeSubpath();
            p.drawPath(triangle);
        } else {
            p.drawEllipse(cell);
        }
        p.setPen(Ink);
        // The mark sits a little lower in the triangle, whose wide part is at the bottom.
        p.drawText(QRectF(0, Index == 2 ? s * 0.1 : 0, s, s), Qt::AlignCenter, Mark);
        p.restore();
    };
    sign(0, QColor(0xd9, 0x30, 0x25), QStringLiteral("×"), Qt::white);
    sign(1, QColor(0x2f, 0x6f, 0xc8), QStringLiteral("?"), Qt::white);
    sign(2, QColor(0xf5, 0xc2, 0x1b), QStringLiteral("!"), Qt::black);
    sign(3, QColor(0x2f, 0x6f, 0xc8), QStringLiteral("i"), Qt::white);
    p.end();
    auto bitmap = std::make_unique<vcl::TBitmap>();
    bitmap->SetImage(strip);
    return bitmap;
}

int KesMessageIconCell(win::UINT Flags)
{
    // The warning value 0x30 contains the bits of error (0x10) and question (0x20), so it has to
    // be tested before them.
    if ((Flags & 0x30) == 0x30)
        return 2;
    if (Flags & 0x10)
        return 0;
    if (Flags & 0x20)
        return 1;
    if (Flags & 0x40)
        return 3;
    return -1;
}

std::unique_ptr<vcl::TBitmap> KesMessageIconOf(vcl::TBitmap* Strip, int Index)
{
    if (!Strip || Index < 0)
        return nullptr;
    // Cells are square, so the strip's height is also the cell width.
    const int size = Strip->GetHeight();
    QImage cell(size, size, QImage::Format_ARGB32);
    cell.fill(Qt::white);
    QPainter p(&cell);
    // Shifting the strip left brings the wanted cell to 0: with 32-pixel cells, index 2 draws it
    // at -64. Transparent parts show the white fill, and an index past the last cell gives a plain
    // white bitmap.
    p.drawImage(-Index * size, 0, Strip->Image());
    p.end();
    auto bitmap = std::make_unique<vcl::TBitmap>();
    bitmap->SetImage(cell);
    return bitmap;
}

std::unique_ptr<vcl::TBitmap> KesViewerIcon(int Size)
{
    const int s = std::max(Size, 16);
    QImage image(s, s, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    p.setPen(QPen(QColor(0x1f, 0x4e, 0x8c), s * 0.03));
    p.setBrush(Qt::white);
    const qreal top = s * 0.25, bottom = s * 0.78, mid = s / 2.0;
    QPainterPath left, right;
    left.moveTo(mid, top + s * 0.05);
    left.quadTo(s * 0.32, top - s * 0.04, s * 0.14, top);
    left.lineTo(s * 0.14, bottom);
    left.quadTo(s * 0.32, bottom - s * 0.04, mid, bottom + s * 0.04);
    left.closeSubpath();
    // The right page is the left one mirrored about the middle, x becoming s - x, so changes to
    // the left outline carry over.
    right = QTransform(-1, 0, 0, 1, s, 0).map(left);
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(QPen(QColor(0x9a, 0xb4, 0xd6), s * 0.025));
    for (int i = 1; i <= 3; ++i) {
        // Dividing by 4.5 keeps the three text lines inside the page: at size 100 they start at
        // about 36.8, 48.6 and 60.3, between top 25 and bottom 78.
        const qreal y = top + i * (bottom - top) / 4.5;
        p.drawLine(QPointF(s * 0.2, y), QPointF(mid - s * 0.06, y + s * 0.02));
        p.drawLine(QPointF(s * 0.8, y), QPointF(mid + s * 0.06, y + s * 0.02));
    }
    p.end();
    auto bitmap = std::make_unique<vcl::TBitmap>();
    bitmap->SetImage(image);
    return bitmap;
}
