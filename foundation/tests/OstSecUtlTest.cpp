/*
 * Checks how access lists are merged, then applies grants to real folders, registry keys and
 * process privileges. In the merge tests, rows of Entry become descriptors through Descriptor,
 * Merge passes them to OstBuildMergedDacl, and EntriesOf turns the result back into rows that are
 * compared by value and order. The file and key tests instead apply a grant and then read back
 * what was stored, through stat and the POSIX ACL calls or by opening the key again. The default
 * folder account is shared by the whole process, so a test that changes it has to put it back.
 */
#include "OstRegUtl.h"
#include "OstSecUtl.h"

#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinRegistry.h"
#include "WinSecurity.h"

#include <QDir>
#include <QFile>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace win;

namespace {

// One access entry flattened into plain values. Lists of these are compared position by position,
// so a test that expects a list also fixes its order.
struct Entry {
    BYTE type;
    BYTE flags;
    DWORD mask;
    QByteArray sid;
    bool operator==(const Entry& o) const
    {
        return type == o.type && flags == o.flags && mask == o.mask && EqualSid(sid, o.sid);
    }
};

// Found by gtest when a comparison fails, so that a mismatch shows readable entries instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    QString text;
    ConvertSidToStringSid(e.sid, &text);
    // The casts to int keep the BYTE fields from being printed as characters. std::hex stays in
    // force on the stream, so std::dec has to be set again before returning.
    return os << "{type " << int(e.type) << ", flags 0x" << std::hex << int(e.flags) << ", mask 0x" << e.mask
              << std::dec << ", " << text.toStdString() << "}";
}

// Uses EXPECT and not ASSERT because a gtest ASSERT can only return from a void function. A text
// that does not convert marks the test as failed, but the test still runs on.
QByteArray Sid(const char* text)
{
    QByteArray sid;
    EXPECT_TRUE(ConvertStringSidToSid(QString::fromLatin1(text), &sid)) << text;
    return sid;
}

// A descriptor holding exactly these entries; no list at all with withList false.
SECURITY_DESCRIPTOR Descriptor(const std::vector<Entry>& entries, WORD control = 0, bool withList = true)
{
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    if (withList) {
        // The list has to be sized before it is filled: 8 bytes for its header, then for each
        // entry 8 bytes of header and mask plus the identifier. One entry for S-1-5-11, whose
        // identifier takes 12 bytes, needs 8 + 8 + 12 = 28.
        DWORD size = 8;
        for (const Entry& e : entries)
            size += 8 + GetLengthSid(e.sid);
        QByteArray acl;
        EXPECT_TRUE(InitializeAcl(&acl, size, ACL_REVISION));
        for (const Entry& e : entries) {
            // Any type other than a denial is stored as a grant, so these two are the only kinds a
            // test can describe.
            if (e.type == ACCESS_DENIED_ACE_TYPE)
                EXPECT_TRUE(AddAccessDeniedAceEx(&acl, ACL_REVISION, e.flags, e.mask, e.sid));
            else
                EXPECT_TRUE(AddAccessAllowedAceEx(&acl, ACL_REVISION, e.flags, e.mask, e.sid));
        }
        SetSecurityDescriptorDacl(&sd, true, &acl, false);
    }
    // The same value serves as the mask of bits to change and as their new state, so the given
    // bits are set and the other control bits stay as they are.
    if (control)
        SetSecurityDescriptorControl(&sd, control, control);
    return sd;
}

// Reads a descriptor back in stored order. A missing list and an empty one both give an empty
// vector, so a test that must tell them apart has to look at SE_DACL_PRESENT.
std::vector<Entry> EntriesOf(const SECURITY_DESCRIPTOR& sd)
{
    std::vector<Entry> out;
    ACL_SIZE_INFORMATION info;
    bool present = false, defaulted = false;
    const QByteArray* acl = OstGetDaclInfo(&sd, info, present, defaulted);
    for (DWORD i = 0; acl && i < info.AceCount; ++i) {
        ACE ace;
        EXPECT_TRUE(GetAce(*acl, i, &ace));
        out.push_back({ace.AceType, ace.AceFlags, ace.Mask, ace.Sid});
    }
    return out;
}

// A null parent means that nothing is passed down and the object's own entries are the base. The
// entries are copied out before the merged result is freed, so the returned rows do not depend on
// it.
std::vector<Entry> Merge(const SECURITY_DESCRIPTOR& own, const SECURITY_DESCRIPTOR* parent,
                         const TOstAceCollection& entries, bool isFolder)
{
    std::unique_ptr<TOstACLNewSDACL> merged = OstBuildMergedDacl(&own, parent, &entries, isFolder);
    EXPECT_TRUE(merged);
    return merged ? EntriesOf(merged->Descriptor) : std::vector<Entry>();
}

const DWORD all = FILE_ALL_ACCESS;

} // namespace

// What a parent passes down, for each kind of its entries, to a folder and to a file.
TEST(OstSecUtl, ParentEntriesAreMappedByKindOfChild)
{
    // The flags expected on the child after inheritance, which differ for a folder and a file
    // because a file has no children to pass anything on to.
    struct Row {
        BYTE parentFlags;
        int onFolder; // -1: not taken
        int onFile;
    };
    // In the Windows flags, 0x01 passes an entry to files, 0x02 to folders, 0x08 makes it
    // inherit-only and 0x10 marks it as inherited. A parent entry with 0x01 therefore reaches a
    // folder as 0x19, where it only waits for files, and reaches a file as a plain 0x10. One with
    // 0x02 is not taken by a file. A folder takes all nine rows, a file six.
    const Row rows[] = {
        {0x00, 0x10, 0x10}, {0x01, 0x19, 0x10}, {0x03, 0x13, 0x10}, {0x02, 0x12, -1},
        {0x0B, 0x1B, -1},   {0x0A, 0x12, -1},   {0x09, 0x19, 0x10}, {0x13, 0x13, 0x10}, // inherited bit ignored
        {0x04, 0x04, 0x04}, // any other value passes unchanged
    };
    std::vector<Entry> parentEntries;
    // Each row gets an account of its own, so no two entries can count as the same grant and a
    // mismatch points to its row.
    for (std::size_t i = 0; i < std::size(rows); ++i)
        parentEntries.push_back({ACCESS_ALLOWED_ACE_TYPE, rows[i].parentFlags, FILE_GENERIC_READ,
                                 UnixUserSid(DWORD(2000 + i))});
    const SECURITY_DESCRIPTOR parent = Descriptor(parentEntries);
    // Account 3000 does not appear in the expected lists: when a parent is given, this entry of
    // the object's own is replaced by what the parent passes down.
    const SECURITY_DESCRIPTOR own = Descriptor({{ACCESS_ALLOWED_ACE_TYPE, 0, all, UnixUserSid(3000)}});

    for (bool isFolder : {true, false}) {
        TOstAceCollection none;
        const std::vector<Entry> got = Merge(own, &parent, none, isFolder);
        std::vector<Entry> want;
        // Without the inherited bit first (the "other value" row), then the inherited ones.
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const int flags = isFolder ? rows[i].onFolder : rows[i].onFile;
            // The row with 0x04 is the one that lands here. On a file it is expected with flags 0,
            // because a grant without the inherited bit is written there without its inheritance
            // flags.
            if (flags >= 0 && !(flags & INHERITED_ACE))
                want.push_back({ACCESS_ALLOWED_ACE_TYPE, BYTE(isFolder ? flags : 0), FILE_GENERIC_READ,
                                UnixUserSid(DWORD(2000 + i))});
        }
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const int flags = isFolder ? rows[i].onFolder : rows[i].onFile;
            if (flags >= 0 && (flags & INHERITED_ACE))
                want.push_back({ACCESS_ALLOWED_ACE_TYPE, BYTE(flags), FILE_GENERIC_READ,
                                UnixUserSid(DWORD(2000 + i))});
        }
        EXPECT_EQ(got, want) << (isFolder ? "folder" : "file");
    }
}

TEST(OstSecUtl, GrantOnNewFolderKeepsParentsEntriesAndAddsOneExplicit)
{
    const QByteArray users = Sid("S-1-5-32-545");
    const QByteArray au = Sid("S-1-5-11");
    const SECURITY_DESCRIPTOR parent = Descriptor({{ACCESS_ALLOWED_ACE_TYPE, 0x03, FILE_GENERIC_READ, users},
                                                   {ACCESS_ALLOWED_ACE_TYPE, 0x0A, all, Sid("S-1-3-0")}});
    // The entry for account 3000 must be gone from the result, as a new folder starts from its
    // parent's entries and not from its own.
    const SECURITY_DESCRIPTOR own = Descriptor({{ACCESS_ALLOWED_ACE_TYPE, 0, all, UnixUserSid(3000)}});
    TOstAceCollection entries;
    entries.Add(QStringLiteral("S-1-5-11"), ACCESS_ALLOWED_ACE_TYPE, 0x03, all, false);

    // The explicit grant comes first with its flags unchanged. The parent's entries follow with
    // the inherited bit: 0x03 becomes 0x13, and the inherit-only 0x0A becomes 0x12.
    const std::vector<Entry> want = {{ACCESS_ALLOWED_ACE_TYPE, 0x03, all, au},
                                     {ACCESS_ALLOWED_ACE_TYPE, 0x13, FILE_GENERIC_READ, users},
                                     {ACCESS_ALLOWED_ACE_TYPE, 0x12, all, Sid("S-1-3-0")}};
    EXPECT_EQ(Merge(own, &parent, entries, true), want);
    // The caller's list is not consumed by the merge: it can serve the next object.
    EXPECT_EQ(entries.GetCount(), 1);
}

TEST(OstSecUtl, GrantThatTheParentAlreadyPassesDownAddsNothing)
{
    const QByteArray au = Sid("S-1-5-11");
    const SECURITY_DESCRIPTOR own = Descriptor({});
    const SECURITY_DESCRIPTOR parent = Descriptor({{ACCESS_ALLOWED_ACE_TYPE, 0x03, all, au}});

    // The requested flags 0x09 and the inherited 0x10 differ, yet on a file both come down to the
    // same rights for the same account. The comparison therefore cannot demand equal flags, or the
    // file would get a second entry.
    TOstAceCollection onFile;
    onFile.Add(QStringLiteral("S-1-5-11"), ACCESS_ALLOWED_ACE_TYPE, 0x09, all, false);
    EXPECT_EQ(Merge(own, &parent, onFile, false), (std::vector<Entry>{{ACCESS_ALLOWED_ACE_TYPE, 0x10, all, au}}));

    TOstAceCollection onFolder;
    onFolder.Add(QStringLiteral("S-1-5-11"), ACCESS_ALLOWED_ACE_TYPE, 0x03, all, false);
    EXPECT_EQ(Merge(own, &parent, onFolder, true), (std::vector<Entry>{{ACCESS_ALLOWED_ACE_TYPE, 0x13, all, au}}));

    // Other rights for the same account: both stay, the explicit one first.
    TOstAceCollection otherMask;
    // Only an equal mask counts as already granted. Read access is still added although the
    // inherited full access covers it.
    otherMask.Add(QStringLiteral("S-1-5-11"), ACCESS_ALLOWED_ACE_TYPE, 0x09, FILE_GENERIC_READ, false);
    EXPECT_EQ(Merge(own, &parent, otherMask, false),
              (std::vector<Entry>{{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, au},
                                  {ACCESS_ALLOWED_ACE_TYPE, 0x10, all, au}}));
}

TEST(OstSecUtl, MaskZeroRemovesEveryEntryOfTheAccount)
{
    const QByteArray everyone = Sid("S-1-1-0");
    const QByteArray au = Sid("S-1-5-11");
    // Everyone has an explicit grant, a denial and an inherited grant here, so the removal has to
    // ignore type, flags and origin. The entry for S-1-5-11 shows that other accounts are left
    // alone.
    const SECURITY_DESCRIPTOR own = Descriptor({{ACCESS_ALLOWED_ACE_TYPE, 0x03, all, everyone},
                                                {ACCESS_DENIED_ACE_TYPE, 0x00, FILE_WRITE_DATA, everyone},
                                                {ACCESS_ALLOWED_ACE_TYPE, 0x13, FILE_GENERIC_READ, everyone},
                                                {ACCESS_ALLOWED_ACE_TYPE, 0x03, all, au}});
    TOstAceCollection entries;
    // The account is given by name and not as identifier text, so it has to resolve to S-1-1-0
    // before it can match anything.
    entries.Add(QStringLiteral("Everyone"), ACCESS_ALLOWED_ACE_TYPE, 0x03, 0, false);
    EXPECT_EQ(Merge(own, nullptr, entries, true), (std::vector<Entry>{{ACCESS_ALLOWED_ACE_TYPE, 0x03, all, au}}));

    // An account that does not resolve gives an entry that neither adds nor removes.
    TOstAceCollection unknown;
    // Add still returns an item for an unknown name, but with no identifier and with the requested
    // mask set to zero. A zero mask normally means removal; without an identifier it matches
    // nobody, so the four entries stay.
    TOstAceItem* item = unknown.Add(QStringLiteral("no such account here"), ACCESS_ALLOWED_ACE_TYPE, 3, all, false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->SidLength, 0u);
    EXPECT_EQ(item->AccessMask, 0u);
    EXPECT_EQ(Merge(own, nullptr, unknown, true).size(), 4u);
}

TEST(OstSecUtl, ListIsWrittenDenialsFirstExplicitBeforeInherited)
{
    const QByteArray a = UnixUserSid(3001), b = UnixUserSid(3002), c = UnixUserSid(3003), d = UnixUserSid(3004);
    // The input is in exactly the reverse of the expected order: inherited grant, inherited
    // denial, explicit grant, explicit denial. A merge that just copied the entries would fail.
    const SECURITY_DESCRIPTOR own = Descriptor({{ACCESS_ALLOWED_ACE_TYPE, 0x10, all, a},
                                                {ACCESS_DENIED_ACE_TYPE, 0x10, FILE_WRITE_DATA, b},
                                                {ACCESS_ALLOWED_ACE_TYPE, 0x09, all, c},
                                                {ACCESS_DENIED_ACE_TYPE, 0x01, FILE_WRITE_DATA, d}});
    TOstAceCollection none;
    EXPECT_EQ(Merge(own, nullptr, none, true),
              (std::vector<Entry>{{ACCESS_DENIED_ACE_TYPE, 0x01, FILE_WRITE_DATA, d},
                                  {ACCESS_ALLOWED_ACE_TYPE, 0x09, all, c},
                                  {ACCESS_DENIED_ACE_TYPE, 0x10, FILE_WRITE_DATA, b},
                                  {ACCESS_ALLOWED_ACE_TYPE, 0x10, all, a}}));
    // On a file, grants lose their inheritance flags; denials keep theirs.
    EXPECT_EQ(Merge(own, nullptr, none, false),
              (std::vector<Entry>{{ACCESS_DENIED_ACE_TYPE, 0x01, FILE_WRITE_DATA, d},
                                  {ACCESS_ALLOWED_ACE_TYPE, 0x00, all, c},
                                  {ACCESS_DENIED_ACE_TYPE, 0x10, FILE_WRITE_DATA, b},
                                  {ACCESS_ALLOWED_ACE_TYPE, 0x10, all, a}}));
}

TEST(OstSecUtl, MergeSizesTheListForEveryNewEntryAndKeepsInheritanceControl)
{
    // With no list on the object, the room needed comes from the new entries alone. A size taken
    // from the existing list would be too small for the three added below.
    const SECURITY_DESCRIPTOR bare = Descriptor({}, 0, false);
    TOstAceCollection three;
    three.Add(QStringLiteral("S-1-5-11"), ACCESS_ALLOWED_ACE_TYPE, 3, all, false);
    three.Add(QStringLiteral("S-1-5-32-545"), ACCESS_ALLOWED_ACE_TYPE, 3, FILE_GENERIC_READ, false);
    three.Add(QStringLiteral("S-1-1-0"), ACCESS_DENIED_ACE_TYPE, 3, FILE_WRITE_DATA, false);
    const std::vector<Entry> got = Merge(bare, nullptr, three, true);
    ASSERT_EQ(got.size(), 3u);
    // The denial was added last but has to be written first.
    EXPECT_EQ(got[0].type, ACCESS_DENIED_ACE_TYPE);

    struct Row {
        WORD own;
        WORD want;
    };
    // A protected list stays protected, so that it does not start to inherit. An auto-inherited
    // one must also carry the request bit, which Windows expects when such a descriptor is
    // applied. With neither set, neither may appear.
    for (const Row& row : {Row{SE_DACL_PROTECTED, SE_DACL_PROTECTED},
                           Row{SE_DACL_AUTO_INHERITED, WORD(SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ)},
                           Row{0, 0}}) {
        const SECURITY_DESCRIPTOR own = Descriptor({}, row.own);
        std::unique_ptr<TOstACLNewSDACL> merged = OstBuildMergedDacl(&own, nullptr, &three, true);
        ASSERT_TRUE(merged);
        WORD control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(merged->Descriptor, &control, &revision));
        // Limits the comparison to the inheritance bits, since the control word also carries
        // others, such as the present bit checked below.
        const WORD inheritance = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ;
        EXPECT_EQ(control & inheritance, row.want) << row.own;
        EXPECT_TRUE(control & SE_DACL_PRESENT);
    }
    // The object's own descriptor is required. A parent and new entries do not make up for it, and
    // the result is null.
    EXPECT_FALSE(OstBuildMergedDacl(nullptr, &bare, &three, true));
}

TEST(OstSecUtl, CollectionFindsByIdentifierAndMark)
{
    TOstAceCollection list;
    // Refused additions leave no gap: the three that follow get the indexes 0, 1 and 2.
    EXPECT_FALSE(list.Add(QString(), 0, 0, all, false));
    EXPECT_FALSE(list.AddAce(nullptr, true));
    list.Add(QStringLiteral("S-1-5-11"), 0, 3, all, true);
    list.Add(QStringLiteral("S-1-5-11"), 0, 3, all, false);
    list.Add(QStringLiteral("S-1-1-0"), 0, 3, all, false);
    // The last argument given to Add is the mark, and a search needs both identifier and mark to
    // match. The same account is thus found at 1 without the mark and at 0 with it.
    EXPECT_EQ(list.IndexOf(Sid("S-1-5-11"), false), 1);
    EXPECT_EQ(list.IndexOf(Sid("S-1-5-11"), true), 0);
    EXPECT_EQ(list.IndexOf(Sid("S-1-5-18"), false), -1);
    // Deleting moves the later items down, so the unmarked entry goes from 1 to 0. Indexes taken
    // before a Delete no longer hold.
    list.Delete(0);
    EXPECT_EQ(list.IndexOf(Sid("S-1-5-11"), false), 0);
    EXPECT_EQ(OstWellKnownAccountText(15), QStringLiteral("S-1-5-11"));
    EXPECT_EQ(OstWellKnownAccountText(19), QStringLiteral("S-1-5-20"));
    EXPECT_TRUE(OstWellKnownAccountText(0).isEmpty());
    EXPECT_EQ(OstResolveAccountSid(QStringLiteral("Everyone")), Sid("S-1-1-0"));
}

class OstSecUtlFiles : public FolvaneTest {};

// A shared folder with the default folder access: what another process creates below
// it stays writable by the suite's group, and nothing is open to the world.
TEST_F(OstSecUtlFiles, FileMadeByAnotherProcessUnderASharedFolderIsGroupWritable)
{
    const QString shared = ScratchFolder() + QStringLiteral("/Folvane Database");
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0700);
    // The folder was just cut down to 0700, so the group access seen below has to come from this
    // grant and not from the umask of the test run.
    ASSERT_TRUE(OstGrantDefaultAccess(shared, true));

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWGRP);
    // The set-group-ID bit makes new files take the folder's group. Without it they would get the
    // creating process's own group, and group write access would help the wrong accounts.
    EXPECT_TRUE(st.st_mode & S_ISGID);
    EXPECT_FALSE(st.st_mode & S_IWOTH);
    // The default ACL is the template for what is created below the folder. A folder without one
    // gives an ACL with no entries and not null, which is why the entries are counted too. The
    // returned ACL belongs to the caller and needs acl_free.
    acl_t def = acl_get_file(QFile::encodeName(shared).constData(), ACL_TYPE_DEFAULT);
    ASSERT_TRUE(def);
    EXPECT_GT(acl_entries(def), 0);
    acl_free(def);

    const QString file = shared + QStringLiteral("/bookmark.xml");
    // A separate process does the creating, so the file's access can only come from what is stored
    // on the folder, not from state in this process.
    TestProcess other;
    ASSERT_TRUE(other.Start(QStringLiteral("ostsys_helper"), {QStringLiteral("create"), file}));
    EXPECT_EQ(other.WaitForLine(QStringLiteral("CREATED")), QStringLiteral("CREATED"));
    // Waiting for the exit after the CREATED line makes sure the helper is done with the file
    // before its mode is read.
    ASSERT_TRUE(other.WaitForExit());
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // On a file with an extended ACL, Linux shows the ACL mask in the group bits. A mask that
    // cancelled the group's write access would therefore fail here too.
    EXPECT_TRUE(st.st_mode & S_IWGRP) << std::oct << st.st_mode;
    EXPECT_FALSE(st.st_mode & S_IWOTH);

    // Granting the file the default access as well keeps it writable by the group.
    ASSERT_TRUE(OstGrantDefaultAccess(file, false));
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWGRP);
    EXPECT_FALSE(st.st_mode & S_IWOTH);
}

TEST_F(OstSecUtlFiles, GrantingRefusesWhatItCannotApply)
{
    EXPECT_FALSE(OstGrantFileAccess(QString(), QStringLiteral("S-1-5-11"), all, true, true));
    EXPECT_FALSE(OstGrantFileAccess(ScratchFolder(), QString(), all, true, true));
    EXPECT_FALSE(OstGrantDefaultAccess(ScratchFolder() + QStringLiteral("/missing"), true));
    // Account 0 stands for no account, so the default grant has nobody to name and must fail even
    // on an existing folder. The setting outlives this test: without the reset to 15, later
    // default grants in the same process would fail as well.
    OstSetDefaultFolderAccount(0);
    EXPECT_FALSE(OstGrantDefaultAccess(ScratchFolder(), true));
    OstSetDefaultFolderAccount(15);
}

class OstSecUtlKeys : public FolvaneTest {};

TEST_F(OstSecUtlKeys, KeyAccessIsGrantedOnPerUserKeysOnly)
{
    const QString key = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");
    // Writing a value creates the key in each root, so the grants below have something to work on.
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, key, QStringLiteral("UserPath"), QStringLiteral("x")));
    ASSERT_TRUE(OstRegWriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("AppMain"), QStringLiteral("/opt/x")));

    // Opens the key anew on each call, so it sees the stored access and not a copy from before a
    // grant. Only the entries for Everyone are returned, because the key may hold others that
    // these checks do not depend on.
    auto everyoneEntries = [&](HKEY root) {
        HKEY k = 0;
        EXPECT_EQ(RegOpenKeyEx(root, key, 0, KEY_READ, &k), 0);
        std::unique_ptr<SECURITY_DESCRIPTOR> sd = OstGetKeySecurityDacl(k);
        RegCloseKey(k);
        std::vector<Entry> found;
        for (const Entry& e : sd ? EntriesOf(*sd) : std::vector<Entry>())
            if (EqualSid(e.sid, Sid("S-1-1-0")))
                found.push_back(e);
        return found;
    };

    EXPECT_TRUE(OstGrantDefaultKeyAccess(HKEY_CURRENT_USER, key));
    // Exactly one entry is expected, passed on to subkeys only: a registry key has no file-like
    // children that would need the object flag.
    EXPECT_EQ(everyoneEntries(HKEY_CURRENT_USER),
              (std::vector<Entry>{{ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, all, Sid("S-1-1-0")}}));

    // The machine-wide key (the program path companions start from) stays the installer's.
    EXPECT_FALSE(OstGrantDefaultKeyAccess(HKEY_LOCAL_MACHINE, key));
    EXPECT_TRUE(everyoneEntries(HKEY_LOCAL_MACHINE).empty());
    // Rewriting the value must not bring in an entry for Everyone by a side route.
    ASSERT_TRUE(OstRegWriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("AppMain"), QStringLiteral("/opt/y"),
                                  false, true));
    EXPECT_TRUE(everyoneEntries(HKEY_LOCAL_MACHINE).empty());

    TOstAceCollection entries;
    // A mask of zero removes the account here as it does in a merge, which takes back the grant
    // made above.
    entries.Add(QStringLiteral("S-1-1-0"), ACCESS_ALLOWED_ACE_TYPE, 2, 0, false);
    EXPECT_TRUE(OstSetKeyAccessEntries(HKEY_CURRENT_USER, key, &entries));
    EXPECT_TRUE(everyoneEntries(HKEY_CURRENT_USER).empty());
    // A missing key is reported as a failure.
    EXPECT_FALSE(OstSetKeyAccessEntries(HKEY_CURRENT_USER, QStringLiteral("Software\\Missing"), &entries));
}

TEST(OstSecUtl, PrivilegesOfTheOwnProcess)
{
    LUID luid;
    ASSERT_TRUE(LookupPrivilegeValue(QString(), QStringLiteral("SeDebugPrivilege"), &luid));
    // Switching the privilege is tried only as root, since an ordinary account may not hold it.
    // The lookup above and the unknown name below are checked for any user.
    if (::geteuid() == 0) {
        EXPECT_TRUE(OstSetPrivilege(QStringLiteral("SeDebugPrivilege"), true));
        EXPECT_TRUE(IsPrivilegeEnabled(luid));
        EXPECT_TRUE(OstSetPrivilege(QStringLiteral("SeDebugPrivilege"), false));
        EXPECT_FALSE(IsPrivilegeEnabled(luid));
        EXPECT_TRUE(OstEnablePrivilege(QStringLiteral("SeDebugPrivilege")));
        EXPECT_TRUE(IsPrivilegeEnabled(luid));
        // Turns the privilege off again so that later tests in this process do not run with it.
        OstSetPrivilege(QStringLiteral("SeDebugPrivilege"), false);
    }
    EXPECT_FALSE(OstEnablePrivilege(QStringLiteral("SeNoSuchPrivilege")));
}
