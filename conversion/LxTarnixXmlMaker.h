#pragma once

// A fresh package description for a manual that is installed, written from its rows in
// the index database (the export side of the import/export program).

#include "LxTarnixXml.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxDBIndexNamesRecordCollection;

class TLxTarnixXmlMaker : public TLxTarnixXmlDataBuffer {
public:
    TLxTarnixXmlMaker();
    ~TLxTarnixXmlMaker() override;

    // ManualName names the model; True when the whole description was written. A part
    // that cannot be read leaves a partial file and False.
    bool WriteFile(const QString& ManualName, const QString& IndexDatabaseFile, const QString& DestFile);

    std::int32_t SeriesKind = 0;
    QString SeriesText;
    std::unique_ptr<TLxDBIndexNamesRecordCollection> Names;
};
