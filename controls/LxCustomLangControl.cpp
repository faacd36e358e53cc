/*
 * Scales a picture strip with one row per language to the screen's resolution and cuts single rows
 * out of it for the items of a menu. A new picture, row height or resolution leads to
 * UpdateImages, which replaces the strip; the menu control's override then has its items cut their
 * rows again. Inside a BeginUpdate bracket the changes are stored without a rebuild, and the
 * caller runs UpdateImages afterwards. The menu control owns its items but copes with one being
 * freed elsewhere, through free notifications.
 */
#include "LxCustomLangControl.h"

#include "OstDrawUtl.h"
#include "OstIOUtl.h"

#include <QImage>

#include <algorithm>

using namespace vcl;

void KesDrawTintedGraphic(TCanvas* Canvas, int X, int Y, TColor Color, TGraphic* Graphic)
{
    if (!Canvas || !Graphic || Graphic->Empty())
        return;
    const int grey = OstColorToGray(Color);
    if (grey <= 0) {
        Canvas->Draw(X, Y, Graphic);
        return;
    }
    // A brightness of 20 gives a lift of 20 * 255 / 100 = 51.
    const int lift = grey * 255 / 100;
    TBitmap tinted;
    OstAdjustBitmapColors(Graphic, &tinted, false, 0, lift, lift, lift);
    Canvas->Draw(X, Y, &tinted);
}

// ---- TLxCustomLangControl ----

TLxCustomLangControl::TLxCustomLangControl(TComponent* AOwner)
    : TComponent(AOwner), picture96_(std::make_unique<TPicture>()), picture192_(std::make_unique<TPicture>())
{
    const auto changed = [this](TPersistent*) {
        if (updateCount_ == 0)
            Rebuild();
    };
    picture96_->OnChange = changed;
    picture192_->OnChange = changed;
}

TLxCustomLangControl::~TLxCustomLangControl() = default;

// Does not rebuild, even when the count reaches 0: call UpdateImages after the last EndUpdate. A
// surplus call leaves the count at 0.
void TLxCustomLangControl::EndUpdate()
{
    if (updateCount_ > 0)
        --updateCount_;
}

void TLxCustomLangControl::SetHeight(int& Field, int Value)
{
    // An unchanged value is skipped only while a strip exists; without one, setting it again tries
    // the build once more. Zero and negative values are ignored.
    if (Value <= 0 || (Value == Field && ready_))
        return;
    Field = Value;
    if (updateCount_ == 0)
        Rebuild();
}

void TLxCustomLangControl::SetPicture96ItemImageHeight(int Value)
{
    SetHeight(height96_, Value);
}

void TLxCustomLangControl::SetPicture192ItemImageHeight(int Value)
{
    SetHeight(height192_, Value);
}

void TLxCustomLangControl::SetPixelsPerInch(int Value)
{
    SetHeight(pixelsPerInch_, Value);
}

void TLxCustomLangControl::Rebuild()
{
    UpdateImages();
}

int TLxCustomLangControl::LoadPictures(const QString& File96, const QString& File192, int ItemHeight192,
                                       int ItemHeight96, int PixelsPerInch)
{
    // The bracket holds back the rebuilds that the pictures, row heights and resolution would each
    // start. A file that is missing or fails to load leaves its row height as it was.
    BeginUpdate();
    if (!File96.isEmpty() && OstFileExists(File96, 1) && picture96_->LoadFromFile(File96))
        SetPicture96ItemImageHeight(ItemHeight96);
    if (!File192.isEmpty() && OstFileExists(File192, 1) && picture192_->LoadFromFile(File192))
        SetPicture192ItemImageHeight(ItemHeight192);
    SetPixelsPerInch(PixelsPerInch);
    EndUpdate();
    UpdateImages();
    return 0;
}

bool TLxCustomLangControl::UpdateImages()
{
    ready_ = false;
    strip_.reset();
    TPicture* source = picture96_.get();
    int base = 96;
    int sourceRow = height96_;
    // The 192 picture serves resolutions above 96 and stands in for an empty 96 picture; there is
    // no fallback the other way.
    if (source->GetGraphic() == nullptr || source->GetGraphic()->Empty() || pixelsPerInch_ > 96) {
        source = picture192_.get();
        base = 192;
        sourceRow = height192_;
    }
    if (source->GetGraphic() && !source->GetGraphic()->Empty()) {
        const double scale = double(pixelsPerInch_) / double(base);
        const int width = int(double(source->GetWidth()) * scale);
        const int height = int(double(source->GetHeight()) * scale);
        // At 144 pixels per inch with rows of 40 in the 192 picture the scale is 0.75: a strip 400
        // high becomes 300 and a row 30. lastRow_ is then 300 / 30 - 1 = 9, so indexes 0 to 8 are
        // valid.
        rowHeight_ = int(double(pixelsPerInch_) * double(sourceRow) / double(base));
        strip_ = OstResizeGraphicBicubic(source->GetGraphic(), width, height);
    }
    // A row height of 0 would divide by zero below: no strip, as for a missing picture.
    if (strip_ && rowHeight_ > 0) {
        imageWidth_ = strip_->GetWidth();
        lastRow_ = rowHeight_ < strip_->GetHeight() ? strip_->GetHeight() / rowHeight_ - 1 : 0;
        ready_ = true;
    } else {
        strip_.reset();
        rowHeight_ = 0;
        lastRow_ = 0;
        imageWidth_ = 0;
    }
    return ready_;
}

std::unique_ptr<TBitmap> TLxCustomLangControl::CutPicture(int Index) const
{
    if (!ready_ || !IsValidIndex(Index))
        return nullptr;
    auto picture = std::make_unique<TBitmap>();
    picture->SetPixelFormat(pf32bit);
    picture->SetAlphaFormat(strip_->GetAlphaFormat());
    // With rows of 30 pixels, index 8 starts at y = 270. The copy has its own pixels, so the
    // bitmap outlives a replaced strip.
    QImage row = strip_->Image().copy(0, (Index + 1) * rowHeight_, imageWidth_, rowHeight_);
    picture->SetImage(row.convertToFormat(QImage::Format_ARGB32));
    return picture;
}

// ---- TLxLangMenuItem ----

TLxLangMenuItem::TLxLangMenuItem(TLxLangMenuControl* Control, int PictureIndex)
    : TOstMenuItem(nullptr), control_(Control), pictureIndex_(PictureIndex)
{
    UpdateImage();
}

TLxLangMenuItem::~TLxLangMenuItem() = default;

void TLxLangMenuItem::UpdateImage()
{
    picture_ = control_ ? control_->CutPicture(pictureIndex_) : nullptr;
    // The menu sizes an item by its height, so the picture's height goes in there.
    SetMinHeight(picture_ ? picture_->GetHeight() + 2 : 0);
}

void TLxLangMenuItem::DoBeforeDrawText(bool Themed, bool ShadowPass, bool Measuring, TCanvas* ACanvas,
                                       const QString& ACaption, const QString& Text, TRect& Rect, bool Selected,
                                       UINT Flags, bool& Handled)
{
    if (!picture_) {
        TOstMenuItem::DoBeforeDrawText(Themed, ShadowPass, Measuring, ACanvas, ACaption, Text, Rect, Selected, Flags,
                                       Handled);
        return;
    }
    Handled = true;
    if (Measuring) {
        Rect = vcl::Rect(0, 0, picture_->GetWidth(), picture_->GetHeight() + 2);
        return;
    }
    if (ShadowPass)
        return;
    // A picture 30 high in a rectangle of 34 starts 2 pixels below its top.
    const int y = Rect.Top + (Rect.Height() - picture_->GetHeight()) / 2;
    KesDrawTintedGraphic(ACanvas, Rect.Left, y, clMenuText, picture_.get());
}

// ---- TLxLangMenuControl ----

TLxLangMenuControl::TLxLangMenuControl(TComponent* AOwner) : TLxCustomLangControl(AOwner) {}

TLxLangMenuControl::~TLxLangMenuControl()
{
    ClearItems();
}

bool TLxLangMenuControl::UpdateImages()
{
    // The base goes first, as the items cut from the new strip. They are updated even when there
    // is none, so that no item keeps an old row.
    const bool ready = TLxCustomLangControl::UpdateImages();
    for (TLxLangMenuItem* item : items_)
        item->UpdateImage();
    return ready;
}

TLxLangMenuItem* TLxLangMenuControl::AddLanguageItem(TMenuItem* Parent, const QString& Caption, int PictureIndex)
{
    auto* item = new TLxLangMenuItem(this, PictureIndex);
    items_.append(item);
    itemComponents_.append(item);
    item->FreeNotification(this);
    item->Caption = Caption;
    item->OnClick = [this](TObject* Sender) { DoMenuClick(Sender); };
    item->SetOwnerDraw(true);
    if (Parent)
        Parent->Add(item);
    return item;
}

void TLxLangMenuControl::ClearItems()
{
    // The lists are emptied before the first delete, so a notification during the loop finds
    // nothing to remove.
    const QList<TLxLangMenuItem*> items = items_;
    items_.clear();
    itemComponents_.clear();
    for (TLxLangMenuItem* item : items) {
        item->RemoveFreeNotification(this);
        delete item;
    }
}

void TLxLangMenuControl::DoMenuClick(TObject* Sender)
{
    if (OnMenuClick)
        OnMenuClick(this, dynamic_cast<TLxLangMenuItem*>(Sender));
}

void TLxLangMenuControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TLxCustomLangControl::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    const qsizetype at = itemComponents_.indexOf(AComponent);
    // Both lists hold an item at the same position, so one index serves for both; removing from
    // one alone would pair the wrong entries.
    if (at >= 0) {
        itemComponents_.removeAt(at);
        items_.removeAt(at);
    }
}
