#pragma once

// Menus: items with captions, shortcuts, checks and owner drawing, the main menu of a
// form (its shortcuts) and popup menus shown on QMenu.

#include "VclControls.h"

#include <QList>
#include <QString>

#include <functional>

class QMenu;

namespace vcl {

// A shortcut is a virtual key with the shift flags in the high bits.
using TShortCut = WORD;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scNone = 0;

TShortCut ShortCut(WORD Key, TShiftState Shift);
void ShortCutToKey(TShortCut ShortCut, WORD& Key, TShiftState& Shift);
// "Ctrl+S", "Shift+F10", "Del": the texts the menus show; empty for none.
QString ShortCutToText(TShortCut ShortCut);
// The reverse of ShortCutToText; 0 for a text that is no shortcut.
TShortCut TextToShortCut(const QString& Text);
// The access key of a caption ("&File" has 'F'); a null character when there is none.
QChar GetHotkey(const QString& Caption);
// Whether the key is the access key of the caption, without regard to case.
bool IsAccel(WORD Key, const QString& Caption);
// The caption without its access-key marks ("&&" stays one "&").
QString StripHotkey(const QString& Caption);

enum TOwnerDrawStateFlag : unsigned {
    odSelected = 1u << 0,
    odGrayed = 1u << 1,
    odDisabled = 1u << 2,
    odChecked = 1u << 3,
    odFocused = 1u << 4,
    odDefault = 1u << 5,
    odHotLight = 1u << 6,
    odInactive = 1u << 7,
    odNoAccel = 1u << 8,
    odNoFocusRect = 1u << 9,
    odComboBoxEdit = 1u << 12,
};
using TOwnerDrawState = unsigned;

class TMenu;
class TMenuItem;

// The record with which an item goes into a menu: its kind and state flags, its command
// identifier and its caption.
constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_OWNERDRAW = 0x0100;
constexpr UINT MFT_RADIOCHECK = 0x0200;
constexpr UINT MFT_SEPARATOR = 0x0800;
constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_DISABLED = MFS_GRAYED;
constexpr UINT MFS_CHECKED = 0x0008;
constexpr UINT MFS_DEFAULT = 0x1000;
struct MENUITEMINFO {
    UINT fType = MFT_STRING;
    UINT fState = 0;
    UINT wID = 0;
    QString dwTypeData;
};

using TMenuMeasureItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, int& Width, int& Height)>;
using TMenuDrawItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TOwnerDrawState State)>;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    QString Caption;
    bool Checked = false;
    bool Enabled = true;
    bool Visible = true;
    bool Default = false;
    bool RadioItem = false;
    bool AutoCheck = false;
    int GroupIndex = 0;
    TShortCut ShortCut = scNone;
    QString Hint;
    int ImageIndex = -1;
    // A separator line.
    bool IsLine() const { return Caption == QLatin1String("-"); }

    int Count() const { return int(items_.size()); }
    TMenuItem* Items(int Index) const { return items_.value(Index); }
    int IndexOf(const TMenuItem* Item) const { return int(items_.indexOf(const_cast<TMenuItem*>(Item))); }
    TMenuItem* Parent() const { return parent_; }
    TMenu* GetParentMenu() const;
    // The item takes ownership of Item (a child item is freed with its parent).
    void Add(TMenuItem* Item);
    void Insert(int Index, TMenuItem* Item);
    // Takes the item out without freeing it.
    void Remove(TMenuItem* Item);
    // Frees the child item at Index.
    void Delete(int Index);
    void Clear();
    // The child item with this caption (access keys ignored), or null.
    TMenuItem* Find(const QString& ACaption) const;

    // Runs the item: toggles an auto-check item, then OnClick.
    virtual void Click();

    TNotifyEvent OnClick;
    TMenuMeasureItemEvent OnMeasureItem;
    TMenuDrawItemEvent OnDrawItem;
    TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;

    // The owner-draw hooks: the size the item needs, and its painting.
    virtual void MeasureItem(TCanvas* ACanvas, int& Width, int& Height);
    virtual void DrawItem(TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State);
    // The standard look of an item, for owner-draw handlers that keep it.
    void DefaultDrawItem(TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State);
    bool OwnerDrawn() const;

    // The item's command identifier: unique among the live items of the program.
    UINT Command() const { return command_; }
    // Called with the record of the item just before it goes into a menu (Item is its
    // position there); what the record says then is how it is inserted: an owner-drawn
    // one (MFT_OWNERDRAW) is sized and painted through MeasureItem and DrawItem.
    virtual void AdjustMenuItemInfo(QMenu* Menu, UINT Item, bool ByPosition, MENUITEMINFO& Info) {}

private:
    friend class TMenu;
    UINT command_ = 0;
    TMenuItem* parent_ = nullptr;
    TMenu* menu_ = nullptr;
    QList<TMenuItem*> items_;
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* AOwner);
    ~TMenu() override;
    TMenuItem* Items() const { return items_; }
    // Items draw themselves through their owner-draw hooks.
    bool OwnerDraw = false;
    // The enabled, visible item with this shortcut, searched through every level.
    TMenuItem* FindItemByShortCut(TShortCut ShortCut) const;
    // A CN_KEYDOWN message whose key is an item's shortcut runs that item.
    bool IsShortCut(TMessage& Message);
    // Builds the Qt menu of an item's children; the caller owns it.
    QMenu* BuildQMenu(TMenuItem* Parent, QWidget* ParentWidget = nullptr);

private:
    TMenuItem* items_;
};

class TMainMenu : public TMenu {
public:
    using TMenu::TMenu;
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* AOwner);
    bool AutoPopup = true;
    TPopupAlignment Alignment = paLeft;
    TComponent* PopupComponent = nullptr;
    TPoint PopupPoint;
    // Shows the menu at the screen point and runs until it closes; the chosen item's
    // Click runs after it closed.
    virtual void Popup(int X, int Y);
    TNotifyEvent OnPopup;
    TNotifyEvent OnClose;
    // For tests and scripted use: what the next Popup shows is answered by this function
    // instead of a user (it gets the built menu and returns the chosen item or null).
    std::function<TMenuItem*(QMenu* Menu)> PopupHandler;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Runs as the menu is about to show, before it is built: fires OnPopup.
    virtual void DoPopup(TObject* Sender);
};

// Closes the menu of the thread that is open now (a popup menu and its open submenus);
// its Popup returns without a chosen item. Nothing when no menu is open.
void EndMenu();

} // namespace vcl
