#pragma once

// The language-name control of the language setup's list: each language's name in its
// own script drawn from a picture strip, one row per language, with a strip for screens
// of 96 and one for 192 pixels per inch. The strips are drawn here from the names, in
// the fonts that can show them, when the control learns the screen's resolution.

#include "VclGraphics.h"

#include "WinTypes.h"

#include <QImage>
#include <QList>
#include <QString>

// The screen resolution for which the control picks its strip; the images are made anew
// when it changes.
class TLxCustomLangControl {
public:
    virtual ~TLxCustomLangControl() = default;
    void SetPixelsPerInch(int PixelsPerInch);
    int GetPixelsPerInch() const { return FPixelsPerInch; }

protected:
    virtual void BuildImages() = 0;
    // 192 on screens of 144 pixels per inch or more, else 96.
    int StripResolution() const { return FPixelsPerInch >= 144 ? 192 : 96; }

private:
    int FPixelsPerInch = 96;
};

class TLxLangComboBoxControl : public TLxCustomLangControl {
public:
    TLxLangComboBoxControl();

    // The height of an entry at the screen's resolution, the list's row height.
    int ItemHeight() const;
    // Index: the language's row in the strip, -1 for a name drawn as text.
    void AddItem(const QString& Text, int Index, win::DWORD LangId);
    int Count() const { return int(FItems.size()); }
    // The entry of LangId in Rect: its picture in TextColor on Background, or its text 8
    // pixels from the left, centred vertically.
    void DrawLanguage(win::DWORD LangId, vcl::TCanvas* Canvas, vcl::TColor Background, vcl::TColor TextColor,
                      const vcl::TRect& Rect);
    // The strip in use (one row per pictured entry), for a look at it.
    const QImage& Strip() const { return FStrip; }

protected:
    void BuildImages() override;

private:
    struct Item {
        QString Text;
        int Index = -1;
        win::DWORD LangId = 0;
    };
    int RowHeight() const;
    QList<Item> FItems;
    QImage FStrip;
};
