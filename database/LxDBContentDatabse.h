#pragma once

// A manual's content database "<manual>-C.osql": every file of the manual's HTML
// rendition (pages, style sheets, pictures, index and message files) as a row of
// TBL_CONTENT keyed by the file's path inside the manual. Read-only here: the database
// arrives filled inside the manual package.

#include "LxDBCustomDatabase.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxDBContentDatabse;

class TLxDBContentTable : public TLxDBCustomTable {
public:
    explicit TLxDBContentTable(TLxDBCustomDatabase* Database);

    // The row of Url, the first in CNT_STAT order (Ascending prefers the text rendition).
    // Stat 1: Text holds the file; Stat 2 or 3: Blob holds a copy of its bytes, which the
    // caller frees with KesFreeDBBlob. False for an empty Url, an unreadable database, no
    // row, an empty binary row or another Stat (ContentType and Stat are still given).
    bool ReadFileStream(const QString& Url, bool Ascending, TLxDBBlob& Blob, QString& Text, QString& ContentType,
                        std::int32_t& Stat);

protected:
    // The statement of ReadFileStream (Url quoted by OstQuoteText) and the name its query
    // errors are logged under.
    virtual QString MakeReadStatement(const QString& Url, bool Ascending) const;
    virtual QString ReadQueryName() const;
};

class TLxDBContentDatabse : public TLxDBCustomDatabase {
public:
    // FileName is the full path "<database folder><manual>-C.osql" that the IO manager
    // names; journal kind 0.
    explicit TLxDBContentDatabse(const QString& FileName);
    ~TLxDBContentDatabse() override;

    // Made on first use, then the same object.
    TLxDBContentTable* GetContentTable();

private:
    std::unique_ptr<TLxDBContentTable> FContentTable;
};
