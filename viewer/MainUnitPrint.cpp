// The main window's hand-offs to the other programs and libraries of the suite: a page to
// the print service, a manual's illustrations to the illustration viewer, the periodic
// download guide of the dialog library, and the question whether to install a
// downloaded update, which starts the updater.

#include "MainUnit.h"

#include "LxReadDialogLibrary.h"
#include "LxReadManager.h"
#include "LxReadManual.h"
#include "OstTabCtl.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadManualFrame.h"

#include "LxDocumentClassPanel.h"

#include "LxCategoryTypeInfo.h"
#include "LxDBIndexDatabse.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "VclMenus.h"

#include "WinMessageBox.h"
#include "WinWindows.h"

#include <QScopeGuard>

namespace {

const QString kBoxCaption = QStringLiteral("Folvane Viewer");

} // namespace

// Each hook is filled only while it is still empty, so a handler assigned earlier stays in force
// and a second call changes nothing. The lambdas hold a bare this pointer, so no hook may be
// called once the window is gone.
void TKesLXReader000::BindHandOffs()
{
    if (!PrintManualPage)
        PrintManualPage = [this](TLxReadFrameCommands* Frame) {
            // The cast gives null for a null frame or a frame of another kind, and
            // RunPrintManualPage returns at once on null.
            RunPrintManualPage(dynamic_cast<TLxReadManualFrame*>(Frame));
        };
    if (!ShowIllustrations)
        ShowIllustrations = [this](TLxCategoryTypeInfo* TypeInfo, std::int32_t IllustId, bool NewTab,
                                   std::uint32_t LangId) { RunShowIllustrations(TypeInfo, IllustId, NewTab, LangId); };
    // The argument is dropped on purpose of the signature: RunOpenIllustrationView works from
    // FIllustTypeInfo, FIllustIds, FIllustLangs and FIllustLangTag, which must be set before this
    // hook is called.
    if (!OpenIllustrationView)
        OpenIllustrationView = [this](TLxCategoryTypeInfo*) { RunOpenIllustrationView(); };
    // With the first flag false the interval is not checked, so the guide opens whenever its menu
    // item is enabled.
    if (!ShowDownloadGuide)
        ShowDownloadGuide = [this] { RunShowDownloadGuide(false, false, false); };
    if (!ShowGuideDialog)
        ShowGuideDialog = [this](int Kind, std::int32_t& Interval, bool UpdatesPossible) {
            return KesShowDownloadGuideDialog(Handle(), FReadManager.get(), Kind, Interval,
                                              win::BYTE(UpdatesPossible ? 1 : 0));
        };
    if (!ShowIllustView)
        ShowIllustView = [this](const QString& ManualKey, win::BYTE& Flag, QString& PageId, const QString& Type) {
            return KesShowIllustFullView(Handle(), FReadManager.get(), ManualKey, Flag, PageId, Type);
        };
}

// ---------------------------------------------------------------------------------------
// Printing

void TKesLXReader000::RunPrintManualPage(TLxReadManualFrame* Frame)
{
    if (!FReadManager || !Frame || Frame->GetLoadedUrl().isEmpty() || !Frame->GetManual())
        return;
    TLxReadManual* manual = Frame->GetManual();
    // A manual of this media kind gets a message only and does not reach PrintPage.
    if (manual->MediaKind == 1) {
        FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.MAIN.PDFNOTPRT")),
                                     kBoxCaption, win::MB_ICONINFORMATION | win::MB_SETFOREGROUND);
        return;
    }
    TKesPrintPage page;
    page.Owner = CommandOwner(Frame);
    page.ManualKey = manual->Key;
    page.LangId = std::uint32_t(manual->LanguageId);
    page.Breadcrumb = Frame->GetBreadcrumbText();
    page.Url = Frame->GetLoadedUrl();
    page.TabCaption = Frame->TabItem ? Frame->TabItem->GetCaption() : QString();
    page.Title = manual->Title;
    // The two callbacks keep raw pointers to the frame and its manual. PrintPage calls them before
    // it returns and the request is a local, so the pointers need to stay valid only for the
    // length of this call.
    page.MakePageList = [this, Frame, manual](QString& FileName) {
        return FReadManager->WriteChapterPageList(KesManualKeyToModel(manual->Key), Frame->GetTopicsView(), FileName);
    };
    page.MakeMetafile = [Frame](QString& FileName) { return Frame->MakePageMetafile(FileName); };
    PrintPage(page);
}

void TKesLXReader000::PrintPage(const TKesPrintPage& Page)
{
    if (!FReadManager)
        return;
    // Both names must be declared before the guard below, which holds them by reference and reads
    // their final values when the method ends.
    QString pageList, metaFile;
    // Whatever happens, the files made go and the owner comes back to the front.
    const auto cleanUp = qScopeGuard([&] {
        for (const QString& file : {pageList, metaFile})
            if (!file.isEmpty())
                OstDeleteFile(file, 0);
        OstBringWindowToFront(Page.Owner);
    });
    // A name left behind by a failed callback is cleared, so the test below cannot take it for a
    // finished file. A missing callback leaves the name empty, with the same result.
    if (Page.MakePageList && !Page.MakePageList(pageList))
        pageList.clear();
    if (Page.MakeMetafile && !Page.MakeMetafile(metaFile))
        metaFile.clear();
    // Both files are needed: if either name is empty or its file is not on disk, the error message
    // is shown and no job starts.
    const bool made = !pageList.isEmpty() && OstFileExists(pageList, 0) && !metaFile.isEmpty() &&
                      OstFileExists(metaFile, 0);
    if (made) {
        FReadManager->SetFloatingWindowsEnabled(false);
        // This guard belongs to the inner block, so the floating windows are enabled again before
        // the outer guard deletes the files. The files go as soon as this method ends, so
        // KesStartPrintJob has to be done with them when it returns.
        const auto enable = qScopeGuard([this] { FReadManager->SetFloatingWindowsEnabled(true); });
        KesStartPrintJob(Handle(), FReadManager.get(), Page.ManualKey, Page.LangId, metaFile, pageList,
                         Page.Breadcrumb, Page.Url, Page.TabCaption, Page.Title);
    } else {
        FReadManager->ShowMessageBox(Page.Owner, FReadManager->GetText(QStringLiteral("READER.MAIN.ERRPRT")),
                                     kBoxCaption, win::MB_ICONWARNING | win::MB_SETFOREGROUND);
    }
}

// ---------------------------------------------------------------------------------------
// Illustrations

std::int32_t TKesLXReader000::IllustInLanguage(const QString& Type, std::uint32_t LangId) const
{
    // Zero stands for "no such illustration"; the callers compare the result with a found id or
    // test it for being above zero.
    if (!FReadManager || Type.isEmpty() || LangId == 0)
        return 0;
    return FReadManager->GetIndexDatabase()->GetIllustsTable()->GetNewIllustTypeNameID(Type, std::int32_t(LangId));
}

void TKesLXReader000::RunShowIllustrations(TLxCategoryTypeInfo* TypeInfo, std::int32_t IllustId, bool NewTab,
                                           std::uint32_t LangId)
{
    if (!FReadManager)
        return;
    // The position is read before the lookups, so the language menu opens where the pointer was on
    // entry.
    const vcl::TPoint at = MousePosition();
    FIllustTypeInfo = TypeInfo;
    FIllustNewTab = NewTab;
    // While the tag is -1, RunOpenIllustrationView does nothing. It stays so if the lookup below
    // fails, and no slot from an earlier request can be opened by mistake.
    FIllustLangTag = -1;

    std::int32_t ownLang = 0;
    QString type;
    const std::int32_t found =
        FReadManager->GetIndexDatabase()->GetIllustsTable()->GetNewIllustID(IllustId, std::int32_t(LangId), ownLang,
                                                                            type);
    // The table answers an id it does not know with itself, but with no type.
    if (found <= 0 || type.isEmpty())
        return;
    // The table names the language of the illustration asked for; the one found is in
    // the language wanted when that language has this very illustration.
    std::uint32_t foundLang = std::uint32_t(ownLang);
    // For example, id 10 is asked for and 25 is found: if the type's illustration in LangId is
    // also 25, the language becomes LangId. If the found id is 10 itself, the language reported by
    // the table already fits.
    if (LangId != 0 && found != IllustId && IllustInLanguage(type, LangId) == found)
        foundLang = LangId;
    // The slot is filled before the hook is called, because RunOpenIllustrationView reads the id
    // and language through the tag.
    const auto openSlot = [this](int Tag, std::int32_t Id, std::uint32_t Lang) {
        FIllustIds[Tag] = Id;
        FIllustLangs[Tag] = Lang;
        FIllustLangTag = Tag;
        if (OpenIllustrationView)
            OpenIllustrationView(FIllustTypeInfo);
    };

    // A language named by the caller settles the matter without a menu, unless the client frame
    // has tree kind 1 selected. With LangId 0 the selection below decides.
    if (LangId != 0 && (!frmCLIENT || frmCLIENT->GetSelectedTreeKind() != 1)) {
        openSlot(0, found, foundLang);
        return;
    }
    const TLxLanguageSelection selection = FReadManager->GetSelection();
    // Only the value 0xFFFF leads on to the choice between the First and Second languages.
    if (selection.Main != 0xFFFF) {
        openSlot(0, found, foundLang);
        return;
    }
    // Slot 0 belongs to the First language and slot 1 to the Second. If the illustration found is
    // in the Second, tag is 1, other is the First, and its counterpart goes into slot 0. A
    // language that matches neither also lands in slot 1.
    const int tag = KesSameLangId(foundLang, selection.First) ? 0 : 1;
    const std::uint32_t other = tag == 0 ? selection.Second : selection.First;
    const std::int32_t otherId = IllustInLanguage(type, other);
    if (otherId <= 0) {
        openSlot(tag, found, foundLang);
        return;
    }
    // Both slots are filled but FIllustLangTag stays -1, so leaving the menu without a choice
    // selects nothing.
    FIllustIds[tag] = found;
    FIllustLangs[tag] = foundLang;
    FIllustIds[1 - tag] = otherId;
    FIllustLangs[1 - tag] = other;
    mnuILMLANG->Caption = FReadManager->GetText(QStringLiteral("LANG.") + KesLangIdToHex(FIllustLangs[0], false));
    // Each item's Tag equals the index of the slot whose language is in its caption; the two must
    // be changed together.
    mnuILMLANG->Tag = 0;
    mnuILSLANG->Caption = FReadManager->GetText(QStringLiteral("LANG.") + KesLangIdToHex(FIllustLangs[1], false));
    mnuILSLANG->Tag = 1;
    // The item chosen goes on in mnuIllustLangClick.
    mnuILLANG->Popup(at.X, at.Y);
}

void TKesLXReader000::RunOpenIllustrationView()
{
    // The tag indexes the two-slot arrays, so anything but 0 or 1 ends here.
    if (!FReadManager || FIllustLangTag < 0 || FIllustLangTag > 1)
        return;
    const int tag = FIllustLangTag;
    QString key, type;
    FReadManager->GetIllustManual(FIllustIds[tag], key, type);
    TLxFovIOManager* io = KesGetIOManager();
    bool present = false;
    // The key comes from the index: it names a file only when it is a plain manual name.
    if (io && !key.isEmpty() && !type.isEmpty() && KesIsSafeManualName(key)) {
        const QString sub = TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-T.osql"));
        // An empty sub-path counts as absent; otherwise the test would be made on the database
        // folder itself.
        present = !sub.isEmpty() &&
                  OstFileExists(io->ResolveSharedFile(io->GetDatabaseFolder(false, 1, false, 0) + sub, true, 0), 0);
    }
    if (!present) {
        QString prefix;
        KesGetPrefixBeforeHyphen(key, prefix);
        QString text = FReadManager->GetText(QStringLiteral("READER.ILLUST.ERROR"));
        text.replace(QStringLiteral("%m"), prefix.toUpper(), Qt::CaseInsensitive);
        FReadManager->ShowMessageBox(Handle(), text, kBoxCaption, win::MB_ICONWARNING | win::MB_SETFOREGROUND);
        return;
    }
    win::BYTE flag = 1;
    QString pageId;
    bool chosen = false;
    {
        // The block ends right after the dialog, so the floating windows are enabled again before
        // a page is opened.
        FReadManager->SetFloatingWindowsEnabled(false);
        const auto enable = qScopeGuard([this] { FReadManager->SetFloatingWindowsEnabled(true); });
        chosen = ShowIllustView && ShowIllustView(key, flag, pageId, type);
    }
    if (!chosen || pageId.isEmpty())
        return;
    // The part before the first hyphen is looked up: "AB-12" gives "AB", and an id without a
    // hyphen is used whole.
    const int hyphen = int(pageId.indexOf(u'-'));
    QString manualKey;
    FReadManager->GetManualKey(hyphen < 0 ? pageId : pageId.left(hyphen), true, manualKey);

    TLxReadManualFrame* frame = GetActiveManualFrame();
    TLxReadManual* shown = frame ? frame->GetManual() : nullptr;
    TLxCategoryTypeInfo* shownType = shown ? shown->GetTypeInfo() : nullptr;
    const int typeRecords = shownType && shownType->HasManualIDs() ? shownType->GetManualIDs()->GetCount() : 0;
    // The active frame is reused only if no new tab was asked for, it already shows the same
    // manual regardless of case, and its type lists fewer than two manuals. Otherwise, or when no
    // key was found, the page goes through OpenManualInTab.
    if (!FIllustNewTab && shown && !manualKey.isEmpty() &&
        QString::localeAwareCompare(shown->Key.toLower(), manualKey.toLower()) == 0 && typeRecords < 2) {
        QString url;
        FReadManager->GetPageUrl(pageId, url);
        frame->ShowPage(shown->MediaKind, pageId, url);
        return;
    }
    TKesOpenTabRequest request;
    request.NaviId = pageId;
    request.Kind = 1;
    request.TypeInfo = FIllustTypeInfo;
    request.LangId = FIllustLangs[tag];
    // The flag starts at 1 and the dialog may change it through the reference.
    request.KeepLanguage = flag != 0;
    OpenManualInTab(request);
}

// ---------------------------------------------------------------------------------------
// The download guide

void TKesLXReader000::RunShowDownloadGuide(bool CheckInterval, bool EngineeringMode, bool HasResult)
{
    if (!FReadManager)
        return;
    // The states are refreshed first because the next test relies on the item's Enabled value.
    UpdateMenuStates();
    if (!mnuEGIDE || !mnuEGIDE->Enabled)
        return;
    int mode = 1;
    win::TDateTime last = 0;
    KesReadDownloadGuide(mode, last);
    const win::TDateTime now = Now();
    // A negative mode skips the interval check, and mode 4 suppresses the guide whenever the check
    // is asked for.
    if (CheckInterval && mode >= 0) {
        if (mode == 4)
            return;
        // Dates count in days: with mode 2 and a last showing at 100.5, the guide stays away until
        // 107.5. A mode without an interval, such as 0, gives 0 days and no waiting.
        const int days = mode == 1 ? 1 : mode == 2 ? 7 : mode == 3 ? 30 : 0;
        if (days > 0 && now < last + days)
            return;
    }
    int kind = 0;
    if (frmCLIENT && frmCLIENT->vewPRODUCT && frmCLIENT->vewPRODUCT->HasDocuments(false))
        kind = !EngineeringMode ? 1 : HasResult ? 3 : 2;
    vcl::Screen->SetCursor(vcl::crDefault);
    std::int32_t interval = mode;
    const int answer = ShowGuideDialog ? ShowGuideDialog(kind, interval, FReadManager->GetStateFlag(10)) : 0;
    // The time stored is the one read before the dialog opened, so the next interval counts from
    // its opening. It is written whatever the answer was.
    KesWriteDownloadGuide(interval, true, now);
    UpdateMenuStates();
    // The states were refreshed after the dialog, and an answer whose item is now disabled does
    // nothing.
    if (answer == 1 && mnuNEWDOWN && mnuNEWDOWN->Enabled)
        mnuNEWDOWN->Click();
    else if (answer == 2 && mnuUPDATEDOWN && mnuUPDATEDOWN->Enabled)
        mnuUPDATEDOWN->Click();
}

// ---------------------------------------------------------------------------------------
// The update prompt

int TKesLXReader000::QueryInstallUpdate(const QString& Question, bool OnlyWhenReady)
{
    // The result is 1 only after the updater has been called; every earlier exit gives 0.
    if (!FReadManager)
        return 0;
    if (OnlyWhenReady && !KesIsUpdateSetupPending())
        return 0;
    if (KesFindDataServerProgressWindow(true) != 0)
        return 0;
    TLxFovIOManager* io = KesGetIOManager();
    // The mere presence of this file stops the prompt; its content is not read here.
    if (!io || OstFileExists(io->GetTempFolder() + QStringLiteral("reboot.txt"), 0))
        return 0;
    vcl::Screen->SetCursor(vcl::crDefault);
    OstBringWindowToFront(Handle());
    if (FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(Question), kBoxCaption,
                                     win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TASKMODAL |
                                         win::MB_SETFOREGROUND) != win::IDYES)
        return 0;
    UpdateMenuStates();
    const auto access = [this](int Method, int WaitKind, bool NoWait, bool Option) {
        return WaitForSyncAccess ? WaitForSyncAccess(Method, WaitKind, NoWait, Option)
                                 : QuerySharedAccess(Method, WaitKind, NoWait, Option);
    };
    // Access is asked for only after the user has agreed, and a refusal ends the method without
    // starting the updater.
    if (!access(0, 5, FReadManager->GetStateFlag(9), FReadManager->GetStateFlag(5)))
        return 0;
    // The second request is made only for shared parameters while the data server is busy; a null
    // parameter block skips it.
    TLxFolReferParam* param = io->GetParam(0);
    if (param && param->IsShared() && KesIsDataServerBusy() && !access(0, 0, false, true))
        return 0;
    KesStartUpdater(Handle(), FReadManager->GetSelection(), true);
    return 1;
}
