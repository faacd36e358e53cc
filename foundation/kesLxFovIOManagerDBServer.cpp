#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"

#include "WinFiles.h"

#include <QStringList>

#include <memory>
#include <utility>

// What only the database server links of the IO manager: the reading side of the
// database-update requests.

namespace {

// Whether the entry found is a request: a "*.txt" name without a delimiter, a control
// character or "..", standing for a regular file of this user (a link, a folder or a
// file of another user is no request, whatever its name).
bool IsRequestEntry(const QString& Folder, const TOstSearchRec& Rec)
{
    if ((Rec.Attr & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_REPARSE_POINT))
        || Rec.Name.size() <= 4 || !Rec.Name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)
        || !KesIsSafeFileName(Rec.Name) || Rec.Name.contains(QLatin1String("..")))
        return false;
    TOstFileStream stream(Folder + Rec.Name, ostfmRead, ostfeRaw, QString(), 0);
    stream.SetTrustedFileOnly(true);
    const bool own = stream.Open(0);
    stream.Close(false);
    return own;
}

// The request names of Folder, up to Limit of them (0: all).
QStringList FindRequests(const QString& Folder, int Limit)
{
    QStringList names;
    if (Folder.isEmpty())
        return names;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(Folder + QStringLiteral("*.txt"), 0, rec, 0);
    while (error == 0) {
        if (IsRequestEntry(Folder, rec)) {
            names.append(rec.Name.chopped(4).toUpper());
            if (Limit > 0 && names.size() >= Limit)
                break;
        }
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    return names;
}

} // namespace

bool TLxFovIOManager::HasUpdateDBRequests() const
{
    try {
        return !FindRequests(GetRequestUpdateDBFolder(), 1).isEmpty();
    } catch (...) {
        return false;
    }
}

std::unique_ptr<QStringList> TLxFovIOManager::ListUpdateDBRequests() const
{
    try {
        QStringList names = FindRequests(GetRequestUpdateDBFolder(), 0);
        if (names.isEmpty())
            return nullptr;
        return std::make_unique<QStringList>(std::move(names));
    } catch (...) {
        return nullptr;
    }
}
