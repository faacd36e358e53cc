#pragma once

// The trigram list of a derived search database: every run of three characters of the
// heading, text and search-word columns of TBL_TITLE, in the case folding of the engine's
// LIKE (ASCII letters only), each once in TBL_TRIGRAM with the ids of the rows holding it.
// A title statement whose LIKE patterns need a trigram that the list lacks matches no row
// of that manual, so the search can pass the manual by, or read only the rows that hold
// them all; the LIKE statements alone still decide the hits. A database without the list
// (written before it existed) is searched as before.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class TOstSQLite;

namespace win {
class FolderWatch;
}

// The rows of a manual's trigram list by trigram: each list's row ids ascending, empty for
// a trigram the list lacks, null for one kept without its rows (it may be in any row).
using TLxTitleTrigramRows = QHash<QString, std::shared_ptr<const std::vector<std::int32_t>>>;

// Adds the trigrams of Text, folded as LIKE folds, to Trigrams.
void KesAddTrigrams(QStringView Text, QSet<QString>& Trigrams);

// Writes TBL_TRIGRAM afresh from the rows of TBL_TITLE of the open database Db.
bool KesWriteTitleTrigrams(TOstSQLite& Db);

// What a title statement needs of the trigram list. Parts of the condition it does not
// know (other columns, other operators) count as possibly true.
class TLxTitleTrigramFilter {
public:
    explicit TLxTitleTrigramFilter(const QString& Sql);
    ~TLxTitleTrigramFilter();

    // False when the statement is not a title statement read in full, or needs no trigram.
    bool IsUsable() const;
    // Every trigram some pattern of the condition needs.
    const QStringList& GetTrigrams() const { return FTrigrams; }
    // True when with only the trigrams Present no row can meet the condition.
    bool CannotMatch(const QSet<QString>& Present) const;
    // The same, with Present telling whether a trigram is there.
    bool CannotMatch(const std::function<bool(const QString& Trigram)>& Present) const;
    enum class TVerdict {
        Search, // search with the statement as it is
        None,   // no row can match
        Rows,   // only the listed rows can match: search with the statement given back
    };
    // Reads the trigram list of the open database Db (none, or one it cannot read: Search)
    // and, for Rows, gives back the statement restricted to the rows that may match.
    // With Read, also the lists read (each trigram of GetTrigrams(), empty when the list
    // lacks it), left empty when the list could not be read.
    TVerdict Restrict(TOstSQLite& Db, QString& Sql, TLxTitleTrigramRows* Read = nullptr) const;
    // As Restrict, with the lists of Known as read before: only the others are read from
    // Db, which may be null when Known holds them all (without them: Search).
    TVerdict Decide(const TLxTitleTrigramRows& Known, TOstSQLite* Db, QString& Sql,
                    TLxTitleTrigramRows* Read = nullptr) const;
    // Whether Known holds the list of every trigram the statement needs.
    bool KnowsAll(const TLxTitleTrigramRows& Known) const;
    // For many files at once, one bit each (Words words of 64 bits): Out's bit n is clear
    // when no row of file n can match, as Lacking tells which files lack a trigram (null:
    // none known to). All set for a statement that is not usable.
    using TFileBits = std::vector<std::uint64_t>;
    void MayMatchFiles(const std::function<const TFileBits*(const QString& Trigram)>& Lacking, size_t Words,
                       TFileBits& Out) const;
    const QString& GetStatement() const { return FSql; }
    // Tells this filter from every other one made in the process.
    std::uint64_t Serial() const { return FSerial; }

    struct Node;

private:
    QString FSql;
    std::uint64_t FSerial = 0;
    qsizetype FConditionFrom = 0;
    qsizetype FConditionTo = 0;
    std::unique_ptr<Node> FRoot;
    QStringList FTrigrams;
};

// The filter of Sql, kept for the next call with the same statement on this thread: a
// search gives every manual the same statement.
std::shared_ptr<const TLxTitleTrigramFilter> KesTitleTrigramFilter(const QString& Sql);

// What the trigram lists of the derived databases said, kept in memory between searches,
// so that a manual whose list lacks a trigram that a statement needs is passed by without
// being opened, and one where only a few rows can match is read only there without its
// list being read again. Only the lists of trigrams searches asked for are kept.
// What is kept of a file serves only while the file is the one it was read from. Where
// the file's folder is watched, any change in the folder (or a folder above it) since the
// file was read makes it stale, taken in once a search. Elsewhere the file is looked at
// again at every use (size, creation and last-write time), and a file written in the last
// seconds is not kept, as its times may not yet tell a next change apart.
class TLxTitleTrigramLists {
public:
    // The file as seen before it is opened.
    struct TStamp {
        // With its folder watched, the folder's number and how far its changes went:
        // what the file's times would tell is then not looked at.
        int Folder = -1;
        std::uint64_t Generation = 0;
        bool Exists = false;
        bool Settled = false; // written long enough ago to be kept
        std::int64_t Size = 0;
        std::uint64_t Created = 0;
        std::uint64_t Written = 0;
    };

    static TLxTitleTrigramLists& Shared();
    TLxTitleTrigramLists();
    ~TLxTitleTrigramLists();

    // How long after its last write a file is kept at the soonest, in milliseconds.
    void SetSettleMs(std::int64_t Ms);
    static TStamp StampOf(const QString& File, std::int64_t SettleMs);
    // The file as it is now for the search Search (a search's serial; 0: none): what
    // changed in the watched folders is taken in once a search.
    TStamp Stamp(const QString& File, std::uint64_t Search);
    // Whether folders are watched (by default) or every file is looked at at each use.
    void SetWatchFolders(bool Watch);

    // What is kept of File, which is as Stamp says (nothing when it is not as it was
    // read): the lists of Filter's trigrams and, when this filter was decided on the file
    // before, what Decide gave.
    struct TRecall {
        TLxTitleTrigramRows Known;
        bool Decided = false;
        TLxTitleTrigramFilter::TVerdict Verdict = TLxTitleTrigramFilter::TVerdict::Search;
        QString Sql;
    };
    void Lookup(const QString& File, const TStamp& Stamp, const TLxTitleTrigramFilter& Filter, TRecall& Out);
    // Stamp and Lookup in one, for the search Search.
    void Recall(const QString& File, std::uint64_t Search, const TLxTitleTrigramFilter& Filter, TStamp& Stamp,
                TRecall& Out);
    // Keeps the lists Read of File, read from the file as Stamp saw it before it was
    // opened, and what Decide gave for Filter.
    void Remember(const QString& File, const TStamp& Stamp, const TLxTitleTrigramFilter& Filter,
                  const TLxTitleTrigramRows& Read, TLxTitleTrigramFilter::TVerdict Verdict, const QString& Sql);
    void Clear();
    qsizetype Files() const;

    // The library step, for a search before its loop over the files: the number of a
    // file (the same for a path throughout the process), and for the files Numbers,
    // whether each may hold a row that Filter matches. A file is ruled out only where
    // its folder is watched and unchanged since its list was kept; the changes are taken
    // in for the search Search, as the files' own look-ups then take them. With
    // Unchanged, Unchanged[i] tells whether file i is such a file: there, as it was.
    int Number(const QString& File);
    void MayMatch(const std::vector<int>& Numbers, const TLxTitleTrigramFilter& Filter, std::uint64_t Search,
                  std::vector<char>& May, std::vector<char>* Unchanged = nullptr);

private:
    struct TFile;
    mutable std::mutex FLock;
    // By path; a search looks every manual up here, so the paths are hashed and compared
    // as plain memory.
    struct TPathHash {
        size_t operator()(const QString& Path) const noexcept;
    };
    struct TPathEqual {
        bool operator()(const QString& A, const QString& B) const noexcept;
    };
    std::unordered_map<QString, std::shared_ptr<TFile>, TPathHash, TPathEqual> FFiles;
    // Takes in what changed in the watched folders, once a search.
    void RefreshLocked(std::uint64_t Search);
    void FillLocked(const TFile& File, const TLxTitleTrigramFilter& Filter, TRecall& Out) const;

    size_t FIds = 0;
    std::atomic<std::int64_t> FSettleMs{2000};
    struct TFolder {
        int Id = -1;
        std::uint64_t Generation = 0;
    };
    std::unique_ptr<win::FolderWatch> FWatch;
    QHash<QString, TFolder> FFolders; // watched, by path
    QHash<int, QString> FFolderPaths;
    std::vector<std::uint64_t> FGenerationOf; // by folder number; 0: not watched now
    std::uint64_t FGenerations = 0;
    std::uint64_t FRefreshedFor = 0;
    bool FWatchFolders = true;

    // The library step's view of what is kept, by file number: the files whose lists
    // serve as kept (folder watched, unchanged since), their folders, and for each
    // trigram asked, the files whose kept list lacks it (made from FFiles when first
    // asked, then kept up to date as lists are kept; meaningful only where fresh).
    using TBits = TLxTitleTrigramFilter::TFileBits;
    QHash<QString, int> FNumbers;
    std::vector<int> FFolderOf; // by number: the watched folder its list was kept under
    TBits FFresh;
    QHash<QString, TBits> FLacking;
    void SetFreshLocked(int Number, bool Fresh);
    void ForgetFreshLocked();
    void ForgetColumnLocked(int Number);
    int NumberLocked(const QString& File);
    const TBits* LackingLocked(const QString& Trigram);
};

// The files one search goes through, in its order, for the library step: a search keeps
// it from one run to the next, so that its files are numbered once, and asks it before
// its loop which of them may match at all.
class TLxTitleTrigramLibrary {
public:
    explicit TLxTitleTrigramLibrary(TLxTitleTrigramLists& Lists = TLxTitleTrigramLists::Shared());
    explicit TLxTitleTrigramLibrary(const QStringList& Files,
                                    TLxTitleTrigramLists& Lists = TLxTitleTrigramLists::Shared());

    // The file at Index, as the search found it (the list grows as needed).
    void SetFile(qsizetype Index, const QString& File);
    const QStringList& GetFiles() const { return FFiles; }
    // May[i]: whether GetFiles()[i] may hold a row that Filter matches, and Unchanged[i]
    // whether it is there as it was (see TLxTitleTrigramLists::MayMatch).
    void MayMatch(const TLxTitleTrigramFilter& Filter, std::uint64_t Search, std::vector<char>& May,
                  std::vector<char>* Unchanged = nullptr) const;

private:
    TLxTitleTrigramLists* FLists;
    QStringList FFiles;
    std::vector<int> FNumbers;
};
