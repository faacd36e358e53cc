#pragma once

// The setup description "setup.dat" of a viewer setup archive: a language list whose
// root element names the setup's programs and whose "lang" entries carry, in "item"
// children (name and value), the installer package, its language transform, the texts
// of the setup's windows and its messages 100 to 107.
//
//   <language exefile="..." install="..." silent="..." trans="..." logout="..." logfile="...">
//     <lang clcd="en-US" lgcd="en" langid="0009" ...>
//       <item name="file" value="Folvane Viewer.msi" />
//       <item name="100" value="First line\nsecond line" />
//     </lang>
//   </language>

#include "kesLxLanguages.h"

#include "WinTypes.h"

#include <QString>

constexpr int KesSetupFirstMessage = 100;
constexpr int KesSetupLastMessage = 107;

class TLxSetupLanguageItem : public TLxLanguageItem {
public:
    explicit TLxSetupLanguageItem(TOstMLNode* Node = nullptr, int Index = 0);

    void LoadFromNode(TOstMLNode* Node) override;
    // Message 100 to 107; empty for another number.
    QString GetMessage(int Number) const;

    QString File;
    QString Trans;
    QString Title;
    QString Start;
    QString Cancel;
    QString EngDat;
    QString EngVew;
    QString EngMan;
    QString EngSta;
    QString EngIst;
    QString Messages[KesSetupLastMessage - KesSetupFirstMessage + 1];
};

class TLxSetupLanguageCollection : public TLxLanguageCollection {
public:
    TLxSetupLanguageItem* GetSetupItem(int Index) const;
    // The first entry of the language that the hexadecimal text names (custom ids match
    // each other); null when the text is no nonzero hexadecimal number or none matches.
    TLxSetupLanguageItem* FindLanguage(const QString& LangIdText) const;

    QString ExeFile;
    QString Install;
    QString Silent;
    QString Trans;
    QString LogOut;
    QString LogFile;

protected:
    void LoadHeader(TOstMLNode* Node) override;
    TLxLanguageItem* CreateItem(TOstMLNode* Node) override;
};
