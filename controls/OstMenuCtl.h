#pragma once

// Menus that draw themselves: the simple popup menu (its own font, a plain highlight
// bar, configurable item heights) and the menu item whose captions go through two
// overridable text operations with hooks before and after each output, which can ask
// for a minimum height and insist on being owner-drawn inside any menu.

#include "VclGraphics.h"
#include "VclMenus.h"

#include <QString>

#include <memory>

class QMenu;

// Sets the caption and the hint; a caption with a tab (its shortcut text written into
// it) clears the shortcut, otherwise a non-zero ShortCut replaces it.
void OstSetMenuItem(vcl::TMenuItem* MenuItem, const QString& Caption, const QString& Hint, vcl::TShortCut ShortCut);

class TOstSimplePopupMenu : public vcl::TPopupMenu {
public:
    explicit TOstSimplePopupMenu(vcl::TComponent* AOwner);
    ~TOstSimplePopupMenu() override;

    vcl::TFont* GetFont() const { return font_.get(); }
    void SetFont(vcl::TFont* Value);
    vcl::TAlignment TextAlignment = vcl::taLeftJustify;
    int GetPlusHeight() const { return plusHeight_; }
    void SetPlusHeight(int Value);
    int GetItemHeight() const { return itemHeight_; }
    void SetItemHeight(int Value);

    // The handlers the top-level items get at each popup.
    void MeasureMenuItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, int& Width, int& Height);
    void DrawMenuItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, vcl::TRect ARect, vcl::TOwnerDrawState State);

protected:
    void DoPopup(vcl::TObject* Sender) override;

private:
    std::unique_ptr<vcl::TFont> font_;
    int plusHeight_ = 4;
    int itemHeight_ = 0;
};

class TOstMenuItem : public vcl::TMenuItem {
public:
    explicit TOstMenuItem(vcl::TComponent* AOwner);
    ~TOstMenuItem() override;

    bool GetOwnerDraw() const { return ownerDraw_; }
    void SetOwnerDraw(bool Value);
    int GetMinHeight() const { return minHeight_; }
    void SetMinHeight(int Value);

    // With OwnerDraw the item goes in as owner-drawn, whatever its menu is.
    void AdjustMenuItemInfo(QMenu* Menu, vcl::UINT Item, bool ByPosition, vcl::MENUITEMINFO& Info) override;
    // The class library's classic measuring, with MinHeight.
    void MeasureItem(vcl::TCanvas* ACanvas, int& Width, int& Height) override;
    // The class library's classic item, its texts through DrawItemText; the item's own
    // draw events take over in an owner-drawn menu.
    void DrawItem(vcl::TCanvas* ACanvas, const vcl::TRect& ARect, vcl::TOwnerDrawState State) override;

    // Draws (or with Measuring and DT_CALCRECT in Flags, measures) a caption or shortcut
    // text with the system's text drawing.
    virtual void DrawItemText(bool Measuring, vcl::TCanvas* ACanvas, const QString& ACaption, vcl::TRect& Rect,
                              bool Selected, vcl::UINT Flags);
    // Before each text output (Text is what is output, ShadowPass the offset pass of a
    // disabled item); Handled skips the output and the after-hook. Themed is false: the
    // menus draw the classic way.
    virtual void DoBeforeDrawText(bool Themed, bool ShadowPass, bool Measuring, vcl::TCanvas* ACanvas,
                                  const QString& ACaption, const QString& Text, vcl::TRect& Rect, bool Selected,
                                  vcl::UINT Flags, bool& Handled)
    {
    }
    virtual void DoAfterDrawText(bool Themed, bool ShadowPass, bool Measuring, vcl::TCanvas* ACanvas,
                                 const QString& ACaption, const QString& Text, vcl::TRect& Rect, bool Selected,
                                 vcl::UINT Flags)
    {
    }

private:
    bool TopLevel() const;
    bool ownerDraw_ = false;
    int minHeight_ = 0;
};
