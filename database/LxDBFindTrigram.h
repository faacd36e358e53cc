#pragma once

// The trigram list of a derived search database: every run of three characters of the
// heading, text and search-word columns of TBL_TITLE, in the case folding of the engine's
// LIKE (ASCII letters only), each once in TBL_TRIGRAM with the ids of the rows holding it.
// A title statement whose LIKE patterns need a trigram that the list lacks matches no row
// of that manual, so the search can pass the manual by, or read only the rows that hold
// them all; the LIKE statements alone still decide the hits. A database without the list
// (written before it existed) is searched as before.

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class TOstSQLite;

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
    enum class TVerdict {
        Search, // search with the statement as it is
        None,   // no row can match
        Rows,   // only the listed rows can match: search with the statement given back
    };
    // Reads the trigram list of the open database Db (none, or one it cannot read: Search)
    // and, for Rows, gives back the statement restricted to the rows that may match.
    TVerdict Restrict(TOstSQLite& Db, QString& Sql) const;

    struct Node;

private:
    QString FSql;
    qsizetype FConditionFrom = 0;
    qsizetype FConditionTo = 0;
    std::unique_ptr<Node> FRoot;
    QStringList FTrigrams;
};
