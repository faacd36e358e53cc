#pragma once

// A manual's content database as the local web server reads it: one object per request,
// on the file "<manuals folder><KEY>/<manual>-C.osql".

#include "LxDBContentDatabse.h"

#include <memory>

class TLxDBContentTableSrv : public TLxDBContentTable {
public:
    explicit TLxDBContentTableSrv(TLxDBCustomDatabase* Database) : TLxDBContentTable(Database) {}

protected:
    QString MakeReadStatement(const QString& Url, bool Ascending) const override;
    QString ReadQueryName() const override;
};

class TLxDBContentDatabseSrv : public TLxDBCustomDatabase {
public:
    explicit TLxDBContentDatabseSrv(const QString& FileName);
    ~TLxDBContentDatabseSrv() override;

    TLxDBContentTableSrv* GetContentTable();

private:
    std::unique_ptr<TLxDBContentTableSrv> FContentTable;
};
