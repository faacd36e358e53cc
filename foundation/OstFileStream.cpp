/*
 * Moves text between files and strings through a stream that is first settable, then opened, then
 * closed; Reset makes it settable again. For text reads, Open fills a buffer, lets a byte-order
 * mark choose the encoding and encodes the line break. ReadLine takes its lines from that buffer,
 * which FillBuffer renews through ReadBuffer, while WriteText encodes and passes the bytes
 * straight to WriteBuffer. These routines share lastError_: once it is set, reading and writing
 * stop until Reset, which Open also calls. The functions at the end run one stream over a whole
 * file.
 */
#include "OstFileStream.h"

#include "OstConvUtl.h"
#include "WinError.h"
#include "WinFiles.h"
#include "WinSecurity.h"

#include <mutex>

#include <cstring>

namespace {

std::mutex trustLock;
QByteArray trustedUser; // empty: the running user

bool IsTrustedOwner(win::DWORD Owner)
{
    // The superuser writes what the installer leaves for the user.
    if (Owner == 0)
        return true;
    // The comparison works on a copy, so the lock is held for the assignment alone and not during
    // the SID lookups.
    QByteArray user;
    {
        std::lock_guard<std::mutex> guard(trustLock);
        user = trustedUser;
    }
    return win::EqualSid(win::UnixUserSid(Owner), user.isEmpty() ? win::CurrentUserSid() : user);
}

const QString kCrLf = QStringLiteral("\r\n");

bool IsWide(win::BYTE encoding)
{
    return encoding == ostfeUtf16 || encoding == ostfeUtf16Bom;
}

// Copies the units in memory order, which is UTF-16LE on a little-endian machine.
QByteArray Utf16Bytes(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A buffer must hold a whole line break, and four bytes at least.
int ClampedBufferSize(int size, int lineBreakBytes)
{
    // A size below the line break falls back to the default instead of being raised to fit. With
    // CR LF counted as 4 bytes, 3 gives 1024 and 4 stays 4; with a one-character break of 2 bytes,
    // 3 gives 4.
    if (size < lineBreakBytes)
        return 1024;
    return size < 4 ? 4 : size;
}

} // namespace

TOstFileStream::TOstFileStream(const QString& FileName, win::BYTE OpenMode, win::BYTE Encoding,
                               const QString& LineBreak, int TimeoutSeconds, int BufferSize)
    : fileName_(FileName), timeoutSeconds_(TimeoutSeconds < 0 ? 0 : TimeoutSeconds)
{
    SetOpenMode(OpenMode);
    SetEncoding(Encoding);
    // The line break goes before the buffer size, which is clamped against lineBreakBytes_.
    SetLineBreak(LineBreak);
    SetBufferSize(BufferSize);
    DoCreate();
}

TOstFileStream::~TOstFileStream()
{
    Close(false);
    CloseHandleOnly();
}

void TOstFileStream::SetOpenMode(win::BYTE Mode)
{
    if (CanSet())
        openMode_ = Mode;
}

void TOstFileStream::SetEncoding(win::BYTE Encoding)
{
    if (CanSet())
        encoding_ = Encoding;
}

void TOstFileStream::SetLineBreak(const QString& LineBreak)
{
    if (!CanSet())
        return;
    lineBreak_ = LineBreak.isEmpty() ? kCrLf : LineBreak;
    // Two bytes a character is a provisional count, as the encoding may still change. When a file
    // is opened for reading text, Open puts the encoded length in its place: CR LF counts 4 here
    // and 2 once encoded as ANSI.
    lineBreakBytes_ = int(lineBreak_.size()) * 2;
    bufferSize_ = ClampedBufferSize(bufferSize_, lineBreakBytes_);
}

void TOstFileStream::SetBufferSize(int Size)
{
    if (!CanSet())
        return;
    bufferSize_ = ClampedBufferSize(Size, lineBreakBytes_);
}

void TOstFileStream::SetCodePage(win::UINT CodePage)
{
    if (CanSet())
        codePage_ = CodePage;
}

void TOstFileStream::SetCreateNew(bool CreateNew)
{
    if (CanSet())
        createNew_ = CreateNew;
}

void TOstFileStream::SetTrustedFileOnly(bool TrustedFileOnly)
{
    if (CanSet())
        trustedFileOnly_ = TrustedFileOnly;
}

void OstSetTrustedFileUser(const QByteArray& UserSid)
{
    std::lock_guard<std::mutex> guard(trustLock);
    trustedUser = UserSid;
}

void TOstFileStream::CloseHandleOnly()
{
    OstCloseFileHandle(handle_);
}

// Clears the state of the last use but keeps the settings, among them an encoding that Open took
// from a byte-order mark.
void TOstFileStream::Reset()
{
    CloseHandleOnly();
    size_ = 0;
    totalRead_ = 0;
    opened_ = false;
    closed_ = false;
    endOfFile_ = false;
    lastError_ = 0;
    buffer_.clear();
    bufferCount_ = 0;
    bufferPos_ = 0;
    encodedLineBreak_.clear();
    lineTaken_ = false;
    anyLine_ = false;
}

bool TOstFileStream::CheckTrusted()
{
    win::DWORD owner = 0;
    if (!win::GetRegularFileOwner(handle_, OstRemoveLongPathPrefix(fileName_), &owner) || !IsTrustedOwner(owner)) {
        lastError_ = win::ERROR_ACCESS_DENIED;
        CloseHandleOnly();
        opened_ = false;
        return false;
    }
    return true;
}

bool TOstFileStream::Open(win::BYTE RetryMode)
{
    // A closed stream needs an explicit Reset before it opens again. After an open that got no
    // handle neither flag is set, so Open may simply be called again.
    if (opened_ || closed_)
        return false;
    Reset();

    const QString name = OstAddLongPathPrefix(fileName_, false);
    win::DWORD error = 0;
    switch (openMode_) {
    case ostfmRead:
        opened_ = OstOpenFileRead(name, handle_, error, true, win::OPEN_EXISTING,
                                  win::FILE_ATTRIBUTE_ARCHIVE, timeoutSeconds_, RetryMode);
        // The owner is checked after opening, so the handle that is judged is also the one read
        // from. On refusal CheckTrusted has already closed it and set lastError_.
        if (opened_ && trustedFileOnly_ && !CheckTrusted())
            return false;
        if (opened_)
            OstGetOpenFileSize(handle_, error, size_);
        break;
    case ostfmCreate:
        opened_ = OstOpenFileWrite(name, handle_, error, false,
                                   createNew_ ? win::CREATE_NEW : win::CREATE_ALWAYS,
                                   win::FILE_ATTRIBUTE_ARCHIVE, timeoutSeconds_, RetryMode);
        size_ = 0;
        break;
    case ostfmAppend:
        opened_ = OstOpenFileWrite(name, handle_, error, false, win::OPEN_ALWAYS,
                                   win::FILE_ATTRIBUTE_ARCHIVE, timeoutSeconds_, RetryMode);
        if (opened_)
            OstGetOpenFileSize(handle_, error, size_);
        break;
    default:
        error = win::ERROR_INVALID_PARAMETER;
        break;
    }
    lastError_ = error;
    // When the file opened but its size could not be had, opened_ stays true and the handle stays
    // open until Close, Reset or the destructor; meanwhile lastError_ keeps reads and writes from
    // touching it.
    if (!opened_ || lastError_ != 0)
        return false;

    endOfFile_ = size_ == 0;
    win::SetLastError(0);
    const bool toEnd = openMode_ == ostfmAppend && size_ > 0;
    if (!win::SetFilePointerEx(handle_, 0, nullptr, toEnd ? win::FILE_END : win::FILE_BEGIN))
        lastError_ = OstGetLastIOError();
    else
        lastError_ = 0;
    if (lastError_ != 0)
        return false;

    // Raw streams must not fill the buffer here, since those bytes would then be missing from the
    // caller's own ReadBuffer calls. Appending also ends here: the text is written in the encoding
    // that was set, whatever mark the file begins with.
    if (openMode_ != ostfmRead || encoding_ == ostfeRaw)
        return true;

    buffer_ = QByteArray(bufferSize_ + 4, '\0');
    bufferCount_ = ReadBuffer(buffer_.data(), bufferSize_);
    std::memset(buffer_.data() + bufferCount_, 0, 4);
    bufferPos_ = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.constData());
    if (bufferCount_ >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        encoding_ = ostfeUtf16Bom;
        bufferPos_ = 2;
    } else if (bufferCount_ >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        encoding_ = ostfeUtf8Bom;
        bufferPos_ = 3;
    }
    // The break can be encoded only now that the mark has settled the encoding. Its length is
    // taken before the zero bytes are added, so they never take part in the search.
    encodedLineBreak_ = Encode(lineBreak_);
    lineBreakBytes_ = int(encodedLineBreak_.size());
    encodedLineBreak_.append(4, '\0');
    // A file of nothing but its byte-order mark still holds one (empty) line.
    endOfFile_ = size_ == 0 || lastError_ != 0;
    return true;
}

void TOstFileStream::Close(bool GrantAccess)
{
    // Size and last error stay readable after closing, while endOfFile_ turns true so that a loop
    // of reads ends.
    if (!opened_ || closed_)
        return;
    CloseHandleOnly();
    if (GrantAccess && openMode_ != ostfmRead)
        OstGrantDefaultFileAccess(fileName_);
    opened_ = false;
    closed_ = true;
    endOfFile_ = true;
    buffer_.clear();
    bufferCount_ = 0;
    bufferPos_ = 0;
    totalRead_ = 0;
}

QByteArray TOstFileStream::Encode(const QString& Text) const
{
    switch (encoding_) {
    case ostfeUtf16:
    case ostfeUtf16Bom:
        return Utf16Bytes(Text);
    case ostfeAnsi:
        return OstUnicodeToAnsi(Text, codePage_);
    case ostfeUtf8Bom:
        return Text.toUtf8();
    default:
        return QByteArray();
    }
}

QString TOstFileStream::Decode(const QByteArray& Bytes) const
{
    switch (encoding_) {
    case ostfeUtf16:
    case ostfeUtf16Bom:
        // An odd last byte is left out: 5 bytes give 2 characters.
        return QString(reinterpret_cast<const QChar*>(Bytes.constData()), Bytes.size() / 2);
    case ostfeAnsi:
        return OstAnsiToUnicode(Bytes, codePage_);
    case ostfeUtf8Bom:
        return QString::fromUtf8(Bytes);
    default:
        return QString();
    }
}

// Reads no further than size_, so what another process adds to a file after it was opened for
// reading is left out. It advances the same file position as the line buffer: called between two
// ReadLine calls, it takes bytes that the later lines would then lack.
int TOstFileStream::ReadBuffer(void* Data, int Count)
{
    if (!opened_ || closed_ || lastError_ != 0 || Count <= 0)
        return 0;
    const std::int64_t left = size_ - totalRead_;
    if (left <= 0)
        return 0;
    const win::DWORD want = win::DWORD(std::min<std::int64_t>(Count, left));
    win::DWORD error = 0;
    const win::DWORD got = OstReadFile(handle_, error, Data, want);
    if (error != 0) {
        lastError_ = win::ERROR_READ_FAULT;
        endOfFile_ = true;
        return 0;
    }
    totalRead_ += got;
    return int(got);
}

// Returns either the full count or 0. A short write counts as a fault, though its bytes are added
// to size_, and the error blocks later writes.
int TOstFileStream::WriteBuffer(const void* Data, int Count)
{
    if (!opened_ || closed_ || lastError_ != 0 || Count <= 0)
        return 0;
    win::DWORD error = 0;
    const win::DWORD written = OstWriteFile(handle_, error, Data, win::DWORD(Count));
    if (error != 0 || written != win::DWORD(Count)) {
        lastError_ = win::ERROR_WRITE_FAULT;
        if (written > 0 && error == 0)
            size_ += written;
        return 0;
    }
    size_ += written;
    return int(written);
}

// Overwrites the buffer, so it may be called only once bufferPos_ has reached bufferCount_.
bool TOstFileStream::FillBuffer()
{
    if (buffer_.size() < bufferSize_ + 4)
        buffer_ = QByteArray(bufferSize_ + 4, '\0');
    bufferCount_ = ReadBuffer(buffer_.data(), bufferSize_);
    bufferPos_ = 0;
    std::memset(buffer_.data() + bufferCount_, 0, 4);
    return bufferCount_ > 0;
}

// Gathers the bytes between zero characters in collected and looks for the encoded break there.
// Decoding waits until the line is complete, so a character whose bytes fall into two fills is put
// together first.
int TOstFileStream::ReadLine(QString& Line)
{
    Line.clear();
    lineTaken_ = false;
    if (!opened_ || closed_ || endOfFile_ || lastError_ != 0 || encoding_ == ostfeRaw)
        return 0;

    const bool wide = IsWide(encoding_);
    const int unit = wide ? 2 : 1;
    // Set up by Open: the encoded break followed by four zero bytes.
    const char* breakBytes = encodedLineBreak_.constData();
    const bool searchBreak = lineBreakBytes_ > 0 && !encodedLineBreak_.isEmpty();
    QByteArray collected;
    bool found = false;
    for (;;) {
        if (bufferPos_ >= bufferCount_) {
            if (!FillBuffer()) {
                // Nothing more arrives (an error, or the file shrank since it was opened).
                if (lastError_ == 0 && totalRead_ < size_)
                    size_ = totalRead_;
                break;
            }
        }
        const char* data = buffer_.constData();
        // The chunk runs up to the next zero character or the end of the data.
        int end = bufferPos_;
        // A fill of odd size leaves half a character behind: the next fill starts with its
        // other half, and whole characters begin one byte later.
        if (wide && ((totalRead_ - bufferCount_ + bufferPos_) & 1) && (collected.size() & 1)) {
            // With a 5-byte buffer and UTF-16 the fills hold bytes 0-4 and 5-9, so the third
            // character is split between bytes 4 and 5. If both are zero it is a zero character
            // and both are dropped; otherwise the scan for whole characters starts at byte 6.
            if (collected.back() == 0 && data[bufferPos_] == 0) {
                collected.chop(1);
                ++bufferPos_;
                end = bufferPos_;
            } else {
                end = bufferPos_ + 1;
            }
        }
        if (wide) {
            while (end + 1 < bufferCount_ && !(data[end] == 0 && data[end + 1] == 0))
                end += 2;
            if (end + 1 == bufferCount_)
                end = bufferCount_; // an odd last byte: half a character, kept for the next fill
        } else {
            while (end < bufferCount_ && data[end] != 0)
                ++end;
        }
        const int before = int(collected.size());
        collected.append(data + bufferPos_, end - bufferPos_);

        // The break may have begun in an earlier chunk.
        int from = std::max(0, before - lineBreakBytes_ + unit);
        if (wide)
            from &= ~1;
        int at = -1;
        if (searchBreak) {
            for (int i = from; i + lineBreakBytes_ <= collected.size(); i += unit) {
                if (std::memcmp(collected.constData() + i, breakBytes, lineBreakBytes_) == 0) {
                    at = i;
                    break;
                }
            }
        }
        if (at >= 0) {
            // Only the bytes of this chunk up to the end of the break are used up; the rest stay
            // for the next line. With 10 bytes held before and the break at 8, that is 8 + 4 - 10
            // = 2.
            bufferPos_ += at + lineBreakBytes_ - before;
            collected.truncate(at);
            found = true;
            break;
        }
        bufferPos_ = end;
        if (bufferPos_ < bufferCount_)
            bufferPos_ += unit; // a zero character never reaches a line
        if (bufferPos_ < bufferCount_ || totalRead_ < size_)
            continue;
        break;
    }
    // A file that is not empty holds at least one line, be it empty.
    lineTaken_ = found || !collected.isEmpty() || !anyLine_;
    anyLine_ = anyLine_ || lineTaken_;
    if (!collected.isEmpty()) {
        // The hook may change the bytes before they are decoded; zero characters and the break are
        // already gone. It is not called for an empty line.
        DoReadBytes(encoding_, collected);
        Line = Decode(collected);
    }
    endOfFile_ = (totalRead_ >= size_ && bufferPos_ >= bufferCount_) || lastError_ != 0;
    return int(Line.size());
}

int TOstFileStream::WriteText(const QString& Text)
{
    if (!opened_ || closed_ || lastError_ != 0 || encoding_ == ostfeRaw || Text.isEmpty())
        return 0;
    // The mark goes only into an empty file, and writing it raises size_, so later calls skip it.
    // Writing "a" with ostfeUtf16Bom to a new file stores 4 bytes and returns 2.
    if (size_ == 0) {
        if (encoding_ == ostfeUtf16Bom) {
            static const char bom[] = {char(0xFF), char(0xFE)};
            if (WriteBuffer(bom, 2) != 2)
                return 0;
        } else if (encoding_ == ostfeUtf8Bom) {
            static const char bom[] = {char(0xEF), char(0xBB), char(0xBF)};
            if (WriteBuffer(bom, 3) != 3)
                return 0;
        }
    }
    const QByteArray data = Encode(Text);
    if (data.isEmpty())
        return 0;
    DoWriteBytes(encoding_, data.constData(), int(data.size()));
    return WriteBuffer(data.constData(), int(data.size()));
}

int TOstFileStream::WriteLine(const QString& Text)
{
    return WriteText(Text + lineBreak_);
}

bool OstWriteTextFile(const QString& FileName, const QString& Text, win::BYTE Encoding,
                      bool GrantAccess, bool Append, win::BYTE RetryMode)
{
    if (FileName.isEmpty() || !OstIsDriveReady(FileName))
        return false;
    // A missing file is opened in create mode even when Append is set.
    const win::BYTE mode =
        Append && OstFileExistsOnReadyDrive(FileName, RetryMode) ? ostfmAppend : ostfmCreate;
    TOstFileStream stream(FileName, mode, Encoding, kCrLf, 5, 1024);
    // Empty text leaves this at 0, so the result is false although the open has created or emptied
    // the file.
    int written = 0;
    if (stream.Open(RetryMode))
        written = stream.WriteText(Text);
    stream.Close(false);
    if (written > 0 && GrantAccess)
        OstGrantDefaultFileAccess(FileName);
    return written > 0;
}

bool OstReadTextFile(const QString& FileName, QString& Text, win::BYTE Encoding, win::BYTE RetryMode)
{
    Text.clear();
    if (FileName.isEmpty() || !OstFileExistsOnReadyDrive(FileName, RetryMode))
        return false;
    TOstFileStream stream(FileName, ostfmRead, Encoding, kCrLf, 5, 1024);
    int lines = 0;
    if (stream.Open(RetryMode)) {
        QString line;
        while (!stream.GetEndOfFile()) {
            stream.ReadLine(line);
            // The length 0 from ReadLine cannot tell an empty line from no line, hence the flag.
            // When "a", CR LF and a zero byte make up the file, the second call finds no line and
            // the loop ends with "a".
            if (!stream.lineTaken_)
                break;
            // The break goes between lines, so one at the end of the file is not reproduced: "a"
            // and "b", each followed by CR LF, come back without the last CR LF.
            if (lines > 0)
                Text += kCrLf;
            Text += line;
            ++lines;
        }
    }
    stream.Close(false);
    return lines > 0;
}
