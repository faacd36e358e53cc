// The manual frame's two popup menus (the one of its trees and the one of its page), the
// actions they raise, the tree events of its navigation panel, the texts and fonts of the
// current language, and the frame's own focus, visibility and font handlers.

#include "kesLxReadManualFrame.h"

#include "LxReadManager.h"

#include "LxAimaiCompletCollection.h"
#include "LxCategoryTypeInfoDesktop.h"
#include "LxReadAllManualCollection.h"
#include "OstHTMLDocument.h"
#include "OstTreeItemView.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "VclMessages.h"

#include "WinMessages.h"

#include <exception>

namespace {

// A shortcut without modifier bits is the bare virtual-key code, so F3 needs no vcl::ShortCut call
// as the Ctrl combinations below do.
constexpr vcl::TShortCut kF3 = 0x72;

win::UINT MsgCommand()
{
    static TKesMessageCache cache;
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_LXREADER_COMMAND"));
}

// Adds the item at the end of the menu, so the order of the calls in BuildMenus is the order on
// screen. Owner, the frame in each call here, owns the item in the usual VCL way.
TOstMenuItem* MakeItem(vcl::TComponent* Owner, vcl::TPopupMenu* Menu, const QString& Name, const QString& Caption,
                       vcl::TShortCut Shortcut = vcl::scNone)
{
    auto* item = new TOstMenuItem(Owner);
    item->SetName(Name);
    item->Caption = Caption;
    item->ShortCut = Shortcut;
    Menu->Items()->Add(item);
    return item;
}

// Each menu text is a pair in the language table: Key for the caption and Key + ".HINT" for the
// hint, so a new item needs both entries. Manager must not be null.
void SetMenuText(TLxReadManager* Manager, vcl::TMenuItem* Item, const QString& Key)
{
    OstSetMenuItem(Item, Manager->GetText(Key), Manager->GetText(Key + QStringLiteral(".HINT")), vcl::scNone);
}

// Null for a null node, for a node of another class and for a node whose item is not a
// TLxCustomTreeItem; callers have to allow for that.
TLxCustomTreeItem* ItemOfNode(vcl::TTreeNode* Node)
{
    auto* node = dynamic_cast<TOstTreeNode*>(Node);
    return node ? dynamic_cast<TLxCustomTreeItem*>(node->GetNodeItem()) : nullptr;
}

// The "href" of a link as the page means it: relative addresses resolved against the page.
QString LinkAddress(web::Element* Link)
{
    // The attribute comes as the page wrote it, perhaps relative, while KesParseContentURL and
    // Navigate are to get the full address. Without a document it is returned unresolved.
    const QString href = Link->getAttribute(QStringLiteral("href"));
    web::Document* document = Link->document();
    return document ? document->resolveUrl(href) : href;
}

// A click on the link: the browser goes to its address, and the frame decides on it before
// (a link that asks for a window of its own opens nothing: the frame opens no windows).
void FollowLink(TLxManualContentView* View, web::Element* Link)
{
    // Lower-cased, so "_Self" counts as "_self". A value such as "_blank" or the name of a frame
    // matches none of the three and ends in the return.
    const QString target = Link->getAttribute(QStringLiteral("target")).toLower();
    if (!target.isEmpty() && target != QLatin1String("_self") && target != QLatin1String("_top") &&
        target != QLatin1String("_parent"))
        return;
    View->Browser().Navigate(LinkAddress(Link));
}

// The part of a caption text that stands for the selection.
QString ShortSelection(const QString& Text)
{
    // Sixteen characters stay whole; a text of 17 is cut to 16 plus three dots, 19 in all. For
    // captions only: the search itself uses the longer text of MenuSelection.
    return Text.size() > 16 ? Text.left(16) + QStringLiteral("...") : Text;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The menus

void TLxReadManualFrame::BuildMenus()
{
    mnuMANU = new vcl::TPopupMenu(this);
    mnuMANU->SetName(QStringLiteral("mnuMANU"));
    mnuMSHOW = MakeItem(this, mnuMANU, QStringLiteral("mnuMSHOW"), QStringLiteral("SHOW"), vcl::VK_RETURN);
    mnuMSHOW->Default = true;
    mnuMNEWTAB = MakeItem(this, mnuMANU, QStringLiteral("mnuMNEWTAB"), QStringLiteral("NEWTAB"));
    // A caption of "-" makes a VCL menu item a separator line.
    mnuML1 = MakeItem(this, mnuMANU, QStringLiteral("mnuML1"), QStringLiteral("-"));
    mnuMEXPAND = MakeItem(this, mnuMANU, QStringLiteral("mnuMEXPAND"), QStringLiteral("EXPAND"));
    mnuMCOLLAPSE = MakeItem(this, mnuMANU, QStringLiteral("mnuMCOLLAPSE"), QStringLiteral("COLLAPSE"),
                            vcl::ShortCut(vcl::VK_DIVIDE, vcl::ssCtrl));
    // The separator mnuML1 is left out, as it has nothing to raise. The handler tells the items
    // apart by comparing Sender with these pointers.
    for (vcl::TMenuItem* item : {mnuMSHOW, mnuMNEWTAB, mnuMEXPAND, mnuMCOLLAPSE})
        item->OnClick = [this](TObject* Sender) { vewMANUPopupClick(Sender); };

    mnuCONTENT = new vcl::TPopupMenu(this);
    mnuCONTENT->SetName(QStringLiteral("mnuCONTENT"));
    // The captions given here are placeholders. UpdateLanguage replaces most of them; those of
    // mnuCFIND and mnuOFIND are set by vewCONTENTShowPopupMenu, because they depend on the
    // selection.
    mnuDROPIN = MakeItem(this, mnuCONTENT, QStringLiteral("mnuDROPIN"), QStringLiteral("DROPIN"));
    mnuWL1 = MakeItem(this, mnuCONTENT, QStringLiteral("mnuWL1"), QStringLiteral("-"));
    mnuCOPEN = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCOPEN"), QStringLiteral("OPEN"));
    mnuCOPEN->Default = true;
    mnuCNEWTAB = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCNEWTAB"), QStringLiteral("NEWTAB"));
    mnuCL1 = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCL1"), QStringLiteral("-"));
    mnuCCOPY = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCCOPY"), QStringLiteral("COPY"),
                        vcl::ShortCut('C', vcl::ssCtrl));
    mnuCBMARK = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCBMARK"), QStringLiteral("BMARK"),
                         vcl::ShortCut('D', vcl::ssCtrl));
    mnuCCMTA = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCCMTA"), QStringLiteral("CMTA"),
                        vcl::ShortCut('E', vcl::ssCtrl));
    mnuCPLOT = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCPLOT"), QStringLiteral("PLOT"),
                        vcl::ShortCut('P', vcl::ssCtrl));
    mnuCL2 = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCL2"), QStringLiteral("-"));
    mnuCZMUP = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCZMUP"), QStringLiteral("ZMUP"));
    mnuCZMDW = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCZMDW"), QStringLiteral("ZMDW"));
    mnuCL3 = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCL3"), QStringLiteral("-"));
    mnuCFIND = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCFIND"), QStringLiteral("FIND"),
                        vcl::ShortCut('F', vcl::ssCtrl));
    mnuOFIND = MakeItem(this, mnuCONTENT, QStringLiteral("mnuOFIND"), QStringLiteral("mnuOFIND"), kF3);
    mnuCL4 = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCL4"), QStringLiteral("-"));
    mnuCMTDEL = MakeItem(this, mnuCONTENT, QStringLiteral("mnuCMTDEL"), QStringLiteral("mnuCMTDEL"));
    mnuCONTENT->OnPopup = [this](TObject* Sender) { mnuCONTENTPopup(Sender); };
    // Has to follow the last MakeItem for this menu, or later items would stay without a handler.
    // Separators get it too, which does no harm: mnuCONTENTClick has no branch for them.
    for (int i = 0; i < mnuCONTENT->Items()->Count(); ++i)
        mnuCONTENT->Items()->Items(i)->OnClick = [this](TObject* Sender) { mnuCONTENTClick(Sender); };
}

QString TLxReadManualFrame::MenuSelection()
{
    QString text = vewCONTENT->GetSelectionText(true, false);
    // Line breaks and tabs are dropped, not turned into spaces: "ab", a line break and "cd" give
    // "abcd". The cut to 200 comes afterwards, so it counts only the characters that remain.
    text.remove(u'\r').remove(u'\n').remove(u'\t');
    return text.left(200);
}

// ---------------------------------------------------------------------------------------
// Language

void TLxReadManualFrame::UpdateLanguage(bool ReloadMemos, bool ResetFind)
{
    if (!Manager)
        return;
    TLxReadManager* m = Manager;
    // Held until the EndUpdate at the end of the method. Nothing between them may return early, or
    // the topics tree would stay locked against repainting.
    vewTOCS->Items()->BeginUpdate();
    try {
        TOstFontRec rec;
        m->AssignFont(rec, true);
        // An empty name means no font for this language was given; the frame, panel and trees then
        // keep the typeface they have.
        if (!rec.Name.isEmpty())
            Font()->SetName(rec.Name);
        boxFIND->SetManager(m);
        boxFIND->UpdateLanguage();
        // ReloadMemos wins over ResetFind: when both are set, the find bar keeps its current fuzzy
        // mode.
        if (ResetFind && !ReloadMemos)
            SetFuzzyMode(KesIsFuzzyEnabled());
        if (!rec.Name.isEmpty())
            vewMANU->Font()->SetName(rec.Name);
        // Starts as a copy of the topics tree's font, so size and style survive and only typeface
        // and colour change. The index trees get the same font and so look like the topics tree.
        vcl::TFont treeFont;
        treeFont.Assign(vewTOCS->Font());
        if (!rec.Name.isEmpty())
            treeFont.SetName(rec.Name);
        treeFont.SetColor(vcl::TColor(0xC6C6C6));
        vewTOCS->SetFont(&treeFont);
        Indices->SetFont(&treeFont);
        // The hint for the manual as a whole; vewTOCSEnterItem replaces it with one that suits the
        // node under the mouse.
        vewTOCS->Hint = m->GetText(Manual->MediaKind == 1 ? QStringLiteral("READER.TREE.TOCS.HINT2")
                                                          : QStringLiteral("READER.TREE.TOCS.HINT"));
        // The number of the view is also the end of its text key, "READER.TREE.INDEX.HINT.0" to
        // ".3". A view that does not exist is passed over.
        for (int i = 0; i < 4; ++i)
            if (TLxIndicesTreeView* view = Indices->GetView(i))
                view->Hint = m->GetText(QStringLiteral("READER.TREE.INDEX.HINT.") + QString::number(i));

        SetMenuText(m, mnuMSHOW, QStringLiteral("READER.TREE.MANSHOW"));
        SetMenuText(m, mnuMNEWTAB, QStringLiteral("READER.TREE.NEWTAB"));
        SetMenuText(m, mnuMEXPAND, QStringLiteral("READER.TREE.EXPAND"));
        SetMenuText(m, mnuMCOLLAPSE, QStringLiteral("READER.TREE.COLLAPSE"));
        SetMenuText(m, mnuDROPIN, QStringLiteral("READER.WINDOW.DROPIN"));
        SetMenuText(m, mnuCOPEN, QStringLiteral("READER.MANUAL.COPEN"));
        SetMenuText(m, mnuCNEWTAB, QStringLiteral("READER.MANUAL.CNEWTAB"));
        SetMenuText(m, mnuCCOPY, QStringLiteral("READER.MANUAL.CCOPY"));
        SetMenuText(m, mnuCBMARK, QStringLiteral("READER.MANUAL.CBMARK"));
        SetMenuText(m, mnuCCMTA, QStringLiteral("READER.MANUAL.CCMTA"));
        SetMenuText(m, mnuCPLOT, QStringLiteral("READER.MANUAL.CPLOT"));
        SetMenuText(m, mnuCZMUP, QStringLiteral("READER.MANUAL.CZMUP"));
        SetMenuText(m, mnuCZMDW, QStringLiteral("READER.MANUAL.CZMDW"));
        SetMenuText(m, mnuCMTDEL, QStringLiteral("READER.MANUAL.CMTDEL"));

        // The order matters: the language first, then the two captions, and UpdateCaptions last,
        // so that it works with the new texts. Without ReloadMemos only the captions are stored.
        TLxMemoViewer* memos = vewCONTENT->GetMemoViewer();
        if (ReloadMemos)
            memos->SetLanguage(m->GetSelection());
        memos->EditCaption = m->GetText(QStringLiteral("READER.MANUAL.CMTFRM.EDIT"));
        memos->DeleteCaption = m->GetText(QStringLiteral("READER.MANUAL.CMTFRM.DEL"));
        if (ReloadMemos)
            memos->UpdateCaptions();
        mnuCCMTA->Visible = true;
        mnuCL4->Visible = true;
        mnuCMTDEL->Visible = true;
    } catch (const std::exception&) {
    } catch (...) {
    }
    vewTOCS->Items()->EndUpdate();
}

void TLxReadManualFrame::SetFuzzyMode(bool Mode)
{
    boxFIND->SetAimaiMode(Mode);
    TLxAimaiWordCollection* words = Manager ? Manager->GetAimaiWords() : nullptr;
    TLxAimaiCompletCollection* dictionary = words ? words->GetDictionary() : nullptr;
    // Built-in words alone do not offer the fuzzy mode: with 10 built-in words a count of 10
    // leaves it disabled and 11 enables it. A missing manager, word list or dictionary disables it
    // as well. The mode set above is kept either way.
    boxFIND->SetAimaiEnabled(dictionary && dictionary->GetCount() > dictionary->BuiltInCount);
}

// ---------------------------------------------------------------------------------------
// The frame's own handlers

void TLxReadManualFrame::DoEnter()
{
    vcl::TFrame::DoEnter();
    // Only a live frame hands the focus on; otherwise it stays where the base class left it.
    if (Alive)
        vewCONTENT->FocusUnderCursor(nullptr);
}

void TLxReadManualFrame::CMVisibleChanged(vcl::TMessage& Message)
{
    // Before the frame's window follows; a page panel carried into another window stays
    // as it is there.
    if (vewCONTENT && pnlPAGE && !pnlPAGE->GetHostPanel())
        vewCONTENT->SetVisible(GetVisible());
    vcl::TFrame::CMVisibleChanged(Message);
}

void TLxReadManualFrame::CMFontChanged(vcl::TMessage& Message)
{
    // The base class takes over the new font first, so the find bar is laid out with the font
    // already changed. Before a manager is bound there is no layout to redo.
    vcl::TFrame::CMFontChanged(Message);
    if (Manager && boxFIND)
        ApplyFindBoxLayout();
}

// ---------------------------------------------------------------------------------------
// Tree events

void TLxReadManualFrame::RequestNewTab(const QString& ATabCaption, const QString& APageNaviID,
                                       const QString& AHeadNaviID, const QString& ABeginNaviID,
                                       const QString& AEndNaviID, const QString& AFinds, const QString& ACommentId,
                                       TLxCategoryTypeInfo* ATypeInfo, QStringList* AMarkupWords, int AIconIndex,
                                       bool AManualLink, bool ARowSelect, bool ACompShow, bool ANewPage,
                                       bool ANirePage, bool ALogMode)
{
    // Without a listener the request is dropped. Manual is read only inside the branch, and
    // ATypeInfo and AMarkupWords are passed on as they come, null included.
    if (OnRequestNewTab)
        OnRequestNewTab(this, ATabCaption, APageNaviID, AHeadNaviID, ABeginNaviID, AEndNaviID, AFinds, ACommentId,
                        ATypeInfo, AMarkupWords, AIconIndex, AManualLink, ARowSelect, ACompShow, ANewPage, ANirePage,
                        ALogMode, std::uint32_t(Manual->LanguageId));
}

// The common gate for clicks in the trees and for the popup's Show and New Tab items. The listener
// gets this frame in place of the frame argument, which is ignored.
void TLxReadManualFrame::vewMANUItemClick(TObject* Sender, TLxTreeViewTypeKind ATypeKind,
                                          TLxCustomTreeItem* ATreeItem, TObject*, TLxTreeItemSourceAction ASource,
                                          bool ANewTab)
{
    if (!Alive || !OnItemClick)
        return;
    // Stays true for a sender that is neither the topics tree nor one of the index trees; such a
    // click is passed on unchecked.
    bool fire = true;
    if (Sender == vewTOCS) {
        fire = vewTOCS->GetSelected() != nullptr;
    } else if (TLxIndicesTreeView* index = Indices->FindView(Sender)) {
        // A keyword with entries below it is opened in the tree, not as a page.
        vcl::TTreeNode* node = index->GetSelected();
        fire = node && !node->GetHasChildren();
    }
    if (fire)
        OnItemClick(Sender, ATypeKind, ATreeItem, this, ASource, ANewTab);
}

void TLxReadManualFrame::vewMANUPopupClick(TObject* Sender)
{
    if (!Alive)
        return;
    // The menu works on the tree the panel shows and on its selected node, not on the mouse
    // position; vewTOCSPopupMenu has selected the clicked node before.
    TLxCustomMainTreeView* view = vewMANU->GetActiveTreeView();
    vcl::TTreeNode* node = view ? view->GetSelected() : nullptr;
    if (!node)
        return;
    if (Sender == mnuMSHOW || Sender == mnuMNEWTAB) {
        // Takes the same way as a click in the tree, with its checks: Show on an index keyword
        // that has entries below it raises nothing.
        vewMANUItemClick(view, view->TypeKind, ItemOfNode(node), this, mtisaMENU, Sender == mnuMNEWTAB);
    } else if (Sender == mnuMEXPAND) {
        view->FullExpand();
        // Lets the messages of the expansion run before scrolling. The selection is then asked for
        // again, since those messages may have changed it.
        vcl::Application->ProcessMessages();
        if (view->GetSelected())
            view->ShowNode(view->GetSelected());
    } else if (Sender == mnuMCOLLAPSE) {
        view->FullCollapse();
    }
}

void TLxReadManualFrame::vewTOCSPopupMenu(TObject* Sender, vcl::TTreeNode* Node, int X, int Y)
{
    if (!Alive)
        return;
    auto* view = dynamic_cast<TOstCustomTreeItemView*>(Sender);
    if (!view)
        view = vewMANU->GetActiveTreeView();
    if (!view)
        return;
    // The menu opens 10 pixels right of the mouse, below the node's text or, on empty ground, 10
    // pixels below the mouse: a click at 40, 100 with no node opens it at 50, 110 of the tree.
    X += 10;
    vcl::TPoint at;
    bool show = false;
    if (Node) {
        // Needed because vewMANUPopupClick later acts on the selection; without it the menu would
        // work on whichever node was selected before.
        view->SetSelected(Node);
        at = view->ClientToScreen(vcl::TPoint{X, Node->DisplayRect(true).Bottom});
        // In the topics tree each node can be shown. In the other trees a node of level 0 cannot,
        // so there, as on empty ground, only Expand and Collapse remain.
        show = view == vewTOCS || Node->Level() > 0;
    } else {
        at = view->ClientToScreen(vcl::TPoint{X, Y + 10});
    }
    // The separator goes along with the two items above it, or the menu would begin with a line.
    mnuMSHOW->Visible = show;
    mnuMNEWTAB->Visible = show;
    mnuML1->Visible = show;
    mnuMANU->Popup(at.X, at.Y);
}

void TLxReadManualFrame::vewTOCSEnterItem(TObject*, vcl::TTreeNode* Node)
{
    if (!Alive || !Manager)
        return;
    // No node, or an item that is not a topic, gives null here and with it the general hint.
    auto* item = dynamic_cast<TLxTopicsTreeItem*>(ItemOfNode(Node));
    vewTOCS->Hint = Manager->GetText(item && item->PdfToc == 1 ? QStringLiteral("READER.TREE.TOCS.HINT2")
                                                               : QStringLiteral("READER.TREE.TOCS.HINT"));
}

void TLxReadManualFrame::vewINDECSPopupNaviLinks(TObject*, TLxIndicesNaviCollection* ANaviLinks,
                                                 vcl::TStringList* APopupList)
{
    if (!ANaviLinks || !APopupList)
        return;
    // Without a manager the links are still listed, by their titles alone.
    TLxReadAllManualCollection* manuals = Manager ? Manager->GetAllManuals() : nullptr;
    for (int i = 0; i < ANaviLinks->GetCount(); ++i) {
        TLxIndicesNaviItem* link = ANaviLinks->GetItem(i);
        QString caption = link->Title;
        // The manual's caption tells links with equal titles apart: "Brakes" becomes "Brakes
        // -Service Manual". When no manual is found for the id, the title stands alone.
        if (manuals)
            if (const TLxReadManualItem* manual = manuals->FindByModel(link->NaviId))
                caption += QStringLiteral("  -") + manual->Caption;
        // The list entry carries the pointer to the link itself, so the chosen line leads back to
        // it. The links must therefore outlive the list's use.
        APopupList->AddObject(caption, link);
    }
}

void TLxReadManualFrame::vewINDECSPopupClick(TObject*, const QString& ATitle, const QString& AText,
                                             const QString& ANaviID, const QString& AFinds, bool ANewTab)
{
    if (!Alive || !Manager)
        return;
    if (ANewTab) {
        // The page is also the beginning of the range, whose end stays empty, and ANewPage is the
        // only flag set. AText is not handed on; it serves the highlight of the same-tab path
        // only.
        RequestNewTab(ATitle, ANaviID, QString(), ANaviID, QString(), AFinds, QString(), nullptr, nullptr, 1, false,
                      false, false, true, false, false);
        return;
    }
    // Highlight and BlankFirst are state for the next load, so both are set before the page is
    // asked for. Mode 1 marks words, here starting from the element ANaviID, rather than colouring
    // a table row.
    SetMarkup(nullptr, AFinds, ATitle, AText, false, 1, QString(), ANaviID, QString());
    BlankFirst = true;
    QString url;
    // If no address comes back, url stays empty and ShowPageInFrame tries to resolve it from
    // ANaviID itself.
    Manager->GetPageUrl(ANaviID, url);
    ShowPageInFrame(this, 0, ANaviID, url, false, 0);
}

// ---------------------------------------------------------------------------------------
// The page popup

void TLxReadManualFrame::vewCONTENTShowPopupMenu(TObject*, int, int, web::Element* ALinkElement, bool& ACancel)
{
    if (!Alive || !PageComplete) {
        // No menu while a page loads.
        ACancel = true;
        return;
    }
    // The popup interrupts a run of navigation keys, so the next one at the page's edge starts
    // counting anew.
    EdgeKeyDirection = 0;
    if (!Manager)
        return;
    // Selection and link are kept in members because the click arrives later, in mnuCONTENTClick.
    MenuSelectionText = MenuSelection();
    MenuLink = ALinkElement;
    bool pageLink = false, messageLink = false;
    if (MenuLink) {
        TLxURLParamRec param;
        KesParseContentURL(LinkAddress(MenuLink), param);
        // Must agree with mnuCONTENTClick: kinds 1 and 6 are the ones it can turn into a page id
        // for a new tab, and kind 2 is the one its Copy item follows.
        pageLink = param.Kind == 1 || param.Kind == 6;
        messageLink = param.Kind == 2;
    }
    mnuCOPEN->Enabled = pageLink;
    mnuCNEWTAB->Enabled = pageLink;
    mnuCCOPY->Enabled = !MenuSelectionText.isEmpty() || messageLink;
    if (mnuCCOPY->Enabled) {
        const QString shown = ShortSelection(MenuSelectionText);
        OstSetMenuItem(mnuCFIND, Manager->GetText(QStringLiteral("READER.MANUAL.CFIND")).replace(QStringLiteral("%s"), shown),
                       Manager->GetText(QStringLiteral("READER.MANUAL.CFIND.HINT")), vcl::scNone);
        OstSetMenuItem(mnuOFIND,
                       Manager->GetText(QStringLiteral("READER.MANUAL.COFIND")).replace(QStringLiteral("%s"), shown),
                       Manager->GetText(QStringLiteral("READER.MANUAL.COFIND.HINT")), vcl::scNone);
    } else {
        MenuSelectionText.clear();
        OstSetMenuItem(mnuCFIND, Manager->GetText(QStringLiteral("READER.MANUAL.CFIND.DEF")),
                       Manager->GetText(QStringLiteral("READER.MANUAL.CFIND.DEF.HINT")), vcl::scNone);
        OstSetMenuItem(mnuOFIND, Manager->GetText(QStringLiteral("READER.MANUAL.COFIND.DEF")),
                       Manager->GetText(QStringLiteral("READER.MANUAL.COFIND.DEF.HINT")), vcl::scNone);
    }
    // Only a first setting for mnuCFIND: mnuCONTENTPopup decides on it again and hides it while
    // the page panel sits in another window.
    mnuCL2->Visible = true;
    mnuCFIND->Visible = true;
    mnuOFIND->Visible = true;
}

void TLxReadManualFrame::mnuCONTENTPopup(TObject*)
{
    if (!Alive)
        return;
    UpdateCommentAdd();
    // Dropping back into the tab strip makes sense only for a page in a window of its own, so the
    // item and its separator show only there.
    const bool separate = SeparateForm != nullptr;
    mnuDROPIN->Visible = separate;
    mnuWL1->Visible = separate;
    mnuCPLOT->Enabled = KesPrinterExists();
    // Zooming needs a browser engine above version 6. The range is 50 to 200 percent: at 200 only
    // Zoom Out is enabled, at 50 only Zoom In.
    const bool zoomable = OstGetIEMajorVersion() > 6;
    mnuCL2->Enabled = zoomable;
    mnuCZMUP->Enabled = zoomable && GetZoom() < 200;
    mnuCZMDW->Enabled = zoomable && GetZoom() > 50;
    mnuCFIND->Visible = !pnlPAGE->GetHostPanel();
    // Two sources, asked in turn: the listener, for the manual the current page id belongs to,
    // then the memo viewer of the page. Either one is enough to enable the delete item.
    bool memos = false;
    if (OnQueryMemoManual) {
        QString manual;
        KesGetPrefixBeforeHyphen(CurrentNaviId, manual);
        OnQueryMemoManual(this, manual, memos);
    }
    if (!memos)
        memos = vewCONTENT->GetMemoViewer()->HasMemos();
    mnuCMTDEL->Enabled = memos;
}

void TLxReadManualFrame::mnuCONTENTClick(TObject* Sender)
{
    if (!Alive)
        return;
    // The link of the popup, while it is part of the page shown.
    web::Element* link = nullptr;
    // The page may have changed since the popup, leaving MenuLink pointing to an element that is
    // gone. So the pointer is first looked up among the elements of the current page, and link
    // stays null unless it is found.
    if (MenuLink)
        if (TOstHTMLDocument* html = vewCONTENT->HTMLDocument())
            if (html->GetDocument() && html->GetBodyAll().contains(MenuLink))
                link = MenuLink;
    const QString page = Manual->CurrentPage;

    if (Sender == mnuDROPIN) {
        // HandleAllocated comes first because asking a VCL form for its Handle would create the
        // window. The message is posted, so this handler has returned before the form reacts.
        if (SeparateForm && SeparateForm->HandleAllocated())
            win::PostMessage(SeparateForm->Handle(), vcl::WM_SYSCOMMAND, 1, 0);
    } else if (Sender == mnuCOPEN) {
        if (link)
            FollowLink(vewCONTENT, link);
    } else if (Sender == mnuCNEWTAB) {
        if (!link)
            return;
        TLxURLParamRec param;
        KesParseContentURL(LinkAddress(link), param);
        QString id, title;
        if (param.Kind == 1) {
            // A link of kind 1 that names no file stands for the manual, whose id is then used.
            id = param.File.isEmpty() ? param.Manual : param.File;
        } else if (param.Kind == 6) {
            id = param.Anchor;
            title = link->innerText().trimmed();
            // Only a link without an anchor needs the lookup by manual and file. The heading found
            // with it serves as the tab's title when the link has no text, as with a picture;
            // otherwise the trimmed link text is kept.
            if (id.isEmpty() && Manager) {
                QString heading;
                Manager->GetNaviIdOfHtml(param.Manual, param.File, id, heading);
                if (title.isEmpty())
                    title = heading;
            }
        } else {
            return;
        }
        FireMainAction(mmamNEWPAGEX, id, title);
    } else if (Sender == mnuCCOPY) {
        TLxURLParamRec param;
        if (link)
            KesParseContentURL(LinkAddress(link), param);
        // A link of kind 2 is copied by following it: the navigation is decided on by the frame,
        // which has its own copy commands for such links. Anything else copies the browser's
        // selection.
        if (link && param.Kind == 2)
            FollowLink(vewCONTENT, link);
        else
            vewCONTENT->CopyToClipboard();
    } else if (Sender == mnuCBMARK) {
        FireMainAction(mmamBOOKMARK, page, QString());
    } else if (Sender == mnuCCMTA) {
        // Asked again at the click, as the state may have changed since the item was enabled.
        if (CanAddComment())
            FireMainAction(mmamCOMMENTADD, page, QString());
    } else if (Sender == mnuCPLOT) {
        FireMainAction(mmamPRINT, page, QString());
    } else if (Sender == mnuCZMUP || Sender == mnuCZMDW) {
        // The zoom is not changed here but asked of the window that holds the page: the host's
        // root window when the panel has been carried elsewhere, else the main window. With
        // neither, nothing is sent. Command 4 zooms in, 5 out.
        const win::HWND target =
            pnlPAGE->GetHostPanel() ? pnlPAGE->GetHostRootHandle() : (Manager ? Manager->GetMainWindow() : 0);
        if (target)
            win::PostMessage(target, MsgCommand(), Sender == mnuCZMUP ? 4 : 5, 0);
    } else if (Sender == mnuCFIND) {
        if (pnlPAGE->GetHostPanel())
            return;
        // Read anew rather than taken from the popup, so the search uses what is selected now.
        MenuSelectionText = MenuSelection();
        if (!MenuSelectionText.isEmpty()) {
            // The word is in the box and the bar is shown before the search starts, and
            // FindDBAccessed is cleared ahead of FindKeyword. The search runs forward and within
            // the shown page.
            boxFIND->edtFIND->SetText(MenuSelectionText);
            ShowFindBox(true);
            KesSetFocusSafely(boxFIND->edtFIND);
            boxFIND->FindDBAccessed = false;
            FindKeyword(true, false);
        } else {
            ShowFindBox(true);
        }
        // Posted in both cases, so the frame handles it after this click is done.
        PostNavigate(200);
    } else if (Sender == mnuOFIND) {
        MenuSelectionText = MenuSelection();
        // An empty selection is passed on too; the cross search is then opened without a word.
        FireMainAction(mmamCROSSFIND, page, MenuSelectionText);
    } else if (Sender == mnuCMTDEL) {
        TOstHTMLDocument* html = vewCONTENT->HTMLDocument();
        web::Document* document = html ? html->GetDocument() : nullptr;
        if (!document)
            return;
        QString address;
        KesNormalizeUrlForCompare(document->location(), address);
        // Address and title travel in one parameter, parted by a tab, so the receiver has to split
        // it there: "address", tab, "title".
        FireMainAction(mmamCMTBUNCHDEL, page, address + u'\t' + Manual->Title);
    }
}
