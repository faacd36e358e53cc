#pragma once

// The message table ("message.idx") and the label table ("labels.idx") stored beside a
// manual page: the messages shown after a copy, per language and data-file extension,
// and the labels that turn a label data block ("LIDX") into tab-separated text.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class TKesMessageIndexItem : public TObject {
public:
    win::DWORD LanguageId = 0;
    QString Extension; // without a leading "."
    QString Message;
};

class TKesImpMessageIndexCollection : public TOstObjectCollection {
public:
    ~TKesImpMessageIndexCollection() override;

    TKesMessageIndexItem* GetItem(int Index) const { return ItemAs<TKesMessageIndexItem>(Index); }
    // Takes one line "<language hex> TAB <extension> TAB <message>"; False when it is not
    // such a line. A line for a language and extension already held keeps the first.
    bool ReadLine(const QString& Line);
    // The message for LanguageId and Extension, else for English, with "%s" replaced by
    // Name and "\n" by CR LF; empty without Name or entry.
    void FindMessage(win::DWORD LanguageId, const QString& Extension, QString& Message, const QString& Name) const;

private:
    const TKesMessageIndexItem* Find(win::DWORD LanguageId, const QString& Extension) const;
};

class TKesMessageIndexCollection : public TKesImpMessageIndexCollection {
public:
    bool LoadFromText(const QString& Text);
};

class TKesLabelIndexItem : public TObject {
public:
    QString Text;
};

class TKesLabelIndexCollection : public TOstObjectCollection {
public:
    TKesLabelIndexCollection();
    ~TKesLabelIndexCollection() override;

    // Clears the labels and the messages.
    void Clear() override;
    bool LoadFromText(const QString& Text);
    // Rows: one CR LF line of TAB-separated labels per table row. Value: with Key the
    // value of the property label "Key=value", else every property label as a line.
    bool ParseLabelData(const void* Data, std::int64_t Size, QString& Rows, QString& Value, const QString& Key) const;
    // Puts Text on the clipboard as text; whether it was put.
    static bool CopyTextToClipboard(const QString& Text);

    TKesLabelIndexItem* GetItem(int Index) const { return ItemAs<TKesLabelIndexItem>(Index); }
    // The label of a 1-based number; empty outside the list.
    QString GetLabel(std::int64_t Number) const;
    TKesImpMessageIndexCollection* GetMessages() const { return FMessages.get(); }

private:
    std::unique_ptr<TKesImpMessageIndexCollection> FMessages;
};
