/*
 * Keeps menus as trees of items, turns key combinations into text and back, and shows a tree as a
 * Qt menu. BuildQMenu makes an action for each visible item except plain separators and stores the
 * item's address in it, while owner-drawn items get a widget that calls their measuring and
 * drawing hooks. Popup builds a new Qt menu each time, leads the chosen action back to its item,
 * checks that the item is still in the tree and then clicks it. Shortcuts take a second path, from
 * a key message through a search of the tree to the same Click.
 */
#include "VclMenus.h"

#include <QAction>
#include <QImage>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidgetAction>

namespace vcl {

namespace {

struct KeyName {
    WORD key;
    const char16_t* name;
};

// These names are both written and parsed, so changing one also changes which shortcut texts are
// understood.
constexpr KeyName keyNames[] = {
    {VK_BACK, u"BkSp"},   {VK_TAB, u"Tab"},     {VK_RETURN, u"Enter"}, {VK_ESCAPE, u"Esc"},
    {VK_SPACE, u"Space"}, {VK_PRIOR, u"PgUp"},  {VK_NEXT, u"PgDn"},    {VK_END, u"End"},
    {VK_HOME, u"Home"},   {VK_LEFT, u"Left"},   {VK_UP, u"Up"},        {VK_RIGHT, u"Right"},
    {VK_DOWN, u"Down"},   {VK_INSERT, u"Ins"},  {VK_DELETE, u"Del"},
};

// Gives an empty text for a key without a name, which the callers take as no shortcut.
QString KeyText(WORD key)
{
    for (const KeyName& k : keyNames)
        if (k.key == key)
            return QString::fromUtf16(k.name);
    // The key codes of digits and capital letters equal their character codes, so the code itself
    // is the text.
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return QString(QChar(key));
    if (key >= VK_F1 && key <= VK_F24)
        return QStringLiteral("F%1").arg(key - VK_F1 + 1);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)
        return QStringLiteral("Num %1").arg(key - VK_NUMPAD0);
    switch (key) {
    case VK_OEM_PLUS: return QStringLiteral("+");
    case VK_OEM_MINUS: return QStringLiteral("-");
    case VK_OEM_COMMA: return QStringLiteral(",");
    case VK_OEM_PERIOD: return QStringLiteral(".");
    case VK_ADD: return QStringLiteral("Num +");
    case VK_SUBTRACT: return QStringLiteral("Num -");
    case VK_MULTIPLY: return QStringLiteral("Num *");
    case VK_DIVIDE: return QStringLiteral("Num /");
    default: return QString();
    }
}

const QString ctrlText = QStringLiteral("Ctrl+");
const QString shiftText = QStringLiteral("Shift+");
const QString altText = QStringLiteral("Alt+");

// An owner-drawn item inside a Qt menu: sized and painted by the item's hooks.
class OwnerDrawWidget final : public QWidget {
public:
    OwnerDrawWidget(TMenuItem* item, QAction* action) : item(item), action(action)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        // Text can only be measured on a canvas with a device. One pixel is enough, as the image
        // is not shown.
        QImage scratch(1, 1, QImage::Format_RGB32);
        TCanvas measure(&scratch);
        // As the system does, the height starts at that of a line of the menu's text.
        int w = 0, h = measure.TextHeight(QStringLiteral("Wg"));
        RunGuarded(item, [&] { item->MeasureItem(&measure, w, h); });
        measure.SetDevice(nullptr);
        // The hook may set any size, so both sides are held to at least 1. BuildQMenu later widens
        // the widget to the widest one in the menu.
        setFixedSize(std::max(w, 1), std::max(h, 1));
    }
    // Neither pointer is owned. The item must outlive the widget's painting and mouse handling,
    // which read it directly.
    TMenuItem* item;
    QAction* action;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        TCanvas canvas;
        canvas.SetHandle(&p);
        TOwnerDrawState state = 0;
        // A disabled item is highlighted too as the mouse passes over it.
        if (underMouse())
            state |= odSelected;
        if (!item->Enabled)
            state |= odDisabled | odGrayed;
        if (item->Checked)
            state |= odChecked;
        if (item->Default)
            state |= odDefault;
        RunGuarded(item, [&] { item->DrawItem(&canvas, Rect(0, 0, width(), height()), state); });
        // The canvas lets go of the painter before the painter ends with this method.
        canvas.SetHandle(nullptr);
    }
    // The highlight is worked out in paintEvent from the mouse position, so entering and leaving
    // must each cause a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // A click on the widget does not trigger its action by itself, so it is done here. Lines,
        // disabled items and items with a submenu do not react.
        if (e->button() == Qt::LeftButton && item->Enabled && !item->IsLine() && !item->Count())
            action->trigger();
    }
};

} // namespace

TShortCut ShortCut(WORD Key, TShiftState Shift)
{
    // The key takes the low byte and the modifier flags are added to it. Higher bits of Key are
    // cut off, so they cannot be mistaken for flags.
    TShortCut s = TShortCut(Key & 0xFF);
    if (Shift & ssShift)
        s |= scShift;
    if (Shift & ssCtrl)
        s |= scCtrl;
    if (Shift & ssAlt)
        s |= scAlt;
    return s;
}

void ShortCutToKey(TShortCut S, WORD& Key, TShiftState& Shift)
{
    Key = WORD(S & 0xFF);
    Shift = 0;
    if (S & scShift)
        Shift |= ssShift;
    if (S & scCtrl)
        Shift |= ssCtrl;
    if (S & scAlt)
        Shift |= ssAlt;
}

QString ShortCutToText(TShortCut S)
{
    // A key without a name gives no text at all, rather than a bare Ctrl+.
    const QString name = KeyText(WORD(S & 0xFF));
    if (name.isEmpty())
        return QString();
    QString text;
    if (S & scCtrl)
        text += ctrlText;
    if (S & scShift)
        text += shiftText;
    if (S & scAlt)
        text += altText;
    return text + name;
}

// Takes off modifier prefixes in any order and case, then looks for the key whose name is left.
// For shift+ctrl+f5 the flags become scShift and scCtrl, and f5 matches the name of VK_F1 + 4.
// Unknown text gives 0.
TShortCut TextToShortCut(const QString& Text)
{
    QString rest = Text;
    TShortCut flags = 0;
    for (;;) {
        // Whole prefixes are removed, so Ctrl++ leaves + as the name of the key.
        if (rest.startsWith(ctrlText, Qt::CaseInsensitive)) {
            flags |= scCtrl;
            rest = rest.mid(ctrlText.size());
        } else if (rest.startsWith(shiftText, Qt::CaseInsensitive)) {
            flags |= scShift;
            rest = rest.mid(shiftText.size());
        } else if (rest.startsWith(altText, Qt::CaseInsensitive)) {
            flags |= scAlt;
            rest = rest.mid(altText.size());
        } else {
            break;
        }
    }
    // Unnamed keys have an empty text, so an empty rest must be refused or Ctrl+ alone would match
    // the first of them.
    for (int key = 1; key < 256; ++key)
        if (KeyText(WORD(key)).compare(rest, Qt::CaseInsensitive) == 0 && !rest.isEmpty())
            return TShortCut(flags | key);
    return 0;
}

// Finds the letter after the first single ampersand, in upper case. A double ampersand stands for
// a plain one and is skipped as a pair: A&&B &Copy gives C. An ampersand at the very end marks
// nothing.
QChar GetHotkey(const QString& Caption)
{
    for (int i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != u'&')
            continue;
        if (Caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        return Caption[i + 1].toUpper();
    }
    return QChar();
}

bool IsAccel(WORD Key, const QString& Caption)
{
    const QChar hot = GetHotkey(Caption);
    // Without the null test, a Key of 0 would match each caption that has no hotkey.
    return !hot.isNull() && hot == QChar(char16_t(Key)).toUpper();
}

// Drops each marking ampersand and keeps the character after it, so &Save && Exit becomes Save &
// Exit. A single ampersand at the end is dropped as well.
QString StripHotkey(const QString& Caption)
{
    QString out;
    for (int i = 0; i < Caption.size(); ++i) {
        if (Caption[i] == u'&' && i + 1 < Caption.size()) {
            ++i;
        } else if (Caption[i] == u'&') {
            continue;
        }
        out += Caption[i];
    }
    return out;
}

// ---------------------------------------------------------------------------------------

namespace {

UINT NextCommand()
{
    static UINT next = 0;
    // Numbering starts at 1, and 0 is stepped over when the counter wraps, so no item gets command
    // 0.
    if (++next == 0)
        ++next;
    return next;
}

} // namespace

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), command_(NextCommand()) {}

TMenuItem::~TMenuItem()
{
    BeginDestroy();
    // The children go first, then the item leaves its parent, so the parent's list keeps no
    // pointer to a deleted item. Delete has already detached the items it destroys, and for those
    // the second step does nothing.
    Clear();
    if (parent_)
        parent_->Remove(this);
}

TMenu* TMenuItem::GetParentMenu() const
{
    // TMenu's constructor sets menu_ on the root item alone, so the search has to climb to the
    // top.
    const TMenuItem* i = this;
    while (i->parent_)
        i = i->parent_;
    return i->menu_;
}

void TMenuItem::Add(TMenuItem* Item)
{
    Insert(Count(), Item);
}

void TMenuItem::Insert(int Index, TMenuItem* Item)
{
    if (!Item || Item == this)
        return;
    // An item has one parent at a time. It is taken out before the index is clamped, because a
    // move within the same parent shortens the list: with three items, a move to index 3 ends at
    // index 2.
    if (Item->parent_)
        Item->parent_->Remove(Item);
    items_.insert(std::clamp(Index, 0, Count()), Item);
    Item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* Item)
{
    // The item is detached but not deleted. One that is not a child here keeps its parent.
    if (items_.removeOne(Item))
        Item->parent_ = nullptr;
}

void TMenuItem::Delete(int Index)
{
    if (TMenuItem* item = Items(Index)) {
        Remove(item);
        delete item;
    }
}

void TMenuItem::Clear()
{
    while (!items_.isEmpty())
        Delete(Count() - 1);
}

// Looks at direct children only and returns the first match, ignoring case and hotkey marks: &Open
// is found by open.
TMenuItem* TMenuItem::Find(const QString& ACaption) const
{
    const QString wanted = StripHotkey(ACaption);
    for (TMenuItem* i : items_)
        if (StripHotkey(i->Caption).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return nullptr;
}

void TMenuItem::Click()
{
    // A radio item that is already checked stays so when clicked again. Another one in its group
    // has to take the mark from it.
    if (AutoCheck && !(RadioItem && Checked))
        Checked = !Checked;
    // Siblings lose their mark before OnClick runs, so the handler sees the final state of the
    // group.
    if (RadioItem && Checked && parent_)
        for (TMenuItem* sibling : parent_->items_)
            if (sibling != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex)
                sibling->Checked = false;
    if (OnClick)
        OnClick(this);
}

bool TMenuItem::OwnerDrawn() const
{
    const TMenu* menu = GetParentMenu();
    return (menu && menu->OwnerDraw) || OnMeasureItem || OnDrawItem || OnAdvancedDrawItem;
}

void TMenuItem::MeasureItem(TCanvas* ACanvas, int& Width, int& Height)
{
    if (IsLine()) {
        Width = 10;
        Height = 5;
    } else {
        const TSize text = ACanvas->TextExtent(StripHotkey(Caption));
        const QString shortcut = ShortCutToText(ShortCut);
        // A caption of 60 pixels with a shortcut of 30 gives 60 + 40 + 30 + 16 = 146. Without a
        // shortcut it is 100.
        Width = text.cx + 40 + (shortcut.isEmpty() ? 0 : ACanvas->TextWidth(shortcut) + 16);
        Height = std::max(text.cy + 6, 19);
    }
    // The handler gets the computed size as its starting value and may overwrite it.
    if (OnMeasureItem)
        OnMeasureItem(this, ACanvas, Width, Height);
}

// One drawing path is taken: the advanced handler with the full state, else the plain handler,
// which learns only whether the item is selected, else the default drawing.
void TMenuItem::DrawItem(TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State)
{
    if (OnAdvancedDrawItem) {
        OnAdvancedDrawItem(this, ACanvas, ARect, State);
        return;
    }
    if (OnDrawItem) {
        OnDrawItem(this, ACanvas, ARect, (State & odSelected) != 0);
        return;
    }
    DefaultDrawItem(ACanvas, ARect, State);
}

void TMenuItem::DefaultDrawItem(TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State)
{
    const bool selected = (State & odSelected) != 0;
    ACanvas->GetBrush()->SetColor(selected ? clHighlight : clMenu);
    ACanvas->FillRect(ARect);
    if (IsLine()) {
        // A dark line above a light one looks like a groove. In a rectangle from 0 with a height
        // of 5, y is 2 and the lines lie at 1 and 2.
        const int y = ARect.Top + ARect.Height() / 2;
        ACanvas->GetPen()->SetColor(clBtnShadow);
        ACanvas->MoveTo(ARect.Left + 2, y - 1);
        ACanvas->LineTo(ARect.Right - 2, y - 1);
        ACanvas->GetPen()->SetColor(clBtnHighlight);
        ACanvas->MoveTo(ARect.Left + 2, y);
        ACanvas->LineTo(ARect.Right - 2, y);
        return;
    }
    // With a clear brush the text leaves the background just filled in place.
    ACanvas->GetBrush()->SetStyle(bsClear);
    // Grey wins over the highlight colour, since a disabled item can be selected as well.
    ACanvas->GetFont()->SetColor((State & odDisabled) ? clGrayText : selected ? clHighlightText : clMenuText);
    const int y = ARect.Top + (ARect.Height() - ACanvas->TextHeight(Caption)) / 2;
    if (Checked)
        ACanvas->TextOut(ARect.Left + 4, y, QStringLiteral("\u2713"));
    ACanvas->TextOut(ARect.Left + 20, y, StripHotkey(Caption));
    const QString shortcut = ShortCutToText(ShortCut);
    if (!shortcut.isEmpty())
        ACanvas->TextOut(ARect.Right - 8 - ACanvas->TextWidth(shortcut), y, shortcut);
}

// ---------------------------------------------------------------------------------------

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), items_(new TMenuItem(this))
{
    items_->menu_ = this;
}

TMenu::~TMenu()
{
    BeginDestroy();
}

TMenuItem* TMenu::FindItemByShortCut(TShortCut S) const
{
    // Items without a shortcut hold scNone, so a search for it would return the first of them.
    if (S == scNone)
        return nullptr;
    std::function<TMenuItem*(TMenuItem*)> find = [&](TMenuItem* parent) -> TMenuItem* {
        for (int i = 0; i < parent->Count(); ++i) {
            TMenuItem* item = parent->Items(i);
            // Skipping the item skips its submenu too, so shortcuts below a hidden or disabled
            // item do not work.
            if (!item->Visible || !item->Enabled)
                continue;
            // An item with children cannot be the match itself, but its children are still
            // searched.
            if (item->ShortCut == S && !item->Count())
                return item;
            if (TMenuItem* found = find(item))
                return found;
        }
        return nullptr;
    };
    return find(items_);
}

bool TMenu::IsShortCut(TMessage& Message)
{
    TShiftState shift = KeyDataToShiftState(Message.LParam);
    TMenuItem* item = FindItemByShortCut(ShortCut(WORD(Message.WParam), shift));
    if (!item)
        return false;
    item->Click();
    return true;
}

QMenu* TMenu::BuildQMenu(TMenuItem* Parent, QWidget* ParentWidget)
{
    auto* menu = new QMenu(ParentWidget);
    // Made anew for each menu level, so equal GroupIndex values in different submenus stay
    // independent, just as Click treats siblings only.
    QHash<int, QActionGroup*> groups;
    for (int i = 0; i < Parent->Count(); ++i) {
        TMenuItem* item = Parent->Items(i);
        if (!item->Visible)
            continue;
        MENUITEMINFO info;
        info.wID = item->Command();
        info.dwTypeData = item->Caption;
        if (item->IsLine())
            info.fType |= MFT_SEPARATOR;
        if (item->OwnerDrawn())
            info.fType |= MFT_OWNERDRAW;
        if (item->RadioItem)
            info.fType |= MFT_RADIOCHECK;
        if (!item->Enabled)
            info.fState |= MFS_DISABLED;
        if (item->Checked)
            info.fState |= MFS_CHECKED;
        if (item->Default)
            info.fState |= MFS_DEFAULT;
        // The item may change the description here. Of the result, the separator and owner-draw
        // bits are read below, while caption, enabled state and check mark are taken from the
        // item.
        item->AdjustMenuItemInfo(menu, UINT(menu->actions().size()), true, info);
        const bool ownerDrawn = (info.fType & MFT_OWNERDRAW) != 0;
        // An owner-drawn separator goes on to become a widget, so that its hooks can paint it.
        if ((info.fType & MFT_SEPARATOR) && !ownerDrawn) {
            menu->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        // Tested before owner drawing, so an item with children is shown as an ordinary submenu
        // entry.
        if (item->Count()) {
            QMenu* sub = BuildQMenu(item, menu);
            sub->setTitle(QString(item->Caption).replace(u'&', QLatin1String("&")));
            action = menu->addMenu(sub);
        } else if (ownerDrawn) {
            auto* wa = new QWidgetAction(menu);
            // The widget action takes ownership of the widget, and the menu owns the action.
            wa->setDefaultWidget(new OwnerDrawWidget(item, wa));
            menu->addAction(wa);
            action = wa;
        } else {
            action = menu->addAction(item->Caption);
            const QString shortcut = ShortCutToText(item->ShortCut);
            // Qt shows the text after the tab in the shortcut column. No key is registered with
            // Qt, so the key press itself is handled by IsShortCut.
            if (!shortcut.isEmpty())
                action->setText(item->Caption + u'\t' + shortcut);
            action->setCheckable(item->Checked || item->AutoCheck || item->RadioItem);
            action->setChecked(item->Checked);
            if (item->RadioItem) {
                QActionGroup*& group = groups[item->GroupIndex];
                if (!group)
                    group = new QActionGroup(menu);
                group->addAction(action);
            }
        }
        action->setEnabled(item->Enabled);
        // The address travels as a plain number. Popup must confirm that the item still exists
        // before using it.
        action->setData(QVariant::fromValue<quintptr>(quintptr(item)));
        if (item->Default) {
            QFont f = action->font();
            f.setBold(true);
            action->setFont(f);
        }
    }
    // As in the system's menus, every owner-drawn item spans the menu's width: the widest
    // one's.
    int width = 0;
    QList<QWidget*> drawn;
    for (QAction* a : menu->actions())
        if (auto* wa = qobject_cast<QWidgetAction*>(a))
            if (QWidget* w = wa->defaultWidget()) {
                drawn << w;
                width = std::max(width, w->width());
            }
    // A second pass is needed because the greatest width is known only after all the widgets have
    // been seen.
    for (QWidget* w : drawn)
        w->setFixedWidth(width);
    return menu;
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TMenu::Notification(AComponent, Operation);
    // The component is going away, so the pointer to it must not stay behind.
    if (Operation == opRemove && AComponent == PopupComponent)
        PopupComponent = nullptr;
}

void TPopupMenu::DoPopup(TObject* Sender)
{
    if (OnPopup)
        OnPopup(Sender);
}

void TPopupMenu::Popup(int X, int Y)
{
    // The point is set and OnPopup is run before the menu is built, so the handler can read the
    // point and its changes to the items appear in the menu.
    PopupPoint = Point(X, Y);
    DoPopup(this);
    std::unique_ptr<QMenu> menu(BuildQMenu(Items()));
    TMenuItem* chosen = nullptr;
    // A handler, when set, chooses the item in place of Qt's own menu loop.
    if (PopupHandler) {
        chosen = PopupHandler(menu.get());
    } else if (!menu->isEmpty()) {
        QPoint at(X, Y);
        const QSize size = menu->sizeHint();
        // For a menu 80 wide at x 200, right alignment starts it at 120 and centring at 160.
        if (Alignment == paRight)
            at.rx() -= size.width();
        else if (Alignment == paCenter)
            at.rx() -= size.width() / 2;
        // An owner-drawn item triggers its action itself, which closes the menu without
        // making it the menu's answer: the menu's signal names it.
        QAction* triggered = nullptr;
        QObject::connect(menu.get(), &QMenu::triggered, menu.get(), [&triggered](QAction* a) { triggered = a; });
        QAction* a = menu->exec(at);
        if (!a)
            a = triggered;
        if (a)
            chosen = reinterpret_cast<TMenuItem*>(a->data().value<quintptr>());
    }
    // The Qt menu, whose widgets point at items, is gone before OnClose and the click can run
    // program code.
    menu.reset();
    // The chosen item may have gone while the menu was up.
    std::function<bool(TMenuItem*)> holds = [&](TMenuItem* parent) {
        // Only addresses are compared, so chosen is not read until it has been found in the tree.
        for (int i = 0; i < parent->Count(); ++i)
            if (parent->Items(i) == chosen || holds(parent->Items(i)))
                return true;
        return false;
    };
    if (chosen && !holds(Items()))
        chosen = nullptr;
    if (OnClose)
        OnClose(this);
    // Enabled is read again, as it may have changed while the menu was up.
    if (chosen && chosen->Enabled)
        chosen->Click();
}

void EndMenu()
{
    // Innermost first: a submenu closes, then the menu it belongs to.
    for (int guard = 0; guard < 16; ++guard) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        menu->close();
        // A menu that refuses to close is still the active popup, so the loop ends instead of
        // asking it again. The guard limits the whole to 16 levels.
        if (QApplication::activePopupWidget() == menu)
            return;
    }
}

} // namespace vcl
