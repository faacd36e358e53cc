#pragma once

// The language list "language.xml" of a language folder: one entry per language the
// suite can show, with its codes, identifiers, fonts, code page and names, and where an
// update of the language can be downloaded. And the document-class names per language.
//
//   <language verinfo="...">
//     <lang clcd="en-US" lgcd="en" lcid="0409" lang="0009" langid="0009" charset="0;0"
//           font="Segoe UI;Tahoma" size="9;9" cp="1252" mtong="English" en="English" ...>
//       <update fovhost="..." fovpath="..." fovfile="..." fovarcv="..." />
//     </lang>
//   </language>

#include "OstLangUtl.h"
#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>

class TOstMLNode;

// Where an update of a language comes from.
struct TLxDownloadUpdateItem {
    QString Host;
    QString Path;
    QString File;
    QString Archive;
};

class TLxCustomLanguageItem : public TObject {
public:
    // With a Node the entry is read from it.
    explicit TLxCustomLanguageItem(TOstMLNode* Node = nullptr, int Index = 0);

    virtual void LoadFromNode(TOstMLNode* Node);
    // Every character in 32..127; True for an empty Text.
    virtual bool IsAsciiText(const QString& Text) const;
    // A culture or language code, and a langid or multiid.
    virtual bool IsValid() const;

    // Folder + Prefix + the langid's 4 hexadecimal digits + Ext; in an existing Folder
    // where that file is missing, the "lang" number (as it is, then plus 0x400) is tried.
    QString GetLanguageFilePath(const QString& Folder, const QString& Prefix, const QString& Ext) const;

    int Index = 0;
    QString CultureCode;
    QString LanguageCode;
    win::DWORD Lcid = 0;
    win::DWORD Lang = 0;
    win::DWORD LangId = 0;
    win::DWORD MultiId = 0;
    QString CharsetList;
    QString FontList;
    QString SizeList;
    QString FontName;
    int FontSize = 0;
    int CodePage = 0;
    QString OwnName;
    QString EnglishName;
    QString ThirdName;
    int EngId = 0;
    win::BYTE TabStyle = 0;
    bool LocaleInstalled = false;
    bool OwnNameIsAscii = false;
    bool LanguageFilePresent = false;
};

class TLxLanguageItem : public TLxCustomLanguageItem {
public:
    explicit TLxLanguageItem(TOstMLNode* Node = nullptr, int Index = 0);

    void LoadFromNode(TOstMLNode* Node) override;

    TOstLanguageFontInfo FontInfo;
    TLxDownloadUpdateItem Update;
};

class TLxLanguageCollection : public TObject {
public:
    TLxLanguageCollection() = default;
    ~TLxLanguageCollection() override = default;
    TLxLanguageCollection(const TLxLanguageCollection&) = delete;
    TLxLanguageCollection& operator=(const TLxLanguageCollection&) = delete;

    // True when at least one valid entry was read from the first element RootName.
    bool LoadFromFile(const QString& FileName, const QString& RootName);
    // Copies of the entries of Source, and its version, in place of this list's.
    void Assign(const TLxLanguageCollection& Source);
    void Clear();

    int GetCount() const { return FItems.GetCount(); }
    TLxLanguageItem* GetItem(int Index) const { return FItems.ItemAs<TLxLanguageItem>(Index); }
    // The first entry of that langid (for a custom id, the first with any custom id); -1.
    int IndexOfLangID(win::DWORD LangId) const;
    TLxLanguageItem* FindByLangID(win::DWORD LangId) const;
    // The langid of the first entry whose culture code, else language code, equals Code
    // ignoring case; 0 when none.
    win::DWORD FindLangIDByCode(const QString& Code) const;

    const QString& GetVersion() const { return FVersion; }

protected:
    virtual void LoadHeader(TOstMLNode* Node);
    virtual TLxLanguageItem* CreateItem(TOstMLNode* Node);

private:
    TOstObjectCollection FItems;
    QString FVersion;
};

class TLxLanguageDocClassNameItem : public TObject {
public:
    TLxLanguageDocClassNameItem(win::DWORD LangId, const QString& Name) : LangId(LangId), Name(Name) {}
    win::DWORD LangId;
    QString Name;
};

class TLxLanguageDocClassNameCollection : public TObject {
public:
    void AddName(win::DWORD LangId, const QString& Name);
    // The name of the first entry of that language; when it is empty, the last English
    // (9) name met before it (or anywhere, when no entry matches).
    QString FindName(win::DWORD LangId) const;
    void Clear() { FItems.Clear(); }
    // Copies of the names of Source in place of these.
    void Assign(const TLxLanguageDocClassNameCollection& Source);
    int GetCount() const { return FItems.GetCount(); }

private:
    TOstObjectCollection FItems;
};
