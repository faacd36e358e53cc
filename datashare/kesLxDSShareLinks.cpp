#include "kesLxDSShareLinks.h"

#include "LxDSCustomFileActions.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "WinFiles.h"

#include <QStringList>

namespace {

// Each existing component of Path below Root, the last one included.
bool HasLinkBelow(const QString& Root, const QString& Path)
{
    QString walked = Root;
    for (const QString& part : Path.mid(Root.size()).split(u'/', Qt::SkipEmptyParts)) {
        walked += part;
        const win::DWORD attributes = win::GetFileAttributes(walked);
        if (attributes == win::INVALID_FILE_ATTRIBUTES)
            return false;
        if (attributes & win::FILE_ATTRIBUTE_REPARSE_POINT)
            return true;
        walked += u'/';
    }
    return false;
}

} // namespace

bool KesIsLinkedSharePath(const QString& Path)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || Path.isEmpty())
        return false;
    for (int env = 0; env <= 1; ++env) {
        const TLxFolReferParam* param = io->GetParam(env);
        if (!param || !param->IsShared())
            continue;
        const QString root = KesNormalizeFolder(param->GetPath());
        if (!root.isEmpty() && Path.startsWith(root) && HasLinkBelow(root, Path))
            return true;
    }
    return false;
}

int KesDropLinkedShareEntries(TLxDSFileCollection* Plan, const std::function<void(const QString&)>& Log)
{
    if (!Plan)
        return 0;
    int dropped = 0;
    for (int i = Plan->GetCount() - 1; i >= 0; --i) {
        QStringList sides;
        if (auto* copy = dynamic_cast<TLxDSCopyFileItem*>(Plan->GetEntry(i)))
            sides << Plan->FullPath(copy->Source) << Plan->FullPath(copy->Dest);
        else if (auto* remove = dynamic_cast<TLxDSDeleteFileItem*>(Plan->GetEntry(i)))
            sides << Plan->FullPath(remove->Target);
        for (const QString& side : sides) {
            if (!KesIsLinkedSharePath(side))
                continue;
            if (Log)
                Log(QStringLiteral("Skip Link=\"") + side + u'"');
            Plan->Delete(i);
            ++dropped;
            break;
        }
    }
    return dropped;
}

void KesPrepareSharePlan(TLxDSFileCollection* Plan, TLxDataShareCustomCommandActionObject* Action)
{
    if (!Plan)
        return;
    Plan->Prepare();
    KesDropLinkedShareEntries(Plan, [Action](const QString& Text) {
        if (Action)
            Action->WriteLog(Text);
    });
}
