// The viewer's dialog library lxreadlg: loaded by name by the viewer for one dialog at a
// time. Every export runs its dialog inside the export frame; the dialogs of later
// parts of the viewer add their exports here in the same way.

#include "AboutUnit.h"
#include "AimaiUnit.h"
#include "DlProgUnit.h"
#include "DownloadUnit.h"
#include "ContactUnit.h"
#include "DataShareUnit.h"
#include "FontsUnit.h"
#include "HintsUnit.h"
#include "KesLxDownloadGuide.h"
#include "ImpExpUnit.h"
#include "LanguageUnit.h"
#include "LxDialogExport.h"
#include "MsgLstUnit.h"
#include "PDFMsgBoxUnit.h"
#include "SelectManUnit.h"

#include "kesLxDialogTypes.h"


// The tree and comment dialogs.
#include "CommentUnit.h"
#include "DelCmtUnit.h"
#include "NewTreeItemUnit.h"

#include <memory>
#include <type_traits>

// C linkage keeps the plain function name in the symbol table, so the library can be searched by
// it, and default visibility exports the symbol even when the build hides symbols by default.
#define FOLVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Packs the arguments shared by the dialog exports into the record the export frame takes. Main,
// First and Second become the Selection in this order.
TLxDialogExportCall Call(const char* Export, win::HWND AppWnd, win::HWND Owner, win::DWORD Main, win::DWORD First,
                         win::DWORD Second)
{
    TLxDialogExportCall call;
    call.Export = Export;
    call.AppWnd = AppWnd;
    call.Owner = Owner;
    call.Selection = {Main, First, Second};
    return call;
}

// Serves dialogs that return nothing to the host. Form needs a constructor taking an owner,
// Prepare and ShowModal. With a null owner the unique_ptr alone destroys the form, also when an
// exception leaves the function.
template <class Form>
void ShowSimple(win::HWND Owner, TLxLanguageManager* Language)
{
    auto form = std::make_unique<Form>(nullptr);
    form->Prepare(Owner, Language);
    form->ShowModal();
}

} // namespace

// The leading parameters of every dialog export. Their order and types are part of the signatures
// checked by the static_asserts, so a change here must be matched by the host's types.
#define LX_COMMON win::HWND AppWnd, win::HWND Owner, win::DWORD Main, win::DWORD First, win::DWORD Second
// Picks up the parameters by the names LX_COMMON gives them, so it works only inside a function
// declared with that macro.
#define LX_CALL(Name) Call(Name, AppWnd, Owner, Main, First, Second)

// Answers without the export frame and without a window, so the host can ask for the version
// before it shows any dialog.
FOLVANE_EXPORT int LxUpdateVersion()
{
    return KesDialogLibraryVersion;
}

FOLVANE_EXPORT void LxShowHintBalloon(LX_COMMON, const TLxDialogRect* Rect, std::int32_t Kind, std::uint8_t* Done)
{
    (void)Rect;
    (void)Kind;
    // Cleared before the frame runs, so the host finds a defined 0 even if the dialog is never
    // reached.
    if (Done)
        *Done = 0;
    KesRunDialogExport(LX_CALL("LxShowHintBalloon"), [&](TLxLanguageManager* Language) {
        auto form = std::make_unique<TKesLXReaderHint>(nullptr);
        form->Prepare(Owner, Language);
        form->ShowModal();
        // The check is read after the modal loop has ended but while the form still exists; the
        // form goes with the end of the lambda.
        if (Done)
            *Done = form->IsNoAgainChecked() ? 1 : 0;
    });
}

FOLVANE_EXPORT void LxShowAboutDialog(LX_COMMON)
{
    // The lambda captures Owner by reference, which is valid because the frame is called from
    // within this function.
    KesRunDialogExport(LX_CALL("LxShowAboutDialog"),
                       [&](TLxLanguageManager* Language) { ShowSimple<TKesLXReaderAbout>(Owner, Language); });
}

FOLVANE_EXPORT void LxShowContactDialog(LX_COMMON)
{
    KesRunDialogExport(LX_CALL("LxShowContactDialog"),
                       [&](TLxLanguageManager* Language) { ShowSimple<TKesLXReaderContact>(Owner, Language); });
}

FOLVANE_EXPORT std::int32_t LxShowMessageListDialog(LX_COMMON, const char16_t* Text1, const char16_t* Text2,
                                                    const char16_t* Text3, std::uint32_t Flags)
{
    // The lambda writes to this local and the function returns it afterwards. The 0 set here is
    // what the host gets if the lambda does not run.
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowMessageListDialog"), [&](TLxLanguageManager* Language) {
        // The texts do not keep the order of the parameters: Text3 is passed before Text2.
        result = KesShowMessageList(Owner, Language, KesHostText(Text1), 6, Flags, QString(), KesHostText(Text3),
                                    KesHostText(Text2));
    });
    return result;
}

FOLVANE_EXPORT std::int32_t LxShowMessagePDFDialog(LX_COMMON, const char16_t* Caption, const char16_t* Text,
                                                   std::uint32_t Icon, std::uint32_t Ask,
                                                   std::uint8_t* DontShowAgain)
{
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowMessagePDFDialog"), [&](TLxLanguageManager* Language) {
        bool noAgain = false;
        // Only the low byte of Ask counts, so 0x100 means no and 0x101 means yes. The same mask is
        // used for the other flags that arrive as 32-bit values.
        result = KesShowMessagePDF(Owner, Language, KesHostText(Caption), noAgain, (Ask & 0xFF) != 0, Icon,
                                   KesHostText(Text));
        // Written only once the dialog has returned. Unlike Done in LxShowHintBalloon it is not
        // cleared beforehand, so the host should set a starting value.
        if (DontShowAgain)
            *DontShowAgain = noAgain ? 1 : 0;
    });
    return result;
}

// The download guide: Value the kind, Flag whether updates can be had, Value2 the
// reminder interval, read and written back.
FOLVANE_EXPORT std::int32_t LxShowDownloadGuideDialog(LX_COMMON, std::int32_t Value, std::uint32_t Flag,
                                                      std::int32_t* Value2)
{
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowDownloadGuideDialog"), [&](TLxLanguageManager* Language) {
        // Without Value2 the dialog starts from an interval of 1, and the changed interval is
        // dropped.
        int interval = Value2 ? *Value2 : 1;
        result = KesShowDownloadGuide(Owner, Language, Value, interval, (Flag & 0xFF) != 0);
        // The interval goes back whatever the dialog returned, so the result need not be tested
        // before reading it.
        if (Value2)
            *Value2 = interval;
    });
    return result;
}

FOLVANE_EXPORT std::int32_t LxShowDataShareDialog(LX_COMMON)
{
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowDataShareDialog"), [&](TLxLanguageManager* Language) {
        // The answer becomes 1 or 0. A 0 can also mean that the dialog was not run, which the host
        // cannot tell apart.
        result = KesRunDataShareDialog(Owner, Language) ? 1 : 0;
    });
    return result;
}

FOLVANE_EXPORT std::int32_t LxShowAimaiDialog(LX_COMMON, std::int32_t* Value)
{
    // The incoming value must be read before it is cleared. With 2 in Value, mode becomes 2, Value
    // becomes 0, and the dialog still starts from 2.
    const int mode = Value ? *Value : 0;
    if (Value)
        *Value = 0;
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowAimaiDialog"), [&](TLxLanguageManager* Language) {
        int change = mode;
        result = KesRunAimaiDialog(Owner, Language, change) ? 1 : 0;
        // Copied back even when the dialog returned false, so the host has to look at the result
        // to know whether the value was confirmed.
        if (Value)
            *Value = change;
    });
    return result;
}

FOLVANE_EXPORT std::uint32_t LxShowFontDialog(LX_COMMON, TLxHostStringAlloc Alloc, char16_t** FontText,
                                              std::int32_t* Value)
{
    std::uint32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowFontDialog"), [&](TLxLanguageManager* Language) {
        // Wraps the host's string pointer together with the host's allocator. Take has to come
        // before Text is used, and GiveBack is the step that returns the edited text.
        TLxHostStrings strings(Alloc, {FontText});
        strings.Take();
        int size = Value ? *Value : 0;
        // Leaving here skips both the size and GiveBack, so a cancelled dialog hands nothing back
        // and the result stays 0.
        if (!KesRunFontDialog(Owner, Language, strings.Text(0), size))
            return;
        if (Value)
            *Value = size;
        strings.GiveBack();
        result = 1;
    });
    return result;
}

// The import/export dialog: Mode 1 import, 0 export; the viewer's manual ids are not
// needed, the dialog lists the manuals itself.
FOLVANE_EXPORT std::int32_t LxShowImportExportDialog(LX_COMMON, std::uint32_t Mode, const std::int32_t* Ids)
{
    (void)Ids;
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowImportExportDialog"), [&](TLxLanguageManager* Language) {
        // The low byte must be exactly 1 for an import. A value of 2 counts as an export, unlike
        // the flags elsewhere for which any value but 0 means yes.
        result = KesRunImportExportDialog(Owner, Language, (Mode & 0xFF) == 1) ? 1 : 0;
    });
    return result;
}

FOLVANE_EXPORT std::int32_t LxShowSelManualDialog(LX_COMMON, std::uint32_t Mode, const TLxSelManualRequest* Selection)
{
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowSelManualDialog"), [&](TLxLanguageManager* Language) {
        // The mode is passed on as a number from 0 to 255, not as a yes or no. The three selection
        // numbers are given to the dialog again, besides those in the call record.
        result = KesRunSelManualDialog(Owner, Language, {Main, First, Second}, int(Mode & 0xFF), Selection, nullptr, 0)
                     ? 1
                     : 0;
    });
    return result;
}

// ---- Downloads ----

FOLVANE_EXPORT std::int32_t LxShowDownloadProgessDialog(LX_COMMON, std::uint32_t Kind, const char16_t* Model,
                                                        const char16_t* Version, const char16_t* Caption,
                                                        std::uint32_t LanguageId,
                                                        const TLxDLLangDocClassNode* DocClasses,
                                                        TLxHostStringAlloc Alloc, char16_t** ResultText,
                                                        std::uint8_t* HostState)
{
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowDownloadProgessDialog"), [&](TLxLanguageManager* Language) {
        TLxHostStrings strings(Alloc, {ResultText});
        strings.Take();
        // The text is only a result here, so whatever the host had in it is dropped before the
        // dialog starts.
        strings.Text(0).clear();
        // The state travels through a local copy: it starts from the host's byte, or from 0
        // without one, and is written back after the dialog.
        win::BYTE autoAuth = HostState ? *HostState : 0;
        bool lists = false;
        bool version = false;
        result = KesShowDownloadProgress(Owner, Language, nullptr, strings.Text(0), lists, version, autoAuth,
                                         DocClasses, LanguageId, KesHostText(Caption),
                                         KesHostText(Version), KesHostText(Model), (Kind & 0xFF) != 0);
        if (HostState)
            *HostState = autoAuth;
        // Done whatever the result is, unlike in LxShowFontDialog, so the host receives the text
        // even when the dialog reports 0.
        strings.GiveBack();
    });
    return result;
}

// The download dialog: Mode 1 new manuals, 0 updates; Flag 0 limits an update to the
// manuals of Ids (a count followed by the record ids); HostState is kept by the viewer.
FOLVANE_EXPORT std::int32_t LxShowDownloadDialog(LX_COMMON, std::uint32_t Mode, std::uint32_t Flag,
                                                 const std::int32_t* Ids, const TLxDLLangDocClassNode* DocClasses,
                                                 std::uint8_t* HostState)
{
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowDownloadDialog"), [&](TLxLanguageManager* Language) {
        // The dialog changes this copy, and the host's byte is updated after it has returned, for
        // a result of 0 as well as 1.
        win::BYTE autoAuth = HostState ? *HostState : 0;
        result = KesRunDownloadDialogExport(Owner, Language, (Mode & 0xFF) != 0, (Flag & 0xFF) != 0, Ids, DocClasses,
                                            autoAuth)
                     ? 1
                     : 0;
        if (HostState)
            *HostState = autoAuth;
    });
    return result;
}

FOLVANE_EXPORT std::int32_t LxShowDblLanguageDialog(LX_COMMON, TLxLanguageSelection* Selection)
{
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowDblLanguageDialog"), [&](TLxLanguageManager* Language) {
        // Without a selection there is nothing to start from or to fill, so the dialog is not
        // shown and the result stays 0.
        if (!Selection)
            return;
        // The dialog works on a copy. If it is cancelled, the host's selection keeps its old
        // values; if it is confirmed, the whole record is replaced at once.
        TLxLanguageSelection chosen = *Selection;
        if (!KesRunDblLanguageDialog(Owner, Language, chosen))
            return;
        *Selection = chosen;
        result = 1;
    });
    return result;
}

// Each export has the signature the host binds it with.
static_assert(std::is_same_v<decltype(&LxUpdateVersion), TLxUpdateVersionProc>);
// A lookup by name carries no types, so a wrong parameter list would only show as a broken call at
// run time. The comparison turns it into a build error; a new export needs its own line.
static_assert(std::is_same_v<decltype(&LxShowHintBalloon), TLxShowHintBalloonProc>);
static_assert(std::is_same_v<decltype(&LxShowAboutDialog), TLxShowAboutDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowContactDialog), TLxShowContactDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowMessageListDialog), TLxShowMessageListDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowMessagePDFDialog), TLxShowMessagePDFDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowDataShareDialog), TLxShowDataShareDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowDownloadGuideDialog), TLxShowDownloadGuideDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowAimaiDialog), TLxShowAimaiDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowFontDialog), TLxShowFontDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowSelManualDialog), TLxShowSelManualDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowDownloadProgessDialog), TLxShowDownloadProgessDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowDownloadDialog), TLxShowDownloadDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowImportExportDialog), TLxShowImportExportDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowDblLanguageDialog), TLxShowDblLanguageDialogProc>);

// ---- The tree and comment dialogs ----

FOLVANE_EXPORT std::uint32_t LxShowNewTreeItemDialog(LX_COMMON, const TLxDialogTreeAccess* TreeAccess,
                                                     TLxHostStringAlloc Alloc, std::uint32_t Mode, char16_t** String1,
                                                     char16_t** String2)
{
    std::uint32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowNewTreeItemDialog"), [&](TLxLanguageManager* Language) {
        // The order of the list fixes the numbers: String1 is Text(0) and String2 is Text(1).
        TLxHostStrings strings(Alloc, {String1, String2});
        strings.Take();
        // Without a TreeAccess the dialog gets a value-initialised record, so it must cope with
        // members that are empty.
        const TLxDialogTreeAccess access = TreeAccess ? *TreeAccess : TLxDialogTreeAccess{};
        // When the dialog is not confirmed, the strings are not given back and the result stays 0.
        if (!KesRunNewTreeItemDialog(Owner, Language, access, int(Mode & 0xFF), strings.Text(0), strings.Text(1)))
            return;
        strings.GiveBack();
        result = 1;
    });
    return result;
}

FOLVANE_EXPORT std::uint32_t LxShowCommentDialog(LX_COMMON, const TLxDialogTreeAccess* TreeAccess,
                                                 TLxHostStringAlloc Alloc, std::uint32_t Mode, char16_t** String1,
                                                 char16_t** String2, char16_t** String3)
{
    // Follows the same steps as LxShowNewTreeItemDialog with a third string: take the texts, run
    // the dialog on them, and give them back only when it was confirmed.
    std::uint32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowCommentDialog"), [&](TLxLanguageManager* Language) {
        TLxHostStrings strings(Alloc, {String1, String2, String3});
        strings.Take();
        const TLxDialogTreeAccess access = TreeAccess ? *TreeAccess : TLxDialogTreeAccess{};
        if (!KesRunCommentDialog(Owner, Language, access, int(Mode & 0xFF), strings.Text(0), strings.Text(1),
                                 strings.Text(2)))
            return;
        strings.GiveBack();
        result = 1;
    });
    return result;
}

FOLVANE_EXPORT std::int32_t LxShowDelCommentDialog(LX_COMMON, const char16_t* Text1, const char16_t* Text2,
                                                   std::uint32_t Mode, std::int32_t* Value)
{
    // Saved before the next step clears it, as in LxShowAimaiDialog. The 0 remains for the host if
    // the dialog is never reached.
    const int incoming = Value ? *Value : 0;
    if (Value)
        *Value = 0;
    std::int32_t result = 0;
    KesRunDialogExport(LX_CALL("LxShowDelCommentDialog"), [&](TLxLanguageManager* Language) {
        int choice = incoming;
        result = KesRunDelCommentDialog(Owner, Language, KesHostText(Text1), KesHostText(Text2), (Mode & 0xFF) != 0,
                                        choice)
                     ? 1
                     : 0;
        // The choice is handed back for either result, so a value in it does not mean that the
        // deletion was confirmed.
        if (Value)
            *Value = choice;
    });
    return result;
}

// These checks need the functions declared first, so they stand after the definitions and apart
// from the block above.
static_assert(std::is_same_v<decltype(&LxShowNewTreeItemDialog), TLxShowNewTreeItemDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowCommentDialog), TLxShowCommentDialogProc>);
static_assert(std::is_same_v<decltype(&LxShowDelCommentDialog), TLxShowDelCommentDialogProc>);
