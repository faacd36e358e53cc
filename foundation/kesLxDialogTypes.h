#pragma once

// What crosses the boundary between a host program and its dialog libraries: the
// records the host passes by address, the callbacks the dialogs call back into, and the
// signature of every export. Both sides include this one header, so that a library and
// the host's binding cannot disagree on an export's arguments.
//
// The first five arguments of every dialog export are common: the host's application
// window, the window that owns the dialog, and the three fields of the language
// selection. Byte flags travel as 32-bit arguments of which the low byte counts; strings
// passed in are zero-terminated UTF-16; in/out strings are addresses of such pointers,
// made and freed only through the host's allocator.

#include "kesLxBase.h"

#include "WinTypes.h"

#include <cstdint>

// With Duplicate (its low byte) a new copy of Text on the host's heap (null for null or
// empty text); without it frees Text, a block it made earlier, and returns null.
using TLxHostStringAlloc = char16_t* (*)(const char16_t* Text, std::uint32_t Duplicate);

// One tree node as the host describes it to a dialog. The library owns the record; the
// host fills it and makes the text block, which the library releases only through the
// clear callback (or by passing the record to get-node-info again).
struct TLxDialogNodeInfo {
    void* Node = nullptr;
    void* ParentNode = nullptr;
    std::int32_t Level = -1;
    std::uint8_t Folder = 0;
    char16_t* NodeText = nullptr;
    std::int32_t AbsoluteIndex = 0;
};

using TLxTreeAccessGetNode = void* (*)(void* View, std::int32_t Index);
using TLxTreeAccessGetNodeInfo = bool (*)(void* Node, TLxDialogNodeInfo* Info);
using TLxTreeAccessClearNodeInfo = void (*)(TLxDialogNodeInfo* Info);

// The host's tree for the new-item and comment dialogs; the library only reads it.
struct TLxDialogTreeAccess {
    void* View = nullptr;
    std::intptr_t Current = 0;
    TLxTreeAccessGetNode GetNode = nullptr;
    TLxTreeAccessGetNodeInfo GetNodeInfo = nullptr;
    TLxTreeAccessClearNodeInfo ClearNodeInfo = nullptr;
    std::intptr_t Extra = 0;
};

// An id buffer is a 32-bit count followed by that many 32-bit manual ids.
struct TLxSelManualRequest {
    std::int32_t FirstLanguageCount = 0;
    std::int32_t SecondLanguageCount = 0;
    const std::int32_t* Ids = nullptr;
};

// The languages of the installed manuals and their document classes, a fixed chain.
struct TLxDLLangDocClassNode {
    std::uint32_t LanguageId = 0;
    std::uint32_t DocClasses = 0;
    const TLxDLLangDocClassNode* Next = nullptr;
};

// The rectangle of the hint balloon's export.
struct TLxDialogRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// The exports, by name. The host refuses a library whose LxUpdateVersion answers other
// than KesDialogLibraryVersion.
constexpr int KesDialogLibraryVersion = 1;

#define LX_DIALOG_COMMON win::HWND AppWnd, win::HWND Owner, win::DWORD Main, win::DWORD First, win::DWORD Second

using TLxUpdateVersionProc = int (*)();
using TLxShowHintBalloonProc = void (*)(LX_DIALOG_COMMON, const TLxDialogRect* Rect, std::int32_t Kind,
                                        std::uint8_t* Done);
using TLxShowAboutDialogProc = void (*)(LX_DIALOG_COMMON);
using TLxShowContactDialogProc = void (*)(LX_DIALOG_COMMON);
using TLxShowSelManualDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, std::uint32_t Mode,
                                                    const TLxSelManualRequest* Selection);
using TLxShowNewTreeItemDialogProc = std::uint32_t (*)(LX_DIALOG_COMMON, const TLxDialogTreeAccess* TreeAccess,
                                                       TLxHostStringAlloc Alloc, std::uint32_t Mode,
                                                       char16_t** String1, char16_t** String2);
using TLxShowMessageListDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, const char16_t* Text1, const char16_t* Text2,
                                                      const char16_t* Text3, std::uint32_t Flags);
using TLxShowAimaiDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, std::int32_t* Value);
using TLxShowDownloadProgessDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, std::uint32_t Kind, const char16_t* Model,
                                                          const char16_t* Version, const char16_t* Caption,
                                                          std::uint32_t LanguageId,
                                                          const TLxDLLangDocClassNode* DocClasses,
                                                          TLxHostStringAlloc Alloc, char16_t** ResultText,
                                                          std::uint8_t* HostState);
using TLxShowDownloadDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, std::uint32_t Mode, std::uint32_t Flag,
                                                   const std::int32_t* Ids, const TLxDLLangDocClassNode* DocClasses,
                                                   std::uint8_t* HostState);
using TLxShowCommentDialogProc = std::uint32_t (*)(LX_DIALOG_COMMON, const TLxDialogTreeAccess* TreeAccess,
                                                   TLxHostStringAlloc Alloc, std::uint32_t Mode, char16_t** String1,
                                                   char16_t** String2, char16_t** String3);
using TLxShowDelCommentDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, const char16_t* Text1, const char16_t* Text2,
                                                     std::uint32_t Mode, std::int32_t* Value);
using TLxShowImportExportDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, std::uint32_t Mode,
                                                       const std::int32_t* Ids);
using TLxShowDownloadGuideDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, std::int32_t Value, std::uint32_t Flag,
                                                        std::int32_t* Value2);
using TLxShowDblLanguageDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, TLxLanguageSelection* Selection);
using TLxShowFontDialogProc = std::uint32_t (*)(LX_DIALOG_COMMON, TLxHostStringAlloc Alloc, char16_t** FontText,
                                                std::int32_t* Value);
using TLxShowDataShareDialogProc = std::int32_t (*)(LX_DIALOG_COMMON);
using TLxShowMessagePDFDialogProc = std::int32_t (*)(LX_DIALOG_COMMON, const char16_t* Caption, const char16_t* Text,
                                                     std::uint32_t Icon, std::uint32_t Ask,
                                                     std::uint8_t* DontShowAgain);

// The illustration library's browser: on True the chosen page id is in ResultBuffer,
// at most KesIllustResultUnits - 1 characters and a zero.
constexpr int KesIllustResultUnits = 513;
using TLxShowIllustFullViewProc = std::uint32_t (*)(LX_DIALOG_COMMON, const char16_t* ManualKey,
                                                    const char16_t* IllustType, char16_t* ResultBuffer,
                                                    std::uint8_t* Flag);

#undef LX_DIALOG_COMMON
