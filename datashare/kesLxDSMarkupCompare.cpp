#include "kesLxDSMarkupCompare.h"

#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"

#include "WinError.h"
#include "WinFiles.h"

namespace {

bool SameNode(TOstMLNode* A, TOstMLNode* B)
{
    return A->GetNodeType() == B->GetNodeType() && A->GetText().compare(B->GetText(), Qt::CaseInsensitive) == 0
        && KesCompareMarkupChildren(A, B);
}

bool IsElement(TOstMLNodeType Type) { return Type == mlntStartTag || Type == mlntEmptyTag; }

} // namespace

bool KesCompareMarkupChildren(TOstMLNode* NodeA, TOstMLNode* NodeB)
{
    TOstMLNode* a = NodeA ? NodeA->GetFirstChild() : nullptr;
    TOstMLNode* b = NodeB ? NodeB->GetFirstChild() : nullptr;
    while (a && b) {
        if (!SameNode(a, b))
            return false;
        a = a->GetNextSibling();
        b = b->GetNextSibling();
    }
    return !a && !b;
}

bool KesCompareMarkupFiles(
    const QString& FileA, const QString& FileB, bool CompareText, win::BYTE RetryMode, bool& Same)
{
    Same = false;
    bool existsA = false;
    bool existsB = false;
    if (OstCheckFileExists(FileA, existsA, RetryMode) != 0 || OstCheckFileExists(FileB, existsB, RetryMode) != 0)
        return false;
    if (!existsA && !existsB) {
        Same = true;
        return true;
    }
    if (existsA != existsB) {
        bool empty = false;
        if (!OstCheckMLFileEmpty(existsA ? FileA : FileB, empty, RetryMode))
            return false;
        if (empty) {
            Same = true;
            return true;
        }
        return true;
    }
    TOstMLDocumentParser docA;
    TOstMLDocumentParser docB;
    if (!docA.LoadFromFile(FileA, RetryMode) || !docB.LoadFromFile(FileB, RetryMode))
        return false;
    TOstMLNode* a = docA.GetRoot()->GetFirstChild();
    TOstMLNode* b = docB.GetRoot()->GetFirstChild();
    while (a && b) {
        if (a->GetNodeType() != b->GetNodeType())
            return true;
        if (IsElement(a->GetNodeType())) {
            const bool tagSame = CompareText ? a->GetText().compare(b->GetText(), Qt::CaseInsensitive) == 0
                                             : a->GetName().compare(b->GetName(), Qt::CaseInsensitive) == 0;
            if (!tagSame || !KesCompareMarkupChildren(a, b))
                return true;
        }
        a = a->GetNextSibling();
        b = b->GetNextSibling();
    }
    Same = !a && !b;
    return true;
}

bool KesListMarkupFiles(const QString& Folder, QStringList& NameList, int& Count, win::BYTE RetryMode)
{
    win::DWORD error = 0;
    try {
        TOstSearchRec rec;
        error = OstFindFirst(OstIncludeTrailingBackslash(Folder) + QStringLiteral("*.xml"), 0, rec, RetryMode);
        while (error == 0) {
            const bool skip = rec.Name == QLatin1String(".") || rec.Name == QLatin1String("..")
                || (rec.Attr
                    & (win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_DIRECTORY
                        | win::FILE_ATTRIBUTE_DEVICE));
            if (!skip && !NameList.contains(rec.Name, Qt::CaseInsensitive))
                NameList.append(rec.Name);
            error = OstFindNext(rec, RetryMode);
        }
        OstFindClose(rec);
    } catch (...) {
        error = 0;
    }
    Count = int(NameList.size());
    return error == 0 || error == win::ERROR_FILE_NOT_FOUND || error == win::ERROR_PATH_NOT_FOUND
        || error == win::ERROR_NO_MORE_FILES || error == win::ERROR_INVALID_NAME;
}

bool KesCompareFuzzyLists(bool& Same, win::BYTE RetryMode)
{
    Same = false;
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return false;
    const QString staged = io->GetSyncFuzzyFolder(QString(), 0);
    const QString shared = io->GetSharedFuzzyFolder(QString(), 0);
    QStringList names;
    int count = 0;
    if (!KesListMarkupFiles(staged, names, count, RetryMode) || !KesListMarkupFiles(shared, names, count, RetryMode))
        return false;
    Same = true;
    for (const QString& name : names) {
        bool same = false;
        if (!KesCompareMarkupFiles(staged + name, shared + name, false, RetryMode, same)) {
            Same = false;
            return false;
        }
        if (!same) {
            Same = false;
            return true;
        }
    }
    return true;
}
