#include "FolvaneTest.h"

#include "OstFileStream.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

class TextContentTest : public FolvaneTest {
protected:
    void TearDown() override
    {
        OstSetTextContentDriveKind({});
        TOstIOAccessRetryManager* manager = OstGetIOAccessRetryManager();
        manager->AnswerHook = nullptr;
        manager->ErrorFilter = nullptr;
        FolvaneTest::TearDown();
    }

    // Every file of this user's temporary folder that a private copy would leave.
    static QStringList LeftCopies()
    {
        return QDir(OstGetTempFolder()).entryList({QStringLiteral("*.$$$")}, QDir::Files | QDir::Hidden);
    }

    static void TreatAsNetwork()
    {
        OstSetTextContentDriveKind([](const QString&) { return 4; });
    }

    QString File(const QString& name) const { return ScratchFolder() + u'/' + name; }
};

ino_t InodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST_F(TextContentTest, SavesInTheCodePageItWasLoadedWithAndNeverABom)
{
    // A new content is UTF-8; a loaded one keeps the code page its bytes declared.
    TOstCustomTextContent fresh;
    fresh.SetText(QStringLiteral("caf\u00e9"));
    ASSERT_TRUE(fresh.SaveToFile(File(QStringLiteral("new.txt")), false));
    EXPECT_EQ(ReadFile(File(QStringLiteral("new.txt"))), QByteArray("caf\xc3\xa9"));

    struct {
        const char* name;
        QByteArray bytes;
        int codePage;
        QByteArray saved;
    } cases[] = {
        {"utf16.txt", QByteArray("\xff\xfe" "a\0\xe9\0", 6), 1200, QByteArray("a\0\xe9\0", 4)},
        {"utf8bom.txt", QByteArray("\xef\xbb\xbf" "a\xc3\xa9"), 65001, QByteArray("a\xc3\xa9")},
        {"latin.xml", QByteArray("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xe9</a>"), 1252,
         QByteArray("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xe9</a>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = File(QString::fromLatin1(c.name));
        WriteFile(path, c.bytes);
        TOstCustomTextContent content;
        ASSERT_TRUE(content.LoadFromFile(path));
        EXPECT_EQ(content.GetCodePage(), c.codePage);
        ASSERT_TRUE(content.SaveToFile(path, false));
        EXPECT_EQ(ReadFile(path), c.saved);
    }
}

TEST_F(TextContentTest, EmptyInputsAndMissingPlaces)
{
    const QString empty = File(QStringLiteral("empty.txt"));
    WriteFile(empty, QByteArray());

    TOstCustomTextContent content;
    content.SetText(QStringLiteral("stale"));
    EXPECT_FALSE(content.LoadFromFile(empty));
    EXPECT_TRUE(content.GetText().isEmpty());
    EXPECT_EQ(content.GetCodePage(), 0); // cleared at the start of the load
    EXPECT_FALSE(content.LoadFromFile(File(QStringLiteral("missing.txt"))));
    EXPECT_FALSE(content.LoadFromFile(QString()));
    EXPECT_FALSE(content.LoadFromTextFile(empty, ostfeUtf8Bom));

    // An empty text writes nothing at all.
    TOstCustomTextContent blank;
    EXPECT_FALSE(blank.SaveToFile(File(QStringLiteral("blank.txt")), false));
    EXPECT_FALSE(QFile::exists(File(QStringLiteral("blank.txt"))));

    // A missing folder is refused without asking anyone, whatever the retry mode.
    int asked = 0;
    TOstIOAccessRetryManager* manager = OstGetIOAccessRetryManager();
    manager->ErrorFilter = [](win::BYTE, win::BYTE, win::DWORD, bool& retryable) { retryable = true; };
    manager->AnswerHook = [&](win::BYTE, win::BYTE, win::DWORD, const QString&, const QString&, win::BYTE& answer) {
        ++asked;
        answer = miarrCANCEL;
        return true;
    };
    TOstCustomTextContent text;
    text.SetText(QStringLiteral("x"));
    EXPECT_FALSE(text.SaveToFile(File(QStringLiteral("no/such/folder/x.txt")), false, 2));
    EXPECT_EQ(asked, 0);
}

TEST_F(TextContentTest, FailedWriteAsksTheRetryManagerAndRepeats)
{
    // The target is a folder, so the write fails; the answer removes the obstacle and
    // asks for a retry.
    const QString path = File(QStringLiteral("target.txt"));
    ASSERT_TRUE(QDir().mkpath(path));
    QList<win::BYTE> operations;
    TOstIOAccessRetryManager* manager = OstGetIOAccessRetryManager();
    manager->ErrorFilter = [](win::BYTE, win::BYTE, win::DWORD, bool& retryable) { retryable = true; };
    manager->AnswerHook = [&](win::BYTE, win::BYTE operation, win::DWORD, const QString& name, const QString&,
                              win::BYTE& answer) {
        operations << operation;
        EXPECT_EQ(name, path);
        QDir().rmdir(path);
        answer = miarrRERTY;
        return true;
    };
    TOstCustomTextContent content;
    content.OpenTimeoutSeconds = 0;
    content.SetText(QStringLiteral("after retry"));
    EXPECT_TRUE(content.SaveToFile(path, false, 1));
    EXPECT_EQ(operations, QList<win::BYTE>{miarcFILEWRITE});
    EXPECT_EQ(ReadFile(path), QByteArray("after retry"));

    // Without a retry mode nobody is asked.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    operations.clear();
    EXPECT_FALSE(content.SaveToFile(path, false, 0));
    EXPECT_TRUE(operations.isEmpty());
}

TEST_F(TextContentTest, NetworkFilesGoThroughPrivateCopies)
{
    const QString path = File(QStringLiteral("shared.xml"));
    WriteFile(path, QByteArray("<a>1</a>"));
    const QString temp = OstExcludeTrailingBackslash(OstGetTempFolder());
    ASSERT_TRUE(QFileInfo(temp).isDir());

    // With the temporary folder out of the way only a direct read can work: a fixed
    // disk is read in place, a network file is not.
    const QString aside = temp + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(temp, aside));
    WriteFile(temp, QByteArray("not a folder"));
    TOstCustomTextContent direct;
    EXPECT_TRUE(direct.LoadFromFile(path));
    TreatAsNetwork();
    TOstCustomTextContent viaCopy;
    EXPECT_FALSE(viaCopy.LoadFromFile(path));
    EXPECT_FALSE(viaCopy.LoadFromTextFile(path, ostfeUtf8Bom));
    ASSERT_TRUE(QFile::remove(temp));
    ASSERT_TRUE(QDir().rename(aside, temp));

    // With it in place the copy is read and removed again, also when the load fails.
    EXPECT_TRUE(viaCopy.LoadFromFile(path));
    EXPECT_EQ(viaCopy.GetText(), QStringLiteral("<a>1</a>"));
    EXPECT_TRUE(viaCopy.LoadFromTextFile(path, ostfeUtf8Bom));
    const QString empty = File(QStringLiteral("empty.xml"));
    WriteFile(empty, QByteArray());
    EXPECT_FALSE(viaCopy.LoadFromFile(empty));
    EXPECT_EQ(LeftCopies(), QStringList());

    // Saving writes the copy and publishes it over the target (a new file), where a
    // fixed disk is written in place.
    const ino_t before = InodeOf(path);
    viaCopy.SetText(QStringLiteral("<a>2</a>"));
    ASSERT_TRUE(viaCopy.SaveToFile(path, false));
    EXPECT_EQ(ReadFile(path), QByteArray("<a>2</a>"));
    EXPECT_NE(InodeOf(path), before);
    EXPECT_EQ(LeftCopies(), QStringList());

    OstSetTextContentDriveKind({});
    const ino_t published = InodeOf(path);
    viaCopy.SetText(QStringLiteral("<a>3</a>"));
    ASSERT_TRUE(viaCopy.SaveToFile(path, false));
    EXPECT_EQ(ReadFile(path), QByteArray("<a>3</a>"));
    EXPECT_EQ(InodeOf(path), published);
}

TEST_F(TextContentTest, TextFilesAreReadAsLinesInTheGivenEncoding)
{
    const QString path = File(QStringLiteral("lines.txt"));
    // LF and CR LF breaks: only CR LF separates lines, and no charset is looked for.
    WriteFile(path, QByteArray("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<a>\xc3\xa9</a>\r\n"));
    TOstCustomTextContent content;
    ASSERT_TRUE(content.LoadFromTextFile(path, ostfeUtf8Bom));
    EXPECT_EQ(content.GetText(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<a>\u00e9</a>"));
    EXPECT_TRUE(content.GetCharset().isEmpty());

    // A byte-order mark in the file wins over the encoding asked for.
    WriteFile(path, QByteArray("\xff\xfe" "x\0\r\0\n\0y\0", 10));
    ASSERT_TRUE(content.LoadFromTextFile(path, ostfeUtf8Bom));
    EXPECT_EQ(content.GetText(), QStringLiteral("x\r\ny"));

    // Saved again, the text keeps the encoding it was read in (without a mark).
    const QString cyrillic = QStringLiteral("\u041f\u0440\u0438\r\n\u65e5");
    struct {
        QByteArray bytes;
        win::BYTE encoding;
        QByteArray saved;
    } cases[] = {
        {QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(cyrillic.utf16()), 12), ostfeAnsi,
         QByteArray(reinterpret_cast<const char*>(cyrillic.utf16()), 12)},
        {QByteArray("\xef\xbb\xbf") + cyrillic.toUtf8(), ostfeAnsi, cyrillic.toUtf8()},
        {cyrillic.toUtf8(), ostfeUtf8Bom, cyrillic.toUtf8()},
        {QByteArray(reinterpret_cast<const char*>(cyrillic.utf16()), 12), ostfeUtf16,
         QByteArray(reinterpret_cast<const char*>(cyrillic.utf16()), 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().constData());
        WriteFile(path, c.bytes);
        TOstCustomTextContent loaded;
        ASSERT_TRUE(loaded.LoadFromTextFile(path, c.encoding));
        EXPECT_EQ(loaded.GetText(), cyrillic);
        ASSERT_TRUE(loaded.SaveToFile(path, false));
        EXPECT_EQ(ReadFile(path), c.saved);
    }

    // A file of nothing but a byte-order mark is one empty line.
    WriteFile(path, QByteArray("\xef\xbb\xbf"));
    content.SetText(QStringLiteral("old"));
    EXPECT_TRUE(content.LoadFromTextFile(path, ostfeUtf8Bom));
    EXPECT_TRUE(content.GetText().isEmpty());
}

TEST_F(TextContentTest, CheckMarkupFileEmpty)
{
    struct {
        const char* text;
        bool empty;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\r\n<bookmark fid=\"1\">\r\n</bookmark>", true},
        {"<memo>only text</memo>", true},
        {"<!-- note -->\r\n<chklist>\r\n<item />\r\n</chklist>", false},
        {"<chklist><group><item/></group></chklist>", false},
        // An empty-element tag met first: there is no element to look into.
        {"<first/>\r\n<chklist><item/></chklist>", true},
    };
    const QString path = File(QStringLiteral("data.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(path, QByteArray(c.text));
        bool empty = !c.empty;
        EXPECT_TRUE(OstCheckMLFileEmpty(path, empty));
        EXPECT_EQ(empty, c.empty);
    }
    bool empty = false;
    EXPECT_FALSE(OstCheckMLFileEmpty(File(QStringLiteral("missing.xml")), empty));
    EXPECT_TRUE(empty);
}
