/*
 * Takes over the file of queued viewer commands and turns its lines into items of a task
 * collection. KesTakeTaskFile brings the file under a second name ending in ".upd", reads it and
 * hands each line that is not blank to KesParseTaskLine, which checks the data file and adds the
 * item. The ".upd" file stays until KesDeleteTakenTaskFile removes it, so commands that were taken
 * but not finished are read again by the next take.
 */
#include "kesLxFovAsyncTaskCommandItem.h"

#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A line of the file holds one command, so a line break inside a field is carried as character 3
// and restored here.
QString FromEtx(const QString& Text)
{
    return QString(Text).replace(QChar(3), kCrLf);
}

// The folders that the viewer queues a kind's data files from.
QStringList DataFileFolders(const TLxFovAsyncTaskCommandCollection& Tasks)
{
    TLxFovIOManager* m = Tasks.GetManager();
    QStringList folders{m->GetRelatedFolder()};
    switch (Tasks.GetKind()) {
    case ludkCHECKLIST:
        folders << m->GetChecklistFolder(true, false, false, 0) << m->GetChecklistFolder(false, true, false, 0);
        break;
    case ludkBOOKMARK:
        folders << m->GetBookmarkFolder(true, false, false, 0) << m->GetBookmarkFolder(false, true, false, 0);
        break;
    case ludkMEMO:
        folders << m->GetMemoFolder(true, false, false, 0) << m->GetMemoFolder(false, true, false, 0);
        break;
    default:
        folders << m->GetDatabaseFolder(true, 1, false, 0);
        break;
    }
    folders.removeAll(QString());
    return folders;
}

// Accepts an empty field, a bare file name, or a name in one of the kind's folders. The folder
// part keeps its closing separator and is compared exactly: "X/a.dat" leaves "X/", which must be
// in the list in that very form.
bool IsAcceptedDataFile(const TLxFovAsyncTaskCommandCollection& Tasks, const QString& Field8)
{
    if (Field8.isEmpty())
        return true;
    const QString name = OstExtractFileName(Field8);
    if (!KesIsSafeFileName(name))
        return false;
    const QString folder = Field8.left(Field8.size() - name.size());
    return folder.isEmpty() || DataFileFolders(Tasks).contains(folder);
}

} // namespace

// FilePath is computed from the length of FileName, and members are initialised in the order of
// their declaration, so FileName must be declared before FilePath. A Field7 that is not a number
// becomes 0.
TLxFovAsyncTaskCommandItem::TLxFovAsyncTaskCommandItem(TLxReferAsyncTaskCommand Command, win::DWORD Id,
                                                       const QString& Field3, const QString& Field4,
                                                       const QString& Field5, const QString& Field6,
                                                       const QString& Field7, const QString& Field8,
                                                       const QString& Field9, const QString& Field10)
    : Command(Command), Id(Id), Field3(Field3), Field4(Field4), Field5(Field5), Field6(Field6),
      Field7(Field7.trimmed().toInt()), FileName(OstExtractFileName(Field8)),
      FilePath(Field8.left(Field8.size() - FileName.size())), Field9(Field9), Field10(Field10)
{
}

QString KesGetTakenTaskFilePath(const TLxFovAsyncTaskCommandCollection& Tasks)
{
    const QString path = Tasks.GetTaskFilePath();
    return path.isEmpty() ? QString() : path + QStringLiteral(".upd");
}

// A taken file left from an earlier run counts as well, since its commands are still waiting.
bool KesExistsTaskFile(const TLxFovAsyncTaskCommandCollection& Tasks)
{
    const QString path = Tasks.GetTaskFilePath();
    return !path.isEmpty() && (OstFileExists(path, 1) || OstFileExists(KesGetTakenTaskFilePath(Tasks), 1));
}

bool KesTakeTaskFile(TLxFovAsyncTaskCommandCollection& Tasks)
{
    try {
        const QString path = Tasks.GetTaskFilePath();
        if (path.isEmpty())
            return false;
        const QString taken = KesGetTakenTaskFilePath(Tasks);
        TLxFovTaskFileGuard guard(Tasks.GetGuardFilePath());
        guard.StaleMs = Tasks.GuardStaleMs;
        guard.PollMs = Tasks.GuardPollMs;
        // A leftover taken file goes first and needs no guard; a newer task file waits under its
        // own name until the leftover has been deleted. Otherwise its commands would replace the
        // unfinished ones.
        if (!OstFileExists(taken, 1)) {
            if (!OstFileExists(path, 1) || !guard.Take())
                return false;
            // A link is removed and not followed, so that no file from elsewhere is read as
            // commands.
            if (KesIsLinkedTaskFile(path)) {
                KesWriteLog(QStringLiteral("TakeTaskFile: a link in place of the task file is removed: ") + path);
                OstDeleteFile(path, 0);
                return false;
            }
            OstDeleteFile(taken, 0);
            KesPublishFile(path, taken, true, 1);
        }
        // Checked again under the new name, because a leftover file did not pass the check above.
        if (KesIsLinkedTaskFile(taken)) {
            KesWriteLog(QStringLiteral("TakeTaskFile: a link in place of the task file is removed: ") + taken);
            OstDeleteFile(taken, 0);
            return false;
        }
        TOstFileStream stream(taken, ostfmRead, ostfeUtf8Bom, kCrLf, 5, 1024);
        if (!stream.Open(1))
            return false;
        // Emptied only once the file is open, so the earlier failures leave the collection as it
        // was. After a failure further down it may hold part of the lines, so its items count only
        // when the result is True.
        Tasks.Clear();
        QString line;
        while (!stream.GetEndOfFile()) {
            stream.ReadLine(line);
            if (!OstTrim(line).isEmpty())
                KesParseTaskLine(Tasks, line);
        }
        stream.Close(false);
        // A file in which no line gave an item also yields False, and it still lies there under
        // the taken name.
        return Tasks.GetCount() > 0;
    } catch (...) {
        return false;
    }
}

bool KesDeleteTakenTaskFile(const TLxFovAsyncTaskCommandCollection& Tasks)
{
    const QString taken = KesGetTakenTaskFilePath(Tasks);
    return !taken.isEmpty() && OstDeleteFile(taken, 1);
}

TLxFovAsyncTaskCommandItem* KesParseTaskLine(TLxFovAsyncTaskCommandCollection& Tasks, const QString& Line)
{
    if (Line.isEmpty())
        return nullptr;
    const QString tab = QStringLiteral("\t");
    QString rest = Line;
    // A line holds the command name, the id in hexadecimal, seven fields and the rest, parted by
    // TABs. An unknown command drops the line, whereas an unreadable id only becomes 0; "1F" gives
    // 31.
    const TLxReferAsyncTaskCommand command = KesAsyncTaskCommandOfName(OstTrim(OstFetchToken(rest, tab)));
    if (command == ratcNONE)
        return nullptr;
    bool ok = false;
    const uint id = OstTrim(OstFetchToken(rest, tab)).toUInt(&ok, 16);
    QString fields[7];
    for (QString& field : fields)
        field = OstTrim(OstFetchToken(rest, tab));
    // The array starts with the third field, so index 5 is the eighth, the data file.
    const QString& field8 = fields[5];
    if (!IsAcceptedDataFile(Tasks, field8)) {
        // Control characters are taken out so that the field cannot break up the log line.
        KesWriteLog(QStringLiteral("TakeTaskFile: a line with the data file \"") + KesRemoveControlChars(field8)
                    + QStringLiteral("\" is skipped"));
        return nullptr;
    }
    // The rest goes in as the last field untrimmed, so it may itself contain TABs.
    auto* item = new TLxFovAsyncTaskCommandItem(command, ok ? win::DWORD(id) : 0, fields[0], fields[1], fields[2],
                                                FromEtx(fields[3]), fields[4], field8, FromEtx(fields[6]),
                                                FromEtx(rest));
    Tasks.Add(item);
    return item;
}
