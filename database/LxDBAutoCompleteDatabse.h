#pragma once

// The per-user memory of search texts ("fovacomp.osql"), per kind of input box, and the
// completions offered from it while the user types.

#include "LxDBCustomDatabase.h"
#include "OstListUtl.h"

#include "WinTypes.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class TLxDBAutoCompleteRecord : public TObject {
public:
    std::intptr_t Data = 0; // ACP_ID
    QString Text;
};

class TLxDBAutoCompleteCollection : public TOstObjectCollection {
public:
    // Null for an empty Text or one already held (ignoring case).
    TLxDBAutoCompleteRecord* AddUnique(std::intptr_t Data, const QString& Text);
    TLxDBAutoCompleteRecord* GetItem(int Index) const { return ItemAs<TLxDBAutoCompleteRecord>(Index); }

    // The request's typed words joined by single blanks.
    QString Text;
};

class TLxDBAutoCompleteTable : public TLxDBCustomTable {
public:
    using TLxDBCustomTable::TLxDBCustomTable;

    // Completions of all typed words; MaxCount 0 means no limit. Null when none.
    std::unique_ptr<TLxDBAutoCompleteCollection> FindComplate(int Filter, const QString& Text, int MaxCount);
    // Completions of a single word.
    std::unique_ptr<TLxDBAutoCompleteCollection> FindSingleComplate(win::BYTE Filter, const QString& Text,
                                                                    int MaxCount);
    // The row id; -1 without words or when the file cannot be written, 0 when storing failed.
    std::int32_t InsertWord(win::BYTE Filter, const QString& Text);
    // Removes every row of that box kind with the same key form.
    bool DeleteRecord(std::int32_t ID);
    int SplitWords(const QString& Text, bool& LastWordComplete);
    int MakeWordTexts(const QString& Text, QString& Typed, QString& Keys);

    // The words of the last split: key form and typed form.
    struct TWord {
        QString Key;
        QString Typed;
    };
    const QList<TWord>& GetWords() const { return FWords; }

private:
    QString Candidate(const QString& Text, bool LastWordComplete, const QString& Stored, const QString& Comparison) const;

    QList<TWord> FWords;
};

class TLxDBAutoCompleteDatabse : public TLxDBCustomDatabase {
public:
    explicit TLxDBAutoCompleteDatabse(const QString& FileName);
    ~TLxDBAutoCompleteDatabse() override;

    TLxDBAutoCompleteTable* GetTable();

protected:
    QString GetCreateTableSQL(int Index) override;

private:
    std::unique_ptr<TLxDBAutoCompleteTable> FTable;
};

// The form in which words are compared: half-width letters, digits and symbols, and
// full-width katakana.
QString KesAutoCompleteKeyForm(const QString& Word);
