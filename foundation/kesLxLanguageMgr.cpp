/*
 * Loads the language list, the texts of the chosen language and what depends on them: document
 * class names, help context and font. LoadForWindow and LoadForStart settle the selection and hand
 * it to Load, while LoadFrom copies the state of another manager. FCurrentIndex points into the
 * list and must be valid before a font is read. The class also keeps the address of the local
 * content server, checks it on each request for a page and starts the server again when it is
 * lost.
 */
#include "kesLxLanguageMgr.h"

#include "OstHelpUtl.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxMessages.h"
#include "kesLxSettingsAccess.h"

#include "WinMessageBox.h"
#include "WinRoots.h"
#include "WinSocketOwner.h"
#include "WinWindows.h"

#include <QUrl>

namespace {

QString ProgramFolder()
{
    return OstIncludeTrailingBackslash(win::ProgramFolder());
}

// Gives an empty string when the main program's path is unknown; the callers then fall back to the
// program folder.
QString AppMainFolder()
{
    QString appMain;
    KesGetAppMainPath(appMain);
    return appMain.isEmpty() ? QString() : OstIncludeTrailingBackslash(OstExtractFileDir(appMain));
}

// The content server's mutex or window.
bool IsServerThere()
{
    return KesIsServerRunning() || KesFindClassWindow(KesLXServerClassName) != 0;
}

// QUrl gives -1 for an address without an explicit port, so such an address is refused before the
// listener is looked up.
bool IsOwnServerAddress(const QString& URL)
{
    const QUrl url(URL);
    return url.isValid() && url.port() > 0 && win::IsOwnLoopbackListener(url.port());
}

} // namespace

// The six name collections are created once, and loading refills them without replacing them, so a
// pointer from GetDocClassNames outlives a reload.
TLxLanguageManager::TLxLanguageManager() : FLanguages(std::make_unique<TLxLanguageCollection>())
{
    for (auto& names : FDocClassNames)
        names = std::make_unique<TLxLanguageDocClassNameCollection>();
    KesReadRegLangID(FSelection);
}

TLxLanguageManager::~TLxLanguageManager() = default;

// With the index at -1 GetCurrentItem gives null and GetHelpFile an empty path until the next
// load. FSelection is kept.
void TLxLanguageManager::Clear()
{
    FCurrentIndex = -1;
    FLanguages->Clear();
    FTexts.Clear();
    for (auto& names : FDocClassNames)
        names->Clear();
}

bool TLxLanguageManager::LoadForWindow(win::HWND Window, int FolderKind)
{
    TLxLanguageSelection selection = FSelection;
    if (Window != 0 && win::IsWindow(Window)) {
        KesReadRunningLanguage(Window, selection, FEngToolMode);
    } else {
        FEngToolMode = false;
        KesReadRegLangID(selection);
    }
    return Load(0, selection, FolderKind);
}

bool TLxLanguageManager::LoadForStart(const QString& LanguageOption, int FolderKind)
{
    // The first load is needed even when an option is given, because the code is looked up in the
    // language list it reads. An unknown code keeps the language of that load.
    const bool loaded = LoadForWindow(0, FolderKind);
    if (LanguageOption.isEmpty())
        return loaded;
    const win::DWORD id = FLanguages->FindLangIDByCode(LanguageOption);
    return id != 0 ? Load(0, KesSingleLanguageSelection(id), FolderKind) : loaded;
}

bool TLxLanguageManager::Load(win::HWND Window, const TLxLanguageSelection& Selection, int FolderKind)
{
    FSelection = Selection;
    // A list that cannot be read leaves the languages as they were.
    auto languages = std::make_unique<TLxLanguageCollection>();
    if (!languages->LoadFromFile(GetLanguageFolder(FolderKind) + QStringLiteral("language.xml"),
                                 QStringLiteral("language")))
        return false;
    FLanguages = std::move(languages);

    FCurrentIndex = FLanguages->IndexOfLangID(KesSelectionMainLangId(FSelection, false));
    // A language that is not in the list falls back to the first item, and the selection is
    // rewritten so that it and the index name the same language.
    if (FCurrentIndex < 0) {
        FCurrentIndex = 0;
        FSelection = KesSingleLanguageSelection(FLanguages->GetItem(0)->LangId);
    }
    const TLxLanguageItem* current = FLanguages->GetItem(FCurrentIndex);
    FTabStyle = current->TabStyle;
    FCodePage = current->CodePage;

    // Missing texts make the result false but do not stop the load: the list, index, help context
    // and font are still set for the new language.
    const bool result = FTexts.LoadFromFile(GetLanguageTextFile(FCurrentIndex, FolderKind), false);
    FTextsLoaded = result;

    // Must follow the loading of the texts. The key is DOCCLASS, the kind and the hex id of a
    // listed language, so each kind gets one name per language, worded in the current one.
    for (int kind = 0; kind < 6; ++kind) {
        TLxLanguageDocClassNameCollection* names = FDocClassNames[kind].get();
        names->Clear();
        for (int i = 0; i < FLanguages->GetCount(); ++i) {
            const win::DWORD id = FLanguages->GetItem(i)->LangId;
            names->AddName(id, FTexts.GetText(QStringLiteral("DOCCLASS.%1.").arg(kind) + KesLangIdToHex(id, false)));
        }
    }
    FDefaultHelpContext = GetHelpContextID(QStringLiteral("READER.HELP.TOPIC"));
    OstGetHelpViewer()->DefaultContextID = FDefaultHelpContext;

    ReadFont(Window);
    return result;
}

bool TLxLanguageManager::LoadFrom(const TLxLanguageManager& Source, win::HWND Window)
{
    if (&Source == this)
        return FTextsLoaded;
    // A source that has not been loaded is refused before anything is copied, so this manager
    // keeps its state. The test also gives ReadFont the valid index it needs.
    if (Source.FLanguages->GetCount() == 0 || Source.FCurrentIndex < 0)
        return false;
    FSelection = Source.FSelection;
    FLanguages->Assign(*Source.FLanguages);
    FCurrentIndex = Source.FCurrentIndex;
    FTabStyle = Source.FTabStyle;
    FCodePage = Source.FCodePage;
    FTexts.Assign(Source.FTexts);
    FTextsLoaded = Source.FTextsLoaded;
    for (int kind = 0; kind < 6; ++kind)
        FDocClassNames[kind]->Assign(*Source.FDocClassNames[kind]);
    FDefaultHelpContext = Source.FDefaultHelpContext;
    OstGetHelpViewer()->DefaultContextID = FDefaultHelpContext;
    // The font is read anew for Window and not taken from Source, which may have read its own for
    // another window.
    ReadFont(Window);
    return FTextsLoaded;
}

void TLxLanguageManager::ReadFont(win::HWND Window)
{
    const TLxLanguageItem* current = FLanguages->GetItem(FCurrentIndex);
    // The font of the language item, as the list gives it, until a setting names another.
    FFont.Name = current->FontInfo.FontName;
    FFont.Size = current->FontInfo.Size;
    FFont.Charset = current->FontInfo.Charset;
    if (Window != 0 && win::IsWindow(Window))
        KesReadRunningFont(Window, FFont, current->FontList, current->SizeList);
    else
        KesReadUserFont(FSelection, FFont, current->FontList, current->SizeList);
}

QString TLxLanguageManager::GetLanguageFolder(int FolderKind) const
{
    switch (FolderKind) {
    case 0: return ProgramFolder() + QStringLiteral("language/");
    case 1: return OstIncludeTrailingBackslash(OstExtractFileDir(OstGetModuleFileName(-1))) + QStringLiteral("language/");
    case 2: return ProgramFolder();
    default: {
        const QString appMain = AppMainFolder();
        return (appMain.isEmpty() ? ProgramFolder() : appMain) + QStringLiteral("language/");
    }
    }
}

QString TLxLanguageManager::GetLanguageTextFile(int Index, int FolderKind) const
{
    if (Index < 0 || Index >= FLanguages->GetCount())
        return QString();
    return GetLanguageFolder(FolderKind) + KesLangIdToHex(FLanguages->GetItem(Index)->LangId, false) +
           QStringLiteral(".dat");
}

QString TLxLanguageManager::GetHelpFile(bool FromAppMain)
{
    // The index is stored as well as used, so FHelpIndex tells which language the last requested
    // help file was for.
    FHelpIndex = FCurrentIndex;
    if (FHelpIndex < 0 || FHelpIndex >= FLanguages->GetCount())
        return QString();
    QString folder = FromAppMain ? AppMainFolder() : QString();
    if (folder.isEmpty())
        folder = ProgramFolder();
    return folder + QStringLiteral("help/") + KesLangIdToHex(FLanguages->GetItem(FHelpIndex)->LangId, false) +
           QStringLiteral(".chm");
}

int TLxLanguageManager::GetHelpContextID(const QString& Key)
{
    QString text = FTexts.GetText(Key).trimmed();
    if (text.isEmpty())
        return 0;
    // HID1200 gives 1200, and so does a plain 1200. A text that is no number once HID is removed
    // gives 0, the same as a missing text.
    text.remove(QStringLiteral("HID"), Qt::CaseInsensitive);
    bool ok = false;
    const int id = text.toInt(&ok);
    return ok ? id : 0;
}

TLxLanguageDocClassNameCollection* TLxLanguageManager::GetDocClassNames(int Kind) const
{
    return Kind >= 0 && Kind < 6 ? FDocClassNames[Kind].get() : nullptr;
}

// Load replaces the whole list, so the item has to be fetched again after it.
TLxLanguageItem* TLxLanguageManager::GetCurrentItem() const
{
    return FCurrentIndex >= 0 && FCurrentIndex < FLanguages->GetCount() ? FLanguages->GetItem(FCurrentIndex) : nullptr;
}

void TLxLanguageManager::GetUpdateLocation(QString& Host, QString& FileName, win::DWORD LangId,
                                           QString& Address) const
{
    Host.clear();
    FileName.clear();
    Address.clear();
    // A LangId of 0 asks for the current language. The outputs were cleared first, so a language
    // that is not found leaves all three empty.
    const TLxLanguageItem* item = LangId == 0 ? GetCurrentItem() : nullptr;
    if (!item) {
        const int index = FLanguages->IndexOfLangID(LangId);
        item = index >= 0 ? FLanguages->GetItem(index) : nullptr;
    }
    if (!item)
        return;
    Host = item->Update.Host;
    FileName = item->Update.File;
    // The parts are joined without separators, so the slashes must come from the list's own
    // entries.
    Address = Host + item->Update.Path + FileName;
}

void TLxLanguageManager::AssignFont(TOstFontRec& Font, bool KeepSize) const
{
    Font = FFont;
    if (!KeepSize)
        Font.Size = ScaleFontSize(Font.Size);
}

// The reference is to one scratch record that the next call overwrites; use AssignFont for a font
// that has to be kept.
const TOstFontRec& TLxLanguageManager::GetFont(bool KeepSize)
{
    AssignFont(FScratchFont, KeepSize);
    return FScratchFont;
}

int TLxLanguageManager::ScaleFontSize(int Size) const
{
    OstScaleForDpi(1, true);
    const int dpi = OstGetScreenDpi();
    // Without a screen there is nothing to scale for.
    if (dpi < 1 || dpi == 96)
        return Size;
    // Converts to the size that gives Size again at the screen's resolution, correcting the
    // integer division by one step. At 120 dpi size 10 gives 8, which maps back to 10 and stays;
    // size 9 gives 7, which maps back to 8, so 8 is returned. Below 96 dpi the step goes down: at
    // 72 dpi size 10 gives 13, then 12.
    int r = Size * 96 / dpi;
    if (dpi > 96) {
        if (r <= 0 || dpi * r / 96 != Size)
            ++r;
    } else if (r > 1 && dpi * r / 96 != Size) {
        --r;
    }
    return r;
}

QString TLxLanguageManager::GetServerURL(const QString& Path)
{
    if (Path.isEmpty())
        return QString();
    // The address holds while its server runs: one that was ended is started again.
    const bool lost = !FServerURL.isEmpty() && !(IsServerThere() && IsOwnServerAddress(FServerURL));
    if (lost)
        FServerURL.clear();
    if (FServerURL.isEmpty())
        ObtainServerURI();
    if (FServerURL.isEmpty()) {
        // Once, until a server is found again: the pages that were shown have gone dark.
        if (lost && !FServerLostTold) {
            FServerLostTold = true;
            KesWriteLog(QStringLiteral("GetServerURL - the page server is not running"));
            QString text = GetText(QStringLiteral("VIEWER.ERROR.SERVER"));
            if (text.isEmpty())
                text = QStringLiteral("The content server could not be started.");
            win::MessageBox(0, text, QStringLiteral("Folvane Viewer"), win::MB_ICONERROR);
        }
        return QString();
    }
    FServerLostTold = false;
    return FServerURL + Path;
}

bool TLxLanguageManager::ObtainServerURIOnce()
{
    bool found = false;
    // The callback returns true to go on waiting. It gives up at once when no server is there and
    // otherwise waits until the address read belongs to a listener of this user or the time is
    // over.
    KesWaitWhile(
        [&] {
            if (!IsServerThere()) {
                FServerURL.clear();
                return false;
            }
            KesReadServerURI(FServerURL);
            // The port of a server that ended may be another user's by now: only a
            // listener of this user is the server.
            found = !FServerURL.isEmpty() && IsOwnServerAddress(FServerURL);
            return !found;
        },
        // A server that has just been started publishes its address within milliseconds:
        // the first page waits for it, so it is looked for every few.
        ServerWaitMs, 2);
    // An address that was read but not confirmed must not remain, as GetServerURL takes any text
    // in FServerURL as usable.
    if (!found)
        FServerURL.clear();
    return found;
}

bool TLxLanguageManager::ObtainServerURI()
{
    // A server this program started without waiting has its window first: its address
    // is not read before the address of an earlier server is gone.
    KesAwaitStartedServer();
    if (ObtainServerURIOnce())
        return true;
    // A server that has a window but gave no usable address is stopped first, and messages are
    // processed for a moment before a new one is started. The second attempt is the last, so a
    // failing server cannot cause a loop.
    if (KesFindClassWindow(KesLXServerClassName) != 0) {
        KesStopServer(0, true);
        OstProcessMessages(100);
    }
    if (!KesStartServer(false))
        return false;
    return ObtainServerURIOnce();
}

TLxLanguageExeManager::TLxLanguageExeManager() = default;
