#pragma once

// The description "xpkdata.xml" of an import or export job: who wrote it and when, its
// language selection, the export data file, the counts of the ten item kinds and the
// manuals it carries. The dialog library writes it into a job's work folder, lxiefile
// reads it there, rewrites it with the real counts and packs it first into the export
// data file, from which an import reads it again.

#include "LxSelManualCollection.h"

#include "kesLxBase.h"

#include "WinTime.h"

#include <QString>

#include <cstdint>
#include <memory>

// Item kinds, the index of the counts.
constexpr int ieikFUZZY = 0;
constexpr int ieikCHECK = 1;
constexpr int ieikBMARK = 2;
constexpr int ieikMEMO = 3;
constexpr int ieikMANUAL = 4;
constexpr int ieikTECNEWS = 5;
constexpr int ieikCATALOG = 6;
constexpr int ieikUSRDOC = 7;
constexpr int ieikTECDATA = 8;
constexpr int ieikFAQ = 9;
constexpr int ieikCount = 10;

// "FUZZY" .. "FAQ"; empty outside 0..9.
QString KesImportExportItemName(int Kind);

class TLxImportExportXML {
public:
    TLxImportExportXML();
    ~TLxImportExportXML();
    TLxImportExportXML(const TLxImportExportXML&) = delete;
    TLxImportExportXML& operator=(const TLxImportExportXML&) = delete;

    // Everything cleared, the user's language selection taken.
    void Reset();
    // The counts 0 and no manuals.
    void ClearItems();
    std::int32_t GetItemCount(int Kind) const;
    void SetItemCount(int Kind, std::int32_t Count);
    // Whether any of the six manual kinds counts above 0.
    bool HasManualKinds() const;

    // Writes the description; RenameFiles gives each manual the plain package name an
    // export carries (else its file value is its package path). False without a file
    // name, with the main language 0, or when the file could not be written.
    bool SaveToFile(const QString& FileName, const TLxLanguageSelection& Selection, bool RenameFiles);
    // Reset, then the description from its text. A manual entry that is not complete,
    // of an unknown class or kind, or whose file value is not a bare file name is left
    // out (HasInvalidEntries). True when the main language is not 0 and something is
    // counted.
    bool LoadFromString(const QString& Text);
    // The file read as UTF-8 text, then LoadFromString.
    bool ReadFile(const QString& FileName);

    // The cumulative progress table of a run: for each kind with a count c above 0 the
    // running total grows by (1 for a manual kind) + Unit * (c + 1) + Extra + 1;
    // Steps[k] is the total after kind k and Steps[10] the total plus Extra.
    void GetProgressSteps(int Unit, int Extra, std::int32_t (&Steps)[ieikCount + 1]) const;

    bool Saved = false;
    bool HasInvalidEntries = false;
    QString Cpu;
    QString Usr;
    win::TDateTime Time = 0;
    TLxLanguageSelection Selection;
    QString FileName;
    std::int32_t Counts[ieikCount] = {};
    std::unique_ptr<TLxSelManualCollection> Manuals;
};

// The plain name of a manual's package in an export: lower-case model and version and
// the package's extension, only "a".."z", digits, ".", "_" and "-".
QString KesExportPackageName(const TLxSelManualItem* Item, bool WithUnderscore);
