#include "BrowserFixture.h"
#include "WaitUntil.h"

#include "kesLxReadPanel.h"
#include "kesLxReadTreePanel.h"

#include "LxTopicsTreeView.h"

#include "LxCategoryTypeInfo.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMenus.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <memory>

using namespace vcl;

namespace {

// A head picture of 100 by 40 pixels, the upper half the normal state.
void HeadPicture(TPicture& picture)
{
    TBitmap bmp(100, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            bmp.GetCanvas()->SetPixel(x, y, RGB(x, y < 20 ? 100 : 200, 0));
    picture.SetGraphic(&bmp);
}

struct PaneForm {
    TForm form{nullptr};
    TLxTabHeadPanel* pane = new TLxTabHeadPanel(&form);
    PaneForm()
    {
        form.SetBounds(0, 0, 300, 300);
        pane->SetParent(&form);
        pane->SetBounds(0, 0, 202, 250);
        TPicture picture;
        HeadPicture(picture);
        pane->SetHeadPicture(&picture);
        form.Show();
    }
    void Click(int x, int y)
    {
        pane->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(x, y));
        pane->Perform(WM_LBUTTONUP, 0, PointToLParam(x, y));
    }
};

} // namespace

TEST_F(FolvaneTest, TheTabHeadShowsItsArrowOnlyForMoreThanOnePage)
{
    PaneForm f;
    TLxTabHeadPanel* p = f.pane;
    p->Items()->Add(QStringLiteral("Contents"), QString(), true);
    p->Items()->Add(QStringLiteral("Keywords"), QString(), false);
    p->Items()->Add(QStringLiteral("Commands"), QString(), false);
    p->SetItemIndex(0);
    p->UpdateComboBoxType();
    EXPECT_FALSE(p->GetHeadComboBoxType());
    // Without the arrow the title reaches the grip.
    EXPECT_EQ(p->GetTitleRight(), 200 - 32);
    EXPECT_EQ(p->HeadHitTest(160, 10), 1);
    EXPECT_EQ(p->HeadHitTest(170, 10), 2);

    p->Items()->GetItem(2)->Enabled = true;
    p->UpdateComboBoxType();
    EXPECT_TRUE(p->GetHeadComboBoxType());
    EXPECT_EQ(p->GetTitleRight(), 200 - 47);
    QString title;
    p->GetTitle(title);
    EXPECT_EQ(title, QStringLiteral("Contents"));

    // The title area offers the enabled pages; the one picked becomes the title.
    QStringList shown;
    p->HeadMenu()->PopupHandler = [&](QMenu* menu) -> TMenuItem* {
        for (QAction* a : menu->actions())
            shown.append(a->text());
        return p->HeadMenu()->Items()->Items(1);
    };
    f.Click(40, 10);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Contents"), QStringLiteral("Commands")}));
    EXPECT_EQ(p->GetItemIndex(), 2);
    p->GetTitle(title);
    EXPECT_EQ(title, QStringLiteral("Commands"));
}

TEST_F(FolvaneTest, TheNextEnabledPageWrapsRoundAndSkipsItself)
{
    PaneForm f;
    TLxTabHeadPanel* p = f.pane;
    // Enabled: 1, 3, 4 of 0..5.
    for (bool enabled : {false, true, false, true, true, false})
        p->Items()->Add(QStringLiteral("Page"), QString(), enabled);
    struct Case {
        int index;
        bool forward;
        int result;
    } cases[] = {
        {1, true, 3}, {3, true, 4}, {4, true, 1}, {5, true, 1}, {0, true, 1},
        {4, false, 3}, {3, false, 1}, {1, false, 4}, {0, false, 4}, {5, false, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p->FindNextEnabledItem(c.index, c.forward), c.result) << c.index << c.forward;
    // Only the item itself enabled: there is no other page.
    p->Items()->GetItem(1)->Enabled = false;
    p->Items()->GetItem(4)->Enabled = false;
    EXPECT_EQ(p->FindNextEnabledItem(3, true), -1);
    EXPECT_EQ(p->FindNextEnabledItem(3, false), -1);
}

// What shows of the navigation pane where no panel sits: the pane's own dark grey up to its
// edges, on a white window too, with no bevel drawn around it.
TEST_F(FolvaneTest, TheNavigationDockPanelIsDrawnDarkGreyToItsEdgesOnAnyWindow)
{
    TForm form(nullptr);
    form.SetColor(clWindow);
    form.SetBounds(0, 0, 200, 160);
    auto* dock = new TLxLayoutDockPanel(&form);
    dock->SetParent(&form);
    dock->SetBounds(10, 10, 120, 90);
    form.Show();
    QWidget* widget = dock->PaintWidget();
    widget->repaint();
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(120, 90));
    int other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(51, 51, 51))
                ++other;
    EXPECT_EQ(other, 0) << "pixels in other colours than the pane's";
}

TEST_F(FolvaneTest, OnlyTheShownFramesControllerSitsInTheWorkPane)
{
    KesSetFocusEnabled(true);
    PaneForm f;
    TForm frameA(nullptr), frameB(nullptr);
    auto* manual = new TLxManualTreePanel(&frameA);
    auto* checks = new TEdit(&frameB);
    auto a = std::make_unique<TLxPanelDockControler>(win::BYTE(1), &frameA, manual);
    auto b = std::make_unique<TLxPanelDockControler>(win::BYTE(0), &frameB, checks);
    EXPECT_EQ(a->GetManualTreePanel(), manual);
    EXPECT_EQ(b->GetManualTreePanel(), nullptr);
    EXPECT_EQ(a->Host, nullptr);

    // Parked: in the pane, hidden, above the view, with no host yet.
    a->Park(f.pane);
    b->Park(f.pane);
    a->Park(nullptr);
    EXPECT_EQ(manual->GetParent(), f.pane);
    EXPECT_FALSE(manual->GetVisible());
    EXPECT_EQ(manual->BoundsRect(), Bounds(0, -10, 1024, 1));
    EXPECT_EQ(a->Host, nullptr);

    // The manual tab is shown: its tree panel fills the pane under the head.
    auto* tocs = new TLxTopicsTreeView(&frameA);
    tocs->SetParent(manual);
    TLxIndicesTreeViewArray indices(&frameA);
    indices.SetParentPanel(manual, 1);
    manual->SetTocs(tocs);
    manual->SetRefIndices(&indices);
    a->DockInto(f.pane);
    EXPECT_EQ(a->Host, f.pane);
    EXPECT_TRUE(manual->GetVisible());
    EXPECT_EQ(manual->GetAlign(), alClient);
    EXPECT_EQ(manual->GetTabOrder(), 0);
    EXPECT_TRUE(manual->GetTabStop());
    TMargins* pad = f.pane->Padding();
    EXPECT_EQ(manual->BoundsRect(), Rect(pad->Left(), pad->Top(), f.pane->ClientWidth() - pad->Right(),
                                         f.pane->ClientHeight() - pad->Bottom()));
    EXPECT_TRUE(tocs->GetVisible());

    // The head's page choice switches the manual panel's page and its focus.
    f.pane->OnChange = [&](TObject*) { a->GetManualTreePanel()->SetSelectIndex(f.pane->GetItemIndex()); };
    f.pane->Items()->Add(QStringLiteral("Contents"), QString(), true);
    f.pane->Items()->Add(QStringLiteral("Keywords"), QString(), true);
    f.pane->SetItemIndex(1);
    EXPECT_EQ(manual->GetSelect(), mmtsINDICES);
    EXPECT_TRUE(indices.GetView(0)->GetVisible());
    EXPECT_FALSE(tocs->GetVisible());
    EXPECT_TRUE(indices.GetView(0)->Focused());
    f.pane->SetItemIndex(0);
    EXPECT_TRUE(tocs->GetVisible() && tocs->Focused());

    // Docking into the pane it already holds changes nothing.
    manual->Hide();
    manual->SetTabOrder(1);
    a->DockInto(f.pane);
    EXPECT_FALSE(manual->GetVisible());
    EXPECT_EQ(manual->GetTabOrder(), 1);
    manual->Show();

    // The search page comes to the front: the manual tab gives the pane up.
    a->Hide();
    b->DockInto(f.pane);
    EXPECT_EQ(a->Host, nullptr);
    EXPECT_FALSE(manual->GetVisible());
    EXPECT_EQ(b->Host, f.pane);
    EXPECT_TRUE(checks->GetVisible());
    EXPECT_EQ(checks->GetTabOrder(), 0);

    // Going, a controller says so first and takes its control out of the pane.
    TObject* closed = nullptr;
    b->OnClose = [&](TObject* Sender) {
        closed = Sender;
        EXPECT_EQ(checks->GetParent(), f.pane);
    };
    TLxPanelDockControler* gone = b.get();
    b.reset();
    EXPECT_EQ(closed, gone);
    EXPECT_EQ(checks->GetParent(), nullptr);
    EXPECT_FALSE(checks->GetVisible());
    a.reset();
    EXPECT_EQ(manual->GetParent(), nullptr);
    KesSetFocusEnabled(false);
}

namespace {

// The page view of a manual tab inside its content panel.
class ContentPanelTest : public BrowserFixture {
protected:
    TOstWebBrowser* MakeBrowser() override
    {
        content = new TLxContentPanel(form.get());
        content->SetParent(form.get());
        content->SetBounds(0, 0, 400, 300);
        auto* b = new TOstWebBrowser(form.get());
        Place(b);
        b->SetParent(content);
        return b;
    }
    TLxContentPanel* content = nullptr;
};

} // namespace

TEST_F(ContentPanelTest, MovedToAnotherWindowThePageStaysWhereItWas)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("long.htm"), LongPage()));
    ASSERT_TRUE(browser->ScrollTo(0, 400));
    Pump(50);
    const TPoint scrolled = browser->GetScrollPos();
    ASSERT_EQ(scrolled.Y, 400);
    EXPECT_EQ(content->GetHomeParent(), form.get());

    TForm window(nullptr);
    window.SetBounds(500, 40, 520, 380);
    auto* host = new TPanel(&window);
    host->SetParent(&window);
    host->SetBounds(10, 10, 500, 350);
    window.Show();

    const HWND panelWindow = content->WindowHandle();
    const HWND browserWindow = browser->WindowHandle();
    const auto* document = browser->HTMLDocument();
    const int loads = completes;
    ASSERT_NE(panelWindow, 0u);

    content->SetHostPanel(host);
    EXPECT_FALSE(content->GetMoving());
    EXPECT_EQ(content->GetParent(), host);
    EXPECT_EQ(content->GetHostPanel(), host);
    EXPECT_EQ(content->GetHomeParent(), form.get());
    EXPECT_EQ(content->BoundsRect(), Rect(0, 0, host->ClientWidth(), host->ClientHeight()));
    EXPECT_EQ(content->GetHostRootHandle(), window.Handle());
    // The same windows, now inside the other window; the same document, not reloaded.
    EXPECT_EQ(content->WindowHandle(), panelWindow);
    EXPECT_EQ(browser->WindowHandle(), browserWindow);
    EXPECT_EQ(win::GetParent(panelWindow), host->Handle());
    EXPECT_EQ(content->PaintWidget()->window(), window.PaintWidget()->window());
    EXPECT_TRUE(content->PaintWidget()->isVisible());
    Pump(50);
    EXPECT_EQ(browser->HTMLDocument(), document);
    EXPECT_EQ(completes, loads);
    EXPECT_EQ(browser->GetScrollPos().Y, scrolled.Y);

    // Moving to the host it is in does nothing; null brings it home.
    content->SetHostPanel(host);
    EXPECT_EQ(content->GetParent(), host);
    content->SetHostPanel(nullptr);
    EXPECT_EQ(content->GetParent(), form.get());
    EXPECT_EQ(content->GetHostPanel(), nullptr);
    EXPECT_EQ(content->GetHostRootHandle(), 0u);
    EXPECT_EQ(content->WindowHandle(), panelWindow);
    EXPECT_EQ(browser->WindowHandle(), browserWindow);
    EXPECT_EQ(win::GetParent(panelWindow), form->Handle());
    EXPECT_EQ(content->PaintWidget()->window(), form->PaintWidget()->window());
    Pump(50);
    EXPECT_EQ(browser->HTMLDocument(), document);
    EXPECT_EQ(completes, loads);
    EXPECT_EQ(browser->GetScrollPos().Y, scrolled.Y);

    // An ordinary re-parenting makes the new parent its home.
    auto* other = new TPanel(form.get());
    other->SetParent(form.get());
    content->SetParent(other);
    EXPECT_EQ(content->GetHomeParent(), other);
}
