/*
 * Exercises the OstReg registry helpers against the win registry calls, covering typed reads and
 * writes, error reporting, enumeration, key deletion, and the browser code page and shell folder
 * helpers built on the same registry. Most checks write through a helper and read back either
 * through its counterpart or through RawValue, which goes around the helpers to see the stored
 * bytes and type. A TOstRegErrorInfo is passed from call to call, so the tests also pin which step
 * number belongs to which kind of failure. Steps within a test depend on the values left by
 * earlier ones, so their order matters.
 */
#include "OstRegUtl.h"

#include "FolvaneTest.h"

#include "WinError.h"
#include "WinRegistry.h"
#include "WinRoots.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace win;

namespace {

const QString viewerKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");

// Returns the stored bytes unconverted and puts the value's type in *type. An empty result can
// mean a missing key, a missing value or a value without data, and when the key cannot be opened
// *type keeps its previous content.
QByteArray RawValue(HKEY root, const QString& subKey, const QString& name, DWORD* type)
{
    HKEY key = 0;
    if (RegOpenKeyEx(root, subKey, 0, KEY_READ, &key) != 0)
        return {};
    DWORD size = 0;
    // With a null buffer this query only reports the type and the length in bytes; the second one
    // fills a buffer of exactly that length.
    RegQueryValueEx(key, name, type, nullptr, &size);
    QByteArray data(int(size), '\0');
    RegQueryValueEx(key, name, type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    return data;
}

} // namespace

class OstRegUtlTest : public FolvaneTest {};

TEST_F(OstRegUtlTest, ValuesRoundTripWithTheirTypes)
{
    TOstRegErrorInfo info;
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, viewerKey, QStringLiteral("UserPath"),
                                  QStringLiteral("/home/ann/Folvane Database"), true, false, 0, &info));
    EXPECT_EQ(info.Step, 0);
    QString text;
    // The value was written as UserPath, so this read also shows that value names match regardless
    // of case.
    EXPECT_TRUE(OstRegReadString(HKEY_CURRENT_USER, viewerKey, QStringLiteral("userpath"), text, 0, &info));
    EXPECT_EQ(text, QStringLiteral("/home/ann/Folvane Database"));

    DWORD type = 0;
    // Strings carry their terminating zero; an empty one has no data at all.
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, viewerKey, QStringLiteral("UserPath"), &type).size(), (26 + 1) * 2);
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Empty"), QString()));
    EXPECT_TRUE(RawValue(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Empty"), &type).isEmpty());
    EXPECT_EQ(type, REG_SZ);

    ASSERT_TRUE(OstRegWriteInteger(HKEY_LOCAL_MACHINE, viewerKey, QStringLiteral("Count"), -2));
    // Starts at a value other than the expected one, so the check passes only if the read really
    // stores its result.
    int number = 7;
    EXPECT_TRUE(OstRegReadInteger(HKEY_LOCAL_MACHINE, viewerKey, QStringLiteral("Count"), number));
    EXPECT_EQ(number, -2);
    RawValue(HKEY_LOCAL_MACHINE, viewerKey, QStringLiteral("Count"), &type);
    EXPECT_EQ(type, REG_DWORD);

    // A DWORD read as text gives whatever its bytes spell.
    ASSERT_TRUE(OstRegWriteInteger(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Letters"), 0x00420041));
    EXPECT_TRUE(OstRegReadString(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Letters"), text));
    EXPECT_EQ(text, QStringLiteral("AB"));

    const char bytes[] = {1, 2, 3};
    // Unlike an empty string, a binary value of zero length is refused, and so is a null pointer
    // with a nonzero length.
    EXPECT_FALSE(OstRegWriteBinary(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Blob"), bytes, 0));
    EXPECT_FALSE(OstRegWriteBinary(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Blob"), nullptr, 3));
    ASSERT_TRUE(OstRegWriteBinary(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Blob"), bytes, 3));
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Blob"), &type), QByteArray(bytes, 3));
    EXPECT_EQ(type, REG_BINARY);
}

TEST_F(OstRegUtlTest, FailuresNameTheirStep)
{
    TOstRegErrorInfo info;
    // Both outputs start with recognisable content, because a failed read must reset them, the
    // text to empty and the number to 0, rather than leave the old value.
    QString text = QStringLiteral("old");
    int number = 5;

    EXPECT_FALSE(OstRegReadString(HKEY_CURRENT_USER, QStringLiteral("Software\\Missing"), QStringLiteral("x"), text, 0,
                                  &info));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(info.Step, 1);
    EXPECT_EQ(info.Error, ERROR_FILE_NOT_FOUND);

    // These two straddle the longest readable string. With its terminating zero, 511 characters
    // take 512 UTF-16 units or 1024 bytes and still fit; 512 characters need 1026 bytes. Writing
    // has no such limit here, so the long value is stored and only reading it fails.
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Short"), QString(511, QLatin1Char('a'))));
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Long"), QString(512, QLatin1Char('a'))));
    EXPECT_TRUE(OstRegReadString(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Short"), text, 0, &info));
    EXPECT_EQ(text.size(), 511);
    EXPECT_FALSE(OstRegReadString(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Long"), text, 0, &info));
    EXPECT_EQ(info.Step, 2);
    EXPECT_EQ(info.Error, ERROR_MORE_DATA);

    EXPECT_FALSE(OstRegReadInteger(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Missing"), number, 0, &info));
    EXPECT_EQ(number, 0);
    EXPECT_EQ(info.Step, 2);

    EXPECT_FALSE(OstRegDeleteValue(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Missing"), false, 0, &info));
    EXPECT_EQ(info.Step, 5);
    EXPECT_EQ(info.Error, ERROR_FILE_NOT_FOUND);

    // An empty subkey is refused with Step 0, replacing the 5 left by the failed delete. A caller
    // therefore has to test the return value, since Step 0 alone does not mean success.
    EXPECT_FALSE(OstRegWriteString(HKEY_CURRENT_USER, QString(), QStringLiteral("x"), QStringLiteral("y"), false,
                                   false, 0, &info));
    EXPECT_EQ(info.Step, 0);

    // A success clears what an earlier call left.
    EXPECT_TRUE(OstRegReadString(HKEY_CURRENT_USER, viewerKey, QStringLiteral("Short"), text, 0, &info));
    EXPECT_EQ(info.Step, 0);
    EXPECT_EQ(info.Error, 0u);
}

TEST_F(OstRegUtlTest, EnumerationIsDrivenByIndexAndClosesAtTheEnd)
{
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, viewerKey, QString::fromLatin1(name), QStringLiteral("v")));
    // Creates a subkey for the key enumeration below. Its URI value belongs to Server and must not
    // show up among the three value names of viewerKey.
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, viewerKey + QStringLiteral("\\Server"), QStringLiteral("URI"),
                                  QStringLiteral("http://127.0.0.1:1/")));

    HKEY handle = 0;
    QString name;
    QStringList names;
    TOstRegErrorInfo info;
    // The same handle variable goes into each call and stays nonzero after every success, so a
    // caller that stops before the end is still left with a handle. Exactly a, b and c are
    // expected, which requires viewerKey to hold no other values when the test starts.
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_TRUE(OstRegEnumValueNames(HKEY_CURRENT_USER, viewerKey, i, handle, name, 0, &info)) << i;
        EXPECT_NE(handle, 0u);
        names << name;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Index 3 is one past the last value. Running off the end returns false, clears the name and
    // sets the handle back to 0, which lets the key enumeration below start with the same
    // variable.
    EXPECT_FALSE(OstRegEnumValueNames(HKEY_CURRENT_USER, viewerKey, 3, handle, name, 0, &info));
    EXPECT_EQ(handle, 0u);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(info.Step, 7);
    EXPECT_EQ(info.Error, ERROR_NO_MORE_ITEMS);

    EXPECT_TRUE(OstRegEnumKeyNames(HKEY_CURRENT_USER, viewerKey, 0, handle, name, 0, &info));
    EXPECT_EQ(name, QStringLiteral("Server"));
    EXPECT_FALSE(OstRegEnumKeyNames(HKEY_CURRENT_USER, viewerKey, 1, handle, name, 0, &info));
    EXPECT_EQ(info.Step, 8);
    EXPECT_EQ(handle, 0u);

    EXPECT_FALSE(OstRegEnumKeyNames(HKEY_CURRENT_USER, QStringLiteral("Software\\Missing"), 0, handle, name, 0, &info));
    EXPECT_EQ(info.Step, 1);
}

TEST_F(OstRegUtlTest, DeleteKeyTakesValuesAndChildrenButNotGrandchildren)
{
    const QString top = QStringLiteral("Software\\HARVENKO\\Folvane ViewerTMP");
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, top, QStringLiteral("v"), QStringLiteral("1")));
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, top + QStringLiteral("\\Child"), QStringLiteral("v"),
                                  QStringLiteral("2")));
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, top + QStringLiteral("\\Deep\\Grandchild"), QStringLiteral("v"),
                                  QStringLiteral("3")));
    TOstRegErrorInfo info;
    QString text;
    // Deletion is not all or nothing. Deep still has a subkey and cannot be removed, so the call
    // fails at step 6, yet the top key's own value and Child are already gone.
    EXPECT_FALSE(OstRegDeleteKey(HKEY_CURRENT_USER, top, true, 0, &info));
    EXPECT_EQ(info.Step, 6);
    EXPECT_FALSE(OstRegReadString(HKEY_CURRENT_USER, top, QStringLiteral("v"), text));
    EXPECT_FALSE(OstRegReadString(HKEY_CURRENT_USER, top + QStringLiteral("\\Child"), QStringLiteral("v"), text));
    EXPECT_TRUE(OstRegReadString(HKEY_CURRENT_USER, top + QStringLiteral("\\Deep\\Grandchild"), QStringLiteral("v"),
                                 text));

    // Without Grandchild, Deep is a plain child with nothing below it, so the same call now
    // succeeds.
    ASSERT_TRUE(OstRegDeleteKey(HKEY_CURRENT_USER, top + QStringLiteral("\\Deep\\Grandchild")));
    EXPECT_TRUE(OstRegDeleteKey(HKEY_CURRENT_USER, top, true, 0, &info));
    EXPECT_EQ(info.Step, 0);
    HKEY key = 0;
    // Opening the key directly proves that the key itself is gone; a failed value read would only
    // prove that the value is.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, top, 0, KEY_READ, &key), LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(OstRegUtlTest, BrowserCodePageAndShellFolders)
{
    const QString intl = QStringLiteral("Software\\Microsoft\\Internet Explorer\\International");
    TOstRegErrorInfo info;
    EXPECT_FALSE(OstSetBrowserDefaultCodePage(0, false, false, 0, &info));
    EXPECT_EQ(info.Step, 1); // the key does not exist yet
    // The code page is stored as four binary bytes, low byte first: 932 is 0x03A4, giving A4 03 00
    // 00.
    ASSERT_TRUE(OstSetBrowserDefaultCodePage(932, true, false, 0, &info));
    DWORD type = 0;
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, intl, QStringLiteral("Default_CodePage"), &type),
              QByteArray("\xA4\x03\x00\x00", 4));
    EXPECT_EQ(type, REG_BINARY);
    // Code page 0 removes the value instead of storing a zero. RawValue cannot tell a removed
    // value from an empty one, but the repeat call then fails at step 5, the step reported earlier
    // for deleting a missing value.
    ASSERT_TRUE(OstSetBrowserDefaultCodePage(0, true, false, 0, &info));
    EXPECT_TRUE(RawValue(HKEY_CURRENT_USER, intl, QStringLiteral("Default_CodePage"), &type).isEmpty());
    EXPECT_FALSE(OstSetBrowserDefaultCodePage(0, false, false, 0, &info));
    EXPECT_EQ(info.Step, 5);

    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, intl, QStringLiteral("CpCache"), QStringLiteral("x")));
    ASSERT_TRUE(OstRegWriteString(HKEY_CURRENT_USER, intl, QStringLiteral("CNum_CpCache"), QStringLiteral("x")));
    EXPECT_TRUE(OstClearBrowserCodePageCache(true, false, 0, &info));
    QString text;
    EXPECT_FALSE(OstRegReadString(HKEY_CURRENT_USER, intl, QStringLiteral("CpCache"), text));
    EXPECT_FALSE(OstRegReadString(HKEY_CURRENT_USER, intl, QStringLiteral("CNum_CpCache"), text));

    // Without Explorer values the system's own folders answer; a value in the hive wins.
    QString path;
    EXPECT_TRUE(OstGetPersonalFolder(0, &info, path));
    EXPECT_EQ(path, UserDocumentsFolder());
    EXPECT_TRUE(OstGetCommonAppDataFolder(0, &info, path));
    EXPECT_EQ(path, CommonAppDataFolder());
    // The common documents folder has no such fallback: the lookup fails until the Shell Folders
    // value exists under HKEY_LOCAL_MACHINE.
    EXPECT_FALSE(OstGetCommonDocumentsFolder(0, &info, path));
    ASSERT_TRUE(OstRegWriteString(HKEY_LOCAL_MACHINE,
                                  QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                                  QStringLiteral("Common Documents"), QStringLiteral("/srv/public")));
    EXPECT_TRUE(OstGetCommonDocumentsFolder(0, &info, path));
    EXPECT_EQ(path, QStringLiteral("/srv/public"));
}
