#pragma once

// The graphic label TLxGraphicLabel: a word-wrapping label that draws a small picture in
// its lines wherever its picture text ("{%PIC%}" unless set) stands in the caption. The
// line layout is a collection of its own, laid out anew on every paint; what it measures
// with is a function, so that the layout can be followed without a canvas.

#include "OstListUtl.h"

#include "VclControls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include <QString>

#include <functional>
#include <memory>

class TLxGraphicLabelLineCollection;

// The extent of a text piece (no picture text in it).
using TLxGraphicLabelMeasure = std::function<vcl::TSize(const QString& Text)>;

class TLxGraphicLabelLineItem : public TObject {
public:
    TLxGraphicLabelLineCollection* Collection = nullptr;
    // The line's text, with the picture text where each picture goes.
    QString Text;
    int Width = 0;
    int Height = 0;
    int PictureCount = 0;
};

class TLxGraphicLabelLineCollection : public TOstObjectCollection {
public:
    TLxGraphicLabelLineCollection();
    ~TLxGraphicLabelLineCollection() override;

    vcl::TAlignment GetAlignment() const { return vcl::TAlignment(FAlignment); }
    void SetAlignment(vcl::TAlignment Value);
    bool GetEnabled() const { return FEnabled != 0; }
    void SetEnabled(bool Value);
    vcl::TTextLayout GetLayout() const { return vcl::TTextLayout(FLayout); }
    void SetLayout(vcl::TTextLayout Value);
    int GetLineHeight() const { return FLineHeight; }
    void SetLineHeight(int Value);
    vcl::TPicture* GetPicture() const { return FPicture.get(); }
    const QString& GetPictureText() const { return FPictureText; }
    void SetPictureText(const QString& Value);
    bool GetWordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    int GetLayoutWidth() const { return FLayoutWidth; }
    int GetTotalHeight() const { return FTotalHeight; }
    int GetPictureAdvance() const { return FPictureAdvance; }
    int GetPictureHeight() const { return FPictureHeight; }
    TLxGraphicLabelLineItem* GetLine(int Index) const { return ItemAs<TLxGraphicLabelLineItem>(Index); }

    // The lines of Text for the width Width.
    void Layout(const QString& Text, int Width, const TLxGraphicLabelMeasure& Measure);
    // Lays Text out for Rect's width and draws it there; Rect becomes what was drawn.
    void LayoutAndDraw(vcl::TCanvas* Canvas, const QString& Text, vcl::TRect& Rect);
    // Appends the lines of one paragraph; the widest line and the sum of the heights.
    void LayoutParagraph(const QString& Paragraph, const TLxGraphicLabelMeasure& Measure, bool WordWrap,
                         int Available, int& MaxWidth, int& Height);
    // Head: what of Text fits into Available (at least one character, broken after a
    // blank in its last third when it had to be cut); Text keeps the rest.
    static void FitText(QString& Text, const TLxGraphicLabelMeasure& Measure, QString& Head, int Available);
    int LineHeightFor(const QString& Text, bool HasPicture, const TLxGraphicLabelMeasure& Measure) const;
    TLxGraphicLabelLineItem* AddLine(const QString& Text, int Width, int Height, int PictureCount);
    // After the picture changed and its metrics were taken.
    std::function<void()> OnPictureChanged;

private:
    void PictureChanged();
    // Draws one line centred on Y from X; the rectangle drawn.
    vcl::TRect DrawLine(vcl::TCanvas* Canvas, const TLxGraphicLabelLineItem* Line, int X, int Y);

    win::BYTE FAlignment = vcl::taLeftJustify;
    win::BYTE FEnabled = 1;
    win::BYTE FLayout = vcl::tlTop;
    int FLineHeight = 20;
    std::unique_ptr<vcl::TPicture> FPicture;
    QString FPictureText = QStringLiteral("{%PIC%}");
    bool FWordWrap = true;
    int FLayoutWidth = 0;
    int FTotalHeight = 0;
    int FPictureAdvance = 0;
    int FPictureHeight = 0;
    int FPictureTextLength = 7;
};

class TLxGraphicLabel : public vcl::TGraphicControl {
public:
    explicit TLxGraphicLabel(vcl::TComponent* AOwner);
    ~TLxGraphicLabel() override;

    vcl::TAlignment GetAlignment() const { return FLines->GetAlignment(); }
    void SetAlignment(vcl::TAlignment Value);
    vcl::TTextLayout GetLayout() const { return FLines->GetLayout(); }
    void SetLayout(vcl::TTextLayout Value);
    int GetLineHeight() const { return FLines->GetLineHeight(); }
    void SetLineHeight(int Value);
    vcl::TPicture* Picture() const { return FLines->GetPicture(); }
    const QString& GetPictureText() const { return FLines->GetPictureText(); }
    void SetPictureText(const QString& Value);
    bool GetTransparent() const;
    void SetTransparent(bool Value);
    bool GetWordWrap() const { return FLines->GetWordWrap(); }
    void SetWordWrap(bool Value);
    TLxGraphicLabelLineCollection* GetLines() const { return FLines.get(); }

    // Drops the line layout and repaints.
    void LayoutChanged();

protected:
    void Paint() override;
    void Resize() override;
    void CMTextChanged(vcl::TMessage& Message) override;
    void CMFontChanged(vcl::TMessage& Message) override;
    void CMColorChanged(vcl::TMessage& Message) override;
    void CMEnabledChanged(vcl::TMessage& Message) override;
    void CMVisibleChanged(vcl::TMessage& Message) override;

private:
    std::unique_ptr<TLxGraphicLabelLineCollection> FLines;
};
