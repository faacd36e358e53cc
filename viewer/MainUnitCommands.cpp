// The main window's answers to the navigation pane, the reading toolbar and the manual
// frames: a tree click or a menu command opens its page or carries out its action, a
// toolbar button acts on the history, the shared data or a manual frame, and the
// breadcrumb sends the frame to a topic.

#include "MainUnit.h"

#include "LxReadManual.h"
#include "LxReadManualFrameCopy.h"
#include "OstTabCtl.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearchFrame.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "LxDocumentTreeCollection.h"
#include "LxTopicsTreeCollection.h"
#include "LxUserDataTreeCollection.h"

#include "OstWinUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"

#include "WinMessageBox.h"

#include <QLatin1String>

namespace {

// The manual part of a page id: the text before its first "-".
QString ManualPart(const QString& PageId)
{
    const int dash = int(PageId.indexOf(u'-'));
    return dash < 0 ? PageId : PageId.left(dash);
}

} // namespace

void TKesLXReader000::ClientItemClick(vcl::TObject*, TLxTreeViewTypeKind ATypeKind, TLxCustomTreeItem* ATreeItem,
                                      vcl::TObject* AManualFrame, TLxTreeItemSourceAction ASource, bool ANewTab)
{
    if (!FReadManager || FReadManager->GetTreeReloading() || !ATreeItem)
        return;
    if (ATypeKind != mttkTOPICS && ATreeItem->IsFolder())
        return;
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
        if (!item || item->Level != 7 || !item->Node)
            break;
        TLxCategoryTypeInfo* type = item->GetTypeInfo();
        if (FReadManager->CountJoinManuals(type) <= 0)
            break;
        TLxDBRecordIDList* joined = type->GetJoinManualIDs();
        const std::int32_t first = joined && joined->GetCount() > 0 ? joined->GetItem(0) : 0;
        if (first <= 0)
            break;
        std::int32_t language = 0;
        QString page;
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
        if (!search || search->GetShowMode() == mrssWELCOME) {
            warn("READER.MAIN.CHKNONE", win::MB_ICONINFORMATION);
            break;
        }
        auto* item = dynamic_cast<TLxCheckListTreeItem*>(ATreeItem);
        if (!item)
            break;
        const QString file = item->GetDataFileName(false);
        if (file.isEmpty())
            break;
        bool applied = false;
        bool checked = false;
        // The documents tree takes its checks by number text, or by type through both
        // model-type trees.
        if (Navigation.SelectionMode == 3 && Navigation.Documents) {
            TLxDocumentTreeCollection* types = nullptr;
            TLxDocumentTreeCollection* userTypes = nullptr;
            if (Navigation.Types) {
                if (TLxTypesTreeView* t = Navigation.Types->GetTreeView(0))
                    types = t->GetCollection();
                if (TLxTypesTreeView* t = Navigation.Types->GetTreeView(1))
                    userTypes = t->GetCollection();
            }
            Navigation.Documents->UncheckAll();
            applied = Navigation.Documents->GetCollection()->ImportCheckList(file, types, userTypes);
            for (TOstCustomTreeItem* it = Navigation.Documents->GetCollection()->GetFirstItem(); applied && it && !checked;
                 it = it->GetNext())
                if (auto* d = dynamic_cast<TLxDocumentTreeItem*>(it))
                    checked = d->CheckState != 0;
        }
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
        if (!frame || dbl)
            break;
        const QString url = FReadManager->GetServerURL(item->Url);
        if (item->PdfToc == 1) {
            TLxReadManual* manual = frame->GetManual();
            const QString shown = manual ? manual->CurrentPage : QString();
            if (ManualPart(item->NaviId).compare(ManualPart(shown), Qt::CaseInsensitive) != 0) {
                frame->ShowPage(item->PdfToc, item->NaviId, url);
                for (int i = 0; i < 5 && frame->GetCurrentNaviId() != item->NaviId; ++i)
                    OstDelayMilliseconds(10);
            }
            if (ASource != mtisaCLICK && frmCLIENT) {
                const bool hide = frmCLIENT->HidePreviewMode;
                frmCLIENT->HidePreviewMode = true;
                frame->SetShownPage(item->TocId, item->Url);
                frmCLIENT->HidePreviewMode = hide;
                frmCLIENT->CloseBookmarkPreview();
                if (ShowPdfManual)
                    ShowPdfManual(frame);
            }
        } else {
            frame->ShowPage(item->PdfToc, item->NaviId, url);
        }
        break;
    }
    case mttkINDICES:
        // The index entries open through their manual frame.
        break;
    }
}

void TKesLXReader000::ClientMenuClick(vcl::TObject* Sender, TLxReadClientMenus AKind, TLxTreeNode* ANode,
                                      bool ANewTab)
{
    if (!FReadManager || !ANode)
        return;
    auto* item = dynamic_cast<TLxDocumentTreeItem*>(ANode->GetNodeItem());
    switch (AKind) {
    case mrcmPROOPEN:
        if (!item)
            return;
        if (item->Level == 7) {
            // A category page takes the node's text as its caption.
            const QString text = item->Text;
            item->Text = ANode->GetNodeText();
            ClientItemClick(Sender, mttkPRODUCT, item, nullptr, mtisaMENU, ANewTab);
            item->Text = text;
        } else {
            ClientItemClick(Sender, mttkDOCUMENTS, item, nullptr, mtisaMENU, ANewTab);
        }
        break;
    case mrcmPROILLUST:
        if (item && item->GetTypeInfo()->IllustID > 0 && ShowIllustrations) {
            QString value;
            item->GetLinkText(value);
            ShowIllustrations(item->GetTypeInfo(), item->GetTypeInfo()->IllustID, true, value);
        }
        break;
    case mrcmPROCLR:
    case mrcmTYPCLR: {
        TLxCustomDocumentTreeView* tree = nullptr;
        if (Navigation.SelectionMode == 1 && Navigation.Products)
            tree = Navigation.Products->GetActiveTreeView();
        else if (Navigation.SelectionMode == 2 && Navigation.Types)
            tree = Navigation.Types->GetActiveTreeView();
        else if (Navigation.SelectionMode == 3)
            tree = Navigation.Documents;
        if (tree)
            tree->UncheckAll();
        ApplySelectionMode();
        if (Navigation.SearchPage)
            Navigation.SearchPage->RepeatSearch(true);
        break;
    }
    default:
        // Saving checks as a list, updates and deletions run through their dialogs;
        // the bookmark and comment items open through their trees.
        break;
    }
}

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
            if (frame && frame->GetManual())
                r.ManualLink = frame->GetManual()->Key;
            OpenPageInTab(r);
        }
        break;
    case mmamBOOKMARK:
        ButtonToolbarClick(Sender, barTOOLBAR->btnPBMA, mrtbPBMA);
        break;
    case mmamCOMMENTADD:
        ButtonToolbarClick(Sender, barTOOLBAR->btnPCMA, mrtbPCMTA);
        break;
    case mmamPAGEFIND:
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
        if (Navigation.SearchPage)
            Navigation.SearchPage->RepeatSearch(AMode == mmamCROFINDED);
        break;
    case mmamPRINT:
        FPrinterAvailable = KesPrinterExists();
        if (FPrinterAvailable && PrintManualPage) {
            TLxReadFrameCommands* target = frame ? frame : (ActiveManualFrame ? ActiveManualFrame() : nullptr);
            PrintManualPage(target);
        }
        break;
    default:
        // The comment edits and deletions are the comment commands'.
        break;
    }
    if (UpdateCommandState)
        UpdateCommandState(false);
}

void TKesLXReader000::vewCLIENTToolbarUpdate(vcl::TObject*)
{
    if (UpdateCommandState)
        UpdateCommandState(false);
}

void TKesLXReader000::ButtonToolbarClick(vcl::TObject* Sender, TOstGraphicButton*, TLxReadToolbatButtons AKind)
{
    if (!FReadManager)
        return;
    auto shareBox = [this](const char* Key, win::UINT Icon) {
        QString text = FReadManager->GetText(QLatin1String(Key));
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
    case mrtbCLST:
        // Saving the product selection goes through the new-item dialog.
        return;
    case mrtbPILT: {
        if (!frmCLIENT || !ShowIllustrations)
            return;
        int language = 0;
        const int manual = frmCLIENT->GetSelectedManual(language);
        if (manual > 0)
            ShowIllustrations(nullptr, manual, false, QString::number(manual));
        return;
    }
    case mrtbSYNC: {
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
        // The service hears the main language before the synchronisation check.
        KesDatShareSendMessage(0, KesDatSrvReqMainLanguage, win::LPARAM(FReadManager->GetSelection().Main), false,
                               false);
        if (WaitForSyncAccess)
            WaitForSyncAccess(11, 1, FReadManager->GetStateFlag(3), false);
        return;
    }
    default:
        break;
    }

    TLxReadFrameCommands* frame = dynamic_cast<TLxReadFrameCommands*>(Sender);
    if (!frame && ActiveManualFrame)
        frame = ActiveManualFrame();
    if (!frame)
        return;
    switch (AKind) {
    case mrtbPPRV:
    case mrtbPNXT:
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
    const QString contents = slash < 0 ? ANaviID : ANaviID.left(slash);
    TLxReadManual* manual = frame->GetManual();
    const win::BYTE kind = manual ? manual->MediaKind : 0;
    if (kind == 1) {
        const bool hide = frmCLIENT ? frmCLIENT->HidePreviewMode : false;
        if (frmCLIENT)
            frmCLIENT->HidePreviewMode = true;
        bool ok = false;
        const int toc = contents.toInt(&ok);
        frame->SetShownPage(ok ? toc : 0, ANaviID);
        if (frmCLIENT) {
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

void TKesLXReader000::BindFrameCommands(TLxReadManualFrame* Frame)
{
    if (!Frame)
        return;
    Frame->OnUpdateToolbar = [this](vcl::TObject* Sender) {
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
    Frame->CopyLabel = [this](const QString& Manual, const QString& Folder, const QString& FileName) {
        QString help;
        if (KesCopyManualLabel(FReadManager.get(), Handle(), Manual, Folder, FileName, help))
            KesShowCopyHelp(FReadManager.get(), Handle(), help);
    };
    Frame->CopyMessage = [this](const QString& Manual, const QString& Folder, const QString& FileName) {
        QString help;
        if (KesCopyManualMessage(FReadManager.get(), Handle(), Manual, Folder, FileName, help))
            KesShowCopyHelp(FReadManager.get(), Handle(), help);
    };
}

void TKesLXReader000::ShowFrameInToolbar(TLxReadManualFrame* Frame)
{
    if (!barTOOLBAR)
        return;
    const bool searchShown = Navigation.SearchPage && Navigation.SearchPage->GetShowMode() != mrssWELCOME;
    barTOOLBAR->ReadingActive = (tabPAGE && tabPAGE->GetTabs()->Count() > 0) || searchShown;
    barTOOLBAR->SearchShown = searchShown;
    barTOOLBAR->SetFrame(Frame);
    barTOOLBAR->SetDisplayMode(Frame ? 1 : 0);
    if (Frame) {
        barTOOLBAR->SetFindDown(Frame->GetFindBoxShown());
        barTOOLBAR->SetZoomEnabled(Frame->IsZoomAllowed());
        barTOOLBAR->SetZoomPercent(Frame->GetZoom());
    }
    barTOOLBAR->UpdateFor(nullptr);
}

void TKesLXReader000::DoReaderCommand(win::WPARAM Command, win::LPARAM Value)
{
    if (Command == 1) {
        if (UpdateCommandState)
            UpdateCommandState(false);
        return;
    }
    if (Command < 3 || Command > 5)
        return;
    TLxReadManualFrame* frame = GetActiveManualFrame();
    if (!frame)
        return;
    if (Command == 3) {
        if (KesIsFocusEnabled())
            frame->SetZoom(int(Value), mwbdpMIDDLE);
    } else {
        frame->StepZoom(frame->GetZoom(), Command == 4 ? 1 : -1);
    }
    barTOOLBAR->SetZoomPercent(frame->GetZoom());
}
