#pragma once

// The share's tree files (check list, bookmarks, memos) as a PC reads them to build on.
//
// A network folder may serve a PC the file as it stood seconds ago: a file replaced by a
// rename is read up to its old size, or whole but old. A replay that took such a read as
// its base would write the share back without the other PCs' latest edits, or cut inside
// a tag. So the base is read past the file system's cache, taken only when the document
// ends with its root's closing element, and compared with what the last writer under the
// kind's lock recorded beside the lock (the root's fid, size and MD5 of the bytes).

#include <QByteArray>
#include <QString>

#include <functional>

// Waits of the reads: a refused read is tried again after FirstPauseMs, each pause
// twice the one before, Reads reads in all. A record that disagrees with the same whole
// file for SettleMs is outdated (its writer stopped between the two writes, or a PC
// that writes no record wrote the file): the file is taken as it stands.
struct TKesTreeReadTimes {
    int Reads = 6;
    int FirstPauseMs = 250;
    int SettleMs = 60000;
};
TKesTreeReadTimes& KesTreeReadTimes();

// Whether Bytes, decoded as the markup parser decodes them, are one whole document: its
// first element ends the text, as an empty-element tag or with its closing element.
bool KesIsWholeTree(const QByteArray& Bytes);

// The value of the "fid" attribute of the document's first element; empty without one.
QString KesTreeFileId(const QByteArray& Bytes);

// "<share>exctrl/<Root>.sum" for the share's tree file TreeFile
// ("<share>users/common/<kind>/<name>"): the record of what was last written to it
// under the lock. Empty for a file that is no share's tree file.
QString KesTreeRecordFileName(const QString& TreeFile, const QString& Root);

// The record of Tree (the exact bytes written): one line of fixed length.
QByteArray KesTreeRecordText(const QByteArray& Tree);

// Writes the record of Tree, just written as TreeFile (whose root element is Root).
bool KesWriteTreeRecord(const QString& TreeFile, const QString& Root, const QByteArray& Tree);

// Writes the record of TreeFile from Written, the file it was just copied from.
bool KesRecordTreeCopy(const QString& Written, const QString& TreeFile, const QString& Root);

// Reads File (the share's tree file of the kind whose root element is Root) into Bytes
// as a base: whole and, with CheckRecord, agreeing with the kind's record (no record, or
// one that cannot be read as a record, checks nothing). Each refused read is logged
// ("Refused Base=..." with the reason); false when every read was refused.
bool KesReadTreeBase(const QString& File, const QString& Root, bool CheckRecord,
    QByteArray& Bytes, const std::function<void(const QString&)>& Log);

// Bytes as the whole of File: written under a private name beside it, then put in place
// by one rename.
bool KesWriteWholeFile(const QString& File, const QByteArray& Bytes);
