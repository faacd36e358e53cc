/*
 * Checks a registry API that keeps its keys and values in hive files, one for the machine and one
 * for the user. The tests write through one handle and read back through another, through the text
 * of the hive or through a second process, so that they see what reached the file as well as what
 * is in memory. The second process is winfilehelper: a test sends it tab-separated commands and
 * waits for a reply line that ends in the result code or text. Restamp and direct file writes
 * force a new parse, and Key closes handles at the end of their scope. The later tests cover
 * several writers at once, kills during a write, and hives replaced or changed from outside.
 */
#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinError.h"
#include "WinRegistry.h"
#include "WinRoots.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <memory>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace win;

namespace {

// A path relative to a root, so the same key can be opened under HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE, or sent to the helper with a root in front.
const QString Viewer = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");

// Stores text with its terminator: RegStringData turns "three" into 12 bytes, six UTF-16 units.
// The size passed on must include the terminator, which is why it comes from the converted bytes
// and not from the text.
LONG SetString(HKEY key, const QString& name, const QString& text, DWORD type = REG_SZ)
{
    const QByteArray data = RegStringData(text);
    return RegSetValueEx(key, name, type, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size()));
}

// Passes the bytes on as they are, whatever the type, so a test can store a REG_SZ without a
// terminator or with an odd number of bytes.
LONG SetBytes(HKEY key, const QString& name, DWORD type, const QByteArray& data)
{
    return RegSetValueEx(key, name, type, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size()));
}

// Reads a value of unknown size in two calls: the first has no buffer and gets only the size, the
// second fills a buffer of that size. A failed query and a value of no bytes both return an empty
// array, so a caller that must tell them apart passes result.
QByteArray Query(HKEY key, const QString& name, DWORD* type = nullptr, LONG* result = nullptr)
{
    DWORD size = 0;
    LONG r = RegQueryValueEx(key, name, type, nullptr, &size);
    QByteArray data(int(size), '\0');
    // The second call may fail although the first succeeded, for instance when another process
    // removes the value between them. Its code replaces the first one, so result tells how the
    // whole read ended.
    if (r == 0)
        r = RegQueryValueEx(key, name, type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (result)
        *result = r;
    return r == 0 ? data : QByteArray();
}

// Keys opened in a test are closed with it.
struct Key {
    // 0 means there is nothing to close. A test that closes the handle itself has to set this back
    // to 0, or the destructor closes it a second time.
    HKEY h = 0;
    ~Key()
    {
        if (h)
            RegCloseKey(h);
    }
};

// Gives the hive a new write stamp, as another writer would: every reader parses it anew.
void Restamp(const QString& hive)
{
    // Only the first line changes: mid(nl) starts at the newline, so the keys and values after it
    // stay byte for byte. A failed ASSERT here leaves this function only, and the calling test
    // runs on. The rewritten text is flushed when f goes out of scope.
    QFile f(hive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    const int nl = int(text.indexOf('\n'));
    ASSERT_GT(nl, 0);
    text = "FOLVANE HIVE 1 restamped" + text.mid(nl);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Tabs separate the fields of a helper command, so the space in "Folvane Viewer" does not split
// the path.
QString Line(const QStringList& parts)
{
    return parts.join(QLatin1Char('\t'));
}

} // namespace

// The tests count on hives without keys from one another: the first one expects Viewer to be newly
// created, though several others create the same key.
class WinRegistryTest : public FolvaneTest {};

TEST_F(WinRegistryTest, ValuesOfEveryTypeSurviveTheHiveFile)
{
    Key k;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Viewer, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &k.h, &disposition), 0);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const quint32 dword = 0x12345678;
    const quint64 qword = 0x1122334455667788ULL;
    // A multi-string is a row of terminated strings closed by an empty one, hence the two extra
    // zero bytes at the end.
    const QByteArray multi = RegStringData(QStringLiteral("one")) + RegStringData(QStringLiteral("two \"2\"")) + QByteArray(2, '\0');
    // The length is given because byte arrays in this table may hold zeros, at which a plain C
    // string would end.
    const QByteArray odd("\x01\x02\x03", 3);
    // Holds what a line-based, quoted text format has to escape or encode: backslashes, quotes, a
    // newline, a tab, accented and Asian letters, and a character that takes two UTF-16 units.
    const QString tricky = QStringLiteral("C:\\Program Files\\\"x\"\n\ttab \u00e9\u65e5\U0001F600");
    struct Case {
        QString name;
        DWORD type;
        QByteArray data;
    } cases[] = {
        {QStringLiteral("AppMain"), REG_SZ, RegStringData(QStringLiteral("/opt/folvane/lxreader"))},
        {QStringLiteral("Tricky"), REG_SZ, RegStringData(tricky)},
        {QStringLiteral("Empty"), REG_SZ, QByteArray()},
        {QStringLiteral("Expand"), REG_EXPAND_SZ, RegStringData(QStringLiteral("%TEMP%\\x"))},
        {QStringLiteral("Count"), REG_DWORD, QByteArray(reinterpret_cast<const char*>(&dword), 4)},
        {QStringLiteral("Big"), REG_QWORD, QByteArray(reinterpret_cast<const char*>(&qword), 8)},
        {QStringLiteral("Default_CodePage"), REG_BINARY, QByteArray("\xe9\xfd\x00\x00", 4)},
        {QStringLiteral("List"), REG_MULTI_SZ, multi},
        {QStringLiteral("Odd"), 0x42, odd},
        {QStringLiteral("Unterminated"), REG_SZ, QByteArray("a\0b", 3)},
        {QString(), REG_SZ, RegStringData(QStringLiteral("default"))},
        {QStringLiteral("Name with \"quotes\" and = signs"), REG_DWORD, QByteArray(4, '\0')},
    };
    // ASSERT and not EXPECT: the read-back below goes through the same table and means nothing if
    // one of these values was not stored.
    for (const Case& c : cases)
        ASSERT_EQ(SetBytes(k.h, c.name, c.type, c.data), 0) << c.name.toStdString();

    // Everything reads back from the file.
    Restamp(UserHivePath());
    Key again;
    // The path is spelled in another case than the one it was created with, so the lookup must
    // ignore case. KEY_READ also sets up the refused write at the end of the test.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\harvenko\\FOLVANE VIEWER"), 0, KEY_READ, &again.h), 0);
    for (const Case& c : cases) {
        DWORD type = 0;
        LONG r = -1;
        // The upper-case name checks that value names are matched without regard to case. The
        // unnamed default value stays an empty name. "Unterminated" must come back as its 3 bytes,
        // with no terminator added and nothing cut at the zero.
        EXPECT_EQ(Query(again.h, c.name.toUpper(), &type, &r), c.data) << c.name.toStdString();
        // For "Empty" the data alone proves nothing, because Query returns an empty array on
        // failure too. The code 0 shows that the value is there with no bytes.
        EXPECT_EQ(r, 0);
        EXPECT_EQ(type, c.type) << c.name.toStdString();
    }
    EXPECT_EQ(RegDataString(Query(again.h, QStringLiteral("tricky"))), tricky);

    // Names keep the case they were written with; the file is readable text.
    QString name;
    // Index 0 is the value that was set first. Its name comes back as "AppMain" although it was
    // just queried as "APPMAIN".
    ASSERT_EQ(RegEnumValue(again.h, 0, &name), 0);
    EXPECT_EQ(name, QStringLiteral("AppMain"));
    const QByteArray text = ReadFile(UserHivePath());
    // The section name keeps the spelling used when the key was created, not the one used to open
    // it again.
    EXPECT_TRUE(text.contains("[Software\\HARVENKO\\Folvane Viewer]\n")) << text.constData();
    EXPECT_TRUE(text.contains("\"AppMain\"=sz:\"/opt/folvane/lxreader\"\n"));
    // A REG_DWORD is written as the number in eight hex digits, not as its bytes in memory order.
    EXPECT_TRUE(text.contains("\"Count\"=dword:12345678\n"));
    // Without the C++ escapes the file holds "one","two \"2\"": quotes inside a string are escaped
    // and the closing empty string is not written out.
    EXPECT_TRUE(text.contains("\"List\"=multi:\"one\",\"two \\\"2\\\"\"\n"));

    // The buffer rules of RegQueryValueEx.
    BYTE small[4];
    // On input size is the room in the buffer, on return the bytes needed. The path has 21
    // characters, so with the terminator it needs 22 units or 44 bytes and does not fit into 4.
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(again.h, QStringLiteral("AppMain"), nullptr, small, &size), LONG(ERROR_MORE_DATA));
    EXPECT_EQ(size, DWORD(RegStringData(QStringLiteral("/opt/folvane/lxreader")).size()));
    EXPECT_EQ(RegQueryValueEx(again.h, QStringLiteral("Missing"), nullptr, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SetString(again.h, QStringLiteral("AppMain"), QStringLiteral("x")), LONG(ERROR_ACCESS_DENIED))
        << "a key opened for reading";
}

TEST_F(WinRegistryTest, KeysCreateEnumerateAndDelete)
{
    Key top;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Test\\Top"), 0, KEY_ALL_ACCESS, &top.h), 0);
    // Creating "gamma\deep" creates gamma on the way, so top gets three direct sub-keys from three
    // calls and deep is not one of them.
    for (const char* sub : {"beta", "Alpha", "gamma\\deep"}) {
        Key k;
        ASSERT_EQ(RegCreateKeyEx(top.h, QString::fromUtf8(sub), 0, KEY_ALL_ACCESS, &k.h), 0);
    }
    for (const char* v : {"one", "two", "three"})
        ASSERT_EQ(SetString(top.h, QString::fromUtf8(v), QString::fromUtf8(v)), 0);

    QStringList keys, values;
    QString name;
    for (DWORD i = 0; RegEnumKeyEx(top.h, i, &name) == 0; ++i)
        keys << name;
    // Sub-keys come in order of name: beta was created before Alpha but is listed after it.
    EXPECT_EQ(keys, QStringList({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    DWORD i = 0;
    for (; RegEnumValue(top.h, i, &name) == 0; ++i)
        values << name;
    // Values, unlike sub-keys, come in the order they were set. Sorted by name, "three" would
    // stand before "two".
    EXPECT_EQ(values, QStringList({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    // Three values have the indexes 0 to 2, so 3 is the first one past the end, the condition that
    // ended the loops above.
    EXPECT_EQ(RegEnumValue(top.h, 3, &name), LONG(ERROR_NO_MORE_ITEMS));
    DWORD subKeys = 0, maxKey = 0, count = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKey(top.h, &subKeys, &maxKey, &count, &maxName, &maxData), 0);
    EXPECT_EQ(subKeys, 3u);
    // Name lengths are in characters without a terminator: "Alpha" and "gamma" have 5, and so has
    // the value name "three".
    EXPECT_EQ(maxKey, 5u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(maxName, 5u);
    // Data is measured in bytes with the terminator: "three" takes (5 + 1) * 2 = 12.
    EXPECT_EQ(maxData, 12u);

    Key missing;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Test\\None"), 0, KEY_READ, &missing.h),
              LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteValue(top.h, QStringLiteral("none")), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteValue(top.h, QStringLiteral("TWO")), 0);
    EXPECT_EQ(Query(top.h, QStringLiteral("two")), QByteArray());
    // Deleting a key does not take its sub-keys along, so a tree has to be removed from the leaves
    // up, as the next two calls do.
    EXPECT_EQ(RegDeleteKey(top.h, QStringLiteral("gamma")), LONG(ERROR_ACCESS_DENIED)) << "it has a sub-key";
    EXPECT_EQ(RegDeleteKey(top.h, QStringLiteral("gamma\\deep")), 0);
    EXPECT_EQ(RegDeleteKey(top.h, QStringLiteral("GAMMA")), 0);
    EXPECT_EQ(RegDeleteKey(top.h, QStringLiteral("gamma")), LONG(ERROR_FILE_NOT_FOUND));
    // An empty path names the root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, QString()), LONG(ERROR_ACCESS_DENIED));

    // A handle whose key went away.
    Key alpha;
    // The handle is opened before the key is deleted through its parent. From then on its calls
    // report ERROR_KEY_DELETED, not ERROR_FILE_NOT_FOUND, even for a value that never existed.
    ASSERT_EQ(RegOpenKeyEx(top.h, QStringLiteral("alpha"), 0, KEY_ALL_ACCESS, &alpha.h), 0);
    ASSERT_EQ(RegDeleteKey(top.h, QStringLiteral("Alpha")), 0);
    EXPECT_EQ(SetString(alpha.h, QStringLiteral("x"), QStringLiteral("y")), LONG(ERROR_KEY_DELETED));
    EXPECT_EQ(RegQueryValueEx(alpha.h, QStringLiteral("x"), nullptr, nullptr, nullptr), LONG(ERROR_KEY_DELETED));
    // Closing still works on a deleted key, since the handle has to be given back either way. The
    // second close finds no such handle.
    EXPECT_EQ(RegCloseKey(alpha.h), 0);
    EXPECT_EQ(RegCloseKey(alpha.h), LONG(ERROR_INVALID_HANDLE));
    // The handle is already closed, so the destructor must not close it again.
    alpha.h = 0;
    // HKEY_USERS is not accepted as a root here and is treated like any unknown handle.
    EXPECT_EQ(RegOpenKeyEx(HKEY_USERS, QString(), 0, KEY_READ, &missing.h), LONG(ERROR_INVALID_HANDLE));
}

// Windows keeps the shell folders of the machine and the user.
TEST_F(WinRegistryTest, ShellFoldersComeFromTheRoots)
{
    // Nothing in this test writes these keys before they are opened. They must exist from the
    // start, with values that agree with the folder functions.
    Key k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                           0, KEY_READ, &k.h), 0);
    EXPECT_EQ(RegDataString(Query(k.h, QStringLiteral("Common AppData"))), CommonAppDataFolder());
    Key u;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                           0, KEY_READ, &u.h), 0);
    EXPECT_EQ(RegDataString(Query(u.h, QStringLiteral("Personal"))), UserDocumentsFolder());

    // They are not written into the hive along with the suite's own values.
    Key w;
    // Storing a value makes the machine hive get written, so its text can be searched. A path with
    // "Microsoft" in it would show that the shell folder keys were saved along with Install.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, Viewer, 0, KEY_ALL_ACCESS, &w.h), 0);
    ASSERT_EQ(SetString(w.h, QStringLiteral("Install"), QStringLiteral("3.1.0")), 0);
    const QByteArray text = ReadFile(MachineHivePath());
    EXPECT_TRUE(text.contains("Install"));
    EXPECT_FALSE(text.contains("Microsoft"));
}

TEST_F(WinRegistryTest, KeySecurityIsKept)
{
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Viewer, 0, KEY_ALL_ACCESS, &k.h), 0);
    SECURITY_DESCRIPTOR sd;
    ASSERT_EQ(RegGetKeySecurity(k.h, DACL_SECURITY_INFORMATION, &sd), 0);
    // present starts as false, so that the check for true below can only pass if the call set it.
    bool present = false, defaulted = true;
    QByteArray dacl;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    ACL_SIZE_INFORMATION info;
    ASSERT_TRUE(GetAclInformation(dacl, &info));
    // A key created without a descriptor of its own gets a default list of three entries. The
    // current user's comes first and is passed on to sub-keys.
    EXPECT_EQ(info.AceCount, 3u);
    ACE ace;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    EXPECT_EQ(ace.Sid, CurrentUserSid());
    EXPECT_EQ(ace.AceFlags, CONTAINER_INHERIT_ACE);
    WORD control = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, nullptr));
    EXPECT_TRUE(control & SE_DACL_AUTO_INHERITED);

    // Everyone in full, as the system gives keys it writes with access.
    QByteArray grown;
    // The new list needs the bytes in use plus one more entry: 8 for the entry's header and access
    // mask, 12 for the SID of Everyone, which has a single sub-authority. With less room the last
    // AddAccessAllowedAceEx would fail.
    ASSERT_TRUE(InitializeAcl(&grown, info.AclBytesInUse + 8 + 12, ACL_REVISION));
    // The entries are copied in their order with flags, mask and SID before the new one is
    // appended, because setting a list replaces the old one as a whole.
    for (DWORD i = 0; i < info.AceCount; ++i) {
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        ASSERT_TRUE(AddAccessAllowedAceEx(&grown, ACL_REVISION, ace.AceFlags, ace.Mask, ace.Sid));
    }
    ASSERT_TRUE(AddAccessAllowedAceEx(&grown, ACL_REVISION, CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                      CreateWellKnownSid(WinWorldSid)));
    SECURITY_DESCRIPTOR updated;
    InitializeSecurityDescriptor(&updated, SECURITY_DESCRIPTOR_REVISION);
    ASSERT_TRUE(SetSecurityDescriptorDacl(&updated, true, &grown, false));
    ASSERT_EQ(RegSetKeySecurity(k.h, DACL_SECURITY_INFORMATION, updated), 0);

    Restamp(UserHivePath());
    Key again;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Viewer, 0, KEY_READ, &again.h), 0);
    ASSERT_EQ(RegGetKeySecurity(again.h, DACL_SECURITY_INFORMATION, &sd), 0);
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    // After the restamp the list comes from the hive file, and it must match byte for byte, the
    // order of entries included.
    EXPECT_EQ(dacl, grown);
    Key reader;
    // KEY_QUERY_VALUE allows reading values but not changing the security of the key, so the same
    // call that worked through k is refused here.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Viewer, 0, KEY_QUERY_VALUE, &reader.h), 0);
    EXPECT_EQ(RegSetKeySecurity(reader.h, DACL_SECURITY_INFORMATION, updated), LONG(ERROR_ACCESS_DENIED));
}

// The machine hive of a user who may not write it: reading works, writing is refused.
TEST_F(WinRegistryTest, UnwritableHiveRefusesWrites)
{
    // The value is stored while the hive can still be written, so that the helper has something to
    // read afterwards.
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, Viewer, 0, KEY_ALL_ACCESS, &k.h), 0);
    ASSERT_EQ(SetString(k.h, QStringLiteral("Install"), QStringLiteral("3.1.0")), 0);
    const QString etc = QFileInfo(MachineHivePath()).absolutePath();
    TestProcess other;
    // Root passes the permission checks, so under root the helper has to drop to an unprivileged
    // user. Otherwise it is enough to take the write permission from the hive and also from its
    // folder, where new files for the hive would be made.
    if (::geteuid() == 0) {
        // The helper becomes nobody; it must be able to reach the bundle to read.
        for (QString p = etc; p.size() > 1 && p != QLatin1String("/tmp"); p = QFileInfo(p).absolutePath())
            ::chmod(QFile::encodeName(p).constData(), 0755);
        ::chmod(QFile::encodeName(MachineHivePath()).constData(), 0644);
        ASSERT_TRUE(other.Start(QStringLiteral("winfilehelper")));
        ASSERT_TRUE(other.SendLine(QStringLiteral("drop")));
        ASSERT_EQ(other.WaitForLine(QStringLiteral("dropped")), QStringLiteral("dropped 65534"));
    } else {
        ::chmod(QFile::encodeName(MachineHivePath()).constData(), 0444);
        ::chmod(QFile::encodeName(etc).constData(), 0555);
        ASSERT_TRUE(other.Start(QStringLiteral("winfilehelper")));
    }
    ASSERT_TRUE(other.SendLine(Line({QStringLiteral("regget"), QStringLiteral("HKLM\\") + Viewer, QStringLiteral("Install")})));
    EXPECT_EQ(other.WaitForLine(QStringLiteral("regget")), QStringLiteral("regget 0 3.1.0"));
    // The access mask goes in hex: 20019 is KEY_READ, f003f below is KEY_ALL_ACCESS. Opening an
    // existing key for reading needs no write, so it succeeds.
    ASSERT_TRUE(other.SendLine(Line({QStringLiteral("regcreate"), QStringLiteral("HKLM\\") + Viewer, QStringLiteral("20019")})));
    EXPECT_EQ(other.WaitForLine(QStringLiteral("regcreate")), QStringLiteral("regcreate 0"));
    // The same key with write access is refused at the open, not only at the first write. 5 is
    // ERROR_ACCESS_DENIED.
    ASSERT_TRUE(other.SendLine(Line({QStringLiteral("regcreate"), QStringLiteral("HKLM\\") + Viewer, QStringLiteral("f003f")})));
    EXPECT_EQ(other.WaitForLine(QStringLiteral("regcreate")), QStringLiteral("regcreate 5"));
    // Read access is not enough here: the key does not exist, and creating it would have to change
    // the hive.
    ASSERT_TRUE(other.SendLine(Line({QStringLiteral("regcreate"), QStringLiteral("HKLM\\Software\\New"), QStringLiteral("20019")})));
    EXPECT_EQ(other.WaitForLine(QStringLiteral("regcreate")), QStringLiteral("regcreate 5"));
    other.SendLine(QStringLiteral("quit"));
    EXPECT_TRUE(other.WaitForExit());
    ::chmod(QFile::encodeName(etc).constData(), 0755);
}

TEST_F(WinRegistryTest, EightWritersLoseNoValue)
{
    const QString key = QStringLiteral("Software\\HARVENKO\\Folvane ViewerTMP");
    std::vector<std::unique_ptr<TestProcess>> writers;
    // The processes are all started before the first one gets its command, so that their writes
    // overlap instead of running one after another.
    for (int p = 0; p < 8; ++p) {
        writers.push_back(std::make_unique<TestProcess>());
        ASSERT_TRUE(writers.back()->Start(QStringLiteral("winfilehelper")));
    }
    for (int p = 0; p < 8; ++p)
        ASSERT_TRUE(writers[size_t(p)]->SendLine(Line({QStringLiteral("regwrite"), key, QStringLiteral("P%1-").arg(p), QStringLiteral("200")})));
    // The helper also reports the start of a regwrite. Waiting for "regwrite d" passes over that
    // line and finds "regwrite done".
    for (auto& w : writers)
        ASSERT_EQ(w->WaitForLine(QStringLiteral("regwrite d"), 600000), QStringLiteral("regwrite done"))
            << w->Lines().join(QLatin1Char('|')).toStdString();
    Key k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &k.h), 0);
    DWORD count = 0;
    ASSERT_EQ(RegQueryInfoKey(k.h, nullptr, nullptr, &count, nullptr, nullptr), 0);
    // 8 writers with 200 values make 1600. If a writer changed an outdated copy of the hive and
    // saved it, values of the others would vanish and the count would fall short.
    EXPECT_EQ(count, 1600u);
    for (int p = 0; p < 8; ++p)
        for (int i = 0; i < 200; ++i) {
            const QByteArray data = Query(k.h, QStringLiteral("P%1-%2").arg(p).arg(i));
            ASSERT_EQ(data.size(), 4) << p << "/" << i;
            quint32 v;
            // The number is copied out because the bytes of the array need not be aligned for a
            // quint32. P3-17 must hold 17, so a value stored under another's name is found too.
            std::memcpy(&v, data.constData(), 4);
            EXPECT_EQ(v, quint32(i));
        }
    for (auto& w : writers)
        w->SendLine(QStringLiteral("quit"));
}

// The writes of this process are counted in the hive's first line.
unsigned WriteCount(const QString& hive)
{
    QFile f(hive);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Takes the third field between dashes as a hex number: a first line ending in "-x-1f" gives
    // 31. A line with fewer fields gives 0, the same as a file that cannot be opened.
    return f.readLine().trimmed().split('-').value(2).toUInt(nullptr, 16);
}

TEST_F(WinRegistryTest, SeveralValuesAreSetAsOneChangeOfTheHiveOrNotAtAll)
{
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Viewer + QStringLiteral("\\Running"), 0, KEY_ALL_ACCESS, &k.h), 0);
    // FontName exists beforehand, so the batch below has to replace one value and add two.
    ASSERT_EQ(SetString(k.h, QStringLiteral("FontName"), QStringLiteral("old")), 0);
    const QString hive = UserHivePath();
    const unsigned before = WriteCount(hive);
    const QByteArray four("\x02\x00\x00\x00", 4);
    const QList<RegValueData> values{{QStringLiteral("FontName"), REG_SZ, RegStringData(QStringLiteral("DejaVu Sans"))},
                                     {QStringLiteral("FontSize"), REG_DWORD, four},
                                     {QStringLiteral("Empty"), REG_SZ, QByteArray()}};
    ASSERT_EQ(RegSetValues(k.h, values), 0);
    // Three values in one call raise the count by one. Setting them singly would raise it by
    // three, and other processes could see a state in between.
    EXPECT_EQ(WriteCount(hive), before + 1);
    for (const RegValueData& value : values) {
        DWORD type = 0;
        EXPECT_EQ(Query(k.h, value.name, &type), value.data) << qPrintable(value.name);
        // The type also proves that "Empty" was stored: Query returns no bytes for a missing value
        // as well, but then type would stay 0 and not become REG_SZ.
        EXPECT_EQ(type, value.type);
    }

    // Through a handle that may not write, or to a key deleted meanwhile, none is set.
    Key reader;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Viewer + QStringLiteral("\\Running"), 0, KEY_READ, &reader.h), 0);
    EXPECT_EQ(RegSetValues(reader.h, {{QStringLiteral("Other"), REG_DWORD, four}}), LONG(ERROR_ACCESS_DENIED));
    LONG r = 0;
    // The refused call must leave nothing behind, so the value is looked up through the handle
    // that has full access.
    Query(k.h, QStringLiteral("Other"), nullptr, &r);
    EXPECT_EQ(r, LONG(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(RegDeleteValue(k.h, QStringLiteral("FontName")), 0);
    ASSERT_EQ(RegDeleteValue(k.h, QStringLiteral("FontSize")), 0);
    ASSERT_EQ(RegDeleteValue(k.h, QStringLiteral("Empty")), 0);
    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, Viewer + QStringLiteral("\\Running")), 0);
    // k is still open on the deleted key. The batch must fail as a whole and, as the open below
    // shows, must not bring the key back.
    EXPECT_EQ(RegSetValues(k.h, values), LONG(ERROR_KEY_DELETED));
    Key again;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Viewer + QStringLiteral("\\Running"), 0, KEY_READ, &again.h),
              LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(WinRegistryTest, WrittenValuesAreSeenAtOnceByOthers)
{
    TestProcess other;
    ASSERT_TRUE(other.Start(QStringLiteral("winfilehelper")));
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Viewer, 0, KEY_ALL_ACCESS, &k.h), 0);
    for (int round = 0; round < 20; ++round) {
        // The helper writes and flushes; this process reads at once, with its tree cached.
        const QString text = QStringLiteral("http://127.0.0.1:%1/").arg(8000 + round);
        // Reads the value left by the round before and so fills the cache ahead of the helper's
        // write. In round 0 there is no value yet and the text is empty; in round 5 it is "mine
        // 4".
        EXPECT_EQ(RegDataString(Query(k.h, QStringLiteral("URI"))), round ? QStringLiteral("mine %1").arg(round - 1) : QString());
        ASSERT_TRUE(other.SendLine(Line({QStringLiteral("regset"), Viewer, QStringLiteral("URI"), text})));
        ASSERT_EQ(other.WaitForLine(QStringLiteral("regset")), QStringLiteral("regset 0"));
        // A tree cached by the read above would still give the old text, so the change of the file
        // has to be noticed on this very call.
        EXPECT_EQ(RegDataString(Query(k.h, QStringLiteral("uri"))), text);
        // And back: this process writes, the helper reads.
        ASSERT_EQ(SetString(k.h, QStringLiteral("URI"), QStringLiteral("mine %1").arg(round)), 0);
        // The flush comes before the helper is asked, so that the value must be in the file by
        // then.
        ASSERT_EQ(RegFlushKey(k.h), 0);
        ASSERT_TRUE(other.SendLine(Line({QStringLiteral("regget"), Viewer, QStringLiteral("URI")})));
        EXPECT_EQ(other.WaitForLine(QStringLiteral("regget")), QStringLiteral("regget 0 mine %1").arg(round));
    }
    other.SendLine(QStringLiteral("quit"));
}

TEST_F(WinRegistryTest, EnumerationIsStableWhileAnotherProcessWrites)
{
    const QString key = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\Server");
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &k.h), 0);
    // These fifty are set before the writer starts. As values keep the order they were set in,
    // they fill the indexes 0 to 49 of every pass.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(SetString(k.h, QStringLiteral("Before%1").arg(i), QString::number(i)), 0);
    TestProcess other;
    ASSERT_TRUE(other.Start(QStringLiteral("winfilehelper")));
    ASSERT_TRUE(other.SendLine(Line({QStringLiteral("regwrite"), key, QStringLiteral("During"), QStringLiteral("300")})));
    // Without waiting for the start, the first passes could end before the writer has done
    // anything.
    ASSERT_FALSE(other.WaitForLine(QStringLiteral("regwrite start")).isEmpty());

    // Several passes while the writer runs: each sees the key as it was at index 0.
    int passes = 0, grewBetween = 0;
    DWORD lastCount = 0;
    // The same handle is used for the passes, and starting again at index 0 is what brings in the
    // writer's newer values. The loop ends when the writer reports done or after 200 passes.
    do {
        QStringList names;
        QString name;
        QByteArray data;
        DWORD i = 0;
        // The pause after each value stretches a pass of fifty or more to at least 10 ms, so that
        // writes fall between two indexes of one pass.
        for (; RegEnumValue(k.h, i, &name, nullptr, &data) == 0; ++i) {
            names << name;
            ::usleep(200);
        }
        const QSet<QString> unique(names.begin(), names.end());
        EXPECT_EQ(unique.size(), names.size()) << "no name twice";
        // value(b) gives an empty string past the end, so a list that is too short fails the check
        // instead of reading out of range.
        for (int b = 0; b < 50; ++b)
            EXPECT_EQ(names.value(b), QStringLiteral("Before%1").arg(b)) << "pass " << passes;
        // With 53 names, the last three must be During0, During1 and During2. A gap or a swap
        // would mean that the pass mixed two states of the key.
        for (int d = 0; d + 50 < names.size(); ++d)
            EXPECT_EQ(names[50 + d], QStringLiteral("During%1").arg(d)) << "a prefix of the writer's values, in order";
        // The first pass has nothing to compare with. Growth from one pass to the next shows that
        // the snapshot is renewed and not kept for the life of the handle.
        if (passes && DWORD(names.size()) > lastCount)
            ++grewBetween;
        lastCount = DWORD(names.size());
        ++passes;
    } while (other.WaitForLine(QStringLiteral("regwrite done"), 1).isEmpty() && passes < 200);
    EXPECT_GT(grewBetween, 0) << "the writer was seen between passes";
    other.SendLine(QStringLiteral("quit"));
}

// A handle belongs to its key, not to the key's name: once the key is deleted and made
// anew (by this process or another) the handle is one of a deleted key.
TEST_F(WinRegistryTest, AHandleDoesNotFollowAKeyDeletedAndMadeAnew)
{
    const QString path = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\Recent");
    TestProcess other;
    ASSERT_TRUE(other.Start(QStringLiteral("winfilehelper")));
    // Both ways end in the same state, but the deletion by another process can only be learned
    // from the hive file.
    for (const bool inOtherProcess : {true, false}) {
        SCOPED_TRACE(inOtherProcess ? "another process" : "this process");
        Key held;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &held.h), 0);
        ASSERT_EQ(SetString(held.h, QStringLiteral("Before"), QStringLiteral("old key")), 0);
        if (inOtherProcess) {
            ASSERT_TRUE(other.SendLine(Line({QStringLiteral("regdelete"), path})));
            ASSERT_EQ(other.WaitForLine(QStringLiteral("regdelete")), QStringLiteral("regdelete 0"));
            ASSERT_TRUE(other.SendLine(Line({QStringLiteral("regcreate"), QStringLiteral("HKCU\\") + path, QStringLiteral("f003f")})));
            ASSERT_EQ(other.WaitForLine(QStringLiteral("regcreate")), QStringLiteral("regcreate 0"));
        } else {
            ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, path), 0);
            Key made;
            ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &made.h), 0);
        }

        // Comparing paths would not be enough here, since a key with this path exists again. The
        // write has to be refused, or it would end up in the new key.
        EXPECT_EQ(SetString(held.h, QStringLiteral("After"), QStringLiteral("lost")), LONG(ERROR_KEY_DELETED));
        LONG r = 0;
        Query(held.h, QStringLiteral("Before"), nullptr, &r);
        EXPECT_EQ(r, LONG(ERROR_KEY_DELETED));
        QString name;
        EXPECT_EQ(RegEnumValue(held.h, 0, &name), LONG(ERROR_KEY_DELETED));
        EXPECT_EQ(RegDeleteValue(held.h, QStringLiteral("Before")), LONG(ERROR_KEY_DELETED));
        Key sub;
        // Creating a sub-key through the old handle is refused as well, and the count of 0
        // sub-keys below confirms that none was made.
        EXPECT_EQ(RegCreateKeyEx(held.h, QStringLiteral("Sub"), 0, KEY_ALL_ACCESS, &sub.h), LONG(ERROR_KEY_DELETED));

        // The new key is untouched, and a handle opened now writes into it.
        Key fresh;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &fresh.h), 0);
        // Starting at 9 makes sure that the zeros come from the call.
        DWORD values = 9, subKeys = 9;
        ASSERT_EQ(RegQueryInfoKey(fresh.h, &subKeys, nullptr, &values, nullptr, nullptr), 0);
        EXPECT_EQ(values, 0u);
        EXPECT_EQ(subKeys, 0u);
        EXPECT_EQ(SetString(fresh.h, QStringLiteral("After"), QStringLiteral("new key")), 0);
        ASSERT_EQ(RegDeleteValue(fresh.h, QStringLiteral("After")), 0);
        // The path must be free again, so that the next round starts by creating a key and not by
        // opening this one.
        ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, path), 0);
    }
    other.SendLine(QStringLiteral("quit"));
}

// A writer killed at any moment of a write: every value it reported written is in the
// hive, nothing half-written is, and the hive is whole for the next reader and writer.
TEST_F(WinRegistryTest, AWriterKilledMidWriteLosesNothingAndTearsNothing)
{
    const QString path = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\Killed");
    const QString hive = UserHivePath();
    {
        // Ballast, so that every write of the hive takes a while and kills land inside.
        Key k;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &k.h), 0);
        ASSERT_EQ(SetBytes(k.h, QStringLiteral("Ballast"), REG_BINARY, QByteArray(512 * 1024, '\x5A')), 0);
    }
    std::vector<int> reported; // per round, the last value reported written
    // A fixed seed gives the same waits in each run, though where a kill lands still depends on
    // timing.
    QRandomGenerator random(20261215);
    for (int round = 0; round < 30; ++round) {
        TestProcess writer;
        ASSERT_TRUE(writer.Start(QStringLiteral("winfilehelper")));
        const QString prefix = QStringLiteral("R%1-").arg(round);
        ASSERT_TRUE(writer.SendLine(Line({QStringLiteral("regloop"), path, prefix})));
        ASSERT_FALSE(writer.WaitForLine(QStringLiteral("regloop start")).isEmpty());
        // Some writes in, then a kill at a moment of the next ones.
        ASSERT_FALSE(writer.WaitForLine(QStringLiteral("wrote %1").arg(random.bounded(8))).isEmpty())
            << writer.Lines().join(QLatin1Char('|')).toStdString();
        ::usleep(useconds_t(random.bounded(5000)));
        // SIGKILL cannot be caught, so the writer has no chance to finish the file, remove a
        // temporary one or release its lock.
        ASSERT_EQ(::kill(pid_t(writer.ProcessId()), SIGKILL), 0);
        ASSERT_TRUE(writer.WaitForExit());
        // The last "wrote" line counts, not the one waited for, since the writer went on until the
        // kill. The exit is awaited first, so that no more lines are being produced.
        int last = -1;
        for (const QString& line : writer.Lines())
            if (line.startsWith(QLatin1String("wrote ")))
                last = line.mid(6).toInt();
        reported.push_back(last);

        const QByteArray text = ReadFile(hive);
        // The beginning and the final newline are checked on the raw file, before any parsing: a
        // file cut short would lack the end.
        ASSERT_TRUE(text.startsWith("FOLVANE HIVE 1 ")) << "round " << round;
        ASSERT_TRUE(text.endsWith('\n')) << "round " << round;
        Key k;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &k.h), 0);
        DWORD count = 0;
        ASSERT_EQ(RegQueryInfoKey(k.h, nullptr, nullptr, &count, nullptr, nullptr), 0);
        DWORD least = 0;
        for (int r = 0; r <= round; ++r) {
            // Values are numbered from 0, so a writer that last reported 4 has stored at least 5.
            least += DWORD(reported[size_t(r)] + 1);
            // The write under way at the kill may have landed whole; none after it.
            for (int i = 0; i <= reported[size_t(r)] + 1; ++i) {
                const QByteArray data = Query(k.h, QStringLiteral("R%1-%2").arg(r).arg(i));
                // Only the value right after the last reported one may be missing. If it is there,
                // it has to pass the same checks as the others.
                if (i > reported[size_t(r)] && data.isEmpty())
                    continue;
                ASSERT_EQ(data.size(), 4) << "round " << r << " value " << i;
                quint32 v;
                std::memcpy(&v, data.constData(), 4);
                EXPECT_EQ(v, quint32(i));
            }
            // With 4 reported last, 5 may have been under way, but 6 cannot have been started
            // before 5 was reported.
            EXPECT_TRUE(Query(k.h, QStringLiteral("R%1-%2").arg(r).arg(reported[size_t(r)] + 2)).isEmpty());
        }
        // The extra 1 is Ballast, and each killed writer may have landed one unreported value. If
        // two rounds reported 4 and 2, least is 5 + 3 = 8 and the count must be between 9 and 11.
        EXPECT_GE(count, least + 1);
        EXPECT_LE(count, least + 1 + DWORD(round + 1));
        EXPECT_EQ(Query(k.h, QStringLiteral("Ballast")).size(), 512 * 1024);
    }

    const QString folder = QFileInfo(hive).absolutePath();
    const QStringList temps = {QFileInfo(hive).fileName() + QStringLiteral(".tmp*")};
    // The number of leftover temporary files is recorded and not checked, because it depends on
    // where the kills happened to land.
    RecordProperty("KilledInsideAWrite", int(QDir(folder).entryList(temps, QDir::Files | QDir::Hidden).size()));

    // The next writer takes the lock the killed ones held and writes on; what they left
    // half-written is cleared.
    Key k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &k.h), 0);
    // Opening alone is not relied on for the cleanup: the listing below is made after this write.
    // A lock that outlived its killed owner would block it.
    ASSERT_EQ(SetString(k.h, QStringLiteral("After"), QStringLiteral("written")), 0);
    const QStringList left = QDir(folder).entryList(temps, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// Hives written before keys had an identity keep working: their keys get one when the
// hive is next written, and handles opened before that go on working.
TEST_F(WinRegistryTest, KeysOfAnOlderHiveGetTheirIdentityWithoutLosingTheirHandles)
{
    QDir().mkpath(QFileInfo(UserHivePath()).absolutePath());
    // The hive is written by hand without an "@id=" line, and its folder is made first because no
    // registry call has done so yet.
    WriteFile(UserHivePath(), "FOLVANE HIVE 1 old\n\n[Software\\HARVENKO\\Folvane Viewer]\n\"Count\"=dword:00000003\n");
    Key k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Viewer, 0, KEY_ALL_ACCESS, &k.h), 0);
    ASSERT_EQ(SetString(k.h, QStringLiteral("Name"), QStringLiteral("first")), 0);
    EXPECT_TRUE(ReadFile(UserHivePath()).contains("@id="));
    // The first write gave the key its identity after k was opened. This second write shows that k
    // was carried over to it; otherwise the key would look like a new one and the call would
    // return ERROR_KEY_DELETED.
    ASSERT_EQ(SetString(k.h, QStringLiteral("Name"), QStringLiteral("second")), 0);
    EXPECT_EQ(RegDataString(Query(k.h, QStringLiteral("Name"))), QStringLiteral("second"));
    // Count was only in the old file, so it must have been carried through both rewrites.
    EXPECT_EQ(Query(k.h, QStringLiteral("Count")).size(), 4);
}

// A hive changed by hand, not by a writer of the suite, is read anew whichever way it was
// changed, even when it kept its size and times.
TEST_F(WinRegistryTest, AHiveChangedOutsideIsReadAgain)
{
    const QString hive = UserHivePath();
    QDir().mkpath(QFileInfo(hive).absolutePath());
    // The number is appended to seven zeros to make eight hex digits, so count must be a single
    // digit. With stamps of equal length, such as s1 and s2, the texts have the same size.
    auto text = [](const char* stamp, int count) -> QByteArray {
        return QByteArray("FOLVANE HIVE 1 ") + stamp + "\n\n[Software\\HARVENKO\\Folvane Viewer]\n\"Count\"=dword:0000000" +
               QByteArray::number(count) + "\n";
    };
    // Opens and closes the key on each call, so no handle carries anything from one state of the
    // file to the next. On failure it returns 0 and the reason is in result.
    auto count = [&](LONG* result) {
        Key k;
        *result = RegOpenKeyEx(HKEY_CURRENT_USER, Viewer, 0, KEY_READ, &k.h);
        DWORD value = 0, size = sizeof value;
        if (*result == 0)
            *result = RegQueryValueEx(k.h, QStringLiteral("Count"), nullptr, reinterpret_cast<BYTE*>(&value), &size);
        return int(value);
    };
    // Put in place under the same size and times as the file it replaces.
    auto replaceKeepingTimes = [&](const QByteArray& content) {
        // The new file is made beside the hive, because rename replaces in one step only within a
        // file system. It has the old size and times but is a different file, which is what the
        // reader has to notice.
        const QString next = hive + QStringLiteral(".new");
        WriteFile(next, content);
        struct stat old;
        ASSERT_EQ(::stat(QFile::encodeName(hive).constData(), &old), 0);
        // utimensat takes the access time first, then the modification time. They are set before
        // the rename, so the hive is not seen with newer times at any moment.
        const struct timespec times[2] = {old.st_atim, old.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(next).constData(), times, 0), 0);
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(hive).constData()), 0);
    };
    WriteFile(hive, text("s1", 3));
    LONG r = -1;
    EXPECT_EQ(count(&r), 3);
    for (int round = 4; round < 8; ++round) {
        // The stamps alternate, s2 for 4 and 6, s3 for 5 and 7, so two files in a row differ in
        // their content but not in their size.
        replaceKeepingTimes(text(round % 2 ? "s3" : "s2", round));
        EXPECT_EQ(count(&r), round);
        EXPECT_EQ(r, 0);
    }
    // Rewritten in place under a new stamp.
    WriteFile(hive, text("rewritten", 8));
    EXPECT_EQ(count(&r), 8);
    // Gone: the key is gone with it; back again.
    ASSERT_TRUE(QFile::remove(hive));
    // Only the code matters here: without the file the open fails, and values parsed earlier must
    // not be served.
    count(&r);
    EXPECT_EQ(r, LONG(ERROR_FILE_NOT_FOUND));
    // The stamp and the size are those of the very first file, but the count is 9 and not 3. What
    // was parsed under that stamp before must not be used again.
    WriteFile(hive, text("s1", 9));
    EXPECT_EQ(count(&r), 9);
    // And a change of this process after all that reaches the file.
    Key k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Viewer, 0, KEY_ALL_ACCESS, &k.h), 0);
    const DWORD five = 5;
    ASSERT_EQ(RegSetValueEx(k.h, QStringLiteral("Count"), REG_DWORD, reinterpret_cast<const BYTE*>(&five), 4), 0);
    EXPECT_TRUE(ReadFile(hive).contains("\"Count\"=dword:00000005\n"));
    // Content already seen in round 6 now replaces this process's own write, so the tree it holds
    // from writing must be given up too.
    replaceKeepingTimes(text("s2", 6));
    EXPECT_EQ(count(&r), 6);
}

// What stands in place of a hive but is no file (a pipe, a link to a device) keeps no
// program waiting in its first look at the registry: the hive is refused and left as it
// is, and once a file is there again it is read.
TEST_F(WinRegistryTest, AHiveThatIsNoFileIsRefusedAtOnce)
{
    struct Case {
        const char* what;
        bool machine;
        bool pipe; // else a link to a device
    };
    const Case cases[] = {{"a pipe as the machine hive", true, true},
                          {"a pipe as the user hive", false, true},
                          // A device that ends at once shows the refusal without a read
                          // that never ends (/dev/zero).
                          {"the machine hive linked to a device", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString hive = c.machine ? MachineHivePath() : UserHivePath();
        // The helper's regget takes a path without a root as one in the user hive, whereas
        // regcreate is given the root in both cases.
        const QString key = (c.machine ? QStringLiteral("HKLM\\") : QString()) + Viewer;
        const QString created = (c.machine ? QStringLiteral("HKLM\\") : QStringLiteral("HKCU\\")) + Viewer;
        QDir().mkpath(QFileInfo(hive).absolutePath());
        // mkfifo and symlink fail if the name is taken. The third case finds the machine hive that
        // regcreate made at the end of the first.
        QFile::remove(hive);
        const QByteArray native = QFile::encodeName(hive);
        ASSERT_EQ(c.pipe ? ::mkfifo(native.constData(), 0600) : ::symlink("/dev/null", native.constData()), 0);

        // A new process for each case, so that its first look at the registry meets the pipe or
        // link. Opening a pipe for reading normally waits for a writer, and the reply would then
        // not come.
        TestProcess program;
        ASSERT_TRUE(program.Start(QStringLiteral("winfilehelper")));
        ASSERT_TRUE(program.SendLine(Line({QStringLiteral("regget"), key, QStringLiteral("Install")})));
        // 5 is ERROR_ACCESS_DENIED, not the code for a missing key. trimmed drops any blank left
        // where the text of the value would follow.
        EXPECT_EQ(program.WaitForLine(QStringLiteral("regget")).trimmed(), QStringLiteral("regget 5"));
        ASSERT_TRUE(program.SendLine(Line({QStringLiteral("regcreate"), created, QStringLiteral("f003f")})));
        EXPECT_EQ(program.WaitForLine(QStringLiteral("regcreate")), QStringLiteral("regcreate 5"));
        struct stat st;
        // lstat looks at the link itself; stat would follow it and report the device.
        ASSERT_EQ(::lstat(native.constData(), &st), 0);
        EXPECT_TRUE(c.pipe ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << "left in place";

        ASSERT_EQ(::unlink(native.constData()), 0);
        // The same process is asked again, so the refusal must not be remembered once the name is
        // free and a regular file can be made.
        ASSERT_TRUE(program.SendLine(Line({QStringLiteral("regcreate"), created, QStringLiteral("f003f")})));
        EXPECT_EQ(program.WaitForLine(QStringLiteral("regcreate")), QStringLiteral("regcreate 0"));
        program.SendLine(QStringLiteral("quit"));
        EXPECT_TRUE(program.WaitForExit());
    }
}
