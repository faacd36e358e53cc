/*
 * Holds the settings that say where this PC keeps its data and what it shares, and moves them
 * between memory and a small XML file. A file object owns three environments; each one parses and
 * writes its own element through LoadFromNode and WriteNode, using the text converters at the top
 * for intervals, kinds and flags. Reading gathers the whole text before the object is changed.
 * Saving first reads the existing file through a second object to see whether it may be replaced,
 * then writes a temporary file and renames it into place. Load before saving if the existing PC id
 * is to be kept, because an empty id is replaced by a new one.
 */
#include "kesLxFolReferFile.h"

#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "WinTime.h"
#include "WinLocale.h"

#include <chrono>
#include <thread>

namespace {

// The position is the index kept in Sync, while the file holds the minutes, so the order here
// matters only to values held in memory and to callers that pass an index.
const int kSyncMinutes[5] = {30, 60, 180, 360, 0};
// Position i names bit i of a kinds set and so must match the frdk constants. Reordering the names
// would make existing files load as different kinds.
const char* const kKindNames[5] = {"document", "fuzzy", "chklist", "bookmark", "memo"};
const QString kCrLf = QStringLiteral("\r\n");

} // namespace

int KesSyncIntervalIndex(const QString& Text)
{
    // A failed conversion yields 0 minutes, which would match the last table entry, so the table
    // is searched only when ok is set. "180" gives index 2, "0" gives 4, and "45" or "abc" falls
    // through to 1.
    bool ok = false;
    const int minutes = OstTrim(Text).toInt(&ok, 10);
    if (ok)
        for (int i = 0; i < 5; ++i)
            if (kSyncMinutes[i] == minutes)
                return i;
    return 1;
}

int KesSyncIntervalMinutes(int Index)
{
    return kSyncMinutes[Index >= 0 && Index < 5 ? Index : 1];
}

QString KesSyncIntervalText(int Index)
{
    return QString::number(KesSyncIntervalMinutes(Index));
}

TLxFolReferKinds KesDatabaseKindsFromText(const QString& Text)
{
    // The added commas let the first and last items match like the middle ones and keep a name
    // from matching inside a longer word. "Document,memo" becomes ",document,memo," and sets bits
    // 0 and 4, which is 17. Unknown names are ignored.
    const QString list = u',' + OstTrim(Text).toLower() + u',';
    TLxFolReferKinds kinds = 0;
    for (int i = 0; i < 5; ++i)
        if (list.contains(u',' + QLatin1String(kKindNames[i]) + u','))
            kinds |= TLxFolReferKinds(1u << i);
    return kinds;
}

QString KesDatabaseKindsToText(TLxFolReferKinds Kinds)
{
    QString text;
    for (int i = 0; i < 5; ++i) {
        if (!(Kinds & (1u << i)))
            continue;
        // The comma goes in front of each name but the first, so no blank or trailing comma
        // arises; bits above 4 are not written. The set 17 gives "document,memo".
        if (!text.isEmpty())
            text += u',';
        text += QLatin1String(kKindNames[i]);
    }
    return text;
}

bool KesTextToBool(const QString& Text)
{
    return win::EqualIgnoreCase(OstTrim(Text), QStringLiteral("true"));
}

QString KesBoolToText(bool Value)
{
    return Value ? QStringLiteral("true") : QStringLiteral("false");
}

QString KesUtcStampText()
{
    // Taken in UTC, so stamps from PCs in different time zones compare directly; the zero-padded
    // fields make text order equal to time order.
    win::SYSTEMTIME t;
    win::GetSystemTime(t);
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                             t.wSecond, t.wMilliseconds);
}

// ---------------------------------------------------------------------------------------
// TLxFolReferParam

TLxFolReferParam::TLxFolReferParam(TLxFovIOManager* Manager) : FManager(Manager)
{
    // Clear asks GetManager for the data drive, so FManager has to be set by the initialiser
    // before this call.
    Clear();
}

TLxFovIOManager* TLxFolReferParam::GetManager() const
{
    // Looked up at each call and not stored, so an object built with null follows whatever manager
    // the process has at that moment.
    return FManager ? FManager : KesGetIOManager();
}

void TLxFolReferParam::Clear()
{
    const TLxFovIOManager* manager = GetManager();
    // Without a manager the local drive is left empty, and IsThisPCDrive then answers false.
    FLocal = manager ? manager->GetDataDrive() : QString();
    Share = false;
    FPath.clear();
    Database = 0;
    Sync = 1;
    Append = false;
    Delete = false;
    Overwrite = false;
    CopyData = 0;
}

void TLxFolReferParam::Assign(const TLxFolReferParam* Source)
{
    if (!Source || Source == this)
        return;
    FLocal = Source->FLocal;
    Share = Source->Share;
    FPath = Source->FPath;
    Database = Source->Database;
    Sync = Source->Sync;
    Append = Source->Append;
    Delete = Source->Delete;
    Overwrite = Source->Overwrite;
    CopyData = Source->CopyData;
}

bool TLxFolReferParam::IsShared(const QString& PathOverride) const
{
    // An override path counts as sharing by itself, whatever the share flag, stored path or kinds
    // say.
    if (!OstTrim(PathOverride).isEmpty())
        return true;
    // The mask keeps the five defined kinds, so a set with only higher bits, such as 0x20, does
    // not count as shared.
    return Share && !FPath.isEmpty() && (Database & 0x1F) != 0;
}

bool TLxFolReferParam::HasDatabaseKind(int Index) const
{
    return Index >= 0 && Index < 5 && (Database & (1u << Index));
}

void TLxFolReferParam::SetDatabaseKind(int Index, bool On)
{
    if (Index < 0 || Index >= 5)
        return;
    if (On)
        Database = TLxFolReferKinds(Database | (1u << Index));
    else
        Database = TLxFolReferKinds(Database & ~(1u << Index));
}

bool TLxFolReferParam::IsSharedDatabaseKind(int Index) const
{
    // The kind bit alone is not enough: bits can stay set while Share is off or the path is empty,
    // so both tests are needed.
    return IsShared() && HasDatabaseKind(Index);
}

bool TLxFolReferParam::IsSharedFor(int Mode) const
{
    // Only the low seven bits select the method, so 0x87 is handled as 7, recmAST_EXTENDED.
    switch (Mode & 0x7F) {
    case recmNONE:
        return false;
    case recmEXC_DOCUMENT:
    case recmAST_EXTENDED:
        return IsSharedDatabaseKind(frdkDOCUMENT);
    case recmEXC_FUZZY:
        return IsSharedDatabaseKind(frdkFUZZY);
    case recmAST_CHECKLIST:
        return IsSharedDatabaseKind(frdkCHKLIST);
    case recmAST_BOOKMARK:
        return IsSharedDatabaseKind(frdkBOOKMARK);
    case recmAST_MEMO:
        return IsSharedDatabaseKind(frdkMEMO);
    // Import, export, append, overwrite and the sync check are tied to no single kind, so sharing
    // of any kind is enough. Values outside the enum also end here.
    default:
        return IsShared();
    }
}

bool TLxFolReferParam::IsUserDataShared(int Kind) const
{
    switch (Kind) {
    case ludkEXTENDED: return IsSharedDatabaseKind(frdkDOCUMENT);
    case ludkCHECKLIST: return IsSharedDatabaseKind(frdkCHKLIST);
    case ludkBOOKMARK: return IsSharedDatabaseKind(frdkBOOKMARK);
    case ludkMEMO: return IsSharedDatabaseKind(frdkMEMO);
    default: return false;
    }
}

bool TLxFolReferParam::IsThisPCDrive(const QString& Path) const
{
    const TLxFovIOManager* manager = GetManager();
    if (!manager)
        return false;
    // Path is reduced to its drive root before comparing; FLocal already is one, since SetLocal,
    // Clear and Assign store it in that form.
    const QString root = OstTrim(Path).isEmpty() ? FLocal : KesGetDriveRoot(Path);
    return !root.isEmpty() && win::EqualIgnoreCase(root, manager->GetDataDrive());
}

void TLxFolReferParam::SetLocal(const QString& Text)
{
    const QString text = OstTrim(Text);
    if (text.isEmpty()) {
        const TLxFovIOManager* manager = GetManager();
        FLocal = manager ? manager->GetDataDrive() : QString();
    } else {
        FLocal = KesGetDriveRoot(text);
    }
}

void TLxFolReferParam::SetPath(const QString& Text)
{
    FPath = KesNormalizeFolder(OstTrim(Text));
}

bool TLxFolReferParam::LoadFromNode(const QString& Name, TOstMLNode* Node)
{
    TOstMLNode* element = Node ? Node->FindElement(Name, true) : nullptr;
    if (!element)
        return false;
    TOstMLAttributes* attributes = element->GetAttributes();
    // The setters are used so that text from the file gets the same normalising as text from
    // callers. A blank "local" therefore becomes the data drive.
    SetLocal(attributes->GetValue(QStringLiteral("local")));
    Share = KesTextToBool(attributes->GetValue(QStringLiteral("share")));
    SetPath(attributes->GetValue(QStringLiteral("path")));
    Sync = win::BYTE(KesSyncIntervalIndex(attributes->GetValue(QStringLiteral("sync"))));
    Database = KesDatabaseKindsFromText(attributes->GetValue(QStringLiteral("database")));
    Append = KesTextToBool(attributes->GetValue(QStringLiteral("append")));
    // Delete has meaning only together with Append, so it is dropped when Append is off. WriteNode
    // applies the same rule, which means a Delete set without Append is written as "false".
    Delete = Append && KesTextToBool(attributes->GetValue(QStringLiteral("delete")));
    Overwrite = KesTextToBool(attributes->GetValue(QStringLiteral("overwrite")));
    CopyData = KesDatabaseKindsFromText(attributes->GetValue(QStringLiteral("copydata")));
    return true;
}

QString TLxFolReferParam::WriteNode(const QString& Name) const
{
    return u'<' + Name + TOstML::FormatAttribute(QStringLiteral("local"), FLocal)
        + TOstML::FormatAttribute(QStringLiteral("share"), KesBoolToText(Share))
        + TOstML::FormatAttribute(QStringLiteral("path"), FPath)
        + TOstML::FormatAttribute(QStringLiteral("sync"), KesSyncIntervalText(Sync))
        + TOstML::FormatAttribute(QStringLiteral("database"), KesDatabaseKindsToText(Database))
        + TOstML::FormatAttribute(QStringLiteral("append"), KesBoolToText(Append))
        + TOstML::FormatAttribute(QStringLiteral("delete"), KesBoolToText(Append && Delete))
        + TOstML::FormatAttribute(QStringLiteral("overwrite"), KesBoolToText(Overwrite))
        + TOstML::FormatAttribute(QStringLiteral("copydata"), KesDatabaseKindsToText(CopyData)) + QStringLiteral(" />");
}

bool TLxFolReferParam::IsSame(const TLxFolReferParam* Other, bool LocationOnly) const
{
    if (!Other)
        return false;
    // Text is compared exactly here, whereas CompareChange ignores letter case. Two paths that
    // differ only in case are not the same here, yet count as no change there.
    if (FLocal != Other->FLocal || Share != Other->Share || FPath != Other->FPath)
        return false;
    return LocationOnly || (Database == Other->Database && Sync == Other->Sync);
}

int TLxFolReferParam::CompareChange(const TLxFolReferParam* Other) const
{
    if (!Other)
        return 0;
    const bool local = !win::EqualIgnoreCase(FLocal, Other->FLocal);
    // Kinds and path are compared only when Other shares, so editing them while sharing stays off
    // is no change.
    const bool share = Share != Other->Share
        || (Other->Share && (Database != Other->Database || !win::EqualIgnoreCase(FPath, Other->FPath)));
    // Unlike IsShared, these two ask only for the flag and a path. A share without any kind still
    // counts as switched on.
    const bool a = Share && !FPath.isEmpty();
    const bool b = Other->Share && !Other->FPath.isEmpty();
    if (!share) {
        // A changed local drive is reported before the interval: if both differ the result is 1,
        // not 5.
        if (local)
            return 1;
        return Other->Share && Sync != Other->Sync ? 5 : 0;
    }
    // The offset moves results 2, 3 and 4 to 6, 7 and 8. Sharing switched on gives 2, and with a
    // new local drive as well 2 + 4 = 6.
    const int base = local ? 4 : 0;
    if (a && !b)
        return 3 + base;
    if (b && !a)
        return 2 + base;
    // Reached when both sides share or neither has a usable share, for example when only the flag
    // differs and both paths are empty.
    return 4 + base;
}

// ---------------------------------------------------------------------------------------
// TLxFolReferFile

TLxFolReferFile::TLxFolReferFile(TLxFovIOManager* Manager) : FManager(Manager)
{
    // The pointer is passed on as given, so with null each environment looks up the process's
    // manager for itself.
    for (auto& param : FParams)
        param = std::make_unique<TLxFolReferParam>(Manager);
}

TLxFolReferFile::~TLxFolReferFile() = default;

TLxFovIOManager* TLxFolReferFile::Manager() const
{
    return FManager ? FManager : KesGetIOManager();
}

void TLxFolReferFile::Clear()
{
    FSize = -1;
    FTime = 0;
    FLoaded = false;
    FVer = 0;
    FPCId.clear();
    // The environments are reset in place and not recreated, so pointers handed out by GetParam
    // stay valid through Clear and loading.
    for (auto& param : FParams)
        param->Clear();
}

TLxFolReferParam* TLxFolReferFile::GetParam(int Index) const
{
    // Masking also makes a negative index non-negative: 0x81 gives environment 1, while -1 becomes
    // 127 and yields null. The returned object stays owned by this file object.
    const int i = Index & 0x7F;
    return i >= 0 && i < 3 ? FParams[i].get() : nullptr;
}

TLxFolReferFile::TReadResult TLxFolReferFile::Read(const QString& FileName)
{
    // The name is stored before anything can fail, so GetFileName tells which file was tried last
    // even after a failed load.
    FFileName = OstAddLongPathPrefix(FileName, false);
    bool exists = false;
    win::DWORD attributes = 0;
    std::int64_t size = 0;
    win::TDateTime time = 0;
    // A failed query and a missing file both clear the object but give different results, because
    // CanOverwrite allows replacing a missing file and refuses one whose state is unknown.
    FLastError = OstGetFileInfoTime(FFileName, exists, attributes, size, time, 0);
    if (FLastError != 0 || !exists) {
        Clear();
        return FLastError != 0 ? TReadResult::InfoFailed : TReadResult::Missing;
    }
    if (size == 0) {
        Clear();
        return TReadResult::Invalid;
    }

    TOstMLDocumentParser parser(true);
    parser.OpenTimeoutSeconds = OpenTimeoutSeconds;
    bool read = false;
    // At least one attempt is made even if ReadTries is 0 or negative. Each attempt can wait for
    // the open timeout, and the pause follows every failed one, including the last.
    for (int i = 0; i < std::max(1, ReadTries) && !read; ++i) {
        read = parser.LoadFromTextFile(FFileName, ostfeUtf8Bom, 0);
        if (!read)
            std::this_thread::sleep_for(std::chrono::milliseconds(ReadPauseMs));
    }
    if (!read)
        return TReadResult::Unreadable;

    // Clearing waits until the text has been read, so an unreadable file leaves the earlier
    // contents in place. From here on an invalid file leaves the object empty.
    Clear();
    TOstMLNode* root = parser.GetRoot()->FindElement(QStringLiteral("folrefer"));
    TOstMLNode* self = root ? root->FindElement(QStringLiteral("selfpc"), true) : nullptr;
    const QString guid = self ? self->GetAttributes()->GetValue(QStringLiteral("guid")) : QString();
    // A PC id and a "current" element are the minimum for a valid file; the other two environments
    // are optional.
    if (!root || guid.isEmpty() || !root->FindElement(QStringLiteral("current"), true))
        return TReadResult::Invalid;

    FParams[0]->LoadFromNode(QStringLiteral("current"), root);
    // An absent element means the environment equals the current one, the counterpart of
    // SaveToFile leaving it out. Environment 0 must therefore be loaded first.
    if (!FParams[1]->LoadFromNode(QStringLiteral("newenv"), root))
        FParams[1]->Assign(FParams[0].get());
    if (!FParams[2]->LoadFromNode(QStringLiteral("oldenv"), root))
        FParams[2]->Assign(FParams[0].get());
    bool ok = false;
    const int ver = OstTrim(root->GetAttributes()->GetValue(QStringLiteral("ver"))).toInt(&ok, 10);
    // A missing or non-numeric "ver" counts as 0 and so as a supported version.
    FVer = ok ? ver : 0;
    FPCId = guid;
    FSize = size;
    FTime = time;
    FLoaded = true;
    return TReadResult::Loaded;
}

bool TLxFolReferFile::LoadFromFile(const QString& FileName)
{
    try {
        return Read(FileName) == TReadResult::Loaded;
    } catch (...) {
        return false;
    }
}

bool TLxFolReferFile::CanOverwrite(const QString& FileName)
{
    // A separate object does the reading, so the contents about to be saved are not overwritten by
    // those on disk. It takes over the retry settings to wait just as long.
    TLxFolReferFile other(Manager());
    other.ReadTries = ReadTries;
    other.ReadPauseMs = ReadPauseMs;
    other.OpenTimeoutSeconds = OpenTimeoutSeconds;
    switch (other.Read(FileName)) {
    case TReadResult::Loaded:
        return other.IsSupportedVersion();
    case TReadResult::Missing:
    case TReadResult::Invalid:
        return true;
    default:
        // It may be a newer version's file that is only out of reach at the moment.
        return false;
    }
}

bool TLxFolReferFile::SaveToFile(const QString& FileName)
{
    try {
        const QString target = OstAddLongPathPrefix(FileName, false);
        if (target.isEmpty() || !CanOverwrite(target))
            return false;
        FFileName = target;
        const QString temp = target + QStringLiteral(".W$$");
        const QString backup = target + QStringLiteral(".R$$");
        // Removes a temporary file left by an interrupted save before a new one is written under
        // the same name.
        OstDeleteFile(temp, 0);

        if (!OstFileExists(target, 0)) {
            const QString folder = OstExtractFileDir(FileName);
            // If the file goes directly into the data root, the folder above it is created first.
            // The folder is taken from FileName, without the long-path prefix.
            if (win::EqualIgnoreCase(OstIncludeTrailingBackslash(folder), KesGetDataRootFolder()))
                OstForceDirectories(OstExtractFileDir(folder), false, 0);
            KesForceDataFolder(folder, true, 0);
        }
        // The id is made once and stays in the object even if the save fails later, so a repeated
        // attempt writes the same one.
        if (FPCId.isEmpty())
            FPCId = TLxFovIOManager::NewUniqueId(QStringLiteral("PC")
                                                 + KesTextToHexDigits(TLxFovIOManager::GetHostName(), 64));

        QStringList lines;
        lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
              << QStringLiteral("<folrefer") + TOstML::FormatAttribute(QStringLiteral("ver"), QStringLiteral("1"))
                     + u'>'
              << QStringLiteral("<selfpc") + TOstML::FormatAttribute(QStringLiteral("guid"), FPCId)
                     + TOstML::FormatAttribute(QStringLiteral("update"), KesUtcStampText()) + QStringLiteral(" />")
              << FParams[0]->WriteNode(QStringLiteral("current"));
        if (!FParams[1]->IsSame(FParams[0].get(), false))
            lines << FParams[1]->WriteNode(QStringLiteral("newenv"));
        if (!FParams[2]->IsSame(FParams[0].get(), false))
            lines << FParams[2]->WriteNode(QStringLiteral("oldenv"));
        lines << QStringLiteral("</folrefer>");

        TOstFileStream stream(temp, ostfmCreate, ostfeUtf8Bom, kCrLf, 5, 1024);
        bool written = stream.Open(1);
        // Stops at the first line that cannot be written. The target has not been touched yet, so
        // dropping the temporary file is all the undoing needed.
        for (int i = 0; written && i < lines.size(); ++i)
            written = stream.WriteLine(lines[i]) > 0;
        stream.Close(written);
        if (!written) {
            OstDeleteFile(temp, 0);
            return false;
        }

        // The old file stays under its own name until the new one replaces it in one
        // step: readers never find the name missing.
        if (OstFileExists(target, 0))
            OstCopyFile(target, backup, false, false, 0);
        const bool published = KesPublishFile(temp, target, true, 1, ReplaceTimeoutMs);
        bool result = false;
        if (published) {
            std::int64_t size = 0;
            win::TDateTime time = 0;
            // Size and time are taken from the published file, so they describe what is on disk.
            // If they cannot be read the save counts as failed, although the rename went through.
            if (OstGetFileSizeAndTime(target, size, time, 1)) {
                FSize = size;
                FTime = time;
                FVer = 1;
                FLoaded = true;
                result = true;
            }
        }
        // After success the backup is no longer needed. If the new file was published but could
        // not be confirmed, the backup is renamed back over it. If publishing failed, the old file
        // still stands under its own name and the backup is surplus.
        if (result || !OstFileExists(backup, 1))
            OstDeleteFile(backup, 0);
        else if (published)
            KesPublishFile(backup, target, true, 1, ReplaceTimeoutMs);
        else
            OstDeleteFile(backup, 0);
        OstDeleteFile(temp, 0);
        return result;
    } catch (...) {
        return false;
    }
}
