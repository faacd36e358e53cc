#pragma once

// What a manual frame makes of its page besides showing it: the bookmark thumbnail and
// the printable metafile of the visible page, the names they are saved under, and the
// word list of a search-hit highlight. The frame draws the page; these routines fit,
// name and save the picture.

#include <QString>
#include <QStringList>

namespace vcl {
class TMetafile;
}

// Text reduced to letters, digits, ".", "_" and "-": the form in which names that come
// from pages, manuals or other programs become part of a file name.
QString KesFileNamePart(const QString& Text);

// Width and height fitted into MaxWidth x MaxHeight: the width first, then the height,
// each keeping the proportion.
void KesFitSnapshotSize(int& Width, int& Height, int MaxWidth, int MaxHeight);

// The bookmark thumbnail of the page drawn into Page: the picture fitted into 800 x 600
// and again into 400 x 300, half-tone stretched to the top left of a 400 x 300 bitmap,
// saved as a bitmap file in the bookmark staging folder. Name: the file's name, a new unique id after the first 20 characters
// of CurrentPage, "-" and the first number whose file exists in neither bookmark
// folder; Path: the staging folder's file. Both empty when nothing was saved.
bool KesSaveBookmarkImage(vcl::TMetafile* Page, const QString& CurrentPage, QString& Name, QString& Path);

// The page drawn into Page as a metafile in the print folder, named after the manual
// key, the process id in hexadecimal, the time ("ddhhnnss") and the first free number.
// Empty when nothing was saved.
bool KesSavePageMetafile(vcl::TMetafile* Page, const QString& ManualKey, QString& FileName);

// The words of a search-hit highlight, in this order: Title and its form with right
// double quotation marks, the blank-separated words of Finds (a DEL inside a word stands
// for a blank), Text and its quotation-mark form when it is not Title, then Words; each
// only once, without regard to case.
void KesBuildMarkupWords(QStringList& List, const QStringList& Words, const QString& Finds, const QString& Title,
                         const QString& Text);
