/*
 * Keeps the language entries and paints one of them by language id. AddLanguage creates an entry
 * that cuts its own picture at once, UpdateImages cuts them all again after the base class has
 * refreshed its images, and DrawLanguage finds its entry through FindLanguage. The control owns
 * the entries, so the pointers it hands out end with ClearItems or the destructor.
 */
#include "LxLangComboBoxControl.h"

#include "kesLxBase.h"

#include "VclGraphics.h"

using namespace vcl;

TLxLangComboBoxItem::TLxLangComboBoxItem(TLxLangComboBoxControl* Control, int PictureIndex, win::DWORD LangId,
                                         const QString& Caption)
    : Control(Control), PictureIndex(PictureIndex), LangId(LangId), Caption(Caption)
{
    UpdateImage();
}

void TLxLangComboBoxItem::UpdateImage()
{
    // The assignment frees the previous picture. Without a control the picture is null, and
    // DrawLanguage then falls back to the caption.
    Picture = Control ? Control->CutPicture(PictureIndex) : nullptr;
}

TLxLangComboBoxControl::TLxLangComboBoxControl(TComponent* AOwner) : TLxCustomLangControl(AOwner) {}

TLxLangComboBoxControl::~TLxLangComboBoxControl()
{
    ClearItems();
}

bool TLxLangComboBoxControl::UpdateImages()
{
    // When the base class reports false, the entries keep the pictures they have.
    const bool ready = TLxCustomLangControl::UpdateImages();
    if (ready)
        for (TLxLangComboBoxItem* item : items_)
            item->UpdateImage();
    return ready;
}

TLxLangComboBoxItem* TLxLangComboBoxControl::AddLanguage(const QString& Caption, int ImageIndex, win::DWORD LangId)
{
    auto* item = new TLxLangComboBoxItem(this, ImageIndex, LangId, Caption);
    items_.append(item);
    return item;
}

TLxLangComboBoxItem* TLxLangComboBoxControl::FindLanguage(win::DWORD LangId) const
{
    if (LangId == 0)
        return nullptr;
    for (TLxLangComboBoxItem* item : items_)
        if (KesSameLangId(item->LangId, LangId))
            return item;
    return nullptr;
}

void TLxLangComboBoxControl::DrawLanguage(win::DWORD LangId, TCanvas* Canvas, TColor BackColor, TColor TextColor,
                                          const TRect& Rect)
{
    TLxLangComboBoxItem* item = FindLanguage(LangId);
    if (!item || !Canvas)
        return;
    Canvas->GetBrush()->SetStyle(bsSolid);
    Canvas->GetBrush()->SetColor(BackColor);
    Canvas->GetPen()->SetStyle(psClear);
    Canvas->GetPen()->SetWidth(1);
    Canvas->FillRect(Rect);
    Canvas->GetFont()->SetColor(TextColor);
    if (item->Picture) {
        // A 16 pixel picture in a 20 pixel row starts (20 - 16) / 2 = 2 pixels below the top.
        const int y = Rect.Top + (Rect.Height() - item->Picture->GetHeight()) / 2;
        KesDrawTintedGraphic(Canvas, Rect.Left + 2, y, TextColor, item->Picture.get());
        return;
    }
    Canvas->GetBrush()->SetStyle(bsClear);
    const int y = Rect.Top + (Rect.Height() - Canvas->TextHeight(item->Caption)) / 2;
    Canvas->TextRect(Rect, Rect.Left + 2, y, item->Caption);
}

void TLxLangComboBoxControl::ClearItems()
{
    // The list holds raw pointers and deletes nothing itself, so the entries are deleted first and
    // the dangling pointers dropped after.
    qDeleteAll(items_);
    items_.clear();
}
