/*
 * Copies a label or message from a manual's content database to the clipboard, then confirms it
 * and asks whether to show the help on copying. Both copy functions read their entries through
 * Content and are done with the database before a message box opens. They return whether the copy
 * succeeded; a Yes to the question comes back as a filled HelpKey, which KesShowCopyHelp turns
 * into a help topic.
 */
#include "LxReadManualFrameCopy.h"

#include "KesClipbordCollection.h"
#include "KesLabelIndexCollection.h"
#include "LxReadManager.h"

#include "LxDBContentDatabse.h"
#include "OstIOUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "WinMessageBox.h"

#include <QFileInfo>
#include <QLatin1String>

#include <memory>

namespace {

const QString kCaption = QStringLiteral("Folvane Viewer");

// The function-block data files, whose labels have a help topic of their own.
bool IsFunctionBlockFile(const QString& Ext)
{
    // The semicolons force a match of the whole extension: ".hvw05_fb" is found, while ".hvw05"
    // and an empty extension (";;") are not.
    return QStringLiteral(";.hvw05_fb;").contains(u';' + Ext.toLower() + u';');
}

// One entry of the manual's content database; the blob is freed when it goes.
struct Entry {
    TLxDBBlob Blob;
    QString Text;
    std::int32_t Stat = 0;
    bool Found = false;
    ~Entry() { KesFreeDBBlob(Blob); }
};

// Opens a manual's content database for reading. Without an IO manager or a key for the manual
// database_ stays null, and Read then leaves the entry with Found false, so callers need no
// separate test for a failed opening. The manager itself must not be null.
class Content {
public:
    Content(TLxReadManager* Manager, const QString& Manual)
    {
        TLxFovIOManager* io = KesGetIOManager();
        if (!io)
            return;
        QString key;
        Manager->GetManualKey(Manual, true, key);
        if (key.isEmpty())
            return;
        // The file name is built from the key: "M12" gives "M12-C.osql", placed below the database
        // folder.
        const QString file = io->ResolveSharedFile(
            io->GetDatabaseFolder(false, 1, false) + TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-C.osql")),
            true);
        database_ = std::make_unique<TLxDBContentDatabse>(file);
    }
    void Read(const QString& Url, Entry& E)
    {
        if (!database_)
            return;
        QString type;
        E.Found = database_->GetContentTable()->ReadFileStream(Url, true, E.Blob, E.Text, type, E.Stat);
    }
    void Close() { database_.reset(); }

private:
    std::unique_ptr<TLxDBContentDatabse> database_;
};

QString Extension(const QString& FileName)
{
    // QFileInfo gives the part after the last dot without the dot, so "a.b.TXT" becomes ".txt"; a
    // name without a suffix stays empty instead of becoming a lone dot.
    const QString suffix = QFileInfo(FileName).suffix();
    return suffix.isEmpty() ? QString() : (u'.' + suffix).toLower();
}

win::DWORD MainLanguage(TLxReadManager* Manager)
{
    // Keeps the low twelve bits only: 0x1409 and 0x0409 both give 0x409.
    return KesSelectionMainLangId(Manager->GetSelection(), true) & 0xFFF;
}

// The confirmation of a copy with the question whether to show the help on copying.
bool Confirm(TLxReadManager* Manager, win::HWND Owner, const QString& Message, const char* DefaultKey)
{
    // A message found in the manual's own index takes precedence; DefaultKey serves when there was
    // none.
    QString text = Message.isEmpty() ? Manager->GetText(QLatin1String(DefaultKey)) : Message;
    text = text.trimmed() + QStringLiteral("\r\n\r\n") + Manager->GetText(QStringLiteral("READER.MANUAL.PGCPYHLP"));
    return Manager->ShowMessageBox(Owner, text, kCaption, win::MB_YESNO | win::MB_ICONINFORMATION | win::MB_SETFOREGROUND)
           == win::IDYES;
}

void DataError(TLxReadManager* Manager, win::HWND Owner)
{
    Manager->ShowMessageBox(Owner, Manager->GetText(QStringLiteral("READER.MANUAL.DATERR")), kCaption,
                            win::MB_OK | win::MB_ICONWARNING | win::MB_SETFOREGROUND);
}

} // namespace

// Tries the entry as label data first and as a clipboard collection second. The index is optional:
// without it the copy still succeeds and Confirm uses the default text.
bool KesCopyManualLabel(TLxReadManager* Manager, win::HWND Owner, const QString& Manual, const QString& Folder,
                        const QString& FileName, QString& HelpKey)
{
    HelpKey.clear();
    if (!Manager)
        return false;
    const QString ext = Extension(FileName);
    bool copied = false;
    QString message;
    {
        Content content(Manager, Manual);
        TKesLabelIndexCollection labels;
        {
            // The inner block frees the index blob as soon as its text is loaded.
            Entry index;
            content.Read(Folder + QStringLiteral("labels.idx"), index);
            if (index.Found && index.Stat == 1)
                labels.LoadFromText(index.Text);
        }
        Entry entry;
        content.Read(Folder + FileName, entry);
        // Both reads have to come before this, as Read does nothing once the database is closed;
        // the rest works on the blob held by entry.
        content.Close();
        bool label = false;
        if (entry.Found && entry.Stat == 2 && entry.Blob.Size > 0) {
            QString rows, name;
            label = labels.ParseLabelData(entry.Blob.Data, entry.Blob.Size, rows, name, QStringLiteral("MSG"));
            if (label) {
                copied = TKesLabelIndexCollection::CopyTextToClipboard(rows);
                if (copied)
                    labels.GetMessages()->FindMessage(MainLanguage(Manager), ext, message, name);
            }
        }
        // Only for data that didn't parse as a label, and whatever its Stat. A label that parsed
        // but couldn't be put on the clipboard isn't tried again and ends in the data error.
        if (!label && entry.Found && entry.Blob.Size > 0) {
            TKesClipbordCollection clip;
            win::BYTE kind = 0;
            if (clip.LoadFromData(entry.Blob.Data, entry.Blob.Size, kind) && kind == 1) {
                copied = clip.CopyToClipboard() > 0;
                QString name;
                clip.GetValue(QStringLiteral("MSG"), name);
                if (copied)
                    labels.GetMessages()->FindMessage(MainLanguage(Manager), ext, message, name);
            }
        }
    }
    if (!copied) {
        DataError(Manager, Owner);
        return false;
    }
    if (Confirm(Manager, Owner, message, "READER.MANUAL.LBLCOPY"))
        HelpKey = IsFunctionBlockFile(ext) ? QStringLiteral("READER.HELP.FBCPY") : QStringLiteral("READER.HELP.PGCPY");
    return true;
}

// Unlike a label, the entry must have Stat 2 and load as a collection of kind 1; there is no
// second attempt.
bool KesCopyManualMessage(TLxReadManager* Manager, win::HWND Owner, const QString& Manual, const QString& Folder,
                          const QString& FileName, QString& HelpKey)
{
    HelpKey.clear();
    if (!Manager)
        return false;
    const QString ext = Extension(FileName);
    bool copied = false;
    QString message;
    {
        Content content(Manager, Manual);
        Entry entry;
        content.Read(Folder + FileName, entry);
        QString name;
        if (entry.Found && entry.Stat == 2 && entry.Blob.Size > 0) {
            TKesClipbordCollection clip;
            win::BYTE kind = 0;
            if (clip.LoadFromData(entry.Blob.Data, entry.Blob.Size, kind) && kind == 1) {
                copied = clip.CopyToClipboard() > 0;
                clip.GetValue(QStringLiteral("MSG"), name);
            }
        }
        // The index is read only after a successful copy that supplied a name to look up, so the
        // database has to stay open until here.
        if (copied && !name.isEmpty()) {
            Entry index;
            content.Read(Folder + QStringLiteral("message.idx"), index);
            TKesMessageIndexCollection messages;
            if (index.Found && index.Stat == 1 && messages.LoadFromText(index.Text))
                messages.FindMessage(MainLanguage(Manager), ext, message, name);
        }
        content.Close();
    }
    if (!copied) {
        DataError(Manager, Owner);
        return false;
    }
    // Here the extension chooses the default text and the help key is fixed; for labels it is the
    // other way round.
    if (Confirm(Manager, Owner, message, IsFunctionBlockFile(ext) ? "READER.MANUAL.FBCOPY" : "READER.MANUAL.LDRCOPY"))
        HelpKey = QStringLiteral("READER.HELP.PGCPY");
    return true;
}

void KesShowCopyHelp(TLxReadManager* Manager, win::HWND Owner, const QString& HelpKey)
{
    // An empty key means the user declined or the copy failed, so callers can pass on HelpKey
    // without testing it.
    if (!Manager || HelpKey.isEmpty())
        return;
    OstShowHtmlHelpTopic(Owner, Manager->GetHelpFile(false), Manager->GetText(HelpKey), Manager->GetCodePage());
}
