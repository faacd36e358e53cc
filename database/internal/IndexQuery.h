#pragma once

// The read shape of the index and illustration tables: an opening of its own (nested in the caller's when
// one is held), the statement, every row while the engine gives one, the end of the
// query and the closing. A statement that cannot be prepared writes the query error line.

#include "LxDBCustomDatabase.h"

#include <QString>
#include <QStringList>

#include <functional>

// Row returns False to stop reading. False when the file could not be opened or the
// statement not prepared. The texts of Values are bound to the parameters ?1, ?2 ... of
// SQL; one that the engine refuses counts as a statement not prepared.
inline bool KesReadBoundRows(TLxDBCustomTable* Table, const QString& Where, const QString& SQL,
                             const QStringList& Values, const std::function<bool(TLxDBCustomDatabase* Db)>& Row)
{
    if (!Table->OpenRead(false))
        return false;
    TOstSQLite* sqlite = Table->GetSQLite();
    bool ready = sqlite->BeginQuery(SQL);
    for (int i = 0; ready && i < Values.size(); ++i)
        ready = sqlite->BindText(i + 1, Values.at(i));
    if (!ready) {
        sqlite->EndQuery();
        Table->GetDatabase()->LogQueryError(Where, SQL);
        Table->Close();
        return false;
    }
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        if (!Row(Table->GetDatabase()))
            break;
    }
    sqlite->EndQuery();
    Table->Close();
    return true;
}

inline bool KesReadIndexRows(TLxDBCustomTable* Table, const QString& Where, const QString& SQL,
                             const std::function<bool(TLxDBCustomDatabase* Db)>& Row)
{
    return KesReadBoundRows(Table, Where, SQL, {}, Row);
}

// The listed status of a manual row and the listing filter after it.
inline QString KesListedManualSql()
{
    return QStringLiteral("(MAN_STAT>=3)AND(99999>=MAN_STAT)");
}

// "(" + terms joined by OR + ")", the parentheses only for two or more terms.
inline QString KesJoinOrTerms(const QStringList& Terms, bool AlwaysEnclose = false)
{
    const QString joined = Terms.join(QStringLiteral("OR"));
    return Terms.size() >= 2 || AlwaysEnclose ? QLatin1Char('(') + joined + QLatin1Char(')') : joined;
}

// Terms sent in OR batches of at most BatchSize terms, each batch passed to Run.
inline void KesForEachOrBatch(const QStringList& Terms, int BatchSize, const std::function<void(const QString&)>& Run)
{
    for (int at = 0; at < Terms.size(); at += BatchSize)
        Run(KesJoinOrTerms(Terms.mid(at, BatchSize)));
}

// The parts joined by AND, empty ones left out.
inline QString KesJoinAndParts(const QStringList& Parts)
{
    QStringList kept;
    for (const QString& part : Parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QStringLiteral("AND"));
}
