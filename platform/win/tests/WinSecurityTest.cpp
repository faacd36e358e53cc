/*
 * Exercises security identifiers, access lists and descriptors in their Windows binary and text
 * forms, their translation to POSIX modes and ACLs on real files, and the privileges of the
 * process. For files the helpers form a chain: a table of Entry values becomes an access list, the
 * list goes into a descriptor, and the descriptor is applied to a path. The outcome is then
 * checked from two sides, through the mode that stat reports and through the entries read back as
 * a Windows list. Checks that need POSIX ACLs first ask whether the file system keeps them.
 */
#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinError.h"
#include "WinFiles.h"
#include "WinSecurity.h"
#include "WinSystem.h"

#include <QDir>
#include <QFile>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace win;

namespace {

// Unlike a plain permission mask, 07777 keeps the setgid bit, which the shared folders below
// depend on: 02770 and 0770 must not compare equal. Failure gives -1.
int ModeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A text that does not convert marks the test as failed but does not stop it.
QByteArray Sid(const char* text)
{
    QByteArray sid;
    EXPECT_TRUE(ConvertStringSidToSid(QString::fromUtf8(text), &sid)) << text;
    return sid;
}

// The result of the conversion is not checked here: on failure the comparison with the expected
// text is what shows it.
QString SidText(const QByteArray& sid)
{
    QString text;
    ConvertSidToStringSid(sid, &text);
    return text;
}

// The fields stand in the order used by the brace lists below, where type 0 allows and 1 denies.
struct Entry {
    BYTE type;
    BYTE flags;
    DWORD mask;
    QByteArray sid;
};

QByteArray MakeAcl(const std::vector<Entry>& entries)
{
    // 8 bytes for the list header, then 8 for each entry's header and mask plus its identifier.
    // One entry for a 12-byte identifier takes 8 + 8 + 12 = 28. A smaller size would make the last
    // add fail for lack of space.
    DWORD size = 8;
    for (const Entry& e : entries)
        size += 8 + GetLengthSid(e.sid);
    QByteArray acl;
    EXPECT_TRUE(InitializeAcl(&acl, size, ACL_REVISION));
    // Entries go in as listed, and the order carries meaning: a denial has to stand before the
    // grant it limits. Any type other than allowed is added as a denial.
    for (const Entry& e : entries)
        EXPECT_TRUE(e.type == ACCESS_ALLOWED_ACE_TYPE ? AddAccessAllowedAceEx(&acl, ACL_REVISION, e.flags, e.mask, e.sid)
                                                      : AddAccessDeniedAceEx(&acl, ACL_REVISION, e.flags, e.mask, e.sid));
    return acl;
}

// Only the access list is set, not owner or group, so the result suits calls that pass
// DACL_SECURITY_INFORMATION alone.
SECURITY_DESCRIPTOR WithDacl(const QByteArray& acl)
{
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, true, &acl, false);
    return sd;
}

// An unreadable path and an empty list both give an empty vector, so a caller has to look for the
// entries it expects.
std::vector<ACE> EntriesOf(const QString& path)
{
    SECURITY_DESCRIPTOR sd;
    std::vector<ACE> out;
    if (!GetFileSecurity(path, DACL_SECURITY_INFORMATION, &sd))
        return out;
    ACL_SIZE_INFORMATION info;
    GetAclInformation(sd.Dacl, &info);
    for (DWORD i = 0; i < info.AceCount; ++i) {
        ACE a;
        GetAce(sd.Dacl, i, &a);
        out.push_back(a);
    }
    return out;
}

// The POSIX default ACL of a folder is there (or the file system has none at all).
bool HasDefaultAcl(const QString& path)
{
    acl_t acl = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_DEFAULT);
    if (!acl)
        return false;
    acl_entry_t e;
    // A folder without a default ACL yields an empty ACL, not null, so the presence of a first
    // entry is what counts. acl_get_entry returns 1 when it finds one and 0 when there is none.
    bool any = acl_get_entry(acl, ACL_FIRST_ENTRY, &e) == 1;
    acl_free(acl);
    return any;
}

// Reading the access ACL works even for a file that has only mode bits, provided the file system
// supports ACLs. A path that does not exist also gives false.
bool AclsSupported(const QString& folder)
{
    acl_t acl = acl_get_file(QFile::encodeName(folder).constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return false;
    acl_free(acl);
    return true;
}

} // namespace

class WinSecurityTest : public FolvaneTest {};

TEST_F(WinSecurityTest, IdentifiersAndAccountNames)
{
    // Text to binary and back must give the same text, from one sub-authority up to five.
    for (const char* text : {"S-1-1-0", "S-1-5-11", "S-1-5-18", "S-1-5-32-544", "S-1-5-21-1004336348-1177238915-682003330-512",
                             "S-1-22-1-1000"})
        EXPECT_EQ(SidText(Sid(text)), QString::fromUtf8(text));
    const QByteArray au = Sid("S-1-5-11");
    EXPECT_EQ(au.size(), 12);
    EXPECT_EQ(GetLengthSid(au), 12u);
    // Byte by byte: revision 1, one sub-authority, the authority 5 in six bytes with the high byte
    // first, then 11 in four bytes with the low byte first. That makes 8 + 4 = 12 bytes.
    EXPECT_EQ(au, QByteArray("\x01\x01\x00\x00\x00\x00\x00\x05\x0b\x00\x00\x00", 12));
    EXPECT_EQ(Sid("AU"), au);
    // The two-letter short forms are accepted in lower case too.
    EXPECT_EQ(Sid("wd"), CreateWellKnownSid(WinWorldSid));
    EXPECT_EQ(Sid("BU"), CreateWellKnownSid(WinBuiltinUsersSid));
    EXPECT_TRUE(EqualSid(au, CreateWellKnownSid(WinAuthenticatedUserSid)));
    QByteArray bad;
    // Among the refused texts: a revision other than 1, signs before a number, 4294967296, which
    // is one more than 32 bits hold, and sixteen sub-authorities where fifteen are the limit.
    // Account names belong to LookupAccountName, not here.
    for (const char* text : {"", "S-1", "S-2-5-11", "X-1-5-11", "S-1-5--11", "S-1-5-+11", "S-1-5-4294967296",
                             "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", "Authenticated Users"}) {
        EXPECT_FALSE(ConvertStringSidToSid(QString::fromUtf8(text), &bad)) << text;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
    }
    // The second byte announces two sub-authorities, which needs 16 bytes, but there are only 3.
    EXPECT_FALSE(IsValidSid(QByteArray("\x01\x02\x00", 3)));

    struct Name {
        QString name;
        QByteArray sid;
        SID_NAME_USE use;
    } names[] = {
        {QStringLiteral("Everyone"), CreateWellKnownSid(WinWorldSid), SidTypeWellKnownGroup},
        {QStringLiteral("NT AUTHORITY\\Authenticated Users"), au, SidTypeWellKnownGroup},
        {QStringLiteral("authenticated users"), au, SidTypeWellKnownGroup},
        {QStringLiteral("BUILTIN\\Administrators"), CreateWellKnownSid(WinBuiltinAdministratorsSid), SidTypeAlias},
        {QStringLiteral("SYSTEM"), CreateWellKnownSid(WinLocalSystemSid), SidTypeWellKnownGroup},
        {QStringLiteral("CREATOR OWNER"), CreateWellKnownSid(WinCreatorOwnerSid), SidTypeWellKnownGroup},
        {GetUserName(), CurrentUserSid(), SidTypeUser},
        {GetUserNameSamCompatible(), CurrentUserSid(), SidTypeUser},
        {QStringLiteral("root"), UnixUserSid(0), SidTypeUser},
    };
    for (const Name& n : names) {
        QByteArray sid;
        // No row expects SidTypeDomain, so a lookup that leaves the type unwritten is noticed.
        SID_NAME_USE use = SidTypeDomain;
        EXPECT_TRUE(LookupAccountName(QString(), n.name, &sid, nullptr, &use)) << n.name.toStdString();
        EXPECT_EQ(sid, n.sid) << n.name.toStdString();
        EXPECT_EQ(use, n.use) << n.name.toStdString();
    }
    QByteArray sid;
    EXPECT_FALSE(LookupAccountName(QString(), QStringLiteral("no such account anywhere"), &sid));
    EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
    // Naming another computer makes the lookup fail even for an account known everywhere.
    EXPECT_FALSE(LookupAccountName(QStringLiteral("OTHERPC"), QStringLiteral("Everyone"), &sid));
}

TEST_F(WinSecurityTest, AccessListsInTheirBinaryLayout)
{
    const QByteArray everyone = CreateWellKnownSid(WinWorldSid);
    const QByteArray admins = CreateWellKnownSid(WinBuiltinAdministratorsSid);
    QByteArray acl;
    // Room for exactly two entries: 8 + (8 + 12) + (8 + 16).
    ASSERT_TRUE(InitializeAcl(&acl, 52, ACL_REVISION));
    ACL_SIZE_INFORMATION info;
    ASSERT_TRUE(GetAclInformation(acl, &info));
    EXPECT_EQ(info.AceCount, 0u);
    EXPECT_EQ(info.AclBytesInUse, 8u);
    // The header already counts as used: 52 - 8 = 44.
    EXPECT_EQ(info.AclBytesFree, 44u);
    ASSERT_TRUE(AddAccessDeniedAceEx(&acl, ACL_REVISION, 0, FILE_WRITE_DATA, everyone));
    ASSERT_TRUE(AddAccessAllowedAceEx(&acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, admins));
    // The list is full, so even a 20-byte entry is refused. The counts checked next show that the
    // failed call left the list unchanged.
    EXPECT_FALSE(AddAccessAllowedAceEx(&acl, ACL_REVISION, 0, 1, everyone));
    EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
    ASSERT_TRUE(GetAclInformation(acl, &info));
    EXPECT_EQ(info.AceCount, 2u);
    EXPECT_EQ(info.AclBytesInUse, 52u);
    EXPECT_EQ(info.AclBytesFree, 0u);
    ACE ace;
    ASSERT_TRUE(GetAce(acl, 1, &ace));
    EXPECT_EQ(ace.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Object inherit (1) and container inherit (2) together; the size after it is 8 plus the
    // 16-byte identifier.
    EXPECT_EQ(ace.AceFlags, 3);
    EXPECT_EQ(ace.AceSize, 24);
    EXPECT_EQ(ace.Mask, FILE_ALL_ACCESS);
    EXPECT_EQ(ace.Sid, admins);
    // Indexes start at 0, so with two entries 2 is the first one out of range.
    EXPECT_FALSE(GetAce(acl, 2, &ace));
    // The header as Windows lays it out: revision, size, count.
    EXPECT_EQ(quint8(acl[0]), 2);
    // The size takes two bytes with the low byte first.
    EXPECT_EQ(quint8(acl[2]) | quint8(acl[3]) << 8, 52);
    EXPECT_EQ(quint8(acl[4]), 2);

    // 4 bytes cannot hold the 8-byte header; 10 can, but is not a multiple of four.
    EXPECT_FALSE(InitializeAcl(&acl, 4, ACL_REVISION));
    EXPECT_FALSE(InitializeAcl(&acl, 10, ACL_REVISION));
    // The header states 16 bytes and one entry, while the array ends after 8.
    EXPECT_FALSE(IsValidAcl(QByteArray("\x02\x00\x10\x00\x01\x00\x00\x00", 8))) << "size and count disagree";
    // A new list with room to spare, so that the refusals below cannot be about space.
    ASSERT_TRUE(InitializeAcl(&acl, 64, ACL_REVISION));
    EXPECT_FALSE(AddAccessAllowedAceEx(&acl, ACL_REVISION, 0x40, 1, everyone)) << "not an inheritance flag";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(AddAccessAllowedAceEx(&acl, ACL_REVISION, 0, 1, QByteArray("\x01\x05", 2)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);

    // Descriptors and their control bits.
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    // Both start as true, so the false checked for present must have been written by the call.
    bool present = true, defaulted = true;
    QByteArray dacl;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    EXPECT_FALSE(present);
    QByteArray list = MakeAcl({{ACCESS_ALLOWED_ACE_TYPE, 2, FILE_ALL_ACCESS, everyone}});
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, true, &list, false));
    // The first value says which bits may change, the second what they become: 0x0100 and 0x0400
    // make 0x0500, so both are switched on.
    ASSERT_TRUE(SetSecurityDescriptorControl(&sd, SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED, 0x0500));
    EXPECT_FALSE(SetSecurityDescriptorControl(&sd, SE_DACL_PRESENT, 0)) << "only the inheritance bits";
    WORD control = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, nullptr));
    EXPECT_EQ(control, SE_DACL_PRESENT | SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED);
    QString text;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptor(sd, DACL_SECURITY_INFORMATION, &text));
    // Written out, the mask stays a number and the identifier keeps its long form, although the
    // parser also takes short forms such as FA and WD. AR and AI are the two inheritance bits set
    // above, and CI is entry flag 2.
    EXPECT_EQ(text, QStringLiteral("D:ARAI(A;CI;0x1f01ff;;;S-1-1-0)"));
    SECURITY_DESCRIPTOR back;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptor(text, &back));
    // The parsed list matches byte for byte, its allotted size included.
    EXPECT_EQ(back.Dacl, list);
    EXPECT_EQ(back.Control, control);
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptor(
        QStringLiteral("O:BAG:SYD:P(D;OICI;FA;;;WD)(A;IO;0x20;;;S-1-22-1-5)"), &back));
    EXPECT_EQ(back.Owner, admins);
    EXPECT_TRUE(back.Control & SE_DACL_PROTECTED);
    ASSERT_TRUE(GetAce(back.Dacl, 0, &ace));
    EXPECT_EQ(ace.AceType, ACCESS_DENIED_ACE_TYPE);
    // OICI in the text gives 1 + 2 = 3.
    EXPECT_EQ(ace.AceFlags, 3);
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptor(QStringLiteral("D:(A;XX;1;;;WD)"), &back));
}

// The access rights the suite gives shared data, applied to a real folder: a second
// process, whatever its umask, creates files there that the group may write.
TEST_F(WinSecurityTest, SharedFolderPassesGroupWriteToWhatOthersCreate)
{
    const QString shared = ScratchFolder() + QStringLiteral("/Folvane Database");
    ASSERT_TRUE(CreateDirectory(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    if (!AclsSupported(shared))
        GTEST_SKIP() << "the file system keeps no POSIX ACLs";

    // What the grant of full control to Authenticated Users produces: the folder's own
    // list plus one entry inherited by files and folders below.
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(GetFileSecurity(shared, DACL_SECURITY_INFORMATION, &sd));
    std::vector<Entry> entries;
    // Setting a list replaces the old one, so the folder's present entries are copied first and
    // the grant is added behind them.
    for (const ACE& a : EntriesOf(shared))
        entries.push_back({a.AceType, a.AceFlags, a.Mask, a.Sid});
    entries.push_back({ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                       CreateWellKnownSid(WinAuthenticatedUserSid)});
    ASSERT_TRUE(SetFileSecurity(shared, DACL_SECURITY_INFORMATION, WithDacl(MakeAcl(entries))));
    // From 0755 the group gains write and others lose everything. The setgid bit makes new files
    // take the folder's group instead of that of the process creating them.
    EXPECT_EQ(ModeOf(shared), 02770);
    EXPECT_TRUE(HasDefaultAcl(shared));

    // Read back, the group class is Authenticated Users in full, inherited below.
    bool found = false;
    for (const ACE& a : EntriesOf(shared))
        if (a.Sid == CreateWellKnownSid(WinAuthenticatedUserSid) && a.AceFlags == 3 && a.Mask == FILE_ALL_ACCESS)
            found = true;
    EXPECT_TRUE(found);

    TestProcess other;
    ASSERT_TRUE(other.Start(QStringLiteral("winfilehelper")));
    ASSERT_TRUE(other.SendLine(QStringLiteral("umask\t077")));
    // The answer is awaited before anything is created, so the strict umask is certain to be in
    // force in the helper by then.
    ASSERT_FALSE(other.WaitForLine(QStringLiteral("umask")).isEmpty());
    const QString file = shared + QStringLiteral("/folindex.osql");
    const QString folder = shared + QStringLiteral("/users");
    ASSERT_TRUE(other.SendLine(QStringLiteral("create\t") + file));
    EXPECT_EQ(other.WaitForLine(QStringLiteral("created")), QStringLiteral("created 0"));
    ASSERT_TRUE(other.SendLine(QStringLiteral("mkdir\t") + folder));
    EXPECT_EQ(other.WaitForLine(QStringLiteral("mkdir")), QStringLiteral("mkdir 0"));
    other.SendLine(QStringLiteral("quit"));
    // Under a umask of 077 a new file would normally end at 0600. Where the parent has a default
    // ACL the system ignores the umask, and the group keeps read and write.
    EXPECT_EQ(ModeOf(file) & 0060, 0060) << std::oct << ModeOf(file);
    EXPECT_EQ(ModeOf(file) & 0007, 0);
    // Subfolders need the setgid bit as well, or the group would be lost one level further down.
    EXPECT_EQ(ModeOf(folder) & 02070, 02070) << std::oct << ModeOf(folder);
    EXPECT_EQ(ModeOf(folder) & 0007, 0);
    struct stat parent, child;
    ::stat(QFile::encodeName(shared).constData(), &parent);
    ::stat(QFile::encodeName(file).constData(), &child);
    EXPECT_EQ(child.st_gid, parent.st_gid) << "the folder's group, through setgid";
    EXPECT_TRUE(HasDefaultAcl(folder)) << "and further down";

    // Read back, what came from the folder shows as inherited.
    auto flagsOf = [](const QString& path, const QByteArray& sid) {
        int flags = -1;
        for (const ACE& a : EntriesOf(path))
            if (a.Sid == sid && !(a.AceFlags & INHERIT_ONLY_ACE))
                flags = a.AceFlags;
        return flags;
    };
    const QByteArray au = CreateWellKnownSid(WinAuthenticatedUserSid);
    // A file has nothing below it and shows only the inherited bit. The folder passes the entry
    // on, so it keeps both inherit flags as well.
    EXPECT_EQ(flagsOf(file, au), INHERITED_ACE);
    EXPECT_EQ(flagsOf(folder, au), INHERITED_ACE | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(flagsOf(shared, au), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "its own entry";
}

TEST_F(WinSecurityTest, ApplyingListsNeverOpensToOthers)
{
    const QString base = ScratchFolder();
    const QByteArray me = CurrentUserSid();
    struct Case {
        const char* what;
        bool folder;
        // Flag 3 passes an entry on to files and folders; 0x0B adds inherit-only (8), so that
        // entry gives no rights on the folder itself; 0x10 marks an entry as inherited.
        std::vector<Entry> entries;
        // Rights for Everyone or a broad group land in the group digit, and the last digit is
        // always 0. In the denial row the denied identifier covers the owner too, so full access
        // without write leaves 5 for both: 0550. The folder row that gives the group write also
        // gets setgid, hence 02770. Reading brings the x bit on a folder (0750) but not on a file
        // (0440).
        int mode;
    } cases[] = {
        {"private folder", true, {{0, 0, FILE_ALL_ACCESS, me}}, 0700},
        {"private, inherited to the creator", true, {{0, 3, FILE_ALL_ACCESS, me}}, 0700},
        {"everyone may read", true, {{0, 0, FILE_ALL_ACCESS, me}, {0, 0, FILE_GENERIC_READ, CreateWellKnownSid(WinWorldSid)}}, 0750},
        {"everyone in full", true, {{0, 0, FILE_ALL_ACCESS, CreateWellKnownSid(WinWorldSid)}}, 02770},
        {"users may read and run", true, {{0, 0, FILE_ALL_ACCESS, me}, {0, 0, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, CreateWellKnownSid(WinBuiltinUsersSid)}}, 0750},
        {"write denied to the group", true, {{1, 0, FILE_WRITE_DATA, CreateWellKnownSid(WinAuthenticatedUserSid)}, {0, 0, FILE_ALL_ACCESS, CreateWellKnownSid(WinAuthenticatedUserSid)}}, 0550},
        {"inherit-only entries leave the folder", true, {{0, 0, FILE_ALL_ACCESS, me}, {0, 0x0B, FILE_ALL_ACCESS, CreateWellKnownSid(WinAuthenticatedUserSid)}}, 0700},
        {"shared file", false, {{0, 0, FILE_ALL_ACCESS, me}, {0, 0x10, FILE_ALL_ACCESS, CreateWellKnownSid(WinAuthenticatedUserSid)}}, 0660},
        {"file for its owner", false, {{0, 0, FILE_GENERIC_READ | FILE_GENERIC_WRITE, me}}, 0600},
        {"read-only file for all", false, {{0, 0, GENERIC_READ, CreateWellKnownSid(WinWorldSid)}}, 0440},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = base + QStringLiteral("/case%1").arg(n++);
        if (c.folder)
            ASSERT_TRUE(CreateDirectory(path));
        else
            WriteFile(path, "x");
        ::chmod(QFile::encodeName(path).constData(), c.folder ? 0777 : 0666); // even from wide open
        ASSERT_TRUE(SetFileSecurity(path, DACL_SECURITY_INFORMATION, WithDacl(MakeAcl(c.entries)))) << c.what;
        EXPECT_EQ(ModeOf(path), c.mode) << c.what << ": " << std::oct << ModeOf(path);
    }
    // The folder above exists, so the error names the file and not the path.
    EXPECT_FALSE(GetFileSecurity(base + QStringLiteral("/none"), DACL_SECURITY_INFORMATION, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Named users and groups become ACL entries of their own.
    const QString named = base + QStringLiteral("/named");
    WriteFile(named, "x");
    if (AclsSupported(named)) {
        ASSERT_TRUE(SetFileSecurity(named, DACL_SECURITY_INFORMATION,
                                    WithDacl(MakeAcl({{0, 0, FILE_ALL_ACCESS, me},
                                                      {0, 0, FILE_GENERIC_READ, UnixUserSid(4242)},
                                                      {0, 0, FILE_GENERIC_READ | FILE_GENERIC_WRITE, UnixGroupSid(4343)}}))));
        std::vector<ACE> back = EntriesOf(named);
        // Exactly three: the owner, the named user and the named group. The file's own group and
        // others hold no rights and do not appear as entries. The owner comes first, then users,
        // then groups.
        ASSERT_EQ(back.size(), 3u);
        EXPECT_EQ(back[0].Sid, UnixUserSid(::geteuid()));
        EXPECT_EQ(back[1].Sid, UnixUserSid(4242));
        EXPECT_EQ(back[1].Mask, FILE_GENERIC_READ);
        EXPECT_EQ(back[2].Sid, UnixGroupSid(4343));
        EXPECT_EQ(ModeOf(named) & 0007, 0);
    }
}

TEST_F(WinSecurityTest, PrivilegesOfTheOwnProcess)
{
    LUID security, shutdown, none;
    ASSERT_TRUE(LookupPrivilegeValue(QString(), QStringLiteral("SeSecurityPrivilege"), &security));
    ASSERT_TRUE(LookupPrivilegeValue(QString(), QStringLiteral("SeShutdownPrivilege"), &shutdown));
    EXPECT_NE(security.LowPart, shutdown.LowPart);
    EXPECT_FALSE(LookupPrivilegeValue(QString(), QStringLiteral("SeNoSuchPrivilege"), &none));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);

    HTOKEN token = NULL_HTOKEN, queryOnly = NULL_HTOKEN;
    ASSERT_TRUE(OpenProcessToken(TOKEN_ALL_ACCESS, &token));
    ASSERT_TRUE(OpenProcessToken(TOKEN_QUERY, &queryOnly));
    // A handle opened only for queries may not change privileges, even one that the process could
    // otherwise switch.
    EXPECT_FALSE(AdjustTokenPrivileges(queryOnly, false, shutdown, SE_PRIVILEGE_ENABLED));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_TRUE(AdjustTokenPrivileges(token, false, shutdown, SE_PRIVILEGE_ENABLED));
    // The call returns true even when a privilege could not be assigned, so the last error has to
    // be looked at as well.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(IsPrivilegeEnabled(shutdown));
    EXPECT_TRUE(AdjustTokenPrivileges(token, false, shutdown, 0));
    EXPECT_FALSE(IsPrivilegeEnabled(shutdown));
    // Held by administrators only: success, with 1300 for anybody else.
    EXPECT_TRUE(AdjustTokenPrivileges(token, false, security, SE_PRIVILEGE_ENABLED));
    EXPECT_EQ(GetLastError(), IsUserAnAdmin() ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    EXPECT_EQ(IsPrivilegeEnabled(security), IsUserAnAdmin());
    // Switched off again, because privileges belong to the process and would otherwise stay on for
    // the tests that follow.
    EXPECT_TRUE(AdjustTokenPrivileges(token, false, security, 0));
    EXPECT_TRUE(CloseHandle(token));
    EXPECT_TRUE(CloseHandle(queryOnly));
    // The variable still holds the old value after closing, and a second close must be refused.
    EXPECT_FALSE(CloseHandle(token));
}
