#pragma once

// A manual's find database "<manual>-F.osql" as the illustration browser reads it: the
// title of a page that a callout names.

#include "LxDBFindDatabse.h"

#include <QString>

#include <memory>

class TLxDBFindDatabseIllust;

class TLxDBFindTableIllust : public TLxDBFindTable {
public:
    explicit TLxDBFindTableIllust(TLxDBFindDatabseIllust* Database);

    // The title of the page NavId names, from its first row (opens and closes the database
    // itself): the row's text ("<>" as a blank, entities decoded) when that text is itself
    // a heading of the manual, else the row's own heading. Empty when no row has the id.
    QString GetNaviIDToTitle(const QString& NavId);
};

class TLxDBFindDatabseIllust : public TLxDBFindDatabse {
public:
    explicit TLxDBFindDatabseIllust(const QString& FileName);
    ~TLxDBFindDatabseIllust() override;

    TLxDBFindTableIllust* GetFindTableIllust() const { return FTable.get(); }

private:
    std::unique_ptr<TLxDBFindTableIllust> FTable;
};
