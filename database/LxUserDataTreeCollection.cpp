#include "LxUserDataTreeCollection.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "OstMLUtl.h"

#include <QStringList>

#include <initializer_list>
#include <memory>
#include <utility>

namespace {

// The attributes of an item's kind: written whatever their values.
QString Attributes(std::initializer_list<std::pair<const char*, QString>> Values)
{
    QStringList parts;
    for (const auto& [name, value] : Values)
        parts << QLatin1String(name) + u'=' + OstMLQuote(value);
    return parts.join(u' ');
}

QString FolderFlag(bool Folder)
{
    return Folder ? QStringLiteral("1") : QStringLiteral("0");
}

template <class Item>
Item* AddUserItem(TOstTreeItems* Items, TLxCustomTreeItem* Parent, std::uint32_t LangId, bool IsFolder,
              const QString& Caption)
{
    TOstCustomTreeItem* parent = Parent ? static_cast<TOstCustomTreeItem*>(Parent) : Items->GetRoot();
    auto* item = new Item(Items);
    parent->AttachChild(item, -1);
    item->Text = Caption;
    item->SetLangId(LangId);
    item->Folder = IsFolder;
    return item;
}

QString UserFile(QString (TLxFovIOManager::*Getter)(bool, int) const)
{
    const TLxFovIOManager* manager = KesGetIOManager();
    return manager ? (manager->*Getter)(false, 0) : QString();
}

} // namespace

QString TLxBookmarkTreeItem::GetClassAttributes() const
{
    return Attributes({{"fdr", FolderFlag(Folder)}, {"id", Id}, {"file", File}});
}

QString TLxCommentTreeItem::GetClassAttributes() const
{
    return Attributes({{"fdr", FolderFlag(Folder)},
                       {"id", Id},
                       {"cmt", Comment},
                       {"nid", NaviId},
                       {"man", ManualParam.Manual},
                       {"html", ManualParam.Html},
                       {"did", ManualParam.DocId},
                       {"off", QString::number(ManualParam.Offset)},
                       {"mark", ManualParam.Mark}});
}

QString TLxCheckListTreeItem::GetClassAttributes() const
{
    return Attributes({{"fdr", FolderFlag(Folder)}, {"file", File}});
}

TLxBookmarkTreeItem* TLxBookmarkTreeCollection::AddBookmarkItem(TLxCustomTreeItem* Parent, std::uint32_t LangId,
                                                                bool IsFolder, const QString& File, const QString& Id,
                                                                const QString& Caption)
{
    TLxBookmarkTreeItem* item = AddUserItem<TLxBookmarkTreeItem>(this, Parent, LangId, IsFolder, Caption);
    item->File = File;
    item->Id = Id;
    return item;
}

bool TLxBookmarkTreeCollection::SaveToFile()
{
    return SaveTreeFile(ludkBOOKMARK, UserFile(&TLxFovIOManager::GetBookmarkFileName), QStringLiteral("bookmark"));
}

TLxCommentTreeItem* TLxCommentTreeCollection::AddCommentItem(TLxCustomTreeItem* Parent, std::uint32_t LangId,
                                                             bool IsFolder, const QString& Id, const QString& Caption)
{
    TLxCommentTreeItem* item = AddUserItem<TLxCommentTreeItem>(this, Parent, LangId, IsFolder, Caption);
    item->Id = Id;
    return item;
}

bool TLxCommentTreeCollection::SaveToFile()
{
    return SaveTreeFile(ludkMEMO, UserFile(&TLxFovIOManager::GetMemoFileName), QStringLiteral("memo"));
}

TLxCheckListTreeItem* TLxCheckListTreeCollection::AddCheckListItem(TLxCustomTreeItem* Parent, std::uint32_t LangId,
                                                                   bool IsFolder, const QString& File,
                                                                   const QString& Caption)
{
    TLxCheckListTreeItem* item = AddUserItem<TLxCheckListTreeItem>(this, Parent, LangId, IsFolder, Caption);
    item->File = File;
    return item;
}

bool TLxCheckListTreeCollection::SaveToFile()
{
    return SaveTreeFile(ludkCHECKLIST, UserFile(&TLxFovIOManager::GetChecklistFileName), QStringLiteral("checklist"));
}
