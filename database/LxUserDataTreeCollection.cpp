/*
 * Holds a user's bookmarks, comments and check lists as trees, converts their items to and from
 * tree-file attributes, and reads, writes and deletes the memo element files that go with
 * comments. Loading passes the attributes to the same setters that the Add methods use, so folder
 * state and images come out alike either way. A comment's Id is the link to its memo file, and the
 * I/O manager supplies the paths. A comment id or check-list file name goes into a path only after
 * KesIsPlainDataName has accepted it.
 */
#include "LxUserDataTreeCollection.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "kesLxBase.h"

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

// Returns the item with only its caption set; the caller must run the setter of its class next to
// give it language, folder state and images.
template <class Item>
Item* AddUserItem(TOstTreeItems* Items, TLxCustomTreeItem* Parent, const QString& Caption)
{
    TOstCustomTreeItem* parent = Parent ? static_cast<TOstCustomTreeItem*>(Parent) : Items->GetRoot();
    auto* item = new Item(Items);
    parent->AttachChild(item, -1);
    item->Text = Caption;
    return item;
}

QString Value(TOstMLNode* Node, const char* Name)
{
    return Node->GetAttributes()->GetValue(QLatin1String(Name));
}

bool ReadFolderFlag(TOstMLNode* Node)
{
    // A missing or unreadable flag means an ordinary item; any number other than 0 means a folder.
    bool ok = false;
    const int value = Value(Node, "fdr").trimmed().toInt(&ok);
    return ok && value != 0;
}

int ReadInteger(const QString& Text, int Default)
{
    bool ok = false;
    // Empty text, stray characters and numbers too large for an int all end in the default.
    const int value = Text.trimmed().toInt(&ok);
    return ok ? value : Default;
}

// A file name read from a tree file: kept only when it is a plain name.
QString PlainFileValue(TOstMLNode* Node, const char* What)
{
    const QString value = Value(Node, "file");
    // An empty value is returned before the check, since KesIsPlainDataName refuses empty names
    // and would log an item that simply has no file.
    if (value.isEmpty() || KesIsPlainDataName(value, QLatin1String(What)))
        return value;
    return QString();
}

// Taking the getter as a parameter lets the three SaveToFile methods share one null test; without
// a manager the file name is empty.
QString UserFile(QString (TLxFovIOManager::*Getter)(bool, int) const)
{
    const TLxFovIOManager* manager = KesGetIOManager();
    return manager ? (manager->*Getter)(false, 0) : QString();
}

} // namespace

bool KesIsPlainDataName(const QString& Value, const QString& What)
{
    // Two dots in a row are refused anywhere in the name, and separators, colons and blanks fall
    // outside the accepted set. The limit below 0x80 is needed because isLetterOrNumber also
    // accepts letters of other scripts. So "list_1.dat" passes, while "a..b" and "a/b" are refused
    // and logged.
    bool plain = !Value.isEmpty() && !Value.contains(QLatin1String(".."));
    for (const QChar c : Value)
        plain = plain && c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.');
    if (!plain)
        KesWriteLog(What + QStringLiteral(": refused name \"") + Value + u'"');
    return plain;
}

// ---------------------------------------------------------------------------------------
// Items

void TLxBookmarkTreeItem::SetBookmark(std::uint32_t LangId, const QString& AId, bool IsFolder, const QString& AFile)
{
    // Replaces all the bookmark's values at once. AFile is stored unchecked here; only
    // ReadAttributes filters it.
    SetLangId(LangId);
    Id = AId;
    Folder = IsFolder;
    File = AFile;
    if (Folder)
        SetImageKinds(21, 3);
    else
        SetImageKinds(33, 1);
    UpdateNodeImages(false);
}

bool TLxBookmarkTreeItem::ReadAttributes(TOstMLNode* Node)
{
    // The base reads its part first, and the item's language is then handed back to SetBookmark
    // unchanged. The base result is returned as it is, but the bookmark's own attributes are read
    // even when it is false.
    const bool result = TLxCustomEditorTreeItem::ReadAttributes(Node);
    if (!Node)
        return result;
    const QString text = Text;
    SetBookmark(GetLangId(), Value(Node, "id"), ReadFolderFlag(Node), PlainFileValue(Node, "bookmark file"));
    Text = text;
    GetItemId();
    return result;
}

void TLxCommentTreeItem::SetComment(std::uint32_t LangId, const QString& AId, bool IsFolder)
{
    SetLangId(LangId);
    Id = AId;
    // Everything that ties the comment to a manual is cleared here, so callers fill these fields
    // after this call and not before.
    Comment.clear();
    NaviId.clear();
    ManualParam = TLxCommentManualParam();
    Folder = IsFolder;
    Editable = IsFolder;
    if (Folder)
        SetImageKinds(21, 3);
    else
        SetImageKinds(35, 1);
    UpdateNodeImages(false);
}

bool TLxCommentTreeItem::ReadAttributes(TOstMLNode* Node)
{
    const bool result = TLxCustomTreeItem::ReadAttributes(Node);
    if (!Node)
        return result;
    SetComment(GetLangId(), Value(Node, "id"), ReadFolderFlag(Node));
    Comment = Value(Node, "cmt");
    NaviId = Value(Node, "nid");
    ManualParam.Manual = Value(Node, "man");
    ManualParam.Html = Value(Node, "html");
    ManualParam.DocId = Value(Node, "did");
    // An offset that is missing or no number becomes -1 and so stays distinct from a real offset
    // of 0.
    ManualParam.Offset = ReadInteger(Value(Node, "off"), -1);
    ManualParam.Mark = Value(Node, "mark");
    GetItemId();
    return result;
}

QString TLxCommentTreeItem::GetMemoFileName() const
{
    // The empty test comes first so that an item without an id is not logged as a refused name. Id
    // "c12" gives "c12.memo".
    if (Id.isEmpty() || !KesIsPlainDataName(Id, QStringLiteral("memo id")))
        return QString();
    return Id + QStringLiteral(".memo");
}

bool TLxCommentTreeItem::ReadMemoPlacement(TLxMemoPlacement& Placement) const
{
    // Reset first, so that an early return leaves no values from an earlier call.
    Placement = TLxMemoPlacement();
    const TLxFovIOManager* manager = KesGetIOManager();
    const QString name = GetMemoFileName();
    if (!manager || name.isEmpty())
        return false;
    TLxCommentElementRec rec;
    // The header alone is enough for the placement. The values are copied even when the read
    // reports false, so the caller has to go by the result.
    const bool read = KesReadMemoElement(manager->GetMemoDataFileName(name, false, 0), rec, true);
    Placement = rec.Placement;
    return read;
}

void TLxCommentTreeItem::UpdateMemoPlacement(const TLxMemoPlacement& Placement, QString& FileName) const
{
    // An empty FileName on return tells the caller that nothing was written; it is set only after
    // the write succeeded.
    FileName.clear();
    const TLxFovIOManager* manager = KesGetIOManager();
    const QString name = GetMemoFileName();
    if (!manager || name.isEmpty())
        return;
    const QString source = manager->ResolveSharedFile(manager->GetMemoDataFileName(name, false, 0), false, 0);
    TLxCommentElementRec rec;
    // The file is written again as a whole, so it has to be read in full: a record read with
    // HeaderOnly would replace the texts with empty ones. A memo that fails the full read is left
    // as it is.
    if (source.isEmpty() || !KesReadMemoElement(source, rec, false))
        return;
    // The source name was asked for with false and this one with true, so the two may differ; the
    // complete memo then goes to the target and the source keeps its old placement.
    const QString target = manager->GetMemoDataFileName(name, true, 0);
    if (target.isEmpty())
        return;
    // The width has to be above 0, since KesReadMemoElement reports failure for a file with any
    // other width.
    rec.Placement = Placement;
    QString prepared;
    KesPrepareFilePath(target, true, 2, prepared);
    if (KesWriteMemoElement(target, rec))
        FileName = target;
}

void TLxCheckListTreeItem::SetCheckList(std::uint32_t LangId, const QString& AFile, bool IsFolder)
{
    SetLangId(LangId);
    File = AFile;
    Folder = IsFolder;
    if (Folder)
        SetImageKinds(21, 3);
    else
        SetImageKinds(34, 1);
    UpdateNodeImages(false);
}

bool TLxCheckListTreeItem::ReadAttributes(TOstMLNode* Node)
{
    const bool result = TLxCustomEditorTreeItem::ReadAttributes(Node);
    if (!Node)
        return result;
    // A refused file name arrives as an empty one; the item stays in the tree and GetDataFileName
    // then gives no path for it.
    SetCheckList(GetLangId(), PlainFileValue(Node, "check-list file"), ReadFolderFlag(Node));
    GetItemId();
    return result;
}

QString TLxCheckListTreeItem::GetDataFileName(bool NoFallback) const
{
    const TLxFovIOManager* manager = KesGetIOManager();
    // The name is checked again here because AddCheckListItem stores it without a check.
    if (!manager || File.isEmpty() || !KesIsPlainDataName(File, QStringLiteral("check-list file")))
        return QString();
    return manager->GetChecklistDataFileName(File, NoFallback, 0);
}

QString TLxBookmarkTreeItem::GetClassAttributes() const
{
    return Attributes({{"fdr", FolderFlag(Folder)}, {"id", Id}, {"file", File}});
}

QString TLxCommentTreeItem::GetClassAttributes() const
{
    // These names must stay the same as those ReadAttributes asks for: a value saved under another
    // name would come back empty, or as -1 for the offset.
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
    TLxBookmarkTreeItem* item = AddUserItem<TLxBookmarkTreeItem>(this, Parent, Caption);
    item->SetBookmark(LangId, Id, IsFolder, File);
    return item;
}

bool TLxBookmarkTreeCollection::SaveToFile()
{
    return SaveTreeFile(ludkBOOKMARK, UserFile(&TLxFovIOManager::GetBookmarkFileName), QStringLiteral("bookmark"));
}

TLxCommentTreeItem* TLxCommentTreeCollection::AddCommentItem(TLxCustomTreeItem* Parent, std::uint32_t LangId,
                                                             bool IsFolder, const QString& Id, const QString& Caption)
{
    TLxCommentTreeItem* item = AddUserItem<TLxCommentTreeItem>(this, Parent, Caption);
    item->SetComment(LangId, Id, IsFolder);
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
    TLxCheckListTreeItem* item = AddUserItem<TLxCheckListTreeItem>(this, Parent, Caption);
    item->SetCheckList(LangId, File, IsFolder);
    return item;
}

bool TLxCheckListTreeCollection::SaveToFile()
{
    return SaveTreeFile(ludkCHECKLIST, UserFile(&TLxFovIOManager::GetChecklistFileName), QStringLiteral("checklist"));
}

TLxCommentTreeItem* TLxCommentTreeCollection::FindById(const QString& Id)
{
    // Comments may have no id, so an empty one must not match the first of them. The walk covers
    // all levels and the first match in tree order wins.
    if (Id.isEmpty())
        return nullptr;
    for (TOstCustomTreeItem* item = GetFirstItem(); item; item = item->GetNext())
        if (auto* comment = dynamic_cast<TLxCommentTreeItem*>(item))
            if (comment->Id.compare(Id, Qt::CaseInsensitive) == 0)
                return comment;
    return nullptr;
}

bool TLxCommentTreeCollection::HasManual(const QString& Manual)
{
    // Without this test an empty name would match a comment that belongs to no manual.
    if (Manual.isEmpty())
        return false;
    for (TOstCustomTreeItem* item = GetFirstItem(); item; item = item->GetNext())
        if (auto* comment = dynamic_cast<TLxCommentTreeItem*>(item))
            if (comment->ManualParam.Manual.compare(Manual, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

bool TLxCommentTreeCollection::RemoveMemoFile(const QString& MemoId)
{
    const TLxFovIOManager* manager = KesGetIOManager();
    // The id comes from the caller and need not belong to an item of the tree, so it is checked
    // here as in GetMemoFileName.
    if (!manager || MemoId.isEmpty() || !KesIsPlainDataName(MemoId, QStringLiteral("memo id")))
        return false;
    const QString file = manager->GetMemoDataFileName(MemoId + QStringLiteral(".memo"), true, 0);
    if (file.isEmpty() || !OstFileExists(file))
        return false;
    manager->DeleteSharedFile(file, false, 0);
    // Success is judged by the file being gone, whatever DeleteSharedFile did. A file that was not
    // there to begin with gives false above.
    return !OstFileExists(file);
}

QStringList TLxCommentTreeCollection::RemoveOrphanMemos(const QStringList& MemoIds, bool DeleteFiles)
{
    QStringList orphans;
    for (const QString& id : MemoIds) {
        // The tree must be fully loaded before this runs: in an empty tree every plain id counts
        // as an orphan. With "b2" in the tree, the ids "a1", "A1" and "b2" give just "a1", as
        // repeats are dropped ignoring case.
        if (id.isEmpty() || orphans.contains(id, Qt::CaseInsensitive) || FindById(id))
            continue;
        if (!KesIsPlainDataName(id, QStringLiteral("memo id")))
            continue;
        // The id is listed whether or not its file can be deleted, so the result does not show
        // which files are gone. With DeleteFiles false the call only reports.
        orphans << id;
        if (DeleteFiles)
            RemoveMemoFile(id);
    }
    return orphans;
}

// ---------------------------------------------------------------------------------------
// Memo element files

bool KesWriteMemoElement(const QString& FileName, const TLxCommentElementRec& Rec)
{
    if (FileName.isEmpty())
        return false;
    auto e = [](const QString& Text) { return OstMLEncode(Text); };
    auto n = [](int Value) { return QString::number(Value); };
    // The element and attribute names are the ones KesReadMemoElement looks for, so both have to
    // change together. The record's texts are encoded because they may hold characters that are
    // markup in XML. Each write gives the file a new fid.
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<memoelm") + TOstML::FormatAttribute(QStringLiteral("fid"), KesNewFileId())
            + QStringLiteral(" width=\"") + n(Rec.Placement.Width) + QStringLiteral("\" cenx=\"")
            + n(Rec.Placement.CenterX) + QStringLiteral("\" topy=\"") + n(Rec.Placement.TopY) + QStringLiteral("\">"),
        QStringLiteral("<markup offset=\"") + n(Rec.MarkupOffset) + QStringLiteral("\">") + e(Rec.MarkupText)
            + QStringLiteral("</markup>"),
        QStringLiteral("<wrange offset=\"") + n(Rec.RangeOffset) + QStringLiteral("\">") + e(Rec.RangeText)
            + QStringLiteral("</wrange>"),
        QStringLiteral("<markelm name=\"") + e(Rec.MarkName) + QStringLiteral("\" class=\"") + e(Rec.MarkClass)
            + QStringLiteral("\" id=\"") + e(Rec.MarkId) + QStringLiteral("\">") + e(Rec.MarkText)
            + QStringLiteral("</markelm>"),
        QStringLiteral("<navielm name=\"") + e(Rec.NaviName) + QStringLiteral("\" class=\"") + e(Rec.NaviClass)
            + QStringLiteral("\" id=\"") + e(Rec.NaviIdAttr) + QStringLiteral("\">") + e(Rec.NaviText)
            + QStringLiteral("</navielm>"),
        QStringLiteral("<enum type=\"") + n(Rec.EnumType) + QStringLiteral("\">") + e(Rec.EnumText)
            + QStringLiteral("</enum>"),
        QStringLiteral("<prtid>") + e(Rec.ParentId) + QStringLiteral("</prtid>"),
        QStringLiteral("<hedid>") + e(Rec.HeadId) + QStringLiteral("</hedid>"),
        QStringLiteral("<prvid>") + e(Rec.PrevId) + QStringLiteral("</prvid>"),
        QStringLiteral("<nexid>") + e(Rec.NextId) + QStringLiteral("</nexid>"),
    };
    // The memo is first written under a unique name beside the target, such as "c12.memo.s", the
    // new id and "$$". A failed write thus leaves an existing memo untouched, and two writers do
    // not share a work file.
    const QString work = FileName + QStringLiteral(".s") + TLxFovIOManager::NewUniqueId(QString()) + QStringLiteral("$$");
    try {
        TOstFileStream stream(work, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
        stream.SetCreateNew(true);
        bool written = stream.Open(1);
        if (written) {
            for (const QString& line : lines)
                stream.WriteLine(line);
            written = stream.WriteLine(QStringLiteral("</memoelm>")) > 0;
        }
        // The stream is closed before publishing, so that the work file is complete and no longer
        // in use when it takes the target's name.
        stream.Close(true);
        if (!written || !KesPublishFile(work, FileName, true, 1)) {
            OstDeleteFile(work, 0);
            return false;
        }
        return true;
    } catch (...) {
        // The stream is local to the try block and already destroyed here, so the work file can be
        // removed.
        OstDeleteFile(work, 0);
        return false;
    }
}

bool KesReadMemoElement(const QString& FileName, TLxCommentElementRec& Rec, bool HeaderOnly)
{
    // A missing file or one that does not parse leaves a default record. A false result from the
    // checks at the end can still leave the values read so far.
    Rec = TLxCommentElementRec();
    if (FileName.isEmpty() || !OstFileExists(FileName))
        return false;
    try {
        TOstMLDocumentParser parser(true);
        if (!parser.LoadFromFile(FileName, 1))
            return false;
        TOstMLNode* memo = parser.GetRoot()->TOstMLNode::FindElement(QStringLiteral("memoelm"), false);
        if (!memo)
            return false;
        TOstMLAttributes* head = memo->GetAttributes();
        Rec.Placement.Width = ReadInteger(head->GetValue(QStringLiteral("width")), 0);
        Rec.Placement.CenterX = ReadInteger(head->GetValue(QStringLiteral("cenx")), 0);
        Rec.Placement.TopY = ReadInteger(head->GetValue(QStringLiteral("topy")), 0);
        if (!HeaderOnly) {
            for (TOstMLNode* child = memo->GetFirstChild(); child; child = child->GetNextSibling()) {
                // Empty tags count too, as an element may carry attributes without text; text
                // nodes and the like between the elements are passed over.
                if (child->GetNodeType() != mlntStartTag && child->GetNodeType() != mlntEmptyTag)
                    continue;
                const QString name = child->GetName().toLower();
                const QString text = child->GetInnerText();
                if (name == u"markup" || name == u"wrange") {
                    // Both elements have the same form, so the name just picks the pair of fields.
                    // A missing offset becomes -1, which for "markup" fails the final check.
                    const int offset = ReadInteger(Value(child, "offset"), -1);
                    (name == u"markup" ? Rec.MarkupOffset : Rec.RangeOffset) = offset;
                    (name == u"markup" ? Rec.MarkupText : Rec.RangeText) = text;
                } else if (name == u"markelm") {
                    Rec.MarkName = Value(child, "name");
                    Rec.MarkClass = Value(child, "class");
                    Rec.MarkId = Value(child, "id");
                    Rec.MarkText = text;
                } else if (name == u"navielm") {
                    Rec.NaviName = Value(child, "name");
                    Rec.NaviClass = Value(child, "class");
                    Rec.NaviIdAttr = Value(child, "id");
                    Rec.NaviText = text;
                } else if (name == u"enum") {
                    Rec.EnumType = ReadInteger(Value(child, "type"), -1);
                    Rec.EnumText = text;
                } else if (name == u"prtid") {
                    Rec.ParentId = text;
                } else if (name == u"hedid") {
                    Rec.HeadId = text;
                } else if (name == u"prvid") {
                    Rec.PrevId = text;
                } else if (name == u"nexid") {
                    Rec.NextId = text;
                }
            }
        }
        // A missing width was read as 0, so it fails here as well, in a header-only read too.
        if (Rec.Placement.Width <= 0)
            return false;
        // A full read also needs the markup's offset and text and the navielm id; the other
        // elements may be absent. Offset 0 with text and an id passes, the same memo without the
        // offset attribute does not.
        return HeaderOnly || (Rec.MarkupOffset >= 0 && !Rec.MarkupText.isEmpty() && !Rec.NaviIdAttr.isEmpty());
    } catch (...) {
        // An exception may come halfway through the elements, so the partly filled record is
        // thrown away.
        Rec = TLxCommentElementRec();
        return false;
    }
}
