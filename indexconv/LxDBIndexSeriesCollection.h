#pragma once

// The series memory of this PC: per manual model, the series kind and series text of its
// last registered versions, kept in "<data root>database/lxseries.dat" so that the series
// table can be rebuilt for a manual whose description is not at hand.
//
// The file is UTF-8 with byte-order mark and CR LF lines, one line per kept entry:
// model TAB current ("1"/"0") TAB version TAB kind TAB series text. The series text may
// itself hold TABs (several series names): it is the rest of the line.
//
// The memory is read when the object is made and written when it is destroyed, under a
// private name that is then renamed over the file, so a reader or a crash never meets a
// half-written file. A file that exists but could not be read is never overwritten or
// deleted by this object.

#include "OstListUtl.h"

#include <QString>

#include <cstdint>

class TLxDBIndexSeriesDataItem : public TObject {
public:
    TLxDBIndexSeriesDataItem(bool Current, const QString& Version, std::int32_t SeriesKind,
                             const QString& SeriesText);

    // "1"/"0" TAB version TAB kind TAB series text.
    void GetLine(QString& Line) const;
    // The version's order number, computed on the first call.
    std::int32_t GetOrderNumber();

    bool Current = false;
    QString Version;
    std::int32_t SeriesKind = 0;
    QString SeriesText;

private:
    std::int32_t FOrderNumber = -100;
};

// The entries of one model, newest version (highest order number) first.
class TLxDBIndexSeriesModelItem : public TOstObjectCollection {
public:
    explicit TLxDBIndexSeriesModelItem(const QString& Model);

    // Replaces an entry of the same version and places the new one by its order number;
    // a Current entry clears the flag of the others. Null for a blank Version.
    TLxDBIndexSeriesDataItem* AddVersion(bool Current, const QString& Version, std::int32_t SeriesKind,
                                         const QString& SeriesText);
    // Appends as read from the file.
    TLxDBIndexSeriesDataItem* AddLoaded(bool Current, const QString& Version, std::int32_t SeriesKind,
                                        const QString& SeriesText);
    // The entry whose version equals the trimmed, upper-cased Version; -1 when none.
    int IndexOfVersion(const QString& Version) const;
    TLxDBIndexSeriesDataItem* FindVersion(const QString& Version) const;
    TLxDBIndexSeriesDataItem* GetItem(int Index) const { return ItemAs<TLxDBIndexSeriesDataItem>(Index); }
    // Model TAB the entry's line; empty outside the entries.
    void GetLine(int Index, QString& Line) const;

    const QString& GetModel() const { return FModel; }

private:
    QString FModel;
};

class TLxDBIndexSeriesCollection : public TOstObjectCollection {
public:
    // Loads the data root's file (or, when it is missing, the one shipped beside the
    // installed viewer program).
    TLxDBIndexSeriesCollection();
    // Saves to the data root's file.
    ~TLxDBIndexSeriesCollection() override;

    // True when at least one model was read.
    bool LoadFromFile(const QString& FileName);
    // True when the file was written. With no model the file is deleted (False).
    bool SaveToFile(const QString& FileName);

    // The model's item (made when missing) after adding the version; null for a blank
    // Model.
    TLxDBIndexSeriesModelItem* AddSeries(const QString& Model, const QString& Version, std::int32_t SeriesKind,
                                         const QString& SeriesText, bool Current);
    // Version "*" takes the newest entry, which must have a kind other than 0; another
    // version makes its entry the current one.
    bool GetSeries(const QString& Model, const QString& Version, QString& SeriesText, std::int32_t& SeriesKind);
    // Compared trimmed and without regard to case; null for a blank Model or none.
    TLxDBIndexSeriesModelItem* FindModel(const QString& Model) const;
    TLxDBIndexSeriesModelItem* GetModel(int Index) const { return ItemAs<TLxDBIndexSeriesModelItem>(Index); }

    const QString& GetFileName() const { return FFileName; }

    // How long a load or save waits for a file that another handle holds (5 s).
    static void SetOpenTimeoutSeconds(int Seconds);
    static int GetOpenTimeoutSeconds();

private:
    QString FFileName;
    // A file that existed when it was loaded but could not be read.
    QString FUnreadFile;
};
