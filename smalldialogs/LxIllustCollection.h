#pragma once

// The pages of the illustration browser: each page of an illustration type with its
// callouts (leaders), the pages each callout names (navigation entries), and its two
// pictures, the page picture and the overlay of its callouts.

#include "OstListUtl.h"

#include "VclGraphics.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

// A page a callout names: its id, the title shown for it and the language of the manual
// that holds it. Valid when both are known.
class TLxIllustNaviItem : public TObject {
public:
    explicit TLxIllustNaviItem(const QString& ANaviID) : NaviID(ANaviID) {}
    bool Valid() const { return !Title.isEmpty() && LangID != 0; }
    // The title, or the id of an entry without one.
    const QString& DisplayText() const { return Title.isEmpty() ? NaviID : Title; }

    QString NaviID;
    QString Title;
    std::int32_t LangID = 0;
};

// A callout: its id and text, its rectangle in the page picture's pixels (left, top,
// right and bottom, edges included) and the pages it names (owned).
class TLxIllustLeaderItem : public TOstObjectCollection {
public:
    TLxIllustLeaderItem(std::int32_t ALeaderID, const QString& RectText, const QString& AText);

    TLxIllustNaviItem* AddNavi(const QString& NaviID);
    TLxIllustNaviItem* GetNavi(int Index) const { return ItemAs<TLxIllustNaviItem>(Index); }
    // Orders the entries by their display text, ignoring case.
    void SortNavis();
    bool Contains(const vcl::TPoint& Point) const;

    std::int32_t LeaderID = 0;
    QString Text;
    vcl::TRect Rect;
};

// A rectangle stored as "left,top,right,bottom"; a part that is missing or not a number
// is -1.
vcl::TRect KesIllustLeaderRect(const QString& Text);

// A title without the numbering before its first blank: when every character before the
// first blank is a digit, one of ".()*", a lower-case letter a to z or a character of the
// manual's head number, the trimmed rest; otherwise the title as it is.
QString KesStripIllustNumbering(const QString& Title, const QString& HeadNumber);

// A line of a callout's list: an entry with its title, or (Navi null) the text for the
// entries of one manual that gave no title.
struct TLxIllustPopupLine {
    QString Text;
    TLxIllustNaviItem* Navi = nullptr;
    bool Valid = false;
};

// The entries with a title in their order, then one line per manual (the upper-cased part
// of an id before its "-") among those without: NoManualMsg with "%s" as that manual.
QList<TLxIllustPopupLine> KesIllustPopupLines(const TLxIllustLeaderItem* Leader, const QString& NoManualMsg);

// A page of the type: its id, the ids of its pictures and its callouts (owned).
class TLxIllustPageItem : public TObject {
public:
    TLxIllustPageItem(std::int32_t APageID, std::int32_t ATypeImageID, std::int32_t ALeadImageID);
    ~TLxIllustPageItem() override;

    TLxIllustLeaderItem* AddLeader(std::int32_t LeaderID, const QString& RectText, const QString& Text);
    int LeaderCount() const { return FLeaders.GetCount(); }
    TLxIllustLeaderItem* GetLeader(int Index) const { return FLeaders.ItemAs<TLxIllustLeaderItem>(Index); }

    std::int32_t PageID = 0;
    std::int32_t TypeImageID = 0;
    std::int32_t LeadImageID = 0;

private:
    TOstObjectCollection FLeaders;
};

// A page with its page picture (TypeImage) and the overlay of its callouts (LeadImage).
class TLxIllustItem : public TObject {
public:
    TLxIllustItem(std::int32_t PageID, std::int32_t TypeImageID, std::int32_t LeadImageID);
    ~TLxIllustItem() override;

    // Shown only with both pictures.
    bool Usable() const { return TypeImage && LeadImage; }
    // The larger width and the larger height of the two pictures.
    int GetWidth() const;
    int GetHeight() const;

    TLxIllustPageItem Page;
    std::unique_ptr<vcl::TBitmap> TypeImage;
    std::unique_ptr<vcl::TBitmap> LeadImage;
};

class TLxIllustCollection : public TOstObjectCollection {
public:
    TLxIllustItem* AddPage(std::int32_t PageID, std::int32_t TypeImageID, std::int32_t LeadImageID);
    TLxIllustItem* GetPage(int Index) const { return ItemAs<TLxIllustItem>(Index); }
};

// The picture of the stored bytes as a bitmap: type 1 JPEG, 2 PNG, 3 bitmap, 4 GIF. Null
// for another type, no bytes or bytes that do not decode.
std::unique_ptr<vcl::TBitmap> KesDecodeIllustImage(std::int32_t ImageType, const QByteArray& Data);
