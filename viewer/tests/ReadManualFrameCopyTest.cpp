// The label and message copy commands of a manual page against a content database of
// the test's: what reaches the clipboard, the confirmation and the help topic offered.

#include "LxReadManualFrameCopy.h"

#include "LxReadManager.h"

#include "FixtureIndex.h"

#include "IOManagerTest.h"

#include "OstSQLite.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "VclClipbrd.h"

#include "WinMessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

using namespace fixture;

namespace {

// Appends the lowest byte first: 258 becomes 02 01 00 00.
void PutU32(QByteArray& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// Makes a field of exactly size bytes. Longer text is cut and shorter text filled with zero bytes,
// so "-J" in 25 bytes is followed by 23 zeros.
QByteArray Field(const QByteArray& text, int size)
{
    QByteArray field = text.left(size);
    field.append(QByteArray(size - field.size(), '\0'));
    return field;
}

// A clipboard data block of kind 1 with one text format and the link text.
QByteArray ClipBlock(const QByteArray& text, const QByteArray& link)
{
    QByteArray block("MCFD");
    block.append(char(1)).append(char(0));
    block.append(QByteArray(10, 'x'));
    block.append(Field("first", 25)).append(Field("second", 11));
    PutU32(block, 1);
    QByteArray body;
    body.append('\0');
    PutU32(body, 1);
    body.append("CF_TEXT").append('\0');
    const QByteArray data = text + '\0';
    // The length includes the closing zero byte, so "LD X0" is stored with length 6.
    PutU32(body, std::uint32_t(data.size()));
    body.append(data);
    // The stored length is four more than the body. For "LD X0" the body has 23 bytes and the
    // number written is 27.
    PutU32(block, std::uint32_t(body.size() + 4));
    block.append(body);
    block.append("JOIN").append(Field("-J", 25)).append(Field("-K", 17));
    PutU32(block, std::uint32_t(link.size()));
    return block + link;
}

// A label block: rows of label numbers, then the property labels.
QByteArray LabelBlock(const QList<QList<std::int32_t>>& records)
{
    QByteArray block("LIDX");
    block.append(QByteArray(2, '\0')).append(QByteArray(4, 'x'));
    // The rows are written one after another without separators. A negative value such as -1 keeps
    // its bit pattern through the cast and is stored as four FF bytes.
    for (const QList<std::int32_t>& record : records)
        for (std::int32_t value : record)
            PutU32(block, std::uint32_t(value));
    PutU32(block, 0);
    return block;
}

// One row of the content table. Index entries carry Text, while the entries to copy carry Data and
// leave Text empty.
struct Row {
    QString Url;
    int Stat;
    QString Text;
    QByteArray Data;
};

class CopyCommandsTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);
        ASSERT_TRUE(KesWriteLanguageSetting(KesSingleLanguageSelection(LangEnglish)));
        TLxFovIOManager* io = KesGetIOManager();
        IndexManual pa;
        pa.Id = 1;
        pa.Model = QStringLiteral("PA100");
        pa.Title = QStringLiteral("PA100 Manual");
        IndexLibrary library;
        library.Manuals = {pa};
        const QString index = io->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(index).path()));
        QString error;
        ASSERT_TRUE(WriteIndexDatabase(index, library, &error)) << error.toStdString();

        // In labels.idx the labels follow the backslash line and count from 1: X0, Y1, Z2, then
        // the message line as 4. The record {2, 1, 3} of t1.csv thus means two labels, X0 and Z2,
        // and {-1, 4} picks "Table one" for the confirmation.
        const std::vector<Row> rows = {
            {QStringLiteral("lbl/labels.idx"), 1,
             QStringLiteral("0409\tcsv\tThe labels of %s are copied.\n\\\nX0\nY1\nZ2\nMSG=Table one"), {}},
            {QStringLiteral("lbl/t1.csv"), 2, {}, LabelBlock({{2, 1, 3}, {2, 2, 1}, {-1, 4}})},
            {QStringLiteral("lbl/fb1.HVW05_FB"), 2, {}, LabelBlock({{1, 2}})},
            {QStringLiteral("lbl/clip.csv"), 2, {}, ClipBlock("LD X0", "MSG=Clip table")},
            {QStringLiteral("lbl/bad.csv"), 2, {}, QByteArray("not a block at all")},
            {QStringLiteral("ldr/message.idx"), 1, QStringLiteral("0409\tldr\tThe message %s is copied."), {}},
            {QStringLiteral("ldr/m1.ldr"), 2, {}, ClipBlock("Alarm 12: pressure", "MSG=Alarm 12")},
            {QStringLiteral("ldr/fb2.hvw05_fb"), 2, {}, ClipBlock("FB text", "MSG=Block")},
        };
        const QString file = io->GetDatabaseFolder(false, 1, false, 0)
                             + TLxFovIOManager::GetManualSubPath(QStringLiteral("PA100_A-C.osql"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        TOstSQLite sqlite;
        ASSERT_EQ(sqlite.Open(file, true), 0);
        ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral(
            "CREATE TABLE TBL_CONTENT (CNT_URL TEXT, CNT_TYPE TEXT, CNT_STAT INTEGER, CNT_TEXT TEXT, CNT_DATA BLOB);")));
        for (const Row& r : rows) {
            // An empty byte array becomes SQL NULL, other data a hexadecimal blob literal.
            const QString data =
                r.Data.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("X'%1'").arg(QString::fromLatin1(r.Data.toHex()));
            QString text = r.Text;
            text.replace(u'\'', QStringLiteral("''"));
            // Text and data go in with one call, so a place marker that happened to occur in the
            // text would not be replaced by the data.
            ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral("INSERT INTO TBL_CONTENT VALUES('%1', 'x', %2, '%3', %4);")
                                           .arg(r.Url)
                                           .arg(r.Stat)
                                           .arg(text, data)));
        }
        // The database is closed before the manager is created, so the copy commands open a
        // finished file.
        ASSERT_EQ(sqlite.Close(), 0);

        manager = std::make_unique<TLxReadManager>(nullptr);
        // Each text is its own key. A default message can then be recognised in a box by its key.
        for (const char* key : {"READER.MANUAL.LBLCOPY", "READER.MANUAL.LDRCOPY", "READER.MANUAL.FBCOPY",
                                "READER.MANUAL.PGCPYHLP", "READER.MANUAL.DATERR"})
            manager->GetTexts().AddEntry(QLatin1String(key), QLatin1String(key), 0);
        // No real box opens during the tests. The handler records the text and flags and returns
        // the prepared answer; it captures this, so TearDown has to put the previous handler back.
        previous = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT flags) {
            boxes.push_back({text, flags});
            return answer;
        });
        // A known content that lets a failed copy be recognised by the clipboard not having
        // changed.
        vcl::Clipboard()->SetAsText(QStringLiteral("before"));
    }
    void TearDown() override
    {
        manager.reset();
        win::SetMessageBoxHandler(previous);
        FolvaneIOManagerTest::TearDown();
    }

    struct Box {
        QString Text;
        win::UINT Flags;
    };
    std::unique_ptr<TLxReadManager> manager;
    std::vector<Box> boxes;
    int answer = win::IDNO;
    win::MessageBoxHandler previous;
};

} // namespace

TEST_F(CopyCommandsTest, LabelLinksCopyTheirRowsAndConfirm)
{
    // The fb1 block has no message record, so its confirmation is the default text. The clip.csv
    // entry is clipboard data instead of a label block, which the label command accepts too,
    // taking the message from its link text.
    const struct {
        const char* File;
        int Answer;
        const char* Clipboard;
        const char* Message;
        const char* Help;
    } cases[] = {
        {"t1.csv", win::IDNO, "X0\tZ2\r\nY1\tX0\r\n", "The labels of Table one are copied.", ""},
        {"t1.csv", win::IDYES, "X0\tZ2\r\nY1\tX0\r\n", "The labels of Table one are copied.", "READER.HELP.PGCPY"},
        {"fb1.HVW05_FB", win::IDYES, "Y1\r\n", "READER.MANUAL.LBLCOPY", "READER.HELP.FBCPY"},
        {"clip.csv", win::IDNO, "LD X0", "The labels of Clip table are copied.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        boxes.clear();
        answer = c.Answer;
        QString help = QStringLiteral("x");
        EXPECT_TRUE(KesCopyManualLabel(manager.get(), 0, QStringLiteral("PA100"), QStringLiteral("lbl/"),
                                       QLatin1String(c.File), help));
        EXPECT_EQ(vcl::Clipboard()->GetAsText(), QLatin1String(c.Clipboard));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, QLatin1String(c.Message) + QStringLiteral("\r\n\r\nREADER.MANUAL.PGCPYHLP"));
        // The mask keeps the button and icon bits and leaves other flags, such as the default
        // button, out of the comparison.
        EXPECT_EQ(boxes[0].Flags & 0xFF, win::UINT(win::MB_YESNO | win::MB_ICONINFORMATION));
        // The help topic is offered after a yes and is empty after a no, although it held "x"
        // before the call. The function-block label has a topic of its own.
        EXPECT_EQ(help, QLatin1String(c.Help));
    }
}

TEST_F(CopyCommandsTest, MessageLinksCopyTheirFormatsAndConfirm)
{
    answer = win::IDYES;
    QString help;
    ASSERT_TRUE(KesCopyManualMessage(manager.get(), 0, QStringLiteral("PA100"), QStringLiteral("ldr/"),
                                     QStringLiteral("m1.ldr"), help));
    EXPECT_EQ(vcl::Clipboard()->GetAsText(), QStringLiteral("Alarm 12: pressure"));
    ASSERT_EQ(boxes.size(), 1u);
    // The name in the message comes from the "MSG=" link text of the block, put into the template
    // that message.idx holds for ldr files.
    EXPECT_EQ(boxes[0].Text, QStringLiteral("The message Alarm 12 is copied.\r\n\r\nREADER.MANUAL.PGCPYHLP"));
    EXPECT_EQ(help, QStringLiteral("READER.HELP.PGCPY"));

    // A function-block message has its own default text but the general help topic.
    boxes.clear();
    ASSERT_TRUE(KesCopyManualMessage(manager.get(), 0, QStringLiteral("PA100"), QStringLiteral("ldr/"),
                                     QStringLiteral("fb2.hvw05_fb"), help));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("READER.MANUAL.FBCOPY\r\n\r\nREADER.MANUAL.PGCPYHLP"));
    EXPECT_EQ(help, QStringLiteral("READER.HELP.PGCPY"));
}

TEST_F(CopyCommandsTest, EntriesThatCannotBeCopiedAreADataError)
{
    // The last case uses an entry that the label command copies successfully, so its failure here
    // comes from the command and not from the data being unreadable.
    const struct {
        bool Label;
        const char* Manual;
        const char* Folder;
        const char* File;
    } cases[] = {
        {true, "PA100", "lbl/", "bad.csv"},     // neither a label block nor clipboard data
        {true, "PA100", "lbl/", "missing.csv"}, // no such entry
        {true, "PZ999", "lbl/", "t1.csv"},      // no such manual
        {false, "PA100", "ldr/", "none.ldr"},
        {false, "PA100", "lbl/", "t1.csv"}, // a label block is no message
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        boxes.clear();
        QString help = QStringLiteral("x");
        const QString manual = QLatin1String(c.Manual), folder = QLatin1String(c.Folder), file = QLatin1String(c.File);
        const bool copied = c.Label ? KesCopyManualLabel(manager.get(), 0, manual, folder, file, help)
                                    : KesCopyManualMessage(manager.get(), 0, manual, folder, file, help);
        EXPECT_FALSE(copied);
        EXPECT_EQ(vcl::Clipboard()->GetAsText(), QStringLiteral("before"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, QStringLiteral("READER.MANUAL.DATERR"));
        // This mask keeps the icon bits alone, so the test demands a warning without fixing the
        // buttons.
        EXPECT_EQ(boxes[0].Flags & 0xF0, win::UINT(win::MB_ICONWARNING));
        EXPECT_TRUE(help.isEmpty());
    }
}
