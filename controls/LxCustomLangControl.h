#pragma once

// The language pictures: a strip with one row per language (each language's name in its
// own script), one strip for 96 and one for 192 pixels per inch, scaled to the screen's
// resolution; the language menu whose items show their row of it. Row 0 is never shown:
// the language with picture index i shows row i + 1.

#include "OstMenuCtl.h"

#include "VclClasses.h"
#include "VclGraphics.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Draws Graphic at X, Y lightened towards white by the brightness of Color: unchanged for
// a black colour, each of red, green and blue raised by brightness x 255 div 100 otherwise.
void KesDrawTintedGraphic(vcl::TCanvas* Canvas, int X, int Y, vcl::TColor Color, vcl::TGraphic* Graphic);

class TLxCustomLangControl : public vcl::TComponent {
public:
    explicit TLxCustomLangControl(vcl::TComponent* AOwner);
    ~TLxCustomLangControl() override;

    vcl::TPicture* GetPicture96() const { return picture96_.get(); }
    vcl::TPicture* GetPicture192() const { return picture192_.get(); }
    int GetPicture96ItemImageHeight() const { return height96_; }
    void SetPicture96ItemImageHeight(int Value);
    int GetPicture192ItemImageHeight() const { return height192_; }
    void SetPicture192ItemImageHeight(int Value);
    int GetPixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int Value);

    // Changes inside the bracket do not rebuild the strip.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();

    // The PNG files that exist go into their pictures with their row heights; the strip
    // is made once for PixelsPerInch. Always 0.
    int LoadPictures(const QString& File96, const QString& File192, int ItemHeight192, int ItemHeight96,
                     int PixelsPerInch);

    // Makes the scaled strip from the picture for the resolution; true when one exists.
    virtual bool UpdateImages();

    bool GetReady() const { return ready_; }
    // The number of rows of the strip minus 1: picture indexes below it are valid.
    int GetLastRow() const { return lastRow_; }
    int GetImageWidth() const { return imageWidth_; }
    int GetRowHeight() const { return rowHeight_; }
    vcl::TBitmap* GetStrip() const { return strip_.get(); }
    bool IsValidIndex(int Index) const { return Index >= 0 && Index < lastRow_; }
    // A new bitmap of row Index + 1 of the strip; null when not ready or Index is not valid.
    std::unique_ptr<vcl::TBitmap> CutPicture(int Index) const;

private:
    void SetHeight(int& Field, int Value);
    void Rebuild();

    std::unique_ptr<vcl::TPicture> picture96_;
    std::unique_ptr<vcl::TPicture> picture192_;
    int height96_ = 20;
    int height192_ = 40;
    int pixelsPerInch_ = 96;
    int updateCount_ = 0;
    bool ready_ = false;
    std::unique_ptr<vcl::TBitmap> strip_;
    int lastRow_ = 0;
    int imageWidth_ = 0;
    int rowHeight_ = 0;
};

class TLxLangMenuControl;

class TLxLangMenuItem : public TOstMenuItem {
public:
    TLxLangMenuItem(TLxLangMenuControl* Control, int PictureIndex);
    ~TLxLangMenuItem() override;

    int GetPictureIndex() const { return pictureIndex_; }
    vcl::TBitmap* GetPicture() const { return picture_.get(); }
    // Cuts the item's row of the control's strip again.
    void UpdateImage();

    void DoBeforeDrawText(bool Themed, bool ShadowPass, bool Measuring, vcl::TCanvas* ACanvas, const QString& ACaption,
                          const QString& Text, vcl::TRect& Rect, bool Selected, vcl::UINT Flags,
                          bool& Handled) override;

private:
    TLxLangMenuControl* control_;
    int pictureIndex_;
    std::unique_ptr<vcl::TBitmap> picture_;
};

class TLxLangMenuControl : public TLxCustomLangControl {
public:
    using TMenuClickEvent = std::function<void(vcl::TObject* Sender, TLxLangMenuItem* AMenuItem)>;

    explicit TLxLangMenuControl(vcl::TComponent* AOwner);
    ~TLxLangMenuControl() override;

    bool UpdateImages() override;
    // A new owner-drawn item with its picture, listed here, clicking through DoMenuClick,
    // added under Parent when one is given.
    TLxLangMenuItem* AddLanguageItem(vcl::TMenuItem* Parent, const QString& Caption, int PictureIndex);
    // Frees every item made here.
    void ClearItems();
    int ItemCount() const { return int(items_.size()); }
    TLxLangMenuItem* Item(int Index) const { return items_.value(Index); }

    virtual void DoMenuClick(vcl::TObject* Sender);

    TMenuClickEvent OnMenuClick;

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

private:
    QList<TLxLangMenuItem*> items_;
    // The same items as components, taken while they live: a notification comes from an
    // item's component destructor, when it is no longer an item.
    QList<vcl::TComponent*> itemComponents_;
};
