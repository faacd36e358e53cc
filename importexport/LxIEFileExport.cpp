/*
 * Gathers user data and manuals into a work folder, saves the description beside them, packs the
 * folder and puts the result at the destination. ExecuteExport drives it: the fuzzy words, the
 * three tree kinds and the manuals run as stages in that order, and the stages correct the item
 * counts in the shared description, which is why it is saved after them. The stages share one
 * TIEFileRun, whose position, cancel and error state are ExecuteExport's own variables. An item
 * error or a cancel in one stage keeps the later ones from starting and ends the export before
 * packing.
 */
#include "LxIEFileExport.h"

#include "IEFileRun.h"
#include "LxImportExportCollection.h"
#include "LxXpkFile.h"
#include "kesLxIEFileUtl.h"

#include "LxTarnixXmlMaker.h"
#include "OstUzpUtl.h"

#include "LxAimaiCompletCollection.h"
#include "LxUserDataTreeCollection.h"
#include "OstIOUtl.h"
#include "kesLxFolderFiles.h"
#include "kesLxFovIOManager.h"

#include <QDir>
#include <QLatin1String>

namespace {

QString Q(const QString& Text)
{
    return KesIEQuote(Text);
}

TLxFovIOManager* IO()
{
    return KesGetIOManager();
}

// The kinds' bits in the set of what was exported.
constexpr int kBitFuzzy = 0x001;
constexpr int kBitCheck = 0x002;
constexpr int kBitBookmark = 0x004;
constexpr int kBitMemo = 0x008;
constexpr int kBitFirstManual = 0x010;

// The folder of the packages' temporary trees; only this program writes there, so its
// leftovers can be cleared without touching other programs' private copies beside it.
QString PackageWorkBase()
{
    return KesGetTempWorkFolder() + QStringLiteral("iefile/");
}

// Copies the XML files found beside the fuzzy list, then loads the list itself and writes it out
// anew. A failed load or save is logged as an item error and sets the kind's count to 0.
bool ExportAimaiList(TIEFileRun& Run, const QString& UserFolder, int EndPosition)
{
    TLxImportExportXML* xml = Run.Job->Xml.get();
    if (!Run.Continue() || !Run.Advance(10, EndPosition) || !Run.Step(2001))
        return false;
    TLxFovIOManager* io = IO();
    const QString source = io->GetFuzzyFileName(Run.Job->Selection, false, 0);
    const QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(source));
    const QString target = UserFolder + QStringLiteral("fuzzy/");
    KesForceDataFolder(target, false, 1);
    // Without a list of files the copying is skipped, and the load below still decides the
    // outcome.
    if (std::unique_ptr<QStringList> files = KesListXmlFiles(folder)) {
        for (const QString& name : *files) {
            if (!Run.Continue())
                return false;
            io->SafeCopyFile(folder + name, target + name, 1);
        }
    }
    if (!Run.Job->FuzzyWords->LoadFromFile(source, false)) {
        Run.Error(QStringLiteral("ExportAimaiList"), 1, QStringLiteral("LoadFromFile"), QStringLiteral("sSrcXML=") + Q(source));
        xml->SetItemCount(ieikFUZZY, 0);
        return false;
    }
    if (xml->GetItemCount(ieikFUZZY) <= 0)
        return false;
    // The list goes into the user folder itself, next to the "fuzzy/" folder, whereas the tree
    // kinds keep their XML file inside their own folder.
    const QString saved = UserFolder + QStringLiteral("fuzzy.xml");
    if (!Run.Job->FuzzyWords->SaveToFile(saved)) {
        Run.Error(QStringLiteral("ExportAimaiList"), 2, QStringLiteral("SaveToFile"), QStringLiteral("sTmpXML=") + Q(saved));
        xml->SetItemCount(ieikFUZZY, 0);
        return false;
    }
    return true;
}

// What differs between the tree exports, held as data so that ExportTree can serve them all. Item
// selects the source and the count in the description, Folder and File the place in the package,
// and Root is the root name for both loading and saving.
struct TTreeKind {
    int Item;
    const char* Routine;
    std::uint16_t Step;
    const char* Folder;
    const char* File;
    const char* Root;
};

// With these values the data files go to "user/chklist/" and the tree to
// "user/chklist/chklist.xml".
const TTreeKind kCheck = {ieikCHECK, "ExportCheckList", 2002, "chklist", "chklist.xml", "checklist"};
const TTreeKind kBookmark = {ieikBMARK, "ExportBookmarks", 2003, "bookmark", "bookmark.xml", "bookmark"};
const TTreeKind kMemo = {ieikMEMO, "ExportComments", 2004, "memo", "memo.xml", "memo"};

// Loads the kind's tree, copies the data file of each item that names one, and saves the tree
// among the copies. A failed copy does not end the loop, so one run logs all the files that could
// not be copied, but the stage then returns false.
bool ExportTree(TIEFileRun& Run, const TTreeKind& Kind, const QString& UserFolder, int EndPosition)
{
    const QString routine = QLatin1String(Kind.Routine);
    TLxImportExportXML* xml = Run.Job->Xml.get();
    if (!Run.Continue() || !Run.Advance(10, EndPosition) || !Run.Step(Kind.Step))
        return false;
    TLxFovIOManager* io = IO();
    QString file;
    QString folder;
    TLxCustomTreeCollection* tree = nullptr;
    // An Item other than the first two is taken as memo, so a further kind would need its own
    // branch here and its own type test in the loop below.
    if (Kind.Item == ieikCHECK) {
        file = io->GetChecklistFileName(true, 0);
        folder = io->GetChecklistFolder(false, false, true, 0);
        tree = Run.Job->CheckLists.get();
    } else if (Kind.Item == ieikBMARK) {
        file = io->GetBookmarkFileName(true, 0);
        folder = io->GetBookmarkFolder(false, false, true, 0);
        tree = Run.Job->Bookmarks.get();
    } else {
        file = io->GetMemoFileName(true, 0);
        folder = io->GetMemoFolder(false, false, true, 0);
        tree = Run.Job->Comments.get();
    }
    const QString rootName = QLatin1String(Kind.Root);
    if (!tree->LoadFromFile(file, rootName, true)) {
        Run.Error(routine, 1, QStringLiteral("LoadFromFile"), QStringLiteral("sSrcXML=") + Q(file));
        xml->SetItemCount(Kind.Item, 0);
        return false;
    }
    const QString target = UserFolder + QLatin1String(Kind.Folder) + u'/';
    KesForceDataFolder(target, false, 1);
    const QList<TOstCustomTreeItem*> items = KesTreeItemsInPreOrder(tree);
    int count = 0;
    // Walking a pre-order list backwards reaches children before their parents: A, A1, A2, B is
    // visited as B, A2, A1, A. Freeing an item therefore cannot invalidate entries still to be
    // visited, even if its children go with it.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        QString data;
        if (const auto* check = dynamic_cast<TLxCheckListTreeItem*>(items.at(i)))
            data = check->File;
        else if (const auto* bookmark = dynamic_cast<TLxBookmarkTreeItem*>(items.at(i)))
            data = bookmark->File;
        else if (const auto* comment = dynamic_cast<TLxCommentTreeItem*>(items.at(i)))
            data = comment->GetMemoFileName();
        // An item that names no data file has nothing to copy but still counts, so a tree made up
        // of such items alone is exported too.
        if (data.isEmpty()) {
            ++count;
            continue;
        }
        // A data file that is missing fails as a failed copy does: the item would point
        // to nothing on the other PC.
        if (!OstFileExists(folder + data, 0) || !io->SafeCopyFile(folder + data, target + data, 1)) {
            Run.Error(routine, 2, QStringLiteral("CopySafetyFile"), QStringLiteral("FileName=") + Q(folder + data));
            KesTreeItemsFreeItem(tree, items.at(i));
            continue;
        }
        ++count;
    }
    // ItemError was clear when the stage began, so it can only come from a failed copy above. The
    // count and the tree are then left unwritten.
    if (Run.ItemError)
        return false;
    xml->SetItemCount(Kind.Item, count);
    if (count <= 0)
        return false;
    if (!tree->SaveToFile(target + QLatin1String(Kind.File), rootName)) {
        Run.Error(routine, 3, QStringLiteral("SaveToFile"), QStringLiteral("sTmpXML=") + Q(target + QLatin1String(Kind.File)));
        xml->SetItemCount(Kind.Item, 0);
        return false;
    }
    return true;
}

// Makes one package for each selected manual under "manual/". A manual that fails is logged and
// the loop goes on to the next, but a single failure makes the whole stage return false, even when
// other packages were made.
bool ExportManuals(TIEFileRun& Run, const QString& BaseFolder, int EndPosition)
{
    TLxImportExportXML* xml = Run.Job->Xml.get();
    TLxSelManualCollection* manuals = xml->Manuals.get();
    if (!Run.Continue() || !Run.Advance(10, EndPosition) || !Run.Step(2005))
        return false;
    TLxFovIOManager* io = IO();
    const QString index = io->GetIndexDatabaseFileName(false, 0);
    const QString manualFolder = io->GetDatabaseFolder(false, 1, true, 0);
    const QString pdfFolder = io->GetDatabaseFolder(false, 4, true, 0);
    const QString target = BaseFolder + QStringLiteral("manual/");
    KesForceDataFolder(target, false, 1);
    // Shares the progress left for this stage evenly: at position 30 with the end at 130, 4
    // manuals get 25 each. With 200 manuals the division gives 0 and is raised to 1; ExecuteExport
    // sets the position to the stage's end afterwards, which evens out any rounding. The test on
    // the count avoids dividing by zero.
    const int increment = std::max(1, manuals->GetCount() > 0 ? (EndPosition - Run.Position) / manuals->GetCount() : 1);
    for (int i = 0; i < manuals->GetCount(); ++i)
        manuals->GetItem(i)->Done = false;
    for (int i = 0; i < manuals->GetCount(); ++i) {
        TLxSelManualItem* manual = manuals->GetItem(i);
        // Adding 0 reports the present position with the end of this manual's share as target; the
        // position itself moves on only once the owner has agreed.
        if (!Run.Continue() || !Run.Advance(0, Run.Position + increment))
            return false;
        Run.Position += increment;
        const QString key = KesBuildManualKey(manual->Model, manual->Version);
        // The index means the same in both arrays and in MakeFolFile: 0 is the description, 1 to 3
        // the databases, 4 the PDF. Names inside the package come from the model alone, while the
        // source paths come from the key built from model and version.
        const char* const extensions[5] = {".oxml", "-T.osql", "-C.osql", "-F.osql", ".pdf"};
        QString names[5];
        QString subPaths[5];
        for (int n = 0; n < 5; ++n) {
            names[n] = manual->Model + QLatin1String(extensions[n]);
            subPaths[n] = TLxFovIOManager::GetManualSubPath(key + QLatin1String(extensions[n]));
        }
        const QString description = manualFolder + subPaths[0];
        // FilePath becomes the package's file name under the target folder, so it has to pass the
        // name check before a path is built from it.
        if (subPaths[0].isEmpty() || !KesIsSafeFileName(manual->FilePath)) {
            Run.Error(QStringLiteral("ExportManuals"), 2, QStringLiteral("Not Exists"), QStringLiteral("FileName=") + Q(key));
            continue;
        }
        // A description that is not there yet is written from the index database. After a failed
        // rebuild the file is deleted, because a later run tests just for existence and would take
        // a partial file for a finished one.
        if (!OstFileExists(description, 0) && !RebuildManual(manual->Model, index, description)) {
            OstDeleteFile(description, 0);
            Run.Error(QStringLiteral("ExportManuals"), 1, QStringLiteral("RebuildManual"),
                      QStringLiteral("FileName=") + Q(description));
            continue;
        }
        // Catches a rebuild that reported success but left no file.
        if (!OstFileExists(description, 0)) {
            Run.Error(QStringLiteral("ExportManuals"), 2, QStringLiteral("Not Exists"),
                      QStringLiteral("FileName=") + Q(description));
            continue;
        }
        bool complete = true;
        // All three databases are checked even after one is missing, so the log names each gap,
        // with error numbers 3 to 5. The PDF is not checked, since MakeFolFile treats it as
        // optional.
        for (int n = 1; n <= 3; ++n) {
            if (subPaths[n].isEmpty() || !OstFileExists(manualFolder + subPaths[n], 0)) {
                Run.Error(QStringLiteral("ExportManuals"), n + 2, QStringLiteral("Not Exists"),
                          QStringLiteral("FileName=") + Q(manualFolder + subPaths[n]));
                complete = false;
            }
        }
        if (!complete)
            continue;
        if (MakeFolFile(target + manual->FilePath, manualFolder, pdfFolder, names, subPaths))
            manual->Done = true;
        else
            Run.Error(QStringLiteral("ExportManuals"), 6, QStringLiteral("MakeFolFile"),
                      QStringLiteral("FileName=") + Q(target + manual->FilePath));
    }
    if (Run.Cancelled || Run.ItemError)
        return false;
    for (int i = manuals->GetCount() - 1; i >= 0; --i)
        if (!manuals->GetItem(i)->Done)
            manuals->Delete(i);
    manuals->UpdateCounts();
    bool any = false;
    // Writes the count of each class into the description, from ieikMANUAL upwards; one class with
    // a manual in it is enough for the stage to succeed.
    for (int slot = 0; slot < TLxSelManualCollection::ClassSlots; ++slot) {
        xml->SetItemCount(ieikMANUAL + slot, manuals->GetClassCount(slot));
        any = any || manuals->GetClassCount(slot) > 0;
    }
    return any;
}

} // namespace

bool RebuildManual(const QString& ManualNo, const QString& IndexDBFile, const QString& TarNixXmlFile)
{
    KesIEFileLog(QStringLiteral("RebuildManual(AManualNo=") + Q(ManualNo));
    KesIEFileLog(QStringLiteral("AIndexDBFile=") + Q(IndexDBFile));
    KesIEFileLog(QStringLiteral("ATarNixXmlFile=") + Q(TarNixXmlFile) + u')');
    QString prepared;
    KesPrepareFilePath(TarNixXmlFile, true, 1, prepared);
    TLxTarnixXmlMaker maker;
    return maker.WriteFile(ManualNo, IndexDBFile, TarNixXmlFile);
}

// Lays the files out in a work folder of their own, compresses that folder into PackageFile and
// clears the work folder again. Failures clear result instead of returning early, so the cleanup
// at the end runs either way.
bool MakeFolFile(const QString& PackageFile, const QString& ManualFolder, const QString& PdfFolder,
                 const QString (&PackageNames)[5], const QString (&SourceSubPaths)[5])
{
    KesIEFileLog(QStringLiteral("MakeFolFile(AFolFileName=") + Q(PackageFile));
    KesIEFileLog(QStringLiteral("AManPath=") + Q(ManualFolder) + u')');
    const QString base = PackageWorkBase();
    const QString leftovers = QStringLiteral(".osql;.fol;.folpk;.pdf;.xml");
    KesDeleteFolderFiles(base, leftovers, true, true);
    const QString id = TLxFovIOManager::NewUniqueId(QString());
    QString folder = base + id + QStringLiteral("-0/");
    // Takes the first suffix whose folder does not exist yet, counting in hexadecimal from 0 to
    // FF; an i of 26 gives "-1A".
    for (int i = 0; i < 256; ++i) {
        const QString candidate = base + id + u'-' + QString::number(i, 16).toUpper() + u'/';
        if (!OstDirectoryExists(candidate, 0)) {
            folder = candidate;
            break;
        }
    }
    TLxFovIOManager* io = IO();
    bool result = KesForceDataFolder(folder + QStringLiteral("tarnix/database/"), false, 1);
    // The entries line up with SourceSubPaths 0 to 3. The description gets a fixed name in the
    // package, so PackageNames[0] is not used here.
    const QString targets[4] = {folder + QStringLiteral("tarnix/tarnix.xml"),
                                folder + QStringLiteral("tarnix/database/") + PackageNames[1],
                                folder + QStringLiteral("tarnix/database/") + PackageNames[2],
                                folder + QStringLiteral("tarnix/database/") + PackageNames[3]};
    for (int n = 0; n < 4 && result; ++n) {
        const QString source = ManualFolder + SourceSubPaths[n];
        result = !SourceSubPaths[n].isEmpty() && OstFileExists(source, 0) && io->SafeCopyFile(source, targets[n], 1);
    }
    const QString pdf = PdfFolder + SourceSubPaths[4];
    // A manual without a PDF still becomes a package, but a PDF that exists and cannot be copied
    // fails it.
    if (result && !SourceSubPaths[4].isEmpty() && OstFileExists(pdf, 0)) {
        KesForceDataFolder(folder + QStringLiteral("tarnix/pdf/"), false, 1);
        result = io->SafeCopyFile(pdf, folder + QStringLiteral("tarnix/pdf/") + PackageNames[4], 1);
    }
    if (result) {
        // An existing package is removed only after all copies have succeeded, so a failed copy
        // leaves it in place.
        OstDeleteFile(PackageFile, 1);
        result = TOstUzp::CompressDir(PackageFile, folder, 0);
    }
    KesDeleteFolderFiles(folder, QString(), true, true);
    KesDeleteFolderFiles(base, leftovers, true, true);
    KesIEFileLog(QStringLiteral("MakeFolFile=") + KesIEBool(result));
    return result;
}

// Works in two progress phases, gathering and then packing. A false result does not imply that a
// flag is set: when saving the description, packing or the final copy fails, both ItemError and
// Cancelled stay false, so the caller has to look at the result as well.
bool ExecuteExport(win::HWND OwnerWindow, TLxImportExportCollection* Job, int Kind, bool& ItemError, bool& Cancelled,
                   const QString& WorkFolder)
{
    ItemError = false;
    Cancelled = false;
    int position = 0;
    TIEFileRun run(OwnerWindow, Job, ItemError, Cancelled, position);
    TLxImportExportXML* xml = Job->Xml.get();
    KesIEFileLog(QStringLiteral("ExecuteExport(ATempPath=") + Q(WorkFolder) + u')');
    if (!run.Step(2000))
        return false;
    // The entry of a kind is the position at which its stage ends; the extra last entry is the
    // total.
    std::int32_t steps[ieikCount + 1];
    xml->GetProgressSteps(10, 10, steps);
    if (!run.Total(steps[ieikCount]))
        return false;
    const QString base = WorkFolder + QStringLiteral("foledata/");
    const QString user = base + QStringLiteral("user/");
    KesForceDataFolder(user, false, 1);

    int exported = 0;
    if (xml->GetItemCount(ieikFUZZY) > 0 && !Cancelled && !ItemError) {
        if (ExportAimaiList(run, user, steps[ieikFUZZY]))
            exported |= kBitFuzzy;
        // Set whether or not the stage succeeded, so the next one starts where its own share
        // begins.
        position = steps[ieikFUZZY];
    }
    const std::pair<const TTreeKind*, int> trees[] = {{&kCheck, kBitCheck}, {&kBookmark, kBitBookmark}, {&kMemo, kBitMemo}};
    for (const auto& [kind, bit] : trees) {
        if (xml->GetItemCount(kind->Item) <= 0 || Cancelled || ItemError)
            continue;
        if (ExportTree(run, *kind, user, steps[kind->Item]))
            exported |= bit;
        position = steps[kind->Item];
    }
    // The manual classes are exported in one stage, which ends at the ieikTECDATA position.
    if (xml->HasManualKinds() && !Cancelled && !ItemError) {
        if (ExportManuals(run, base, steps[ieikTECDATA])) {
            // Each class with a count gets its own bit: ieikMANUAL gives 0x010, the next kind
            // 0x020, the one after 0x040.
            for (int k = ieikMANUAL; k < ieikCount; ++k)
                if (xml->GetItemCount(k) > 0)
                    exported |= kBitFirstManual << (k - ieikMANUAL);
        }
        position = steps[ieikTECDATA];
    }
    if (!Cancelled && !ItemError) {
        if (!run.Continue())
            return false;
        KesIEFileSendFlag(OwnerWindow, false);
        position = steps[ieikCount];
        run.Advance(0, steps[ieikCount]);
    }
    if (Cancelled || ItemError)
        return false;
    // Reached when the stages were skipped or found nothing, without an error of their own. It is
    // reported as an item error so that no package without content is made.
    if (exported == 0) {
        KesIEFileLog(QStringLiteral("ItemError[ExecuteExport:(1)NoItems]"));
        ItemError = true;
        return false;
    }

    // Packing has its own scale, so the steps are computed again, the position returns to 0 and a
    // new total is sent.
    xml->GetProgressSteps(1, 2, steps);
    position = 0;
    if (!run.Total(steps[ieikCount]) || !run.Advance(0, steps[ieikCount]) || !run.Continue() || !run.Step(2006))
        return false;
    position = steps[ieikCount] / 10;
    run.Advance(0, steps[ieikCount]);
    // Saved inside the tree to be packed, so the description travels with the data it describes.
    if (!xml->SaveToFile(base + QStringLiteral("xpkdata.xml"), Job->Selection, false)) {
        KesIEFileLog(QStringLiteral("ExecuteExport SaveToFile=False ") + Q(base + QStringLiteral("xpkdata.xml")));
        return false;
    }
    const QString destination = xml->FileName;
    // The file is packed in WorkFolder, outside "foledata/", so it does not become part of its own
    // content. When the destination is that same path, the comparison below skips copying the file
    // onto itself.
    const QString packed = WorkFolder + OstExtractFileName(destination);
    if (destination.isEmpty() || !TLxXpkFile::CompressDir(packed, Kind == 2 ? 2 : 1, base, true))
        return false;
    // The old file stays until the new one has taken its place whole.
    const bool copied = QDir::cleanPath(packed) == QDir::cleanPath(destination)
                        || IO()->SafeCopyFile(packed, destination, 1);
    KesIEFileLog(QStringLiteral("ExecuteExport(CopySafetyFile)=") + Q(packed) + QStringLiteral("->") + Q(destination) + u'='
                 + KesIEBool(copied));
    // The full position is reported only when the file has reached its destination.
    if (copied) {
        position = steps[ieikCount];
        run.Advance(0, steps[ieikCount]);
    }
    return copied;
}
