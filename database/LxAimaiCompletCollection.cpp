/*
 * Keeps a dictionary of interchangeable words and expands a search word into the forms its groups
 * allow. Words carry a column and a row; those of one row form a group, and the lookups expect a
 * group to lie together in storage. A second list refers to the words filed for matching, longest
 * first. For an expansion, Split cuts the search text at dictionary words, AddPart gives each cut
 * its group, and Combine joins the parts into Variants. Nothing is expanded until words have been
 * filed, which LoadFromFile does when asked for the built-ins.
 */
#include "LxAimaiCompletCollection.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstRegUtl.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "WinLocale.h"
#include "WinThreads.h"

#include <QRandomGenerator>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Rows 0 to 4: an ASCII character and its counterpart.
const char16_t kBuiltIns[5][2] = {
    {u'"', u'\u201D'}, {u'&', u'\uFF06'}, {u'<', u'\uFF1C'}, {u'>', u'\uFF1E'}, {u'\\', u'\u00A5'},
};
// Also the shift LoadFromFile gives to the rows of a file, so it has to match the number of rows
// in kBuiltIns.
constexpr int kBuiltInRows = 5;

// The installed viewer program: HKLM "AppMain", else the user's.
QString InstalledViewerFolder()
{
    const QString key = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");
    QString appMain;
    // An empty machine-wide value counts as missing, so the user's value is tried then too.
    if (!OstRegReadString(win::HKEY_LOCAL_MACHINE, key, QStringLiteral("AppMain"), appMain) || appMain.isEmpty())
        OstRegReadString(win::HKEY_CURRENT_USER, key, QStringLiteral("AppMain"), appMain);
    // With no value under either root, the folder of the running program is used.
    return OstExtractFileDir(appMain.isEmpty() ? OstGetExeFileName() : appMain);
}

// Text that is not a whole decimal number, empty text included, gives 0: " 12 " gives 12 and "1x"
// gives 0. A damaged number therefore puts the word in column or row 0 and does not drop it.
int ReadNumber(TOstMLNode* Node, const QString& Name)
{
    bool ok = false;
    const int value = OstTrim(Node->GetAttributes()->GetValue(Name)).toInt(&ok, 10);
    return ok ? value : 0;
}

// Cells of a list beyond these come from no editor and would overflow the counts.
constexpr int kMaxListColumn = 255;
// Leaves room for the built-in shift and the +1 in Track: 9999999 + 5 + 1 = 10000005, well inside
// int.
constexpr int kMaxListRow = 9999999;

// The parsed "fuzzy" element of a file; null when the file cannot be read or has none.
TOstMLNode* ReadFuzzyElement(TOstMLDocumentParser& Parser, const QString& FileName)
{
    // Parser belongs to the caller, so the parsed tree is still there while the caller works with
    // the returned element.
    if (!Parser.LoadFromFile(FileName, 0))
        return nullptr;
    return Parser.GetRoot()->FindElement(QStringLiteral("fuzzy"));
}

// True when every byte of the file can be read (whatever they hold).
bool ReadsWhole(const QString& FileName)
{
    QByteArray bytes;
    return OstReadAllBytes(FileName, 0, bytes) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Words

TLxAimaiItem::TLxAimaiItem(TLxAimaiCompletCollection* Owner)
    : FOwner(Owner)
{
}

// Keeps the cached length in step with the text. Set the text before the word is filed in a sorted
// list: its place there is chosen from the length at that moment and is not revised here.
void TLxAimaiItem::SetText(const QString& Text)
{
    FText = Text;
    FLength = int(Text.size());
}

// Walks back from the end past shorter words and stops at the first one that is as long or longer.
// With lengths 5, 3, 2 a new word of length 3 goes to index 2, behind the older 3.
int TLxAimaiRefSortCollection::Add(TLxAimaiItem* Word)
{
    int index = GetCount();
    while (index > 0 && GetItem(index - 1)->GetLength() < Word->GetLength())
        --index;
    return Insert(index, Word);
}

// Goes straight to the base collection, past the length ordering of the parent class, so Combine
// tries the alternatives in the order AddPart supplies them.
int TLxAimaiWordItem::Add(TLxAimaiItem* Word)
{
    return TOstObjectCollection::Add(Word);
}

// ---------------------------------------------------------------------------------------
// The dictionary

TLxAimaiCompletCollection::TLxAimaiCompletCollection()
    : FSortedWords(std::make_unique<TLxAimaiRefSortCollection>())
{
}

// The cleanup is called from this body because FSortedWords still exists here and virtual calls
// still reach this class; neither holds once the base destructor runs.
TLxAimaiCompletCollection::~TLxAimaiCompletCollection()
{
    BeforeDestruction();
}

void TLxAimaiCompletCollection::Clear()
{
    // The references go before the words they point to. FUnreadFile is left as it is, so emptying
    // the dictionary does not lift the protection of a file that failed to load.
    FSortedWords->Clear();
    TOstObjectCollection::Clear();
    ColumnCount = 0;
    RowCount = 0;
    BuiltInCount = 0;
}

void TLxAimaiCompletCollection::FreeItem(TObject* Obj)
{
    // The reference is dropped while Obj is still a valid object; in the other order the matching
    // list could hold a dangling pointer.
    FSortedWords->Remove(Obj);
    TOstObjectCollection::FreeItem(Obj);
}

// The counts are the highest column and row seen plus one, not numbers of words: a word at column
// 2, row 7 makes them at least 3 and 8. They are only raised here, so removing a word does not
// lower them.
void TLxAimaiCompletCollection::Track(const TLxAimaiItem* Word)
{
    ColumnCount = std::max(ColumnCount, Word->Col + 1);
    RowCount = std::max(RowCount, Word->Row + 1);
}

// Appends at the end whatever Col and Row say and does not test whether the cell is taken. Callers
// have to add the words of a row one after the other, because the row lookups stop at the first
// word of another row. Sorted decides whether Split can find the word in a search text.
TLxAimaiItem* TLxAimaiCompletCollection::AddWord(int Col, int Row, const QString& Text, bool Sorted, win::BYTE Kind)
{
    auto* word = new TLxAimaiItem(this);
    word->Kind = Kind;
    // Read before the word is appended, the count equals the position the word is about to get.
    word->Index = GetCount();
    word->Col = Col;
    word->Row = Row;
    word->SetText(Text);
    TOstObjectCollection::Add(word);
    Track(word);
    if (Sorted)
        FSortedWords->Add(word);
    return word;
}

// False means that no list was read from a file; built-in words added before that stay in the
// dictionary and can still be used for an expansion.
bool TLxAimaiCompletCollection::LoadFromFile(const QString& FileName, bool WithBuiltIns)
{
    Clear();
    FUnreadFile.clear();
    if (WithBuiltIns) {
        for (int row = 0; row < kBuiltInRows; ++row)
            for (int col = 0; col < 2; ++col)
                AddWord(col, row, QString(QChar(kBuiltIns[row][col])), true, 1);
        BuiltInCount = GetCount();
    }
    if (FileName.isEmpty())
        return false;
    QString file = FileName;
    if (!OstFileExists(file, 0)) {
        file = OstIncludeTrailingBackslash(InstalledViewerFolder()) + QStringLiteral("fuzzy/")
            + OstExtractFileName(FileName);
        if (!OstFileExists(file, 0))
            return false;
    }
    TOstMLDocumentParser parser(true);
    TOstMLNode* fuzzy = ReadFuzzyElement(parser, file);
    if (!fuzzy) {
        // Only the named file is marked. An unreadable copy in the viewer's folder does not block
        // a later save under FileName.
        if (file == FileName)
            FUnreadFile = FileName;
        return false;
    }
    // Keeps file groups apart from the built-in ones: row 0 of the file becomes row 5 here.
    // Without the shift both would share a row and count as one group.
    const int shift = WithBuiltIns ? kBuiltInRows : 0;
    for (TOstMLNode* item = fuzzy->FindElement(QStringLiteral("item"), true); item;
         item = fuzzy->FindElement(QStringLiteral("item"), true, item)) {
        const int col = ReadNumber(item, QStringLiteral("col"));
        const int row = ReadNumber(item, QStringLiteral("row"));
        if (col < 0 || col > kMaxListColumn || row < 0 || row > kMaxListRow)
            continue;
        // Kind 0 lets Split pass over these words when UseDictionary is false. A list loaded
        // without built-ins is not filed for matching at all.
        AddWord(col, row + shift, item->GetAttributes()->GetValue(QStringLiteral("text")), WithBuiltIns, 0);
    }
    return true;
}

// Checks the file already there, writes the whole list to a temporary file and then publishes
// that. Failures, exceptions included, come back as false.
bool TLxAimaiCompletCollection::SaveToFile(const QString& FileName)
{
    try {
        if (FileName.isEmpty())
            return false;
        // The list is shared between PCs: a file that is there but cannot be read (a
        // share out of reach), or that this dictionary could not read when it loaded it
        // and that holds a list now, must not be replaced by what this dictionary holds
        // without its words. A file that reads but holds no list is damaged: it is kept
        // under a backup name and the list is written anew.
        if (OstFileExists(FileName, 0)) {
            TOstMLDocumentParser parser(true);
            const bool parsed = ReadFuzzyElement(parser, FileName) != nullptr;
            // A file that parses and carries no mark passes this test and is replaced further down
            // without a backup.
            if (parsed ? win::EqualIgnoreCase(FUnreadFile, FileName) : !ReadsWhole(FileName)) {
                KesWriteLog(QStringLiteral("The fuzzy list ") + FileName
                            + QStringLiteral(" cannot be read and is not overwritten."));
                return false;
            }
            if (!parsed) {
                const QString backup = FileName + QStringLiteral(".bak");
                // The damaged file has to be out of the way before anything is written; if it
                // cannot be moved, the save stops with the file still in place.
                if (!OstRenameFile(FileName, backup, true, 1)) {
                    KesWriteLog(QStringLiteral("The damaged fuzzy list ") + FileName
                                + QStringLiteral(" cannot be moved aside and is not overwritten."));
                    return false;
                }
                KesWriteLog(QStringLiteral("The damaged fuzzy list ") + FileName + QStringLiteral(" is kept as ")
                            + backup + QStringLiteral("."));
            }
        }
        // Needed before the temporary file is opened, since that lies in the same folder.
        OstForceDirectories(OstExtractFileDir(FileName), false, 1);

        // Process, thread and a random number in hexadecimal keep writers on one or several PCs
        // apart: 4660, 255 and 48879 give the ending ".$a$1234_FF_BEEF".
        const QString temp = FileName + QStringLiteral(".$a$")
            + QString::number(win::GetCurrentProcessId(), 16).toUpper() + u'_'
            + QString::number(win::GetCurrentThreadId(), 16).toUpper() + u'_'
            + QString::number(QRandomGenerator::global()->generate(), 16).toUpper();
        QStringList lines;
        lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
              << QStringLiteral("<fuzzy fid=\"") + OstMLEncode(KesNewFileId()) + QStringLiteral("\">");
        // Storage order is written out, so words of a group that lie together here do so again
        // after a load.
        for (int i = 0; i < GetCount(); ++i) {
            const TLxAimaiItem* word = GetItem(i);
            lines << QStringLiteral("<item col=\"") + QString::number(word->Col) + QStringLiteral("\" row=\"")
                    + QString::number(word->Row) + QStringLiteral("\" text=\"") + OstMLEncode(word->GetText())
                    + QStringLiteral("\" />");
        }
        lines << QStringLiteral("</fuzzy>");

        bool written = false;
        {
            // The inner block ends the stream's life before the file is published, so the file is
            // no longer held open by then.
            TOstFileStream stream(temp, ostfmCreate, ostfeUtf8Bom, kCrLf);
            stream.SetCreateNew(true);
            written = stream.Open(1);
            for (int i = 0; written && i < lines.size(); ++i)
                written = stream.WriteLine(lines.at(i)) > 0;
            stream.Close(true);
        }
        // Publishing is skipped after the first failed line, so a half-written list does not
        // replace the old one.
        const bool result = written && KesPublishFile(temp, FileName, true, 1);
        OstDeleteFile(temp, 0);
        // The file now holds this dictionary's words, so the reason for refusing further saves is
        // gone.
        if (result)
            FUnreadFile.clear();
        return result;
    } catch (...) {
        return false;
    }
}

TLxAimaiItem* TLxAimaiCompletCollection::FindByText(const QString& Text) const
{
    // Stored words may have empty text, and an empty search must not match one of them.
    if (Text.isEmpty())
        return nullptr;
    for (int i = 0; i < GetCount(); ++i)
        if (win::EqualIgnoreCase(GetItem(i)->GetText(), Text))
            return GetItem(i);
    return nullptr;
}

// Copies the text alone, so Source may belong to another dictionary. The new word is not filed for
// matching: Split does not look for it, but AddPart can offer it as an alternative for its row.
TLxAimaiItem* TLxAimaiCompletCollection::InsertWordAt(int Col, int Row, const TLxAimaiItem* Source)
{
    if (Col > 5 || !Source || GetCellIndex(Col, Row) >= 0)
        return nullptr;
    auto* word = new TLxAimaiItem(this);
    word->Kind = 1;
    word->Col = Col;
    word->Row = Row;
    word->SetText(Source->GetText());
    // With the left neighbour at index 7 the new word goes to index 8, which keeps it beside its
    // group.
    const int before = GetCellIndex(Col - 1, Row);
    const int index = before >= 0 ? before + 1 : GetCount();
    Insert(index, word);
    // The words behind the insertion have moved up by one; AddPart starts from Index to find a
    // group without a search.
    for (int i = index; i < GetCount(); ++i)
        GetItem(i)->Index = i;
    Track(word);
    return word;
}

// Scans from the first word of the row and stops where the row changes, so a row split up in
// storage is seen only as far as its first run. A row without words gives -1 at once.
int TLxAimaiCompletCollection::GetCellIndex(int Col, int Row) const
{
    if (Col < 0 || Row < 0)
        return -1;
    for (int i = FirstIndexOfRow(Row); i >= 0 && i < GetCount() && GetItem(i)->Row == Row; ++i)
        if (GetItem(i)->Col == Col)
            return i;
    return -1;
}

TLxAimaiItem* TLxAimaiCompletCollection::GetCellWord(int Col, int Row) const
{
    const int index = GetCellIndex(Col, Row);
    return index >= 0 ? GetItem(index) : nullptr;
}

int TLxAimaiCompletCollection::FirstIndexOfRow(int Row) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Row == Row)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Expansion

TLxAimaiWordCollection::TLxAimaiWordCollection()
    : FDictionary(std::make_unique<TLxAimaiCompletCollection>())
{
}

TLxAimaiWordCollection::~TLxAimaiWordCollection()
{
    BeforeDestruction();
}

// Leaves the dictionary alone and resets the combination count, so each expansion starts with the
// full allowance.
void TLxAimaiWordCollection::Clear()
{
    TOstObjectCollection::Clear();
    Variants.clear();
    FFoldedVariants.clear();
    FCombinations = 0;
}

int TLxAimaiWordCollection::Expand(const QString& Word, bool UseDictionary)
{
    Clear();
    if (Word.isEmpty() || FDictionary->GetSortedWords()->GetCount() == 0)
        return 0;
    // Matching runs on the converted and trimmed text, while Combine compares with Word as typed.
    // A word that changed here can thus come back as its own variant: " ab " can give "ab".
    Split(OstTrim(KesToHalfWidthText(Word)), UseDictionary);
    if (Word.contains(u'*') || Word.contains(u'?')) {
        // Combine leaves out a form identical to the search word, so a word with wildcards is
        // entered here, ahead of the others.
        Variants.append(Word);
        FFoldedVariants.insert(Word.toCaseFolded());
    }
    Combine(0, Word, QString());
    return int(Variants.size());
}

// Takes the first filed word found in Text, which is the longest since the list is sorted by
// length, and splits what lies on either side in the same way. With "bc" on file "abcd" becomes
// "a", "bc", "d". The recursion ends because a match is never empty and both remainders are
// shorter than Text.
void TLxAimaiWordCollection::Split(const QString& Text, bool UseDictionary)
{
    const TLxAimaiRefSortCollection* sorted = FDictionary->GetSortedWords();
    for (int i = 0; i < sorted->GetCount(); ++i) {
        const TLxAimaiItem* word = sorted->GetItem(i);
        // An empty word would be found everywhere and split nothing off.
        if (word->GetText().isEmpty() || (word->Kind == 0 && !UseDictionary))
            continue;
        const int at = int(Text.indexOf(word->GetText(), 0, Qt::CaseInsensitive));
        if (at < 0)
            continue;
        const QString before = Text.left(at);
        const QString after = Text.mid(at + word->GetLength());
        // The left side is done before the match is added, so the parts end up in reading order,
        // as Combine needs them.
        if (!before.isEmpty())
            Split(before, UseDictionary);
        AddPart(Text.mid(at, word->GetLength()), word);
        if (!after.isEmpty())
            Split(after, UseDictionary);
        return;
    }
    // Nothing matched: a part without alternatives, which Combine copies as it stands.
    AddPart(Text, nullptr);
}

TLxAimaiWordItem* TLxAimaiWordCollection::AddPart(const QString& Text, const TLxAimaiItem* Word)
{
    auto* part = new TLxAimaiWordItem();
    part->Text = Text;
    TOstObjectCollection::Add(part);
    if (Word) {
        const TLxAimaiCompletCollection* dictionary = Word->GetOwner();
        int first = Word->Index;
        // Words deleted from the dictionary leave the later indexes behind.
        if (first < 0 || first >= dictionary->GetCount() || dictionary->GetItem(first) != Word)
            first = dictionary->IndexOf(Word);
        if (first < 0)
            return part;
        // The match may be in the middle of its group; stepping back to the first word lets the
        // loop below cover the group, the matched word included.
        while (first > 0 && dictionary->GetItem(first - 1)->Row == Word->Row)
            --first;
        // Words of a group that fold alike give the same variants: each is tried once.
        QSet<QString> folded;
        for (int i = first; i < dictionary->GetCount() && dictionary->GetItem(i)->Row == Word->Row; ++i) {
            TLxAimaiItem* alternative = dictionary->GetItem(i);
            if (!folded.contains(alternative->GetText().toCaseFolded())) {
                folded.insert(alternative->GetText().toCaseFolded());
                part->Add(alternative);
            }
        }
    }
    return part;
}

// Goes one part deeper per call, with Prefix holding the text chosen so far. Parts with 1, 2 and 3
// choices give 1 * 2 * 3 = 6 combinations.
void TLxAimaiWordCollection::Combine(int Depth, const QString& SearchWord, const QString& Prefix)
{
    // Combinations are counted when complete, duplicates too, so the limit bounds the work and not
    // just the size of Variants.
    if (FCombinations >= LxAimaiMaxVariants)
        return;
    if (Depth == GetCount()) {
        ++FCombinations;
        // The search word is compared exactly but the variants among themselves without case: for
        // "Color" a stored "color" is still added, a later "COLOR" is not.
        if (Prefix != SearchWord && !FFoldedVariants.contains(Prefix.toCaseFolded())) {
            Variants.append(Prefix);
            FFoldedVariants.insert(Prefix.toCaseFolded());
        }
        return;
    }
    const TLxAimaiWordItem* part = GetPart(Depth);
    if (part->GetCount() == 0) {
        Combine(Depth + 1, SearchWord, Prefix + part->Text);
        return;
    }
    for (int i = 0; i < part->GetCount(); ++i)
        Combine(Depth + 1, SearchWord, Prefix + part->GetItem(i)->GetText());
}
