#pragma once

// The fuzzy-word dictionary: groups of words that count as equivalent (one group per
// row, in storage order), five built-in groups of characters that are always
// equivalent, the fuzzy list file of a language, and the expansion of a search word into
// every form made by replacing its dictionary words by the others of their groups.
//
// Fuzzy list file: UTF-8 with byte-order mark and CR LF lines:
//   <?xml version="1.0" encoding="utf-8"?>
//   <fuzzy fid="...">
//   <item col="0" row="0" text="..." />
//   </fuzzy>

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class TLxAimaiCompletCollection;

// One dictionary word.
class TLxAimaiItem : public TObject {
public:
    explicit TLxAimaiItem(TLxAimaiCompletCollection* Owner);

    const QString& GetText() const { return FText; }
    int GetLength() const { return FLength; }
    void SetText(const QString& Text);

    TLxAimaiCompletCollection* GetOwner() const { return FOwner; }
    win::BYTE Kind = 0; // 0 read from a fuzzy list file, 1 built-in or inserted
    int Index = 0;      // position in the owner
    int Col = -1;
    int Row = -1;
    // A word of another dictionary (not owned); only the merge of an imported list uses it.
    TLxAimaiItem* Link = nullptr;

private:
    TLxAimaiCompletCollection* FOwner;
    QString FText;
    int FLength = 0;
};

// References to words, longest text first; equal lengths keep their order.
class TLxAimaiRefSortCollection : public TOstObjectCollection {
public:
    TLxAimaiRefSortCollection() { OwnsObjects = false; }

    virtual int Add(TLxAimaiItem* Word);
    TLxAimaiItem* GetItem(int Index) const { return ItemAs<TLxAimaiItem>(Index); }
};

class TLxAimaiCompletCollection : public TOstObjectCollection {
public:
    TLxAimaiCompletCollection();
    ~TLxAimaiCompletCollection() override;

    void Clear() override;
    // WithBuiltIns: the ten built-in words first, the file's rows shifted by 5 and every
    // word filed for matching. A file that is missing is looked for in the "fuzzy" folder
    // of the installed viewer.
    bool LoadFromFile(const QString& FileName, bool WithBuiltIns);
    TLxAimaiItem* AddWord(int Col, int Row, const QString& Text, bool Sorted, win::BYTE Kind);
    // Written under a private name beside FileName and put in its place by one rename.
    // Refused for a file that exists but could not be read by the last load of that
    // name, or cannot be read now: its words would be lost.
    bool SaveToFile(const QString& FileName);
    TLxAimaiItem* FindByText(const QString& Text) const;
    // Null when Col > 5 or the cell is taken; else a new word of Kind 1 with Source's
    // text right after the word at (Col - 1, Row), or at the end.
    TLxAimaiItem* InsertWordAt(int Col, int Row, const TLxAimaiItem* Source);
    int GetCellIndex(int Col, int Row) const;
    TLxAimaiItem* GetCellWord(int Col, int Row) const;
    int FirstIndexOfRow(int Row) const;
    TLxAimaiItem* GetItem(int Index) const { return ItemAs<TLxAimaiItem>(Index); }

    TLxAimaiRefSortCollection* GetSortedWords() const { return FSortedWords.get(); }
    int ColumnCount = 0;
    int RowCount = 0;
    int BuiltInCount = 0;

protected:
    // A word leaves the matching list with the dictionary.
    void FreeItem(TObject* Obj) override;

private:
    void Track(const TLxAimaiItem* Word);

    std::unique_ptr<TLxAimaiRefSortCollection> FSortedWords;
    // An existing file that the last load of it could not read.
    QString FUnreadFile;
};

// One part of a search word with the words of its group as alternatives (in storage order).
class TLxAimaiWordItem : public TLxAimaiRefSortCollection {
public:
    int Add(TLxAimaiItem* Word) override;
    QString Text;
};

// Expansion stops after this many combinations: their count is the product of the group
// sizes of the matched parts, and a search word and the lists are outside input.
constexpr int LxAimaiMaxVariants = 4096;

class TLxAimaiWordCollection : public TOstObjectCollection {
public:
    TLxAimaiWordCollection();
    ~TLxAimaiWordCollection() override;

    void Clear() override;
    // The number of Variants made from Word.
    int Expand(const QString& Word, bool UseDictionary);
    void Split(const QString& Text, bool UseDictionary);
    TLxAimaiWordItem* AddPart(const QString& Text, const TLxAimaiItem* Word);
    void Combine(int Depth, const QString& SearchWord, const QString& Prefix);
    TLxAimaiWordItem* GetPart(int Index) const { return ItemAs<TLxAimaiWordItem>(Index); }

    TLxAimaiCompletCollection* GetDictionary() const { return FDictionary.get(); }
    QStringList Variants;

private:
    std::unique_ptr<TLxAimaiCompletCollection> FDictionary;
    QSet<QString> FFoldedVariants;
    int FCombinations = 0;
};
