/*
 * Shows the viewer's dialogs, which live in separate libraries loaded for a call and unloaded
 * after their last use. A typical wrapper gathers its data, calls one export through CallDialog
 * and turns the answer into a bool or number. Texts a dialog may change travel in HostCopies
 * slots, whose blocks both sides allocate and free through KesHostStringAlloc; tree nodes are read
 * through the callbacks of KesMakeTreeAccess. The use counts in Libraries() and the download state
 * byte are shared by all calls and carry no lock.
 */
#include "LxReadDialogLibrary.h"

#include "LxReadManager.h"

#include "LxCategoryTypeInfo.h"
#include "LxDBIndexDatabse.h"

#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "kesLxReadTreeView.h"

#include "VclComCtrls.h"
#include "VclForms.h"

#include "WinLibrary.h"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <type_traits>

namespace {

// An entry is made with one use and erased when the last use ends, so an entry in the map stands
// for a loaded library.
struct LoadedLibrary {
    std::intptr_t Handle = 0;
    std::uint32_t Uses = 0;
};

std::map<QString, LoadedLibrary>& Libraries()
{
    // Built at the first call, so it does not depend on the order in which other static objects
    // start. The key is the file name as spelled by the caller: loading and unloading must use the
    // same spelling.
    static std::map<QString, LoadedLibrary> libraries;
    return libraries;
}

// Unloads the library when the call that loaded it ends, also by an exception.
class LibraryUse {
public:
    explicit LibraryUse(const QString& FileName) : FFileName(FileName), FHandle(LoadDialogLibrary(FileName)) {}
    ~LibraryUse()
    {
        // A failed load counted no use, so there is none to give back.
        if (FHandle)
            KesUnloadDialogLibrary(FFileName);
    }
    // A copy would give the same use back twice and could unload the library under a running
    // dialog.
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;
    win::HMODULE Module() const { return reinterpret_cast<win::HMODULE>(FHandle); }

private:
    QString FFileName;
    std::intptr_t FHandle;
};

// Calls the export Name of Library with the viewer's application window, Owner and the
// manager's language selection before Arguments: the export's answer, none (nothing
// shown) when the library or the export is missing. The library is unloaded afterwards,
// also when the call raises.
template <class Proc, class... Args>
auto CallDialog(const QString& Library, const char* Name, win::HWND Owner, TLxReadManager* Manager,
                Args... Arguments)
{
    using Result = std::invoke_result_t<Proc, win::HWND, win::HWND, win::DWORD, win::DWORD, win::DWORD, Args...>;
    using Answer = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    // Keeps "could not be called" apart from an answer of 0. An export without a result answers
    // true once it has been called.
    std::optional<Answer> answer;
    LibraryUse library(Library);
    if (!library.Module())
        return answer;
    // The cast is not checked against the export: Proc must match its real parameters and calling
    // convention, or the call corrupts the stack or the arguments.
    const auto proc = reinterpret_cast<Proc>(win::GetProcAddress(library.Module(), Name));
    if (!proc)
        return answer;
    // Without a manager the dialog gets a default selection.
    const TLxLanguageSelection selection = Manager ? Manager->GetSelection() : TLxLanguageSelection{};
    if constexpr (std::is_void_v<Result>) {
        proc(vcl::Application->Handle(), Owner, selection.Main, selection.First, selection.Second, Arguments...);
        answer = true;
    } else {
        answer = proc(vcl::Application->Handle(), Owner, selection.Main, selection.First, selection.Second,
                      Arguments...);
    }
    return answer;
}

template <class Proc, class Default, class... Args>
auto CallDialogOr(Default Fallback, const char* Name, win::HWND Owner, TLxReadManager* Manager, Args... Arguments)
{
    // A missing library or export gives Fallback, which the caller cannot tell from a dialog that
    // answered the same value. With the usual 0 it reads as not confirmed.
    return CallDialog<Proc>(KesReadDialogLibrary, Name, Owner, Manager, Arguments...).value_or(Fallback);
}

// The host copies one wrapper hands to a dialog: each slot holds a block of the viewer's
// allocator, or null; whatever the slots hold when the wrapper returns is freed.
template <std::size_t N>
class HostCopies {
public:
    // A null entry in Texts makes a null slot, for a text that the dialog only returns.
    explicit HostCopies(const std::array<const QString*, N>& Texts)
    {
        for (std::size_t i = 0; i < N; ++i)
            FSlots[i] = Texts[i] ? OstAllocWideText(*Texts[i]) : nullptr;
    }
    ~HostCopies()
    {
        // Frees what the slot holds now, not what was put in: the dialog may have freed the first
        // block and stored another one through the same routine.
        for (char16_t*& slot : FSlots)
            slot = KesHostStringAlloc(slot, 0);
    }
    HostCopies(const HostCopies&) = delete;
    HostCopies& operator=(const HostCopies&) = delete;
    // Gives the slot's address, so that the dialog can replace the block; the address is good only
    // as long as this object.
    char16_t** At(std::size_t I) { return &FSlots[I]; }
    // The text a slot holds now (empty for null).
    QString Text(std::size_t I) const { return OstWideTextToStr(FSlots[I]); }

private:
    std::array<char16_t*, N> FSlots{};
};

const std::int32_t* IdBuffer(const std::unique_ptr<TLxDBRecordIDList>& Ids)
{
    // An empty list is passed on as null. The buffer belongs to Ids, which must live until the
    // dialog returns.
    return Ids && Ids->GetCount() > 0 ? Ids->GetBuffer() : nullptr;
}

// A given item decides the ids. Without an item the answer is all manuals or null, as AllWithout
// says; without a manager it is null.
std::unique_ptr<TLxDBRecordIDList> ManualIdsOf(TLxReadManager* Manager, TLxDocumentTreeItem* Item, bool AllWithout)
{
    if (!Manager)
        return nullptr;
    if (Item)
        return Manager->GetDocumentItemManualIds(Item);
    return AllWithout ? Manager->GetAllManualIds() : nullptr;
}

// The document-class chain crosses the boundary as the library reads it.
static_assert(sizeof(TLxDLLangIDDocClassesNode) == sizeof(TLxDLLangDocClassNode) &&
              offsetof(TLxDLLangIDDocClassesNode, DocClasses) == offsetof(TLxDLLangDocClassNode, DocClasses) &&
              offsetof(TLxDLLangIDDocClassesNode, Next) == offsetof(TLxDLLangDocClassNode, Next));

const TLxDLLangDocClassNode* ChainOf(const TLxDLLangIDDocClassesMgr& Classes)
{
    // The nodes are handed over in place, not copied, so Classes must outlive the call.
    return reinterpret_cast<const TLxDLLangDocClassNode*>(Classes.GetFirst());
}

TLxDBIndexManualTable* ManualTable(TLxReadManager* Manager)
{
    TLxDBIndexDatabse* index = Manager ? Manager->GetIndexDatabase() : nullptr;
    return index ? index->GetManualTable() : nullptr;
}

} // namespace

std::intptr_t LoadDialogLibrary(const QString& FileName)
{
    auto found = Libraries().find(FileName);
    // A nested request only raises the count; the version was checked when the library was first
    // loaded.
    if (found != Libraries().end() && found->second.Uses > 0) {
        ++found->second.Uses;
        return found->second.Handle;
    }
    QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(OstGetExeFileName()));
    // The program's own folder comes first. The folder of the main application is tried only when
    // the file is not there, and an empty path leaves the first folder in place.
    if (!OstFileExists(folder + FileName, 0)) {
        QString appMain;
        KesGetAppMainPath(appMain);
        if (!appMain.isEmpty())
            folder = OstIncludeTrailingBackslash(OstExtractFileDir(appMain));
    }
    const std::intptr_t handle = OstLoadLibrary(folder, FileName);
    if (handle == 0)
        return 0;
    const auto module = reinterpret_cast<win::HMODULE>(handle);
    using TUpdateVersion = int (*)();
    const auto version = reinterpret_cast<TUpdateVersion>(win::GetProcAddress(module, "LxUpdateVersion"));
    // A library without LxUpdateVersion, or with an answer other than 1, is unloaded at once and
    // not entered in the map, so a later call tries it afresh.
    if (!version || version() != 1) {
        win::FreeLibrary(module);
        return 0;
    }
    Libraries()[FileName] = LoadedLibrary{handle, 1};
    return handle;
}

void KesUnloadDialogLibrary(const QString& FileName)
{
    auto found = Libraries().find(FileName);
    // An unknown name is ignored, so a surplus call does no harm to the count.
    if (found == Libraries().end() || found->second.Uses == 0)
        return;
    // With two uses the first call goes from 2 to 1 and keeps the library; the second reaches 0,
    // frees it and erases the entry. The handle must be read before the erase, which makes the
    // iterator invalid.
    if (--found->second.Uses == 0) {
        win::FreeLibrary(reinterpret_cast<win::HMODULE>(found->second.Handle));
        Libraries().erase(found);
    }
}

bool KesIsDialogLibraryInUse()
{
    for (const auto& [name, library] : Libraries())
        if (library.Uses > 0)
            return true;
    return false;
}

// Answers 1 without a dialog when there is nothing to wait for, and 0 when the library or its
// export is missing; otherwise the dialog's own answer counts.
win::BYTE KesShowQueryWaitDialog(win::HWND Owner, TLxReadManager* Manager, int Method, int WaitKind, bool NoWait,
                                 bool Option)
{
    // For example NoWait with WaitKind 3 and Method 2 goes on as kind 0: the check below answers 1
    // unless the current parameters are shared for method 2, and only then is the dialog shown,
    // with kind 0.
    if (NoWait && WaitKind >= 1 && WaitKind <= 4)
        WaitKind = 0;
    if (NoWait && WaitKind == 5)
        return 1;
    if (WaitKind == 0 && Method != 0) {
        TLxFovIOManager* io = KesGetIOManager();
        const TLxFolReferParam* current = io ? io->GetParam(0) : nullptr;
        if (!current || !current->IsSharedFor(Method))
            return 1;
    }
    LibraryUse library(KesWaitDialogLibrary);
    if (!library.Module())
        return 0;
    using TQueryWaitDialog = int (*)(win::HWND AppWindow, win::HWND Owner, win::DWORD LangMain, win::DWORD LangFirst,
                                     win::DWORD LangSecond, int Method, int WaitKind, int Option);
    const auto dialog = reinterpret_cast<TQueryWaitDialog>(win::GetProcAddress(library.Module(), "LxQueryWaitDialog"));
    if (!dialog)
        return 0;
    const TLxLanguageSelection selection = Manager ? Manager->GetSelection() : TLxLanguageSelection{};
    const int answer = dialog(vcl::Application->Handle(), Owner, selection.Main, selection.First, selection.Second,
                              Method, WaitKind, Option ? 1 : 0);
    // Lets the windows behind the closed dialog handle their waiting messages, such as repaints,
    // before the caller goes on.
    vcl::Application->ProcessMessages();
    // Keeps the low seven bits only: an answer of 0x81 comes back as 1.
    return win::BYTE(answer & 0x7F);
}

// ---------------------------------------------------------------------------------------
// What the dialogs call back into

char16_t* KesHostStringAlloc(const char16_t* Text, std::uint32_t Duplicate)
{
    // Only the low byte of Duplicate decides: 1 copies, while 0 or 0x100 frees. An empty text is
    // copied as null, which HostCopies::Text reads back as empty. When freeing, Text must be a
    // block of this allocator, as the constness is cast away.
    if (Duplicate & 0xFF)
        return Text && *Text ? OstAllocWideText(QString::fromUtf16(Text)) : nullptr;
    return OstFreeWideText(const_cast<char16_t*>(Text));
}

void* KesTreeAccessGetNode(void* View, std::int32_t Index)
{
    // The pointer comes back as untyped, so it must be the TCustomTreeView pointer that
    // KesMakeTreeAccess stored and not one of another class.
    auto* view = static_cast<vcl::TCustomTreeView*>(View);
    // With five nodes the indexes 0 to 4 are answered and any other gives null, so a dialog can
    // walk the tree until it gets null.
    if (!view || !view->Items() || Index < 0 || Index >= view->Items()->Count())
        return nullptr;
    return view->Items()->Item(Index);
}

bool KesTreeAccessGetNodeInfo(void* Node, TLxDialogNodeInfo* Info)
{
    auto* node = static_cast<vcl::TTreeNode*>(Node);
    if (!node || !Info)
        return false;
    // Frees the text of the node read before, so that one Info can serve for a whole walk.
    // NodeText must therefore be null or a host block before the first call.
    Info->NodeText = OstFreeWideText(Info->NodeText);
    Info->Node = node;
    Info->ParentNode = node->GetParent();
    Info->Level = node->Level();
    Info->Folder = KesIsFolderNode(node) ? 1 : 0;
    Info->AbsoluteIndex = node->AbsoluteIndex();
    Info->NodeText = OstAllocWideText(node->GetText());
    return true;
}

void KesTreeAccessClearNodeInfo(TLxDialogNodeInfo* Info)
{
    if (!Info)
        return;
    Info->Node = nullptr;
    Info->ParentNode = nullptr;
    // Level 0 is a root node, so -1 marks an Info without a node.
    Info->Level = -1;
    Info->Folder = 0;
    // Ends a walk: without this call the text of the last node read would stay allocated.
    Info->NodeText = OstFreeWideText(Info->NodeText);
}

// The dialog gets the tree as a pointer and three host functions, so it needs no knowledge of the
// viewer's classes. View is not owned and must exist until the dialog returns.
TLxDialogTreeAccess KesMakeTreeAccess(vcl::TCustomTreeView* View, std::intptr_t Current, std::intptr_t Extra)
{
    TLxDialogTreeAccess access;
    access.View = View;
    access.Current = Current;
    access.GetNode = &KesTreeAccessGetNode;
    access.GetNodeInfo = &KesTreeAccessGetNodeInfo;
    access.ClearNodeInfo = &KesTreeAccessClearNodeInfo;
    access.Extra = Extra;
    return access;
}

win::BYTE& KesHostDownloadState()
{
    // One byte for the whole process. Both download dialogs get its address, so what one of them
    // writes is still there for the next.
    static win::BYTE state = 0;
    return state;
}

// ---------------------------------------------------------------------------------------
// The wrappers of lxreadlg

void KesShowHintBalloon(win::HWND Owner, TLxReadManager* Manager, const TLxDialogRect& Rect, bool& Done, int Kind)
{
    TLxDialogRect rect = Rect;
    // Starts at 0, so Done becomes False when the library or the export is missing. A byte is
    // passed because the size of bool is not fixed between compilers.
    std::uint8_t done = 0;
    CallDialog<TLxShowHintBalloonProc>(KesReadDialogLibrary, "LxShowHintBalloon", Owner, Manager,
                                       static_cast<const TLxDialogRect*>(&rect), std::int32_t(Kind), &done);
    Done = done != 0;
}

void KesShowAboutDialog(win::HWND Owner, TLxReadManager* Manager)
{
    CallDialog<TLxShowAboutDialogProc>(KesReadDialogLibrary, "LxShowAboutDialog", Owner, Manager);
}

void KesShowContactDialog(win::HWND Owner, TLxReadManager* Manager)
{
    CallDialog<TLxShowContactDialogProc>(KesReadDialogLibrary, "LxShowContactDialog", Owner, Manager);
}

bool KesShowSelManualDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, TLxDocumentTreeItem* Item)
{
    const std::unique_ptr<TLxDBRecordIDList> ids = ManualIdsOf(Manager, Item, true);
    // Ids exist only with a manager, so Manager can be used below without another check.
    if (!ids)
        return false;
    TLxSelManualRequest request;
    if (TLxReadAllManualCollection* all = Manager->GetAllManuals()) {
        request.FirstLanguageCount = all->MainCount;
        request.SecondLanguageCount = all->SecondCount;
    }
    // The request only points into ids, which must stay alive until the call returns.
    request.Ids = ids->GetBuffer();
    return (CallDialogOr<TLxShowSelManualDialogProc>(0, "LxShowSelManualDialog", Owner, Manager,
                                                     std::uint32_t(Mode),
                                                     static_cast<const TLxSelManualRequest*>(&request)) &
            0xFF) != 0;
}

bool KesShowNewTreeItemDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, vcl::TCustomTreeView* View,
                              std::intptr_t Value, QString& TextB, QString& TextA)
{
    const TLxDialogTreeAccess access = KesMakeTreeAccess(View, Value, 0);
    // Slot 0 is TextB and slot 1 TextA, the order in which the export takes them; reading back
    // must keep to it.
    HostCopies<2> copies({&TextB, &TextA});
    const bool done = (CallDialogOr<TLxShowNewTreeItemDialogProc>(
                           0u, "LxShowNewTreeItemDialog", Owner, Manager, &access, &KesHostStringAlloc,
                           std::uint32_t(Mode), copies.At(0), copies.At(1)) &
                       0xFF) != 0;
    // When the dialog is not confirmed the caller's texts stay untouched, whatever the slots hold;
    // the copies are freed on return.
    if (done) {
        TextB = copies.Text(0);
        TextA = copies.Text(1);
    }
    return done;
}

int KesShowMessageListDialog(win::HWND Owner, TLxReadManager* Manager, const QString& Text1, const QString& Text2,
                             const QString& Text3, win::UINT Flags)
{
    // The dialog only reads these texts, so it gets the strings' own buffers, which live for the
    // whole call, instead of host copies.
    return CallDialogOr<TLxShowMessageListDialogProc>(
        0, "LxShowMessageListDialog", Owner, Manager, reinterpret_cast<const char16_t*>(Text1.utf16()),
        reinterpret_cast<const char16_t*>(Text2.utf16()), reinterpret_cast<const char16_t*>(Text3.utf16()),
        std::uint32_t(Flags));
}

int KesShowAimaiDialog(win::HWND Owner, TLxReadManager* Manager, std::int32_t& Value)
{
    std::int32_t value = Value;
    // Value reads 0 while the dialog is up and stays 0 if the call raises. If the library is
    // missing, a Value of 7 is 7 again afterwards and the result is 0.
    Value = 0;
    const int result = CallDialogOr<TLxShowAimaiDialogProc>(0, "LxShowAimaiDialog", Owner, Manager, &value);
    Value = value;
    return result;
}

int KesShowDownloadProgessDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Kind, QString& ResultText,
                                 std::uint32_t LanguageId, const QString& ManualKey)
{
    ResultText.clear();
    TLxDLLangIDDocClassesMgr classes;
    QString caption, version, model;
    std::int32_t language = 0;
    if (TLxDBIndexManualTable* table = ManualTable(Manager)) {
        // Two passes: the first gives the caption, language, version and model of ManualKey, and
        // its classes are dropped; the second gives the classes that go to the dialog, and its
        // texts are dropped.
        TLxDLLangIDDocClassesMgr manual;
        table->EnumManualLangDocClass(ManualKey, &manual, caption, language, version, model);
        QString unused, unusedVersion, unusedModel;
        std::int32_t unusedLanguage = 0;
        table->EnumManualLangDocClass(QString(), &classes, unused, unusedLanguage, unusedVersion, unusedModel);
    }
    // Also covers the case of no index table, where all texts are still empty.
    if (model.isEmpty())
        model = KesManualKeyToModel(ManualKey);
    // The fourth slot starts as null and takes the text the dialog returns.
    HostCopies<4> copies({&model, &version, &caption, nullptr});
    const int result = CallDialogOr<TLxShowDownloadProgessDialogProc>(
        0, "LxShowDownloadProgessDialog", Owner, Manager, std::uint32_t(Kind),
        static_cast<const char16_t*>(*copies.At(0)), static_cast<const char16_t*>(*copies.At(1)),
        static_cast<const char16_t*>(*copies.At(2)), std::uint32_t(language != 0 ? std::uint32_t(language) : LanguageId),
        ChainOf(classes), &KesHostStringAlloc, copies.At(3), &KesHostDownloadState());
    // Taken whatever the result is; a slot still null gives an empty text.
    ResultText = copies.Text(3);
    return result;
}

bool KesShowDownloadDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, TLxDocumentTreeItem* Item,
                           win::BYTE Flag)
{
    // Without an item no ids are passed, unlike the selection and the import and export dialogs,
    // which then get all manuals.
    const std::unique_ptr<TLxDBRecordIDList> ids = ManualIdsOf(Manager, Item, false);
    TLxDLLangIDDocClassesMgr classes;
    // Only mode 0 is given document classes; in other modes the chain has not been filled.
    if (Mode == 0) {
        if (TLxDBIndexManualTable* table = ManualTable(Manager)) {
            QString caption, version, model;
            std::int32_t language = 0;
            table->EnumManualLangDocClass(QString(), &classes, caption, language, version, model);
        }
    }
    return (CallDialogOr<TLxShowDownloadDialogProc>(0, "LxShowDownloadDialog", Owner, Manager, std::uint32_t(Mode),
                                                    std::uint32_t(Flag), IdBuffer(ids), ChainOf(classes),
                                                    &KesHostDownloadState()) &
            0xFF) != 0;
}

bool KesShowCommentDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, QString& TextA, QString& TextB,
                          QString& TextC, std::intptr_t Node, std::intptr_t Node2, vcl::TCustomTreeView* View)
{
    const TLxDialogTreeAccess access = KesMakeTreeAccess(View, Node, Node2);
    // The slots run from TextC to TextA, against the order of this function's parameters. All are
    // strings, so a mix-up here or in the reading back would compile unnoticed.
    HostCopies<3> copies({&TextC, &TextB, &TextA});
    const bool done = (CallDialogOr<TLxShowCommentDialogProc>(0u, "LxShowCommentDialog", Owner, Manager, &access,
                                                              &KesHostStringAlloc, std::uint32_t(Mode), copies.At(0),
                                                              copies.At(1), copies.At(2)) &
                       0xFF) != 0;
    if (done) {
        TextC = copies.Text(0);
        TextB = copies.Text(1);
        TextA = copies.Text(2);
    }
    return done;
}

bool KesShowDelCommentDialog(win::HWND Owner, TLxReadManager* Manager, const QString& Text1, const QString& Text2,
                             win::BYTE Mode, std::int32_t& Value)
{
    HostCopies<2> copies({&Text1, &Text2});
    // The texts go in by value of the pointer, so the dialog cannot replace them. Value goes in by
    // address and can change even when the answer is False.
    return (CallDialogOr<TLxShowDelCommentDialogProc>(0, "LxShowDelCommentDialog", Owner, Manager,
                                                      static_cast<const char16_t*>(*copies.At(0)),
                                                      static_cast<const char16_t*>(*copies.At(1)),
                                                      std::uint32_t(Mode), &Value) &
            0xFF) != 0;
}

bool KesShowImportExportDialog(win::HWND Owner, TLxReadManager* Manager, win::BYTE Mode, TLxDocumentTreeItem* Item)
{
    const std::unique_ptr<TLxDBRecordIDList> ids = ManualIdsOf(Manager, Item, true);
    // The dialog opens without ids too: a missing manager or an empty list arrives there as null.
    return (CallDialogOr<TLxShowImportExportDialogProc>(0, "LxShowImportExportDialog", Owner, Manager,
                                                        std::uint32_t(Mode), IdBuffer(ids)) &
            0xFF) != 0;
}

int KesShowDownloadGuideDialog(win::HWND Owner, TLxReadManager* Manager, std::int32_t Value, std::int32_t& Value2,
                               win::BYTE Flag)
{
    // The export takes Flag before the address of Value2, the reverse of this function's
    // parameters.
    return CallDialogOr<TLxShowDownloadGuideDialogProc>(0, "LxShowDownloadGuideDialog", Owner, Manager, Value,
                                                        std::uint32_t(Flag), &Value2);
}

bool KesShowDblLanguageDialog(win::HWND Owner, TLxReadManager* Manager, TLxLanguageSelection& Selection)
{
    // The dialog writes straight into Selection. The manager's current selection still goes ahead
    // of it as the language of the dialog call.
    return (CallDialogOr<TLxShowDblLanguageDialogProc>(0, "LxShowDblLanguageDialog", Owner, Manager, &Selection) &
            0xFF) != 0;
}

bool KesShowFontDialog(win::HWND Owner, TLxReadManager* Manager, QString& FontText, std::int32_t& Value)
{
    HostCopies<1> copies({&FontText});
    const bool done = (CallDialogOr<TLxShowFontDialogProc>(0u, "LxShowFontDialog", Owner, Manager,
                                                           &KesHostStringAlloc, copies.At(0), &Value) &
                       0xFF) != 0;
    // FontText changes only on confirmation, while Value is written by the dialog directly.
    if (done)
        FontText = copies.Text(0);
    return done;
}

bool KesShowDataShareDialog(win::HWND Owner, TLxReadManager* Manager)
{
    return (CallDialogOr<TLxShowDataShareDialogProc>(0, "LxShowDataShareDialog", Owner, Manager) & 0xFF) != 0;
}

int KesShowMessagePDFDialog(win::HWND Owner, TLxReadManager* Manager, const QString& Caption, bool& DontShowAgain,
                            bool Ask, win::UINT Icon, const QString& Text)
{
    // Starts at 0, so without the dialog DontShowAgain comes back as False.
    std::uint8_t dontShow = 0;
    const int result = CallDialogOr<TLxShowMessagePDFDialogProc>(
        0, "LxShowMessagePDFDialog", Owner, Manager, reinterpret_cast<const char16_t*>(Caption.utf16()),
        reinterpret_cast<const char16_t*>(Text.utf16()), std::uint32_t(Icon), std::uint32_t(Ask ? 1 : 0), &dontShow);
    DontShowAgain = dontShow != 0;
    return result;
}

bool KesShowIllustFullView(win::HWND Owner, TLxReadManager* Manager, const QString& ManualKey, win::BYTE& Flag,
                           QString& PageId, const QString& IllustType)
{
    // Cleared first, so PageId is empty unless a page was chosen.
    PageId.clear();
    char16_t buffer[KesIllustResultUnits] = {};
    const bool chosen =
        (CallDialog<TLxShowIllustFullViewProc>(KesIllustDialogLibrary, "LxShowIllustFullView", Owner, Manager,
                                               reinterpret_cast<const char16_t*>(ManualKey.utf16()),
                                               reinterpret_cast<const char16_t*>(IllustType.utf16()),
                                               static_cast<char16_t*>(buffer), &Flag)
             .value_or(0u) &
         0xFF) != 0;
    if (chosen) {
        // A library that writes no terminating zero is read up to the buffer's end only.
        qsizetype length = 0;
        // The last unit is never read as text, so the result has at most KesIllustResultUnits - 1
        // units.
        while (length < KesIllustResultUnits - 1 && buffer[length])
            ++length;
        PageId = QString::fromUtf16(buffer, length);
    }
    return chosen;
}

bool KesStartPrintJob(win::HWND Owner, TLxReadManager* Manager, const QString& ManualKey, std::uint32_t LanguageId,
                      const QString& MetaFile, const QString& PageList, const QString& Breadcrumb, const QString& Url,
                      const QString& TabCaption, const QString& Title)
{
    const TLxLanguageSelection selection = Manager ? Manager->GetSelection() : TLxLanguageSelection{};
    // The order of the texts differs from this function's parameters: Title and TabCaption come
    // forward and MetaFile goes last. The callback leaves its arguments alone and only pumps
    // messages, so that the viewer's windows keep responding during the job.
    return ::KesStartPrintJob(Owner, selection, ManualKey, Title, TabCaption, Url, Breadcrumb, PageList, MetaFile,
                              win::DWORD(LanguageId), [](int, bool&) { OstProcessMessages(0); });
}
