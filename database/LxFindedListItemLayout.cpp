/*
 * Turns a hit's text into highlight flags, wrapped lines and a pixel size, then paints it one
 * character at a time. Measure drives the work: it has BuildFlags fold the text and mark the
 * matched words, joins the optional dots to the folded text, and adds line-start marks to the same
 * flag array. Draw does no wrapping of its own but follows those marks, so it needs a preceding
 * Measure and flags that have not been freed.
 */
#include "LxFindedListItemLayout.h"

#include "OstTextFind.h"
#include "kesLxBase.h"

#include <algorithm>

namespace {

const QString kEllipsis = QStringLiteral("...");

// False for an empty text as well as for one like "*?", while "a*" gives true.
bool HasNonWildcard(const QString& Text)
{
    for (const QChar c : Text) {
        if (c != QLatin1Char('*') && c != QLatin1Char('?'))
            return true;
    }
    return false;
}

} // namespace

// Emptying DisplayText is what makes the next Measure rebuild even at an unchanged width. Width,
// the flags and the two ellipsis settings stay.
void TLxFindedListItemLayout::Reset()
{
    DisplayText.clear();
    ClearSize();
}

void TLxFindedListItemLayout::ClearSize()
{
    LineCount = 0;
    TextWidth = 0;
    TextHeight = 0;
}

void TLxFindedListItemLayout::FreeFlags()
{
    // clear() alone would keep the capacity, so the shrink asks for the memory back. Afterwards
    // DisplayFlag gives 0 everywhere, which means no highlight and no line breaks.
    CharFlags.clear();
    CharFlags.shrink_to_fit();
    FlagCount = 0;
}

void TLxFindedListItemLayout::BuildFlags(const QString& Text, const QString& AllKeywords, QString& Normalised,
                                         win::LCID LocaleId, bool Highlightable, bool IsDeviceHit,
                                         const QStringList* ViewerList, TLxExFindKeywordGroupCollection* Groups)
{
    Normalised = KesToHalfWidthText(Text);
    // Three bytes lead and three trail the text's own flags, leaving room for dots at both ends.
    // Ten characters give a FlagCount of 15 and 16 bytes, with the text at 3 to 12.
    FlagCount = int(Normalised.size()) + 2 * FlagLead - 1;
    CharFlags.assign(size_t(FlagCount + 1), 0);
    if (!Groups || Normalised.isEmpty())
        return;

    const win::WORD flags = OstMakeTextFindFlags(true, true);
    TOstTextFindOptionRec wildcard;
    TOstTextFindOptionRec literal;
    TOstTextFindOptionRec bare;
    OstMakeTextFindOption(u'*', u'?', 0, Groups->Delimiters, wildcard);
    OstMakeTextFindOption(0, 0, 0, Groups->DelimitersNoWild, literal);
    OstMakeTextFindOption(0, 0, 0, QString(), bare);

    TOstTextFindMap map;
    OstAllocTextFindMap(Normalised, map);
    for (int g = 0; g < Groups->GetCount(); ++g) {
        TLxExFindKeywordGroupItem* group = Groups->GetItem(g);
        TLxExFindMarkupWordCollection* words = group->GetMarkupWords();
        const bool listCommand = group->Kind == msksCMD && group->ListMode;
        // This changes the group itself, so the words remain there for later calls. If the list
        // isn't cleared, the new words join those already in it. A 0x7F inside a word stands for a
        // blank, since blanks separate the words.
        if (group->Kind == msksCMD && !AllKeywords.isEmpty()) {
            if (Highlightable || group->WildcardsOnly)
                words->Clear();
            for (const QString& word : AllKeywords.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                words->AddWord(QString(word).replace(QChar(0x7F), QLatin1Char(' ')), true);
        }
        for (int w = 0; w < words->GetCount(); ++w) {
            const TLxExFindMarkupWord* word = words->GetItem(w);
            const bool onlyWildcards = !HasNonWildcard(word->Text);
            if (Highlightable && group->Kind != msksALL && onlyWildcards)
                continue;
            // A word made only of wildcards keeps the literal option, so "*" is looked up as a
            // character instead of as a pattern. Words that aren't Plain are matched without
            // delimiters.
            const TOstTextFindOptionRec* option = &literal;
            if (!word->Plain)
                option = &bare;
            else if (listCommand)
                option = &literal;
            else if (!onlyWildcards)
                option = &wildcard;
            OstTextFindFlagAll(map, word->Text, Normalised, flags, *option, nullptr, LocaleId);
        }
    }
    for (int i = 0; i < Normalised.size() && map.Data; ++i) {
        if (map.Data[i])
            CharFlags[size_t(FlagLead + i)] |= FlagHighlight;
    }
    OstFreeTextFindMap(map);
}

// Unflagged characters in between count too: flags at 5, 6 and 9 return 5 with a Span of 5.
// Subtract FlagLead to get the position in the folded text.
int TLxFindedListItemLayout::FirstFlagged(int& Span) const
{
    Span = 0;
    int first = -1;
    int last = -1;
    for (int i = 0; i < int(CharFlags.size()); ++i) {
        if (CharFlags[size_t(i)] & FlagHighlight) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first >= 0)
        Span = last - first + 1;
    return first;
}

std::uint8_t TLxFindedListItemLayout::DisplayFlag(int Index) const
{
    // With a leading "..." the dots take the three lead bytes, so the flags line up from 0.
    const int at = Index + (LeadingEllipsis ? 0 : FlagLead);
    if (Index < 0 || at >= int(CharFlags.size()))
        return 0;
    return CharFlags[size_t(at)];
}

int TLxFindedListItemLayout::LineHeight(TLxFindedTextCanvas& Canvas, const QString& Line) const
{
    return std::max(Canvas.TextHeight(Line), Canvas.FontHeight());
}

void TLxFindedListItemLayout::Measure(TLxFindedTextCanvas& Canvas, const QString& Text, TLxFindedLayoutSize& Size,
                                      win::LCID LocaleId, bool Highlightable, bool IsDeviceHit, int NewWidth,
                                      const QStringList* ViewerList, TLxExFindKeywordGroupCollection* Groups,
                                      const QString& AllKeywords)
{
    if (Text.isEmpty()) {
        // A change of text, keywords or ellipsis settings at the same width goes unnoticed, so
        // Reset must come first.
        Reset();
    } else if (NewWidth != Width || DisplayText.isEmpty()) {
        Reset();
        Width = NewWidth;
        QString normalised;
        BuildFlags(Text, AllKeywords, normalised, LocaleId, Highlightable, IsDeviceHit, ViewerList, Groups);
        DisplayText = (LeadingEllipsis ? kEllipsis : QString()) + normalised + (TrailingEllipsis ? kEllipsis : QString());
        const int whole = Canvas.TextWidth(DisplayText);
        if (whole <= Width) {
            LineCount = 1;
            TextWidth = whole;
            TextHeight = LineHeight(Canvas, DisplayText) + 2;
        } else {
            const int n = int(DisplayText.size());
            TextHeight = 2;
            int start = 0;
            while (start < n) {
                int end = n; // one past the line's last character
                // Starting at two characters leaves at least one on each line, so the loop
                // advances even when a single character is wider than Width. With 10-pixel
                // characters and a Width of 30, seven characters wrap as 3, 3 and 1.
                for (int len = 2; start + len <= n; ++len) {
                    if (Canvas.TextWidth(DisplayText.mid(start, len)) > Width) {
                        end = start + len - 1;
                        break;
                    }
                }
                const QString line = DisplayText.mid(start, end - start);
                ++LineCount;
                TextWidth = std::max(TextWidth, Canvas.TextWidth(line));
                TextHeight += LineHeight(Canvas, line) + 2;
                if (end < n) {
                    // The same index shift as in DisplayFlag, so that Draw finds the mark at
                    // display position end.
                    const int at = end + (LeadingEllipsis ? 0 : FlagLead);
                    if (at < int(CharFlags.size()))
                        CharFlags[size_t(at)] |= FlagLineStart;
                }
                start = end;
            }
        }
    }
    Size.Width = TextWidth;
    Size.Height = TextHeight;
}

void TLxFindedListItemLayout::Draw(TLxFindedTextCanvas& Canvas, int Left, std::uint32_t HighlightColor,
                                   std::uint32_t NormalColor, int Top) const
{
    // One step serves all lines, taken from the height of the whole text.
    const int lineHeight = std::max(Canvas.TextHeight(DisplayText), Canvas.FontHeight()) + 2;
    int x = Left;
    int y = Top;
    for (int i = 0; i < DisplayText.size(); ++i) {
        const std::uint8_t flag = DisplayFlag(i);
        if (flag & FlagLineStart) {
            x = Left;
            y += lineHeight;
        }
        const QString c = DisplayText.mid(i, 1);
        Canvas.TextOut(x, y, c, (flag & FlagHighlight) ? HighlightColor : NormalColor);
        x += Canvas.TextWidth(c);
    }
}
