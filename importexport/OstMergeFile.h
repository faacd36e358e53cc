#pragma once

// The merged multi-part file: a magic head, then records of a name (2-byte length
// counting its terminating zero, the name in the system's ANSI code page with "/"
// between folders), a 4-byte data length and the data, all little-endian. An entry whose
// data do not fit one length is written as a record of the largest length followed by
// continuation records (name length 0xFFFF, no name) until all of it is written; a name
// length of 0 ends the file early. Data are copied through plain file handles in fixed
// blocks; an entry that is not wanted is skipped by seeking over it.

#include "WinTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

// A byte tag: the bytes (2 to 255 of them) preceded by their number in one byte; empty
// for other lengths. Two tags are the same when both exist and their bytes are equal.
QByteArray OstNewByteTag(const QByteArray& Bytes);
bool OstSameByteTag(const QByteArray& A, const QByteArray& B);

// The largest data length of one record (0xFFFFFFFF; FOLVANE_LXIEFILE_SPLIT_SIZE).
std::uint32_t KesXpkSplitSize();

// An entry to write: the name it is stored under and the file its data come from.
struct TOstMergeEntry {
    QString Name;
    QString Source;
};

// An entry read: its name and the file it was written to.
struct TOstMergeExpanded {
    QString Name;
    QString File;
};

// What ExpandParts reads: the entry of that name, or with GroupPrefix every archive
// "<prefix><hexadecimal number>.zip" of a group. Target is the file an entry goes to;
// empty: below the expansion folder under its own name.
struct TOstMergeSelection {
    QString Name;
    QString GroupPrefix;
    QString Target;
    bool Done = false;
};

// Magic is a byte tag; the file holds its bytes without the length.
class TOstMergeFile {
public:
    // Called after each entry with its name, the file written and whether that worked;
    // False stops the expansion.
    using TCallback = std::function<bool(const QString& Name, const QString& Target, bool Result)>;

    // Creates FileName anew; True only when every entry was written whole.
    static bool MergeFiles(const QString& FileName, const QByteArray& Magic, const QList<TOstMergeEntry>& Entries,
                           std::uint32_t SplitSize = KesXpkSplitSize());
    // Every entry below Folder. ListFile, when given, gets a line per record read: the
    // name and, in brackets, the bytes left in the file.
    static bool ExpandFiles(const QString& FileName, const QByteArray& Magic, const QString& Folder,
                            const QString& ListFile, const TCallback& Callback, QList<TOstMergeExpanded>& Expanded);
    // The selected entries; reading ends once every named selection is done.
    static bool ExpandParts(const QString& FileName, const QByteArray& Magic, const QString& Folder,
                            const QString& ListFile, const TCallback& Callback, QList<TOstMergeExpanded>& Expanded,
                            QList<TOstMergeSelection>& Selection);
    // The entry EntryName (ignoring case) into memory when it holds at most MaxSize
    // bytes; Error is the last Windows error of a failed read.
    static bool ReadEntry(const QString& FileName, const QByteArray& Magic, const QString& EntryName,
                          std::uint32_t MaxSize, QByteArray& Data, win::DWORD& Error);
};

// "<prefix><one or more hexadecimal digits>.zip", without regard to case.
bool KesIsGroupArchiveName(const QString& Name, const QString& Prefix);
