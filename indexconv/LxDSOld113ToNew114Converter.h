#pragma once

// The move of a PC's data from the older layout (one index per PC in the data root, the
// users' files below "users/<user>/common/") to the current one (the local data tree):
// the new index is filled from the old one, the manuals', log and user files are moved,
// the users' documents converted and at the very end the data-location file written.
//
// The new index is built under a work name beside its place and put there only when the
// whole run succeeded, so a failed, cancelled or killed run leaves no index that would
// stop every later run early.

#include "LxDSCustomFileActions.h"

#include <QString>
#include <QStringList>

#include <memory>

class TLxDBIndexDatabseConv;
class TLxDBIndexDatabse113Conv;

// No current data-location file, and data of the older layout wait.
bool KesNeedsOldDataConversion();

class TLxDSOld113ToNew114Converter : public TLxDSCustomFileActions {
public:
    TLxDSOld113ToNew114Converter();
    ~TLxDSOld113ToNew114Converter() override;

    bool GetLogFileName(QString& FileName) override;
    // Converts the data of the older layout; the service's run of the action.
    virtual bool DoConvertAction();
    bool Execute() override { return DoConvertAction(); }

    // The work name of this run under which the new index FileName is built:
    // "<FileName>.<unique id>.n$$".
    QString GetNewIndexWorkName(const QString& FileName);
    // Deletes the work files that runs which died left beside FileName.
    static void DeleteDeadWorkFiles(const QString& FileName);

    // Null when FileName exists or cannot be made; open for writing otherwise.
    std::unique_ptr<TLxDBIndexDatabseConv> CreateNewIndex(const QString& FileName);
    std::unique_ptr<TLxDBIndexDatabse113Conv> OpenOldIndex(const QString& FileName);
    // Empty when there is no row or the statement fails.
    QStringList ListManualKeys(TLxDBIndexDatabse113Conv* Old);
    QStringList ListUserFolders(const QString& Folder);
    void PlanFileMoves(const QStringList& ManualKeys, const QStringList& Users);
    void PlanManualFileMoves(const QString& OldFolder, const QString& NewFolder, const QString& Key);
    void PlanUserFolderMoves(const QString& OldUserFolder, const QString& NewUserFolder, const QString& SubFolder);
    bool ConvertIndexDatabase(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New);

    bool CopyManualTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New);
    bool CopyMfimpTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New);
    bool CopyNamesTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New);
    bool CopyJoinsTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New);
    bool CopyCategoryTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New);
    bool CopyIllustsTable(TLxDBIndexDatabse113Conv* Old, TLxDBIndexDatabseConv* New);

private:
    QString FWorkId;
    void PlanMove(const QString& Source, const QString& Dest, bool Tidy);
};
