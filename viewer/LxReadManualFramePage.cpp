/*
 * Turns the drawn page into image files and builds the word list for highlighting. Both save
 * routines take the same path: they check the page and the file manager, reduce the caller's text
 * to file-name characters, count up until a name is free, and let KesPrepareFilePath supply the
 * path that is written. A name is handed back only after SaveToFile has succeeded, so an empty
 * result means that nothing was saved. Nothing is kept between calls.
 */
#include "LxReadManualFramePage.h"

#include "OstIOUtl.h"
#include "kesLxFovIOManager.h"

#include "VclGraphics.h"
#include "VclMetafile.h"

#include "WinThreads.h"

#include <QDateTime>
#include <QLatin1String>

#include <memory>

namespace {

constexpr int kPageWidth = 800;
constexpr int kPageHeight = 600;
constexpr int kThumbWidth = 400;
constexpr int kThumbHeight = 300;

std::unique_ptr<vcl::TBitmap> Stretched(vcl::TGraphic* Source, int Width, int Height)
{
    // The white fill comes before the stretch, because a metafile paints only what it contains and
    // the rest must not stay undefined.
    auto bitmap = std::make_unique<vcl::TBitmap>(Width, Height);
    vcl::TCanvas* c = bitmap->GetCanvas();
    c->GetBrush()->SetColor(vcl::clWhite);
    c->FillRect(vcl::Rect(0, 0, Width, Height));
    c->StretchBltMode = vcl::HALFTONE;
    c->StretchDraw(vcl::Rect(0, 0, Width, Height), Source);
    c->FreeHandle();
    return bitmap;
}

void AddOnce(QStringList& List, const QString& Word)
{
    // The comparison ignores case, so the spelling that came first stays in the list and later
    // ones are dropped.
    if (!Word.isEmpty() && !List.contains(Word, Qt::CaseInsensitive))
        List << Word;
}

// The text with its straight double quotes as right double quotation marks.
QString Quoted(const QString& Text)
{
    QString q = Text;
    q.replace(u'"', QChar(0x201D));
    return q;
}

} // namespace

QString KesFileNamePart(const QString& Text)
{
    QString out;
    out.reserve(Text.size());
    for (const QChar c : Text)
        if (c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-')
            out += c;
    return out;
}

void KesFitSnapshotSize(int& Width, int& Height, int MaxWidth, int MaxHeight)
{
    // Only shrinks, never enlarges. 1600 x 1500 into 800 x 600 becomes 800 x 750 in the width
    // step, then 640 x 600 in the height step. Integer division can bring a side down to 0, as
    // 2000 x 1 gives 800 x 0, so callers test the result.
    if (Width > MaxWidth) {
        Height = Height * MaxWidth / Width;
        Width = MaxWidth;
    }
    if (Height > MaxHeight) {
        Width = Width * MaxHeight / Height;
        Height = MaxHeight;
    }
}

bool KesSaveBookmarkImage(vcl::TMetafile* Page, const QString& CurrentPage, QString& Name, QString& Path)
{
    Name.clear();
    Path.clear();
    TLxFovIOManager* io = KesGetIOManager();
    if (!Page || !io)
        return false;
    int w = Page->GetWidth();
    int h = Page->GetHeight();
    KesFitSnapshotSize(w, h, kPageWidth, kPageHeight);
    if (w <= 0 || h <= 0)
        return false;
    const std::unique_ptr<vcl::TBitmap> page = Stretched(Page, w, h);

    // The page id comes from the page: only its plain characters go into the name.
    const QString base =
        TLxFovIOManager::NewUniqueId(KesFileNamePart(CurrentPage.left(20))) + QLatin1Char('-');
    const QString folder = io->GetBookmarkFolder(false, true, false);
    const QString staging = io->GetBookmarkFolder(true, true, false);
    QString name;
    // A number counts as free only when neither folder holds the name, so a staged image does not
    // collide with one in the other folder.
    for (int i = 1;; ++i) {
        name = base + QString::number(i) + QStringLiteral(".bmp");
        if (!OstFileExists(folder + name, 0) && !OstFileExists(staging + name, 0))
            break;
    }
    // The second fit starts from the first result: 800 x 300 becomes 400 x 150, and the lower half
    // of the thumbnail stays white.
    int tw = w;
    int th = h;
    KesFitSnapshotSize(tw, th, kThumbWidth, kThumbHeight);
    if (tw <= 0 || th <= 0)
        return false;
    // The thumbnail is always 400 x 300: the fitted picture at its top left, white around it.
    auto thumb = std::make_unique<vcl::TBitmap>(kThumbWidth, kThumbHeight);
    {
        vcl::TCanvas* c = thumb->GetCanvas();
        c->GetBrush()->SetColor(vcl::clWhite);
        c->FillRect(vcl::Rect(0, 0, kThumbWidth, kThumbHeight));
        c->StretchBltMode = vcl::HALFTONE;
        c->StretchDraw(vcl::Rect(0, 0, tw, th), page.get());
        c->FreeHandle();
    }
    QString target;
    KesPrepareFilePath(staging + name, true, 2, target);
    if (!thumb->SaveToFile(target))
        return false;
    Name = name;
    Path = target;
    return true;
}

bool KesSavePageMetafile(vcl::TMetafile* Page, const QString& ManualKey, QString& FileName)
{
    FileName.clear();
    TLxFovIOManager* io = KesGetIOManager();
    if (!Page || !io || Page->Empty())
        return false;
    // The manual key comes from the manual's data: only its plain characters are taken.
    const QString base = KesFileNamePart(ManualKey) + QLatin1Char('_')
                         + QString::number(win::GetCurrentProcessId(), 16).toUpper() + QLatin1Char('_')
                         + QDateTime::currentDateTime().toString(QStringLiteral("ddHHmmss")) + QLatin1Char('_');
    QString folder = io->GetPrintTempFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QString target;
    // The name already holds process and second, so the number tells apart pages that one process
    // saves within the same second.
    for (int i = 1;; ++i) {
        target = folder + base + QString::number(i) + QStringLiteral(".wmf");
        if (!OstFileExists(target, 0))
            break;
    }
    QString prepared;
    KesPrepareFilePath(target, true, 2, prepared);
    if (!Page->SaveToFile(prepared))
        return false;
    FileName = prepared;
    return true;
}

void KesBuildMarkupWords(QStringList& List, const QStringList& Words, const QString& Finds, const QString& Title,
                         const QString& Text)
{
    List.clear();
    if (!Title.isEmpty()) {
        // The list is empty here, so Title needs no check; its quoted form drops out as a
        // duplicate when Title has no straight quotes.
        List << Title;
        AddOnce(List, Quoted(Title));
    }
    for (QString word : Finds.trimmed().split(u' ', Qt::SkipEmptyParts)) {
        // The DEL is replaced after the split; done earlier, the new blank would split the word.
        // "oil", DEL, "filter" stays one entry, "oil filter".
        word.replace(QChar(127), u' ');
        AddOnce(List, word.trimmed());
    }
    if (!Text.isEmpty() && Text != Title) {
        AddOnce(List, Text);
        AddOnce(List, Quoted(Text));
    }
    for (const QString& word : Words)
        AddOnce(List, word);
}
