#include "LxDocumentTreeCollection.h"

#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"

#include <chrono>

namespace {

class TLinkRequest : public TObject {
public:
    TLinkRequest(TLxDocumentTypeLinkCollection* AList, TLxDocumentTreeItem* AItem) : List(AList), Item(AItem) {}
    TLxDocumentTypeLinkCollection* List;
    TLxDocumentTreeItem* Item;
};

} // namespace

TLxCategoryTypeInfo* TLxDocumentTreeItem::GetTypeInfo()
{
    if (!FTypeInfo)
        FTypeInfo = std::make_unique<TLxCategoryTypeInfo>();
    FTypeInfo->Level = Level;
    FTypeInfo->DocClass = DocClass;
    return FTypeInfo.get();
}

TOstKeyObjectItems* TLxDocumentTypeLinkCollection::CreateItems(const QString& Key)
{
    auto* items = new TOstKeyObjectItems(Key);
    items->OwnsObjects = false;
    return items;
}

TLxDocumentTreeItem* TLxDocumentTreeCollection::FindDocumentItem(TLxDocumentTreeItem* Parent, const QString& Caption,
                                                                 std::uint32_t LangId) const
{
    if (Caption.isEmpty())
        return nullptr;
    const TOstCustomTreeItem* parent = Parent ? static_cast<const TOstCustomTreeItem*>(Parent) : GetRoot();
    for (int i = 0; i < parent->GetCount(); ++i) {
        auto* item = dynamic_cast<TLxDocumentTreeItem*>(parent->GetChild(i));
        if (item && item->Text.compare(Caption, Qt::CaseInsensitive) == 0
            && (LangId == 0 || KesSameLangId(item->GetLangId(), LangId)))
            return item;
    }
    return nullptr;
}

TLxDocumentTreeItem* TLxDocumentTreeCollection::AddDocumentItem(TLxDocumentTreeItem* Parent, std::uint32_t LangId,
                                                                const QString& Text, std::intptr_t Number, bool Ticked,
                                                                std::int32_t Level, const QString& Caption,
                                                                win::BYTE DocClass)
{
    TOstCustomTreeItem* parent = Parent ? static_cast<TOstCustomTreeItem*>(Parent) : GetRoot();
    auto* item = new TLxDocumentTreeItem(this);
    parent->AttachChild(item, -1);
    item->Text = Caption;
    item->SetLangId(LangId);
    item->LinkText = Text;
    item->Number = Number;
    item->Ticked = Ticked;
    item->Level = Level;
    item->DocClass = DocClass;
    return item;
}

TOstCustomTreeItem* TLxDocumentTreeCollection::CreateItem()
{
    return new TLxDocumentTreeItem(this);
}

TOstCustomTreeItem* TLxDocumentTreeCollection::CreateRootItem()
{
    return new TLxDocumentTreeItem(this);
}

bool TLxDocumentTreeItem::WriteAttributes(QString& Tag, QString& Attributes)
{
    Tag = QStringLiteral("item");
    Attributes = QStringLiteral("text=") + OstMLQuote(Text);
    return true;
}

bool TLxDocumentTreeItem::ReadAttributes(TOstMLNode* Node)
{
    Text = Node ? Node->GetAttributes()->GetValue(QStringLiteral("text")) : QString();
    return true;
}

namespace {

QString UserListFile(const TLxDocumentTreeCollection* Tree, int Index)
{
    const TLxFovIOManager* manager = KesGetIOManager();
    if (!manager || Index < 0 || Index > 1)
        return QString();
    const QString folder = manager->GetUserLanguageFolder(KesSingleLanguageSelection(Tree->GetLanguageId()));
    if (folder.isEmpty())
        return QString();
    return folder + (Index == 0 ? QStringLiteral("product.xml") : QStringLiteral("usrdoc.xml"));
}

} // namespace

bool TLxDocumentTreeCollection::SaveToUserFile(int Index)
{
    const QString name = UserListFile(this, Index);
    if (name.isEmpty())
        return false;
    if (GetCount() == 0)
        return !OstFileExists(name) || OstDeleteFile(name, 0);
    QString prepared;
    KesPrepareFilePath(name, true, 2, prepared);
    // Written whole under a private name, then put in place by one rename.
    const QString work = name + QStringLiteral(".s") + TLxFovIOManager::NewUniqueId(QString()) + QStringLiteral("$$");
    if (!SaveToFile(work, QStringLiteral("products")) || !KesPublishFile(work, name, true, 1)) {
        OstDeleteFile(work, 0);
        return false;
    }
    return true;
}

bool TLxDocumentTreeCollection::LoadFromUserFile(int Index)
{
    const QString name = UserListFile(this, Index);
    if (name.isEmpty())
        return false;
    return LoadFromFile(name, QStringLiteral("products"), true);
}

TLxDocumentTypeLinkManager::TLxDocumentTypeLinkManager() : TOstMainPushThread(true) {}

TLxDocumentTypeLinkManager::~TLxDocumentTypeLinkManager()
{
    BeforeDestruction();
}

void TLxDocumentTypeLinkManager::Request(TLxDocumentTypeLinkCollection* LinkList, TLxDocumentTreeItem* Item)
{
    if (!LinkList || !Item)
        return;
    auto* request = new TLinkRequest(LinkList, Item);
    if (!Push(request)) {
        delete request;
        return;
    }
    std::lock_guard<std::mutex> lock(FWakeLock);
    FWake.notify_one();
}

bool TLxDocumentTypeLinkManager::IsBusy()
{
    Lock();
    const bool busy = FWorking || GetQueueCount() > 0;
    Unlock();
    return busy;
}

void TLxDocumentTypeLinkManager::Execute()
{
    while (!GetTerminated()) {
        Lock();
        bool owned = false;
        TObject* next = Pop(owned);
        FWorking = next != nullptr;
        Unlock();
        if (!next) {
            // Woken by a request; the bound lets a termination through.
            std::unique_lock<std::mutex> lock(FWakeLock);
            FWake.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        auto* request = static_cast<TLinkRequest*>(next);
        if (TOstKeyObjectItems* items = request->List->FindOrAdd(request->Item->Text))
            items->Add(request->Item);
        if (owned)
            delete request;
        Lock();
        FWorking = false;
        Unlock();
    }
}

TLxDocumentTypeLinkManager* KesDocumentTypeLinkManager()
{
    static const std::unique_ptr<TLxDocumentTypeLinkManager> manager = [] {
        auto made = std::make_unique<TLxDocumentTypeLinkManager>();
        made->Start();
        return made;
    }();
    return manager.get();
}
