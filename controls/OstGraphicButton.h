#pragma once

// The windowless picture button of the toolbars, tab strip, status bar and find bars:
// one picture holds all of its looks as a grid of equal cells, a row per state (normal,
// disabled, down, hovered, hovered and down, pressed) and a column chosen by the owner;
// it can latch like a check button and show a caption beside the picture, shortened with
// "..." when it does not fit. Also the balloon hint of the list and tree controls.

#include "VclControls.h"
#include "VclForms.h"
#include "VclGraphics.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TOstGraphicButton : public vcl::TGraphicControl {
public:
    explicit TOstGraphicButton(vcl::TComponent* AOwner);
    ~TOstGraphicButton() override;

    bool GetAutoDetect() const { return autoDetect_; }
    void SetAutoDetect(bool Value);
    bool GetAutoDown() const { return autoDown_; }
    void SetAutoDown(bool Value);
    bool GetBtnEnabled() const { return btnEnabled_; }
    void SetBtnEnabled(bool Value);
    bool GetDown() const { return down_; }
    void SetDown(bool Value);
    int GetPaddingWidth() const { return paddingWidth_; }
    void SetPaddingWidth(int Value);
    bool GetShowCaption() const { return showCaption_; }
    void SetShowCaption(bool Value);
    vcl::TPicture* GetPicture() const { return picture_.get(); }
    void SetPicture(vcl::TPicture* Value);
    int GetPictureWidthDivNumber() const { return widthDivNumber_; }
    void SetPictureWidthDivNumber(int Value);
    int GetPictureWidthIndex() const { return widthIndex_; }
    void SetPictureWidthIndex(int Value);
    int GetPictureIndex() const { return pictureIndex_; }
    void SetPictureIndex(int Value);
    vcl::TAlignment GetPictureAlignment() const { return pictureAlignment_; }
    void SetPictureAlignment(vcl::TAlignment Value);
    bool GetTransparent() const { return transparent_; }
    void SetTransparent(bool Value);
    vcl::TTransparentMode GetTransparentMode() const { return transparentMode_; }
    void SetTransparentMode(vcl::TTransparentMode Value);
    vcl::TColor GetTransparentColor() const { return transparentColor_; }
    void SetTransparentColor(vcl::TColor Value);
    vcl::TColor TextClickColor = vcl::clWindowText;
    vcl::TColor TextHoverColor = vcl::clHighlightText;

    vcl::TNotifyEvent OnPaintBefore;
    vcl::TNotifyEvent OnPaint;

    // The cell last cut out of the picture, and the caption as last drawn (shortened).
    vcl::TBitmap* CellBitmap() const { return cell_.get(); }
    QString DrawnCaption() const { return drawnCaption_; }
    bool Hovered() const { return hovered_; }
    bool Pressed() const { return pressed_; }

    void Repaint() override;
    // Mouse state up, not hovered.
    void ResetState();
    void Click() override;
    void DblClick() override;

protected:
    void Paint() override;
    void Dispatch(vcl::TMessage& Message) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void CMEnabledChanged(vcl::TMessage& Message) override;
    void CMFontChanged(vcl::TMessage& Message) override;
    void CMTextChanged(vcl::TMessage& Message) override;
    void CMSysColorChange(vcl::TMessage& Message) override;
    void CMMouseEnter(vcl::TMessage& Message) override;
    void CMMouseLeave(vcl::TMessage& Message) override;
    virtual void CMDialogChar(vcl::TMessage& Message);

private:
    bool IsEnabledNow() const;
    void SelectCell();
    void PictureChanged();
    void ClearCache() { cachedDiv_ = cachedIndex_ = cachedRow_ = -1; }

    bool autoDetect_ = false;
    bool autoDown_ = false;
    bool btnEnabled_ = true;
    bool down_ = false;
    int paddingWidth_ = 0;
    bool showCaption_ = false;
    std::unique_ptr<vcl::TPicture> picture_;
    int widthDivNumber_ = 1;
    int widthIndex_ = 0;
    int pictureIndex_ = 0;
    int cachedDiv_ = -1;
    int cachedIndex_ = -1;
    int cachedRow_ = -1;
    vcl::TAlignment pictureAlignment_ = vcl::taLeftJustify;
    bool transparent_ = false;
    vcl::TTransparentMode transparentMode_ = vcl::tmAuto;
    vcl::TColor transparentColor_ = vcl::clBlack;
    bool painting_ = false;
    bool pressed_ = false;
    bool hovered_ = false;
    std::unique_ptr<vcl::TBitmap> cell_;
    QString drawnCaption_;
};

// A button picture of state rows over one background colour, each row drawn when it is
// first shown: a button shows one state at a time, and its hovered and pressed looks
// may never be needed. DrawRow draws row Row, whose top edge is Top, on the picture's
// canvas; it must draw inside its row, so that the rows come out as when drawn all at
// once, in order. Copies keep what is drawn; the drawing of the rest follows them.
class StateRowsPicture : public vcl::TGraphic {
public:
    using RowPainter = std::function<void(vcl::TCanvas* Canvas, int Row, int Top)>;
    StateRowsPicture() = default;
    StateRowsPicture(int Width, int RowHeight, int Rows, vcl::TColor Background, RowPainter DrawRow);
    ~StateRowsPicture() override;
    void Assign(vcl::TPersistent* Source) override;

    int GetWidth() const override { return width_; }
    int GetHeight() const override { return rowHeight_ * rows_; }
    // A new size is taken by the drawn bitmap: every row is drawn first.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    bool Empty() const override { return GetWidth() <= 0 || GetHeight() <= 0; }
    void SetTransparent(bool Value) override;
    bool LoadFromStream(QIODevice* Stream) override;
    bool SaveToStream(QIODevice* Stream) override;
    // Draws the rows that fall inside the canvas's device and clip first.
    void Draw(vcl::TCanvas* ACanvas, const vcl::TRect& R) override;
    std::unique_ptr<vcl::TGraphic> Clone() const override;

    bool RowDrawn(int Row) const { return Row >= 0 && Row < int(drawn_.size()) && drawn_[size_t(Row)]; }
    const RowPainter& GetRowPainter() const { return drawRow_; }
    // The whole picture, every row drawn.
    vcl::TBitmap* Bitmap();

private:
    void EnsureRow(int Row);
    vcl::TBitmap* Surface();

    int width_ = 0;
    int rowHeight_ = 0;
    int rows_ = 0;
    vcl::TColor background_ = vcl::clWhite;
    RowPainter drawRow_;
    std::unique_ptr<vcl::TBitmap> bitmap_;
    std::vector<bool> drawn_;
};

// The six state rows of a button's picture (normal, disabled, down, hovered, hovered and
// down, pressed) over Key, each drawn when the button first shows it: a rounded face of
// Faces[row] where that is not Key, under the glyph that DrawGlyph draws in Inks[row]
// into the row whose top edge is Top.
using TButtonRowColors = std::array<vcl::TColor, 6>;
using TButtonGlyphPainter = std::function<void(vcl::TCanvas* Canvas, int Top, vcl::TColor Ink)>;
std::unique_ptr<StateRowsPicture> MakeButtonStatePicture(int Width, int Height, vcl::TColor Key,
                                                         const TButtonRowColors& Faces, const TButtonRowColors& Inks,
                                                         TButtonGlyphPainter DrawGlyph);

// The balloon hint of the maker's list and tree controls: the class library's balloon
// with the system's tooltip colour as its background.
class TOstCustomHint : public vcl::TCustomHint {
public:
    using vcl::TCustomHint::TCustomHint;
    vcl::TColor BodyColor() const override;
};
