#pragma once

// The message list box (TKesLxReaderMsgLstBox): a message box with a scrollable list of
// items (the manuals concerned) and an optional description, with OK or Yes and No.

#include "LxReadDialogForm.h"

#include "WinTypes.h"

#include <memory>

class TLxLanguageManager;

namespace vcl {
class TBitmap;
class TButton;
class TLabel;
class TPaintBox;
class TPanel;
class TRichEdit;
} // namespace vcl

class TKesLxReaderMsgLstBox : public TLxReadMessageForm {
public:
    explicit TKesLxReaderMsgLstBox(vcl::TComponent* AOwner);
    QString ClassName() const override;

    void Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage, const QString& Caption, int MaxRows,
                 win::UINT Flags, const QString& Description, const QString& List, const QString& Message);
    // 1 OK, 6 Yes, 7 No, 2 closed otherwise.
    int GetResult() const { return FResult; }
    // The list's row height and the gap between rows, in pixels.
    int GetRowHeight() const { return FRowHeight; }
    int GetRowGap() const { return FRowGap; }

    vcl::TPaintBox* boxICON = nullptr;
    vcl::TPanel* pnlMSG = nullptr;
    vcl::TLabel* lblMSG = nullptr;
    vcl::TRichEdit* edtLIST = nullptr;
    vcl::TLabel* lblDESC = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnYES = nullptr;
    vcl::TButton* btnOK = nullptr;
    vcl::TButton* btnNO = nullptr;

protected:
    // Esc closes a box that shows OK (the answer stays 2); a Yes/No box it leaves.
    bool CloseOnEscape() const override;
private:
    void CloseWith(int Result);

    int FResult = 2;
    int FRowHeight = 0;
    int FRowGap = 0;
};

// Shows the box modally: the caption, at most MaxRows rows of List before it scrolls,
// the message-box flags (MB_YESNO, MB_DEFBUTTON2, the icon), Description below the list
// and Message above it. 1 OK, 6 Yes, 7 No, 2 closed otherwise.
int KesShowMessageList(win::HWND Owner, TLxLanguageManager* LanguageManager, const QString& Caption, int MaxRows,
                       win::UINT Flags, const QString& Description, const QString& List, const QString& Message);
