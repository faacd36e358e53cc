#pragma once

// The clipboard with the standard and the registered (named) formats.

#include "VclMessages.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vcl {

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_HDROP = 15;

// The number of a named format, the same in every program of the session (as window
// messages, from one table); 0 for an empty name.
UINT RegisterClipboardFormat(const QString& Name);
// The name of a registered format; empty for the standard ones and unknown numbers.
QString GetClipboardFormatName(UINT Format);

class TBitmap;

// The clipboard: between Open and Close, what is put collects and is published at the
// last Close; outside, every put is published at once.
class TClipboard {
public:
    void Open();
    void Close();
    // Empties the clipboard (and what is collecting).
    void Clear();
    bool HasFormat(UINT Format) const;
    int FormatCount() const;
    UINT Formats(int Index) const;

    QString GetAsText() const;
    void SetAsText(const QString& Value);
    // The bytes of a format: CF_TEXT as the text's local 8-bit bytes with a terminating
    // zero, CF_UNICODETEXT as UTF-16 with a zero, others as they were put.
    QByteArray GetData(UINT Format) const;
    void SetData(UINT Format, const QByteArray& Data);
    bool GetBitmap(TBitmap* Bitmap) const;
    void SetBitmap(TBitmap* Bitmap);

private:
    void Publish();
    int openCount_ = 0;
    bool dirty_ = false;
    struct Item {
        UINT format;
        QByteArray data;
    };
    QList<Item> pending_;
};

// The program's clipboard.
TClipboard* Clipboard();

} // namespace vcl
