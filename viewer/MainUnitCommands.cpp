// The main window's answers to the navigation pane, the reading toolbar and the manual
// frames: a tree click or a menu command opens its page or carries out its action, a
// toolbar button acts on the history, the shared data or a manual frame, and the
// breadcrumb sends the frame to a topic.

#include "MainUnit.h"

#include "LxReadManual.h"
#include "LxReadManualFrameCopy.h"
#include "MsgChangeUnit.h"
#include "OstTabCtl.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearchFrame.h"

#include "LxDocumentClassPanel.h"
#include "LxDocumentTreeView.h"
#include "LxTopicsTreeView.h"
#include "LxUserDataTreeView.h"
#include "OstGraphicButton.h"
#include "kesLxReadPanel.h"
#include "kesLxReadTreePanel.h"

#include "LxCategoryTypeInfo.h"
#include "OstStrUtl.h"
#include "LxCategoryTypeInfoDesktop.h"
#include "LxDocumentTreeCollection.h"
#include "LxTopicsTreeCollection.h"
#include "LxUserDataTreeCollection.h"

#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"

#include "VclGraphics.h"
#include "VclMenus.h"

#include "WinMessageBox.h"

#include <QLatin1String>
#include <QList>
#include <QScopeGuard>

#include <memory>

namespace {

// The manual part of a page id: the text before its first "-".
QString ManualPart(const QString& PageId)
{
    const int dash = int(PageId.indexOf(u'-'));
    // An id without a dash counts as the manual part as a whole: "M12-034" gives "M12", and "M12"
    // stays "M12".
    return dash < 0 ? PageId : PageId.left(dash);
}

} // namespace

// Each kind of tree fills a page request from its own sort of item, or acts on the given frame.
// Clicks that arrive while the trees are reloading are dropped, since their items may be about to
// go.
void TKesLXReader000::ClientItemClick(vcl::TObject*, TLxTreeViewTypeKind ATypeKind, TLxCustomTreeItem* ATreeItem,
                                      vcl::TObject* AManualFrame, TLxTreeItemSourceAction ASource, bool ANewTab)
{
    if (!FReadManager || FReadManager->GetTreeReloading() || !ATreeItem)
        return;
    // A folder opens nothing, except in the topics tree, where an entry with others below it can
    // have a page too.
    if (ATypeKind != mttkTOPICS && ATreeItem->IsFolder())
        return;
    // Without a hook or a page id nothing is opened and no message appears, so the cases below may
    // pass an id that turned out empty.
    auto open = [this](TKesOpenPageRequest Request) {
        if (OpenPageInTab && !Request.PageId.isEmpty())
            OpenPageInTab(Request);
    };
    auto warn = [this](const char* Key, win::UINT Icon) {
        FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QLatin1String(Key)),
                                     QStringLiteral("Folvane Viewer"), Icon | win::MB_SETFOREGROUND);
    };

    switch (ATypeKind) {
    case mttkTYPES:
    case mttkPRODUCT: {
        auto* item = dynamic_cast<TLxDocumentTreeItem*>(ATreeItem);
        // Model types and products open from level 7 items alone, and only while the item has a
        // node in the tree.
        if (!item || item->Level != 7 || !item->Node)
            break;
        TLxCategoryTypeInfo* type = item->GetTypeInfo();
        if (FReadManager->CountJoinManuals(type) <= 0)
            break;
        TLxDBRecordIDList* joined = type->GetJoinManualIDs();
        // An entry may join several manuals; the page of the first one is opened. Without a list
        // the id is 0, which ends the click.
        const std::int32_t first = joined && joined->GetCount() > 0 ? joined->GetItem(0) : 0;
        if (first <= 0)
            break;
        std::int32_t language = 0;
        QString page;
        // Fills in the language and the page id of that manual. If the page stays empty, the open
        // step does nothing.
        FReadManager->GetManualDBFile(first, language, page);
        TKesOpenPageRequest r;
        r.Caption = item->Text;
        r.PageId = page;
        r.NewTab = ANewTab;
        r.TypeInfo = type;
        r.LangId = std::uint32_t(language);
        r.CompShow = true;
        open(r);
        break;
    }
    case mttkDOCUMENTS: {
        auto* item = dynamic_cast<TLxDocumentTreeItem*>(ATreeItem);
        // A document opens from level 6, and only with a link number above 0.
        if (!item || item->Level != 6 || !item->Node || item->GetLinkNumber() <= 0)
            break;
        TKesOpenPageRequest r;
        r.Caption = item->Text;
        item->GetLinkText(r.PageId);
        r.NewTab = ANewTab;
        r.LangId = item->GetLangId();
        r.CompShow = true;
        open(r);
        break;
    }
    case mttkBOOKMARK: {
        auto* item = dynamic_cast<TLxBookmarkTreeItem*>(ATreeItem);
        if (!item)
            break;
        TKesOpenPageRequest r;
        r.Caption = item->Text;
        r.PageId = item->Id;
        r.NewTab = ANewTab;
        r.LangId = item->GetLangId();
        r.IconIndex = 5;
        open(r);
        break;
    }
    case mttkCOMMENT: {
        auto* item = dynamic_cast<TLxCommentTreeItem*>(ATreeItem);
        if (!item)
            break;
        // Without a page id the comment has nowhere to lead, so the user is told instead of being
        // left with a dead click.
        if (item->NaviId.isEmpty()) {
            warn("READER.MAIN.NOCMTDATA", win::MB_ICONWARNING);
            break;
        }
        TKesOpenPageRequest r;
        r.Caption = item->Text;
        r.PageId = item->NaviId;
        r.NewTab = ANewTab;
        r.LangId = item->GetLangId();
        r.IconIndex = 6;
        r.CommentId = item->Id;
        open(r);
        break;
    }
    case mttkCHECKLIST: {
        TLxReadSearchFrame* search = Navigation.SearchPage;
        // A check list is applied only when the search page is there and has left its welcome
        // state.
        if (!search || search->GetShowMode() == mrssWELCOME) {
            warn("READER.MAIN.CHKNONE", win::MB_ICONINFORMATION);
            break;
        }
        auto* item = dynamic_cast<TLxCheckListTreeItem*>(ATreeItem);
        if (!item)
            break;
        // Only a plain name of the check-list folder is taken.
        if (item->GetDataFileName(false).isEmpty())
            break;
        bool checked = false;
        bool applied = false;
        {
            if (FReadManager)
                KesShowChangeWait(Handle(), FReadManager.get(),
                                  FReadManager->GetText(QStringLiteral("READER.MAIN.CHKREF")));
            // The guard belongs to the inner block, so the wait window is gone, and its closing
            // handled, before the result message appears.
            const auto hide = qScopeGuard([] {
                KesHideChangeWait();
                vcl::Application->ProcessMessages();
            });
            // The two answers differ: applied says whether the list could be taken over, checked
            // whether any entry carries a check afterwards.
            applied = ApplyCheckList(item->File, checked);
        }
        // A list that checked nothing does not start the search again. Otherwise the main action
        // applies the selection mode first and then repeats the search.
        if (checked)
            vewCLIENTMainAction(this, mmamCROFINDED, QString(), QString(), 0);
        warn(applied ? "READER.MAIN.CHKLST" : "READER.MAIN.ERRCHK",
             applied ? win::MB_ICONINFORMATION : win::MB_ICONWARNING);
        break;
    }
    case mttkTOPICS: {
        auto* item = dynamic_cast<TLxTopicsTreeItem*>(ATreeItem);
        if (!item)
            break;
        const bool dbl = ASource == mtisaDBLCLICK;
        auto* frame = dynamic_cast<TLxReadFrameCommands*>(AManualFrame);
        if (ANewTab) {
            // A double click is left out, so that a click and the double click that follows it
            // cannot give two tabs.
            if (dbl)
                break;
            TKesOpenPageRequest r;
            r.Caption = item->Text;
            r.PageId = item->NaviId;
            r.NewTab = true;
            r.LangId = item->GetLangId();
            open(r);
            break;
        }
        if (!frame)
            break;
        const QString url = FReadManager->GetServerURL(item->Url);
        if (item->PdfToc == 1) {
            // A PDF topic: a double click, as Return, hands its page to the PDF reader.
            TLxReadManual* manual = frame->GetManual();
            const QString shown = manual ? manual->CurrentPage : QString();
            // The page is loaded only when the manual changes. With "M12-034" shown, a topic
            // "M12-050" is of the same manual and loads nothing here, while "M15-001" does.
            if (!dbl && ManualPart(item->NaviId).compare(ManualPart(shown), Qt::CaseInsensitive) != 0) {
                frame->ShowPage(item->PdfToc, item->NaviId, url);
                // Gives the frame up to five waits of 10 ms, 50 ms in all, to report the new page,
                // and then goes on whether it has done so or not.
                for (int i = 0; i < 5 && frame->GetCurrentNaviId() != item->NaviId; ++i)
                    OstDelayMilliseconds(10);
            }
            // Actions other than a single click go on to the PDF reader, the menu included.
            if (ASource != mtisaCLICK && frmCLIENT) {
                // The former value is kept and put back, since a caller may have switched the
                // preview off already; setting it to false would switch it on too early.
                const bool hide = frmCLIENT->HidePreviewMode;
                frmCLIENT->HidePreviewMode = true;
                frame->SetShownPage(item->TocId, item->Url);
                frmCLIENT->HidePreviewMode = hide;
                frmCLIENT->CloseBookmarkPreview();
                if (ShowPdfManual)
                    ShowPdfManual(frame);
            }
        } else if (!dbl) {
            // For an ordinary page the double click adds nothing to what a single click does.
            frame->ShowPage(item->PdfToc, item->NaviId, url);
        }
        break;
    }
    case mttkINDICES: {
        auto* item = dynamic_cast<TLxIndicesTreeItem*>(ATreeItem);
        auto* node = item ? dynamic_cast<vcl::TTreeNode*>(item->Node) : nullptr;
        // Without a node there is no view to ask for the entry, and a double click is not answered
        // here.
        if (!node || ASource == mtisaDBLCLICK)
            break;
        // A keyword of several entries lets the user choose one first; the choice comes
        // back through the index view's popup.
        auto* view = dynamic_cast<TLxIndicesTreeView*>(node->TreeView());
        TLxIndicesNaviItem* entry = view ? view->ShowNaviLinks(item, ANewTab) : nullptr;
        if (!entry || entry->NaviId.isEmpty())
            break;
        if (ANewTab) {
            TKesOpenPageRequest r;
            // An entry without a title of its own takes the keyword as the tab's caption.
            r.Caption = entry->Title.isEmpty() ? item->Text : entry->Title;
            r.PageId = entry->NaviId;
            r.NewTab = true;
            r.LangId = std::uint32_t(entry->Value);
            // Runs of blanks give no empty words: "oil  pump" becomes the two words "oil" and
            // "pump".
            r.Finds = entry->Words.split(u' ', Qt::SkipEmptyParts);
            open(r);
            break;
        }
        auto* frame = dynamic_cast<TLxReadFrameCommands*>(AManualFrame);
        if (!frame)
            break;
        // The words to mark are handed over before the page is requested, so that they are in
        // place when it loads. This needs a full manual frame; another kind of frame shows the
        // page without marks.
        if (auto* manualFrame = dynamic_cast<TLxReadManualFrame*>(AManualFrame))
            manualFrame->SetMarkup(nullptr, entry->Words, entry->Title, entry->Text, false, 0, QString(), entry->NaviId,
                                   QString());
        QString url;
        FReadManager->GetPageUrl(entry->NaviId, url);
        frame->ShowPage(0, entry->NaviId, url);
        break;
    }
    }
}

// Carries out a menu command on a tree node. Opening goes through ClientItemClick as a menu
// action, so the menu and a click in the tree follow the same rules.
void TKesLXReader000::ClientMenuClick(vcl::TObject* Sender, TLxReadClientMenus AKind, TLxTreeNode* ANode,
                                      bool ANewTab)
{
    if (!FReadManager || !ANode)
        return;
    // Null for a node that carries no document item. The commands that need the item test for it
    // themselves.
    auto* item = dynamic_cast<TLxDocumentTreeItem*>(ANode->GetNodeItem());
    switch (AKind) {
    case mrcmPROOPEN:
        if (!item)
            return;
        if (item->Level == 7) {
            // A category page takes the node's text as its caption.
            const QString text = item->Text;
            // ClientItemClick reads the caption from the item, so the node's text is lent to it
            // for this one call and the item's own text is put back straight after.
            item->Text = ANode->GetNodeText();
            ClientItemClick(Sender, mttkPRODUCT, item, nullptr, mtisaMENU, ANewTab);
            item->Text = text;
        } else {
            ClientItemClick(Sender, mttkDOCUMENTS, item, nullptr, mtisaMENU, ANewTab);
        }
        break;
    case mrcmPROILLUST:
        // The illustration in the item's own language.
        if (item && item->GetTypeInfo()->IllustID > 0 && ShowIllustrations)
            ShowIllustrations(item->GetTypeInfo(), item->GetTypeInfo()->IllustID, true, item->GetLangId());
        break;
    case mrcmPROCLR:
    case mrcmTYPCLR: {
        // The mode decides whose checks are cleared: 1 the products, 2 the model types, 3 the
        // documents. In the first two only the active tree of the group is cleared.
        TLxCustomDocumentTreeView* tree = nullptr;
        if (Navigation.SelectionMode == 1 && Navigation.Products)
            tree = Navigation.Products->GetActiveTreeView();
        else if (Navigation.SelectionMode == 2 && Navigation.Types)
            tree = Navigation.Types->GetActiveTreeView();
        else if (Navigation.SelectionMode == 3)
            tree = Navigation.Documents;
        if (tree)
            tree->UncheckAll();
        // The cleared checks take effect only when the selection mode is applied again, so that
        // comes before the repeated search.
        ApplySelectionMode();
        if (Navigation.SearchPage)
            Navigation.SearchPage->RepeatSearch(true);
        break;
    }
    case mrcmPROSAVE:
        SaveChecksAsList(ANode);
        break;
    case mrcmPROUPDATE:
    case mrcmTYPUPDATE:
    case mrcmPRODEL:
    case mrcmTYPDEL:
        RunManualsDialog(AKind, ANode);
        break;
    default:
        // The bookmark and comment items open through their trees.
        break;
    }
}

// Opens the manual chosen from the popup of an entry with several manuals. The tree item gives the
// caption and the type, the manual's id gives the page and the language.
void TKesLXReader000::vewCLIENTProductTypePopupClick(vcl::TObject*, TLxDocumentTreeItem* ANodeItem, int AManualID)
{
    if (!FReadManager || !ANodeItem)
        return;
    std::int32_t language = 0;
    QString page;
    FReadManager->GetManualDBFile(AManualID, language, page);
    if (page.isEmpty() || !OpenPageInTab)
        return;
    TKesOpenPageRequest r;
    r.Caption = ANodeItem->Text;
    r.PageId = page;
    r.TypeInfo = ANodeItem->GetTypeInfo();
    r.LangId = std::uint32_t(language);
    r.CompShow = true;
    OpenPageInTab(r);
}

// Meeting point for actions from the navigation pane and, through BindFrameCommands, from the
// manual frames. The sender decides which manual is meant; when it is not a frame, the actions
// that need one fall back on the active manual or do nothing.
void TKesLXReader000::vewCLIENTMainAction(vcl::TObject* Sender, TLxMainActionMode AMode, const QString& ANaviID,
                                          const QString& AParam, std::uint32_t ALangID)
{
    auto* frame = dynamic_cast<TLxReadFrameCommands*>(Sender);
    switch (AMode) {
    case mmamOPENPAGE:
    case mmamNEWPAGEX:
        if (OpenPageInTab && !ANaviID.isEmpty()) {
            TKesOpenPageRequest r;
            r.Caption = AParam;
            r.PageId = ANaviID;
            r.NewTab = AMode == mmamNEWPAGEX;
            r.LangId = ALangID;
            // A link followed inside a manual passes on that manual's key, so the request tells
            // where it came from.
            if (frame && frame->GetManual())
                r.ManualLink = frame->GetManual()->Key;
            OpenPageInTab(r);
        }
        break;
    case mmamBOOKMARK:
        // Takes the toolbar's own path and keeps the sender, so a frame that asked for the
        // bookmark gets it even when another tab is active.
        ButtonToolbarClick(Sender, barTOOLBAR->btnPBMA, mrtbPBMA);
        break;
    case mmamCOMMENTADD:
        ButtonToolbarClick(Sender, barTOOLBAR->btnPCMA, mrtbPCMTA);
        break;
    case mmamPAGEFIND:
        // Here the button follows the frame's find box; a click on the button works the other way
        // round, in ButtonToolbarClick.
        if (frame)
            barTOOLBAR->SetFindDown(frame->GetFindBoxShown());
        break;
    case mmamCROSSFIND:
        if (CrossFind)
            CrossFind(AParam);
        break;
    case mmamRETRYFIND:
    case mmamCROFINDED:
        ApplySelectionMode();
        // Both actions repeat the search and differ in this flag alone: true after a change of the
        // checks, false for a plain retry.
        if (Navigation.SearchPage)
            Navigation.SearchPage->RepeatSearch(AMode == mmamCROFINDED);
        break;
    case mmamPRINT:
        // Asked at each print command, because printers can come and go while the program runs.
        FPrinterAvailable = KesPrinterExists();
        if (FPrinterAvailable && PrintManualPage) {
            TLxReadFrameCommands* target = frame ? frame : (ActiveManualFrame ? ActiveManualFrame() : nullptr);
            PrintManualPage(target);
        }
        break;
    case mmamCOMMENTEDT:
        // The comment id travels in AParam, and the number is the kind EditComment expects: 1
        // edit, 2 already edited, 3 delete.
        EditComment(Sender, 1, ANaviID, AParam);
        break;
    case mmamCOMMENTEDTED:
        EditComment(Sender, 2, ANaviID, AParam);
        break;
    case mmamCOMMENTDEL:
        EditComment(Sender, 3, ANaviID, AParam);
        break;
    case mmamCMTBUNCHDEL: {
        QString manual;
        KesGetPrefixBeforeHyphen(ANaviID, manual);
        QString title = AParam;
        // AParam holds the address and the title with a tab between them. Fetching the address
        // cuts it off the front, so "p1.htm", a tab and "Engine" leave "Engine" as the title.
        const QString address = OstFetchToken(title, QStringLiteral("\t"));
        DeleteManualComments(Sender, manual, title, address);
        break;
    }
    case mmamALLCMTDELETE:
        DeleteAllComments();
        break;
    default:
        break;
    }
    // Reached by each action above, the unknown ones included, since none of them returns early.
    if (UpdateCommandState)
        UpdateCommandState(false);
}

void TKesLXReader000::vewCLIENTToolbarUpdate(vcl::TObject*)
{
    if (UpdateCommandState)
        UpdateCommandState(false);
}

// Commands that need no manual are dealt with in the first switch and return there. The rest fall
// through to the frame, which is looked up once for all of them.
void TKesLXReader000::ButtonToolbarClick(vcl::TObject* Sender, TOstGraphicButton*, TLxReadToolbatButtons AKind)
{
    if (!FReadManager)
        return;
    auto shareBox = [this](const char* Key, win::UINT Icon) {
        QString text = FReadManager->GetText(QLatin1String(Key));
        // Some of the texts have a place for the share's path. It is filled in here, or left empty
        // when there is no manager or parameter, so the user never sees the bare placeholder.
        if (text.contains(QLatin1String("%s"), Qt::CaseInsensitive)) {
            TLxFolReferParam* param = KesGetIOManager() ? KesGetIOManager()->GetParam(0) : nullptr;
            text.replace(QLatin1String("%s"), param ? param->GetPath() : QString(), Qt::CaseInsensitive);
        }
        FReadManager->ShowMessageBox(Handle(), text, QStringLiteral("Folvane Viewer"),
                                     Icon | win::MB_TOPMOST | win::MB_SETFOREGROUND);
    };
    switch (AKind) {
    case mrtbPBAK:
        FReadManager->GetHistory()->GoBack();
        return;
    case mrtbPFWD:
        FReadManager->GetHistory()->GoForward();
        return;
    case mrtbCLST: {
        if (!frmCLIENT)
            return;
        TLxCustomDocumentTreeView* tree = nullptr;
        // The page open in the navigation pane decides whose checks are saved. The bookmark and
        // comment pages have none, so the button does nothing there.
        switch (frmCLIENT->pnlSELECT->GetSelect()) {
        case mptsPRODUCT: tree = frmCLIENT->vewPRODUCT->GetActiveTreeView(); break;
        case mptsTYPES: tree = frmCLIENT->vewTYPES->GetActiveTreeView(); break;
        case mptsDOCUMENTS: tree = frmCLIENT->vewDOCUMENTS; break;
        default: return;
        }
        if (!tree || tree->Items()->Count() == 0)
            return;
        // The selected node's text becomes the name offered for the list, so the first node is
        // selected if none is.
        if (!tree->GetSelected())
            tree->SetSelected(tree->Items()->Item(0));
        ClientMenuClick(Sender, mrcmPROSAVE, dynamic_cast<TLxTreeNode*>(tree->GetSelected()), false);
        return;
    }
    case mrtbPILT: {
        if (!frmCLIENT || !ShowIllustrations)
            return;
        int language = 0;
        // Returns the manual of the selected entry and fills in its language; 0 or less means that
        // there is none.
        const int manual = frmCLIENT->GetSelectedManual(language);
        if (manual > 0)
            ShowIllustrations(nullptr, manual, false, std::uint32_t(language));
        return;
    }
    case mrtbSYNC: {
        // The network state is asked first. States 0 to 2 end the command with a message, and
        // other values go on to the read manager's own state.
        switch (KesQueryDataShareNetState()) {
        case 0:
            shareBox("READDLG.DATSHA.MSGBOX10", win::MB_ICONWARNING);
            return;
        case 1:
            shareBox("READDLG.DATSHA.MSGBOX15", win::MB_ICONINFORMATION);
            return;
        case 2:
            shareBox("READDLG.DATSHA.MSGBOX09", win::MB_ICONINFORMATION);
            return;
        default:
            break;
        }
        // A share the read manager knows to be unusable says why and goes no further.
        UpdateMenuStates();
        // These codes are numbered differently from the ones above: 1 here gives the warning that
        // 0 gives there, 3 the notice that 1 gives there, and only 2 means the same in both.
        switch (FReadManager->GetDataShareState()) {
        case 1:
            shareBox("READDLG.DATSHA.MSGBOX10", win::MB_ICONWARNING);
            return;
        case 2:
            shareBox("READDLG.DATSHA.MSGBOX09", win::MB_ICONINFORMATION);
            return;
        case 3:
            shareBox("READDLG.DATSHA.MSGBOX15", win::MB_ICONINFORMATION);
            return;
        default:
            break;
        }
        // The service hears the main language before the synchronisation check.
        SendMainLanguageToDataShare();
        if (WaitForSyncAccess)
            WaitForSyncAccess(11, 1, FReadManager->GetStateFlag(3), false);
        return;
    }
    default:
        break;
    }

    // A frame that sent the command itself comes first, then the active manual. Without either,
    // the remaining commands do nothing.
    TLxReadFrameCommands* frame = dynamic_cast<TLxReadFrameCommands*>(Sender);
    if (!frame && ActiveManualFrame)
        frame = ActiveManualFrame();
    if (!frame)
        return;
    switch (AKind) {
    case mrtbPPRV:
    case mrtbPNXT:
        // Both page buttons share this call, and the second argument is true for the next page.
        frame->StepPage(false, AKind == mrtbPNXT, true);
        break;
    case mrtbPBMA:
        if (AddBookmark)
            AddBookmark(frame);
        break;
    case mrtbPCMTA:
        if (AddComment)
            AddComment(frame);
        break;
    case mrtbPCMTS:
        // The button has changed its state by the time this runs, so the frame is simply set to
        // what the toolbar shows.
        frame->SetMemosVisible(barTOOLBAR->IsCommentsShown());
        break;
    case mrtbPFND:
        frame->SetFindBoxShown(barTOOLBAR->IsFindShown());
        break;
    default:
        break;
    }
}

void TKesLXReader000::barTOOLBARBreadcrumb(vcl::TObject*, const QString& ANaviID)
{
    if (!FReadManager || ANaviID.isEmpty() || !ActiveManualFrame)
        return;
    TLxReadFrameCommands* frame = ActiveManualFrame();
    if (!frame)
        return;
    const int slash = int(ANaviID.indexOf(u'\\'));
    // The part before the first backslash is the target: "120\M12-034" gives "120". An id without
    // a backslash is used whole.
    const QString contents = slash < 0 ? ANaviID : ANaviID.left(slash);
    TLxReadManual* manual = frame->GetManual();
    const win::BYTE kind = manual ? manual->MediaKind : 0;
    // For kind 1 the target is a number in the table of contents and the PDF reader shows the
    // page; for other kinds it is a page id that the frame loads itself.
    if (kind == 1) {
        const bool hide = frmCLIENT ? frmCLIENT->HidePreviewMode : false;
        if (frmCLIENT)
            frmCLIENT->HidePreviewMode = true;
        bool ok = false;
        const int toc = contents.toInt(&ok);
        // A target that is no number becomes entry 0. The whole id goes along as well.
        frame->SetShownPage(ok ? toc : 0, ANaviID);
        if (frmCLIENT) {
            // The preview mode goes back to what it was before the jump, not simply to off, as in
            // the PDF topics above.
            frmCLIENT->HidePreviewMode = hide;
            frmCLIENT->CloseBookmarkPreview();
        }
        if (ShowPdfManual)
            ShowPdfManual(frame);
        return;
    }
    QString url;
    FReadManager->GetPageUrl(contents, url);
    frame->ShowPage(kind, contents, url);
}

// Connects a new frame's events to this window. The handlers keep a plain pointer to the window,
// so the frame must not raise them after the window is gone.
void TKesLXReader000::BindFrameCommands(TLxReadManualFrame* Frame)
{
    if (!Frame)
        return;
    Frame->OnUpdateToolbar = [this](vcl::TObject* Sender) {
        // A sender that is not a manual frame reaches the toolbar as null.
        barTOOLBAR->UpdateFor(dynamic_cast<TLxReadManualFrame*>(Sender));
    };
    Frame->OnMainAction = [this](vcl::TObject* Sender, TLxMainActionMode Mode, const QString& NaviId,
                                 const QString& Param, std::uint32_t LangId) {
        vewCLIENTMainAction(Sender, Mode, NaviId, Param, LangId);
    };
    Frame->OnItemClick = [this](vcl::TObject* Sender, TLxTreeViewTypeKind Kind, TLxCustomTreeItem* Item,
                                vcl::TObject* ManualFrame, TLxTreeItemSourceAction Source, bool NewTab) {
        ClientItemClick(Sender, Kind, Item, ManualFrame, Source, NewTab);
    };
    Frame->OnUpdateStatus = [this](vcl::TObject* Sender) { UpdateStatusBar(Sender); };
    Frame->OnChangeComment = [this](vcl::TObject* Sender, const QString& CommentId, const TLxMemoPlacement& Coords) {
        SyncCommentMemos(Sender, CommentId, Coords);
    };
    Frame->OnQueryMemoManual = [this](vcl::TObject* Sender, const QString& ManualNo, bool& Exists) {
        HasCommentItem(Sender, ManualNo, Exists);
    };
    Frame->CopyLabel = [this](const QString& Manual, const QString& Folder, const QString& FileName) {
        QString help;
        // The help text is filled in by the copy itself and shown only when the copy reports
        // success.
        if (KesCopyManualLabel(FReadManager.get(), Handle(), Manual, Folder, FileName, help))
            KesShowCopyHelp(FReadManager.get(), Handle(), help);
    };
    Frame->CopyMessage = [this](const QString& Manual, const QString& Folder, const QString& FileName) {
        QString help;
        if (KesCopyManualMessage(FReadManager.get(), Handle(), Manual, Folder, FileName, help))
            KesShowCopyHelp(FReadManager.get(), Handle(), help);
    };
}

// Brings the toolbar and the left bar in line with the tab now in front. A null frame means that
// no manual is shown, as on the search page.
void TKesLXReader000::ShowFrameInToolbar(TLxReadManualFrame* Frame)
{
    if (!barTOOLBAR)
        return;
    const bool searchShown = Navigation.SearchPage && Navigation.SearchPage->GetShowMode() != mrssWELCOME;
    // Reading counts as active with at least one tab open, or when the search page has left its
    // welcome state.
    barTOOLBAR->ReadingActive = (tabPAGE && tabPAGE->GetTabs()->Count() > 0) || searchShown;
    barTOOLBAR->SearchShown = searchShown;
    barTOOLBAR->SetFrame(Frame);
    barTOOLBAR->SetDisplayMode(Frame ? 1 : 0);
    if (Frame) {
        // Find box and zoom belong to each frame, so their values are read again from the one now
        // shown; otherwise the toolbar would keep those of the previous tab.
        barTOOLBAR->SetFindDown(Frame->GetFindBoxShown());
        barTOOLBAR->SetZoomEnabled(Frame->IsZoomAllowed());
        barTOOLBAR->SetZoomPercent(Frame->GetZoom());
    }
    barTOOLBAR->UpdateFor(nullptr);
    // The second row shows the contents of a manual tab, else the check lists.
    PlaceSideButtons(Frame != nullptr);
}

// Answers commands given by number: 1 refreshes the command state and moves the focus, 2 closes
// the tabs, 3 sets the zoom to Value, 4 zooms in a step and 5 zooms out a step. Other numbers are
// ignored.
void TKesLXReader000::DoReaderCommand(win::WPARAM Command, win::LPARAM Value)
{
    if (Command == 1) {
        if (UpdateCommandState)
            UpdateCommandState(false);
        MoveFocus(nullptr, false, true);
        return;
    }
    if (Command == 2) {
        // Ctrl+F4: the manual tabs go, after the question.
        MenuTabsDelete(this);
        return;
    }
    if (Command < 3 || Command > 5)
        return;
    TLxReadManualFrame* frame = GetActiveManualFrame();
    if (!frame) {
        // The search page zooms its hits while it shows them.
        if (!FSearchFrame || FSearchFrame->GetShowMode() != mrssNEXTFIND)
            return;
        const int zoom = FSearchFrame->GetZoomScale();
        // Command 3 takes Value as it is. The steps start from the present zoom, upwards for 4 and
        // downwards for 5.
        FSearchFrame->SetZoomScale(Command == 3 ? int(Value) : KesStepZoomPercent(zoom, Command == 4));
        // Read back from the search page instead of reusing the requested number, so the toolbar
        // shows the zoom that is really in force.
        barTOOLBAR->SetZoomPercent(FSearchFrame->GetZoomScale());
        return;
    }
    if (Command == 3) {
        // A zoom set to a given value depends on this test; the steps below go through without it.
        if (KesIsFocusEnabled())
            frame->SetZoom(int(Value), mwbdpMIDDLE);
    } else {
        frame->StepZoom(frame->GetZoom(), Command == 4 ? 1 : -1);
    }
    barTOOLBAR->SetZoomPercent(frame->GetZoom());
}

// ---------------------------------------------------------------------------------------
// The left bar

namespace {

// Serves both as the side of a button and as the height of one row in its picture, so the two
// always agree.
constexpr int kSideButtonSize = 32;
// The magenta key colour: pixels of this colour are treated as transparent by the buttons. Red and
// blue are equal in it, so it reads the same in either byte order.
constexpr vcl::TColor kSideKeyColor = vcl::TColor(0xFF00FF);

enum SideGlyph { sgMenu, sgPrint, sgProducts, sgContents, sgCheckLists };

// Draws one glyph in the row that starts at Top, with offsets counted from the middle of the row.
// For the row at 64 the middle lies at 16, 80.
void DrawSideGlyph(vcl::TCanvas* C, int G, int Top, vcl::TColor Ink)
{
    const int cx = kSideButtonSize / 2;
    const int cy = Top + kSideButtonSize / 2;
    C->GetPen()->SetColor(Ink);
    C->GetPen()->SetWidth(1);
    C->GetBrush()->SetColor(Ink);
    C->GetBrush()->SetStyle(vcl::bsSolid);
    // Takes left and right edges but a height, not a lower edge. In the row at 0, bar(-8, -6, 8,
    // 2) fills x from 8 to 24 and y from 10 to 12.
    auto bar = [&](int Left, int Y, int Right, int Height) {
        C->FillRect(vcl::Rect(cx + Left, cy + Y, cx + Right, cy + Y + Height));
    };
    switch (G) {
    case sgMenu:
        for (int y : {-6, -1, 4})
            bar(-8, y, 8, 2);
        break;
    case sgPrint:
        // The two sheets are outlines, so the brush is clear while they are drawn. It is made
        // solid again before the printer's body is filled between them.
        C->GetBrush()->SetStyle(vcl::bsClear);
        C->Rectangle(cx - 5, cy - 9, cx + 5, cy - 3);
        C->Rectangle(cx - 5, cy + 3, cx + 5, cy + 9);
        C->GetBrush()->SetStyle(vcl::bsSolid);
        bar(-9, -3, 9, 7);
        break;
    case sgProducts:
        // A small tree: the root box, the trunk below it, and two branches that each end in a box.
        bar(-8, -8, -2, 5);
        bar(-4, -3, -3, 8);
        bar(-3, 0, 3, 1);
        bar(3, -2, 9, 5);
        bar(-3, 4, 3, 1);
        bar(3, 3, 9, 5);
        break;
    case sgContents:
        // Three lines of a list, each a short mark followed by a long bar, 5 pixels apart.
        for (int y : {-7, -2, 3}) {
            bar(-8, y, -5, 3);
            bar(-3, y, 8, 3);
        }
        break;
    case sgCheckLists:
        C->GetBrush()->SetStyle(vcl::bsClear);
        C->Rectangle(cx - 8, cy - 8, cx + 8, cy + 8);
        // The tick is drawn with a pen of 2 pixels so that it stands out from the thin frame
        // around it.
        C->GetPen()->SetWidth(2);
        C->MoveTo(cx - 4, cy);
        C->LineTo(cx - 1, cy + 4);
        C->LineTo(cx + 5, cy - 4);
        break;
    default:
        break;
    }
    // The pen and the brush are left as the start of this function sets them, so the next drawing
    // on this canvas does not inherit the thick pen or the clear brush.
    C->GetPen()->SetWidth(1);
    C->GetBrush()->SetStyle(vcl::bsSolid);
}

// A side button's picture: its six state rows (see MakeButtonStatePicture) with glyph G.
std::unique_ptr<StateRowsPicture> SideButtonPicture(int G)
{
    // Entry n here and entry n of the faces below belong to the same state row, so the two lists
    // must keep one order. An ink equal to the key colour would make the glyph vanish.
    const TButtonRowColors inks = {vcl::TColor(0xC8C8C8), vcl::TColor(0x5A5A5A), vcl::TColor(0xFFFFFF),
                                   vcl::TColor(0xFFFFFF), vcl::TColor(0xFFFFFF), vcl::TColor(0xB0B0B0)};
    // The first two rows have the key colour as their face, so in those states only the glyph
    // shows on the bar.
    const TButtonRowColors faces = {kSideKeyColor, kSideKeyColor, vcl::TColor(0x1E1E1E),
                                    vcl::TColor(0x505050), vcl::TColor(0x363636), vcl::TColor(0x181818)};
    return MakeButtonStatePicture(kSideButtonSize, kSideButtonSize, kSideKeyColor, faces, inks,
                                  [G](vcl::TCanvas* c, int Top, vcl::TColor Ink) { DrawSideGlyph(c, G, Top, Ink); });
}

} // namespace

// Creates the left bar's buttons and the language menu of the illustrations, and then places the
// buttons. The window is given as the owner of each button, so none is deleted here.
void TKesLXReader000::BuildSideButtons()
{
    pnlLEFT->Padding()->SetBounds(2, 4, 2, 4);
    auto make = [this](const char* Name, int Glyph, bool AutoDown) {
        auto* b = new TOstGraphicButton(this);
        b->SetName(QLatin1String(Name));
        b->SetParent(pnlLEFT);
        b->SetBounds(2, 4, kSideButtonSize, kSideButtonSize);
        b->SetAutoDetect(true);
        b->SetAutoDown(AutoDown);
        b->SetShowHint(true);
        b->SetTransparent(true);
        b->SetTransparentColor(kSideKeyColor);
        b->SetPictureAlignment(vcl::taCenter);
        const std::unique_ptr<StateRowsPicture> picture = SideButtonPicture(Glyph);
        b->GetPicture()->SetGraphic(picture.get());
        return b;
    };
    btnMENU = make("btnMENU", sgMenu, false);
    btnPLOT = make("btnPLOT", sgPrint, false);
    btnPROD = make("btnPROD", sgProducts, true);
    btnTOCS = make("btnTOCS", sgContents, true);
    btnCLST = make("btnCLST", sgCheckLists, true);
    // These four share one handler, which tells them apart by the sender. btnMENU is not among
    // them.
    for (TOstGraphicButton* b : {btnPLOT, btnPROD, btnTOCS, btnCLST})
        b->OnClick = [this](vcl::TObject* Sender) { ButtonNavigatClick(Sender); };
    btnPLOT->SetBtnEnabled(false);

    mnuILLANG = new vcl::TPopupMenu(this);
    mnuILLANG->SetName(QStringLiteral("mnuILLANG"));
    // The tag is all that tells the two language items apart: mnuIllustLangClick stores it as the
    // chosen language, 0 for the first item and 1 for the second.
    for (int tag : {0, 1}) {
        auto* item = new vcl::TMenuItem(mnuILLANG);
        item->SetName(tag == 0 ? QStringLiteral("mnuILMLANG") : QStringLiteral("mnuILSLANG"));
        item->Tag = tag;
        item->OnClick = [this](vcl::TObject* Sender) { mnuIllustLangClick(Sender); };
        mnuILLANG->Items()->Add(item);
        (tag == 0 ? mnuILMLANG : mnuILSLANG) = item;
    }
    // Must come after the five buttons are made, because PlaceSideButtons tests btnMENU alone and
    // then uses the others too.
    PlaceSideButtons();
}

void TKesLXReader000::PlaceSideButtons()
{
    const TLxPanelDockControler* dock = frmCLIENT ? frmCLIENT->GetDockControler() : nullptr;
    // A dock of kind 1 asks for the contents button. Without a pane or a dock the check lists take
    // the second row.
    PlaceSideButtons(dock && dock->Kind == 1);
}

void TKesLXReader000::PlaceSideButtons(bool Contents)
{
    if (!btnMENU)
        return;
    // btnTOCS stands for the second row while it shows a manual's contents, btnCLST
    // while it shows the check lists.
    const bool contents = Contents;
    btnTOCS->SetVisible(contents);
    btnCLST->SetVisible(!contents);
    // Stacks the visible buttons downwards from the padding. With a top padding of 4 they start at
    // 4, 36 and 86, and the second-row button at 123, whichever of the two it is.
    int top = pnlLEFT->Padding()->Top();
    auto place = [&](TOstGraphicButton* Button, int Gap) {
        // A hidden button takes neither room nor gap, so btnTOCS and btnCLST land on the same
        // spot.
        if (!Button->GetVisible())
            return;
        top += Gap;
        Button->SetBounds(pnlLEFT->Padding()->Left(), top, kSideButtonSize, kSideButtonSize);
        top += kSideButtonSize;
    };
    place(btnMENU, 0);
    place(btnPLOT, 0);
    place(btnPROD, 18);
    place(btnTOCS, 5);
    place(btnCLST, 5);
    ShowSideButtonStates();
}

// Copies the state of the two rows from the reader control to the buttons and the pane. The
// control holds the truth, and nothing is read back from the buttons.
void TKesLXReader000::ShowSideButtonStates()
{
    if (!btnPROD || !FReaderControl)
        return;
    const bool row1 = FReaderControl->GetRow1Visible();
    const bool row2 = FReaderControl->GetRow2Visible();
    btnPROD->SetDown(row1);
    // Both second-row buttons get the state, the hidden one too, so it is right when they change
    // places.
    btnTOCS->SetDown(row2);
    btnCLST->SetDown(row2);
    if (frmCLIENT)
        frmCLIENT->SetPanelsVisible(row1, row2);
}

// Serves the side buttons and the main menu's items alike. The row buttons switch the reader
// control, not themselves.
void TKesLXReader000::ButtonNavigatClick(vcl::TObject* Sender)
{
    if (!Sender)
        return;
    // The main menu's items are known by their names.
    auto* component = dynamic_cast<vcl::TComponent*>(Sender);
    const QString name = component ? component->GetName() : QString();
    if (Sender == btnPROD && FReaderControl) {
        FReaderControl->SetRow1Visible(!FReaderControl->GetRow1Visible());
    } else if ((Sender == btnTOCS || Sender == btnCLST) && FReaderControl) {
        FReaderControl->SetRow2Visible(!FReaderControl->GetRow2Visible());
    } else if (Sender == btnPLOT || name == QLatin1String("mnuPLOT")) {
        FPrinterAvailable = KesPrinterExists();
        // Without an active manual the print hook is called with null.
        if (FPrinterAvailable && PrintManualPage)
            PrintManualPage(ActiveManualFrame ? ActiveManualFrame() : nullptr);
    } else if (name == QLatin1String("mnuCONT")) {
        if (!ShowContactDialog)
            return;
        // The floating windows are disabled while the contact dialog is up, and the manager is
        // tested again afterwards before they are enabled.
        if (FReadManager)
            FReadManager->SetFloatingWindowsEnabled(false);
        ShowContactDialog();
        if (FReadManager)
            FReadManager->SetFloatingWindowsEnabled(true);
    }
    // Runs after each kind of click, so a button that flipped itself down or up is set back to
    // what the reader control says.
    ShowSideButtonStates();
}

void TKesLXReader000::mnuIllustLangClick(vcl::TObject* Sender)
{
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item)
        return;
    // Stored before the view is opened again, so that the chosen language is in force for it.
    FIllustLangTag = int(item->Tag);
    if (OpenIllustrationView)
        OpenIllustrationView(FIllustTypeInfo);
}

// ---------------------------------------------------------------------------------------
// Check lists and the manuals of a node

TLxCheckListTreeView* TKesLXReader000::CheckListTree() const
{
    // The navigation's own check-list tree comes first, then the one on the search page. The
    // result is null when neither is there.
    if (Navigation.CheckLists)
        return Navigation.CheckLists;
    return Navigation.SearchPage ? Navigation.SearchPage->vewCLST : nullptr;
}

// Replaces the checks of the trees in use by those of a saved list. The result says whether the
// list was taken over, and Checked whether at least one entry is checked now.
bool TKesLXReader000::ApplyCheckList(const QString& FileName, bool& Checked)
{
    Checked = false;
    // The documents collection is handed to the import in modes 1 and 2 and is itself the target
    // in mode 3, so nothing works without it.
    TLxDocumentTreeCollection* numbers = Navigation.Documents ? Navigation.Documents->GetCollection() : nullptr;
    if (!numbers)
        return false;
    QList<TLxCustomDocumentTreeView*> trees;
    bool applied = false;
    switch (Navigation.SelectionMode) {
    case 1:
        if (!Navigation.Products)
            return false;
        for (int i = 0; i < 4; ++i)
            if (TLxCustomDocumentTreeView* tree = Navigation.Products->GetTreeView(i))
                trees << tree;
        // The old checks go first, in each tree of the group, so that they do not mix with those
        // of the list.
        for (TLxCustomDocumentTreeView* tree : trees)
            tree->UncheckAll();
        applied = Navigation.Products->ImportCheckList(FileName, numbers);
        break;
    case 2:
        if (!Navigation.Types)
            return false;
        for (int i = 0; i < 2; ++i)
            if (TLxCustomDocumentTreeView* tree = Navigation.Types->GetTreeView(i))
                trees << tree;
        for (TLxCustomDocumentTreeView* tree : trees)
            tree->UncheckAll();
        applied = Navigation.Types->ImportCheckList(FileName, numbers);
        break;
    case 3: {
        // The documents tree takes its checks by number text, or by type through both
        // model-type trees.
        TLxDocumentTreeCollection* types = nullptr;
        // Either collection may stay null when its tree is missing; the import is then called
        // without it.
        TLxDocumentTreeCollection* userTypes = nullptr;
        if (Navigation.Types) {
            if (TLxTypesTreeView* t = Navigation.Types->GetTreeView(0))
                types = t->GetCollection();
            if (TLxTypesTreeView* t = Navigation.Types->GetTreeView(1))
                userTypes = t->GetCollection();
        }
        trees << Navigation.Documents;
        Navigation.Documents->UncheckAll();
        applied = numbers->ImportCheckList(FileName, types, userTypes);
        break;
    }
    default:
        return false;
    }
    // The walk ends at the first checked entry, as one is enough, and does not start when the list
    // was not applied.
    for (TLxCustomDocumentTreeView* tree : trees)
        for (TOstCustomTreeItem* it = tree->GetCollection()->GetFirstItem(); applied && it && !Checked;
             it = it->GetNext())
            if (auto* d = dynamic_cast<TLxDocumentTreeItem*>(it))
                Checked = d->CheckState != 0;
    return applied;
}

// Saves the present checks as a named list. The node only supplies the name offered in the dialog
// and may be null.
void TKesLXReader000::SaveChecksAsList(TLxTreeNode* ANode)
{
    TLxCheckListTreeView* tree = CheckListTree();
    if (!FReadManager || !tree)
        return;
    if (frmCLIENT)
        frmCLIENT->CloseBookmarkPreview();
    FReadManager->SaveCheckListTree(tree);
    QString name = ANode ? ANode->GetNodeText() : QString();
    QString folder;
    FReadManager->SetFloatingWindowsEnabled(false);
    const bool accepted = ShowNewTreeItemDialog && ShowNewTreeItemDialog(1, tree, name, folder);
    FReadManager->SetFloatingWindowsEnabled(true);
    // Here the trimmed name is the one that is stored: " Pumps " becomes "Pumps", and a name of
    // blanks ends the command.
    name = name.trimmed();
    if (!accepted || name.isEmpty())
        return;

    // The checks are exported after the dialog was accepted, so a cancelled command exports
    // nothing.
    TKesSubDataResult checks;
    bool collected = false;
    // The same modes as when a list is applied. An unknown mode collects nothing and ends in the
    // warning below.
    switch (Navigation.SelectionMode) {
    case 1: collected = Navigation.Products && Navigation.Products->ExportCheckList(checks); break;
    case 2: collected = Navigation.Types && Navigation.Types->ExportCheckList(checks); break;
    case 3: collected = Navigation.Documents && Navigation.Documents->GetCollection()->ExportCheckList(checks); break;
    default: break;
    }
    if (!collected || checks.FileName.isEmpty()) {
        FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.MAIN.ERRCMAKE")),
                                     QStringLiteral("Folvane Viewer"), win::MB_ICONWARNING | win::MB_SETFOREGROUND);
        return;
    }

    TLxCheckListTreeCollection* collection = tree->GetCollection();
    TLxCustomTreeCreateList* created = nullptr;
    collection->BeginUpdate(true);
    // The created list receives the folders that had to be made for the path. It is applied to the
    // view and deleted further down.
    TLxCustomTreeItem* parent = tree->ForceFolderPath(FReadManager->GetSelection(), folder, created);
    TLxCheckListTreeItem* item = collection->AddCheckListItem(
        parent, KesSelectionMainLangId(FReadManager->GetSelection(), false), false, checks.FileName, name);
    // A list of the same name in that folder gives way to the new one.
    TLxCustomTreeItem* same = tree->FindSiblingItem(name, parent, item);
    if (same && !same->IsFolder())
        if (auto* old = dynamic_cast<TLxCheckListTreeItem*>(same))
            FReadManager->DeleteCheckListItem(old, false);
    collection->EndUpdate();
    item->StampTime();
    // Saved after the old list has gone and the new one is stamped, so the stored tree never holds
    // both names.
    FReadManager->SaveCheckListTree(tree);
    KesApplyTreeItemList(created, tree, ratcNEW);
    delete created;
    tree->DoModified(item, ratcNEW);
    tree->DoRequestTask();
    if (auto* node = dynamic_cast<vcl::TTreeNode*>(item->Node)) {
        tree->SetSelected(node);
        tree->ShowNode(node);
    }
}

// Runs the update or delete dialog for the manuals below a node. The caller has tested the node,
// as it is used here without a test.
void TKesLXReader000::RunManualsDialog(TLxReadClientMenus AKind, TLxTreeNode* ANode)
{
    auto* nodeItem = dynamic_cast<TLxDocumentTreeItem*>(ANode->GetNodeItem());
    auto* view = dynamic_cast<TLxCustomDocumentTreeView*>(ANode->TreeView());
    if (!nodeItem || !view)
        return;
    const bool update = AKind == mrcmPROUPDATE || AKind == mrcmTYPUPDATE;
    // The item is looked up again by its path once access is granted: the trees may
    // have been reloaded while the window waited.
    QString path;
    // The path's parts are joined by character 3, a control character that is not expected in a
    // visible name. The lookup below must use the same one.
    nodeItem->GetPathText(QString(QChar(3)), path);
    FReadManager->SetFloatingWindowsEnabled(false);
    UpdateMenuStates();
    // From here to the end there is no return. One added in between would have to call EndDialog
    // and enable the floating windows itself.
    FReadManager->BeginDialog();
    bool changed = false;
    // Without an access hook the command counts as granted.
    const bool granted = !WaitForSyncAccess
                         || WaitForSyncAccess(1, 2, FReadManager->GetStateFlag(4), FReadManager->GetStateFlag(5));
    if (granted) {
        // An entry that vanished in the meantime gives null and leads to the same message as a
        // library without documents.
        auto* item = dynamic_cast<TLxDocumentTreeItem*>(view->GetCollection()->FindItemByPath(path, QString(QChar(3))));
        if (item && Navigation.Products && Navigation.Products->HasDocuments(false)) {
            // The download dialog's yes only says that the download service has the
            // list: the library is still as it was. The service changes it later and
            // says so with the converter's "data changed", on which the trees reload.
            if (update && ShowDownloadDialog)
                ShowDownloadDialog(item);
            else if (!update)
                changed = ShowSelManualDialog && ShowSelManualDialog(AKind == mrcmPRODEL ? 1 : 2, item);
        } else {
            FReadManager->ShowMessageBox(
                Handle(),
                FReadManager->GetText(update ? QStringLiteral("READER.SELECT.SELUPD.NOMANS")
                                             : QStringLiteral("READER.SELECT.SELDEL.NOMANS")),
                QStringLiteral("Folvane Viewer"), win::MB_ICONINFORMATION | win::MB_SETFOREGROUND);
        }
        // Runs whenever access was granted, also when no dialog was shown, or the lock would stay.
        // When access was refused there is nothing to unlock. The flag is true only after a
        // confirmed deletion.
        KesUnlockDataShareKind(1, changed, Handle());
    }
    FReadManager->EndDialog();
    FReadManager->SetFloatingWindowsEnabled(true);
}
