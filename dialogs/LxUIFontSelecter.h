#pragma once

// The fonts that suit the user-interface languages in use: the fonts that the language
// list recommends for each language (the preferred fonts), every installed family taken
// once and graded against the best preferred face that is installed, sorted into
// recommended, acceptable and poor lists, and a point size fitted for a face that has
// none of its own.
//
// The installed fonts come through TLxUIFontMetrics, so that the grading can be tried on
// fonts of one's own making; the screen's are the font database's families:
//   - a family that scales smoothly counts as TrueType (font type 4), others as raster;
//   - a family that writes nothing but symbols has the symbol charset (2); any other has
//     charset 0 when it writes the main language's script, else 1;
//   - the metrics are those of the family at the reference size: height, ascent and
//     descent, internal leading (height less the pixel size), external leading (the
//     font's leading), average and maximum character width, weight on the 100..900 scale;
//   - the number of screen fonts is the number of families.

#include "OstListUtl.h"

#include "VclGraphics.h"

#include "WinTypes.h"

#include <QString>

#include <functional>
#include <memory>

namespace vcl {
class TFont;
class TStrings;
} // namespace vcl

constexpr int LxTrueTypeFontType = 4;
constexpr win::BYTE LxSymbolCharset = 2;

// What the enumeration reports of a face, in pixels.
struct TLxUIFontTextMetric {
    int Height = 0;
    int Ascent = 0;
    int Descent = 0;
    int InternalLeading = 0;
    int ExternalLeading = 0;
    int AveCharWidth = 0;
    int MaxCharWidth = 0;
    int Weight = 400;
    win::BYTE CharSet = 0;
};

struct TLxUIFontLogFont {
    QString FaceName;
    int Height = 0;
    int Weight = 400;
    win::BYTE CharSet = 0;
};

using TLxUIFontFaceEvent = std::function<void(const QString& FaceName, int FontType, const TLxUIFontTextMetric& Metric,
                                              const TLxUIFontLogFont& LogFont)>;

// The installed fonts.
class TLxUIFontMetrics {
public:
    virtual ~TLxUIFontMetrics() = default;
    virtual int ScreenFontCount() = 0;
    // Every face in the system's order with its metrics at Size points; the charset as
    // for the language LangId.
    virtual void EnumFaces(win::DWORD LangId, int Size, const TLxUIFontFaceEvent& Face) = 0;
    // The extent of Text in the face at Size points.
    virtual vcl::TSize TextExtent(const QString& Name, int Size, win::BYTE Charset, const QString& Text) = 0;
};

// The screen's fonts; the extents are measured on a bitmap of 400 x 30 pixels.
std::unique_ptr<TLxUIFontMetrics> KesCreateScreenFontMetrics();

// One preferred font. Kind 0 main language, 1 second language, 2 another language.
class TLxUIFontLanguageItem : public TObject {
public:
    win::BYTE Kind = 2;
    QString FontName;
    int Size = 0;
    win::BYTE Charset = 1;
    int Preference = 0;
};

class TLxUIFontLanguageCollection : public TOstObjectCollection {
public:
    void Clear() override;
    TLxUIFontLanguageItem* GetItem(int Index) const { return ItemAs<TLxUIFontLanguageItem>(Index); }
    // The first of that name, without regard to case; null when none.
    TLxUIFontLanguageItem* FindByName(const QString& Name) const;
    // Numbered 1, 2, 3 ... per kind 0 and 1; kind 2 takes the largest number.
    TLxUIFontLanguageItem* AddFont(win::BYTE Kind, const QString& Name, win::BYTE Charset, int Size);

private:
    int FMainCount = 0;
    int FSecondCount = 0;
};

class TLxUIFontSelecterCollection;

// One installed face.
class TLxUIFontSelecterItem : public TObject {
public:
    TLxUIFontSelecterCollection* Collection = nullptr;
    TLxUIFontLanguageItem* Preferred = nullptr;
    QString FaceName;
    win::BYTE Kind = 2;
    // 0 until fitted.
    int Size = 0;
    win::BYTE Charset = 0;
    TLxUIFontLogFont LogFont;
    TLxUIFontTextMetric TextMetric;
    // The sample's extent; 0, 0 until measured.
    int SampleWidth = 0;
    int SampleHeight = 0;
};

class TLxUIFontSelecterCollection : public TOstObjectCollection {
public:
    TLxUIFontSelecterCollection() { SetCapacity(500); }
    void Clear() override;
    TLxUIFontSelecterItem* GetItem(int Index) const { return ItemAs<TLxUIFontSelecterItem>(Index); }
    TLxUIFontSelecterItem* AddCandidate(TLxUIFontLanguageItem* Preferred, const QString& Name, int FontType,
                                        const TLxUIFontTextMetric& TextMetric, const TLxUIFontLogFont& LogFont);
    // The best preferred candidate; null after Clear.
    TLxUIFontSelecterItem* Best = nullptr;
};

// A grade list; it does not own its candidates.
class TLxUIFontSelecterRefCollection : public TOstObjectCollection {
public:
    TLxUIFontSelecterRefCollection()
    {
        OwnsObjects = false;
        SetCapacity(500);
    }
    TLxUIFontSelecterItem* GetItem(int Index) const { return ItemAs<TLxUIFontSelecterItem>(Index); }
};

class TLxUIFontSelecter : public TObject {
public:
    explicit TLxUIFontSelecter(std::unique_ptr<TLxUIFontMetrics> Metrics = nullptr);
    ~TLxUIFontSelecter() override;

    // Starts a new search: the texts and no preferred fonts, candidates or grades.
    void SetSampleTexts(const QString& Text1, const QString& Text2);
    void GetSampleText(QString& Text) const;
    // Names and Sizes are ";"-separated in step, Charsets too (hexadecimal, 1 for one that
    // does not parse; a missing one repeats the one before). A missing or bad size keeps
    // the size before; a name counts once there is a size above 0. The number added.
    int AddPreferredFonts(win::BYTE Kind, const QString& Names, const QString& Charsets, const QString& Sizes);
    // The number of recommended and acceptable faces.
    int Run();
    // The names of List's candidates, sorted without regard to case, with the candidates
    // as objects; the number added.
    int FillStrings(vcl::TStrings* Strings, TLxUIFontSelecterRefCollection* List);
    // Fits a size for a candidate without one first.
    void ApplyToFont(TLxUIFontSelecterItem* Candidate, vcl::TFont* Font);
    // 0 recommended, 1 acceptable, 2 poor, 3 rejected.
    win::BYTE Grade(const TLxUIFontSelecterItem* Best, const TLxUIFontSelecterItem* Candidate) const;
    int FitSize(TLxUIFontSelecterItem* Candidate);
    void SetMeasureFont(const QString& Name, int Size, win::BYTE Charset);
    void ReportProgress(const QString& FaceName);

    int GetScreenFontCount() const { return FMetrics->ScreenFontCount(); }
    TLxUIFontLanguageCollection* GetPreferredFonts() const { return FPreferred.get(); }
    TLxUIFontSelecterCollection* GetCandidates() const { return FCandidates.get(); }
    TLxUIFontSelecterRefCollection* GetRecommended() const { return FRecommended.get(); }
    TLxUIFontSelecterRefCollection* GetAcceptable() const { return FAcceptable.get(); }
    TLxUIFontSelecterRefCollection* GetPoor() const { return FPoor.get(); }
    const QString& GetReferenceName() const { return FReferenceName; }
    int GetReferenceSize() const { return FReferenceSize; }
    win::BYTE GetReferenceCharset() const { return FReferenceCharset; }

    // The main language, whose script decides a face's charset.
    win::DWORD LanguageId = 0x0009;
    std::function<void(TLxUIFontSelecter* Sender, const QString& FaceName, int Max, int Position)> OnProgress;

private:
    // The sample's extent in the measuring font.
    vcl::TSize MeasureSample();
    void Measure(TLxUIFontSelecterItem* Candidate, int Size, win::BYTE Charset);

    std::unique_ptr<TLxUIFontMetrics> FMetrics;
    std::unique_ptr<TLxUIFontLanguageCollection> FPreferred;
    std::unique_ptr<TLxUIFontSelecterCollection> FCandidates;
    std::unique_ptr<TLxUIFontSelecterRefCollection> FRecommended;
    std::unique_ptr<TLxUIFontSelecterRefCollection> FAcceptable;
    std::unique_ptr<TLxUIFontSelecterRefCollection> FPoor;
    QString FMeasureName;
    int FMeasureSize = 0;
    win::BYTE FMeasureCharset = 0;
    QString FSampleText1;
    QString FSampleText2;
    QString FReferenceName;
    int FReferenceSize = 0;
    win::BYTE FReferenceCharset = 0;
    int FProgressPosition = 0;
    int FProgressMax = 0;
};
