#pragma once

// A manual's topics database "<manual>-T.osql" as the illustration browser reads it: the
// pages of an illustration type (TBL_ILLUST), the callouts of a page (TBL_ILLLEAD), the
// pages a callout names (TBL_ILLITEM) and the pictures (TBL_IMAGES). Read-only; every
// method opens and closes the database itself, and a table that cannot be read gives the
// empty result (logged as the common query error).

#include "LxDBCustomDatabase.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class TLxDBTopicsDatabseIllust;

// A page of an illustration type: its id, and the ids of its picture and of its callouts'
// overlay in TBL_IMAGES.
struct TLxDBIllustPageRow {
    std::int32_t PageID = 0;
    std::int32_t TypeImageID = 0;
    std::int32_t LeadImageID = 0;
};

// A callout of a page: its id, its rectangle as stored and its text.
struct TLxDBIllustLeaderRow {
    std::int32_t LeaderID = 0;
    QString Rect;
    QString Text;
};

// The kinds of TBL_IMAGES.
constexpr std::int32_t lxikBACK = 1;
constexpr std::int32_t lxikPAGE = 2;

class TLxDBTopicsImagesTableIllust : public TLxDBCustomTable {
public:
    explicit TLxDBTopicsImagesTableIllust(TLxDBTopicsDatabseIllust* Database);

    // The picture type and bytes of the first back image; False (type 0, no bytes) when
    // there is none.
    bool LoadBackImage(std::int32_t& ImageType, QByteArray& Data);
    // The same for the page picture ImageID.
    bool LoadImage(std::int32_t ImageID, std::int32_t& ImageType, QByteArray& Data);

private:
    bool ReadImage(const QString& Where, const QString& SQL, std::int32_t& ImageType, QByteArray& Data);
};

class TLxDBTopicsIllustTable : public TLxDBCustomTable {
public:
    explicit TLxDBTopicsIllustTable(TLxDBTopicsDatabseIllust* Database);

    // Pages becomes the pages of Type in page order: those stored under Type and, for a
    // type whose names are separated by tabs, those stored with commas in their place.
    // Their number; -1 when the table cannot be read.
    int FindTypePages(const QString& Type, QList<TLxDBIllustPageRow>& Pages);
};

class TLxDBTopicsIllustLeadTable : public TLxDBCustomTable {
public:
    explicit TLxDBTopicsIllustLeadTable(TLxDBTopicsDatabseIllust* Database);

    // Leaders becomes the callouts of the page in id order; their number.
    int FindIllustIdLeader(std::int32_t PageID, QList<TLxDBIllustLeaderRow>& Leaders);
};

class TLxDBTopicsIllustItemTable : public TLxDBCustomTable {
public:
    explicit TLxDBTopicsIllustItemTable(TLxDBTopicsDatabseIllust* Database);

    // NaviIDs becomes the page ids the callout names, in id order; their number.
    int FindLeaderIdNaviItem(std::int32_t LeaderID, QStringList& NaviIDs);
};

class TLxDBTopicsDatabseIllust : public TLxDBCustomDatabase {
public:
    explicit TLxDBTopicsDatabseIllust(const QString& FileName);
    ~TLxDBTopicsDatabseIllust() override;

    TLxDBTopicsImagesTableIllust* GetImagesTable() const { return FImagesTable.get(); }
    TLxDBTopicsIllustTable* GetIllustTable() const { return FIllustTable.get(); }
    TLxDBTopicsIllustLeadTable* GetLeadTable() const { return FLeadTable.get(); }
    TLxDBTopicsIllustItemTable* GetItemTable() const { return FItemTable.get(); }

private:
    std::unique_ptr<TLxDBTopicsImagesTableIllust> FImagesTable;
    std::unique_ptr<TLxDBTopicsIllustTable> FIllustTable;
    std::unique_ptr<TLxDBTopicsIllustLeadTable> FLeadTable;
    std::unique_ptr<TLxDBTopicsIllustItemTable> FItemTable;
};
