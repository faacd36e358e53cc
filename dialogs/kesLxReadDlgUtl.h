#pragma once

// Routines of the viewer's dialog library that its dialogs share: placing a dialog over
// its owner on the monitor under the mouse cursor, the installed version as the dialogs
// show it, range checks, picture loading and the message boxes' icon strip.

#include "WinTypes.h"

#include <QString>

#include <memory>

namespace vcl {
class TBitmap;
class TCustomForm;
class TPicture;
} // namespace vcl

// Centres Form on Near (an existing, visible window; else on the work area of the
// monitor under the mouse cursor) and keeps it in that work area: with LeftTopFirst the
// left and top edges are corrected first, else last, so that the top-left corner always
// stays visible.
void KesPlaceDialog(vcl::TCustomForm* Form, win::HWND Near, bool LeftTopFirst);
// Centres Form in the work area of the monitor under the mouse cursor (the boxes that
// have no owner): the whole-pixel half of the free space on each side.
void KesCenterOnCursorMonitor(vcl::TCustomForm* Form);
// The size of the work area of the monitor nearest to the centre of Wnd (a visible
// window; else of the cursor's work area).
void KesGetWorkAreaSize(win::HWND Wnd, int& Width, int& Height);

// The display text of the version of FileName's version note, or without a file name of
// the installed suite (the machine's "Install" value); empty when there is none.
void KesInstalledVersionText(const QString& FileName, bool Raw, bool SingleLetter, QString& Text);
// "major.minor.build" as major.MM, the letters of the minor number and a suffix for the
// build ("_T" + build for 1 to 100, "_S" + build - 100 above, which also moves the minor
// number on); with Raw the three numbers follow in brackets.
void KesFormatVersionText(const QString& Version, bool Raw, bool SingleLetter, QString& Text);
// The letters of N (no I, no O): one, or with SingleLetter False as many as N needs
// (24 gives "AA"). Empty for a negative N.
void KesVersionLetters(int N, bool SingleLetter, QString& Letters);
// A display text back as "major.minor.build" (build four digits); empty when it cannot be.
void KesParseVersionText(const QString& Text, QString& Version);

// Value when 0 or 1, else 0.
int KesClampFlag(int Value);
// Value when 0 to 5, else 0.
int KesClampLevel(int Value);

// Loads FileName into Picture by its extension when the file exists; False, with an
// empty picture, on any error.
bool KesLoadPictureFile(vcl::TPicture* Picture, const QString& FileName);
// The picture of FileName as a new bitmap (24 bits per pixel with Force24Bit); null when
// it cannot be loaded.
std::unique_ptr<vcl::TBitmap> KesLoadPictureBitmap(const QString& FileName, bool Force24Bit);

// The message boxes' icons: a strip of four square cells (error, question, warning,
// information) of CellSize pixels.
std::unique_ptr<vcl::TBitmap> KesMessageIconStrip(int CellSize);
// The cell for message-box flags: 2 warning, 0 error, 1 question, 3 information; -1
// for none.
int KesMessageIconCell(win::UINT Flags);
// The cell Index of Strip as a square bitmap as high as the strip; null for -1.
std::unique_ptr<vcl::TBitmap> KesMessageIconOf(vcl::TBitmap* Strip, int Index);

// The viewer's icon of the about and contact boxes: an open book.
std::unique_ptr<vcl::TBitmap> KesViewerIcon(int Size);
