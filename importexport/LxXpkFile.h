#pragma once

// The export data file (".xpk"): a plain zip archive of the export tree, or the merged
// multi-part file that holds the description, small zip archives of the user-data kinds
// ("F", "C", "B" and "M" groups) and the manual packages as entries of their own. Zip
// archives are made and read only through the archive library.

#include "OstMergeFile.h"

#include "WinTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

constexpr int meftUNKNOWN = 0;
constexpr int meftXPK2G = 1;
constexpr int meftZIP = 2;

// The description is read into memory up to this size.
constexpr std::uint32_t KesXpkMaxDescriptionSize = 16u * 1024u * 1024u;

// The byte tag of "XPK2G" and a zero byte.
QByteArray KesXpkFileMagic();
// The largest total of one group archive (1,999,999,999 bytes; FOLVANE_LXIEFILE_GROUP_LIMIT).
std::int64_t KesXpkGroupLimit();

class TOstUzpArchiveList;

// One group of part archives: "<temp folder><prefix><n hex>.zip", n from 1.
class TLxXpkFileZipGroups {
public:
    explicit TLxXpkFileZipGroups(const QString& Prefix);
    ~TLxXpkFileZipGroups();

    void Reset(const QString& BaseName);
    // Adds a file under its archive name; the pending archive is written first when the
    // file would bring it above Limit. False when the file was not added.
    bool Add(const QString& Name, const QString& Source, std::int64_t Limit);
    // Writes the pending entries as the next archive; False when nothing is pending or the
    // library did not store every entry (they stay pending).
    bool Flush();
    bool HasPending() const;

    QString Prefix;
    QString BaseName;
    int ArchiveCount = 0;
    std::int64_t Total = 0;
    std::unique_ptr<TOstUzpArchiveList> Pending;
    QStringList Archives;
};

class TLxXpkFileCompressMgr {
public:
    explicit TLxXpkFileCompressMgr(const QString& TempFolder);
    ~TLxXpkFileCompressMgr();
    TLxXpkFileCompressMgr(const TLxXpkFileCompressMgr&) = delete;
    TLxXpkFileCompressMgr& operator=(const TLxXpkFileCompressMgr&) = delete;

    // The files of Folder taken into the main entry list; -1 when WithDescription is set
    // and "<Folder>xpkdata.xml" is missing, or a part archive could not be written.
    std::int64_t PrepareParts(const QString& Folder, bool WithDescription);

    QString TempFolder;
    QList<TOstMergeEntry> Entries;
    std::unique_ptr<TLxXpkFileZipGroups> Groups[4];
    QStringList Manuals;
    std::int64_t GroupLimit;

private:
    void Walk(const QString& Folder, const QString& Relative, bool WithDescription, std::int64_t& Count);
    bool FFailed = false;
};

class TLxXpkFile {
public:
    // Kind from the first 6 bytes; False when they cannot be read.
    static bool GetFileType(const QString& FileName, int& Type);
    // One entry of the file into memory, at most MaxSize bytes.
    static bool ExtractMem(const QString& FileName, int Kind, const QString& EntryName, win::DWORD& Error,
                           QByteArray& Buffer, std::uint32_t MaxSize = KesXpkMaxDescriptionSize);
    // Packs Folder: kind 2 a zip archive of the whole folder, other kinds the merged file.
    static bool CompressDir(const QString& FileName, int Kind, const QString& Folder, bool WithDescription);
    // Unpacks everything into Folder.
    static bool ExtractDir(const QString& FileName, const QString& Folder);
    // Unpacks what the requests name ("user/fuzzy/", "user/fuzzy.xml", "user/chklist/",
    // "user/bookmark/", "user/memo/", "manual/<package>") into Folder: the number of
    // requests found, 0 on failure or cancel, -1 when nothing was started.
    static int ExtractParts(win::HWND Owner, const QString& FileName, const QString& Folder, bool& Cancelled,
                            const QStringList& Requests);
};
