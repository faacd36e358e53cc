/*
 * Builds clipboard blocks and label blocks byte by byte and checks how the collections read them,
 * refuse them and pass them on to the system clipboard. The small builders at the top compose a
 * block from a header, format records and an optional link block; Load hands it to a
 * TKesClipbordCollection, whose items, names and text are then compared. The label tests first
 * load a text of messages and labels, because the numbers in a label block are positions in that
 * list. Broken input is made by cutting or patching a well-formed block, so the builders' byte
 * layout and the offsets used in the tests have to change together.
 */
#include "KesClipbordCollection.h"
#include "KesLabelIndexCollection.h"

#include "VclClipbrd.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace {

// Appends the value in four bytes, lowest first, whatever the byte order of the machine: 0x0102
// becomes 02 01 00 00.
void PutU32(QByteArray& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// A fixed field: the text, then zeros up to Size (no zero at all when it fills it).
QByteArray Field(const QByteArray& text, int size)
{
    // Cutting to the field's size first keeps the count of zeros from going below 0. Field("n",
    // 25) is the letter and 24 zeros.
    QByteArray field = text.left(size);
    field.append(QByteArray(size - field.size(), '\0'));
    return field;
}

// One record is its length, a zero byte, the format number, the name with its zero, the data size
// and the data. The length counts its own four bytes: CF_TEXT with 2 bytes of data has a body of 1
// + 4 + 8 + 4 + 2 = 19 and a length of 23.
QByteArray FormatRecord(std::uint32_t id, const QByteArray& name, const QByteArray& data)
{
    QByteArray body;
    body.append('\0');
    PutU32(body, id);
    body.append(name).append('\0');
    PutU32(body, std::uint32_t(data.size()));
    body.append(data);
    QByteArray record;
    PutU32(record, std::uint32_t(body.size() + 4));
    return record + body;
}

// The header is 4 + 2 + 10 + 25 + 11 + 4 = 56 bytes long, which is the limit the short-block case
// below relies on. The low byte of the flags is the kind and bit 0x8000 is the separate flag. The
// count is only what the block announces; a test may append more or fewer records.
QByteArray Header(int flags, const QByteArray& first, const QByteArray& second, std::uint32_t count)
{
    QByteArray block("MCFD");
    block.append(char(flags & 0xFF)).append(char((flags >> 8) & 0xFF));
    block.append(QByteArray(10, 'x'));
    block.append(Field(first, 25)).append(Field(second, 11));
    PutU32(block, count);
    return block;
}

// The link block follows the last record. Its second field is 17 bytes wide, not 11 as in the
// header, and the text has a size in front instead of a closing zero.
QByteArray Link(const QByteArray& first, const QByteArray& second, const QByteArray& text)
{
    QByteArray link("JOIN");
    link.append(Field(first, 25)).append(Field(second, 17));
    PutU32(link, std::uint32_t(text.size()));
    return link + text;
}

// The size is passed along because the blocks contain zero bytes. The kind is an output, so
// callers preset it to a value that shows whether it was written.
bool Load(TKesClipbordCollection& clip, const QByteArray& block, win::BYTE& kind)
{
    return clip.LoadFromData(block.constData(), block.size(), kind);
}

// Loads the same block three times with stricter filters, so it also checks that a load replaces
// what the collection held before.
TEST(ClipbordDataTest, ReadsHeaderFormatsAndLinkBlock)
{
    // The explicit length matters: without it the array would end at the zero byte inside the
    // data.
    const QByteArray program = FormatRecord(49300, "PLC Program", QByteArray("\x01\x02\x00\x03", 4));
    const QByteArray text = FormatRecord(1, "CF_TEXT", QByteArray("LD X0\0", 6));
    // Names that fill their fields have no zero: they end at the field.
    const QByteArray block = Header(0x8002, "ABCDEFGHIJKLMNOPQRSTUVWXY", "0123456789A", 2) + program + text
                             + Link("-J", "-K", "MSG = Copied %s \rOther=2");
    TKesClipbordCollection clip;
    QStringList added;
    clip.OnItemAdded = [&](TKesClipbordCollection*, TKesClipbordItem* item) { added << item->FormatName; };
    // 9 is not a kind the reader accepts, so the 2 seen afterwards must come from the block.
    win::BYTE kind = 9;
    ASSERT_TRUE(Load(clip, block, kind));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(clip.Kind, 2);
    EXPECT_TRUE(clip.Flag);
    // The link block's names are appended to the header's: 25 letters from the full field, then
    // -J.
    EXPECT_EQ(clip.FirstName, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY-J"));
    EXPECT_EQ(clip.SecondName, QStringLiteral("0123456789A-K"));
    ASSERT_EQ(clip.GetCount(), 2);
    EXPECT_EQ(clip.GetItem(0)->FormatId, 49300u);
    EXPECT_EQ(clip.GetItem(0)->Data, QByteArray("\x01\x02\x00\x03", 4));
    EXPECT_EQ(clip.GetItem(1)->FormatName, QStringLiteral("CF_TEXT"));
    EXPECT_EQ(added, QStringList({QStringLiteral("PLC Program"), QStringLiteral("CF_TEXT")}));
    QString value;
    // The name is found whatever its case, and the blanks around the value are dropped. The value
    // ends at the carriage return, so Other=2 is not part of it.
    clip.GetValue(QStringLiteral("msg"), value);
    EXPECT_EQ(value, QStringLiteral("Copied %s"));
    // An unknown name empties the variable, which still held the text found just before.
    clip.GetValue(QStringLiteral("none"), value);
    EXPECT_TRUE(value.isEmpty());

    // A refused format is left out; the names are not extended without a kept format.
    clip.OnAcceptFormat = [](TKesClipbordCollection*, const QString& name, bool& accept) {
        accept = name != QStringLiteral("PLC Program");
    };
    ASSERT_TRUE(Load(clip, block, kind));
    // One item and not three: the items of the first load are gone.
    ASSERT_EQ(clip.GetCount(), 1);
    EXPECT_EQ(clip.GetItem(0)->FormatId, 1u);
    clip.OnAcceptFormat = [](TKesClipbordCollection*, const QString&, bool& accept) { accept = false; };
    // With each format refused nothing is kept, so the load fails. The header's names stay
    // readable, but without -J, and the link block's text is not taken.
    EXPECT_FALSE(Load(clip, block, kind));
    EXPECT_EQ(clip.FirstName, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"));
    EXPECT_TRUE(clip.Text.isEmpty());
}

// A load succeeds as soon as one record was kept. A broken record ends the reading without undoing
// the records before it, so the table gives both the result and the number of items.
TEST(ClipbordDataTest, RefusesShortBlocksWrongKindsAndStopsAtBrokenRecords)
{
    const QByteArray one = FormatRecord(1, "CF_TEXT", QByteArray("A\0", 2));
    const QByteArray two = FormatRecord(49301, "Second", QByteArray("BB"));
    struct Case {
        const char* what;
        QByteArray block;
        bool result;
        int count;
    };
    QByteArray cutRecord = Header(1, "n", "m", 2) + one + two;
    cutRecord.chop(1); // the second record runs past the end
    QByteArray lyingSize = Header(1, "n", "m", 2) + one + two;
    // The last two bytes are the data BB and the four before them its size, so this index is the
    // size's low byte: 2 becomes 50, while the record's length stays right.
    lyingSize[lyingSize.size() - 2 - 4] = char(50); // its data size runs past its record
    QByteArray noZero = Header(1, "n", "m", 1);
    // The length is right for what follows: 4 for itself, 1 zero byte, 4 for the number and 3
    // letters make 12. The missing zero is thus the only thing wrong with the record.
    PutU32(noZero, 12);
    noZero.append('\0');
    PutU32(noZero, 1);
    noZero.append("abc"); // a name without its zero inside the record
    QByteArray zeroLength = Header(1, "n", "m", 3);
    // A length of 0 does not even cover its own four bytes, and stepping by it would leave a
    // reader on the same record.
    PutU32(zeroLength, 0);
    const Case cases[] = {
        {"55 bytes", Header(1, "n", "m", 0).left(55), false, 0},
        {"wrong magic", QByteArray("MCFX") + Header(1, "n", "m", 1).mid(4) + one, false, 0},
        {"kind 0", Header(0, "n", "m", 1) + one, false, 0},
        {"kind 3", Header(3, "n", "m", 1) + one, false, 0},
        {"kind 1 with the flag", Header(0x8001, "n", "m", 1) + one, true, 1},
        {"record cut by the end", cutRecord, true, 1},
        {"data size past its record", lyingSize, true, 1},
        {"name without zero", noZero, false, 0},
        {"record of length 0", zeroLength, false, 0},
        {"fewer records than announced", Header(1, "n", "m", 5) + one, true, 1},
        {"more records than announced", Header(1, "n", "m", 1) + one + two, true, 1},
    };
    // A new collection for each case, so that no count carries over from the case before.
    for (const Case& c : cases) {
        TKesClipbordCollection clip;
        win::BYTE kind = 9;
        EXPECT_EQ(Load(clip, c.block, kind), c.result) << c.what;
        EXPECT_EQ(clip.GetCount(), c.count) << c.what;
        // Only the 55-byte case gets here. It shows that the kind is set to 0 even when the block
        // is too short to have a full header; the other refusals leave it unchecked.
        if (!c.result && c.block.size() < 56) {
            EXPECT_EQ(kind, 0) << c.what;
        }
    }
    // A link block whose text runs past the data keeps the names but not the text.
    TKesClipbordCollection clip;
    win::BYTE kind = 0;
    // The text is announced with 5 bytes, and the cut leaves 3 of them. The fields with the names
    // lie before the cut and are complete.
    QByteArray block = Header(1, "n", "m", 1) + one + Link("+", "+", "MSG=x");
    block.chop(2);
    ASSERT_TRUE(Load(clip, block, kind));
    EXPECT_EQ(clip.FirstName, QStringLiteral("n+"));
    EXPECT_TRUE(clip.Text.isEmpty());
}

// The clipboard as another program sees it.
const QMimeData* SystemClipboard()
{
    // Fetched anew for each look, since Qt may replace the object when the clipboard's content
    // changes.
    return QGuiApplication::clipboard()->mimeData();
}

// Loading keeps all five formats; the choice is made when they are copied. The bitmap, the file
// list and the format without data are left out, which makes the result 2.
TEST(ClipbordDataTest, PutsTextAndNamedFormatsButNoOtherSystemFormats)
{
    const QByteArray block = Header(1, "n", "m", 5) + FormatRecord(1, "CF_TEXT", QByteArray("LD X0\0", 6))
                             + FormatRecord(49302, "Folvane Test Program", QByteArray("\x10\x00\x20", 3))
                             + FormatRecord(2, "CF_BITMAP", QByteArray("\xFF\xFF\xFF\xFF", 4))
                             + FormatRecord(15, "CF_HDROP", QByteArray("/etc/passwd\0", 12))
                             + FormatRecord(49303, "Folvane Empty", QByteArray());
    TKesClipbordCollection clip;
    win::BYTE kind = 0;
    ASSERT_TRUE(Load(clip, block, kind));
    ASSERT_EQ(clip.GetCount(), 5);
    // Puts a known text there first, so the text read later must come from the copy.
    vcl::Clipboard()->SetAsText(QStringLiteral("before"));
    EXPECT_EQ(clip.CopyToClipboard(), 2);

    const QMimeData* mime = SystemClipboard();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), QStringLiteral("LD X0"));
    // The engineering format travels under its own name, whatever number its block gave.
    EXPECT_EQ(mime->data(QStringLiteral("application/x-folvane-clipboard-Folvane Test Program")),
              QByteArray("\x10\x00\x20", 3));
    // Registering the name again yields the number this clipboard uses for it. The data is found
    // under that number and not under the 49302 from the block.
    const win::UINT registered = vcl::RegisterClipboardFormat(QStringLiteral("Folvane Test Program"));
    EXPECT_NE(registered, 49302u);
    EXPECT_EQ(vcl::Clipboard()->GetData(registered), QByteArray("\x10\x00\x20", 3));
    EXPECT_FALSE(mime->hasImage());
    EXPECT_FALSE(mime->hasUrls());
    for (const QString& format : mime->formats())
        EXPECT_FALSE(format.contains(QStringLiteral("Empty"))) << format.toStdString();

    // With nothing to put, the copy must leave the clipboard alone: the text from the earlier copy
    // is still there.
    TKesClipbordCollection none;
    EXPECT_EQ(none.CopyToClipboard(), 0);
    EXPECT_EQ(SystemClipboard()->text(), QStringLiteral("LD X0"));
}

// The text is stored with a closing zero, so X1 takes 3 bytes. An empty text leaves no data at all
// rather than a lone zero, and an item of another format ignores the call.
TEST(ClipbordDataTest, AnsiTextOnlyForTheTextFormat)
{
    TKesClipbordCollection clip;
    TKesClipbordItem* text = clip.AddItem(1, 1, QStringLiteral("CF_TEXT"));
    text->SetAnsiText(QStringLiteral("X1"));
    EXPECT_EQ(text->Data, QByteArray("X1\0", 3));
    EXPECT_EQ(text->DataSize, 3u);
    text->SetAnsiText(QString());
    EXPECT_TRUE(text->Data.isEmpty());
    TKesClipbordItem* other = clip.AddItem(1, 13, QStringLiteral("CF_UNICODETEXT"));
    other->SetAnsiText(QStringLiteral("X1"));
    EXPECT_TRUE(other->Data.isEmpty());
    clip.FirstName = QStringLiteral("n");
    clip.Clear();
    EXPECT_EQ(clip.GetCount(), 0);
    EXPECT_TRUE(clip.FirstName.isEmpty());
}

// ---- Message and label indexes ----

QByteArray LabelBlock(const QList<QList<std::int32_t>>& records, bool end = true)
{
    // The header is 10 bytes: the magic, two bytes that must be 0, and four of filler. Each record
    // is a count followed by that many label numbers. A negative count marks a record of
    // properties instead of a row.
    QByteArray block("LIDX");
    block.append(QByteArray(2, '\0')).append(QByteArray(4, 'x'));
    for (const QList<std::int32_t>& record : records)
        for (std::int32_t value : record)
            PutU32(block, std::uint32_t(value));
    // A count of 0 ends the list. Leaving it out lets a test cut the block inside its last record.
    if (end)
        PutU32(block, 0);
    return block;
}

// Four of the nine lines are kept. The extension is compared without its dot and case, so the
// second line repeats the first; a language of 0, a non-hexadecimal one and an empty text are
// dropped; F002 counts as the same language as F001.
TEST(LabelIndexTest, MessageLinesKeepTheFirstAndFallBackToEnglish)
{
    TKesMessageIndexCollection messages;
    const QString text = QStringLiteral(
        "0409\tcsv\tCopied %s.\\nPaste it.\r"
        "0409\t.CSV\tsecond line for the same\r"
        "0\tcsv\tlanguage zero\r"
        "zz\tcsv\tnot hexadecimal\r"
        "0411\tcsv\t\r"
        "0009\tgxw\tEnglish %s\r"
        " 0411\tgxw\tJapanese %s %s \r"
        "F001\tcsv\tCustom %s\r"
        "F002\tcsv\tanother custom language is the same\r");
    ASSERT_TRUE(messages.LoadFromText(text));
    EXPECT_EQ(messages.GetCount(), 4);
    QString message;
    messages.FindMessage(0x0409, QStringLiteral(".csv"), message, QStringLiteral("MSG"));
    // The two characters backslash and n in the text become a line break, and %s is replaced by
    // the last argument.
    EXPECT_EQ(message, QStringLiteral("Copied MSG.\r\nPaste it."));
    messages.FindMessage(0x0411, QStringLiteral("GXW"), message, QStringLiteral("A"));
    EXPECT_EQ(message, QStringLiteral("Japanese A A"));
    messages.FindMessage(0x0407, QStringLiteral("gxw"), message, QStringLiteral("A"));
    EXPECT_EQ(message, QStringLiteral("English A"));
    // The fallback looks for language 0009. There is a csv line for 0409 but none for 0009, so the
    // result is empty.
    messages.FindMessage(0x0407, QStringLiteral("csv"), message, QStringLiteral("A"));
    EXPECT_TRUE(message.isEmpty());
    messages.FindMessage(0xF00A, QStringLiteral("csv"), message, QStringLiteral("A"));
    EXPECT_EQ(message, QStringLiteral("Custom A"));
    // Without a text to put in place of %s no message is given, although the line exists.
    messages.FindMessage(0x0409, QStringLiteral("csv"), message, QString());
    EXPECT_TRUE(message.isEmpty());
    EXPECT_FALSE(messages.LoadFromText(QStringLiteral("0\tcsv\tx")));
}

TEST(LabelIndexTest, LabelBlocksBecomeRowsAndProperties)
{
    TKesLabelIndexCollection labels;
    // Lines before the single backslash are messages, those after it are labels. The labels are
    // numbered from 1: X0, Y1, Z2, MSG and KIND.
    ASSERT_TRUE(labels.LoadFromText(QStringLiteral(
        "0409\tcsv\tLabels of %s copied\n\\\r\nX0\r\nY1\n\nZ2\nMSG= Copied \nX0\nKIND=table")));
    ASSERT_EQ(labels.GetCount(), 5); // the repeated X0 and the empty line are not labels
    EXPECT_EQ(labels.GetLabel(3), QStringLiteral("Z2"));
    EXPECT_EQ(labels.GetMessages()->GetCount(), 1);

    QString rows;
    QString value;
    // The first record is the row of labels 1 and 3. The second, with -2, names labels 4 and 5 as
    // properties. In 0x10003 the low half is 3, so labels 3, 9 and 1 follow, and 9 leaves an empty
    // cell.
    const QByteArray block = LabelBlock({{2, 1, 3}, {-2, 4, 5}, {0x10003, 3, 9, 1}});
    ASSERT_TRUE(labels.ParseLabelData(block.constData(), block.size(), rows, value, QStringLiteral("msg")));
    // Only the low 16 bits of a row's count count; a number outside the list is empty.
    EXPECT_EQ(rows, QStringLiteral("X0\tZ2\r\nZ2\t\tX0\r\n"));
    EXPECT_EQ(value, QStringLiteral("Copied"));
    // Without a name the properties come back as whole lines, blanks included, instead of one
    // trimmed value.
    ASSERT_TRUE(labels.ParseLabelData(block.constData(), block.size(), rows, value, QString()));
    EXPECT_EQ(value, QStringLiteral("MSG= Copied \r\nKIND=table\r\n"));

    // A record cut by the end of the data stops the reading; what came before stays.
    QByteArray cut = LabelBlock({{1, 2}, {3, 1, 2}}, false);
    // The second record announces three labels but holds two, the last of them missing two bytes.
    // Not even its complete first label becomes part of a row.
    cut.chop(2);
    ASSERT_TRUE(labels.ParseLabelData(cut.constData(), cut.size(), rows, value, QString()));
    EXPECT_EQ(rows, QStringLiteral("Y1\r\n"));

    struct Bad {
        const char* what;
        QByteArray block;
    };
    QByteArray nonZero = LabelBlock({{1, 1}});
    // Byte 5 belongs to the two bytes after the magic that have to be 0.
    nonZero[5] = 1;
    const Bad bad[] = {{"short", LabelBlock({}).left(9)}, {"magic", QByteArray("LIDY") + block.mid(4)}, {"offset 4", nonZero}};
    for (const Bad& b : bad) {
        // Both outputs hold old text beforehand, to show that a refusal empties them.
        rows = value = QStringLiteral("old");
        EXPECT_FALSE(labels.ParseLabelData(b.block.constData(), b.block.size(), rows, value, QString())) << b.what;
        EXPECT_TRUE(rows.isEmpty() && value.isEmpty()) << b.what;
    }
    labels.Clear();
    EXPECT_EQ(labels.GetMessages()->GetCount(), 0);
    // A list without a single label is refused; the empty line after the backslash does not count
    // as one.
    EXPECT_FALSE(labels.LoadFromText(QStringLiteral("\\\n\n")));
}

TEST(LabelIndexTest, CopiesRowsAsText)
{
    ASSERT_TRUE(TKesLabelIndexCollection::CopyTextToClipboard(QStringLiteral("X0\tY1\r\n")));
    EXPECT_EQ(SystemClipboard()->text(), QStringLiteral("X0\tY1\r\n"));
    EXPECT_FALSE(TKesLabelIndexCollection::CopyTextToClipboard(QString()));
}

} // namespace
