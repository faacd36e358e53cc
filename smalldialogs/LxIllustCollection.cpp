/*
 * Builds the data the illustration view draws from and turns stored text and bytes into usable
 * values. Pages hold callouts and callouts hold the entries they name; each level is filled
 * through its Add method, which creates the child and returns it for further filling.
 * KesIllustPopupLines reads finished entries, so their titles and languages have to be set before
 * it is called. Input that cannot be read ends as a -1 in a rectangle or as a null bitmap, which
 * callers have to expect.
 */
#include "LxIllustCollection.h"

#include <QBuffer>
#include <QStringList>

#include <algorithm>

TLxIllustLeaderItem::TLxIllustLeaderItem(std::int32_t ALeaderID, const QString& RectText, const QString& AText)
    : LeaderID(ALeaderID), Text(AText), Rect(KesIllustLeaderRect(RectText))
{
}

TLxIllustNaviItem* TLxIllustLeaderItem::AddNavi(const QString& NaviID)
{
    // The callout owns the entry; the returned pointer serves to fill in Title and LangID and
    // lasts no longer than the callout.
    auto* navi = new TLxIllustNaviItem(NaviID);
    Add(navi);
    return navi;
}

void TLxIllustLeaderItem::SortNavis()
{
    // Entries whose texts differ only in case keep the order they had. The cast relies on the list
    // holding nothing but the entries AddNavi puts there.
    std::stable_sort(FItems.begin(), FItems.end(), [](const TObject* A, const TObject* B) {
        return static_cast<const TLxIllustNaviItem*>(A)->DisplayText().compare(
                   static_cast<const TLxIllustNaviItem*>(B)->DisplayText(), Qt::CaseInsensitive)
               < 0;
    });
}

bool TLxIllustLeaderItem::Contains(const vcl::TPoint& Point) const
{
    return Point.X >= Rect.Left && Point.X <= Rect.Right && Point.Y >= Rect.Top && Point.Y <= Rect.Bottom;
}

vcl::TRect KesIllustLeaderRect(const QString& Text)
{
    const QStringList parts = Text.split(QLatin1Char(','));
    // A missing or unreadable part stays -1 and parts after the fourth are ignored: "10, 20,110"
    // gives 10, 20, 110, -1. Four times -1 contains just the point (-1,-1), which lies outside the
    // picture.
    int values[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts.at(i).trimmed().toInt(&ok);
        if (ok)
            values[i] = value;
    }
    return vcl::TRect{values[0], values[1], values[2], values[3]};
}

QString KesStripIllustNumbering(const QString& Title, const QString& HeadNumber)
{
    static const QString numbering = QStringLiteral("1234567890.()*abcdefghijklmnopqrstuvwxyz");
    const qsizetype blank = Title.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return Title;
    // One foreign character before the blank keeps the whole title: "3.a) Pump" gives "Pump",
    // while "Pump 3" stays because of its "P", unless the head number has one.
    for (qsizetype i = 0; i < blank; ++i) {
        const QChar c = Title.at(i);
        if (!numbering.contains(c) && !HeadNumber.contains(c))
            return Title;
    }
    return Title.mid(blank + 1).trimmed();
}

QList<TLxIllustPopupLine> KesIllustPopupLines(const TLxIllustLeaderItem* Leader, const QString& NoManualMsg)
{
    QList<TLxIllustPopupLine> lines;
    QStringList missing;
    for (int i = 0; Leader && i < Leader->GetCount(); ++i) {
        TLxIllustNaviItem* navi = Leader->GetNavi(i);
        if (!navi->Title.isEmpty()) {
            lines.append(TLxIllustPopupLine{navi->Title, navi, navi->Valid()});
            continue;
        }
        // Upper case joins ids that differ only in case: "ab-1" and "AB-2" without titles give one
        // line for "AB". An id without "-" is taken whole.
        const QString key = navi->NaviID.section(QLatin1Char('-'), 0, 0).toUpper();
        if (!missing.contains(key))
            missing.append(key);
    }
    for (const QString& key : missing) {
        QString text = NoManualMsg;
        text.replace(QStringLiteral("%s"), key);
        lines.append(TLxIllustPopupLine{text, nullptr, false});
    }
    return lines;
}

TLxIllustPageItem::TLxIllustPageItem(std::int32_t APageID, std::int32_t ATypeImageID, std::int32_t ALeadImageID)
    : PageID(APageID), TypeImageID(ATypeImageID), LeadImageID(ALeadImageID)
{
}

TLxIllustPageItem::~TLxIllustPageItem() = default;

TLxIllustLeaderItem* TLxIllustPageItem::AddLeader(std::int32_t LeaderID, const QString& RectText,
                                                  const QString& Text)
{
    auto* leader = new TLxIllustLeaderItem(LeaderID, RectText, Text);
    FLeaders.Add(leader);
    return leader;
}

TLxIllustItem::TLxIllustItem(std::int32_t PageID, std::int32_t TypeImageID, std::int32_t LeadImageID)
    : Page(PageID, TypeImageID, LeadImageID)
{
}

TLxIllustItem::~TLxIllustItem() = default;

int TLxIllustItem::GetWidth() const
{
    return std::max(TypeImage ? TypeImage->GetWidth() : 0, LeadImage ? LeadImage->GetWidth() : 0);
}

int TLxIllustItem::GetHeight() const
{
    return std::max(TypeImage ? TypeImage->GetHeight() : 0, LeadImage ? LeadImage->GetHeight() : 0);
}

TLxIllustItem* TLxIllustCollection::AddPage(std::int32_t PageID, std::int32_t TypeImageID, std::int32_t LeadImageID)
{
    auto* page = new TLxIllustItem(PageID, TypeImageID, LeadImageID);
    Add(page);
    return page;
}

std::unique_ptr<vcl::TBitmap> KesDecodeIllustImage(std::int32_t ImageType, const QByteArray& Data)
{
    std::unique_ptr<vcl::TGraphic> graphic;
    switch (ImageType) {
    case 1:
        graphic = std::make_unique<vcl::TJPEGImage>();
        break;
    case 2:
        graphic = std::make_unique<vcl::TPngImage>();
        break;
    case 3:
        graphic = std::make_unique<vcl::TBitmap>();
        break;
    case 4:
        graphic = std::make_unique<vcl::TGIFImage>();
        break;
    default:
        return nullptr;
    }
    if (Data.isEmpty())
        return nullptr;
    // QBuffer reads through a pointer to an array it does not own, so bytes has to outlive stream.
    QByteArray bytes = Data;
    QBuffer stream(&bytes);
    if (!stream.open(QIODevice::ReadOnly) || !graphic->LoadFromStream(&stream) || graphic->Empty())
        return nullptr;
    auto bitmap = std::make_unique<vcl::TBitmap>();
    bitmap->Assign(graphic.get());
    if (bitmap->Empty())
        return nullptr;
    return bitmap;
}
