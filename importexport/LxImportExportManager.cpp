/*
 * Drives import and export from the viewer's side, while the real work is done by a separate
 * program that it starts. An export is LoadExportData followed by Export; an import is
 * LoadImportFile, which checks the file and keeps a work folder, followed by Import, which needs
 * that folder. RunJob hands over to the progress callback and waits until JobStep has done the
 * job. ProgramJob writes the description, starts the program and pumps messages, so that
 * HandleIEFileMessage can turn the program's reports into progress, an end state and a stored
 * final message. Cancelling reaches the program through markers tied to the owner window.
 */
#include "LxImportExportManager.h"

#include "LxXpkFile.h"
#include "kesLxIEFileUtl.h"

#include "OstUzpUtl.h"

#include "LxAimaiCompletCollection.h"
#include "LxDBIndexDatabse.h"
#include "LxUserDataTreeCollection.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstSQLite.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxFolderFiles.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"
#include "kesLxSettings.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinThreads.h"

#include <QFile>
#include <QLatin1String>

namespace {

// The program sends these same values from LxIEFileMain.cpp. They are compared as whole numbers,
// not tested as bits: kFailed contains the bits of both others.
constexpr std::uint32_t kFinished = 0x1000000;
constexpr std::uint32_t kCancelled = 0x2000000;
constexpr std::uint32_t kFailed = 0x3000000;

// Manual kinds fill the bits from ieikMANUAL up to ieikCount, one for each manual class, so a new
// kind that is not a manual has to go before ieikMANUAL.
bool HasManualKind(std::uint16_t Kinds)
{
    for (int kind = ieikMANUAL; kind < ieikCount; ++kind)
        if (Kinds & KesKindBit(kind))
            return true;
    return false;
}

// Every listed manual of the selection's languages, from the index database.
void EnumListedManuals(const TLxLanguageSelection& Selection, TLxSelManualCollection* Manuals)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString file = io->GetIndexDatabaseFileName(false, 0);
    // Without an index database or a main language the list simply stays empty; the caller sees no
    // error.
    if (!OstFileExists(file, 0) || KesSelectionMainLangId(Selection, false) == 0)
        return;
    TLxDBIndexDatabse database(file);
    TLxDBIndexManualTable* table = database.GetManualTable();
    if (!table->OpenRead(false))
        return;
    QString languages;
    // The condition text is placed directly before "AND(" without a space, so it has to end in a
    // way that SQL can separate, such as a closing bracket.
    KesMakeLangIDCondition(Selection, QStringLiteral("MAN_LANGID"), false, languages);
    const QString sql = QStringLiteral("SELECT MAN_ID, MAN_LANGID, MAN_MODEL, MAN_VER, MAN_DISPLAY, MAN_TITLE, "
                                       "MAN_FPATH, MAN_AUTHER, MAN_DOCCL, MAN_MEDIA FROM TBL_MANUAL WHERE (")
                        + languages + QStringLiteral("AND(MAN_STAT>=3)AND(99999>=MAN_STAT)")
                        + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"))
                        + QStringLiteral(") ORDER BY MAN_MODEL ASC;");
    TOstSQLite* sqlite = table->GetSQLite();
    if (sqlite->BeginQuery(sql)) {
        TLxDBCustomDatabase* db = table->GetDatabase();
        while (sqlite->NextQuery() == OST_SQLITE_ROW) {
            // The column numbers follow the order of the SELECT list, from 0 for MAN_ID to 9 for
            // MAN_MEDIA. A column added in the middle shifts the numbers in the calls below.
            const int docClass = KesToDocClass(db->ReadColInt(8));
            Manuals->Add(db->ReadColInt(0), KesDbLangIdToLangId(win::DWORD(db->ReadColInt(1))), db->ReadColText(2),
                         db->ReadColText(3), db->ReadColText(4), db->ReadColText(5), db->ReadColText(6),
                         std::uint8_t(db->ReadColInt(7)), std::uint8_t(docClass), std::uint8_t(db->ReadColInt(9)));
        }
    } else {
        KesIEFileLog(QStringLiteral("TLxImportExportManager.EnumListedManuals --- QueryError"));
    }
    // Reached after a failed BeginQuery as well, so the query is ended before the table is closed
    // on both paths.
    sqlite->EndQuery();
    table->Close();
}

// Custom languages all stand for one.
win::DWORD FoldCustom(win::DWORD LangId)
{
    // With this, 0xF001 and 0xF123 both become 0xF009 and compare as equal, while an id outside
    // the range such as 0x0411 is returned unchanged.
    return LangId >= 0xF000 && LangId <= 0xFFFE ? 0xF009 : LangId;
}

} // namespace

// ALangManager may be null: the selection then starts out empty and is read from the user's
// setting, and Text returns empty strings.
TLxImportExportManager::TLxImportExportManager(win::HWND AOwnerWindow, TLxLanguageManager* ALangManager,
                                               win::HWND AViewerWindow)
    : TLxImportExportCollection(ALangManager ? ALangManager->GetSelection() : TLxLanguageSelection{}),
      OwnerWindow(AOwnerWindow), ViewerWindow(AViewerWindow), LangManager(ALangManager), FinalFlags(win::MB_OK)
{
    // A language manager loaded without a selection stands for the user's setting.
    if (KesSelectionMainLangId(Selection, false) == 0)
        KesReadRegLangID(Selection);
}

// A file that was loaded for import but never imported still has its work folder; it is removed
// here.
TLxImportExportManager::~TLxImportExportManager()
{
    DeleteWorkFolder();
    KesDeleteIEFileMarkers(OwnerWindow, false);
}

// Selection, the callbacks and a final message not yet shown survive this; the job's data, counts
// and options do not.
void TLxImportExportManager::Clear()
{
    TLxImportExportCollection::Clear();
    WorkFolder.clear();
    FileName.clear();
    Kinds = 0;
    for (std::int32_t& count : Counts)
        count = 0;
    AllManuals = false;
    OptionA = false;
    ExportType = 0;
    ProgressWindow = 0;
    Title.clear();
    LogFile.clear();
    CancelAsked = false;
    QuestionDepth = 0;
    KesDeleteIEFileMarkers(OwnerWindow, false);
}

QString TLxImportExportManager::Text(const QString& Key) const
{
    return LangManager ? LangManager->GetText(Key) : QString();
}

std::int32_t TLxImportExportManager::GetCount(int Kind) const
{
    return Kind >= 0 && Kind < ieikCount ? Counts[Kind] : 0;
}

// The language codes go between the base name and ".xpk": codes JA and EN give ".JA_EN.xpk", a
// single EN gives ".EN.xpk". Without a language manager or any code it is plain ".xpk".
QString TLxImportExportManager::ExportExtension() const
{
    const auto code = [this](win::DWORD LangId) {
        if (!LangManager)
            return QString();
        const TLxLanguageItem* item = LangManager->GetLanguages().FindByLangID(LangId);
        return item ? item->LanguageCode.trimmed() : QString();
    };
    const QString extension = QStringLiteral(".xpk");
    if (Selection.Main == KesTwoLanguageId) {
        const QString first = code(Selection.First);
        const QString second = code(Selection.Second);
        if (first.isEmpty() && second.isEmpty())
            return extension;
        return u'.' + first + u'_' + second + extension;
    }
    const QString main = code(Selection.Main);
    return main.isEmpty() ? extension : u'.' + main + extension;
}

QString TLxImportExportManager::NewWorkFolder() const
{
    const QString base = KesGetIOManager()->GetImpExpTempFolder();
    const QString id = TLxFovIOManager::NewUniqueId(QStringLiteral("IEP"));
    for (int i = 0;; ++i) {
        // The number after the id rises until a name is free: if "-0" exists, "-1" is tried. An
        // empty result means the folder could not be made, and callers give up on it.
        const QString folder = base + id + u'-' + QString::number(i);
        if (OstDirectoryExists(folder, 0))
            continue;
        if (!KesForceDataFolder(folder, false, 1))
            return QString();
        // The job's data are the user's own: nobody else reads them on the way.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return OstIncludeTrailingBackslash(folder);
    }
}

void TLxImportExportManager::DeleteWorkFolder()
{
    // The test keeps an empty path away from the recursive delete, and clearing the name
    // afterwards makes a second call harmless.
    if (!WorkFolder.isEmpty())
        KesDeleteFolderFiles(WorkFolder, QString(), true, true);
    WorkFolder.clear();
}

bool TLxImportExportManager::LoadExportData(win::HWND AMessageOwner)
{
    Clear();
    MessageOwner = AMessageOwner;
    Title = QStringLiteral("Folvane Viewer - ") + Text(QStringLiteral("READDLG.EXPORT.TITLE"));
    TLxFovIOManager* io = KesGetIOManager();
    bool data = false;
    std::int32_t fuzzy = 0;
    if (LangManager) {
        TLxLanguageCollection& languages = LangManager->GetLanguages();
        QStringList seen;
        for (int i = 0; i < languages.GetCount(); ++i) {
            const QString file = io->GetFuzzyFileName(KesSingleLanguageSelection(languages.GetItem(i)->LangId), false, 0);
            // Several languages may share one dictionary file; seen keeps its words from being
            // counted twice.
            if (seen.contains(file) || !OstFileExists(file, 0))
                continue;
            seen.append(file);
            if (FuzzyWords->LoadFromFile(file, false))
                fuzzy += FuzzyWords->GetCount();
        }
        // The dictionary was loaded just to count its words; the program reads its own data later.
        FuzzyWords->Clear();
    }
    data = fuzzy > 0;
    // The load stands left of || on purpose: with data first, a true value would skip the load and
    // leave the tree empty. The same holds for the next two lines.
    data = CheckLists->LoadFromFile(io->GetChecklistFileName(false, 0), QStringLiteral("checklist"), true) || data;
    data = Bookmarks->LoadFromFile(io->GetBookmarkFileName(false, 0), QStringLiteral("bookmark"), true) || data;
    data = Comments->LoadFromFile(io->GetMemoFileName(false, 0), QStringLiteral("memo"), true) || data;
    EnumListedManuals(Selection, Manuals.get());
    data = data || Manuals->GetCount() > 0;
    if (!data)
        return false;
    // GetClassCount below relies on these totals, so they are brought up to date first.
    Manuals->UpdateCounts();
    Counts[ieikFUZZY] = fuzzy;
    // Items at any depth are counted, not just the ones directly under the root.
    Counts[ieikCHECK] = std::int32_t(KesTreeItemsInPreOrder(CheckLists.get()).size());
    Counts[ieikBMARK] = std::int32_t(KesTreeItemsInPreOrder(Bookmarks.get()).size());
    Counts[ieikMEMO] = std::int32_t(KesTreeItemsInPreOrder(Comments.get()).size());
    for (int slot = 0; slot < TLxSelManualCollection::ClassSlots; ++slot)
        Counts[ieikMANUAL + slot] = Manuals->GetClassCount(slot);
    return true;
}

// Expects the counts and manuals that LoadExportData collected. The work folder lives for this one
// call and is deleted whatever the result; a return before RunJob shows no message.
bool TLxImportExportManager::Export(win::HWND AMessageOwner, const QString& AFileName, int AExportType,
                                    bool AAllManuals, std::uint16_t AKinds)
{
    MessageOwner = AMessageOwner;
    FileName = AFileName;
    ExportType = AExportType;
    AllManuals = AAllManuals;
    Kinds = AKinds;
    Title = QStringLiteral("Folvane Viewer - ") + Text(QStringLiteral("READDLG.EXPORT.TITLE"));
    if (!LoadArchiveLibrary())
        return false;
    WorkFolder = NewWorkFolder();
    if (WorkFolder.isEmpty())
        return false;
    LogFile = WorkFolder + QStringLiteral("xpklog.txt");
    const bool result = RunJob(0, Title, LogFile, Text(QStringLiteral("IEFILE.MSG.2000")));
    // The job's steps merely store their message with SetFinal; it is shown here, once RunJob has
    // returned.
    ShowFinalMessage();
    DeleteWorkFolder();
    return result;
}

bool TLxImportExportManager::LoadImportFile(win::HWND AMessageOwner, const QString& AFileName)
{
    Clear();
    MessageOwner = AMessageOwner;
    FileName = AFileName;
    Title = QStringLiteral("Folvane Viewer - ") + Text(QStringLiteral("READDLG.IMPORT.TITLE"));
    if (!LoadArchiveLibrary())
        return false;
    WorkFolder = NewWorkFolder();
    if (WorkFolder.isEmpty())
        return false;
    LogFile.clear();
    const bool result = RunJob(1, Title, QString(), Text(QStringLiteral("READDLG.IMPMSG.LOADCHK")));
    ShowFinalMessage();
    // On success the folder stays, because Import writes its description there and FileName may
    // point to a copy inside it.
    if (!result) {
        DeleteWorkFolder();
        return false;
    }
    // The list offered to the user now comes from the file's own description instead of this PC's
    // index.
    Manuals->AssignFiltered(Xml->Manuals.get(), 0);
    Manuals->UpdateCounts();
    for (int kind = 0; kind < ieikCount; ++kind)
        Counts[kind] = Xml->GetItemCount(kind);
    return true;
}

bool TLxImportExportManager::Import(win::HWND AMessageOwner, std::uint16_t AKinds, bool AAllManuals, bool AOptionA)
{
    MessageOwner = AMessageOwner;
    Kinds = AKinds;
    AllManuals = AAllManuals;
    OptionA = AOptionA;
    Title = QStringLiteral("Folvane Viewer - ") + Text(QStringLiteral("READDLG.IMPORT.TITLE"));
    // The folder comes from a successful LoadImportFile and is deleted at the end of this method,
    // so another import needs another load.
    if (WorkFolder.isEmpty() || !LoadArchiveLibrary())
        return false;
    LogFile = WorkFolder + QStringLiteral("xpklog.txt");
    const bool result = RunJob(2, Title, LogFile, Text(QStringLiteral("IEFILE.MSG.3000")));
    ShowFinalMessage();
    DeleteWorkFolder();
    return result;
}

bool TLxImportExportManager::RunJob(int Kind, const QString& Caption, const QString& Log, const QString& FirstMessage)
{
    ProgressWindow = 0;
    JobResult = false;
    JobKind = Kind;
    Cancelled = false;
    CancelAsked = false;
    if (!OnRunWithProgress)
        return false;
    // Both are reset before the callback, because JobStep may run inside it and set them before it
    // returns.
    JobDone = false;
    EndState = 0;
    OnRunWithProgress(this, Caption, Log, FirstMessage);
    // If the callback returns before JobStep has run, messages are pumped here until it has. When
    // OstProcessMessages returns false the wait ends early, and JobResult is still false unless
    // the job got to set it.
    while (!JobDone) {
        if (!OstProcessMessages(10))
            break;
        OstDelayMilliseconds(10);
    }
    return JobResult;
}

// The progress side calls this once its window is ready. JobKind picks the job: 0 exports, 1
// checks an import file, 2 imports.
void TLxImportExportManager::JobStep(win::HWND AProgressWindow)
{
    ProgressWindow = AProgressWindow ? AProgressWindow : OwnerWindow;
    if (JobKind == 0) {
        JobResult = ProgramJob(false);
    } else if (JobKind == 1) {
        JobResult = ImportCheckJob();
    } else if (JobKind == 2) {
        // The broadcast below is sent whether or not the import succeeded.
        JobResult = ProgramJob(true);
        // Every viewer reloads its comments.
        win::SendNotifyMessage(win::HWND_BROADCAST, win::RegisterWindowMessage(QStringLiteral("WM_LXDBCONV_RESMESSAGE")),
                               26, 0);
    }
    ProgressWindow = 0;
    // Set last, because it ends the wait in RunJob, which then returns JobResult.
    JobDone = true;
}

// Rebuilds the description from the user's choice. On import Xml still holds what the file
// offered, but Manuals and Counts took that over in LoadImportFile, so it can be cleared and
// filled again with the chosen part.
void TLxImportExportManager::PrepareDescription()
{
    Xml->ClearItems();
    // The program takes this selection over as its job's language when it reads the description.
    Xml->Selection = Selection;
    Xml->FileName = FileName;
    Manuals->UpdateCounts();
    if (HasManualKind(Kinds)) {
        for (int i = 0; i < Manuals->GetCount(); ++i) {
            const TLxSelManualItem* item = Manuals->GetItem(i);
            // The slot is checked against ClassSlots before it is used to form a kind bit.
            if (item->ClassSlot >= TLxSelManualCollection::ClassSlots || !(Kinds & KesKindBit(ieikMANUAL + item->ClassSlot)))
                continue;
            if (!AllManuals && !item->Selected)
                continue;
            // The copy is marked as selected even when AllManuals let it in, so the selected
            // counts cover the whole list once UpdateCounts has run.
            Xml->Manuals->AddCopy(item)->Selected = true;
        }
    }
    Xml->Manuals->UpdateCounts();
    for (int kind = 0; kind < ieikCount; ++kind) {
        std::int32_t count = Kinds & KesKindBit(kind) ? Counts[kind] : 0;
        // Take a class with 12 manuals of which 3 are ticked: its count is 12 with AllManuals, 3
        // without, and 0 when its kind is not chosen.
        if (count > 0 && kind >= ieikMANUAL && !AllManuals)
            count = Xml->Manuals->GetSelectedClassCount(kind - ieikMANUAL);
        Xml->SetItemCount(kind, count);
    }
}

bool TLxImportExportManager::ProgramJob(bool Import)
{
    PrepareDescription();
    // The description has to be on disk before the program starts, since the program reads it
    // before it does anything with the data.
    if (!Xml->SaveToFile(WorkFolder + QStringLiteral("xpkdata.xml"), Selection, !Import)) {
        SetFinal(Text(QLatin1String(Import ? "READDLG.IMPORT.ERRSAVE" : "READDLG.EXPORT.ERRSAVE")), 1, win::MB_ICONINFORMATION);
        return false;
    }
    // Markers left from an earlier job go first. The one written next stands for as long as the
    // job may go on; SetCancelled removes it to stop the program.
    KesDeleteIEFileMarkers(OwnerWindow, false);
    KesWriteIEFileMarker(OwnerWindow, false);
    win::HPROCESS process = KesStartIEFile(OwnerWindow, Import, Import && OptionA, WorkFolder, ExportType);
    if (!process) {
        SetFinal(Text(QLatin1String(Import ? "READDLG.IMPORT.ERREXEC" : "READDLG.EXPORT.ERREXEC")), 1, win::MB_ICONINFORMATION);
        KesDeleteIEFileMarkers(OwnerWindow, false);
        return false;
    }
    // Messages are handled during the wait. A plain blocking wait would keep the program's reports
    // from HandleIEFileMessage, and EndState would never be set.
    win::WaitForProcessExit(process, win::INFINITE, [] { return OstProcessMessages(10); }, 10);
    win::CloseHandle(process);
    KesDeleteIEFileMarkers(OwnerWindow, false);
    // The program's exit code is not consulted. RunJob set EndState to 0, so a program that ends
    // without reporting counts as failed, and so does one that reports kFailed because of item
    // errors.
    return EndState == kFinished;
}

// Finds out whether the file is a usable export file and reads its description into Xml, without
// unpacking the rest. The progress runs to 6 steps, or to 8 when the file has to be copied first.
bool TLxImportExportManager::ImportCheckJob()
{
    const QString notValid = Text(QStringLiteral("READDLG.IMPORT.ERREXPT"));
    ReportProgress(0, 1, QString(), 6, 6);
    if (!OstFileExists(FileName, 0)) {
        SetFinal(Text(QStringLiteral("READDLG.IMPORT.ERRREAD")), 1, win::MB_ICONINFORMATION);
        return false;
    }
    ReportProgress(-1, 2, QString(), -1, 6);
    int type = meftUNKNOWN;
    // Position 3 follows directly when the file is read in place; the copy uses up 3 and 4, so
    // reading then goes on at 5.
    int position = 3;
    if (!TLxXpkFile::GetFileType(FileName, type) || type == meftUNKNOWN) {
        // A file on a medium that cannot be read in place is read from a copy.
        ReportProgress(-1, 3, QString(), 8, 8);
        const QString copy = WorkFolder + OstExtractFileName(FileName);
        if (!OstCopyFile(FileName, copy, false, true, 1)) {
            SetFinal(Text(QStringLiteral("READDLG.IMPORT.ERRCOPY")), 1, win::MB_ICONINFORMATION);
            return false;
        }
        // From here on the copy is the import file. PrepareDescription passes this name to the
        // program, so the work folder has to outlive this check.
        FileName = copy;
        ReportProgress(-1, 4, QString(), -1, 8);
        if (!TLxXpkFile::GetFileType(FileName, type) || type == meftUNKNOWN) {
            SetFinal(notValid, 1, win::MB_ICONINFORMATION);
            return false;
        }
        position = 5;
    }
    ReportProgress(-1, position, QString(), -1, -1);
    QByteArray bytes;
    win::DWORD error = 0;
    if (!TLxXpkFile::ExtractMem(FileName, type, QStringLiteral("xpkdata.xml"), error, bytes)) {
        SetFinal(notValid, 1, win::MB_ICONINFORMATION);
        return false;
    }
    TOstUzpBuffer buffer;
    // buffer points into the storage of bytes, which therefore must stay alive and unchanged until
    // the text has been made.
    buffer.Data = bytes.data();
    buffer.Size = std::uint32_t(bytes.size());
    QString text;
    OstUzpBufferToString(buffer, false, text);
    if (!Xml->LoadFromString(text)) {
        // A description with invalid entries gets the message that there is no data; other
        // failures are reported as not being a valid file.
        SetFinal(Xml->HasInvalidEntries ? Text(QStringLiteral("READDLG.IMPORT.NODATA")) : notValid, 1,
                 win::MB_ICONINFORMATION);
        return false;
    }
    return CheckLanguage();
}

// Three outcomes: an unknown language refuses the file, a language matching the user's own passes
// silently, and a known but different one is left to the user.
bool TLxImportExportManager::CheckLanguage()
{
    const auto known = [this](win::DWORD LangId) {
        // Custom languages count as known without being looked up in the language list.
        return (LangId >= 0xF000 && LangId <= 0xFFFE)
               || (LangManager && LangManager->GetLanguages().FindByLangID(LangId) != nullptr);
    };
    const auto name = [this](win::DWORD LangId) { return Text(QStringLiteral("LANG.") + KesLangIdToHex(LangId, false)); };
    const auto ask = [this](const QString& Question) {
        return OstMessageBox(MessageOwner, Question, Title,
                             win::MB_OKCANCEL | win::MB_ICONQUESTION | win::MB_SETFOREGROUND) == win::IDOK;
    };
    const TLxLanguageSelection& file = Xml->Selection;
    // Own and file languages are folded alike, so a custom language in the file matches any custom
    // language of the user.
    const win::DWORD ownFirst = FoldCustom(KesSelectionMainLangId(Selection, false));
    const win::DWORD ownSecond = FoldCustom(KesSelectionSecondLangId(Selection, false));
    const bool ownTwo = Selection.Main == KesTwoLanguageId;
    const QString wrongLanguage = Text(QStringLiteral("READDLG.IMPORT.ERRLANG"));
    if (file.Main == KesTwoLanguageId) {
        if (!known(file.First) || !known(file.Second)) {
            SetFinal(wrongLanguage, 1, win::MB_ICONINFORMATION);
            return false;
        }
        const win::DWORD first = FoldCustom(file.First);
        const win::DWORD second = FoldCustom(file.Second);
        // The order of the two languages does not matter: a file with first EN and second JA
        // matches a user with JA and EN. A user with one language is asked instead.
        if (ownTwo && ((first == ownFirst && second == ownSecond) || (first == ownSecond && second == ownFirst)))
            return true;
        QString question = Text(QStringLiteral("READDLG.IMPORT.CHKLANG2"));
        question.replace(QStringLiteral("%s1"), name(file.First)).replace(QStringLiteral("%s2"), name(file.Second));
        // Answering no returns false without SetFinal, so the load ends with no further message.
        return ask(question);
    }
    if (!known(file.Main)) {
        SetFinal(wrongLanguage, 1, win::MB_ICONINFORMATION);
        return false;
    }
    const win::DWORD main = FoldCustom(file.Main);
    // A file in one language fits a user of two languages when it matches either of them.
    if (main == ownFirst || (ownTwo && main == ownSecond))
        return true;
    QString question = Text(QStringLiteral("READDLG.IMPORT.CHKLANG1"));
    question.replace(QStringLiteral("%s"), name(file.Main));
    return ask(question);
}

// Passes one step to the progress callback and returns false once the job is cancelled. Callers
// give -1 for a value they have nothing to say about. After cancelling, the callback is no longer
// called from here.
bool TLxImportExportManager::ReportProgress(int CancelEnable, int Position, const QString& Message, int Max, int Target)
{
    if (!Cancelled && Progress) {
        bool pressed = false;
        Progress(false, CancelEnable, Position, Target, Max, Message, pressed);
        // CancelAsked means that the user has already said yes, so the question is not put again.
        if (pressed && !Cancelled)
            SetCancelled(CancelAsked || AskCancel());
    }
    return !Cancelled;
}

bool TLxImportExportManager::AskCancel()
{
    // A cancel request that arrives while the question is open would open a second one; it is
    // answered with no instead, and the open question decides.
    if (!Progress || QuestionDepth > 0)
        return false;
    ++QuestionDepth;
    // The program pauses while the question is open.
    KesWriteIEFileMarker(OwnerWindow, true);
    bool yes = CancelAsked;
    if (!yes) {
        const QString question = Text(QLatin1String(JobKind == 0 ? "READDLG.EXPORT.QRYCANCEL" : "READDLG.IMPORT.QRYCANCEL"));
        Progress(true, -1, -1, -1, -1, question, yes);
    }
    if (yes)
        CancelAsked = true;
    // Yes removes the markers altogether, which stops the program; no removes just the one for the
    // pause, so the program carries on.
    KesDeleteIEFileMarkers(OwnerWindow, !yes);
    --QuestionDepth;
    return yes;
}

// Setting false clears the flag but does not bring back markers that were deleted.
void TLxImportExportManager::SetCancelled(bool Value)
{
    Cancelled = Value;
    if (Value)
        KesDeleteIEFileMarkers(OwnerWindow, false);
}

// A later call replaces an earlier message, so the last one stored is the one shown. The title is
// taken now, as the job has it at this moment.
void TLxImportExportManager::SetFinal(const QString& Message, int Kind, win::UINT Flags)
{
    FinalText = Message;
    FinalTitle = Title;
    FinalKind = Kind;
    FinalFlags = Flags;
}

void TLxImportExportManager::ShowFinalMessage()
{
    if (FinalKind != 0 && !FinalText.isEmpty())
        OstMessageBox(MessageOwner, FinalText, FinalTitle.isEmpty() ? Title : FinalTitle,
                      FinalFlags | win::MB_SETFOREGROUND);
    // The reset keeps the message from appearing again after the next job; kind 0 stands for no
    // message.
    FinalKind = 0;
    FinalText.clear();
    FinalTitle.clear();
    FinalFlags = win::MB_OK;
}

// Handles one report from the program. The return value is the answer to it: 1 to go on, 0 once
// the job is cancelled.
win::LRESULT TLxImportExportManager::HandleIEFileMessage(win::WPARAM WParam, win::LPARAM LParam)
{
    TKesIEFileMessage m;
    switch (KesDecodeIEFileMessage(WParam, LParam, m)) {
    case iemkCANCEL:
        if (!Cancelled)
            SetCancelled(AskCancel());
        break;
    case iemkSTATUS: {
        if ((m.Step >= 2000 && m.Step <= 2007) || (m.Step >= 3000 && m.Step <= 3007)) {
            // The step number is part of the text's key: step 3007 shows "IEFILE.MSG.3007".
            ReportProgress(m.CancelEnable, -1, Text(QStringLiteral("IEFILE.MSG.") + QString::number(m.Step)), -1, -1);
        } else if (m.EndState == kFinished) {
            EndState = m.EndState;
            // The first 0 switches cancelling off, as the work is finished.
            ReportProgress(0, -1, QString(), -1, -1);
        } else if (m.EndState == kCancelled || m.EndState == kFailed) {
            EndState = m.EndState;
            if (m.EndState == kCancelled)
                SetCancelled(true);
            // The callback is called directly because ReportProgress does nothing after
            // SetCancelled, and the display still has to be reset.
            if (Progress) {
                bool ignored = false;
                Progress(false, 0, 0, 0, -1, QString(), ignored);
            }
        } else if (m.Step == 0 && m.ResultCode == 0) {
            ReportProgress(m.CancelEnable, -1, QString(), -1, -1);
        }
        // Looked at apart from the branches above, so a result code takes effect whichever of them
        // ran.
        const int code = m.ResultCode;
        // 2103 has no text of its own and shows those of 2102 and 2101 on two lines. Codes 2101
        // and 2103 give kind 2, the others kind 1, and 2100 alone carries the warning icon.
        if (code >= 2100 && code <= 2103) {
            const QString message = code == 2103 ? Text(QStringLiteral("IEFILE.MSG.2102")) + QStringLiteral("\r\n")
                                                       + Text(QStringLiteral("IEFILE.MSG.2101"))
                                                 : Text(QStringLiteral("IEFILE.MSG.") + QString::number(code));
            SetFinal(message, code == 2101 || code == 2103 ? 2 : 1,
                     code == 2100 ? win::MB_ICONWARNING : win::MB_ICONINFORMATION);
        } else if (code >= 3100 && code <= 3102) {
            // Follows the same pattern as the export: 3101 gives kind 2, and 3100 the warning
            // icon.
            SetFinal(Text(QStringLiteral("IEFILE.MSG.") + QString::number(code)), code == 3101 ? 2 : 1,
                     code == 3100 ? win::MB_ICONWARNING : win::MB_ICONINFORMATION);
        }
        break;
    }
    case iemkTOTAL:
        ReportProgress(-1, -1, QString(), int(m.Total), -1);
        break;
    case iemkPROGRESS:
        ReportProgress(-1, int(m.Position), QString(), -1, int(m.Target));
        break;
    }
    return Cancelled ? 0 : 1;
}

// Puts the list of old versions that was left in a file to the user. The answer is 1 for yes, and
// 0 for no, for a file that cannot be read, or when no callback is set.
win::LRESULT TLxImportExportManager::HandleOldVersionQuestion()
{
    // The name carries the owner window as eight upper-case hexadecimal digits: window 0x1A2B
    // gives "CR00001A2B.eres". The writer of the file has to form it in the same way.
    const QString file = KesGetIOManager()->GetRegEpubFolder() + QStringLiteral("CR")
                         + QStringLiteral("%1").arg(quint64(quint32(OwnerWindow)), 8, 16, QLatin1Char('0')).toUpper()
                         + QStringLiteral(".eres");
    QString content;
    if (!OstReadTextFile(file, content, ostfeUtf8Bom, 1))
        return 0;
    // Removed as soon as it is read, so an old list cannot be taken for the next question.
    OstDeleteFile(file, 0);
    QString list;
    bool inside = false;
    // Entries are the lines between <OLDVERSION> and <EOF>, the two marks in any letter case.
    // Lines before the first mark or after the second are passed over.
    for (const QString& raw : content.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.compare(QLatin1String("<OLDVERSION>"), Qt::CaseInsensitive) == 0) {
            inside = true;
        } else if (line.compare(QLatin1String("<EOF>"), Qt::CaseInsensitive) == 0) {
            inside = false;
        } else if (inside) {
            list += Text(QStringLiteral("READER.MAIN.CONVLIST")) + line + QStringLiteral("\r\n");
        } else if (line.startsWith(u'<')) {
            inside = false;
        }
    }
    // Drops the line break that follows the last entry.
    list = list.trimmed();
    return OnAskOldVersions && OnAskOldVersions(list) ? 1 : 0;
}
