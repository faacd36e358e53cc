#pragma once

// The viewer's side of its dialog libraries: a library is loaded by name from the
// viewer's folder (else from the folder of the installed viewer), accepted only when its
// interface version is 1, and kept loaded while any call into it runs. One wrapper per
// export packs the viewer's data into the export's arguments; a wrapper whose library or
// export is missing answers its default and shows nothing. The host's strings that a
// wrapper hands over are freed when it returns, whatever the dialog did.

#include "kesLxBase.h"
#include "kesLxDialogTypes.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>

class TLxDocumentTreeItem;
class TLxReadManager;

namespace vcl {
class TCustomTreeView;
}

// The library names.
inline const QString KesReadDialogLibrary = QStringLiteral("lxreadlg.so");
inline const QString KesIllustDialogLibrary = QStringLiteral("lxillust.so");
inline const QString KesWaitDialogLibrary = QStringLiteral("lxdatdlg.so");

// The library's handle (its use count raised by one), or 0 when it cannot be found or
// loaded or answers another interface version.
std::intptr_t LoadDialogLibrary(const QString& FileName);
// Lowers the use count; the library goes when it reaches zero.
void KesUnloadDialogLibrary(const QString& FileName);
// Whether a call into any dialog library runs now.
bool KesIsDialogLibraryInUse();

// The wait dialog of the wait-dialog library (lxdatdlg): waits for the shared data of
// Method, for the viewer's own check WaitKind 1 to 5 or for a share being made (6).
// With NoWait kinds 1 to 4 wait for the lock only and kind 5 goes on at once; a lock
// wait for a method whose data this environment does not share goes on at once. 1 means
// go on; 0 also when the library or its entry point is missing.
win::BYTE KesShowQueryWaitDialog(win::HWND Owner, TLxReadManager* Manager, int Method, int WaitKind, bool NoWait,
                                 bool Option);

// ---- What the dialogs call back into ----

// The viewer's string allocator: with Duplicate a new zero-terminated copy of Text (null
// for null or empty text), without it frees Text (a block made here) and answers null.
char16_t* KesHostStringAlloc(const char16_t* Text, std::uint32_t Duplicate);
// The tree callbacks over a vcl::TCustomTreeView: the node at an absolute position (null
// for a null view or a position outside the tree); a node's description with a new text
// block (the one held before is freed first), False for null; the record emptied.
void* KesTreeAccessGetNode(void* View, std::int32_t Index);
bool KesTreeAccessGetNodeInfo(void* Node, TLxDialogNodeInfo* Info);
void KesTreeAccessClearNodeInfo(TLxDialogNodeInfo* Info);
// The record a tree dialog gets: View, Current, the three callbacks and Extra.
TLxDialogTreeAccess KesMakeTreeAccess(vcl::TCustomTreeView* View, std::intptr_t Current, std::intptr_t Extra);

// ---- The wrappers of lxreadlg ----

void KesShowHintBalloon(win::HWND Owner, TLxReadManager* Manager, const TLxDialogRect& Rect, bool& Done, int Kind);
void KesShowAboutDialog(win::HWND Owner, TLxReadManager* Manager);
void KesShowContactDialog(win::HWND Owner, TLxReadManager* Manager);
// The manuals under Item (all manuals without it); not shown when there are none.
bool KesShowSelManualDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, TLxDocumentTreeItem* Item);
bool KesShowNewTreeItemDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, vcl::TCustomTreeView* View,
                              std::intptr_t Value, QString& TextB, QString& TextA);
int KesShowMessageListDialog(win::HWND Owner, TLxReadManager* Manager, const QString& Text1, const QString& Text2,
                             const QString& Text3, win::UINT Flags);
int KesShowAimaiDialog(win::HWND Owner, TLxReadManager* Manager, std::int32_t& Value);
// ResultText always takes the dialog's text (empty without one).
int KesShowDownloadProgessDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Kind, QString& ResultText,
                                 std::uint32_t LanguageId, const QString& ManualKey);
bool KesShowDownloadDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, TLxDocumentTreeItem* Item,
                           win::BYTE Flag);
bool KesShowCommentDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, QString& TextA, QString& TextB,
                          QString& TextC, std::intptr_t Node, std::intptr_t Node2, vcl::TCustomTreeView* View);
bool KesShowDelCommentDialog(win::HWND Owner, TLxReadManager* Manager, const QString& Text1, const QString& Text2,
                             win::BYTE Mode, std::int32_t& Value);
bool KesShowImportExportDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, TLxDocumentTreeItem* Item);
int KesShowDownloadGuideDialog(win::HWND Owner, TLxReadManager* Manager, std::int32_t Value, std::int32_t& Value2,
                               win::BYTE Flag);
bool KesShowDblLanguageDialog(win::HWND Owner, TLxReadManager* Manager, TLxLanguageSelection& Selection);
bool KesShowFontDialog(win::HWND Owner, TLxReadManager* Manager, QString& FontText, std::int32_t& Value);
bool KesShowDataShareDialog(win::HWND Owner, TLxReadManager* Manager);
// 2 cancel; DontShowAgain is the box's answer (False when nothing was shown).
int KesShowMessagePDFDialog(win::HWND Owner, TLxReadManager* Manager, const QString& Caption, bool& DontShowAgain,
                            bool Ask, win::UINT Icon, const QString& Text);

// The illustration browser of lxillust: on True PageId is the page chosen (at most 512
// characters are read back).
bool KesShowIllustFullView(win::HWND Owner, TLxReadManager* Manager, const QString& ManualKey, win::BYTE& Flag,
                           QString& PageId, const QString& IllustType);

// Hands a page to the print service: the job's manual is Title, its caption TabCaption.
bool KesStartPrintJob(win::HWND Owner, TLxReadManager* Manager, const QString& ManualKey, std::uint32_t LanguageId,
                      const QString& MetaFile, const QString& PageList, const QString& Breadcrumb, const QString& Url,
                      const QString& TabCaption, const QString& Title);

// The host download state that the two download dialogs read and write back.
win::BYTE& KesHostDownloadState();
