/*
 * Sorts the installed fonts into recommended, acceptable and poor ones for a user interface
 * language, by comparing them with a list of preferred fonts. SetSampleTexts resets everything,
 * AddPreferredFonts fills the preferences, and Run then enumerates the faces, grades them and
 * fills the three lists. FillStrings offers a list to the user, and ApplyToFont sets up the chosen
 * font, working out its size only then if no preference gave one. Candidates point to preferred
 * entries and the grade lists point to candidates, so they are emptied in that dependent order.
 * Screen access goes through TLxUIFontMetrics, which the caller can replace.
 */
#include "LxUIFontSelecter.h"

#include "VclClasses.h"
#include "VclGraphics.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// The script a language is written in.
QFontDatabase::WritingSystem WritingSystemOf(win::DWORD LangId)
{
    // The low ten bits hold the primary language: 0x0411 & 0x3FF is 0x11, Japanese. Chinese needs
    // the full 16 bits, because the script depends on the region: 0x0404 is traditional, 0x0804
    // falls to simplified.
    switch (LangId & 0x3FF) {
    case 0x11: return QFontDatabase::Japanese;
    case 0x12: return QFontDatabase::Korean;
    case 0x04:
        // Chinese: Taiwan, Hong Kong, Macao and the traditional script; else simplified.
        switch (LangId & 0xFFFF) {
        case 0x0404:
        case 0x0C04:
        case 0x1404:
        case 0x7C04: return QFontDatabase::TraditionalChinese;
        default: return QFontDatabase::SimplifiedChinese;
        }
    default: return QFontDatabase::Latin;
    }
}

// Measures through Qt's font database. Faces are reported one per family, with metrics at the
// requested size.
class ScreenFontMetrics : public TLxUIFontMetrics {
public:
    int ScreenFontCount() override { return int(QFontDatabase::families().size()); }

    void EnumFaces(win::DWORD LangId, int Size, const TLxUIFontFaceEvent& Face) override
    {
        const QFontDatabase::WritingSystem script = WritingSystemOf(LangId);
        for (const QString& family : QFontDatabase::families()) {
            const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
            // 0 says the family covers the language's script, 1 that it does not. Grade later
            // compares this value with the reference charset for faces without a preference.
            win::BYTE charset = systems.contains(script) ? 0 : 1;
            // Only a family with Symbol as its sole writing system counts as a symbol font; Run
            // drops those.
            if (systems.size() == 1 && systems.first() == QFontDatabase::Symbol)
                charset = LxSymbolCharset;
            vcl::TFont font;
            font.SetName(family);
            font.SetSize(Size);
            const QFont qfont = font.ToQFont();
            const QFontMetrics metrics(qfont);
            TLxUIFontTextMetric tm;
            tm.Height = metrics.height();
            tm.Ascent = metrics.ascent();
            tm.Descent = metrics.descent();
            // Clamped so that a font whose line is lower than its pixel size reports no negative
            // leading.
            tm.InternalLeading = std::max(0, metrics.height() - qfont.pixelSize());
            tm.ExternalLeading = metrics.leading();
            tm.AveCharWidth = metrics.averageCharWidth();
            tm.MaxCharWidth = metrics.maxWidth();
            tm.Weight = std::clamp(QFontInfo(qfont).weight(), 100, 900);
            tm.CharSet = charset;
            TLxUIFontLogFont lf;
            lf.FaceName = family;
            // A negative height follows the Windows LOGFONT convention: it gives the character
            // height without the internal leading.
            lf.Height = -qfont.pixelSize();
            lf.Weight = tm.Weight;
            lf.CharSet = charset;
            // A family that does not scale smoothly is reported with type 1; Run accepts only
            // LxTrueTypeFontType.
            Face(family, QFontDatabase::isSmoothlyScalable(family) ? LxTrueTypeFontType : 1, tm, lf);
        }
    }

    vcl::TSize TextExtent(const QString& Name, int Size, win::BYTE Charset, const QString& Text) override
    {
        // The bitmap only lends its canvas, and nothing is drawn on it. The canvas font persists
        // between calls, so style, name, charset and size are set each time.
        vcl::TCanvas* canvas = FBitmap.GetCanvas();
        vcl::TFont* font = canvas->GetFont();
        font->SetStyle({});
        font->SetName(Name);
        font->SetCharset(Charset);
        font->SetSize(Size);
        return canvas->TextExtent(Text);
    }

private:
    vcl::TBitmap FBitmap{400, 30};
};

// The element Index of a ";"-separated list, trimmed.
QString ListElement(const QStringList& List, int Index)
{
    // An index past the end gives an empty string, so the lists of names, sizes and charsets may
    // differ in length.
    return Index < List.size() ? List[Index].trimmed() : QString();
}

} // namespace

std::unique_ptr<TLxUIFontMetrics> KesCreateScreenFontMetrics()
{
    return std::make_unique<ScreenFontMetrics>();
}

// ---------------------------------------------------------------------------------------
// Preferred fonts

void TLxUIFontLanguageCollection::Clear()
{
    // The counters restart with the list, so the next font added of kind 0 or 1 has preference 1
    // again.
    TOstObjectCollection::Clear();
    FMainCount = 0;
    FSecondCount = 0;
}

// Ignores case and returns the first match, so a font entered twice is represented by its earlier
// entry.
TLxUIFontLanguageItem* TLxUIFontLanguageCollection::FindByName(const QString& Name) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->FontName.compare(Name, Qt::CaseInsensitive) == 0)
            return GetItem(i);
    return nullptr;
}

TLxUIFontLanguageItem* TLxUIFontLanguageCollection::AddFont(win::BYTE Kind, const QString& Name, win::BYTE Charset,
                                                            int Size)
{
    auto* item = new TLxUIFontLanguageItem;
    item->Kind = Kind;
    item->FontName = Name;
    item->Charset = Charset;
    item->Size = Size;
    // Kinds 0 and 1 are numbered separately from 1 in the order added, a lower number being
    // preferred. Any other kind gets INT_MAX and ranks last.
    item->Preference = Kind == 0 ? ++FMainCount : Kind == 1 ? ++FSecondCount : INT_MAX;
    Add(item);
    return item;
}

// ---------------------------------------------------------------------------------------
// Candidates

void TLxUIFontSelecterCollection::Clear()
{
    // Best points to one of the items, so it is reset before they go.
    Best = nullptr;
    TOstObjectCollection::Clear();
}

// Preferred may be null. Such a face gets kind 2 and size 0, which marks the size as still to be
// found by ApplyToFont, and it can never become Best.
TLxUIFontSelecterItem* TLxUIFontSelecterCollection::AddCandidate(TLxUIFontLanguageItem* Preferred,
                                                                 const QString& Name, int FontType,
                                                                 const TLxUIFontTextMetric& TextMetric,
                                                                 const TLxUIFontLogFont& LogFont)
{
    (void)FontType;
    auto* item = new TLxUIFontSelecterItem;
    item->Collection = this;
    item->Preferred = Preferred;
    item->FaceName = Name;
    item->Kind = Preferred ? Preferred->Kind : 2;
    item->Size = Preferred ? Preferred->Size : 0;
    item->Charset = Preferred ? Preferred->Charset : TextMetric.CharSet;
    item->TextMetric = TextMetric;
    item->LogFont = LogFont;
    Add(item);
    if (Preferred) {
        const TLxUIFontLanguageItem* best = Best ? Best->Preferred : nullptr;
        if (!best || (Preferred->Kind == 0 && best->Kind != 0) || Preferred->Preference < best->Preference)
            Best = item;
    }
    return item;
}

// ---------------------------------------------------------------------------------------
// The selector

TLxUIFontSelecter::TLxUIFontSelecter(std::unique_ptr<TLxUIFontMetrics> Metrics)
    : FMetrics(Metrics ? std::move(Metrics) : KesCreateScreenFontMetrics()),
      FPreferred(std::make_unique<TLxUIFontLanguageCollection>()),
      FCandidates(std::make_unique<TLxUIFontSelecterCollection>()),
      FRecommended(std::make_unique<TLxUIFontSelecterRefCollection>()),
      FAcceptable(std::make_unique<TLxUIFontSelecterRefCollection>()),
      FPoor(std::make_unique<TLxUIFontSelecterRefCollection>())
{
}

// Emptying the lists in the body comes before any member is destroyed, so it does not depend on
// the order in which the members are declared.
TLxUIFontSelecter::~TLxUIFontSelecter()
{
    // The grade lists point into the candidates.
    FRecommended->Clear();
    FAcceptable->Clear();
    FPoor->Clear();
}

// This also discards the preferred fonts, so it has to come before AddPreferredFonts. The clearing
// runs from the lists that point to items towards the items pointed to.
void TLxUIFontSelecter::SetSampleTexts(const QString& Text1, const QString& Text2)
{
    FSampleText1 = Text1;
    FSampleText2 = Text2;
    FRecommended->Clear();
    FAcceptable->Clear();
    FPoor->Clear();
    FCandidates->Clear();
    FPreferred->Clear();
}

void TLxUIFontSelecter::GetSampleText(QString& Text) const
{
    // Trimming removes the joining space when a text is empty. The fixed characters are added
    // after that, so the sample is never empty.
    Text = QString(FSampleText1 + u' ' + FSampleText2).trimmed() + QStringLiteral("ABCILMWabgilmw128<>[○●・],.:;|!$()-=_?*+^\\");
}

// Reads three lists in step and returns the number of fonts added. A missing or unreadable size
// repeats the last one read. Names "A;B;;C" with sizes "9;;10" and charsets "80" give A and B size
// 9 and C size 10, all with charset 0x80.
int TLxUIFontSelecter::AddPreferredFonts(win::BYTE Kind, const QString& Names, const QString& Charsets,
                                         const QString& Sizes)
{
    const QString names = Names.trimmed();
    const QString sizes = Sizes.trimmed();
    if (names.isEmpty() || sizes.isEmpty())
        return 0;
    const QStringList nameList = names.split(u';');
    const QStringList sizeList = sizes.split(u';');
    const QStringList charsetList = Charsets.trimmed().split(u';');
    int size = 0;
    // Charsets are hexadecimal. An entry that is unreadable or above 0xFF becomes 1, while
    // positions past the end of the list keep the last charset. An empty list still splits into
    // one empty entry, so every font then gets 1.
    win::BYTE charset = 1;
    int added = 0;
    for (int i = 0; i < nameList.size(); ++i) {
        bool ok = false;
        const QString sizeText = ListElement(sizeList, i);
        const int value = sizeText.toInt(&ok);
        if (!sizeText.isEmpty() && ok)
            size = value;
        if (i < charsetList.size()) {
            const uint parsed = ListElement(charsetList, i).toUInt(&ok, 16);
            charset = ok && parsed <= 0xFF ? win::BYTE(parsed) : 1;
        }
        const QString name = nameList[i].trimmed();
        // The size and charset at this position have already been taken over, so a skipped name
        // still affects the ones after it.
        if (name.isEmpty() || size <= 0)
            continue;
        FPreferred->AddFont(Kind, name, charset, size);
        ++added;
    }
    return added;
}

// Sets the state that MeasureSample reads; each measurement needs its own call first, since
// Measure and FitSize both overwrite it.
void TLxUIFontSelecter::SetMeasureFont(const QString& Name, int Size, win::BYTE Charset)
{
    FMeasureName = Name;
    FMeasureSize = Size;
    FMeasureCharset = Charset;
}

vcl::TSize TLxUIFontSelecter::MeasureSample()
{
    QString text;
    GetSampleText(text);
    return FMetrics->TextExtent(FMeasureName, FMeasureSize, FMeasureCharset, text);
}

void TLxUIFontSelecter::Measure(TLxUIFontSelecterItem* Candidate, int Size, win::BYTE Charset)
{
    SetMeasureFont(Candidate->FaceName, Size, Charset);
    const vcl::TSize extent = MeasureSample();
    Candidate->SampleWidth = extent.cx;
    Candidate->SampleHeight = extent.cy;
}

void TLxUIFontSelecter::ReportProgress(const QString& FaceName)
{
    if (!OnProgress)
        return;
    // The position moves only while a handler is set. If it passes the maximum, the maximum grows
    // by half: position 11 over a maximum of 10 gives 11 + 5 = 16, so the handler never sees a
    // position beyond the maximum.
    ++FProgressPosition;
    if (FProgressMax < FProgressPosition)
        FProgressMax = FProgressPosition + FProgressPosition / 2;
    OnProgress(this, FaceName, FProgressMax, FProgressPosition);
}

// Returns the number of recommended and acceptable fonts, poor ones not counted. Without a
// preferred font of kind 0 there is nothing to compare with, so it returns 0 and leaves all lists
// empty.
int TLxUIFontSelecter::Run()
{
    FRecommended->Clear();
    FAcceptable->Clear();
    FPoor->Clear();
    FCandidates->Clear();
    const TLxUIFontLanguageItem* reference = nullptr;
    // The scan does not stop at a match, so the last entry of kind 0 supplies the reference name,
    // size and charset.
    for (int i = 0; i < FPreferred->GetCount(); ++i)
        if (FPreferred->GetItem(i)->Kind == 0)
            reference = FPreferred->GetItem(i);
    if (!reference)
        return 0;
    FReferenceName = reference->FontName;
    FReferenceSize = reference->Size;
    FReferenceCharset = reference->Charset;

    FProgressPosition = 0;
    FProgressMax = FMetrics->ScreenFontCount();
    QString lastAccepted;
    FMetrics->EnumFaces(LanguageId, FReferenceSize,
                        [&](const QString& Name, int FontType, const TLxUIFontTextMetric& Metric,
                            const TLxUIFontLogFont& LogFont) {
                            // Leaves out symbol fonts, fonts of another type, names starting with
                            // "@" (the vertical variants on Windows) and a face that repeats the
                            // last accepted one. Only neighbouring repeats are caught.
                            if (Metric.CharSet == LxSymbolCharset || FontType != LxTrueTypeFontType ||
                                Name.startsWith(u'@') || Name.compare(lastAccepted, Qt::CaseInsensitive) == 0)
                                return;
                            lastAccepted = Name;
                            ReportProgress(Name);
                            FCandidates->AddCandidate(FPreferred->FindByName(Name), Name, FontType, Metric, LogFont);
                        });
    // One below the maximum, so the increment in ReportProgress lands exactly on it and the last
    // report shows completion with an empty name.
    FProgressPosition = FProgressMax - 1;
    ReportProgress(QString());

    if (FCandidates->GetCount() == 0)
        return 0;
    TLxUIFontSelecterItem* best = FCandidates->Best;
    if (best)
        Measure(best, best->Size, best->Charset);
    for (int i = 0; i < FCandidates->GetCount(); ++i) {
        TLxUIFontSelecterItem* candidate = FCandidates->GetItem(i);
        // Stays at poor when the face has no preference and no preferred font was found to compare
        // it with.
        win::BYTE grade = 2;
        if (candidate->Preferred && candidate->Size > 0) {
            // A preferred font is graded by its kind alone, whatever its metrics. It is measured
            // with the reference charset, as FitSize does, so that extents are comparable.
            grade = std::min<win::BYTE>(candidate->Kind, 2);
            Measure(candidate, candidate->Size, FReferenceCharset);
        } else if (best) {
            grade = Grade(best, candidate);
        }
        switch (grade) {
        case 0: FRecommended->Add(candidate); break;
        case 1: FAcceptable->Add(candidate); break;
        case 2: FPoor->Add(candidate); break;
        // Grade 3 goes into no list, yet the candidate stays in FCandidates.
        default: break;
        }
    }
    return FRecommended->GetCount() + FAcceptable->GetCount();
}

// Compares a face with the best preferred one and lets the largest difference decide, testing the
// widest limits first. A height that differs by 4 gives 1, by 6 gives 2 and by 11 gives 3, if
// nothing else differs more. Maximum width is judged apart with wider limits.
win::BYTE TLxUIFontSelecter::Grade(const TLxUIFontSelecterItem* Best, const TLxUIFontSelecterItem* C) const
{
    const TLxUIFontTextMetric& b = Best->TextMetric;
    const TLxUIFontTextMetric& c = C->TextMetric;
    const int height = std::abs(b.Height - c.Height);
    const int weight = std::abs(b.Weight - c.Weight);
    const int ascent = std::abs(b.Ascent - c.Ascent);
    const int descent = std::abs(b.Descent - c.Descent);
    const int internal = std::abs(b.InternalLeading - c.InternalLeading);
    const int external = std::abs(b.ExternalLeading - c.ExternalLeading);
    const int average = std::abs(b.AveCharWidth - c.AveCharWidth);
    const int maximum = std::abs(b.MaxCharWidth - c.MaxCharWidth);
    const int lines = std::max({height, ascent, descent, internal, external, average});
    if (lines > 10 || weight > 500 || maximum > 500)
        return 3;
    if (lines > 5 || weight > 50 || maximum > 50)
        return 2;
    if (C->Charset != FReferenceCharset || lines > 3 || weight > 10 || maximum > 20)
        return 1;
    return 0;
}

// Looks for the size at which the face's sample comes close to that of the best preferred font,
// growing or shrinking from the reference size. Returns the reference size when there is nothing
// to compare or no usable size is found. Every trial overwrites the measuring font.
int TLxUIFontSelecter::FitSize(TLxUIFontSelecterItem* C)
{
    const TLxUIFontSelecterItem* best = FCandidates->Best;
    if (!C || !best)
        return FReferenceSize;
    // The extent to reach is that of the best preferred face, the one extent measured.
    const int targetWidth = best->SampleWidth;
    const int targetHeight = best->SampleHeight;
    const auto measure = [&](int Size) {
        SetMeasureFont(C->FaceName, Size, FReferenceCharset);
        return MeasureSample();
    };
    vcl::TSize extent = measure(FReferenceSize);
    int w = extent.cx, h = extent.cy;
    int keptHeight = h;
    int size = FReferenceSize;
    if (h < targetHeight && h < 20) {
        int w0 = w, h0 = h, same = 0;
        // Each pass measures two sizes up but advances size by one, so from the second pass on
        // keptHeight belongs to size. From 9, the first pass measures 11 and sets 10; the second
        // keeps the height of 11, measures 12 and sets 11.
        while (size > 0 && h < targetHeight && h < 20) {
            w0 = w;
            h0 = h;
            keptHeight = h0;
            extent = measure(size + 2);
            ++size;
            same = extent.cy != h ? 0 : same + 1;
            w = extent.cx;
            h = extent.cy;
            // Four equal heights in a row end the search, as the font no longer responds to the
            // size.
            if (same > 3)
                break;
        }
        // Back to the extent before the last step, which is the one the shrinking test below must
        // judge.
        w = w0;
        h = h0;
    }
    // The width may exceed the target by a fifth, the height not at all.
    const int limit = int(targetWidth * 1.2);
    if ((w > limit || h > targetHeight) && h > 14) {
        size = FReferenceSize;
        int same = 0;
        while ((w > limit || h > targetHeight) && h > 14) {
            keptHeight = h;
            const int next = size - 1;
            // Shrinking stops three sizes below the reference and never goes to 8 or less; size 0
            // then selects the reference size at the end. From 12 it can reach 9, from 9 nothing.
            if (next <= FReferenceSize - 4 || next <= 8) {
                size = 0;
                break;
            }
            extent = measure(size - 2);
            size = next;
            same = extent.cy != h ? 0 : same + 1;
            w = extent.cx;
            h = extent.cy;
            if (same > 3)
                break;
        }
    }
    // Only a sample height of 15 to 19 pixels is accepted for a size other than the reference.
    if (keptHeight < 15 || keptHeight > 19 || size <= 0)
        return FReferenceSize;
    return size;
}

void TLxUIFontSelecter::ApplyToFont(TLxUIFontSelecterItem* C, vcl::TFont* Font)
{
    if (!C || !Font)
        return;
    // The fitted size is stored in the candidate, so a second call skips the search. FitSize
    // relies on the reference set by Run.
    if (C->Size <= 0) {
        C->Size = FitSize(C);
        Measure(C, C->Size, FReferenceCharset);
    }
    Font->SetStyle({});
    Font->SetName(C->FaceName);
    Font->SetCharset(C->Charset);
    Font->SetSize(C->Size);
}

// Appends to Strings without clearing it and returns the number added. The objects attached are
// the candidates themselves, so the strings must be refilled after Run or SetSampleTexts has
// cleared them.
int TLxUIFontSelecter::FillStrings(vcl::TStrings* Strings, TLxUIFontSelecterRefCollection* List)
{
    if (!Strings || !List)
        return 0;
    // Sorting a copy leaves the grade list in its enumeration order.
    QList<TLxUIFontSelecterItem*> sorted;
    for (int i = 0; i < List->GetCount(); ++i)
        sorted << List->GetItem(i);
    std::stable_sort(sorted.begin(), sorted.end(), [](const TLxUIFontSelecterItem* A, const TLxUIFontSelecterItem* B) {
        return A->FaceName.compare(B->FaceName, Qt::CaseInsensitive) < 0;
    });
    // Holds back change notifications until all names are in, so an attached control does not
    // refresh for each one.
    Strings->BeginUpdate();
    for (TLxUIFontSelecterItem* item : sorted)
        Strings->AddObject(item->FaceName, item);
    Strings->EndUpdate();
    return int(sorted.size());
}
