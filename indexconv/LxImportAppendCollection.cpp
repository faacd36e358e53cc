/*
 * Replaces a fuzzy word list or merges words into it, by way of a work file.
 * KesImportFuzzyListFile loads the source into the caller's dictionary, then either saves that as
 * the work file or copies the destination there and lets KesMergeFuzzyListFile add to the copy.
 * Only a finished work file is copied over the destination. The merge notes its verdicts in a
 * TLxImportAppendCollection, from which the import derives Added and Failed.
 */
#include "LxImportAppendCollection.h"

#include "LxAimaiCompletCollection.h"
#include "OstIOUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxFovIOManager.h"
#include "kesLxStartupCheck.h"

#include <memory>

TLxImportAppendItem* TLxImportAppendCollection::Add(const QString& Text, int Kind)
{
    auto* item = new TLxImportAppendItem(Text, Kind);
    TOstObjectCollection::Add(item);
    return item;
}

// Links the words that DestFile already holds, then judges Import row by row. If a and b of one
// row both stand in destination row 3 and c is unknown, c joins row 3; if b stood in row 5
// instead, the row would conflict and none of it would be added.
bool KesMergeFuzzyListFile(const QString& DestFile, TLxAimaiCompletCollection* Import,
                           TLxImportAppendCollection* Report)
{
    if (!Import || !Report)
        return false;
    TLxAimaiCompletCollection dest;
    if (!dest.LoadFromFile(DestFile, false))
        return false;
    for (int i = 0; i < Import->GetCount(); ++i) {
        TLxAimaiItem* w = Import->GetItem(i);
        // Reset before the empty cells are skipped, so that no link of an earlier use survives
        // into the row checks.
        w->Link = nullptr;
        if (w->GetText().isEmpty())
            continue;
        w->Link = dest.FindByText(w->GetText());
        if (w->Link)
            Report->Add(w->GetText(), liakPRESENT);
    }
    int added = 0;
    auto insert = [&](int Col, int Row, TLxAimaiItem* w) {
        if (dest.InsertWordAt(Col, Row, w)) {
            Report->Add(w->GetText(), liakADDED);
            ++added;
        } else {
            Report->Add(w->GetText(), liakNOTADDED);
        }
    };
    for (int r = 0; r < Import->RowCount; ++r) {
        int target = -1;
        bool conflict = false;
        for (int c = 0; c < Import->ColumnCount; ++c) {
            TLxAimaiItem* w = Import->GetCellWord(c, r);
            if (!w || !w->Link)
                continue;
            if (target < 0)
                target = w->Link->Row;
            else if (target != w->Link->Row)
                conflict = true;
        }
        if (conflict) {
            // The row is refused as a whole, so a word already reported as present gets a second
            // line here.
            for (int c = 0; c < Import->ColumnCount; ++c) {
                TLxAimaiItem* w = Import->GetCellWord(c, r);
                if (w && !w->GetText().isEmpty())
                    Report->Add(w->GetText(), liakNOTADDED);
            }
        } else if (target < 0) {
            // Read once before inserting: the words of one import row must land in the same new
            // row even when RowCount grows with the first of them.
            const int row = dest.RowCount;
            for (int c = 0; c < Import->ColumnCount; ++c) {
                TLxAimaiItem* w = Import->GetCellWord(c, r);
                if (w && !w->GetText().isEmpty())
                    insert(c, row, w);
            }
        } else {
            int free = -1;
            // The search covers columns 0 to 5. With 0 and 1 taken, the new words go in from
            // column 2 on.
            for (int c = 0; c <= 5 && free < 0; ++c)
                if (!dest.GetCellWord(c, target))
                    free = c;
            if (free >= 0) {
                for (int c = 0; c < Import->ColumnCount; ++c) {
                    TLxAimaiItem* w = Import->GetCellWord(c, r);
                    if (w && !w->GetText().isEmpty() && !w->Link)
                        insert(free++, target, w);
                }
            }
        }
    }
    // The links point into this function's dictionary.
    for (int i = 0; i < Import->GetCount(); ++i)
        Import->GetItem(i)->Link = nullptr;
    // With no new word the file is left unwritten, which still counts as success.
    if (added == 0)
        return true;
    // A failed save copies this backup over the file again; it is deleted in either case.
    const QString backup = DestFile + QStringLiteral(".bak");
    OstCopyFile(DestFile, backup, true, true, 1);
    bool result = dest.SaveToFile(DestFile);
    if (!result)
        OstCopyFile(backup, DestFile, true, true, 1);
    OstDeleteFile(backup, 0);
    return result;
}

bool KesImportFuzzyListFile(const QString& SourceFile, const QString& DestFile, TLxAimaiCompletCollection* Dictionary,
                            bool Merge, bool& Failed, int& Added)
{
    OstWriteLog(QStringLiteral("ImportAimaiListFile(ASrcXMLFile=\"") + SourceFile + QStringLiteral("\"\r\nADesXMLFile=\"")
                    + DestFile + QStringLiteral("\")"),
                QString(), false, false, KesLogSizeLimit);
    Added = 0;
    Failed = false;
    TLxFovIOManager* io = KesGetIOManager();
    if (!Dictionary || !io || !Dictionary->LoadFromFile(SourceFile, false)) {
        Failed = true;
        return false;
    }
    const QString work = SourceFile + QStringLiteral(".w$$");
    bool result = false;
    try {
        bool ready = false;
        // A merge without an existing destination becomes a plain replacement, and Added stays 0.
        if (Merge && io->FileExists(DestFile, 0, 3)) {
            TLxImportAppendCollection report;
            const bool ok = KesGetIOManager()->SafeCopyFile(DestFile, work, 2) && KesMergeFuzzyListFile(work, Dictionary, &report);
            // Failed does not exclude success: two words added and one already present give Added
            // 2 and Failed true, and the destination is still written.
            for (int i = 0; i < report.GetCount(); ++i) {
                if (report.GetItem(i)->Kind == liakADDED)
                    ++Added;
                else
                    Failed = true;
            }
            if (!ok) {
                Added = 0;
                Failed = true;
            } else if (Added == 0) {
                Failed = true;
            }
            ready = ok;
        } else {
            KesForceDataFolder(OstExtractFileDir(work), false, 0);
            ready = Dictionary->SaveToFile(work);
            if (!ready)
                Failed = true;
        }
        if (ready) {
            KesForceDataFolder(OstExtractFileDir(DestFile), false, 0);
            result = KesGetIOManager()->SafeCopyFile(work, DestFile, 2);
        }
    } catch (...) {
    }
    OstDeleteFile(work, 0);
    return result;
}
