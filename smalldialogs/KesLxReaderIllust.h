#pragma once

// The illustration browser of the illustration library (window class TKesLxReaderIllust):
// the pages of one illustration type of a manual, full-screen on the monitor under the
// mouse, faded in. Once shown it reads the callouts of every page with the titles of the
// pages they name (from the manuals that hold those pages) and the pictures. Choosing an
// entry of a callout's list closes it with that page's id; an entry in another language
// than the manual's asks first.

#include "VclForms.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxDBIndexManualTable;
class TLxDBTopicsDatabseIllust;
class TLxEnabledCtrlPanel;
class TLxIllustNaviItem;
class TLxIllustView;
class TLxLanguageManager;

namespace vcl {
class TImage;
}

inline const QString KesLxReaderIllustClassName = QStringLiteral("TKesLxReaderIllust");

class TKesLxReaderIllust : public vcl::TForm {
public:
    explicit TKesLxReaderIllust(vcl::TComponent* AOwner);
    ~TKesLxReaderIllust() override;

    QString ClassName() const override;

    // The owner viewer window and the language (not owned; may be null); the topics
    // database of ManualName is opened and the pages of IllustType are read. False when
    // that database is missing or holds no such page: the form is then not shown.
    bool Initialize(win::HWND AOwner, TLxLanguageManager* ALanguage, const QString& AManualName,
                    const QString& AIllustType);

    void vewILLUSTClicked(vcl::TObject* Sender, TLxIllustNaviItem* Navi);

    // The page chosen (on OK), the in/out byte (1, and 0 once the user agreed to a page in
    // another language), the language of the manual shown.
    const QString& GetResultNaviID() const { return FResultNaviID; }
    win::BYTE GetInOutByte() const { return FInOutByte; }
    std::int32_t GetManualLangID() const { return FManualLangID; }
    // The pages are read with their callouts and pictures.
    bool GetPagesLoaded() const { return FPagesLoaded; }

    TLxEnabledCtrlPanel* pnlENABLED = nullptr;
    TLxIllustView* vewILLUST = nullptr;
    vcl::TImage* imgCLOSE = nullptr;
    vcl::TImage* imgPAGE = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void BuildComponents();
    void FormShow();
    void FormClose();
    void FormKeyUp(vcl::WORD& Key);
    void ShowAfter(win::WPARAM Step);
    void ToFront();
    void LoadPages();
    void ReadLeaders(TLxDBIndexManualTable* Manuals);
    void LoadImages();
    QString Text(const char* Key) const;
    QString LanguageName(std::int32_t LangID) const;

    win::HWND FOwnerWindow = 0;
    TLxLanguageManager* FLanguage = nullptr;
    bool FClosing = false;
    bool FF1Held = false;
    bool FRegistered = false;
    bool FPagesLoaded = false;
    QString FManualName;
    QString FIllustType;
    QString FResultNaviID;
    std::int32_t FManualLangID = 0;
    std::unique_ptr<TLxDBTopicsDatabseIllust> FTopics;
    win::BYTE FInOutByte = 1;
    win::UINT FMsgShowAfter = 0;
    win::UINT FMsgShowWindow = 0;
};

// Runs the browser modally: True on OK, with the chosen page's id and the form's in/out
// byte.
bool KesRunIllustFullView(win::HWND Owner, TLxLanguageManager* Language, const QString& ManualName,
                          const QString& IllustType, QString& NaviID, win::BYTE& InOutByte);
