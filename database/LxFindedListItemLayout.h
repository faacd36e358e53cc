#pragma once

// The drawing layout of one search hit's text: which characters show a matched word in
// the highlight colour, where the text wraps at the list's width, and the size it needs.
// The hit makes it on first use; the search pane measures and draws through it.

#include "LxExFindKeywordGroupCollection.h"

#include "WinLocale.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// What the layout needs of a canvas: the size of a text in its font and drawing text.
// The search pane hands its list's canvas; tests hand fixed metrics.
class TLxFindedTextCanvas {
public:
    virtual ~TLxFindedTextCanvas() = default;
    virtual int TextWidth(const QString& Text) = 0;
    virtual int TextHeight(const QString& Text) = 0;
    virtual int FontHeight() = 0;
    virtual void TextOut(int X, int Y, const QString& Text, std::uint32_t Color) = 0;
};

struct TLxFindedLayoutSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

class TLxFindedListItemLayout {
public:
    // Bit 0 of a character flag: highlighted; bit 1: a line starts at this character.
    static constexpr std::uint8_t FlagHighlight = 1;
    static constexpr std::uint8_t FlagLineStart = 2;
    // The flags of the normalised text start at this index; the three bytes before it
    // stand for a leading "...".
    static constexpr int FlagLead = 3;

    void Reset();
    void ClearSize();
    void FreeFlags();
    // Flags every markup word of every group in the text folded to half width (Normalised).
    // A command group first takes the words of AllKeywords as its markup words.
    void BuildFlags(const QString& Text, const QString& AllKeywords, QString& Normalised, win::LCID LocaleId,
                    bool Highlightable, bool IsDeviceHit, const QStringList* ViewerList,
                    TLxExFindKeywordGroupCollection* Groups);
    // The flag index of the first highlighted character, -1 when none; Span runs from it
    // to the last one, both included.
    int FirstFlagged(int& Span) const;
    // Rebuilds the layout when Width changed or nothing was laid out yet; an empty Text
    // only resets it.
    void Measure(TLxFindedTextCanvas& Canvas, const QString& Text, TLxFindedLayoutSize& Size, win::LCID LocaleId,
                 bool Highlightable, bool IsDeviceHit, int Width, const QStringList* ViewerList,
                 TLxExFindKeywordGroupCollection* Groups, const QString& AllKeywords);
    void Draw(TLxFindedTextCanvas& Canvas, int Left, std::uint32_t HighlightColor, std::uint32_t NormalColor,
              int Top) const;

    // The flag of DisplayText's character at Index (0-based); 0 outside the flags.
    std::uint8_t DisplayFlag(int Index) const;

    std::int32_t Width = 0;
    QString DisplayText;
    std::int32_t FlagCount = 0;
    std::vector<std::uint8_t> CharFlags; // FlagCount + 1 bytes
    win::BYTE LeadingEllipsis = 0;
    win::BYTE TrailingEllipsis = 0;
    std::int32_t LineCount = 0;
    std::int32_t TextWidth = 0;
    std::int32_t TextHeight = 0;

private:
    int LineHeight(TLxFindedTextCanvas& Canvas, const QString& Line) const;
};
