/*
 * Pins down where the manager keeps its folders and files and how it treats shared data. Many
 * tests ask for names and compare them with the tree below the data root; others create folders,
 * delete shared files or write stubs and then look at the disk, including mode bits and ACLs.
 * Share sets up sharing in memory, and Expand resolves the short form of expected paths through
 * the manager, so both depend on the manager in use at that moment. Tests that change the registry
 * or the environment call KesResetIOManager before they ask again, because looked-up values are
 * kept.
 */
#include "kesLxFovIOManager.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "WinRegistry.h"
#include "WinRoots.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/acl.h>
#include <sys/stat.h>

namespace {

const QString kViewerKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");
// Writing "Common AppData" here in the machine hive moves the data root, which lets a test place
// it in the scratch folder.
const QString kShellFolders = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

class IOManagerTest : public FolvaneIOManagerTest {
protected:

    static TLxFovIOManager* M() { return KesGetIOManager(); }

    // Environment Env shares the kinds over Path (in memory only).
    static TLxFolReferParam* Share(const QString& path, TLxFolReferKinds kinds, int env = 0)
    {
        TLxFolReferParam* p = M()->GetParam(env);
        p->Share = true;
        p->SetPath(path);
        p->Database = kinds;
        return p;
    }

    QString SharePath() const { return ScratchFolder() + QStringLiteral("/share"); }

    // "L:" local tree, "S:" shared tree, "U:" the user's folder of the local tree,
    // "R:" the staging folder.
    static QString Expand(const QString& form)
    {
        // Drops the letter and the colon: "U:memo/" leaves "memo/", put behind the user's folder.
        // The base folders come from the manager itself, so the tables check which tree is chosen,
        // while other tests check where the trees lie.
        const QString rest = form.mid(2);
        switch (form[0].unicode()) {
        case u'L': return M()->GetDataShareDatabaseFolder() + rest;
        case u'S': return M()->GetSharedDatabaseFolder() + rest;
        case u'U': return M()->GetDataShareDatabaseFolder() + QStringLiteral("users/") + M()->GetUserPathCode() + u'/' + rest;
        case u'R': return M()->GetRelatedFolder() + rest;
        default: return form;
        }
    }

    // Gives file type and permission bits together, or 0 for a path that cannot be read. A check
    // that a bit is missing would therefore pass on a missing folder too.
    static mode_t ModeOf(const QString& path)
    {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode;
    }

    // Looks at the ACL that new entries inside a folder inherit. A folder without one can still
    // return an empty ACL, so finding an entry is the test, not the pointer. acl_get_entry returns
    // 1 for an entry found and 0 for none.
    static bool HasDefaultAcl(const QString& path)
    {
        acl_t acl = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_DEFAULT);
        if (!acl)
            return false;
        acl_entry_t entry;
        const bool any = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) == 1;
        acl_free(acl);
        return any;
    }
};

} // namespace

TEST_F(IOManagerTest, DataRootComesFromTheMachineHive)
{
    const QString platform = OstIncludeTrailingBackslash(win::CommonAppDataFolder());
    EXPECT_EQ(KesGetCommonAppDataFolder(), platform);
    EXPECT_EQ(KesGetDataRootFolder(), platform + QStringLiteral("PELTRON/Folvane Viewer/"));

    const QString data = ScratchFolder() + QStringLiteral("/Data");
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, kShellFolders, QStringLiteral("Common AppData"), data));
    // Kept for the life of a process: only a fresh start sees the new value.
    EXPECT_EQ(KesGetDataRootFolder(), platform + QStringLiteral("PELTRON/Folvane Viewer/"));
    KesResetIOManager();
    EXPECT_EQ(KesGetDataRootFolder(), data + QStringLiteral("/PELTRON/Folvane Viewer/"));
    EXPECT_EQ(M()->GetDataRootFolder(), KesGetDataRootFolder());
    EXPECT_EQ(M()->GetReferFileName(), data + QStringLiteral("/PELTRON/Folvane Viewer/folrefer.xml"));
    EXPECT_EQ(M()->GetDataDrive(), OstExtractPathRoot(ScratchFolder()));
}

TEST_F(IOManagerTest, FixedFoldersAndFilesOfTheDataRoot)
{
    TLxFovIOManager* m = M();
    const QString r = KesGetDataRootFolder();
    // Each right-hand entry is relative to the data root, and those for folders end in a slash, so
    // that a file name can be put straight behind them. For the logs with a flag it chooses the
    // place: with true the log lies beside the data it concerns, with false in logs/.
    const std::pair<QString, const char*> table[] = {
        {m->GetConvertUpdateFileName(), "taskdata/convert.upd"},
        {m->GetLogsFolder(), "logs/"},
        {m->GetUpdateLogFileName(true), "update/lxupdate.log"},
        {m->GetUpdateLogFileName(false), "logs/lxupdate.log"},
        {m->GetConverterLogFileName(true), "database/error.log"},
        {m->GetConverterLogFileName(false), "logs/lxdbconv.log"},
        {m->GetDatabaseServerLogFileName(true), "database/extupdate.log"},
        {m->GetDatabaseServerLogFileName(false), "logs/lxdbsrv.log"},
        {m->GetDataServerLogFileName(), "logs/lxdatsrv.log"},
        {m->GetSyncDataLogFileName(), "logs/syncdata.log"},
        {m->GetVersionConvertLogFileName(), "logs/verconv.log"},
        {m->GetIncDocsLogFileName(), "logs/incdocs.log"},
        {m->GetChangeDriveLogFileName(), "logs/chgdrive.log"},
        {m->GetChangeShareLogFileName(), "logs/chgshare.log"},
        {m->GetPrintServiceLogFileName(), "logs/lxprtsrv.log"},
        {m->GetImportExportLogFileName(), "logs/lxiefile.log"},
        {m->GetDownloadServiceLogFileName(), "logs/lxdlfsrv.log"},
        {m->GetTempFolder(), "temp/"},
        {m->GetIncDocsFileName(), "temp/incdocs.txt"},
        {m->GetUpdProcFileName(), "temp/updproc.txt"},
        {m->GetRequestUpdateDBFolder(), "temp/requpddb/"},
        {m->GetDownloadFolder(), "download/"},
        {m->GetDownloadTempFolder(), "download/temp/"},
        {m->GetImpExpTempFolder(), "impexptmp/"},
        {m->GetPrintTempFolder(), "printmp/"},
        {m->GetUpdateFolder(), "update/"},
        {m->GetDataRootDatabaseFolder(), "database/"},
        {m->GetSyncConfFolder(), "syncconf/"},
        {m->GetConnectFolder(), "syncconf/connect/"},
        {m->GetBackupFolder(), "syncconf/backup/"},
        {m->GetCanShareFileName(), "syncconf/canshare.dat"},
        {m->GetTaskDataFolder(), "taskdata/"},
        {m->GetRelatedFolder(), "taskdata/related/"},
        {m->GetUsersFolder(), "users/"},
        {m->GetRegEpubFolder(), "users/regepub/"},
        {m->GetReadCmdFolder(), "users/readcmd/"},
        {m->GetReferFileName(), "folrefer.xml"},
    };
    for (const auto& [actual, relative] : table)
        EXPECT_EQ(actual, r + QLatin1String(relative));

    // The marker counts only for an environment that shares.
    WriteFile(m->GetCanShareFileName(), "1");
    // The file is there, but environment 0 does not share yet, so the answer is still no.
    EXPECT_FALSE(m->IsCanShareMarkerPresent(0));
    // One kind is enough to make the environment a sharing one. frdkDOCUMENT is a bit number, so
    // it is shifted into the kind set.
    Share(SharePath(), 1u << frdkDOCUMENT);
    EXPECT_TRUE(m->IsCanShareMarkerPresent(0));
}

TEST_F(IOManagerTest, FirstCreationOfTheDataRoot)
{
    TLxFovIOManager* m = M();
    // Without a data-location file there is no PC id yet, and asking for it does not make one.
    EXPECT_TRUE(m->GetPCId().isEmpty());
    EXPECT_FALSE(m->IsReferFileCurrent());
    ASSERT_TRUE(m->CreateLocalFolders(true, 0));

    const QString r = KesGetDataRootFolder();
    for (const char* folder : {"temp/requpddb", "logs", "download/temp", "impexptmp", "printmp", "update",
                               "database", "syncconf/connect", "syncconf/backup", "taskdata/related",
                               "users/regepub", "users/readcmd"})
        EXPECT_TRUE(QFileInfo(r + QLatin1String(folder)).isDir()) << folder;
    // The maker folder gets no access of the suite's own; the data root does.
    const QString maker = KesGetCommonAppDataFolder() + QStringLiteral("PELTRON");
    // Set-group-id on a folder hands its group to new entries, and a default ACL hands on its
    // rights. Both are wanted from the data root downwards, but not on the folder above it.
    EXPECT_FALSE(ModeOf(maker) & S_ISGID);
    EXPECT_FALSE(HasDefaultAcl(maker));
    EXPECT_TRUE(ModeOf(r) & S_ISGID);
    EXPECT_TRUE(HasDefaultAcl(r));
    EXPECT_TRUE(HasDefaultAcl(r + QStringLiteral("logs")));

    // The data-location file with a new PC id, the local tree and its owner file.
    EXPECT_TRUE(m->IsReferFileCurrent());
    EXPECT_TRUE(m->GetPCId().startsWith(QStringLiteral("PC")));
    EXPECT_TRUE(QFileInfo(m->GetSyncFuzzyFolder()).isDir());
    EXPECT_TRUE(QFileInfo(m->GetDataShareManualsFolder()).isDir());
    EXPECT_TRUE(m->GetLocalOwnerFile()->GetLoaded());
    // The owner file repeats the PC id from the data-location file. That match lets a new process
    // recognise the local tree as its own.
    EXPECT_EQ(m->GetLocalOwnerFile()->Guid, m->GetPCId());
    EXPECT_TRUE(QFile::exists(m->GetLocalOwnerFileName(0)));

    // The layout exists now.
    EXPECT_FALSE(m->CreateLocalFolders(true, 0));
    // A new process finds the same PC.
    const QString id = m->GetPCId();
    KesResetIOManager();
    EXPECT_EQ(M()->GetPCId(), id);
    EXPECT_TRUE(M()->GetLocalOwnerFile()->IsOwnedByThisPC());
}

TEST_F(IOManagerTest, SyncFoldersOnlyForASupportedDataVersion)
{
    const QString r = KesGetDataRootFolder();
    const char* const folders[] = {"syncconf/connect", "syncconf/backup", "taskdata/related"};
    // A data-location file of a newer version: nothing is made.
    WriteFile(r + QStringLiteral("folrefer.xml"),
              "<folrefer ver=\"2\"><selfpc guid=\"x\" /><current /></folrefer>");
    KesResetIOManager();
    M()->CreateSyncFolders(0);
    for (const char* folder : folders)
        EXPECT_FALSE(QFileInfo::exists(r + QLatin1String(folder))) << folder;
    EXPECT_FALSE(QFileInfo::exists(M()->GetSyncDataFolder()));

    ASSERT_TRUE(QFile::remove(r + QStringLiteral("folrefer.xml")));
    KesResetIOManager();
    TLxFovIOManager* m = M();
    // Without any data-location file the version is no obstacle, so the folders are made.
    m->CreateSyncFolders(0);
    for (const char* folder : folders)
        EXPECT_TRUE(QFileInfo(r + QLatin1String(folder)).isDir()) << folder;
    for (const QString& folder : {m->GetSyncDevicesFolder(), m->GetSyncFindsFolder(), m->GetSyncBookmarkFolder(),
                                  m->GetSyncChecklistFolder(), m->GetSyncMemoFolder(), m->GetSyncFuzzyFolder()})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_TRUE(HasDefaultAcl(m->GetSyncMemoFolder()));
    // Only the synchronisation folders: the manuals of the local tree are not among them.
    EXPECT_FALSE(QFileInfo::exists(m->GetDataShareManualsFolder()));
}

TEST_F(IOManagerTest, UserPathCodes)
{
    const QString today = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd"));
    // A new user: the first free code of today, written back with its folder.
    QDir().mkpath(KesGetDataRootFolder() + QStringLiteral("users/") + today + u'0');
    // The code is the date and a number. The folder ending in 0 exists, so the next free one is 1.
    const QString code = TLxFovIOManager::GetUserPathCode();
    EXPECT_EQ(code, today + u'1');
    QString value;
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPathCode"), value));
    EXPECT_EQ(value, code);
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPath"), value));
    EXPECT_EQ(value, KesGetDataRootFolder() + QStringLiteral("users/") + code + u'/');
    EXPECT_TRUE(QFileInfo(value).isDir());
    EXPECT_EQ(M()->GetUserFolder(), value);

    // Only "UserPath": its last folder name, and nothing is written.
    KesResetIOManager();
    ASSERT_TRUE(OstRegDeleteValue(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPathCode")));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPath"),
                                  QStringLiteral("/x/users/abc/")));
    EXPECT_EQ(TLxFovIOManager::GetUserPathCode(), QStringLiteral("abc"));
    EXPECT_FALSE(OstRegReadString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPathCode"), value));

    // "UserPathCode" wins.
    KesResetIOManager();
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPathCode"),
                                  QStringLiteral("u7")));
    EXPECT_EQ(TLxFovIOManager::GetUserPathCode(), QStringLiteral("u7"));
    // 0xF123 ends up in F009. The 0xFFFF selection keeps FFFF for the folder, though
    // GetFuzzyFileName names its file after 0411 for the same selection.
    EXPECT_EQ(M()->GetUserLanguageFolder(KesMakeLanguageSelection(0xF123, 0, 0)),
              KesGetDataRootFolder() + QStringLiteral("users/u7/F009/"));
    EXPECT_EQ(M()->GetUserLanguageFolder(KesMakeLanguageSelection(0xFFFF, 0x0411, 0x0409)),
              KesGetDataRootFolder() + QStringLiteral("users/u7/FFFF/"));
}

TEST_F(IOManagerTest, IdentitiesAndIds)
{
    // The literal is split because C is a hex digit and would be read as part of the escape. The
    // reset follows so that the host name is read again.
    ScopedEnv host("FOLVANE_COMPUTERNAME", "ab\x01" "C");
    KesResetIOManager();
    EXPECT_EQ(TLxFovIOManager::GetHostName(), QStringLiteral("abC"));
    EXPECT_EQ(KesRemoveControlChars(QStringLiteral("a\tb\r\nc ")), QStringLiteral("abc "));
    // Each character gives two hex digits of its code less 0x21: A is 0x41 and gives 20, B gives
    // 21. A limit of 3 keeps the last digits, 021. In the third call the blank and the control
    // character are skipped, and z, 0x7A, gives 59.
    EXPECT_EQ(KesTextToHexDigits(QStringLiteral("AB"), 64), QStringLiteral("2021"));
    EXPECT_EQ(KesTextToHexDigits(QStringLiteral("AB"), 3), QStringLiteral("021"));
    EXPECT_EQ(KesTextToHexDigits(QStringLiteral(" A\x01z"), 64), QStringLiteral("2059"));

    const QString id = TLxFovIOManager::NewUniqueId(QStringLiteral("ONR"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ONR-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_NE(TLxFovIOManager::NewUniqueId(QString()), TLxFovIOManager::NewUniqueId(QString()));
    // Whatever the prefix, nothing of it may break a file name.
    const QString odd = TLxFovIOManager::NewUniqueId(QStringLiteral("a:b/c"));
    // The colon and the slash are dropped from the prefix, not replaced, which leaves abc.
    EXPECT_TRUE(odd.startsWith(QStringLiteral("abc-")));

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}\\.\\d{3}_[0-9a-f-]{36}$")).match(KesNewFileId()).hasMatch());
    bool ok = false;
    // The clock is read before and after the call, so the result has to lie between the two
    // however slowly the test runs.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 seconds = TLxFovIOManager::GetUnixTimeHex().toLongLong(&ok, 16);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(ok);
    // Taken through a day fraction, so rounded to the nearest second.
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after + 1);
    EXPECT_EQ(TLxFovIOManager::GetUnixTimeHex(), TLxFovIOManager::GetUnixTimeHex().toUpper());
}

TEST_F(IOManagerTest, TemporaryWorkFolderIsPrivate)
{
    const QString expected = OstGetTempFolder() + QStringLiteral("folview/");
    // Even a folder left open to everyone is taken back.
    ASSERT_TRUE(QDir().mkpath(expected));
    ::chmod(QFile::encodeName(expected).constData(), 0777);
    // The call does more than name the folder: it makes it when missing and sets its rights again
    // when it exists.
    EXPECT_EQ(KesGetTempWorkFolder(), expected);
    // 07777 leaves out the file type but keeps the set-id and sticky bits, so an inherited
    // set-group-id bit would fail the test as well.
    EXPECT_EQ(ModeOf(expected) & 07777, mode_t(0700));
    EXPECT_FALSE(HasDefaultAcl(expected));
    // Made again when it went away.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    EXPECT_EQ(KesGetTempWorkFolder(), expected);
    EXPECT_EQ(ModeOf(expected) & 07777, mode_t(0700));
}

TEST_F(IOManagerTest, LocalTreeFollowsTheLocalDrive)
{
    TLxFovIOManager* m = M();
    const QString onDataDrive = KesGetDataRootFolder() + QStringLiteral("Folvane DataShare/Folvane Database/");
    EXPECT_EQ(m->GetDataShareDatabaseFolder(), onDataDrive);
    EXPECT_TRUE(m->GetParam(0)->IsThisPCDrive());

    // Another drive (any other mount point) holds the tree at its root.
    m->GetParam(0)->SetLocal(QStringLiteral("/proc/self"));
    // /proc serves as another drive because it is a mount point of its own on Linux. SetLocal cuts
    // the path back to that mount point, so /proc/self becomes /proc/. No folder is made there;
    // the test just asks for names.
    EXPECT_EQ(m->GetParam(0)->GetLocal(), QStringLiteral("/proc/"));
    EXPECT_FALSE(m->GetParam(0)->IsThisPCDrive());
    EXPECT_EQ(m->GetDataShareDatabaseFolder(), QStringLiteral("/proc/Folvane DataShare/Folvane Database/"));
    EXPECT_EQ(m->GetSyncMemoFolder(), QStringLiteral("/proc/Folvane DataShare/Folvane Database/syncdata/memo/"));
    // A drive override wins; the data root's drive always means the data root.
    EXPECT_EQ(m->GetDataShareDatabaseFolder(Root()), onDataDrive);
    // Root() lies on the data drive, which stands for the data root's own folder and not for the
    // top of the mount. Any other mount point, as in the next check, holds the tree directly, and
    // a blank drive gives an empty path.
    EXPECT_EQ(KesGetDataShareFolderOfDrive(Root()), KesGetDataRootFolder() + QStringLiteral("Folvane DataShare/"));
    EXPECT_EQ(KesGetDataShareFolderOfDrive(QStringLiteral("/proc")), QStringLiteral("/proc/Folvane DataShare/"));
    EXPECT_EQ(KesGetDataShareFolderOfDrive(QStringLiteral("  ")), QString());
    // Environments are kept apart; an unknown one is a plain local layout.
    EXPECT_EQ(m->GetDataShareDatabaseFolder(QString(), 1), onDataDrive);
    // Environment 1 was not touched and 5 is unknown, so both give the tree in the data root. 0x80
    // gives the same tree as environment 0, which was moved to /proc.
    EXPECT_EQ(m->GetDataShareDatabaseFolder(QString(), 0x80), QStringLiteral("/proc/Folvane DataShare/Folvane Database/"));
    EXPECT_EQ(m->GetDataShareDatabaseFolder(QString(), 5), onDataDrive);

    EXPECT_EQ(KesNormalizeFolder(QStringLiteral(" /a/b ")), QStringLiteral("/a/b/"));
    EXPECT_EQ(KesMakeSharedDatabaseFolder(QStringLiteral("/srv/x/")), QStringLiteral("/srv/x/Folvane Database/"));
    // No share path gives no folder. A plain join would name a folder in the root or the working
    // folder instead.
    EXPECT_EQ(KesMakeSharedDatabaseFolder(QString()), QString());
}

TEST_F(IOManagerTest, FoldersOfEveryDataKindWhenNothingIsShared)
{
    TLxFovIOManager* m = M();
    // Without a share every flag leads to the local tree, and the shared getters are empty.
    for (int flags = 0; flags < 8; ++flags) {
        // The three flags are the low bits of the counter: 5 means related and useShared without
        // forFile. All eight combinations must give the same paths.
        const bool r = flags & 1, f = flags & 2, u = flags & 4;
        SCOPED_TRACE(flags);
        EXPECT_EQ(m->GetDatabaseFolder(r, 1, u), Expand(QStringLiteral("L:database/Folvane/")));
        EXPECT_EQ(m->GetDatabaseFolder(r, 2, u), Expand(QStringLiteral("L:database/devices/")));
        EXPECT_EQ(m->GetDatabaseFolder(r, 3, u), Expand(QStringLiteral("L:database/finds/")));
        EXPECT_EQ(m->GetDatabaseFolder(r, 4, u), Expand(QStringLiteral("L:database/pdf/")));
        EXPECT_EQ(m->GetDatabaseFolder(r, 0, u), Expand(QStringLiteral("L:database/")));
        EXPECT_EQ(m->GetDatabaseFolder(r, 7, u), Expand(QStringLiteral("L:database/")));
        EXPECT_EQ(m->GetBookmarkFolder(r, f, u), Expand(QStringLiteral("U:bookmark/")));
        EXPECT_EQ(m->GetChecklistFolder(r, f, u), Expand(QStringLiteral("U:chklist/")));
        EXPECT_EQ(m->GetMemoFolder(r, f, u), Expand(QStringLiteral("U:memo/")));
        EXPECT_EQ(m->GetFuzzyFolder(u), Expand(QStringLiteral("U:fuzzy/")));
        EXPECT_EQ(m->GetIndexDatabaseFileName(u), Expand(QStringLiteral("L:database/folindex.osql")));
    }
    EXPECT_EQ(m->GetSharedDatabaseFolder(), QString());
    EXPECT_EQ(m->GetSharedPhantomFolder(), QString());
    EXPECT_EQ(m->GetSharedOwnerFileName(QString(), 0), QString());
    // A path override is a share of its own.
    EXPECT_EQ(m->GetSharedExCtrlFolder(QStringLiteral("/srv/s")), QStringLiteral("/srv/s/Folvane Database/exctrl/"));
    // The owner file lies in the database folder below the share, so the path given here is the
    // share itself, without "Folvane Database".
    EXPECT_EQ(m->GetSharedOwnerFileName(QStringLiteral("/srv/s"), 0),
              QStringLiteral("/srv/s/Folvane Database/folowner.xml"));
    EXPECT_EQ(m->GetBookmarkFileName(true), Expand(QStringLiteral("U:bookmark/bookmark.xml")));
    // The file is named after a single language. In this selection 0411 is taken from the three
    // values; 0xF005 on its own becomes F009.
    EXPECT_EQ(m->GetFuzzyFileName(KesMakeLanguageSelection(0xFFFF, 0x0411, 0x0409), false),
              Expand(QStringLiteral("U:fuzzy/0411.xml")));
    EXPECT_EQ(m->GetFuzzyFileName(KesSingleLanguageSelection(0xF005), false), Expand(QStringLiteral("U:fuzzy/F009.xml")));
}

TEST_F(IOManagerTest, FoldersOfEveryDataKindWhenEverythingIsShared)
{
    TLxFovIOManager* m = M();
    Share(SharePath(), 0x1F);
    EXPECT_EQ(m->GetSharedDatabaseFolder(), SharePath() + QStringLiteral("/Folvane Database/"));

    struct Row {
        int kind;
        bool related, useShared;
        const char* expected;
    };
    // Kinds 1 and 4 go to the share, or to staging when related is set, whatever useShared says.
    // Kinds 2 and 3 have a local synchronised copy, which is used unless useShared is set and
    // related is not. Kind 0 looks at useShared alone.
    const Row databases[] = {
        {1, false, false, "S:database/Folvane/"}, {1, false, true, "S:database/Folvane/"},
        {1, true, false, "R:"},                   {1, true, true, "R:"},
        {2, false, false, "L:syncdata/devices/"}, {2, false, true, "S:database/devices/"},
        {2, true, false, "L:syncdata/devices/"},  {2, true, true, "L:syncdata/devices/"},
        {3, false, false, "L:syncdata/finds/"},   {3, false, true, "S:database/finds/"},
        {3, true, false, "L:syncdata/finds/"},    {3, true, true, "L:syncdata/finds/"},
        {4, false, false, "S:database/pdf/"},     {4, false, true, "S:database/pdf/"},
        {4, true, false, "R:"},                   {4, true, true, "R:"},
        {0, false, false, "L:syncdata/"},         {0, false, true, "S:database/"},
        {0, true, false, "L:syncdata/"},          {0, true, true, "S:database/"},
    };
    for (const Row& row : databases)
        EXPECT_EQ(m->GetDatabaseFolder(row.related, row.kind, row.useShared), Expand(QLatin1String(row.expected)))
            << row.kind << row.related << row.useShared;
    // Here the flag picks between the shared file and the local synchronised one, where the test
    // without a share got the same file for both values.
    EXPECT_EQ(m->GetIndexDatabaseFileName(true), SharePath() + QStringLiteral("/Folvane Database/database/folindex.osql"));
    EXPECT_EQ(m->GetIndexDatabaseFileName(false), Expand(QStringLiteral("L:syncdata/folindex.osql")));

    struct UserRow {
        bool related, forFile, useShared;
        const char* bookmark;
        const char* memo;
    };
    // Memos differ: asked for without ForFile, Related or UseShared they are the local copy.
    const UserRow users[] = {
        {false, false, false, "S:users/common/bookmark/", "L:syncdata/memo/"},
        {false, false, true, "S:users/common/bookmark/", "S:users/common/memo/"},
        {true, false, false, "R:", "R:"},
        {true, false, true, "R:", "S:users/common/memo/"},
        {false, true, false, "L:syncdata/bookmark/", "L:syncdata/memo/"},
        {false, true, true, "S:users/common/bookmark/", "S:users/common/memo/"},
        {true, true, false, "L:syncdata/bookmark/", "L:syncdata/memo/"},
        {true, true, true, "S:users/common/bookmark/", "S:users/common/memo/"},
    };
    // For memos useShared is enough to reach the share, and staging is reached by related alone.
    // For bookmarks related without forFile gives staging even with useShared, and once forFile is
    // set useShared decides.
    for (const UserRow& row : users) {
        SCOPED_TRACE(QStringLiteral("%1%2%3").arg(row.related).arg(row.forFile).arg(row.useShared).toStdString());
        EXPECT_EQ(m->GetBookmarkFolder(row.related, row.forFile, row.useShared), Expand(QLatin1String(row.bookmark)));
        QString checklist = QLatin1String(row.bookmark);
        // Check lists follow the same rules as bookmarks in another folder, so the row is reused.
        // "R:" has no such word in it and stays as it is.
        checklist.replace(QStringLiteral("bookmark"), QStringLiteral("chklist"));
        EXPECT_EQ(m->GetChecklistFolder(row.related, row.forFile, row.useShared), Expand(checklist));
        EXPECT_EQ(m->GetMemoFolder(row.related, row.forFile, row.useShared), Expand(QLatin1String(row.memo)));
    }
    EXPECT_EQ(m->GetFuzzyFolder(true), Expand(QStringLiteral("S:users/common/fuzzy/")));
    EXPECT_EQ(m->GetFuzzyFolder(false), Expand(QStringLiteral("L:syncdata/fuzzy/")));
    EXPECT_EQ(m->GetMemoFileName(false), Expand(QStringLiteral("L:syncdata/memo/memo.xml")));
    EXPECT_EQ(m->GetChecklistFileName(true), Expand(QStringLiteral("S:users/common/chklist/chklist.xml")));

    // Each kind on its own: sharing bookmarks leaves documents and memos local.
    Share(SharePath(), 1u << frdkBOOKMARK);
    // A single bit is set now, so the other kinds return to the unshared layout: memos to the
    // user's folder, not to the synchronised copy.
    EXPECT_EQ(m->GetBookmarkFolder(false, true, true), Expand(QStringLiteral("S:users/common/bookmark/")));
    EXPECT_EQ(m->GetMemoFolder(false, true, true), Expand(QStringLiteral("U:memo/")));
    EXPECT_EQ(m->GetDatabaseFolder(false, 1, true), Expand(QStringLiteral("L:database/Folvane/")));
    // Sharing without a path is no sharing at all.
    Share(QString(), 0x1F);
    EXPECT_EQ(m->GetSharedDatabaseFolder(), QString());
    EXPECT_EQ(m->GetDatabaseFolder(false, 1, true), Expand(QStringLiteral("L:database/Folvane/")));
}

TEST_F(IOManagerTest, ManualSubPathsAndRefusedNames)
{
    // The folder is the part before the last dash, cut to six characters and put in upper case:
    // SH080001ENG-A.fol gives SH0800, ab-cd-ef.x gives AB-CD. A dash in first place does not cut.
    // When just blanks or dots would remain the folder is ETC, so ..-FX2.osql does not lead one
    // folder up. The file name itself is unchanged.
    const std::pair<const char*, const char*> good[] = {
        {"SH080001ENG-A.fol", "SH0800/SH080001ENG-A.fol"},
        {"ab-cd-ef.x", "AB-CD/ab-cd-ef.x"},
        {"-abc.fol", "-ABC/-abc.fol"},
        {"   .fol", "ETC/   .fol"},
        {"xy", "XY/xy"},
        {".hidden", ".HIDDE/.hidden"},
        {"..-FX2.osql", "ETC/..-FX2.osql"},
        {".. -A.fol", "ETC/.. -A.fol"},
        {".-A.fol", "ETC/.-A.fol"},
    };
    for (const auto& [name, path] : good)
        EXPECT_EQ(TLxFovIOManager::GetManualSubPath(QString::fromLatin1(name)), QString::fromLatin1(path)) << name;

    // Names from packages and other PCs never reach a path when they could leave the
    // folder or are no file names.
    const char* bad[] = {"../x.fol", "..", ".", "a/b.fol", "a\\b.fol", "a\x01.fol", "a:b.fol", "a*.fol", "a?b",
                         "a|b", "<a>", "a\"b", ""};
    // A refused name gives an empty string from each of these methods, so callers must check for
    // it before they add a folder or open a file.
    for (const char* name : bad) {
        const QString n = QString::fromLatin1(name);
        SCOPED_TRACE(name);
        EXPECT_FALSE(KesIsSafeFileName(n));
        EXPECT_EQ(TLxFovIOManager::GetManualSubPath(n), QString());
        EXPECT_EQ(M()->GetChecklistDataFileName(n, false), QString());
        EXPECT_EQ(M()->GetMemoDataFileName(n, true), QString());
    }
    // Refusals are written to the log. The control character appears there as the four characters
    // \x01, so it does not reach the log in raw form.
    const QByteArray log = ReadFile(KesGetLogFileName());
    EXPECT_TRUE(log.contains("GetManualSubPath: refused name \"../x.fol\"")) << log.constData();
    EXPECT_TRUE(log.contains("refused name \"a\\x01.fol\""));
    EXPECT_EQ(M()->GetChecklistDataFileName(QStringLiteral("c1.xml"), false), Expand(QStringLiteral("U:chklist/c1.xml")));
    // Dots inside a name are no way up: only ".." as the whole name is.
    for (const char* name : {"a..b.fol", "...", "..a", "b..", "v1..2.memo"}) {
        const QString n = QString::fromLatin1(name);
        EXPECT_TRUE(KesIsSafeFileName(n)) << name;
        EXPECT_EQ(M()->GetChecklistDataFileName(n, false), Expand(QStringLiteral("U:chklist/") + n)) << name;
    }
}

TEST_F(IOManagerTest, SharedFilesLeavePhantomsAndAreFoundAgain)
{
    TLxFovIOManager* m = M();
    Share(SharePath(), 0x1F);
    ASSERT_TRUE(m->CreateSharedFolders());
    const QString shared = m->GetSharedBookmarkFolder() + QStringLiteral("b1.xml");
    WriteFile(shared, "<bookmark/>");
    EXPECT_TRUE(m->IsInSharedFolder(shared));
    // Upper case still counts as inside the share: the comparison ignores case.
    EXPECT_TRUE(m->IsInSharedFolder(shared.toUpper()));
    EXPECT_EQ(m->ResolveSharedFile(shared, false), shared);

    // An old file's time shows that the phantom copy carries the time of deletion.
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    {
        // setFileTime needs an open file, hence the block: f is closed before the file is deleted.
        QFile f(shared);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // The phantom's time must fall between these two readings, which a copy keeping the file's own
    // time, two days old, would not do.
    const qint64 deletedFrom = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(m->DeleteSharedFile(shared, false));
    const qint64 deletedTo = QDateTime::currentSecsSinceEpoch();
    EXPECT_FALSE(QFile::exists(shared));
    const QString phantom = m->GetSharedPhantomFolder() + QStringLiteral("b1.xml");
    EXPECT_EQ(ReadFile(phantom), QByteArray("<bookmark/>"));
    const qint64 phantomTime = QFileInfo(phantom).lastModified().toSecsSinceEpoch();
    // The file system's clock may lag by a tick, a time set through a day fraction is rounded.
    EXPECT_GE(phantomTime, deletedFrom - 1);
    EXPECT_LE(phantomTime, deletedTo + 1);
    // The same shared name now leads to the phantom copy, so a caller that still holds it finds
    // the last contents.
    EXPECT_EQ(m->ResolveSharedFile(shared, false), phantom);
    // Gone already: nothing more happens.
    EXPECT_FALSE(m->DeleteSharedFile(shared, false));

    // A staged copy goes before the phantom, also one in the folder of its own name.
    WriteFile(m->GetRelatedFolder() + QStringLiteral("bookmark/b1.xml"), "staged in folder");
    // The two checks go from the weaker place to the stronger: first bookmark/b1.xml is there
    // alone, then b1.xml lies directly in the staging folder and wins.
    EXPECT_EQ(m->ResolveSharedFile(shared, true), m->GetRelatedFolder() + QStringLiteral("bookmark/b1.xml"));
    WriteFile(m->GetRelatedFolder() + QStringLiteral("b1.xml"), "staged");
    EXPECT_EQ(m->ResolveSharedFile(shared, true), m->GetRelatedFolder() + QStringLiteral("b1.xml"));
    // Outside the share nothing is looked for.
    const QString local = Expand(QStringLiteral("L:syncdata/bookmark/b1.xml"));
    EXPECT_EQ(m->ResolveSharedFile(local, true), local);

    // Check list and memo data files: staging folder, then local copy, then the share.
    EXPECT_EQ(m->GetChecklistDataFileName(QStringLiteral("c.xml"), true), m->GetRelatedFolder() + QStringLiteral("c.xml"));
    // c.xml exists nowhere. With true the staging name is returned all the same, with false the
    // name in the share, so a returned name does not mean that the file is there.
    EXPECT_EQ(m->GetChecklistDataFileName(QStringLiteral("c.xml"), false),
              m->GetSharedChecklistFolder() + QStringLiteral("c.xml"));
    WriteFile(Expand(QStringLiteral("L:syncdata/memo/m.xml")), "copy");
    // m.xml has a local copy and is taken from there; n.xml below has none and falls through to
    // the share.
    EXPECT_EQ(m->GetMemoDataFileName(QStringLiteral("m.xml"), false), Expand(QStringLiteral("L:syncdata/memo/m.xml")));
    EXPECT_EQ(m->GetMemoDataFileName(QStringLiteral("n.xml"), false), m->GetSharedMemoFolder() + QStringLiteral("n.xml"));
}

TEST_F(IOManagerTest, DeletingFilesAndTheirVariants)
{
    const QString folder = ScratchFolder() + QStringLiteral("/v/");
    for (const char* name : {"M123_1.memo", "M123_2.memo", "M123_x.memo", "M1234_1.memo", "M123_1.txt", "M123.memo"})
        WriteFile(folder + QLatin1String(name), "x");
    // The part before the underscore and the extension must match, so M1234_1.memo, M123_1.txt and
    // M123.memo stay. Three files go, M123_1, M123_2 and M123_x, but the result is 2: the named
    // file itself is not counted.
    EXPECT_EQ(KesDeleteFileVariants(folder + QStringLiteral("M123_1.memo"), false, 0), 2);
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("M123.memo"), QStringLiteral("M1234_1.memo"), QStringLiteral("M123_1.txt")}));

    // Keeping the file itself.
    for (const char* name : {"K_1.memo", "K_2.memo"})
        WriteFile(folder + QLatin1String(name), "x");
    EXPECT_EQ(KesDeleteFileVariants(folder + QStringLiteral("K_1.memo"), true, 0), 1);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("K_1.memo")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("K_2.memo")));
    WriteFile(folder + QStringLiteral("v1..2_1.memo"), "x");
    // A name without an underscore is a stem as a whole, and the two dots in it are no reason to
    // refuse it.
    EXPECT_EQ(KesDeleteFileVariants(folder + QStringLiteral("v1..2.memo"), false, 0), 1);
    // A name that would widen the mask deletes no variant.
    EXPECT_EQ(KesDeleteFileVariants(folder + QStringLiteral("M*_9.memo"), true, 0), -1);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("M1234_1.memo")));

    // Several shared files by extension and prefix, each through its phantom copy.
    TLxFovIOManager* m = M();
    Share(SharePath(), 0x1F);
    ASSERT_TRUE(m->CreateSharedFolders());
    const QString memo = m->GetSharedMemoFolder();
    for (const char* name : {"ME1.xml", "ME2.DAT", "me3.xml", "XX4.xml", "ME5.txt"})
        WriteFile(memo + QLatin1String(name), "x");
    QDir().mkpath(memo + QStringLiteral("ME6.xml"));
    // Prefix and extensions ignore case, and blanks around the list do not matter. ME1.xml,
    // ME2.DAT and me3.xml match; XX4.xml has another prefix, ME5.txt another extension, and
    // ME6.xml is a folder.
    EXPECT_EQ(m->DeleteSharedFiles(memo, QStringLiteral("me"), QStringLiteral(" .xml;.dat "), 0), 3);
    left = QDir(memo).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("ME5.txt"), QStringLiteral("XX4.xml")}));
    EXPECT_TRUE(QFile::exists(m->GetSharedPhantomFolder() + QStringLiteral("me3.xml")));
    // -1 tells a missing folder or an empty extension list apart from a count of deleted files.
    EXPECT_EQ(m->DeleteSharedFiles(memo + QStringLiteral("none/"), QString(), QStringLiteral(".xml"), 0), -1);
    EXPECT_EQ(m->DeleteSharedFiles(memo, QString(), QString(), 0), -1);
}

TEST_F(IOManagerTest, SharedTreeCreationAndRemoval)
{
    TLxFovIOManager* m = M();
    EXPECT_FALSE(m->CreateSharedFolders());
    Share(SharePath(), 1u << frdkMEMO);
    ASSERT_TRUE(m->CreateSharedFolders());
    const QString s = m->GetSharedDatabaseFolder();
    for (const char* folder : {"users/common/bookmark", "users/common/chklist", "users/common/memo",
                               "users/common/fuzzy", "database/Folvane", "database/devices", "database/finds",
                               "database/pdf", "exctrl/connect", "phantom"})
        EXPECT_TRUE(QFileInfo(s + QLatin1String(folder)).isDir()) << folder;
    EXPECT_TRUE(HasDefaultAcl(s + QStringLiteral("exctrl")));

    // Only empty folders go.
    WriteFile(s + QStringLiteral("users/common/memo/keep.xml"), "x");
    // One file keeps its own folder and those above it, while the empty branches beside it go.
    // After the file is gone a second call removes the rest, up to the database folder itself.
    m->RemoveSharedFolders();
    EXPECT_TRUE(QFile::exists(s + QStringLiteral("users/common/memo/keep.xml")));
    EXPECT_FALSE(QFileInfo::exists(s + QStringLiteral("database")));
    EXPECT_FALSE(QFileInfo::exists(s + QStringLiteral("users/common/bookmark")));
    QFile::remove(s + QStringLiteral("users/common/memo/keep.xml"));
    m->RemoveSharedFolders();
    EXPECT_FALSE(QFileInfo::exists(s));
}

TEST_F(IOManagerTest, UserDataStubs)
{
    TLxFovIOManager* m = M();
    const QString file = m->GetBookmarkFileName(false);
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(m->CreateXmlStub(ludkBOOKMARK, file));
    const QByteArray bytes = ReadFile(file);
    ASSERT_TRUE(bytes.startsWith("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << bytes.constData();
    // 43 bytes are skipped: 3 of the byte order mark, 38 of the XML declaration and 2 of the line
    // end. What follows is the root element with a new file id.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^<bookmark fid=\"\\d{8}_\\d{6}\\.\\d{3}_[0-9a-f-]{36}\">\r\n"
                                                  "</bookmark>\r\n$"))
                    .match(QString::fromUtf8(bytes.mid(43)))
                    .hasMatch())
        << bytes.constData();
    // An existing file stays as it is; kinds without a root element write nothing.
    WriteFile(file, "mine");
    // True means that a file is there, not that it was written now.
    EXPECT_TRUE(m->CreateXmlStub(ludkBOOKMARK, file));
    EXPECT_EQ(ReadFile(file), QByteArray("mine"));
    const QString other = ScratchFolder() + QStringLiteral("/x/ext.xml");
    // A kind without a root element returns false and must not leave an empty file behind.
    EXPECT_FALSE(m->CreateXmlStub(ludkEXTENDED, other));
    EXPECT_FALSE(QFile::exists(other));
    ASSERT_TRUE(m->CreateXmlStub(ludkMEMO, ScratchFolder() + QStringLiteral("/x/memo.xml")));
    EXPECT_TRUE(ReadFile(ScratchFolder() + QStringLiteral("/x/memo.xml")).contains("</memo>\r\n"));
    ASSERT_TRUE(m->CreateXmlStub(ludkCHECKLIST, ScratchFolder() + QStringLiteral("/x/c.xml")));
    EXPECT_TRUE(ReadFile(ScratchFolder() + QStringLiteral("/x/c.xml")).contains("<checklist fid="));
}

TEST_F(IOManagerTest, SharedFolderAccessChecks)
{
    TLxFovIOManager* m = M();
    // Nothing shared, or a method without data: the share is never asked.
    EXPECT_TRUE(KesCheckSharedFolderAccess(recmEXC_DOCUMENT, 0, false));
    Share(SharePath(), 1u << frdkDOCUMENT);
    EXPECT_TRUE(KesCheckSharedFolderAccess(recmNONE, 0, false));
    EXPECT_TRUE(KesCheckSharedFolderAccess(recmAST_MEMO, 0, true));
    // Documents are shared but the share is not there.
    EXPECT_FALSE(KesCheckSharedFolderAccess(recmEXC_DOCUMENT, 0, true));
    EXPECT_FALSE(KesCheckSharedFolderAccess(recmAST_EXTENDED + 128, 0, false));
    QDir().mkpath(SharePath());
    // The last argument relaxes the check: with true the folder is enough, with false an owner
    // file must be there as well. The file's contents do not matter here, a single x will do.
    EXPECT_TRUE(KesCheckSharedFolderAccess(recmEXC_DOCUMENT, 0, true));
    EXPECT_FALSE(KesCheckSharedFolderAccess(recmEXC_DOCUMENT, 0, false));
    WriteFile(KesMakeOwnerFileName(SharePath(), false), "x");
    EXPECT_TRUE(KesCheckSharedFolderAccess(recmEXC_DOCUMENT, 0, false));
    EXPECT_TRUE(KesCheckSharedFolderAccess(recmEXC_IMPORT, 0, false));

    // By path: the environment whose share holds it.
    const QString other = ScratchFolder() + QStringLiteral("/other");
    // Environment 1 gets a share whose folder is never created, so a wrong choice of environment
    // shows up.
    Share(other, 1u << frdkDOCUMENT, 1);
    EXPECT_TRUE(KesCheckSharedPathAccess(recmEXC_DOCUMENT, SharePath() + QStringLiteral("/x"), false));
    EXPECT_FALSE(KesCheckSharedPathAccess(recmEXC_DOCUMENT, other + QStringLiteral("/x"), true));
    EXPECT_TRUE(KesCheckSharedPathAccess(recmEXC_DOCUMENT, QStringLiteral("/elsewhere/x"), true));
    (void)m;
}

TEST_F(IOManagerTest, NoManagerAfterTheUnitEnds)
{
    // The end of the unit is tried in a process of its own, because the tests here still need
    // their manager. The helper reports twice, 1 with a manager and 0 without.
    TestProcess helper;
    ASSERT_TRUE(helper.Start(TestProcess::ProgramPath(QStringLiteral("kesiomhelper")), {QStringLiteral("shutdown")}));
    EXPECT_EQ(helper.WaitForLine(QStringLiteral("MANAGER")), QStringLiteral("MANAGER 1"));
    EXPECT_EQ(helper.WaitForLine(QStringLiteral("MANAGER")), QStringLiteral("MANAGER 0"));
    EXPECT_TRUE(helper.WaitForExit());
    EXPECT_EQ(helper.ExitCode(), 0);
}

TEST_F(IOManagerTest, ReferFileChangesAreSeenBySizeOrTime)
{
    // Never read and missing: nothing changed.
    EXPECT_FALSE(M()->IsReferFileChanged());
    ASSERT_TRUE(M()->SaveReferFile(0));
    ASSERT_TRUE(M()->LoadReferFile(0));
    EXPECT_FALSE(M()->IsReferFileChanged());

    const QString refer = M()->GetReferFileName();
    QFile file(refer);
    const QDateTime time = QFileInfo(refer).lastModified();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Append));
    file.write("\r\n");
    // The old time is set again after two bytes were added, to leave the size as the difference.
    file.setFileTime(time, QFileDevice::FileModificationTime);
    file.close();
    EXPECT_TRUE(M()->IsReferFileChanged()) << "size";
    ASSERT_TRUE(M()->LoadReferFile(0));
    EXPECT_FALSE(M()->IsReferFileChanged());

    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Nothing is written, so the size stays. The time moves 30 seconds back, which shows that an
    // older time counts as a change and not just a newer one.
    file.setFileTime(time.addSecs(-30), QFileDevice::FileModificationTime);
    file.close();
    EXPECT_TRUE(M()->IsReferFileChanged()) << "time";

    ASSERT_TRUE(M()->LoadReferFile(0));
    ASSERT_TRUE(QFile::remove(refer));
    EXPECT_TRUE(M()->IsReferFileChanged()) << "gone";
    // Loading without a file takes its absence as the new known state, so the next comparison
    // finds no change.
    M()->LoadReferFile(0);
    EXPECT_FALSE(M()->IsReferFileChanged());
}
