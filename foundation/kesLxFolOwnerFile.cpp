/*
 * Keeps the small XML file that tells which PC created a shared database folder and whether it may
 * be shared. Reading copies the file to the temp work folder, parses the copy and fills the
 * fields, from which the ownership questions are answered. Saving first rereads the target through
 * a second object, refuses a folder created by another PC, then publishes a finished temporary
 * file over the target. Guid must be set before saving, while the creator comes from the manager's
 * PC id.
 */
#include "kesLxFolOwnerFile.h"

#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "WinRegistry.h"
#include "WinLocale.h"
#include "WinThreads.h"
#include "WinTime.h"

#include <QRandomGenerator>

namespace {

const QString kOwnerFile = QStringLiteral("folowner.xml");

// Process 4660 and thread 255 give "1234_FF". Threads running at once on one PC get different
// temporary names, but two PCs could still get the same one.
QString ProcessThreadSuffix()
{
    return QString::number(win::GetCurrentProcessId(), 16).toUpper() + u'_'
        + QString::number(win::GetCurrentThreadId(), 16).toUpper();
}

void Pause()
{
    OstRandomDelay(100, 100);
}

// Up to Tries calls of Action, with a pause between two, until one succeeds.
template <typename Action>
bool Retry(int Tries, Action&& action)
{
    for (int i = 0; i < Tries; ++i) {
        if (action())
            return true;
        if (i + 1 < Tries)
            Pause();
    }
    return false;
}

// Declared before the parser or stream that uses the file, so it is destroyed after them, even
// when an exception leaves the function.
struct DeleteOnExit {
    QString name;
    ~DeleteOnExit()
    {
        if (!name.isEmpty())
            OstDeleteFile(name, 0);
    }
};

} // namespace

// A blank path gives an empty name, which Read and SaveToFile turn away. Both folder helpers must
// return a trailing separator.
QString KesMakeOwnerFileName(const QString& Path, bool IsDatabaseFolder)
{
    if (OstTrim(Path).isEmpty())
        return QString();
    return (IsDatabaseFolder ? KesNormalizeFolder(Path) : KesMakeSharedDatabaseFolder(Path)) + kOwnerFile;
}

TLxFolOwnerFile::TLxFolOwnerFile(TLxFovIOManager* Manager) : FManager(Manager) {}

TLxFovIOManager* TLxFolOwnerFile::GetManager() const
{
    return FManager ? FManager : KesGetIOManager();
}

QString TLxFolOwnerFile::ThisPCId() const
{
    const TLxFovIOManager* manager = GetManager();
    return manager ? manager->GetPCId() : QString();
}

void TLxFolOwnerFile::Clear()
{
    FSize = -1;
    FTime = 0;
    FLoaded = false;
    Creator.clear();
    Ver = 0;
    Version.clear();
    Guid.clear();
    Host.clear();
    User.clear();
    WriteStamp.clear();
    CanShared = false;
    NewMaking = false;
}

// The empty check matters: without a manager, both ids could be empty and would compare equal.
bool TLxFolOwnerFile::IsCreatedByThisPC() const
{
    return !Creator.isEmpty() && win::EqualIgnoreCase(Creator, ThisPCId());
}

bool TLxFolOwnerFile::IsOwnedByThisPC() const
{
    return IsCreatedByThisPC() && !Guid.isEmpty() && win::EqualIgnoreCase(Guid, ThisPCId());
}

// A folder still being made counts as shareable for its creator alone: newmaking true with
// canshared false gives true there and false on other PCs.
bool TLxFolOwnerFile::CanShare() const
{
    return CanShared || (NewMaking && IsCreatedByThisPC());
}

// An object with nothing loaded passes, and so does a version that was no number, kept as 0;
// version 2 fails.
bool TLxFolOwnerFile::IsSupportedVersion() const
{
    return !(FLoaded && Ver > 1);
}

// SaveToFile writes a new unique time stamp into the file on each save, so an object read before a
// rewrite no longer matches one read after it, even with the same creator and guid.
bool TLxFolOwnerFile::IsSameOwner(const TLxFolOwnerFile* Other) const
{
    return Other && IsOwnedByThisPC() && Creator == Other->Creator && Version == Other->Version
        && WriteStamp == Other->WriteStamp && win::EqualIgnoreCase(Guid, Other->Guid);
}

// Unreadable is set only when a file with content could not be copied or parsed; CanUseFolder
// needs it to tell a file out of reach from one without owner data.
TLxFolOwnerFlags TLxFolOwnerFile::Read(const QString& FileName, int Retries, bool& Unreadable)
{
    Unreadable = false;
    TLxFolOwnerFlags flags = 0;
    if (FileName.isEmpty())
        return flags;
    flags |= lofsNAMEGIVEN;
    FFileName = OstAddLongPathPrefix(FileName, false);
    // Retries counts repeats after the first attempt, so 3 gives up to four tries and a negative
    // value still gives one.
    const int tries = std::max(0, Retries) + 1;

    bool exists = false;
    win::DWORD attributes = 0;
    std::int64_t size = 0;
    win::TDateTime time = 0;
    Retry(tries, [&] {
        FLastError = OstGetFileInfoTime(FFileName, exists, attributes, size, time, 0);
        return FLastError == 0;
    });
    if (exists)
        flags |= lofsEXISTS;
    if (FLastError != 0)
        flags |= lofsINFOFAILED;
    if (!exists || FLastError != 0) {
        Clear();
        return flags;
    }

    // A file on a share is held open only for the length of one copy.
    DeleteOnExit copy{KesGetTempWorkFolder() + OstExtractFileName(FFileName) + QStringLiteral(".$$r") + ProcessThreadSuffix()};
    OstDeleteFile(copy.name, 0);
    const bool copied = Retry(tries, [&] { return OstCopyFile(FFileName, copy.name, false, false, 0); });
    TOstMLDocumentParser parser(true);
    const bool read = copied && Retry(tries, [&] { return parser.LoadFromTextFile(copy.name, ostfeUtf8Bom, 0); });
    if (!copied || !read) {
        // An empty file is no owner file at all, not one out of reach.
        Unreadable = size != 0;
        // An unreadable file leaves the fields of an earlier load in place, so a missing
        // lofsLOADED does not mean that the object is empty.
        if (!Unreadable)
            Clear();
        return flags;
    }

    Clear();
    TOstMLNode* root = parser.GetRoot()->FindElement(QStringLiteral("folowner"));
    TOstMLNode* owner = root ? root->FindElement(QStringLiteral("owner"), true) : nullptr;
    if (!owner)
        return flags;
    TOstMLAttributes* a = owner->GetAttributes();
    const QString creator = a->GetValue(QStringLiteral("creator"));
    const QString guid = a->GetValue(QStringLiteral("guid"));
    // Without both values the object stays cleared, and the caller sees lofsEXISTS without
    // lofsLOADED.
    if (creator.isEmpty() || guid.isEmpty())
        return flags;
    bool ok = false;
    const int ver = OstTrim(root->GetAttributes()->GetValue(QStringLiteral("ver"))).toInt(&ok, 10);
    Ver = ok ? ver : 0;
    Creator = creator;
    Guid = guid;
    Version = a->GetValue(QStringLiteral("version"));
    Host = a->GetValue(QStringLiteral("host"));
    User = a->GetValue(QStringLiteral("user"));
    WriteStamp = a->GetValue(QStringLiteral("time"));
    CanShared = KesTextToBool(a->GetValue(QStringLiteral("canshared")));
    NewMaking = KesTextToBool(a->GetValue(QStringLiteral("newmaking")));
    FSize = size;
    FTime = time;
    // Set before the flags are worked out, because IsSupportedVersion passes any version while
    // this is false.
    FLoaded = true;

    flags |= lofsLOADED;
    if (IsOwnedByThisPC())
        flags |= lofsOWNEDBYTHISPC;
    if (IsCreatedByThisPC())
        flags |= lofsCREATEDBYTHISPC;
    if (CanShare())
        flags |= lofsCANSHARE;
    if (NewMaking)
        flags |= lofsNEWMAKING;
    if (IsSupportedVersion())
        flags |= lofsSUPPORTED;
    return flags;
}

TLxFolOwnerFlags TLxFolOwnerFile::LoadFromFile(const QString& FileName, int Retries)
{
    try {
        bool unreadable = false;
        return Read(FileName, Retries, unreadable);
    } catch (...) {
        return 0;
    }
}

// True only says that the file exists; a damaged one also gives true, so GetLoaded must be asked
// whether owner data was read.
bool TLxFolOwnerFile::Load(const QString& FileName, int Retries)
{
    return (LoadFromFile(FileName, Retries) & lofsEXISTS) != 0;
}

// Reads into a separate object so that this one's fields survive for the save that follows. A
// missing file permits use unless the lookup failed, and a file without owner data permits it too;
// otherwise this PC must be the creator and the version at most 1.
bool TLxFolOwnerFile::CanUseFolder(const QString& FileName)
{
    TLxFolOwnerFile other(FManager);
    bool unreadable = false;
    const TLxFolOwnerFlags flags = other.Read(FileName, 3, unreadable);
    if (!(flags & lofsEXISTS))
        return !(flags & lofsINFOFAILED);
    if (!other.GetLoaded())
        return !unreadable;
    return other.IsSupportedVersion() && other.IsCreatedByThisPC();
}

bool TLxFolOwnerFile::SaveToFile(const QString& FileName, bool CreateOnly, int Retries)
{
    try {
        // Without this PC's id the file would have no creator, and every reader (this
        // PC's included) would refuse it.
        const QString creator = ThisPCId();
        if (Guid.isEmpty() || FileName.isEmpty() || creator.isEmpty())
            return false;
        const QString target = OstAddLongPathPrefix(FileName, false);
        const int tries = std::max(0, Retries) + 1;

        bool exists = false;
        const bool answered = Retry(tries, [&] { return OstCheckFileExists(target, exists, 0) == 0; });
        // An existence check that keeps failing stops the save, since a target that cannot be seen
        // might belong to another PC.
        if (!answered || (exists && CreateOnly) || !CanUseFolder(target))
            return false;

        FFileName = target;
        const QString folder = OstExtractFileDir(target);
        Retry(tries, [&] { return KesForceDataFolder(folder, true, 0); });

        QString version;
        OstRegReadString(win::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\HARVENKO\\Folvane Viewer"),
                         QStringLiteral("Install"), version);

        // Written under a private name beside the target and published by rename, so
        // that other PCs never read a half-written owner file.
        DeleteOnExit temp{target + QStringLiteral(".$$w") + ProcessThreadSuffix() + u'_'
                          + QString::number(QRandomGenerator::global()->generate(), 16).toUpper()};
        OstDeleteFile(temp.name, 0);
        const QString lines[] = {
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
            QStringLiteral("<folowner") + TOstML::FormatAttribute(QStringLiteral("ver"), QStringLiteral("1")) + u'>',
            QStringLiteral("<owner") + TOstML::FormatAttribute(QStringLiteral("guid"), Guid)
                + TOstML::FormatAttribute(QStringLiteral("canshared"), KesBoolToText(CanShared))
                + TOstML::FormatAttribute(QStringLiteral("newmaking"), KesBoolToText(NewMaking))
                + TOstML::FormatAttribute(QStringLiteral("creator"), creator)
                + TOstML::FormatAttribute(QStringLiteral("version"), version)
                + TOstML::FormatAttribute(QStringLiteral("host"), TLxFovIOManager::GetHostName())
                + TOstML::FormatAttribute(QStringLiteral("user"), TLxFovIOManager::GetUserName())
                + TOstML::FormatAttribute(QStringLiteral("time"), TLxFovIOManager::NewUniqueId(QStringLiteral("ONR")))
                + TOstML::FormatAttribute(QStringLiteral("update"), KesUtcStampText()) + QStringLiteral(" />"),
            QStringLiteral("</folowner>"),
        };
        TOstFileStream stream(temp.name, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
        bool written = stream.Open(1);
        for (const QString& line : lines)
            written = written && stream.WriteLine(line) > 0;
        stream.Close(written);
        // The guard deletes the partial temporary file on this return; the target has not been
        // touched yet.
        if (!written)
            return false;

        const QString backup = target + QStringLiteral(".R$$");
        bool published = false;
        if (CreateOnly) {
            // The retries also end when the target has appeared, but published then stays false,
            // so losing the race to another PC makes the save return false.
            Retry(tries, [&] {
                published = KesPublishFile(temp.name, target, false, 0);
                return published || OstFileExists(target, 0); // another PC may have been faster
            });
            if (!published && !OstFileExists(target, 1))
                published = KesPublishFile(temp.name, target, false, 1);
        } else {
            if (OstFileExists(target, 0))
                OstCopyFile(target, backup, false, false, 0);
            published = Retry(tries, [&] { return KesPublishFile(temp.name, target, true, 0, ReplaceTimeoutMs); });
            if (!published)
                published = KesPublishFile(temp.name, target, true, 1, ReplaceTimeoutMs);
        }

        bool result = false;
        if (published) {
            std::int64_t size = 0;
            win::TDateTime time = 0;
            if (OstGetFileSizeAndTime(target, size, time, 1)) {
                FSize = size;
                FTime = time;
                FLoaded = true;
                Ver = 1;
                Creator = creator;
                result = true;
            }
        }
        if (!CreateOnly) {
            bool backupExists = false;
            for (int i = 0; i < tries; ++i)
                if (OstCheckFileExists(backup, backupExists, 0) == 0)
                    break;
            // The backup is put back only when the new file was published but its size and time
            // could not be read, because the caller is then told that the save failed. After a
            // success or a failed publish it is just deleted.
            if (result || !backupExists || !published)
                OstDeleteFile(backup, 0);
            else
                KesPublishFile(backup, target, true, 1, ReplaceTimeoutMs);
        }
        return result;
    } catch (...) {
        return false;
    }
}
