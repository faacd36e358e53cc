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
    TOstMLNode* root = Parser.GetRoot()->TOstMLNode::FindElement(RootName, true);
    if (root && root->GetNodeType() == mlntStartTag && root->FindEndNode())
        return root;
    Parser.SetText(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<") + RootName + QStringLiteral("></")
                   + RootName + u'>');
    return Parser.GetRoot()->TOstMLNode::FindElement(RootName, true);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Items

void TLxCustomTreeItem::FillOwnerDefaults()
{
    if (!Host.isEmpty() && !User.isEmpty())
        return;
    Host = TLxFovIOManager::GetHostName();
    User = TLxFovIOManager::GetUserName();
    Time = TLxFovIOManager::GetUnixTimeHex();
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
    if (Time.isEmpty())
        StampTime();
    return Time;
}

void TLxCustomTreeItem::StampTime()
{
    Time = TLxFovIOManager::GetUnixTimeHex();
}

QString TLxCustomTreeItem::GetItemId()
{
    if (ItemId.isEmpty())
        ItemId = TLxFovIOManager::NewUniqueId(GetItemIdPrefix());
    return ItemId;
}

bool TLxCustomTreeItem::WriteAttributes(QString& Tag, QString& Attributes)
{
    Tag = kItemTag;
    QString text = QStringLiteral("name=") + OstMLQuote(Text)
        + TOstML::FormatAttribute(QStringLiteral("host"), GetHost())
        + TOstML::FormatAttribute(QStringLiteral("user"), GetUser())
        + TOstML::FormatAttribute(QStringLiteral("iid"), GetItemId())
        + TOstML::FormatAttribute(QStringLiteral("time"), GetTime());
    if (LangId != 0)
        text += TOstML::FormatAttribute(QStringLiteral("lang"), KesLangIdToHex(LangId, false));
    const QString own = GetClassAttributes();
    if (!own.isEmpty())
        text += u' ' + own;
    Attributes = text.trimmed();
    return true;
}

void TLxCustomTreeItem::GetElementTags(QString& StartTag, QString& EndTag)
{
    QString tag;
    QString attributes;
    WriteAttributes(tag, attributes);
    const QString head = u'<' + tag + u' ' + attributes;
    if (GetCount() == 0) {
        StartTag = head + QStringLiteral(" />");
        EndTag.clear();
    } else {
        StartTag = head + u'>';
        EndTag = QStringLiteral("</") + tag + u'>';
    }
}

bool TLxCustomTreeItem::QueueFolderCommand(int DataKind)
{
    try {
        if (!Folder || DataKind < ludkCHECKLIST || DataKind > ludkMEMO)
            return false;
        TOstCustomTreeItem* parent = GetParent();
        if (Text.isEmpty() && !parent)
            return false;
        TLxFovIOManager* manager = KesGetIOManager();
        TLxFovAsyncTaskCommandCollection* commands = manager ? manager->GetAsyncTaskCommands(DataKind) : nullptr;
        if (!commands)
            return false;
        QString previousId;
        if (parent) {
            for (int i = 1; i < parent->GetCount(); ++i) {
                if (parent->GetChild(i) == this) {
                    if (auto* previous = dynamic_cast<TLxCustomTreeItem*>(parent->GetChild(i - 1)))
                        previousId = previous->GetItemId();
                    break;
                }
            }
        }
        // The tree's invisible root is no folder item: the chain ends below it.
        QString parentId;
        auto* folder = dynamic_cast<TLxCustomTreeItem*>(parent);
        if (folder && folder->QueueFolderCommand(DataKind))
            parentId = folder->GetItemId();
        QString start;
        QString end;
        GetElementTags(start, end);
        // A line that could not be written still leaves the folder worth naming as the
        // parent of what follows: it may well stand on the share already.
        commands->AppendCommand(ratcFDR, LangId, GetItemId(), previousId, parentId, Text, QStringLiteral("1"),
                                QString(), start, end, 0);
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Collections

bool TLxCustomTreeCollection::SaveTreeFile(int Kind, const QString& FileName, const QString& RootName)
{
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
        root->FreeChildren();
        for (int i = 0; i < GetRoot()->GetCount(); ++i)
            GetRoot()->GetChild(i)->SaveToStream(root);

        work = FileName + QStringLiteral(".s") + TLxFovIOManager::NewUniqueId(QString()) + QStringLiteral("$$");
        TOstFileStream stream(work, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
        stream.SetCreateNew(true);
        const bool written = stream.Open(1) && stream.WriteLine(parser.GetText(true)) > 0;
        stream.Close(true);
        if (!written || !KesPublishFile(work, FileName, true, 1)) {
            OstDeleteFile(work, 0);
            return false;
        }
        FFileId = fileId;
        return true;
    } catch (...) {
        if (!work.isEmpty())
            OstDeleteFile(work, 0);
        return false;
    }
}
