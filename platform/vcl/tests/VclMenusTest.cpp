/*
 * Checks that a tree of TMenuItem objects becomes the right Qt menu and that a chosen item, a
 * shortcut key or a mouse click reaches the item's OnClick. Some tests call BuildQMenu and inspect
 * the returned actions without opening anything. Others call Popup, which does not return until
 * the menu has closed, so code that must act on the open menu is queued on a QTimer first and runs
 * inside that call. Handlers write to locals captured by reference, and the checks read those once
 * the call is back.
 */
#include "FolvaneTest.h"

#include "VclForms.h"
#include "VclMenus.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>

using namespace vcl;

TEST(VclMenuTest, ShortcutTextsGoBothWays)
{
    // Every row is tested in both directions, so its text must be the exact spelling that
    // ShortCutToText produces. In "Ctrl++" the first plus is the separator and the second is the
    // key itself.
    struct Case {
        TShortCut shortcut;
        const char16_t* text;
    } cases[] = {
        {TShortCut(scCtrl | 'S'), u"Ctrl+S"},       {TShortCut(scShift | VK_F10), u"Shift+F10"},
        {VK_DELETE, u"Del"},                        {TShortCut(scCtrl | scShift | VK_TAB), u"Ctrl+Shift+Tab"},
        {TShortCut(scAlt | VK_RETURN), u"Alt+Enter"}, {TShortCut(scCtrl | VK_OEM_PLUS), u"Ctrl++"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortCutToText(c.shortcut), QString::fromUtf16(c.text));
        EXPECT_EQ(TextToShortCut(QString::fromUtf16(c.text)), c.shortcut);
    }
    EXPECT_EQ(ShortCutToText(scNone), QString());
    // An unknown key name voids the whole text: the result is 0, not the bare scCtrl bit.
    EXPECT_EQ(TextToShortCut(QStringLiteral("Ctrl+Nothing")), 0);
    EXPECT_EQ(ShortCut('S', ssCtrl), TShortCut(scCtrl | 'S'));
    // The hotkey comes back in upper case although the caption marks a small letter.
    EXPECT_EQ(GetHotkey(QStringLiteral("Save &as")), QChar(u'A'));
    // A single ampersand marks the hotkey and disappears, while a doubled one stands for a literal
    // ampersand and leaves one behind.
    EXPECT_EQ(StripHotkey(QStringLiteral("&Tom && Jerry")), QStringLiteral("Tom & Jerry"));
    EXPECT_TRUE(IsAccel('a', QStringLiteral("Save &as")));
}

TEST_F(FolvaneTest, PopupMenusBuildOwnerDrawnItemsAndRunTheChosenOne)
{
    TForm form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* open = new TMenuItem(&form);
    open->Caption = QStringLiteral("&Open");
    open->ShortCut = TShortCut(scCtrl | 'O');
    auto* line = new TMenuItem(&form);
    line->Caption = QStringLiteral("-");
    auto* drawn = new TMenuItem(&form);
    drawn->Caption = QStringLiteral("Drawn");
    int measured = 0, painted = 0;
    // The width and height are references, so what is set here becomes the size of the widget that
    // stands for the item.
    drawn->OnMeasureItem = [&](TObject*, TCanvas*, int& w, int& h) {
        ++measured;
        w = 120;
        h = 30;
    };
    // The fill colour tells the states apart: an item that is not selected must come out lime,
    // which is the colour the pixel check below looks for.
    drawn->OnAdvancedDrawItem = [&](TObject*, TCanvas* canvas, TRect r, TOwnerDrawState state) {
        ++painted;
        canvas->GetBrush()->SetColor((state & odSelected) ? clRed : clLime);
        canvas->FillRect(r);
    };
    auto* sub = new TMenuItem(&form);
    sub->Caption = QStringLiteral("More");
    auto* check = new TMenuItem(&form);
    check->Caption = QStringLiteral("Check");
    // AutoCheck flips Checked before OnClick runs, so the first click already reports 1.
    check->AutoCheck = true;
    sub->Add(check);
    for (TMenuItem* i : {open, line, drawn, sub})
        menu->Items()->Add(i);

    // The caller owns the menu that BuildQMenu returns. Owner-drawn items are measured during the
    // build, before anything is painted.
    std::unique_ptr<QMenu> q(menu->BuildQMenu(menu->Items()));
    const QList<QAction*> actions = q->actions();
    ASSERT_EQ(actions.size(), 4);
    // Qt shows the part after the tab in the shortcut column.
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&Open\tCtrl+O"));
    EXPECT_TRUE(actions[1]->isSeparator());
    // An owner-drawn item is recognised by its action type: a QWidgetAction whose default widget
    // does the painting.
    auto* wa = qobject_cast<QWidgetAction*>(actions[2]);
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(wa->defaultWidget()->size(), QSize(120, 30));
    // Grabbing renders the widget without showing it. RGB32 makes each pixel opaque, so it
    // compares equal to a qRgb value; (60, 15) is the middle of the 120 x 30 item.
    QImage img = wa->defaultWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(painted, 0);
    EXPECT_EQ(img.pixel(60, 15), qRgb(0, 255, 0));
    ASSERT_NE(actions[3]->menu(), nullptr);
    EXPECT_EQ(actions[3]->menu()->actions().size(), 1);

    // The chosen item runs after the menu closed, with OnPopup before and OnClose after.
    QStringList log;
    menu->OnPopup = [&](TObject*) { log << QStringLiteral("popup"); };
    menu->OnClose = [&](TObject*) { log << QStringLiteral("close"); };
    check->OnClick = [&](TObject*) { log << QStringLiteral("click ") + QString::number(check->Checked); };
    // With a PopupHandler set, Popup hands it the built menu and treats the returned item as the
    // user's choice, so no input is needed.
    menu->PopupHandler = [&](QMenu* m) {
        log << QStringLiteral("shown %1").arg(m->actions().size());
        return check;
    };
    menu->Popup(10, 10);
    // The count of 4 covers the top level only: the separator counts, the entry inside the submenu
    // does not.
    EXPECT_EQ(log, (QStringList{QStringLiteral("popup"), QStringLiteral("shown 4"), QStringLiteral("close"),
                                QStringLiteral("click 1")}));
    // The control's context menu message opens its popup menu.
    log.clear();
    form.SetPopupMenu(menu);
    // SendMessage returns after the message was handled, so the log can be read at once. The
    // PopupHandler is still set and answers this popup too.
    win::SendMessage(form.Handle(), WM_CONTEXTMENU, form.Handle(), PointToLParam(5, 5));
    EXPECT_EQ(log.value(0), QStringLiteral("popup"));
    EXPECT_EQ(menu->PopupComponent, &form);
}

TEST_F(FolvaneTest, EndMenuClosesTheOpenMenuAndItsSubmenus)
{
    TForm form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* item = new TMenuItem(&form);
    item->Caption = QStringLiteral("Item");
    auto* sub = new TMenuItem(&form);
    sub->Caption = QStringLiteral("More");
    auto* inner = new TMenuItem(&form);
    inner->Caption = QStringLiteral("Inner");
    sub->Add(inner);
    menu->Items()->Add(item);
    menu->Items()->Add(sub);
    int clicks = 0, closes = 0;
    item->OnClick = [&](TObject*) { ++clicks; };
    inner->OnClick = [&](TObject*) { ++clicks; };
    menu->OnClose = [&](TObject*) { ++closes; };

    EndMenu(); // nothing open: nothing happens
    QWidget* opened = nullptr;
    QWidget* openedSub = nullptr;
    // A non-null start value that is only compared, never dereferenced. The null check at the end
    // can therefore pass only if the timer code ran.
    QWidget* after = reinterpret_cast<QWidget*>(1);
    // Queued before Popup, whose event loop then fires it while the menu is open.
    QTimer::singleShot(50, [&] {
        auto* top = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        opened = top;
        if (top)
            for (QAction* a : top->actions())
                if (a->menu()) {
                    // Opens the submenu at the right edge of its parent, which makes it the active
                    // popup. EndMenu then has two levels to close.
                    top->setActiveAction(a);
                    a->menu()->popup(top->mapToGlobal(QPoint(top->width(), 0)));
                }
        openedSub = QApplication::activePopupWidget();
        EndMenu();
        after = QApplication::activePopupWidget();
    });
    // A menu left open would hold the test: it is closed after a while in any case.
    QTimer::singleShot(5000, [] {
        // Closing the topmost popup makes the one below it active, so the loop ends when none is
        // left. The lambda captures nothing and does not depend on this test's locals.
        while (QWidget* w = QApplication::activePopupWidget())
            w->close();
    });
    menu->Popup(10, 10);
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(openedSub, opened) << "the submenu was open";
    EXPECT_EQ(after, nullptr);
    // Closing without a choice runs no OnClick, and OnClose comes once for the whole menu, not
    // once for each level.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(closes, 1);
}

TEST_F(FolvaneTest, MainMenuShortcutsRunFromTheFormsKeys)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* main = new TMainMenu(&form);
    auto* file = new TMenuItem(&form);
    file->Caption = QStringLiteral("&File");
    auto* save = new TMenuItem(&form);
    save->Caption = QStringLiteral("&Save");
    save->ShortCut = TShortCut(scCtrl | 'S');
    int saves = 0;
    save->OnClick = [&](TObject*) { ++saves; };
    file->Add(save);
    main->Items()->Add(file);
    form.Menu = main;
    int keyDowns = 0;
    form.OnKeyDown = [&](TObject*, WORD&, TShiftState) { ++keyDowns; };
    form.Show();
    // Ctrl+S carries the control character 0x13 as its text: 'S' is 0x53, and Ctrl keeps the low
    // five bits.
    QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
    QCoreApplication::sendEvent(form.PaintWidget(), &ctrlS);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(keyDowns, 0); // the shortcut took the key
    // A disabled item does not take its shortcut, so the same key now goes on to OnKeyDown: saves
    // stays at 1 and keyDowns goes from 0 to 1.
    save->Enabled = false;
    QCoreApplication::sendEvent(form.PaintWidget(), &ctrlS);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(keyDowns, 1);
}

namespace {

// An item that looks at the record it goes in with and may change how it is drawn.
class RecordingItem : public TMenuItem {
public:
    using TMenuItem::TMenuItem;
    // Copies of the records as they arrived, before addType is applied.
    QList<MENUITEMINFO> seen;
    QList<UINT> positions;
    // Type bits to add to the record; 0 leaves it as it is.
    UINT addType = 0;
    // Runs for this item while BuildQMenu assembles the menu. Info is a reference, so a changed
    // fType decides which kind of action is made. Item is the zero-based position in the menu, not
    // the command number.
    void AdjustMenuItemInfo(QMenu*, UINT Item, bool ByPosition, MENUITEMINFO& Info) override
    {
        EXPECT_TRUE(ByPosition);
        seen << Info;
        positions << Item;
        Info.fType |= addType;
    }
};

} // namespace

TEST_F(FolvaneTest, MenuItemsSeeTheirRecordBeforeTheyGoIn)
{
    TForm form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* first = new TMenuItem(&form);
    first->Caption = QStringLiteral("First");
    auto* item = new RecordingItem(&form);
    item->Caption = QStringLiteral("&Second");
    item->Checked = true;
    item->Enabled = false;
    auto* line = new RecordingItem(&form);
    line->Caption = QStringLiteral("-");
    // The casts give the braced list one element type, without which the loop's range could not be
    // deduced.
    for (TMenuItem* i : {first, static_cast<TMenuItem*>(item), static_cast<TMenuItem*>(line)})
        menu->Items()->Add(i);

    std::unique_ptr<QMenu> q(menu->BuildQMenu(menu->Items()));
    // The size check guards the indexing below and shows that one build asks the item once.
    ASSERT_EQ(item->seen.size(), 1);
    EXPECT_EQ(item->seen[0].wID, item->Command());
    EXPECT_NE(item->Command(), first->Command());
    EXPECT_EQ(item->seen[0].fType, MFT_STRING);
    EXPECT_EQ(item->seen[0].fState, MFS_CHECKED | MFS_DISABLED);
    EXPECT_EQ(item->seen[0].dwTypeData, QStringLiteral("&Second"));
    EXPECT_EQ(item->positions[0], 1u);
    EXPECT_EQ(line->seen[0].fType, MFT_SEPARATOR);
    EXPECT_TRUE(q->actions()[2]->isSeparator());

    // What the record says when it goes in decides: owner-drawn, separator or not.
    item->addType = MFT_OWNERDRAW;
    line->addType = MFT_OWNERDRAW;
    // The new menu is built before reset deletes the old one, and each item's hook runs again with
    // the added bits.
    q.reset(menu->BuildQMenu(menu->Items()));
    const QList<QAction*> actions = q->actions();
    EXPECT_EQ(qobject_cast<QWidgetAction*>(actions[0]), nullptr);
    EXPECT_NE(qobject_cast<QWidgetAction*>(actions[1]), nullptr);
    // The separator's record now has both type bits set, and owner drawing wins.
    EXPECT_NE(qobject_cast<QWidgetAction*>(actions[2]), nullptr);
    EXPECT_FALSE(actions[2]->isSeparator());
}

TEST_F(FolvaneTest, ClickingAnOwnerDrawnItemOfAnOpenMenuRunsIt)
{
    TForm form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* plain = new TMenuItem(&form);
    plain->Caption = QStringLiteral("Plain");
    auto* drawn = new TMenuItem(&form);
    drawn->Caption = QStringLiteral("Drawn");
    drawn->OnMeasureItem = [](TObject*, TCanvas*, int& w, int& h) {
        w = 80;
        h = 20;
    };
    drawn->OnAdvancedDrawItem = [](TObject*, TCanvas* canvas, TRect r, TOwnerDrawState) { canvas->FillRect(r); };
    menu->Items()->Add(plain);
    menu->Items()->Add(drawn);
    QStringList clicks;
    plain->OnClick = [&](TObject*) { clicks << QStringLiteral("plain"); };
    drawn->OnClick = [&](TObject*) { clicks << QStringLiteral("drawn"); };

    bool wasOpen = false;
    // A zero timeout fires as soon as Popup's event loop runs, when the menu is already on screen.
    QTimer::singleShot(0, [&] {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        wasOpen = open != nullptr;
        if (!open)
            return;
        for (QAction* a : open->actions())
            if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
                QWidget* w = wa->defaultWidget();
                // The middle of the 80 x 20 item, (40, 10).
                const QPointF at(w->width() / 2, w->height() / 2);
                const QPointF global = w->mapToGlobal(at);
                QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(w, &press);
                // The buttons argument gives the state after the event, so it is empty on release
                // while the press still listed the left button.
                QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                                    Qt::NoModifier);
                QApplication::sendEvent(w, &release);
            }
        // A menu the click left open fails the test instead of holding it.
        while (QWidget* w = QApplication::activePopupWidget())
            w->close();
    });
    menu->Popup(10, 10);
    EXPECT_TRUE(wasOpen);
    // One entry proves that the click ran the owner-drawn item once and left the plain one alone.
    EXPECT_EQ(clicks, QStringList{QStringLiteral("drawn")});
}
