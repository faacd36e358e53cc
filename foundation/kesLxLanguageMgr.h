#pragma once

// The language manager of a program: the language list of its language folder, the
// current language taken from the user's selection, the user-interface font, the text
// table of the current language, the document-class names in every listed language, the
// help file, and the local content server's address.

#include "OstCmdUtl.h"
#include "OstLCIDUtl.h"
#include "OstLangUtl.h"
#include "kesLxBase.h"
#include "kesLxLanguages.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

class TLxLanguageManager : public TObject {
public:
    // The selection comes from the user's language setting.
    TLxLanguageManager();
    ~TLxLanguageManager() override;
    TLxLanguageManager(const TLxLanguageManager&) = delete;
    TLxLanguageManager& operator=(const TLxLanguageManager&) = delete;

    virtual void Clear();

    // Selection and engineering-tool mode of the viewer that owns Window (when it is a
    // window), else of the user's setting; then Load.
    bool LoadForWindow(win::HWND Window, int FolderKind);
    // The language a start of the launcher or the viewer asks for: the one that its -L
    // option names when the list holds it (LanguageOption empty: none), else the user's
    // setting; then Load.
    bool LoadForStart(const QString& LanguageOption, int FolderKind);
    // Reads the list and the current language's texts. False, and nothing changed, when
    // the list has no entry; False too when the text file cannot be read.
    bool Load(win::HWND Window, const TLxLanguageSelection& Selection, int FolderKind);
    // What Load with Source's selection and folder reads, taken from Source instead of
    // the files: the list, the current language and its texts, fonts and document-class
    // names; the font is then read for Window as Load reads it. The engineering-tool
    // mode, the help and the server address stay this manager's. Load's result of
    // Source; False, and nothing changed, when Source has no list.
    bool LoadFrom(const TLxLanguageManager& Source, win::HWND Window);

    // 0 "<program folder>language/", 1 "language/" beside the module that holds this code,
    // 2 the program folder, other values "language/" beside the installed viewer.
    QString GetLanguageFolder(int FolderKind) const;
    // Empty for an index outside the list.
    QString GetLanguageTextFile(int Index, int FolderKind) const;
    QString GetHelpFile(bool FromAppMain);
    int GetHelpContextID(const QString& Key);
    TLxLanguageDocClassNameCollection* GetDocClassNames(int Kind) const;

    void AssignFont(TOstFontRec& Font, bool KeepSize) const;
    const TOstFontRec& GetFont(bool KeepSize);
    // Size in points for the screen's resolution, read afresh, so that text keeps its
    // size in pixels (96 dpi is the design resolution).
    int ScaleFontSize(int Size) const;

    // The cached server address + Path; empty for an empty Path or without a server. An
    // address whose server has ended, or whose port another user's program listens on,
    // is obtained again (the server restarted); when that fails the user is told once.
    QString GetServerURL(const QString& Path);
    // At most two attempts (the second after a restart of the server) to read the
    // running server's address; each attempt looks for up to ServerWaitMs. An address
    // counts only when a socket of this user listens on its loopback port.
    bool ObtainServerURI();
    int ServerWaitMs = 3000;

    QString GetText(const QString& Key) { return FTexts.GetText(Key); }
    TOstExtLanguage& GetTexts() { return FTexts; }
    TLxLanguageCollection& GetLanguages() { return *FLanguages; }
    TLxLanguageItem* GetCurrentItem() const;
    // Where the update of a language is fetched: its entry's host, file name and the
    // address host + path + file. LangId 0 means the current language when there is one.
    // All empty when the list has no entry of that id.
    void GetUpdateLocation(QString& Host, QString& FileName, win::DWORD LangId, QString& Address) const;

    bool GetEngToolMode() const { return FEngToolMode; }
    const TLxLanguageSelection& GetSelection() const { return FSelection; }
    int GetCurrentIndex() const { return FCurrentIndex; }
    int GetHelpIndex() const { return FHelpIndex; }
    win::BYTE GetTabStyle() const { return FTabStyle; }
    int GetCodePage() const { return FCodePage; }
    const TOstFontRec& GetUserInterfaceFont() const { return FFont; }
    // The help viewer's default context identifier ("READER.HELP.TOPIC").
    int GetDefaultHelpContext() const { return FDefaultHelpContext; }

private:
    bool ObtainServerURIOnce();
    // The current language's font from the list, with the window's running font (a
    // window) or else the user's font setting applied over it.
    void ReadFont(win::HWND Window);

    bool FEngToolMode = false;
    QString FServerURL;
    bool FServerLostTold = false;
    TOstFontRec FFont;
    TOstFontRec FScratchFont;
    win::BYTE FTabStyle = 0;
    int FCodePage = 0;
    TLxLanguageSelection FSelection;
    int FCurrentIndex = -1;
    int FHelpIndex = -1;
    std::unique_ptr<TLxLanguageCollection> FLanguages;
    TOstExtLanguage FTexts{false};
    std::unique_ptr<TLxLanguageDocClassNameCollection> FDocClassNames[6];
    int FDefaultHelpContext = 0;
    bool FTextsLoaded = false;
};

// The manager of a program that also keeps its parsed command line.
class TLxLanguageExeManager : public TLxLanguageManager {
public:
    TLxLanguageExeManager();
    TOstCmdOptionCollection& GetCommandLine() { return FCommandLine; }

private:
    TOstCmdOptionCollection FCommandLine{true};
};
