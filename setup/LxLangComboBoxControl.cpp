/*
 * Paints language names from one alpha strip with a row for each pictured entry. A new pictured
 * entry or a changed resolution redraws the whole strip from the item list, so the two stay in
 * step. DrawLanguage then cuts out one row, tints it and scales it to the entry's height; an entry
 * without a row is written as text instead.
 */
#include "LxLangComboBoxControl.h"

#include <QFont>
#include <QPainter>

#include <algorithm>

using namespace vcl;

namespace {

// The strip rows: 20 pixels at 96 pixels per inch.
constexpr int kRow96 = 20;
constexpr int kTextLeft = 8;

} // namespace

void TLxCustomLangControl::SetPixelsPerInch(int PixelsPerInch)
{
    // Zero or a negative value counts as 96, so the divisions below never meet a row height of 0.
    const int value = PixelsPerInch > 0 ? PixelsPerInch : 96;
    if (value == FPixelsPerInch)
        return;
    FPixelsPerInch = value;
    BuildImages();
}

TLxLangComboBoxControl::TLxLangComboBoxControl()
{
    BuildImages();
}

int TLxLangComboBoxControl::RowHeight() const
{
    // The strip knows two sizes only: at 120 pixels per inch a row is 20 pixels high, at 144 it is
    // 40.
    return kRow96 * StripResolution() / 96;
}

int TLxLangComboBoxControl::ItemHeight() const
{
    // Follows the real resolution, unlike RowHeight: 120 pixels per inch give 25, so DrawLanguage
    // has to scale the strip's row.
    return kRow96 * GetPixelsPerInch() / 96;
}

void TLxLangComboBoxControl::AddItem(const QString& Text, int Index, win::DWORD LangId)
{
    FItems.append({Text, Index, LangId});
    if (Index >= 0)
        BuildImages();
}

void TLxLangComboBoxControl::BuildImages()
{
    int rows = 0;
    // The highest index sets the height, not the number of entries; an unused index leaves an
    // empty row.
    for (const Item& item : FItems)
        rows = std::max(rows, item.Index + 1);
    const int row = RowHeight();
    const int width = 12 * row;
    // An alpha mask: each name in opaque white, tinted when it is drawn.
    FStrip = QImage(width, std::max(1, rows) * row, QImage::Format_ARGB32_Premultiplied);
    FStrip.fill(Qt::transparent);
    QPainter painter(&FStrip);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font;
    font.setPixelSize(row * 3 / 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (const Item& item : FItems) {
        if (item.Index < 0)
            continue;
        painter.drawText(QRect(0, item.Index * row, width, row), Qt::AlignLeft | Qt::AlignVCenter, item.Text);
    }
}

void TLxLangComboBoxControl::DrawLanguage(win::DWORD LangId, TCanvas* Canvas, TColor Background, TColor TextColor,
                                          const TRect& Rect)
{
    const auto found = std::find_if(FItems.cbegin(), FItems.cend(), [&](const Item& i) { return i.LangId == LangId; });
    Canvas->GetBrush()->SetColor(Background);
    Canvas->FillRect(Rect);
    if (found == FItems.cend())
        return;
    if (found->Index < 0) {
        Canvas->GetFont()->SetColor(TextColor);
        Canvas->SetBkMode(TRANSPARENT);
        const int height = Canvas->TextHeight(found->Text);
        Canvas->TextOut(Rect.Left + kTextLeft, Rect.Top + (Rect.Height() - height) / 2, found->Text);
        return;
    }
    // The strip's row in the text colour over the background, scaled to the row.
    const int row = RowHeight();
    const int height = std::min(Rect.Height(), ItemHeight());
    // Keeps the row's proportions: at 144 pixels per inch a strip 480 wide with rows of 40 becomes
    // 360 wide at height 30.
    const int width = FStrip.width() * height / row;
    QImage cell(width, height, QImage::Format_ARGB32_Premultiplied);
    cell.fill(ColorToQColor(Background));
    QImage tinted = FStrip.copy(0, found->Index * row, FStrip.width(), row);
    {
        QPainter tint(&tinted);
        // SourceIn keeps the strip's alpha and takes the new colour, so the smooth edges of the
        // letters survive the tinting.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), ColorToQColor(TextColor));
    }
    {
        QPainter painter(&cell);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, width, height), tinted);
    }
    const int top = Rect.Top + (Rect.Height() - height) / 2;
    // A name too long for the entry is cut at the right edge, not squeezed.
    const int shown = std::min(width, Rect.Width() - kTextLeft);
    if (shown > 0)
        Canvas->DrawImage(vcl::Rect(Rect.Left + kTextLeft, top, Rect.Left + kTextLeft + shown, top + height), cell,
                          QRect(0, 0, shown, height));
}
