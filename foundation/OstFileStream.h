#pragma once

// The suite's reader and writer of text files: line by line or as text in one of four
// encodings, with byte-order mark detection on reading, or raw bytes. Opened through
// the handle routines of OstIOUtl (time-out, retry prompts).

#include "OstIOUtl.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Open modes.
constexpr win::BYTE ostfmRead = 0;   // an existing file
constexpr win::BYTE ostfmCreate = 1; // create or overwrite
constexpr win::BYTE ostfmAppend = 2; // append, created when missing

// Encodings.
constexpr win::BYTE ostfeUtf16 = 0;    // UTF-16 LE without byte-order mark
constexpr win::BYTE ostfeAnsi = 1;     // 8-bit text in CodePage
constexpr win::BYTE ostfeUtf16Bom = 2; // UTF-16 LE with FF FE
constexpr win::BYTE ostfeUtf8Bom = 3;  // UTF-8 with EF BB BF
constexpr win::BYTE ostfeRaw = 4;      // bytes only; the line routines do nothing

class TOstFileStream {
public:
    TOstFileStream(const QString& FileName, win::BYTE OpenMode, win::BYTE Encoding,
                   const QString& LineBreak = QString(), int TimeoutSeconds = 5, int BufferSize = 1024);
    virtual ~TOstFileStream();
    TOstFileStream(const TOstFileStream&) = delete;
    TOstFileStream& operator=(const TOstFileStream&) = delete;

    virtual bool Open(win::BYTE RetryMode);
    virtual void Close(bool GrantAccess);
    // Closes and clears everything, LastError included, so that the stream opens again.
    void Reset();

    // The next line without its line break; its length in characters (0 for an empty
    // line, at the end, after an error and for raw bytes).
    int ReadLine(QString& Line);
    // The bytes written (a byte-order mark not counted).
    int WriteText(const QString& Text);
    int WriteLine(const QString& Text);
    int ReadBuffer(void* Data, int Count);
    int WriteBuffer(const void* Data, int Count);

    // These take effect only while the stream has been neither opened nor closed.
    void SetOpenMode(win::BYTE Mode);
    void SetEncoding(win::BYTE Encoding);
    void SetLineBreak(const QString& LineBreak);
    void SetBufferSize(int Size);
    void SetCodePage(win::UINT CodePage);
    // Exchange files: in mode 1 the file must not exist yet (it is created exclusively,
    // else the open fails with 80); in mode 0 only a trusted file is read, a regular file
    // (no link) of the own user or of the superuser, who writes the installer's side
    // (else the open fails with 5).
    void SetCreateNew(bool CreateNew);
    void SetTrustedFileOnly(bool TrustedFileOnly);

    const QString& GetFileName() const { return fileName_; }
    win::BYTE GetOpenMode() const { return openMode_; }
    win::BYTE GetEncoding() const { return encoding_; }
    win::UINT GetCodePage() const { return codePage_; }
    const QString& GetLineBreak() const { return lineBreak_; }
    int GetLineBreakBytes() const { return lineBreakBytes_; }
    int GetBufferSize() const { return bufferSize_; }
    int GetTimeoutSeconds() const { return timeoutSeconds_; }
    std::int64_t GetSize() const { return size_; }
    std::int64_t GetTotalRead() const { return totalRead_; }
    bool GetOpened() const { return opened_; }
    bool GetClosed() const { return closed_; }
    bool GetEndOfFile() const { return endOfFile_; }
    win::DWORD GetLastError() const { return lastError_; }

protected:
    virtual void DoCreate() {}
    virtual void DoReadBytes(win::BYTE Encoding, QByteArray& Bytes) {}
    virtual void DoWriteBytes(win::BYTE Encoding, const char* Data, int Length) {}

private:
    friend bool OstReadTextFile(const QString&, QString&, win::BYTE, win::BYTE);

    bool CanSet() const { return !opened_ && !closed_; }
    void CloseHandleOnly();
    bool FillBuffer();
    QByteArray Encode(const QString& Text) const;
    QString Decode(const QByteArray& Bytes) const;
    bool CheckTrusted();

    QString fileName_;
    win::HFILE handle_ = win::INVALID_HFILE;
    win::UINT codePage_ = 0;
    int timeoutSeconds_ = 0;
    std::int64_t size_ = 0;
    bool opened_ = false;
    bool closed_ = false;
    bool endOfFile_ = false;
    win::DWORD lastError_ = 0;
    win::BYTE openMode_ = 0;
    win::BYTE encoding_ = 0;
    QString lineBreak_;
    int lineBreakBytes_ = 0;
    QByteArray encodedLineBreak_;
    int bufferSize_ = 1024;
    QByteArray buffer_;
    int bufferCount_ = 0;
    int bufferPos_ = 0;
    std::int64_t totalRead_ = 0;
    bool createNew_ = false;
    bool trustedFileOnly_ = false;
    bool lineTaken_ = false; // the last ReadLine found a line (even an empty one)
    bool anyLine_ = false;   // a ReadLine since the open found a line
};

// The user whose files, besides the superuser's, a stream that takes trusted files only
// reads: the running user, unless a caller (a test standing for a user who is not the
// superuser) names another; an empty Sid gives the running user back.
void OstSetTrustedFileUser(const QByteArray& UserSid);

// Writes Text (no line break added) creating the file, or appending when Append is set
// and the file exists. True when bytes were written.
bool OstWriteTextFile(const QString& FileName, const QString& Text, win::BYTE Encoding,
                      bool GrantAccess, bool Append, win::BYTE RetryMode);
// Reads every line and joins them with CR LF. True when at least one line was read.
bool OstReadTextFile(const QString& FileName, QString& Text, win::BYTE Encoding, win::BYTE RetryMode);
