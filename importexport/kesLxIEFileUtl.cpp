/*
 * Carries the exchange between the import/export program and the window that started it. The send
 * functions pack a kind into the top two bits of wParam, and KesDecodeIEFileMessage takes such a
 * message apart again. The owner answers through the message result and through two marker files,
 * named after the window handle in the temp folder, which KesIEFileCheckContinue polls to pause or
 * stop. A list of running operations, shared by the process, backs the operation guard. Smaller
 * helpers start the program, list XML files and free tree items.
 */
#include "kesLxIEFileUtl.h"

#include "OstIOUtl.h"
#include "OstTreeItems.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "WinFiles.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QLatin1Char>
#include <QLatin1String>
#include <QList>

namespace {

constexpr win::WPARAM kKindStep = 0x40000000;
constexpr win::WPARAM kFlagOn = 0x41000000;
constexpr win::WPARAM kFlagOff = 0x42000000;
constexpr win::WPARAM kKindTotal = 0x80000000;
constexpr win::WPARAM kKindProgress = 0xC0000000;
// Keeps a position to the 30 bits below the kind, so that a large value cannot turn a progress
// message into another kind.
constexpr std::uint32_t kPositionBits = 0x3FFFFFFF;
constexpr std::uint32_t kEndStateBits = 0x0F000000;
constexpr int kMarkerPollMs = 10;

// The marker names of the last owner asked for.
struct MarkerNames {
    win::HWND Owner = 0;
    QString Root;
    QString Wait;
    QString Proceed;
};

MarkerNames& Markers()
{
    static MarkerNames names;
    return names;
}

QList<int>& RunningOperations()
{
    static QList<int> running;
    return running;
}

} // namespace

win::UINT KesMsgLxIEFileMessage()
{
    static const win::UINT message = win::RegisterWindowMessage(QStringLiteral("WM_LXIEFILE_MESSAGE"));
    return message;
}

bool KesSendIEFileMessage(win::HWND Window, win::WPARAM WParam, win::LPARAM LParam)
{
    // A window that is gone gives the same false as an answer of 0, so a sender whose owner has
    // vanished is told to stop.
    if (Window == 0 || !win::IsWindow(Window))
        return false;
    return win::SendMessage(Window, KesMsgLxIEFileMessage(), WParam, LParam) != 0;
}

// The top two bits choose the kind: 0x41000000 >> 30 is 1, a status message, and its bits 24 to 27
// hold 1, so CancelEnable becomes 1. Values below 0x40000000 are read as a cancel. Fields that a
// kind does not carry keep the defaults set at the start.
int KesDecodeIEFileMessage(win::WPARAM WParam, win::LPARAM LParam, TKesIEFileMessage& Fields)
{
    Fields = TKesIEFileMessage();
    const std::uint32_t w = std::uint32_t(WParam);
    const std::uint32_t l = std::uint32_t(LParam);
    switch (w >> 30) {
    case 1: {
        Fields.Step = int(w & 0xFFFF);
        Fields.ResultCode = int(l & 0xFFFF);
        Fields.EndState = l & kEndStateBits;
        const std::uint32_t flag = (w >> 24) & 0x0F;
        if (flag == 1)
            Fields.CancelEnable = 1;
        else if (flag == 2)
            Fields.CancelEnable = 0;
        return iemkSTATUS;
    }
    case 2:
        Fields.Total = l;
        return iemkTOTAL;
    case 3:
        Fields.Position = w & kPositionBits;
        Fields.Target = l;
        return iemkPROGRESS;
    default:
        return iemkCANCEL;
    }
}

// OptionA counts only for an import and ExportType only for an export. Both numbers are passed in
// hexadecimal: Owner 0x1A2B as "-h:1A2BH", an ExportType of 10 as "-t:A".
win::HPROCESS KesStartIEFile(win::HWND Owner, bool Import, bool OptionA, const QString& WorkFolder, int ExportType)
{
    const QString program = OstIncludeTrailingBackslash(win::ProgramFolder()) + QStringLiteral("lxiefile");
    if (!OstFileExists(program, 0))
        return nullptr;
    QStringList options;
    options << QStringLiteral("-h:") + QString::number(quint64(Owner), 16).toUpper() + u'H';
    if (Import) {
        options << QStringLiteral("-m:import");
        if (OptionA)
            options << QStringLiteral("-o:A");
    } else {
        options << QStringLiteral("-m:export") << QStringLiteral("-t:") + QString::number(ExportType, 16).toUpper();
    }
    options << QStringLiteral("-p:") + WorkFolder;
    QString params;
    for (const QString& option : options)
        params += (params.isEmpty() ? QString() : QStringLiteral(" ")) + OstQuoteCommandArgument(option);
    win::PROCESS_INFORMATION info;
    if (!OstStartProcessEx(program, params, win::SW_HIDE, false, info))
        return nullptr;
    return info.hProcess;
}

QString KesGetIEFileMarkerName(win::HWND Owner, bool Wait)
{
    MarkerNames& names = Markers();
    TLxFovIOManager* io = KesGetIOManager();
    const QString root = io ? io->GetTempFolder() : QString();
    // The names are rebuilt when the owner or the temp folder changes. The test for an empty name
    // covers the first call, where an owner of 0 and an empty folder would equal the initial
    // values.
    if (names.Owner != Owner || names.Root != root || names.Proceed.isEmpty()) {
        const QString base = root + QStringLiteral("IEP") +
                             QStringLiteral("%1").arg(quint64(quint32(Owner)), 8, 16, QLatin1Char('0')).toUpper();
        names.Owner = Owner;
        names.Root = root;
        names.Wait = base + QStringLiteral("QW.txt");
        names.Proceed = base + QStringLiteral("PR.txt");
    }
    return Wait ? names.Wait : names.Proceed;
}

bool KesWriteIEFileMarker(win::HWND Owner, bool Wait)
{
    const QString file = KesGetIEFileMarkerName(Owner, Wait);
    if (file.isEmpty() || !KesForceFileFolder(file, true, 0))
        return false;
    const QString text = QStringLiteral("%1").arg(quint64(quint32(Owner)), 8, 16, QLatin1Char('0')).toUpper()
                         + QStringLiteral("\r\n") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return KesWriteExchangeText(file, text, 0);
}

void KesDeleteIEFileMarkers(win::HWND Owner, bool KeepRunMarker)
{
    OstDeleteFile(KesGetIEFileMarkerName(Owner, true), 0);
    if (!KeepRunMarker)
        OstDeleteFile(KesGetIEFileMarkerName(Owner, false), 0);
}

void KesIEFileLog(const QString& Text)
{
    OstWriteLog(KesEscapeControlChars(Text), QString(), false, false, KesLogSizeLimit);
}

bool KesIEFileSendStep(win::HWND Owner, std::uint16_t Step)
{
    return KesSendIEFileMessage(Owner, kKindStep + Step, 0);
}

bool KesIEFileSendResult(win::HWND Owner, std::uint16_t Result)
{
    // The step is 0 and the result sits in the low 16 bits of lParam; an end state uses bits 24 to
    // 27, so the two do not collide.
    return KesSendIEFileMessage(Owner, kKindStep, win::LPARAM(Result));
}

bool KesIEFileSendEndState(win::HWND Owner, std::uint32_t Value)
{
    return KesSendIEFileMessage(Owner, kKindStep, win::LPARAM(Value & kEndStateBits));
}

bool KesIEFileSendFlag(win::HWND Owner, bool Flag)
{
    return KesSendIEFileMessage(Owner, Flag ? kFlagOn : kFlagOff, 0);
}

bool KesIEFileSendTotal(win::HWND Owner, std::uint32_t Total)
{
    return KesSendIEFileMessage(Owner, kKindTotal, win::LPARAM(Total));
}

bool KesIEFileSendProgress(win::HWND Owner, std::uint32_t Position, std::uint32_t Total)
{
    return KesSendIEFileMessage(Owner, kKindProgress | (Position & kPositionBits), win::LPARAM(Total));
}

bool KesIEFileCheckContinue(win::HWND Owner)
{
    if (!OstFileExists(KesGetIEFileMarkerName(Owner, false), 1))
        return false;
    while (OstFileExists(KesGetIEFileMarkerName(Owner, true), 1))
        OstDelayMilliseconds(kMarkerPollMs);
    // The PR marker is looked at again because the owner may have removed it during the pause.
    return OstFileExists(KesGetIEFileMarkerName(Owner, false), 1);
}

std::unique_ptr<QStringList> KesListXmlFiles(const QString& Folder)
{
    std::unique_ptr<QStringList> list;
    constexpr win::DWORD all = 0x3F;
    constexpr win::DWORD skip =
        win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_VOLUME_LABEL;
    TOstSearchRec rec;
    if (OstFindFirst(Folder + QStringLiteral("*.*"), all, rec, 1) != 0)
        return list;
    do {
        if (rec.Name == QLatin1String(".") || rec.Name == QLatin1String(".."))
            continue;
        if (rec.Attr & skip)
            continue;
        if (!rec.Name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            continue;
        // Made with the first match, so that a folder without XML files gives null and not an
        // empty list.
        if (!list)
            list = std::make_unique<QStringList>();
        list->append(rec.Name);
    } while (OstFindNext(rec, 1) == 0);
    OstFindClose(rec);
    return list;
}

QString KesGetCommonDataFolder(int Env)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return QString();
    const QString shared = io->GetSharedCommonFolder(QString(), Env);
    if (!shared.isEmpty())
        return shared;
    return io->GetDataShareUserFolder(QString(), Env);
}

void KesTreeItemsFreeItem(TOstTreeItems* Items, TOstCustomTreeItem* Item)
{
    // Only an item that Items still contains is deleted; otherwise the call does nothing.
    if (Items && Item && Items->Contains(Item))
        delete Item;
}

void KesTreeItemsDeleteAt(TOstTreeItems* Items, int Index)
{
    if (!Items || Index < 0 || Index >= Items->GetCount())
        return;
    delete Items->GetItem(Index);
}

// Claims Operation unless it is already in the list. A guard made in a nested message handler
// therefore sees the claim of the outer one and does not start.
TKesIEFileOperationGuard::TKesIEFileOperationGuard(int Operation) : FOperation(Operation)
{
    FStarted = !RunningOperations().contains(Operation);
    if (FStarted)
        RunningOperations().append(Operation);
}

TKesIEFileOperationGuard::~TKesIEFileOperationGuard()
{
    // Only the guard that made the entry removes it; a refused inner guard would otherwise end the
    // outer claim while that operation still runs.
    if (FStarted)
        RunningOperations().removeOne(FOperation);
}

bool KesIEFileOperationRunning(int Operation)
{
    return RunningOperations().contains(Operation);
}
