#pragma once

// Small fixtures of the import/export tests: files and trees of files, merged export
// files written byte by byte, and a zip archive with an entry the archive library would
// never write itself.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace ietest {

inline void Write(const QString& File, const QByteArray& Bytes)
{
    QDir().mkpath(QFileInfo(File).absolutePath());
    QFile f(File);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(Bytes);
}

inline QByteArray Read(const QString& File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below Folder by its relative "/" path, with its bytes.
inline QMap<QString, QByteArray> Tree(const QString& Folder)
{
    QMap<QString, QByteArray> tree;
    const QDir base(Folder);
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        tree.insert(base.relativeFilePath(file), Read(file));
    }
    return tree;
}

inline void PutLE(QByteArray& Out, std::uint64_t Value, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        Out.append(char((Value >> (8 * i)) & 0xFF));
}

inline std::uint32_t GetLE(const QByteArray& In, qsizetype At, int Bytes)
{
    std::uint32_t value = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(In.at(At + i));
    return value;
}

// A record of a merged file: the name as it is stored (its terminating zero added), or a
// continuation for an empty name.
struct Record {
    QByteArray Name;
    QByteArray Data;
};

inline QByteArray Merged(const QList<Record>& Records)
{
    QByteArray out("XPK2G\0", 6);
    for (const Record& r : Records) {
        if (r.Name.isEmpty()) {
            PutLE(out, 0xFFFF, 2);
        } else {
            PutLE(out, std::uint64_t(r.Name.size() + 1), 2);
            out += r.Name;
            out.append('\0');
        }
        PutLE(out, std::uint64_t(r.Data.size()), 4);
        out += r.Data;
    }
    return out;
}

// The records of a merged file as written: name ("" for a continuation) and data length.
inline QList<QPair<QString, std::uint32_t>> RecordHeads(const QByteArray& File)
{
    QList<QPair<QString, std::uint32_t>> heads;
    qsizetype at = 6;
    while (at + 6 <= File.size()) {
        const std::uint32_t nameLength = GetLE(File, at, 2);
        at += 2;
        QString name;
        if (nameLength != 0xFFFF) {
            name = QString::fromLatin1(File.mid(at, nameLength - 1));
            at += nameLength;
        }
        const std::uint32_t length = GetLE(File, at, 4);
        at += 4 + length;
        heads.append({name, length});
    }
    return heads;
}

inline std::uint32_t Crc32(const QByteArray& Data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : Data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip archive of stored entries; Mode is the entry's Unix mode (0120777 a link whose
// data is its target).
struct ZipEntry {
    QByteArray Name;
    QByteArray Data;
    std::uint32_t Mode = 0100644;
};

inline QByteArray Zip(const QList<ZipEntry>& Entries)
{
    QByteArray out;
    QByteArray central;
    for (const ZipEntry& e : Entries) {
        const std::uint32_t offset = std::uint32_t(out.size());
        const std::uint32_t crc = Crc32(e.Data);
        PutLE(out, 0x04034b50, 4);
        PutLE(out, 20, 2);
        PutLE(out, 0, 2);
        PutLE(out, 0, 2);
        PutLE(out, 0, 4);
        PutLE(out, crc, 4);
        PutLE(out, std::uint64_t(e.Data.size()), 4);
        PutLE(out, std::uint64_t(e.Data.size()), 4);
        PutLE(out, std::uint64_t(e.Name.size()), 2);
        PutLE(out, 0, 2);
        out += e.Name + e.Data;
        PutLE(central, 0x02014b50, 4);
        PutLE(central, (3u << 8) | 20u, 2);
        PutLE(central, 20, 2);
        PutLE(central, 0, 2);
        PutLE(central, 0, 2);
        PutLE(central, 0, 4);
        PutLE(central, crc, 4);
        PutLE(central, std::uint64_t(e.Data.size()), 4);
        PutLE(central, std::uint64_t(e.Data.size()), 4);
        PutLE(central, std::uint64_t(e.Name.size()), 2);
        PutLE(central, 0, 2);
        PutLE(central, 0, 2);
        PutLE(central, 0, 2);
        PutLE(central, 0, 2);
        PutLE(central, std::uint64_t(e.Mode) << 16, 4);
        PutLE(central, offset, 4);
        central += e.Name;
    }
    const std::uint32_t centralOffset = std::uint32_t(out.size());
    out += central;
    PutLE(out, 0x06054b50, 4);
    PutLE(out, 0, 2);
    PutLE(out, 0, 2);
    PutLE(out, std::uint64_t(Entries.size()), 2);
    PutLE(out, std::uint64_t(Entries.size()), 2);
    PutLE(out, std::uint64_t(central.size()), 4);
    PutLE(out, centralOffset, 4);
    PutLE(out, 0, 2);
    return out;
}

} // namespace ietest
