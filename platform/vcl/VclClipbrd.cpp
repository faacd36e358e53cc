/*
 * Offers numbered clipboard formats on top of Qt's clipboard and its MIME types. What is put
 * collects in pending_ as format and bytes. Publish turns the whole collection into one QMimeData
 * for Qt, at once when no Open is in force, else at the last Close. Reading goes past pending_ and
 * asks Qt's clipboard, so data put inside an Open bracket cannot be read back before it is
 * published. Named formats have their names in a table of this process, which links their numbers
 * to their MIME types.
 */
#include "VclClipbrd.h"

#include "VclGraphics.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMimeData>

namespace vcl {

namespace {

// Registered formats travel as MIME types that carry their names, so that every program
// finds them by name whatever number its session gave.
const QString mimePrefix = QStringLiteral("application/x-folvane-clipboard-");

// A static inside a function is made on first use, so a format can be registered even while other
// globals are still being initialised.
QHash<UINT, QString>& Names()
{
    static QHash<UINT, QString> names;
    return names;
}

QString MimeOf(UINT format)
{
    if (format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT)
        return QStringLiteral("text/plain");
    if (format == CF_BITMAP || format == CF_DIB)
        return QStringLiteral("application/x-qt-image");
    const QString name = GetClipboardFormatName(format);
    return name.isEmpty() ? mimePrefix + QString::number(format) : mimePrefix + name;
}

// The reverse of MimeOf for the prefixed types. A name first met here, put by another program, is
// registered on the spot to get a number; a type without the prefix gives 0.
UINT FormatOfMime(const QString& mime)
{
    if (mime.startsWith(mimePrefix)) {
        const QString rest = mime.mid(mimePrefix.size());
        bool number = false;
        const UINT id = rest.toUInt(&number);
        return number ? id : RegisterClipboardFormat(rest);
    }
    return 0;
}

// Null without a QGuiApplication, for instance in a console program; the callers then read nothing
// and publish nothing.
QClipboard* System()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

UINT RegisterClipboardFormat(const QString& Name)
{
    if (Name.isEmpty())
        return 0;
    const UINT id = win::RegisterWindowMessage(Name);
    if (id && !Names().contains(id))
        Names().insert(id, Name);
    return id;
}

QString GetClipboardFormatName(UINT Format)
{
    return Names().value(Format);
}

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}

void TClipboard::Open()
{
    ++openCount_;
}

// Calls nest: only the Close that brings the count back to 0 publishes, and only if something was
// put or cleared. A Close without an Open is ignored.
void TClipboard::Close()
{
    if (openCount_ == 0)
        return;
    if (--openCount_ == 0 && dirty_)
        Publish();
}

void TClipboard::Clear()
{
    pending_.clear();
    dirty_ = true;
    if (openCount_ == 0)
        Publish();
}

void TClipboard::Publish()
{
    dirty_ = false;
    QClipboard* cb = System();
    if (!cb)
        return;
    auto* mime = new QMimeData();
    // UTF-16 text wins over 8-bit text in either order: it overwrites text already set, while
    // 8-bit text is taken only when there is none yet.
    for (const Item& item : pending_) {
        if (item.format == CF_UNICODETEXT) {
            QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(item.data.constData()),
                                              item.data.size() / 2);
            // The stored bytes end with a zero, which must not become part of the text, so the
            // text is cut at the first one.
            mime->setText(text.left(text.indexOf(QChar(0)) >= 0 ? text.indexOf(QChar(0)) : text.size()));
        } else if (item.format == CF_TEXT || item.format == CF_OEMTEXT) {
            if (!mime->hasText())
                mime->setText(QString::fromLocal8Bit(item.data.left(item.data.indexOf('\0') >= 0 ? item.data.indexOf('\0') : item.data.size())));
        } else if (item.format == CF_BITMAP || item.format == CF_DIB) {
            QImage image;
            image.loadFromData(item.data, "PNG");
            mime->setImageData(image);
        } else {
            mime->setData(MimeOf(item.format), item.data);
        }
    }
    // Qt takes ownership of the QMimeData, so it is not freed here.
    cb->setMimeData(mime);
}

void TClipboard::SetData(UINT Format, const QByteArray& Data)
{
    // Outside a bracket each put replaces the whole clipboard. Inside one the formats add up, and
    // a second put of the same format replaces the first.
    if (openCount_ == 0)
        pending_.clear();
    for (int i = 0; i < pending_.size(); ++i)
        if (pending_[i].format == Format) {
            pending_.removeAt(i);
            break;
        }
    pending_.append(Item{Format, Data});
    dirty_ = true;
    if (openCount_ == 0)
        Publish();
}

QByteArray TClipboard::GetData(UINT Format) const
{
    QClipboard* cb = System();
    const QMimeData* mime = cb ? cb->mimeData() : nullptr;
    if (!mime)
        return QByteArray();
    if (Format == CF_TEXT || Format == CF_OEMTEXT)
        return mime->hasText() ? mime->text().toLocal8Bit() + '\0' : QByteArray();
    if (Format == CF_UNICODETEXT) {
        if (!mime->hasText())
            return QByteArray();
        const QString text = mime->text();
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2) + QByteArray(2, '\0');
    }
    return mime->data(MimeOf(Format));
}

bool TClipboard::HasFormat(UINT Format) const
{
    QClipboard* cb = System();
    const QMimeData* mime = cb ? cb->mimeData() : nullptr;
    if (!mime)
        return false;
    if (Format == CF_TEXT || Format == CF_OEMTEXT || Format == CF_UNICODETEXT)
        return mime->hasText();
    if (Format == CF_BITMAP || Format == CF_DIB)
        return mime->hasImage();
    return mime->hasFormat(MimeOf(Format));
}

int TClipboard::FormatCount() const
{
    int n = 0;
    // Formats gives 0 only past the end, because unknown MIME types are left out of its list; that
    // ends the count.
    while (Formats(n))
        ++n;
    return n;
}

UINT TClipboard::Formats(int Index) const
{
    QClipboard* cb = System();
    const QMimeData* mime = cb ? cb->mimeData() : nullptr;
    if (!mime || Index < 0)
        return 0;
    QList<UINT> formats;
    if (mime->hasText())
        formats << CF_UNICODETEXT << CF_TEXT;
    if (mime->hasImage())
        formats << CF_BITMAP;
    for (const QString& f : mime->formats())
        if (UINT id = FormatOfMime(f))
            formats << id;
    return Index < formats.size() ? formats[Index] : 0;
}

QString TClipboard::GetAsText() const
{
    QClipboard* cb = System();
    return cb ? cb->text() : QString();
}

void TClipboard::SetAsText(const QString& Value)
{
    // Two bytes for each UTF-16 unit and two for the zero: "ab" becomes 6 bytes.
    SetData(CF_UNICODETEXT, QByteArray(reinterpret_cast<const char*>(Value.utf16()), Value.size() * 2) + QByteArray(2, '\0'));
}

bool TClipboard::GetBitmap(TBitmap* Bitmap) const
{
    QClipboard* cb = System();
    if (!cb || !Bitmap)
        return false;
    const QImage image = cb->image();
    if (image.isNull())
        return false;
    Bitmap->SetImage(image);
    return true;
}

void TClipboard::SetBitmap(TBitmap* Bitmap)
{
    if (!Bitmap)
        return;
    // CF_BITMAP data is held as PNG bytes, the form that Publish decodes.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Bitmap->Image().save(&buffer, "PNG");
    SetData(CF_BITMAP, png);
}

} // namespace vcl
