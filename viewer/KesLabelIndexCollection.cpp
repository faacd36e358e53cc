/*
 * Loads a text of messages and labels and turns blocks of label numbers back into text. In the
 * text a line holding a single backslash ends the messages and starts the labels;
 * TKesMessageIndexCollection reads texts with messages only. ParseLabelData finds labels through
 * GetLabel by their position in the list, so LoadFromText has to run first and the order of the
 * items must not change.
 */
#include "KesLabelIndexCollection.h"

#include "KesClipbordCollection.h"

#include "kesLxBase.h"

#include "VclClipbrd.h"

#include <QSet>
#include <QStringList>

#include <cstring>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Stored and searched extensions both pass through here, so " .abc" and "abc" are equal.
QString NormalizeExtension(const QString& Extension)
{
    QString result = Extension.trimmed();
    while (result.startsWith(u'.'))
        result.remove(0, 1);
    return result;
}

// The sign matters to ParseLabelData: FF FF FF FF is read as -1.
std::int32_t ReadI32(const unsigned char* p)
{
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
                        | (std::uint32_t(p[3]) << 24));
}

} // namespace

TKesImpMessageIndexCollection::~TKesImpMessageIndexCollection()
{
    BeforeDestruction();
}

const TKesMessageIndexItem* TKesImpMessageIndexCollection::Find(win::DWORD LanguageId, const QString& Extension) const
{
    const QString extension = NormalizeExtension(Extension);
    for (int i = 0; i < GetCount(); ++i) {
        const TKesMessageIndexItem* item = GetItem(i);
        if (KesSameLangId(item->LanguageId, LanguageId) && item->Extension.compare(extension, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

// Takes language id in hex, tab, extension, tab, message; later tabs belong to the message.
// "0007", ".abc" and "Open %s" are stored as id 7, "abc" and "Open %s". False means a malformed
// line.
bool TKesImpMessageIndexCollection::ReadLine(const QString& Line)
{
    const qsizetype first = Line.indexOf(u'\t');
    if (first < 0)
        return false;
    const qsizetype second = Line.indexOf(u'\t', first + 1);
    if (second < 0)
        return false;
    const QString language = Line.left(first);
    const QString extension = NormalizeExtension(Line.mid(first + 1, second - first - 1));
    const QString message = Line.mid(second + 1);
    if (language.isEmpty() || extension.isEmpty() || message.isEmpty())
        return false;
    bool ok = false;
    const win::DWORD id = language.toUInt(&ok, 16);
    if (!ok || id == 0)
        return false;
    // The first message for a language and extension wins; a repeated one is dropped but still
    // counts as well formed.
    if (Find(id, extension))
        return true;
    auto* item = new TKesMessageIndexItem();
    item->LanguageId = id;
    item->Extension = extension;
    item->Message = message;
    Add(item);
    return true;
}

void TKesImpMessageIndexCollection::FindMessage(win::DWORD LanguageId, const QString& Extension, QString& Message,
                                                const QString& Name) const
{
    Message.clear();
    if (Name.isEmpty())
        return;
    const TKesMessageIndexItem* item = Find(LanguageId, Extension);
    // English stands in when the wanted language has no message for the extension. Without either,
    // Message stays empty.
    if (!item)
        item = Find(0x0009, Extension);
    if (!item)
        return;
    Message = item->Message;
    Message.replace(QStringLiteral("%s"), Name);
    // The text holds a backslash and an n as two characters, since a real line break would end the
    // entry.
    Message.replace(QStringLiteral("\\n"), kCrLf);
}

bool TKesMessageIndexCollection::LoadFromText(const QString& Text)
{
    Clear();
    // Lines that ReadLine refuses are skipped; the result depends only on whether any message was
    // stored.
    for (const QString& line : Text.split(u'\r'))
        ReadLine(line.trimmed());
    return GetCount() > 0;
}

TKesLabelIndexCollection::TKesLabelIndexCollection() : FMessages(std::make_unique<TKesImpMessageIndexCollection>()) {}

TKesLabelIndexCollection::~TKesLabelIndexCollection()
{
    BeforeDestruction();
}

void TKesLabelIndexCollection::Clear()
{
    TOstObjectCollection::Clear();
    if (FMessages)
        FMessages->Clear();
}

bool TKesLabelIndexCollection::LoadFromText(const QString& Text)
{
    Clear();
    QString text = Text;
    // CR LF, a lone CR and a lone LF all end a line. The pair is replaced first, or it would count
    // as two line ends.
    text.replace(kCrLf, QStringLiteral("\n")).replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');
    bool labels = false;
    QSet<QString> seen;
    for (const QString& line : lines) {
        if (!labels) {
            // The switch happens once; a further backslash line is an ordinary label.
            if (line.trimmed() == QLatin1String("\\"))
                labels = true;
            else
                FMessages->ReadLine(line.trimmed());
            continue;
        }
        // Empty and repeated lines get no number: A, B, A, C makes C number 3. Labels are compared
        // and stored untrimmed, unlike the message lines.
        if (line.isEmpty() || seen.contains(line))
            continue;
        seen.insert(line);
        auto* item = new TKesLabelIndexItem();
        item->Text = line;
        Add(item);
    }
    return GetCount() > 0 || FMessages->GetCount() > 0;
}

QString TKesLabelIndexCollection::GetLabel(std::int64_t Number) const
{
    // Numbers start at 1. The range is checked in 64 bits before the cast to int; a number outside
    // it gives an empty text.
    if (Number < 1 || Number > GetCount())
        return QString();
    return GetItem(int(Number - 1))->Text;
}

bool TKesLabelIndexCollection::ParseLabelData(const void* Data, std::int64_t Size, QString& Rows, QString& Value,
                                              const QString& Key) const
{
    Rows.clear();
    Value.clear();
    // The header takes 10 bytes: the tag, two that must be zero and four that are not looked at.
    if (!Data || Size < 10)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(Data);
    if (std::memcmp(bytes, "LIDX", 4) != 0 || bytes[4] != 0 || bytes[5] != 0)
        return false;
    std::int64_t pos = 10;
    while (Size - pos >= 4) {
        // Held in 64 bits so that negating the smallest 32-bit number and multiplying by 4 cannot
        // overflow.
        std::int64_t count = ReadI32(bytes + pos);
        pos += 4;
        if (count == 0)
            break;
        // A positive count starts a table row, a negative one a group of values: 3 is a row of
        // three labels, -3 three values. Zero ends the block.
        const bool row = count > 0;
        // Only the low 16 bits of a row's count are used.
        count = row ? (count & 0xFFFF) : -count;
        // A group that runs past the end stops the reading; what was gathered before it is kept
        // and the result is still true.
        if (count * 4 > Size - pos)
            break;
        QStringList names;
        for (std::int64_t i = 0; i < count; ++i, pos += 4) {
            const QString label = GetLabel(ReadI32(bytes + pos));
            if (row) {
                // An unknown number adds an empty cell, so the columns after it keep their places.
                names << label;
            } else if (Key.isEmpty()) {
                Value += label + kCrLf;
            } else {
                // With a Key only the part after its equals sign is kept, and a later match
                // replaces an earlier one.
                const qsizetype equals = label.indexOf(u'=');
                if (equals >= 0 && label.left(equals).compare(Key, Qt::CaseInsensitive) == 0)
                    Value = label.mid(equals + 1).trimmed();
            }
        }
        if (row)
            Rows += names.join(u'\t') + kCrLf;
    }
    return true;
}

bool TKesLabelIndexCollection::CopyTextToClipboard(const QString& Text)
{
    TKesClipbordCollection clip;
    // An empty Text leaves the item without data, which CopyToClipboard skips, so the result is
    // then false.
    TKesClipbordItem* item = clip.AddItem(1, vcl::CF_TEXT, QStringLiteral("CF_TEXT"));
    item->SetAnsiText(Text);
    return clip.CopyToClipboard() > 0;
}
