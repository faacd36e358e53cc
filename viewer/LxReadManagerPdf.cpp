// The read manager's PDF manuals: the requests it queues for the PDF reader and the
// notices of the reader's manager turned into texts for the main window.

#include "LxReadManager.h"

#include "LxReadAcrobatMgr.h"

#include "kesLxBase.h"
#include "kesLxMessages.h"

#include "WinMessageBox.h"
#include "WinMessages.h"

// Queues PDF manuals for the reader and relays its notices to the main window. ShowPdfManual
// checks the id, finds the file in the index database, queues it and posts a message; the window's
// handler then calls ProcessPdfRequests to work the queue. Both share one reader manager, created
// on first use.
TLxReadAcrobatMgr* TLxReadManager::GetAcrobatManager()
{
    if (!FAcrobatManager) {
        FAcrobatManager = std::make_unique<TLxReadAcrobatMgr>();
        FAcrobatManager->OnMessage = [this](TLxReadAcrobatMgr*, const QString& Id, int& Result, bool& DontShowAgain,
                                            bool Ask, int Type) {
            // Indexed by Type, not by message number: type 2 reads MSG4 and type 3 reads MSG3.
            static const char* const keys[] = {"READDLG.PDFMSG.MSG1", "READDLG.PDFMSG.MSG2", "READDLG.PDFMSG.MSG4",
                                               "READDLG.PDFMSG.MSG3", "READDLG.PDFMSG.MSG5"};
            // Result and DontShowAgain then keep the caller's values.
            if (Type < 0 || Type > 4 || !OnPdfMessage)
                return;
            QString text = GetText(QLatin1String(keys[Type]));
            if (Type == 0)
                text.replace(QStringLiteral("%m"), Id.left(Id.indexOf(u'-') < 0 ? Id.size() : Id.indexOf(u'-')));
            const win::UINT icon = Type == 0 || Type == 4 ? win::MB_ICONWARNING : win::MB_ICONINFORMATION;
            OnPdfMessage(this, text, Result, DontShowAgain, Ask, Type != 0, icon);
        };
    }
    return FAcrobatManager.get();
}

bool TLxReadManager::ShowPdfManual(const QString& ManualId)
{
    TLxReadAcrobatMgr* acrobat = GetAcrobatManager();
    // An id without a dash passes as a whole manual; "AB12-pdf3" passes too, "AB12-0040" does not.
    if (ManualId.contains(u'-') && !ManualId.toUpper().contains(QStringLiteral("-PDF")))
        return false;
    TLxDBIndexManualTable* table = FIndexDatabase ? FIndexDatabase->GetManualTable() : nullptr;
    if (!table)
        return false;
    win::BYTE media = 0;
    QString file;
    const qsizetype dash = ManualId.indexOf(u'-');
    // The lookup takes only the part before the first dash, "AB12" for "AB12-PDF3".
    if (!table->GetManualMediaFile(dash < 0 ? ManualId : ManualId.left(dash), media, file) || file.isEmpty())
        return false;
    if (!acrobat->QueueRequest(ManualId, file, media))
        return false;
    // Posted after queueing, so the handler finds the request; without a main window it just stays
    // queued.
    if (FMainWindow)
        win::PostMessage(FMainWindow, KesMsgShowPdfAcrobat(), 0, 0);
    return true;
}

void TLxReadManager::ProcessPdfRequests()
{
    GetAcrobatManager()->ProcessQueue();
}
