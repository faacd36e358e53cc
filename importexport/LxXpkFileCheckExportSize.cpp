/*
 * Estimates the size of an export by adding up the sizes of the files that each chosen kind would
 * carry. Execute goes through the kinds, AddKind works out the paths, AddFile adds to the working
 * counters, and HandOver publishes a copy under the lock. HandOver is also where pause and cancel
 * take effect; its False passes up through the callers and ends the run. The manager's lists are
 * read without a lock, so they must stay alive and unchanged while the thread runs.
 */
#include "LxXpkFileCheckExportSize.h"

#include "LxImportExportManager.h"

#include "LxUserDataTreeCollection.h"
#include "OstIOUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"

#include <QLatin1Char>

#include <algorithm>
#include <chrono>

TLxXpkFileCheckExportSize::TLxXpkFileCheckExportSize(TLxImportExportManager* Manager, std::uint16_t Kinds,
                                                     bool AllManuals)
    : FManager(Manager), FKinds(Kinds), FAllManuals(AllManuals)
{
}

// The pause is lifted first, because a waiting worker would never end and the join would block
// forever. Nothing is cancelled here: without an earlier SetCancel the estimate runs to its end.
TLxXpkFileCheckExportSize::~TLxXpkFileCheckExportSize()
{
    if (FThread.joinable()) {
        SetPause(false);
        FThread.join();
    }
}

// The thread stays joinable after it has finished, so a second call does nothing and one object
// makes one run.
void TLxXpkFileCheckExportSize::Start()
{
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

void TLxXpkFileCheckExportSize::SetCancel()
{
    FCancel = true;
}

// FPause is atomic but still changes under the lock. Otherwise the change could fall between the
// worker's test and its wait, and the notification would be lost.
void TLxXpkFileCheckExportSize::SetPause(bool Value)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FPause = Value;
    }
    FPauseEnded.notify_all();
}

TLxXpkFileCheckExportSize::TCounters TLxXpkFileCheckExportSize::Published() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FPublished;
}

bool TLxXpkFileCheckExportSize::HandOver()
{
    // A pause after each hand-over, so that a test can see the estimate at work
    // (FOLVANE_IEXPORT_SIZE_STEP_MS).
    static const int stepMs = qEnvironmentVariableIntValue("FOLVANE_IEXPORT_SIZE_STEP_MS");
    // The sleep comes before the lock is taken, so Published is not held up by it. A value of 5000
    // is cut to 1000 milliseconds.
    if (stepMs > 0 && !FCancel)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(stepMs, 1000)));
    std::unique_lock<std::mutex> guard(FLock);
    // The counters are published before the wait, so a window that pauses the estimate reads the
    // current sums.
    FPublished = FWorking;
    FStop = FCancel.load();
    FPauseEnded.wait(guard, [this] { return !FPause; });
    return !FStop;
}

// A missing file is no reason to stop: it returns True without a hand-over, and its count is
// published with the next one.
bool TLxXpkFileCheckExportSize::AddFile(const QString& File, bool CountItem, bool MissingCounts)
{
    if (CountItem)
        ++FWorking.ItemCount;
    std::int64_t size = 0;
    if (!File.isEmpty() && OstGetFileSize(File, size, 1)) {
        FWorking.TotalSize += size;
        return HandOver();
    }
    if (MissingCounts)
        ++FWorking.MissingCount;
    return true;
}

bool TLxXpkFileCheckExportSize::AddKind(int Kind)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (Kind == ieikFUZZY) {
        const QString own = io->GetFuzzyFileName(FManager->Selection, false, 0);
        if (!AddFile(own, true, true))
            return false;
        if (!FManager->LangManager)
            return true;
        const QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(own));
        TLxLanguageCollection& languages = FManager->LangManager->GetLanguages();
        for (int i = 0; i < languages.GetCount(); ++i) {
            const QString file = folder + KesLangIdToHex(languages.GetItem(i)->LangId, true) + QStringLiteral(".xml");
            // The file of the selected language was counted above and must not be added twice.
            if (file != own && !AddFile(file, true, true))
                return false;
        }
        return true;
    }
    if (Kind == ieikCHECK || Kind == ieikBMARK || Kind == ieikMEMO) {
        QString file;
        QString folder;
        TOstTreeItems* tree = nullptr;
        if (Kind == ieikCHECK) {
            file = io->GetChecklistFileName(true, 0);
            folder = io->GetChecklistFolder(false, false, true, 0);
            tree = FManager->CheckLists.get();
        } else if (Kind == ieikBMARK) {
            file = io->GetBookmarkFileName(true, 0);
            folder = io->GetBookmarkFolder(false, false, true, 0);
            tree = FManager->Bookmarks.get();
        } else {
            file = io->GetMemoFileName(true, 0);
            folder = io->GetMemoFolder(false, false, true, 0);
            tree = FManager->Comments.get();
        }
        if (!AddFile(file, true, true))
            return false;
        // Each data file counts as an item of its own, beside the list file above. Tree items
        // without a file name, such as those of another type, count neither as items nor as
        // missing.
        for (TOstCustomTreeItem* item : KesTreeItemsInPreOrder(tree)) {
            QString data;
            if (const auto* check = dynamic_cast<TLxCheckListTreeItem*>(item))
                data = check->File;
            else if (const auto* bookmark = dynamic_cast<TLxBookmarkTreeItem*>(item))
                data = bookmark->File;
            else if (const auto* comment = dynamic_cast<TLxCommentTreeItem*>(item))
                data = comment->GetMemoFileName();
            if (!data.isEmpty() && !AddFile(folder + data, true, true))
                return false;
        }
        return true;
    }
    // Kinds from ieikMANUAL on stand for the class slots in order: ieikMANUAL + 2 takes the
    // manuals of slot 2.
    const int slot = Kind - ieikMANUAL;
    const QString manualFolder = io->GetDatabaseFolder(false, 1, true, 0);
    const QString pdfFolder = io->GetDatabaseFolder(false, 4, true, 0);
    TLxSelManualCollection* manuals = FManager->Manuals.get();
    for (int i = 0; i < manuals->GetCount(); ++i) {
        const TLxSelManualItem* manual = manuals->GetItem(i);
        if (manual->ClassSlot != slot || (!FAllManuals && !manual->Selected))
            continue;
        // A manual is one item whatever its number of files, so AddFile is told not to count. With
        // all four files missing, it adds 1 to ItemCount and 4 to MissingCount.
        ++FWorking.ItemCount;
        const QString key = KesBuildManualKey(manual->Model, manual->Version);
        for (const char* extension : {".oxml", "-T.osql", "-C.osql", "-F.osql"})
            if (!AddFile(manualFolder + TLxFovIOManager::GetManualSubPath(key + QLatin1String(extension)), false, true))
                return false;
        const QString pdf = pdfFolder + TLxFovIOManager::GetManualSubPath(key + QStringLiteral(".pdf"));
        // The PDF is optional: it adds its size when present and is not reported as missing
        // otherwise.
        if (OstFileExists(pdf, 0) && !AddFile(pdf, false, false))
            return false;
    }
    return true;
}

void TLxXpkFileCheckExportSize::Execute()
{
    for (int kind = 0; kind < ieikCount; ++kind) {
        if (!HandOver())
            break;
        if ((FKinds & KesKindBit(kind)) && !AddKind(kind))
            break;
        if (FStop)
            break;
    }
    // This publishes what was added since the last hand-over, such as missing files. FFinished is
    // set only afterwards, so whoever sees it set reads the final counters.
    HandOver();
    FFinished = true;
}

// Integer arithmetic keeps the rounding exact. 2,345,000,000 gives 234 hundredths and a rest of
// exactly half, and as 234 is even the result is "2.34"; 2,355,000,000 gives 235, which is odd and
// goes up to "2.36".
QString KesFormatGigabytes(std::int64_t Size)
{
    if (Size < 2000000000)
        Size = 2000000000;
    // Hundredths of a gigabyte, the remainder rounded to the nearest, halves to even.
    std::int64_t hundredths = Size / 10000000;
    const std::int64_t rest = Size % 10000000;
    if (rest > 5000000 || (rest == 5000000 && (hundredths % 2) != 0))
        ++hundredths;
    QString whole = QString::number(hundredths / 100);
    // Commas go in from the right, so the positions further left stay valid: "1234567" becomes
    // "1234,567" and then "1,234,567".
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, QLatin1Char(','));
    return whole + u'.' + QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}
