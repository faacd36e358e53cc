#pragma once

// Clipboard data stored with a manual page ("MCFD" blocks): a set of clipboard formats
// that the reader puts on the clipboard in one go, so that program parts, labels or
// parameters can be pasted into an engineering tool.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class TKesClipbordItem : public TObject {
public:
    // Only for format 1 (text): Text in the ANSI code page with a terminating zero; an
    // empty Text leaves no data.
    void SetAnsiText(const QString& Text);

    win::BYTE Kind = 0;
    win::UINT FormatId = 0;
    QString FormatName;
    std::uint32_t DataSize = 0;
    QByteArray Data;
};

class TKesClipbordCollection;
using TKesClipbordAcceptEvent = std::function<void(TKesClipbordCollection* Sender, const QString& FormatName, bool& Accept)>;
using TKesClipbordItemEvent = std::function<void(TKesClipbordCollection* Sender, TKesClipbordItem* Item)>;

class TKesClipbordCollection : public TOstObjectCollection {
public:
    TKesClipbordCollection();
    ~TKesClipbordCollection() override;

    // Also empties the header fields.
    void Clear() override;

    // Reads a data block; True when any format was kept. Kind is the block's kind (0 when
    // refused).
    bool LoadFromData(const void* Data, std::int64_t Size, win::BYTE& Kind);
    // Puts the formats on the clipboard; the number put.
    int CopyToClipboard();
    // The trimmed value of the first "name=value" line of the text whose name is Name.
    void GetValue(const QString& Name, QString& Value) const;
    TKesClipbordItem* AddItem(win::BYTE Kind, win::UINT FormatId, const QString& FormatName);
    TKesClipbordItem* GetItem(int Index) const { return ItemAs<TKesClipbordItem>(Index); }

    // Whether Id is one of the system's predefined clipboard formats.
    static bool IsPredefinedFormat(win::UINT Id);

    win::BYTE Kind = 0;
    bool Flag = false;
    QString FirstName;
    QString SecondName;
    QString Text;

    TKesClipbordAcceptEvent OnAcceptFormat;
    TKesClipbordItemEvent OnItemAdded;

protected:
    virtual bool DoAcceptFormat(const QString& FormatName);
    virtual void DoItemAdded(TKesClipbordItem* Item);

private:
    void ClearHeader();
};

// An ANSI text of a fixed field: up to its terminating zero, never past the field.
QString KesReadFixedAnsi(const char* Field, int FieldSize);
