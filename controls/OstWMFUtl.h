#pragma once

// An enhanced metafile with a recording canvas that is started and ended explicitly, and
// a walker that goes through its records onto a canvas: it may play them, may replace
// their fonts by narrower ones, makes an item of every record (text out, bit blits and
// font creation with what they carry) and may write one line per record into a dump file.
// The print service walks its recorded pages the same way.

#include "OstListUtl.h"

#include "VclGraphics.h"
#include "VclMetafile.h"

#include <QFont>
#include <QString>

#include <memory>

class TOstMetaItem : public TObject {
public:
    explicit TOstMetaItem(const vcl::TMetaRecord& Record) : record_(Record) {}
    virtual void ReadRecord() {}
    const vcl::TMetaRecord& Record() const { return record_; }
    int Type() const { return record_.Type; }
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    TOstMetaItem* Next() const { return next_.get(); }

protected:
    void ReadBounds();

private:
    friend class TOstMetaRecord;
    vcl::TMetaRecord record_;
    std::unique_ptr<TOstMetaItem> next_;
};

class TOstEMRExtTextOutW : public TOstMetaItem {
public:
    using TOstMetaItem::TOstMetaItem;
    void ReadRecord() override;
    QString Text;
};

class TOstEMRBitBlt : public TOstMetaItem {
public:
    using TOstMetaItem::TOstMetaItem;
    void ReadRecord() override { ReadBounds(); }
};

class TOstEMRStretchBlt : public TOstMetaItem {
public:
    using TOstMetaItem::TOstMetaItem;
    void ReadRecord() override { ReadBounds(); }
};

class TOstEMRExtCreateFontIndirect : public TOstMetaItem {
public:
    using TOstMetaItem::TOstMetaItem;
    void ReadRecord() override;
    int ihFont = 0;
    vcl::TLogFont LogFont;
};

// The items of one walk, in record order.
class TOstMetaRecord : public TObject {
public:
    TOstMetaRecord() = default;
    ~TOstMetaRecord() override;
    TOstMetaRecord(const TOstMetaRecord&) = delete;
    TOstMetaRecord& operator=(const TOstMetaRecord&) = delete;

    // Null for a record kind 0 or above 120.
    TOstMetaItem* AddRecord(const vcl::TMetaRecord* Record);
    virtual void Clear();
    TOstMetaItem* First() const { return first_.get(); }
    TOstMetaItem* Last() const { return last_; }
    int Count() const { return count_; }

protected:
    virtual std::unique_ptr<TOstMetaItem> CreateItem(const vcl::TMetaRecord& Record, TOstMetaItem* Previous);

private:
    std::unique_ptr<TOstMetaItem> first_;
    TOstMetaItem* last_ = nullptr;
    int count_ = 0;
};

// A font the metafile created and the narrower one that stands in for it.
class TOstMetaFileObjectItem : public TObject {
public:
    TOstMetaFileObjectItem(int Index, const QFont& Font) : Index(Index), Font(Font) {}
    int Index;
    QFont Font;
};

class TOstMetaFileObjectCollection : public TOstObjectCollection {
public:
    ~TOstMetaFileObjectCollection() override { BeforeDestruction(); }
    TOstMetaFileObjectItem* Find(int Index) const;
};

class TOstMetaFile : public vcl::TMetafile {
public:
    TOstMetaFile();
    ~TOstMetaFile() override;

    // The recording canvas (the screen's resolution without a reference device).
    vcl::TMetafileCanvas* BeginDraw(vcl::TCanvas* ReferenceDC);
    void EndDraw();
    vcl::TMetafileCanvas* Canvas() const { return canvas_.get(); }

    bool WalkRecords(vcl::TCanvas* DC);
    bool WalkRecordsRect(vcl::TCanvas* DC, const vcl::TRect& Rect);

    TOstMetaRecord* RecordList() const { return list_.get(); }
    bool PlayRecords = false;
    bool FontSubstitution = false;
    bool CollectItems = true;
    QString DumpFileName;

protected:
    virtual std::unique_ptr<TOstMetaRecord> CreateRecordList();
    virtual bool PlayRecord(vcl::TMetafilePlayer& Player, const vcl::TMetaRecord& Record);
    virtual void DoRecordItem(TOstMetaItem* Item) {}

private:
    std::unique_ptr<vcl::TMetafileCanvas> canvas_;
    std::unique_ptr<TOstMetaRecord> list_;
    std::unique_ptr<TOstMetaFileObjectCollection> objects_;
};

// The name of a record kind as the dump writes it (empty for kinds without one).
QString OstMetaRecordName(int Type);
bool OstWriteMetaRecordDump(const QString& FileName, const vcl::TMetaRecord* Record, const QString& Text);
