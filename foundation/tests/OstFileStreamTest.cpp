/*
 * Exercises TOstFileStream and the helpers OstReadTextFile and OstWriteTextFile on real files,
 * comparing exact bytes after writing and whole lines after reading. ReadAll opens a new stream
 * for each read, often with a tiny buffer, so that characters and line breaks are cut by the end
 * of a fill. A stream is set up, opened, used and closed, and needs Reset before it opens again.
 * The last test lets a second process hold the file to check the time-out of Open.
 */
#include "OstFileStream.h"
#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WinError.h"

#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

namespace {

class FileStreamTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        dir_ = ScratchFolder();
    }
    QString P(const QString& name) const { return dir_ + QLatin1Char('/') + name; }

    // Sets the code page before Open, as the stream takes settings only until then. The end is
    // asked for before each ReadLine, so a last line without a break is still collected.
    static QStringList ReadAll(const QString& file, win::BYTE encoding, const QString& lineBreak, int bufferSize,
                               win::UINT codePage = 0)
    {
        TOstFileStream s(file, ostfmRead, encoding, lineBreak, 1, bufferSize);
        s.SetCodePage(codePage);
        QStringList lines;
        EXPECT_TRUE(s.Open(0)) << file.toStdString();
        QString line;
        while (!s.GetEndOfFile()) {
            s.ReadLine(line);
            lines << line;
        }
        EXPECT_EQ(s.GetLastError(), 0u);
        return lines;
    }

    QString dir_;
};

// Gives the bytes in the machine's own order and without a mark; on a little-endian machine they
// match a file that begins with FF FE.
QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

TEST_F(FileStreamTest, WritesEveryEncodingAndReadsItBack)
{
    // The literal with \xDF is split before "e" because a hex escape takes in every hex digit that
    // follows it.
    struct Case {
        win::BYTE encoding;
        win::UINT codePage;
        QString text;
        QByteArray bytes; // the file as written
    } cases[] = {
        {ostfeUtf16, 0, QStringLiteral("Grüße"), Utf16(QStringLiteral("Grüße\r\nz\r\n"))},
        {ostfeAnsi, 1252, QStringLiteral("Grüße"), QByteArray("Gr\xFC\xDF" "e\r\nz\r\n")},
        {ostfeAnsi, 932, QStringLiteral("日本"), QByteArray("\x93\xFA\x96\x7B\r\nz\r\n")},
        {ostfeUtf16Bom, 0, QStringLiteral("Grüße"), QByteArray("\xFF\xFE") + Utf16(QStringLiteral("Grüße\r\nz\r\n"))},
        {ostfeUtf8Bom, 0, QStringLiteral("日本"), QByteArray("\xEF\xBB\xBF") + QStringLiteral("日本\r\nz\r\n").toUtf8()},
    };
    for (const Case& c : cases) {
        const QString f = P(QStringLiteral("enc%1-%2.txt").arg(c.encoding).arg(c.codePage));
        TOstFileStream w(f, ostfmCreate, c.encoding);
        w.SetCodePage(c.codePage);
        ASSERT_TRUE(w.Open(0));
        const int first = w.WriteLine(c.text);
        EXPECT_GT(first, 0);
        w.WriteLine(QStringLiteral("z"));
        // The size covers mark, text and both breaks while the stream is still open: for the UTF-8
        // case 3 + 6 + 2 + 1 + 2 = 14 bytes.
        EXPECT_EQ(w.GetSize(), c.bytes.size());
        w.Close(false);
        EXPECT_EQ(ReadFile(f), c.bytes) << int(c.encoding) << "/" << c.codePage;
        EXPECT_EQ(ReadAll(f, c.encoding, QString(), 1024, c.codePage), QStringList({c.text, QStringLiteral("z")}));
    }
}

TEST_F(FileStreamTest, ByteOrderMarkDecidesTheEncoding)
{
    const QString utf8 = P(QStringLiteral("u8.txt"));
    WriteFile(utf8, QByteArray("\xEF\xBB\xBF") + QStringLiteral("Ärger\r\nok").toUtf8());
    // Asks for the wrong encoding on purpose; the mark overrules it at Open.
    TOstFileStream a(utf8, ostfmRead, ostfeAnsi);
    a.SetCodePage(1252);
    ASSERT_TRUE(a.Open(0));
    EXPECT_EQ(a.GetEncoding(), ostfeUtf8Bom);
    QString line;
    // The result counts characters, not bytes: "Ärger" has five characters in six bytes of UTF-8.
    EXPECT_EQ(a.ReadLine(line), 5);
    EXPECT_EQ(line, QStringLiteral("Ärger"));

    const QString utf16 = P(QStringLiteral("u16.txt"));
    WriteFile(utf16, QByteArray("\xFF\xFE") + Utf16(QStringLiteral("wide\r\nline")));
    EXPECT_EQ(ReadAll(utf16, ostfeUtf8Bom, QString(), 1024), QStringList({QStringLiteral("wide"), QStringLiteral("line")}));

    // Without a mark the asked encoding stands: the bytes of a UTF-8 file read as 1252.
    const QString plain = P(QStringLiteral("plain.txt"));
    WriteFile(plain, QStringLiteral("é").toUtf8());
    EXPECT_EQ(ReadAll(plain, ostfeAnsi, QString(), 1024, 1252), QStringList({QStringLiteral("Ã©")}));

    // A sequence cut off at the end of the file, or of a line, stands as a replacement
    // character; one split by the buffer's end is whole.
    const QString cut = P(QStringLiteral("cut.txt"));
    WriteFile(cut, QByteArray("\xEF\xBB\xBF" "A\xC3\r\n\xC3\xA4\xC3\xA4\xC3\xA4\r\nA\xC3"));
    for (const int buffer : {4, 5, 1024})
        EXPECT_EQ(ReadAll(cut, ostfeUtf8Bom, QString(), buffer),
                  QStringList({QStringLiteral("A\ufffd"), QStringLiteral("äää"), QStringLiteral("A\ufffd")}))
            << buffer;
}

TEST_F(FileStreamTest, LineBreaksAcrossBufferEnds)
{
    // Holds an empty line, one longer than the largest buffer of 24, and a ü that takes one byte
    // in code page 1252 and two in UTF-8. The last line must not be empty, since without a final
    // break it would leave no trace in the file.
    const QStringList lines = {QStringLiteral("abc"), QString(), QStringLiteral("a longer line than any buffer here"),
                               QStringLiteral("ü"), QStringLiteral("x")};
    const QString breaks[] = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    const win::BYTE encodings[] = {ostfeUtf16, ostfeAnsi, ostfeUtf16Bom, ostfeUtf8Bom};
    for (win::BYTE encoding : encodings) {
        for (const QString& lineBreak : breaks) {
            for (bool finalBreak : {false, true}) {
                const QString f = P(QStringLiteral("breaks.txt"));
                TOstFileStream w(f, ostfmCreate, encoding, lineBreak);
                w.SetCodePage(1252);
                ASSERT_TRUE(w.Open(0));
                for (int i = 0; i < lines.size(); ++i) {
                    // The last line goes out with or without a break, and both files must read as
                    // the same five lines: a final break ends a line and does not open another.
                    if (i + 1 < lines.size() || finalBreak)
                        w.WriteLine(lines.at(i));
                    else
                        w.WriteText(lines.at(i));
                }
                w.Close(false);
                // Every buffer size from the smallest up, so that every break falls across
                // a buffer end somewhere.
                for (int size = 4; size <= 24; ++size) {
                    EXPECT_EQ(ReadAll(f, encoding, lineBreak, size, 1252), lines)
                        << "encoding " << int(encoding) << " break " << lineBreak.size() << "/"
                        << int(lineBreak.at(0).unicode()) << " final " << finalBreak << " buffer " << size;
                }
            }
        }
    }
}

TEST_F(FileStreamTest, WideCharactersSurviveOddBufferSizes)
{
    // Characters with a zero byte (U+0100 is 00 01, 'x' is 78 00): read through a buffer
    // of odd size, a fill starts in the middle of a character, and the zero test must
    // still look at whole characters.
    const QString awkward = QStringLiteral("x") + QChar(0x0100) + QChar(0x0100) + QStringLiteral("y") + QChar(0x4100)
        + QChar(0x0D41) + QChar(0x0A00) + QChar(0x4100);
    // The end of awkward is stored as 41 0D 00 0A 00 41. Read one byte out of step, it contains 0D
    // 00 0A 00, a CR LF that is not there, so a reader that loses its alignment would break the
    // line as well as drop characters.
    const QStringList lines = {awkward, QStringLiteral("ab"), awkward + awkward, QStringLiteral("z")};
    for (win::BYTE encoding : {ostfeUtf16, ostfeUtf16Bom}) {
        const QString f = P(QStringLiteral("wide%1.txt").arg(encoding));
        TOstFileStream w(f, ostfmCreate, encoding);
        ASSERT_TRUE(w.Open(0));
        for (const QString& line : lines)
            w.WriteLine(line);
        w.Close(false);
        for (int size = 4; size <= 13; ++size)
            EXPECT_EQ(ReadAll(f, encoding, QString(), size), lines) << "encoding " << int(encoding) << " buffer " << size;
    }
    // A real zero character between the halves of a fill is still dropped.
    const QString zeros = P(QStringLiteral("widezeros.txt"));
    // The length is passed because the bytes hold zeros, at which a plain string would end: 2 for
    // the mark and six characters of 2 each, the second being the zero character.
    WriteFile(zeros, QByteArray("\xFF\xFE" "a\0\0\0b\0\r\0\n\0c\0", 14));
    for (int size = 4; size <= 9; ++size)
        EXPECT_EQ(ReadAll(zeros, ostfeUtf16, QString(), size), QStringList({QStringLiteral("ab"), QStringLiteral("c")}))
            << "buffer " << size;
}

TEST_F(FileStreamTest, ZerosEmptyFilesAndRawBytes)
{
    const QString zeros = P(QStringLiteral("zeros.txt"));
    // Eleven bytes: 3 for the mark, then a, 0, b, CR, LF, 0, 0, c. Zeros are dropped both inside a
    // line and at its start.
    WriteFile(zeros, QByteArray("\xEF\xBB\xBF" "a\0b\r\n\0\0c", 11));
    EXPECT_EQ(ReadAll(zeros, ostfeUtf8Bom, QString(), 4), QStringList({QStringLiteral("ab"), QStringLiteral("c")}));

    const QString empty = P(QStringLiteral("empty.txt"));
    WriteFile(empty, QByteArray());
    TOstFileStream e(empty, ostfmRead, ostfeUtf8Bom);
    ASSERT_TRUE(e.Open(0));
    EXPECT_TRUE(e.GetEndOfFile());
    QString text = QStringLiteral("old");
    // A file of zero bytes answers False, and the old text must not survive.
    EXPECT_FALSE(OstReadTextFile(empty, text, ostfeUtf8Bom, 0));
    EXPECT_TRUE(text.isEmpty());
    // A byte-order mark alone is one empty line.
    for (const QByteArray& mark : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE")}) {
        WriteFile(empty, mark);
        TOstFileStream m(empty, ostfmRead, ostfeAnsi);
        ASSERT_TRUE(m.Open(0));
        // Nothing follows the mark, yet the end is not reported, so a ReadLine loop runs once and
        // yields the empty line. A file of zero bytes is at its end right after Open.
        EXPECT_FALSE(m.GetEndOfFile());
        EXPECT_EQ(ReadAll(empty, ostfeAnsi, QString(), 1024), QStringList({QString()}));
        text = QStringLiteral("old");
        EXPECT_TRUE(OstReadTextFile(empty, text, ostfeAnsi, 0));
        EXPECT_TRUE(text.isEmpty());
    }

    // A file cut short by another program while it is read ends the reading.
    const QString shrinking = P(QStringLiteral("shrinking.txt"));
    WriteFile(shrinking, QByteArray("\xEF\xBB\xBF" "first\r\n") + QByteArray(100, 'x'));
    TOstFileStream cut(shrinking, ostfmRead, ostfeUtf8Bom, QString(), 1, 8);
    ASSERT_TRUE(cut.Open(0));
    // At Open the file had 3 + 7 + 100 = 110 bytes; 12 leave the mark, the first line and two x.
    // The second ReadLine runs into the missing part and must report the end instead of relying on
    // the earlier size.
    ASSERT_TRUE(QFile::resize(shrinking, 12));
    QString piece;
    cut.ReadLine(piece);
    EXPECT_EQ(piece, QStringLiteral("first"));
    cut.ReadLine(piece);
    EXPECT_TRUE(cut.GetEndOfFile());

    const QString raw = P(QStringLiteral("raw.bin"));
    TOstFileStream w(raw, ostfmCreate, ostfeRaw);
    ASSERT_TRUE(w.Open(0));
    // Text calls do nothing on a raw stream and return 0; reading back below finds just the three
    // bytes of WriteBuffer.
    EXPECT_EQ(w.WriteText(QStringLiteral("ignored")), 0);
    EXPECT_EQ(w.WriteBuffer("\x01\x02\x03", 3), 3);
    w.Close(false);
    TOstFileStream r(raw, ostfmRead, ostfeRaw);
    ASSERT_TRUE(r.Open(0));
    QString line;
    EXPECT_EQ(r.ReadLine(line), 0);
    char buffer[8];
    EXPECT_EQ(r.ReadBuffer(buffer, 8), 3);
    EXPECT_EQ(r.ReadBuffer(buffer, 8), 0); // never beyond the size at open
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("\x01\x02\x03"));
}

TEST_F(FileStreamTest, AppendWritesNoSecondMark)
{
    const QString f = P(QStringLiteral("append.txt"));
    EXPECT_TRUE(OstWriteTextFile(f, QStringLiteral("one\r\n"), ostfeUtf8Bom, false, true, 0)); // created
    EXPECT_TRUE(OstWriteTextFile(f, QStringLiteral("two\r\n"), ostfeUtf8Bom, false, true, 0));
    EXPECT_EQ(ReadFile(f), QByteArray("\xEF\xBB\xBF" "one\r\ntwo\r\n"));
    QString text;
    EXPECT_TRUE(OstReadTextFile(f, text, ostfeUtf8Bom, 0));
    // The break between the lines comes back with the text, the final one does not, so writing
    // this text again would give a shorter file.
    EXPECT_EQ(text, QStringLiteral("one\r\ntwo"));
    EXPECT_TRUE(OstWriteTextFile(f, QStringLiteral("new"), ostfeUtf8Bom, false, false, 0)); // overwritten
    EXPECT_EQ(ReadFile(f), QByteArray("\xEF\xBB\xBF" "new"));

    const QString g = P(QStringLiteral("append16.txt"));
    for (const char* piece : {"a", "b"}) {
        TOstFileStream s(g, ostfmAppend, ostfeUtf16Bom);
        ASSERT_TRUE(s.Open(0));
        // Three characters of 2 bytes each; the mark written in the first round is not counted.
        EXPECT_EQ(s.WriteLine(QString::fromLatin1(piece)), 6);
        s.Close(false);
    }
    EXPECT_EQ(ReadFile(g), QByteArray("\xFF\xFE") + Utf16(QStringLiteral("a\r\nb\r\n")));
    EXPECT_FALSE(OstWriteTextFile(QString(), QStringLiteral("x"), ostfeUtf8Bom, false, false, 0));
    EXPECT_FALSE(OstWriteTextFile(P(QStringLiteral("nofolder/x")), QStringLiteral("x"), ostfeUtf8Bom, false, false, 0));
}

TEST_F(FileStreamTest, StateRulesAndSetters)
{
    // Bad arguments are corrected, not refused: the time-out of -3 becomes 0, the empty line break
    // CR LF and the buffer of 2 becomes 1024.
    TOstFileStream s(P(QStringLiteral("state.txt")), ostfmCreate, ostfeUtf8Bom, QString(), -3, 2);
    EXPECT_EQ(s.GetTimeoutSeconds(), 0);
    EXPECT_EQ(s.GetLineBreak(), QStringLiteral("\r\n"));
    EXPECT_EQ(s.GetBufferSize(), 1024); // smaller than the 4 bytes of CR LF in UTF-16
    TOstFileStream t(P(QStringLiteral("t.txt")), ostfmCreate, ostfeUtf8Bom, QStringLiteral("\n"), 5, 3);
    // A buffer of 3 has room for LF in UTF-16, 2 bytes, so it is raised to 4 and not replaced by
    // 1024.
    EXPECT_EQ(t.GetBufferSize(), 4);

    ASSERT_TRUE(s.Open(0));
    EXPECT_FALSE(s.Open(0)); // already open
    s.SetEncoding(ostfeAnsi);
    EXPECT_EQ(s.GetEncoding(), ostfeUtf8Bom); // setters only before the open
    s.Close(false);
    EXPECT_TRUE(s.GetClosed());
    EXPECT_FALSE(s.Open(0)); // closed until reset
    s.Reset();
    EXPECT_TRUE(s.Open(0));

    TOstFileStream missing(P(QStringLiteral("missing.txt")), ostfmRead, ostfeUtf8Bom);
    EXPECT_FALSE(missing.Open(0));
    // The error code tells a missing file in an existing folder from a missing folder, as with
    // noFolder below.
    EXPECT_EQ(missing.GetLastError(), win::ERROR_FILE_NOT_FOUND);
    TOstFileStream noFolder(P(QStringLiteral("nofolder/x.txt")), ostfmCreate, ostfeUtf8Bom);
    EXPECT_FALSE(noFolder.Open(0));
    EXPECT_EQ(noFolder.GetLastError(), win::ERROR_PATH_NOT_FOUND);
}

TEST_F(FileStreamTest, ExclusiveCreateAndOwnFilesOnly)
{
    const QString f = P(QStringLiteral("exchange.tmp"));
    WriteFile(f, "planted");
    TOstFileStream create(f, ostfmCreate, ostfeUtf8Bom, QString(), 0);
    // ostfmCreate alone replaces an existing file, as LineBreaksAcrossBufferEnds does with
    // breaks.txt. This setting makes Open fail instead and leaves the old content as it was.
    create.SetCreateNew(true);
    EXPECT_FALSE(create.Open(0));
    EXPECT_EQ(create.GetLastError(), win::ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFile(f), QByteArray("planted"));

    TOstFileStream own(f, ostfmRead, ostfeUtf8Bom);
    own.SetTrustedFileOnly(true);
    EXPECT_TRUE(own.Open(0));
    own.Close(false);

    const QString link = P(QStringLiteral("link.tmp"));
    // The link leads to the very file that was just accepted, so the refusal comes from the link
    // alone.
    ASSERT_TRUE(QFile::link(f, link));
    TOstFileStream viaLink(link, ostfmRead, ostfeUtf8Bom);
    viaLink.SetTrustedFileOnly(true);
    EXPECT_FALSE(viaLink.Open(0));
    EXPECT_EQ(viaLink.GetLastError(), win::ERROR_ACCESS_DENIED);

    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs the superuser";
    // The test runs as the superuser here, so the new owner is someone else, and Open must refuse
    // a file that the superuser could otherwise read.
    ASSERT_EQ(::chown(QFile::encodeName(f).constData(), 65534, 65534), 0);
    TOstFileStream foreign(f, ostfmRead, ostfeUtf8Bom);
    foreign.SetTrustedFileOnly(true);
    EXPECT_FALSE(foreign.Open(0));
    EXPECT_EQ(foreign.GetLastError(), win::ERROR_ACCESS_DENIED);
}

TEST_F(FileStreamTest, OpenWaitsWhileAnotherProcessHoldsTheFile)
{
    const QString f = P(QStringLiteral("held.txt"));
    WriteFile(f, "\xEF\xBB\xBF" "first\r\n");
    TestProcess holder;
    ASSERT_TRUE(holder.Start(QStringLiteral("ostiohelper"), {QStringLiteral("hold"), f, QStringLiteral("none")}));
    // Wait until the helper has the file, or the Open below could come first and succeed.
    ASSERT_FALSE(holder.WaitForLine(QStringLiteral("HELD")).isEmpty());

    QElapsedTimer timer;
    timer.start();
    TOstFileStream blocked(f, ostfmAppend, ostfeUtf8Bom, QString(), 1);
    EXPECT_FALSE(blocked.Open(0));
    EXPECT_EQ(blocked.GetLastError(), win::ERROR_SHARING_VIOLATION);
    // Open has to keep trying for its time-out of 1 second; the limit is slightly lower so that
    // small timing differences do not fail the test.
    EXPECT_GE(timer.elapsed(), 950);

    // A holder that lets go within the time-out: the writer gets the file.
    holder.SendLine(QStringLiteral("RELEASE"));
    // The release may come before or during this Open; either way the file is free well before
    // five seconds are over.
    TOstFileStream waits(f, ostfmAppend, ostfeUtf8Bom, QString(), 5);
    ASSERT_TRUE(waits.Open(0));
    EXPECT_EQ(waits.WriteLine(QStringLiteral("second")), 8);
    waits.Close(false);
    EXPECT_EQ(ReadFile(f), QByteArray("\xEF\xBB\xBF" "first\r\nsecond\r\n"));
    EXPECT_TRUE(holder.WaitForExit());
}
