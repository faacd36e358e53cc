/*
 * Draws menus by hand in two ways. The popup menu hangs its own measure and draw handlers on its
 * top-level items each time it opens, and the library calls back into them for sizes and painting.
 * The menu item instead overrides the library's measuring and drawing and passes its texts to one
 * routine with hooks around the output. The two meet in DrawItem: in an owner-drawn menu an item
 * with handlers leaves the painting to them and skips its own.
 */
#include "OstMenuCtl.h"

#include "VclGraphUtil.h"

using namespace vcl;

void OstSetMenuItem(TMenuItem* MenuItem, const QString& Caption, const QString& Hint, TShortCut ShortCut)
{
    if (!MenuItem)
        return;
    // The tab is tested first, so a caption that carries its shortcut text wins over a given
    // ShortCut. With no tab and scNone, the item keeps the shortcut it has.
    if (Caption.contains(u'\t'))
        MenuItem->ShortCut = scNone;
    else if (ShortCut != scNone)
        MenuItem->ShortCut = ShortCut;
    MenuItem->Caption = Caption;
    MenuItem->Hint = Hint;
}

// ---------------------------------------------------------------------------------------
// TOstSimplePopupMenu

TOstSimplePopupMenu::TOstSimplePopupMenu(TComponent* AOwner)
    : TPopupMenu(AOwner), font_(std::make_unique<TFont>())
{
}

TOstSimplePopupMenu::~TOstSimplePopupMenu() = default;

void TOstSimplePopupMenu::SetFont(TFont* Value)
{
    // A null font is ignored, so font_ always has settings to measure and draw with.
    if (Value)
        font_->Assign(Value);
}

void TOstSimplePopupMenu::SetPlusHeight(int Value)
{
    plusHeight_ = std::max(Value, 0);
}

void TOstSimplePopupMenu::SetItemHeight(int Value)
{
    // Zero means no fixed height: MeasureMenuItem then works the height out from the text, and a
    // negative value ends up there too.
    itemHeight_ = std::max(Value, 0);
}

void TOstSimplePopupMenu::DoPopup(TObject* Sender)
{
    // TOstMenuItem::DrawItem gives way to an item's handlers only when its menu has this flag, so
    // it is set before the popup opens.
    OwnerDraw = true;
    TMenuItem* root = Items();
    for (int i = 0; i < root->Count(); ++i) {
        TMenuItem* item = root->Items(i);
        // Handlers are set afresh at each popup, so items added since the last one get them too,
        // and handlers set earlier are replaced. They capture this menu, so they must not be
        // called once it is gone.
        item->OnMeasureItem = [this](TObject* s, TCanvas* c, int& w, int& h) { MeasureMenuItem(s, c, w, h); };
        item->OnAdvancedDrawItem = [this](TObject* s, TCanvas* c, TRect r, TOwnerDrawState st) {
            DrawMenuItem(s, c, r, st);
        };
        // An empty plain-draw handler: the class library draws nothing of its own.
        item->OnDrawItem = [](TObject*, TCanvas*, TRect, bool) {};
    }
    TPopupMenu::DoPopup(Sender);
}

void TOstSimplePopupMenu::MeasureMenuItem(TObject* Sender, TCanvas* ACanvas, int& Width, int& Height)
{
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!item || !ACanvas)
        return;
    if (item->IsLine()) {
        Width = 10;
        // A separator has no text to measure: with no fixed height and the default plusHeight_ of
        // 4 it becomes 6 pixels high.
        Height = itemHeight_ > 0 ? itemHeight_ : plusHeight_ + 2;
        return;
    }
    ACanvas->SetFont(font_.get());
    const TSize extent = ACanvas->TextExtent(item->Caption);
    // The 16 is the 8-pixel margin that DrawMenuItem keeps at the left or right of the text,
    // counted twice.
    Width = extent.cx + 16;
    Height = itemHeight_ > 0 ? itemHeight_ : extent.cy + plusHeight_;
}

void TOstSimplePopupMenu::DrawMenuItem(TObject* Sender, TCanvas* ACanvas, TRect ARect, TOwnerDrawState State)
{
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!item || !ACanvas)
        return;
    const bool selected = (State & odSelected) != 0;
    ACanvas->GetBrush()->SetStyle(bsSolid);
    ACanvas->GetBrush()->SetColor(selected ? clHighlight : clWindow);
    ACanvas->FillRect(ARect);
    // The bar is painted by now; a clear brush keeps TextOut from filling a box of its own behind
    // the letters.
    ACanvas->GetBrush()->SetStyle(bsClear);
    if (item->IsLine()) {
        // Centres a two-pixel etched line, dark above light: in a row from 0 to 6, y is 2, with
        // the shadow at 2 and the highlight at 3.
        const int y = ARect.Top + (ARect.Bottom - ARect.Top - 2) / 2;
        TPen* pen = ACanvas->GetPen();
        pen->SetStyle(psSolid);
        pen->SetWidth(1);
        pen->SetColor(clBtnShadow);
        ACanvas->MoveTo(ARect.Left, y);
        ACanvas->LineTo(ARect.Right, y);
        pen->SetColor(clBtnHighlight);
        ACanvas->MoveTo(ARect.Left, y + 1);
        ACanvas->LineTo(ARect.Right, y + 1);
        return;
    }
    ACanvas->SetFont(font_.get());
    TFont* f = ACanvas->GetFont();
    // Selection is tested before the disabled state, so a disabled item under the bar still gets
    // the highlight text colour.
    if (selected)
        f->SetColor(clHighlightText);
    else if (State & (odDisabled | odGrayed))
        f->SetColor(clGrayText);
    else
        f->SetColor(clMenuText);
    // Set in both cases, so the bold of a default item does not carry over to the next one.
    f->SetStyle(item->Default ? TFontStyles{fsBold} : TFontStyles{});
    const TSize extent = ACanvas->TextExtent(item->Caption);
    const int y = ARect.Top + (ARect.Bottom - ARect.Top - extent.cy) / 2;
    // For an item from 0 to 100 and a text 40 wide, x is 8 at the left, 52 at the right and 30 in
    // the centre.
    int x = ARect.Left + 8;
    if (TextAlignment == taRightJustify)
        x = ARect.Right - extent.cx - 8;
    else if (TextAlignment == taCenter)
        x = ARect.Left + (ARect.Right - ARect.Left - extent.cx) / 2;
    ACanvas->TextOut(x, y, item->Caption);
}

// ---------------------------------------------------------------------------------------
// TOstMenuItem

namespace {

// The room of the check mark or image at the left of a classic item.
constexpr int GlyphWidth = 16;

} // namespace

TOstMenuItem::TOstMenuItem(TComponent* AOwner) : TMenuItem(AOwner) {}

TOstMenuItem::~TOstMenuItem() = default;

void TOstMenuItem::SetOwnerDraw(bool Value)
{
    ownerDraw_ = Value;
}

void TOstMenuItem::SetMinHeight(int Value)
{
    minHeight_ = std::max(Value, 0);
}

bool TOstMenuItem::TopLevel() const
{
    // A menu's root item has no parent, so a parent without a parent marks the first level. The
    // TMainMenu test then leaves out the first level of popup menus.
    const TMenuItem* p = Parent();
    return p && !p->Parent() && dynamic_cast<TMainMenu*>(GetParentMenu());
}

void TOstMenuItem::AdjustMenuItemInfo(QMenu*, UINT, bool, MENUITEMINFO& Info)
{
    if (ownerDraw_)
        Info.fType |= MFT_OWNERDRAW;
}

void TOstMenuItem::MeasureItem(TCanvas* ACanvas, int& Width, int& Height)
{
    const bool topLevel = TopLevel();
    if (IsLine()) {
        Width = -2;
        Height = 5;
    } else {
        Width = -7;
        if (!topLevel) {
            // The minimum applies before the 3 extra pixels: a MinHeight of 20 gives at least 23.
            // Items in the menu bar get neither.
            Height = std::max(Height, minHeight_);
            Height += 3;
        }
        // Caption and shortcut are measured as one string with a tab between them, though DrawItem
        // outputs them separately.
        QString text = Caption;
        if (ShortCut != scNone)
            text += u'\t' + ShortCutToText(ShortCut);
        TRect r = Rect(0, 0, 0, 0);
        UINT flags = DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOCLIP;
        if (auto* popup = dynamic_cast<TPopupMenu*>(GetParentMenu()))
            flags |= popup->Alignment == paRight ? DT_RIGHT : popup->Alignment == paCenter ? DT_CENTER : DT_LEFT;
        DrawItemText(true, ACanvas, text, r, false, flags);
        // The 7 cancels the starting value of -7: a text 50 wide gives 50, and below the menu bar
        // 16 + 4 + 10 more, so 80.
        Width += r.Width() + 7;
        // The glyph column and the margins that the classic drawing keeps.
        if (!topLevel)
            Width += GlyphWidth + 4 + 10;
    }
    // The handler runs last and gets the finished sizes, so it can keep or replace them.
    if (OnMeasureItem)
        OnMeasureItem(this, ACanvas, Width, Height);
}

void TOstMenuItem::DrawItem(TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State)
{
    const TMenu* menu = GetParentMenu();
    // Both handlers run when both are set, the plain one first; the simple popup menu relies on
    // this with its empty plain handler.
    if (menu && menu->OwnerDraw && (OnDrawItem || OnAdvancedDrawItem)) {
        if (OnDrawItem)
            OnDrawItem(this, ACanvas, ARect, (State & odSelected) != 0);
        if (OnAdvancedDrawItem)
            OnAdvancedDrawItem(this, ACanvas, ARect, State);
        return;
    }
    const bool selected = (State & odSelected) != 0;
    const bool topLevel = TopLevel();
    TRect r = ARect;
    ACanvas->GetBrush()->SetStyle(bsSolid);
    ACanvas->GetBrush()->SetColor(selected ? clHighlight : clMenu);
    ACanvas->FillRect(r);
    ACanvas->GetFont()->SetColor(selected ? clHighlightText : clMenuText);
    if (IsLine()) {
        DrawItemText(false, ACanvas, Caption, r, selected, DT_LEFT | DT_SINGLELINE);
        return;
    }
    if (!topLevel) {
        const TRect glyph = Rect(r.Left + 1, r.Top + 1, r.Left + 1 + GlyphWidth, r.Bottom - 1);
        if (Checked) {
            // The check mark, in the text colour.
            TPen* pen = ACanvas->GetPen();
            pen->SetStyle(psSolid);
            pen->SetWidth(2);
            pen->SetColor(ACanvas->GetFont()->GetColor());
            // With r.Left at 0 the glyph starts at 1 and cx is 9, so the strokes run from 5
            // through 8 to 13, inside the 16-pixel column.
            const int cx = glyph.Left + glyph.Width() / 2;
            const int cy = glyph.Top + glyph.Height() / 2;
            ACanvas->MoveTo(cx - 4, cy);
            ACanvas->LineTo(cx - 1, cy + 3);
            ACanvas->LineTo(cx + 4, cy - 3);
            pen->SetWidth(1);
        }
        r.Left = glyph.Right + 1;
    }
    r.Left += 2;
    r.Right -= 1;
    const UINT flags = DT_LEFT | DT_EXPANDTABS | DT_SINGLELINE | DT_VCENTER;
    // DrawItemText takes its rectangle by reference and a hook may change it, so the caption gets
    // a copy and the shortcut starts again from r.
    TRect textRect = r;
    DrawItemText(false, ACanvas, Caption, textRect, selected, flags);
    if (ShortCut != scNone && !topLevel) {
        TRect keyRect = r;
        keyRect.Right -= 10;
        DrawItemText(false, ACanvas, ShortCutToText(ShortCut), keyRect, selected,
                     DT_RIGHT | DT_EXPANDTABS | DT_SINGLELINE | DT_VCENTER);
    }
}

void TOstMenuItem::DrawItemText(bool Measuring, TCanvas* ACanvas, const QString& ACaption, TRect& Rect,
                                bool Selected, UINT Flags)
{
    QString text = ACaption;
    const bool calcOnly = (Flags & DT_CALCRECT) != 0;
    // Measuring an empty text would give no height, so a blank stands in for it.
    if (calcOnly && (text.isEmpty() || text == QLatin1String("&")))
        text += u' ';
    // A separator leaves before the font is touched and before the hooks, which therefore never
    // see it. When measuring, Rect stays as it came.
    if (text == QLatin1String("-")) {
        if (!calcOnly) {
            TRect edge = Rect;
            edge.Top += 4;
            DrawEdge(ACanvas, edge, EDGE_ETCHED, BF_TOP);
        }
        return;
    }
    ACanvas->GetBrush()->SetStyle(bsClear);
    TFont* font = ACanvas->GetFont();
    if (Default)
        font->SetStyle(font->GetStyle() + TFontStyles{fsBold});
    auto output = [&](bool shadow, TRect& where) {
        bool handled = false;
        DoBeforeDrawText(false, shadow, Measuring, ACanvas, ACaption, text, where, Selected, Flags, handled);
        if (handled)
            return;
        DrawText(ACanvas, text, where, Flags);
        DoAfterDrawText(false, shadow, Measuring, ACanvas, ACaption, text, where, Selected, Flags);
    };
    if (!Enabled) {
        // An unselected disabled text looks engraved: a light copy one pixel down and to the
        // right, then the dark text over it at the original place. The offset is undone in
        // between.
        if (!Selected) {
            OffsetRect(Rect, 1, 1);
            font->SetColor(clBtnHighlight);
            output(true, Rect);
            OffsetRect(Rect, -1, -1);
        }
        // Where the bar has the same colour as clBtnShadow, dark text would vanish on it, so the
        // light colour is used.
        if (Selected && ColorToRGB(clHighlight) == ColorToRGB(clBtnShadow))
            font->SetColor(clBtnHighlight);
        else
            font->SetColor(clBtnShadow);
    }
    output(false, Rect);
}
