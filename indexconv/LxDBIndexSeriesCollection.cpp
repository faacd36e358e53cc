/*
 * Turns a tab-separated text file into a two-level list, models holding version entries, and back
 * again. A load appends entries in file order, while AddSeries goes through AddVersion, which
 * replaces and sorts. GetSeries reads this list but can also move the Current flag, so a lookup
 * may change what is saved. The load leaves a mark in FUnreadFile that the save checks, so a file
 * that could not be read stays as it is.
 */
#include "LxDBIndexSeriesCollection.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "WinError.h"

#include <atomic>

namespace {

const QString kSeriesFileName = QStringLiteral("lxseries.dat");
const QString kCrLf = QStringLiteral("\r\n");
const QString kTab = QStringLiteral("\t");
const QString kViewerKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");

// Means "not computed yet"; the starting value of FOrderNumber in the class must stay equal to it.
constexpr std::int32_t kNoOrder = -100;
constexpr std::int32_t kNoKind = -100;
constexpr int kKeptNewest = 3;

std::atomic<int> g_openTimeoutSeconds{5};

// The installed viewer program's full file name: "AppMain" of the machine, else of the user.
QString AppMainPath()
{
    QString path;
    if (!OstRegReadString(win::HKEY_LOCAL_MACHINE, kViewerKey, QStringLiteral("AppMain"), path))
        OstRegReadString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("AppMain"), path);
    return path;
}

// The file shipped beside the installed viewer program; empty when none is registered.
QString ShippedSeriesFile()
{
    const QString program = AppMainPath();
    if (program.isEmpty())
        return QString();
    return OstIncludeTrailingBackslash(OstExtractFileDir(program)) + kSeriesFileName;
}

bool HoldsLineBreak(const QString& Text)
{
    return Text.contains(QLatin1Char('\r')) || Text.contains(QLatin1Char('\n'));
}

bool HoldsControlChar(const QString& Text)
{
    for (const QChar c : Text) {
        // Below 0x20 lie TAB (0x09), LF (0x0A) and CR (0x0D), which would shift fields or split a
        // line.
        if (c.unicode() < 0x20)
            return true;
    }
    return false;
}

// An entry the line format can carry: the first three fields hold no TAB and no line
// break, the series text no line break (its TABs are the rest of the line).
bool IsWritable(const QString& Model, const TLxDBIndexSeriesDataItem* Item)
{
    return !HoldsControlChar(Model) && !HoldsControlChar(Item->Version) && !HoldsLineBreak(Item->SeriesText);
}

} // namespace

// ---------------------------------------------------------------------------------------

TLxDBIndexSeriesDataItem::TLxDBIndexSeriesDataItem(bool Current, const QString& Version, std::int32_t SeriesKind,
                                                   const QString& SeriesText)
    : Current(Current), Version(Version), SeriesKind(SeriesKind), SeriesText(SeriesText)
{
}

void TLxDBIndexSeriesDataItem::GetLine(QString& Line) const
{
    // LoadFromFile takes the fields off in this same order, so the two must change together.
    Line = (Current ? QStringLiteral("1") : QStringLiteral("0")) + kTab + Version + kTab + QString::number(SeriesKind)
           + kTab + SeriesText;
}

std::int32_t TLxDBIndexSeriesDataItem::GetOrderNumber()
{
    // Computed once and then kept, so a later change of the public Version would not alter the
    // order.
    if (FOrderNumber == kNoOrder)
        FOrderNumber = KesVersionLettersToOrder(Version);
    return FOrderNumber;
}

// ---------------------------------------------------------------------------------------

TLxDBIndexSeriesModelItem::TLxDBIndexSeriesModelItem(const QString& Model) : FModel(Model) {}

TLxDBIndexSeriesDataItem* TLxDBIndexSeriesModelItem::AddVersion(bool Current, const QString& Version,
                                                                std::int32_t SeriesKind, const QString& SeriesText)
{
    const QString version = OstTrim(Version).toUpper();
    if (version.isEmpty())
        return nullptr;
    const int old = IndexOfVersion(version);
    // The old entry goes first; its place is not reused, since the new one is placed by order
    // number below.
    if (old >= 0)
        Delete(old);
    auto* item = new TLxDBIndexSeriesDataItem(Current, version, SeriesKind, SeriesText);
    if (GetCount() == 0) {
        Add(item);
        return item;
    }
    // Done before the new item joins the list, so its own flag survives the sweep.
    if (Current) {
        for (int i = 0; i < GetCount(); ++i)
            GetItem(i)->Current = false;
    }
    const std::int32_t order = item->GetOrderNumber();
    for (int i = 0; i < GetCount(); ++i) {
        // The list runs from high to low, so the first entry that is not higher marks the place.
        // With orders 5, 3, 1, a new 3 goes to index 1, ahead of the old 3, and a new 0 is
        // appended.
        if (GetItem(i)->GetOrderNumber() <= order) {
            Insert(i, item);
            return item;
        }
    }
    Add(item);
    return item;
}

TLxDBIndexSeriesDataItem* TLxDBIndexSeriesModelItem::AddLoaded(bool Current, const QString& Version,
                                                               std::int32_t SeriesKind, const QString& SeriesText)
{
    // Nothing is sorted here: the line order of the file becomes the list order. GetSeries takes
    // index 0 as the newest, so it relies on a file written newest first.
    auto* item = new TLxDBIndexSeriesDataItem(Current, Version, SeriesKind, SeriesText);
    Add(item);
    return item;
}

int TLxDBIndexSeriesModelItem::IndexOfVersion(const QString& Version) const
{
    const QString version = OstTrim(Version).toUpper();
    if (version.isEmpty())
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItem(i)->Version == version)
            return i;
    }
    return -1;
}

TLxDBIndexSeriesDataItem* TLxDBIndexSeriesModelItem::FindVersion(const QString& Version) const
{
    const int index = IndexOfVersion(Version);
    return index >= 0 ? GetItem(index) : nullptr;
}

void TLxDBIndexSeriesModelItem::GetLine(int Index, QString& Line) const
{
    Line.clear();
    if (Index < 0 || Index >= GetCount())
        return;
    QString entry;
    GetItem(Index)->GetLine(entry);
    Line = FModel + kTab + entry;
}

// ---------------------------------------------------------------------------------------

TLxDBIndexSeriesCollection::TLxDBIndexSeriesCollection()
{
    // Without an I/O manager FFileName stays empty: the load turns to the shipped file, and the
    // save in the destructor does nothing.
    if (TLxFovIOManager* manager = KesGetIOManager())
        FFileName = manager->GetDataRootDatabaseFolder() + kSeriesFileName;
    LoadFromFile(FFileName);
}

TLxDBIndexSeriesCollection::~TLxDBIndexSeriesCollection()
{
    // The save needs the entries and FFileName, so it runs while both exist. An exception leaving
    // the destructor would end the program.
    try {
        SaveToFile(FFileName);
    } catch (...) {
        // A destructor ends quietly; the memory is simply not kept.
    }
    BeforeDestruction();
}

void TLxDBIndexSeriesCollection::SetOpenTimeoutSeconds(int Seconds)
{
    g_openTimeoutSeconds = Seconds < 0 ? 0 : Seconds;
}

int TLxDBIndexSeriesCollection::GetOpenTimeoutSeconds()
{
    return g_openTimeoutSeconds;
}

bool TLxDBIndexSeriesCollection::LoadFromFile(const QString& FileName)
{
    Clear();
    FUnreadFile.clear();
    QString file = FileName;
    bool exists = false;
    const win::DWORD error = FileName.isEmpty() ? 0 : OstCheckFileExists(FileName, exists, 0);
    // The two "not found" errors mean a missing file and lead on to the shipped one. Another
    // error, such as access denied, proves nothing, so the list stays empty.
    if (!exists && error != 0 && error != win::ERROR_FILE_NOT_FOUND && error != win::ERROR_PATH_NOT_FOUND) {
        // It may well be there: it is not ours to replace.
        FUnreadFile = FileName;
        return false;
    }
    if (!exists) {
        file = ShippedSeriesFile();
        if (file.isEmpty() || !OstFileExists(file, 0))
            return false;
    }
    TOstFileStream stream(file, ostfmRead, ostfeUtf8Bom, kCrLf, GetOpenTimeoutSeconds(), 1024);
    if (!stream.Open(0)) {
        if (exists)
            FUnreadFile = FileName;
        return false;
    }
    QString line;
    while (!stream.GetEndOfFile() && stream.GetLastError() == 0) {
        stream.ReadLine(line);
        if (OstTrim(line).isEmpty())
            continue;
        // Each fetch takes the next field off the front of line, so these calls must follow the
        // field order.
        const QString model = OstTrim(OstFetchToken(line, kTab));
        const QString flag = OstTrim(OstFetchToken(line, kTab));
        const QString version = OstTrim(OstFetchToken(line, kTab));
        bool isNumber = false;
        std::int32_t kind = OstTrim(OstFetchToken(line, kTab)).toInt(&isNumber);
        // A kind that is not a number becomes kNoKind and the check below drops the line; a
        // written -100 is dropped too.
        if (!isNumber)
            kind = kNoKind;
        // The series text is the rest of the line: several series names are TAB-separated.
        const QString text = OstTrim(line);
        if (model.isEmpty() || flag.isEmpty() || version.isEmpty() || kind == kNoKind)
            continue;
        TLxDBIndexSeriesModelItem* item = FindModel(model);
        if (!item) {
            item = new TLxDBIndexSeriesModelItem(model);
            Add(item);
        }
        item->AddLoaded(flag == QLatin1String("1"), version, kind, text);
    }
    // A read error part-way keeps the entries read so far, but the mark stops a later save from
    // replacing the full file with them.
    if (exists && stream.GetLastError() != 0)
        FUnreadFile = FileName;
    stream.Close(false);
    return GetCount() > 0;
}

bool TLxDBIndexSeriesCollection::SaveToFile(const QString& FileName)
{
    if (FileName.isEmpty())
        return false;
    // After a failed load the list may be empty or partial, and saving it would delete or shorten
    // the file.
    if (!FUnreadFile.isEmpty() && FileName == FUnreadFile)
        return false;
    if (GetCount() == 0) {
        OstDeleteFile(FileName, 0);
        return false;
    }
    QString path;
    KesPrepareFilePath(FileName, true, 2, path);
    // The temporary name only adds a suffix to the target path, so both lie in the same folder for
    // the rename.
    const QString temporary = path + QLatin1Char('.') + TLxFovIOManager::NewUniqueId(QStringLiteral("tmp"));
    TOstFileStream stream(temporary, ostfmCreate, ostfeUtf8Bom, kCrLf, GetOpenTimeoutSeconds(), 1024);
    stream.SetCreateNew(true);
    if (!stream.Open(0))
        return false;
    bool written = true;
    for (int m = 0; m < GetCount() && written; ++m) {
        const TLxDBIndexSeriesModelItem* model = GetModel(m);
        bool metCurrent = false;
        int count = 0;
        for (int i = 0; i < model->GetCount(); ++i) {
            const TLxDBIndexSeriesDataItem* item = model->GetItem(i);
            // A skipped entry is not counted, so it does not use up one of the kept places.
            if (!IsWritable(model->GetModel(), item))
                continue;
            ++count;
            if (item->Current) {
                metCurrent = true;
            } else if (count > kKeptNewest) {
                // With five entries and the fifth current, 1 to 3 are written, 4 is passed over
                // because the current one is still to come, and 5 is written. If 2 were current,
                // the loop would end at 4.
                if (metCurrent)
                    break;
                continue;
            }
            QString line;
            model->GetLine(i, line);
            if (stream.WriteLine(line) <= 0 || stream.GetLastError() != 0) {
                written = false;
                break;
            }
        }
    }
    // The renamed file replaces one that every user of the PC could write.
    stream.Close(true);
    // After a failed write nothing is published, so the old file keeps its content; the temporary
    // file is removed on both kinds of failure.
    if (!written || !KesPublishFile(temporary, path, true, 0)) {
        OstDeleteFile(temporary, 0);
        return false;
    }
    return true;
}

TLxDBIndexSeriesModelItem* TLxDBIndexSeriesCollection::AddSeries(const QString& Model, const QString& Version,
                                                                 std::int32_t SeriesKind, const QString& SeriesText,
                                                                 bool Current)
{
    const QString model = OstTrim(Model);
    if (model.isEmpty())
        return nullptr;
    TLxDBIndexSeriesModelItem* item = FindModel(model);
    if (!item) {
        item = new TLxDBIndexSeriesModelItem(Model);
        Add(item);
    }
    item->AddVersion(Current, Version, SeriesKind, SeriesText);
    return item;
}

bool TLxDBIndexSeriesCollection::GetSeries(const QString& Model, const QString& Version, QString& SeriesText,
                                           std::int32_t& SeriesKind)
{
    SeriesText.clear();
    SeriesKind = 0;
    TLxDBIndexSeriesModelItem* model = FindModel(Model);
    if (!model)
        return false;
    if (Version != QLatin1String("*")) {
        TLxDBIndexSeriesDataItem* entry = model->FindVersion(Version);
        if (!entry)
            return false;
        // Asking for a named version makes its entry the only current one, which SaveToFile then
        // keeps even when it is not among the newest three.
        for (int i = 0; i < model->GetCount(); ++i)
            model->GetItem(i)->Current = false;
        entry->Current = true;
        SeriesKind = entry->SeriesKind;
        SeriesText = entry->SeriesText;
        return true;
    }
    if (model->GetCount() == 0)
        return false;
    // Index 0 is the newest. Unlike a named version, "*" leaves the Current flags alone.
    const TLxDBIndexSeriesDataItem* newest = model->GetItem(0);
    if (newest->SeriesKind == 0)
        return false;
    SeriesKind = newest->SeriesKind;
    SeriesText = newest->SeriesText;
    return true;
}

TLxDBIndexSeriesModelItem* TLxDBIndexSeriesCollection::FindModel(const QString& Model) const
{
    const QString model = OstTrim(Model);
    if (model.isEmpty())
        return nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        TLxDBIndexSeriesModelItem* item = GetModel(i);
        // The stored name is trimmed too, because AddSeries keeps Model as it was passed.
        if (OstTrim(item->GetModel()).compare(model, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}
