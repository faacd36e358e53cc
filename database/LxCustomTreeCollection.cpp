/*
 * Gives tree items their owner, time, id and language, turns them into markup and back, and saves,
 * searches and merges whole trees. Ids, owners and stamps are made lazily by the getters, so even
 * a search or a write can change an item. Saving goes from the collection through each top item
 * into a document node, then to a work file that is published over the real one. Folder states
 * move between two trees by item id, or by text when no id matches.
 */
#include "LxCustomTreeCollection.h"

#include "kesLxBase.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"

#include <memory>

namespace {

const QString kItemTag = QStringLiteral("item");

// The element RootName at the top of the document, made afresh (with the declaration)
// when the file held none: a damaged file does not keep the tree from being saved.
TOstMLNode* FindOrMakeRoot(TOstMLDocumentParser& Parser, const QString& RootName)
{
    // The qualified call runs TOstMLNode's own FindElement, whatever the root node's class may
    // define.
    TOstMLNode* root = Parser.GetRoot()->TOstMLNode::FindElement(RootName, true);
    // A start tag without its end node is refused, because the saved items have to go between the
    // two.
    if (root && root->GetNodeType() == mlntStartTag && root->FindEndNode())
        return root;
    // This replaces the whole loaded text, so the element has to be looked up again afterwards.
    // For the name "tree" the body becomes "<tree></tree>". The result may still be null, which
    // the caller tests.
    Parser.SetText(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<") + RootName + QStringLiteral("></")
                   + RootName + u'>');
    return Parser.GetRoot()->TOstMLNode::FindElement(RootName, true);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Items

TLxCustomTreeItem::TLxCustomTreeItem(TOstTreeItems* AItems) : TOstTreeItem(AItems)
{
    // While the base part is being built up, a call here reaches this class's GetNewItemType, not
    // one from a derived item.
    ItemType = win::BYTE(GetNewItemType());
}

// Null when the item belongs to another kind of tree or to none, so every caller tests the result.
TLxCustomTreeCollection* TLxCustomTreeItem::GetCollection() const
{
    return dynamic_cast<TLxCustomTreeCollection*>(GetItems());
}

int TLxCustomTreeItem::GetNewItemType()
{
    TLxCustomTreeCollection* collection = GetCollection();
    return collection ? collection->GetNewItemType() : 0;
}

// Host and User count only as a pair: if either is empty, both are replaced, and Time and Data are
// overwritten with one common stamp. An item with a host but no user thus loses that host and its
// old times.
void TLxCustomTreeItem::FillOwnerDefaults()
{
    if (!Host.isEmpty() && !User.isEmpty())
        return;
    Host = TLxFovIOManager::GetHostName();
    User = TLxFovIOManager::GetUserName();
    Time = TLxFovIOManager::GetUnixTimeHex();
    Data = Time;
}

QString TLxCustomTreeItem::GetHost()
{
    FillOwnerDefaults();
    return Host;
}

QString TLxCustomTreeItem::GetUser()
{
    FillOwnerDefaults();
    return User;
}

QString TLxCustomTreeItem::GetTime()
{
    // Covers the item whose owner is known but whose time is blank; FillOwnerDefaults would leave
    // that one alone.
    if (Time.isEmpty())
        StampTime();
    return Time;
}

QString TLxCustomTreeItem::GetData()
{
    if (Data.isEmpty())
        StampData();
    return Data;
}

void TLxCustomTreeItem::StampTime()
{
    Time = TLxFovIOManager::GetUnixTimeHex();
}

void TLxCustomTreeItem::StampData()
{
    Data = TLxFovIOManager::GetUnixTimeHex();
}

QString TLxCustomTreeItem::GetItemId()
{
    // The id is made on first request and kept, so later lookups, sibling references and written
    // attributes all agree on it.
    if (ItemId.isEmpty())
        ItemId = TLxFovIOManager::NewUniqueId(GetItemIdPrefix());
    return ItemId;
}

// Only stores the kinds; the image and state indexes follow when UpdateNodeImages runs.
void TLxCustomTreeItem::SetImageKinds(win::BYTE AImageKind, win::BYTE AStateKind)
{
    ImageKind = AImageKind;
    StateKind = AStateKind;
}

void TLxCustomTreeItem::SetStateKind(win::BYTE AStateKind)
{
    if (StateKind != AStateKind)
        StateKind = AStateKind;
}

// Writing also completes the item: the getters fill in a blank owner, id or stamp, and those
// values stay in the item afterwards.
bool TLxCustomTreeItem::WriteAttributes(QString& Tag, QString& Attributes)
{
    Tag = kItemTag;
    QString text = QStringLiteral("name=") + OstMLQuote(Text)
        + TOstML::FormatAttribute(QStringLiteral("host"), GetHost())
        + TOstML::FormatAttribute(QStringLiteral("user"), GetUser())
        + TOstML::FormatAttribute(QStringLiteral("iid"), GetItemId())
        + TOstML::FormatAttribute(QStringLiteral("time"), GetTime())
        + TOstML::FormatAttribute(QStringLiteral("data"), GetData());
    std::uint32_t lang = GetLangId();
    // An item without a language takes over the collection's and keeps it, so moving it to another
    // tree later does not change it.
    if (lang == 0)
        if (TLxCustomTreeCollection* collection = GetCollection()) {
            lang = collection->GetLanguageId();
            SetLangId(lang);
        }
    // Custom languages are written as one common value. Only the local copy is changed here,
    // whereas ReadAttributes stores the common value in the item.
    if (KesIsCustomLangId(lang))
        lang = KES_CUSTOM_TREE_LANGID;
    if (lang != 0)
        text += TOstML::FormatAttribute(QStringLiteral("lang"), KesLangIdToHex(lang, false));
    // The item's own extra attributes come last, separated by one blank; an empty text adds
    // nothing.
    const QString own = GetClassAttributes();
    if (!own.isEmpty())
        text += u' ' + own;
    Attributes = text.trimmed();
    return true;
}

// A null Node gives the base result and leaves the fields below as they were. Values that come out
// empty are kept empty here and are filled by the getters when first needed.
bool TLxCustomTreeItem::ReadAttributes(TOstMLNode* Node)
{
    const bool result = TOstTreeItem::ReadAttributes(Node);
    if (!Node)
        return result;
    TOstMLAttributes* attributes = Node->GetAttributes();
    Host = attributes->GetValue(QStringLiteral("host")).trimmed();
    User = attributes->GetValue(QStringLiteral("user")).trimmed();
    Time = attributes->GetValue(QStringLiteral("time")).trimmed();
    Data = attributes->GetValue(QStringLiteral("data")).trimmed();
    ItemId = attributes->GetValue(QStringLiteral("iid")).trimmed();
    win::DWORD lang = 0;
    // Text that is no valid language number counts as 0, which then falls back to the collection's
    // language.
    if (!KesHexToLangId(attributes->GetValue(QStringLiteral("lang")).trimmed(), lang))
        lang = 0;
    if (lang == 0)
        if (TLxCustomTreeCollection* collection = GetCollection())
            lang = collection->GetLanguageId();
    if (KesIsCustomLangId(lang))
        lang = KES_CUSTOM_TREE_LANGID;
    SetLangId(lang);
    return result;
}

bool TLxCustomTreeItem::UseAlternateImages() const
{
    return false;
}

// Works from ImageKind and ItemType, never from the previous indexes, so repeated calls give the
// same result. A kind outside 1 to 32 is used unchanged for both images.
void TLxCustomTreeItem::UpdateNodeImages(bool ReadExpanded)
{
    const int k = ImageKind;
    const int t = ItemType;
    const bool alternate = UseAlternateImages();
    int image = k;
    int expanded = k;
    // The families come in pairs: the second half of each is the alternate form.
    auto pick = [&](int first, int half) {
        if (!alternate && k >= first + half)
            image = k - half;
        else if (alternate && k < first + half)
            image = k + half;
    };
    // With plain images, kind 6 lies in the second half and becomes 2; an ItemType of 1 then makes
    // it 4. The expanded image is the same.
    if (k >= 1 && k <= 8) {
        pick(1, 4);
        if (t > 0)
            image += 2 * t;
        expanded = image;
    } else if (k >= 9 && k <= 20) {
        pick(9, 6);
        expanded = image;
    } else if (k >= 21 && k <= 24) {
        pick(21, 2);
        expanded = image + 1;
    } else if (k >= 25 && k <= 32) {
        // Combines the type shift with the neighbour rule: plain kind 29 becomes 25, ItemType 1
        // makes it 27, and the expanded image is 28.
        pick(25, 4);
        if (t > 0)
            image += 2 * t;
        expanded = image + 1;
    }
    ImageIndex = image;
    ExpandedImageIndex = expanded;
    switch (StateKind) {
    case 0:
    case 1:
    case 2:
        StateIndex = StateKind;
        ExpandedStateIndex = StateKind;
        break;
    // Both kinds depend on the children, not on which of the two was set: 3 collapsed and 4
    // expanded with children, 1 for both without. Any kind above 4 leaves the state indexes as
    // they are.
    case 3:
    case 4:
        StateIndex = GetCount() > 0 ? 3 : 1;
        ExpandedStateIndex = GetCount() > 0 ? 4 : 1;
        break;
    default: break;
    }
    // The base runs last, when all four indexes have been set.
    TOstTreeItem::UpdateNodeImages(ReadExpanded);
}

// An item without children gives one self-closing tag and an empty EndTag; otherwise the two texts
// enclose the children. Both stay empty if no tag name was supplied.
void TLxCustomTreeItem::GetElementTags(QString& StartTag, QString& EndTag)
{
    QString tag;
    QString attributes;
    WriteAttributes(tag, attributes);
    StartTag.clear();
    EndTag.clear();
    if (tag.isEmpty())
        return;
    const QString head = u'<' + tag + u' ' + attributes;
    if (GetCount() == 0) {
        StartTag = head + QStringLiteral(" />");
    } else {
        StartTag = head + u'>';
        EndTag = QStringLiteral("</") + tag + u'>';
    }
}

// Queues this folder after its parents by calling itself up the chain first. For B inside A, the
// command for A is appended before the one for B, which names A as parent. False means that
// nothing was queued for this folder; exceptions end up as false too.
bool TLxCustomTreeItem::QueueFolderCommand(int DataKind)
{
    try {
        if (!Folder || DataKind < ludkCHECKLIST || DataKind > ludkMEMO)
            return false;
        TOstCustomTreeItem* parent = GetParent();
        // The markup node's text stands in for an empty caption. A folder with neither is refused
        // only when it has no parent.
        const QString name = !Text.isEmpty() ? Text : Node ? Node->GetNodeText() : QString();
        if (name.isEmpty() && !parent)
            return false;
        TLxFovIOManager* manager = KesGetIOManager();
        TLxFovAsyncTaskCommandCollection* commands = manager ? manager->GetAsyncTaskCommands(DataKind) : nullptr;
        if (!commands)
            return false;
        QString previousId;
        if (auto* previous = dynamic_cast<TLxCustomTreeItem*>(GetPrevSibling()))
            previousId = previous->GetItemId();
        // The tree's invisible root is no folder: the chain ends below it.
        QString parentId;
        auto* folder = dynamic_cast<TLxCustomTreeItem*>(parent);
        // If the parent cannot be queued, parentId stays empty and this folder is still queued.
        if (folder && folder->QueueFolderCommand(DataKind))
            parentId = folder->GetItemId();
        QString start;
        QString end;
        GetElementTags(start, end);
        // A line that could not be written still leaves the folder worth naming as the
        // parent of what follows: it may well stand on the share already.
        commands->AppendCommand(ratcFDR, GetLangId(), GetItemId(), previousId, parentId, name, QStringLiteral("1"),
                                QString(), start, end, 0);
        return true;
    } catch (...) {
        return false;
    }
}

// Searches depth first, ignoring case, and enters only children marked as Folder. GetItemId gives
// an id to each child it passes that had none. ChildrenOnly limits the search to the direct
// children.
TLxCustomTreeItem* KesFindChildById(TOstCustomTreeItem* Parent, const QString& Id, bool ChildrenOnly)
{
    if (!Parent || Id.isEmpty())
        return nullptr;
    for (int i = 0; i < Parent->GetCount(); ++i) {
        auto* child = dynamic_cast<TLxCustomTreeItem*>(Parent->GetChild(i));
        if (!child)
            continue;
        if (child->GetItemId().compare(Id, Qt::CaseInsensitive) == 0)
            return child;
        if (!ChildrenOnly && child->Folder)
            if (TLxCustomTreeItem* found = KesFindChildById(child, Id, false))
                return found;
    }
    return nullptr;
}

namespace {

// An empty folder counts only if its StateKind is 3 or 4; an item with children counts even
// without the Folder mark.
bool CountsAsFolder(const TLxCustomTreeItem* Item)
{
    return Item->GetCount() > 0 || (Item->Folder && (Item->StateKind == 3 || Item->StateKind == 4));
}

// With CopyStructure, Target is emptied and rebuilt from the folders of Source, so the two must be
// different trees. Without it, Target keeps its structure and only takes over Expanded and
// Selected where a folder matches.
void KesMergeFolderItems(TOstCustomTreeItem* Target, TOstCustomTreeItem* Source, bool CopyStructure)
{
    if (CopyStructure) {
        Target->Clear();
        for (int i = 0; i < Source->GetCount(); ++i) {
            auto* from = dynamic_cast<TLxCustomTreeItem*>(Source->GetChild(i));
            if (!from || !CountsAsFolder(from))
                continue;
            auto* copy = dynamic_cast<TLxCustomTreeItem*>(Target->AddChild());
            if (!copy)
                continue;
            copy->Text = from->Text;
            // GetItemId makes a missing id in the source first, so both sides share it and a later
            // merge can match by id. Owner and time are read as fields, so blanks stay blank.
            copy->ItemId = from->GetItemId();
            copy->Host = from->Host;
            copy->User = from->User;
            copy->Time = from->Time;
            copy->SetLangId(from->GetLangId());
            copy->Folder = from->Folder;
            copy->Expanded = from->Expanded;
            copy->Selected = from->Selected;
            copy->StateKind = from->StateKind;
            KesMergeFolderItems(copy, from, true);
        }
        return;
    }
    for (int i = 0; i < Target->GetCount(); ++i) {
        auto* folder = dynamic_cast<TLxCustomTreeItem*>(Target->GetChild(i));
        if (!folder || !CountsAsFolder(folder))
            continue;
        // Matching stays on one level: the id is tried among the direct children of Source, then
        // the caption. An unmatched folder is skipped with everything below it.
        TOstTreeItem* match = KesFindChildById(Source, folder->GetItemId(), true);
        if (!match)
            match = Source->FindByText(folder->Text, 0, true, nullptr);
        if (!match)
            continue;
        KesMergeFolderItems(folder, match, false);
        folder->Expanded = match->Expanded;
        folder->Selected = match->Selected;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Collections

bool TLxCustomTreeCollection::ReadRootNode(TOstMLNode* Node)
{
    FFileId = Node ? Node->GetAttributes()->GetValue(QStringLiteral("fid")) : QString();
    return true;
}

// Every call makes a new file id and remembers it, so calling this just to look at the attributes
// changes FFileId.
QString TLxCustomTreeCollection::GetRootAttributes()
{
    FFileId = KesNewFileId();
    return QStringLiteral("fid=") + OstMLQuote(FFileId);
}

// The result tells whether LangId was a custom language and was replaced by the common value; the
// language is stored either way.
bool TLxCustomTreeCollection::SetLanguageId(std::uint32_t LangId)
{
    if (KesIsCustomLangId(LangId)) {
        FLanguageId = KES_CUSTOM_TREE_LANGID;
        return true;
    }
    FLanguageId = LangId;
    return false;
}

void TLxCustomTreeCollection::SetSecondLanguage(bool Value)
{
    if (FSecondLanguage == Value)
        return;
    FSecondLanguage = Value;
    UpdateView();
}

// Walks the entire tree in item order, so it also finds items below parents that are not marked as
// Folder, which KesFindChildById does not enter.
TLxCustomTreeItem* TLxCustomTreeCollection::FindItemById(const QString& Id)
{
    if (Id.isEmpty())
        return nullptr;
    for (TOstCustomTreeItem* item = GetFirstItem(); item; item = item->GetNext())
        if (auto* treeItem = dynamic_cast<TLxCustomTreeItem*>(item))
            if (treeItem->GetItemId().compare(Id, Qt::CaseInsensitive) == 0)
                return treeItem;
    return nullptr;
}

void TLxCustomTreeCollection::MergeFolders(TLxCustomTreeCollection* Source, bool CopyStructure)
{
    if (!Source)
        return;
    BeginUpdate(true);
    try {
        KesMergeFolderItems(GetRoot(), Source->GetRoot(), CopyStructure);
    } catch (...) {
    }
    EndUpdate();
}

// The caller owns the clone. An empty tree gives null, but a tree holding only plain items gives a
// clone without items.
TLxCustomTreeCollection* TLxCustomTreeCollection::CloneFolders()
{
    if (GetTotalCount() == 0)
        return nullptr;
    auto* clone = new TLxCustomTreeCollection(nullptr);
    clone->MergeFolders(this, true);
    return clone;
}

bool TLxCustomTreeCollection::SaveTreeFile(int Kind, const QString& FileName, const QString& RootName)
{
    // Declared outside the try block so that the handler can delete a half-written work file.
    QString work;
    try {
        TLxFovIOManager* manager = KesGetIOManager();
        if (!manager || FileName.isEmpty() || !manager->CreateXmlStub(Kind, FileName))
            return false;
        TOstMLDocumentParser parser(true);
        parser.LoadFromFile(FileName, 1);
        TOstMLNode* root = FindOrMakeRoot(parser, RootName);
        if (!root)
            return false;
        const QString fileId = KesNewFileId();
        root->GetAttributes()->SetValue(QStringLiteral("fid"), fileId);
        root->GetAttributes()->UpdateNode(false);
        // The old elements are dropped before the current top items are written in, otherwise the
        // file would hold both sets.
        root->FreeChildren();
        for (int i = 0; i < GetRoot()->GetCount(); ++i)
            GetRoot()->GetChild(i)->SaveToStream(root);

        // The unique suffix keeps simultaneous saves apart, and the work file lies beside its
        // target.
        work = FileName + QStringLiteral(".s") + TLxFovIOManager::NewUniqueId(QString()) + QStringLiteral("$$");
        TOstFileStream stream(work, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
        stream.SetCreateNew(true);
        // The user-data files start with the declaration as the stub writes it; the
        // markup writer renders it with a blank before "?>".
        QString text = parser.GetText(true);
        const QString rendered = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
        if (text.startsWith(rendered))
            text.replace(0, rendered.size(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        // Nothing is written unless the stream opened, and a write that reports no output counts
        // as a failure.
        const bool written = stream.Open(1) && stream.WriteLine(text) > 0;
        // The stream is closed before publishing, so that the file handed over is complete and no
        // longer held open here.
        stream.Close(true);
        if (!written || !KesPublishFile(work, FileName, true, 1)) {
            OstDeleteFile(work, 0);
            return false;
        }
        // The new id is remembered only after publishing, so a failed save leaves FFileId at its
        // previous value.
        FFileId = fileId;
        return true;
    } catch (...) {
        if (!work.isEmpty())
            OstDeleteFile(work, 0);
        return false;
    }
}
