// tabshow
// Shows the main window's kind of tab strip until the window is closed: a fixed search
// tab, eight manual tabs with close buttons (the third one active, the fourth not
// closable while its page loads), scroll arrows beside the strip, a sheet under each tab.
// Tabs can be reordered, closed, scrolled and torn out into windows that dock back when
// dropped on the strip. The artwork is drawn here; the strip's own rules do the rest.
#include "OstGraphicButton.h"
#include "OstTabCtl.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>
#include <QStringList>

namespace {

// The tab, close and icon art start filled with this colour, so every pixel the drawing leaves
// alone keeps this one exact value.
const QColor kKey(255, 0, 255);
// Height of the bar, the strip, the arrow buttons and one row of the tab and arrow art. The arrow
// triangles use fixed offsets centred on 13, half of 26, so they must move if this changes.
constexpr int kRow = 26;

void SetImage(vcl::TPicture* Picture, const QImage& Image)
{
    vcl::TBitmap bitmap;
    bitmap.SetImage(Image);
    Picture->SetGraphic(&bitmap);
}

// Four rounded tabs stacked: active, normal, hot, disabled.
QImage TabArt()
{
    QImage img(24, kRow * 4, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter p(&img);
    // Smooth edges would mix the tab colours with kKey and leave a fringe that is neither the tab
    // nor exactly the key colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor tops[4] = {QColor(250, 250, 252), QColor(170, 178, 190), QColor(205, 214, 228), QColor(120, 120, 124)};
    const QColor bottoms[4] = {QColor(236, 238, 244), QColor(140, 148, 160), QColor(180, 192, 210), QColor(100, 100, 104)};
    for (int r = 0; r < 4; ++r) {
        QPainterPath path;
        // The shape is 32 pixels tall but starts 2 down in a 26-pixel row, so its lower corners
        // fall outside the row and only the upper ones show rounded.
        path.addRoundedRect(QRectF(1, r * kRow + 2, 22, kRow + 6), 5, 5);
        QLinearGradient g(0, r * kRow, 0, (r + 1) * kRow);
        g.setColorAt(0, tops[r]);
        g.setColorAt(1, bottoms[r]);
        p.setClipRect(QRect(0, r * kRow, 24, r == 0 ? kRow : kRow - 1));
        p.fillPath(path, g);
        p.setPen(QPen(QColor(60, 60, 70), 1));
        p.drawPath(path);
    }
    return img;
}

// Close crosses: normal, closing not allowed, hot, pressed.
QImage CloseArt()
{
    QImage img(16, 16 * 4, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter p(&img);
    const QColor back[4] = {QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), QColor(210, 60, 50), QColor(150, 30, 25)};
    const QColor cross[4] = {QColor(70, 70, 80), QColor(175, 175, 180), QColor(255, 255, 255), QColor(255, 255, 255)};
    for (int s = 0; s < 4; ++s) {
        const int y = s * 16;
        // The first two states have a fully transparent back, so their crosses stand directly on
        // kKey.
        if (back[s].alpha())
            p.fillRect(QRect(2, y + 4, 12, 12), back[s]);
        p.setPen(QPen(cross[s], 2));
        p.drawLine(5, y + 7, 11, y + 13);
        p.drawLine(11, y + 7, 5, y + 13);
    }
    return img;
}

// Two 16-pixel icons, a magnifier and a book, in a bright and a dim row.
QImage IconArt()
{
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter p(&img);
    for (int row = 0; row < 2; ++row) {
        // The magnifier takes the left 16 columns and the book the right 16. Both rows keep the
        // same shapes and differ only in colour.
        const int y = row * 16;
        const QColor ink = row == 0 ? QColor(30, 80, 170) : QColor(90, 100, 120);
        p.setPen(QPen(ink, 2));
        p.drawEllipse(QRect(2, y + 2, 8, 8));
        p.drawLine(9, y + 9, 14, y + 14);
        p.fillRect(QRect(19, y + 2, 10, 12), row == 0 ? QColor(190, 60, 40) : QColor(130, 90, 80));
        p.fillRect(QRect(20, y + 3, 1, 10), QColor(250, 240, 220));
    }
    return img;
}

// Arrow buttons: left and right columns; rows normal, disabled, down, hovered, hovered
// and down, pressed.
QImage ArrowArt()
{
    QImage img(2 * 20, 6 * kRow, QImage::Format_RGB32);
    // Filled with the bar's own colour instead of kKey, because the triangles are drawn with
    // smooth edges, which then blend into the bar.
    img.fill(QColor(51, 51, 51));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink[6] = {QColor(220, 220, 225), QColor(95, 95, 100), QColor(255, 255, 255),
                           QColor(255, 255, 255), QColor(255, 255, 255), QColor(255, 255, 255)};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 2; ++c) {
            const int x = c * 20, y = r * kRow;
            // Rows 2 to 5 share the same white ink, so this lighter plate is what sets the hovered
            // and pressed rows apart from the plain down row.
            if (r >= 3)
                p.fillRect(QRect(x + 1, y + 3, 18, kRow - 6), QColor(85, 85, 95));
            p.setBrush(ink[r]);
            p.setPen(Qt::NoPen);
            // The two triangles mirror each other about the middle of the 20-pixel cell: x offsets
            // 13 and 6 on the left become 7 and 14 on the right.
            const QPolygon tri = c == 0 ? QPolygon({QPoint(x + 13, y + 7), QPoint(x + 13, y + 19), QPoint(x + 6, y + 13)})
                                        : QPolygon({QPoint(x + 7, y + 7), QPoint(x + 7, y + 19), QPoint(x + 14, y + 13)});
            p.drawPolygon(tri);
        }
    return img;
}

class TTabShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

} // namespace

// Builds a bar at the top of the form holding the strip and its two arrows, then adds the tabs,
// each with a sheet on the form itself. Scrolling runs in a loop: an arrow's click moves the
// strip's left index, and OnUpdateTabs sets again which arrows are enabled.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TTabShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("tabshow");
    // The pointer is null until this call fills it, so nothing may use the form earlier.
    vcl::Application->CreateForm(form);
    form->SetCaption(QStringLiteral("Tab strip"));
    form->SetBounds(40, 40, 760, 300);

    auto* bar = new vcl::TPanel(form);
    bar->SetParent(form);
    bar->SetAlign(vcl::alTop);
    bar->SetHeight(kRow);
    bar->BevelOuter = vcl::bvNone;
    bar->ParentBackground = false;
    bar->SetColor(vcl::RGB(51, 51, 51));

    auto* tabs = new TOstTabControl(form);
    tabs->SetParent(bar);
    tabs->SetParentColor(false);
    tabs->SetBackStartColor(vcl::RGB(51, 51, 51));
    tabs->SetBackEndColor(vcl::RGB(20, 20, 20));
    tabs->SetTextActiveColor(vcl::RGB(0, 0, 0));
    tabs->SetTextDeactiveColor(vcl::RGB(30, 30, 40));
    tabs->GetTabPadding()->SetBounds(8, 4, 18, 3);
    SetImage(tabs->GetTabImages(), TabArt());
    SetImage(tabs->GetIconImages(), IconArt());
    SetImage(tabs->GetTabClose()->GetCloseImages(), CloseArt());
    tabs->GetTabClose()->SetCenterX(9);
    // 10 is the height of the cross's middle within its 16-pixel cell, and the radius of 6 is half
    // the 12-pixel square behind the hot and pressed crosses.
    tabs->GetTabClose()->SetCenterY(10);
    tabs->GetTabClose()->SetRadius(6);
    tabs->SetOverlap(2);
    tabs->TabDragDrop = true;
    // Leaves 44 pixels at the right for the arrows, placed below at 718 and 739 and 20 wide each.
    // The 760 repeats the form's width set above, so these numbers must change together.
    tabs->SetBounds(0, 0, 760 - 44, kRow);
    tabs->SetAnchors(vcl::akLeft | vcl::akTop | vcl::akRight);

    auto* left = new TOstGraphicButton(form);
    auto* right = new TOstGraphicButton(form);
    for (TOstGraphicButton* b : {left, right}) {
        b->SetParent(bar);
        SetImage(b->GetPicture(), ArrowArt());
        // Both buttons get the same two-column picture; the width index set below picks column 0
        // for left and 1 for right.
        b->SetPictureWidthDivNumber(2);
        b->SetAutoDetect(true);
        b->SetAnchors(vcl::akTop | vcl::akRight);
    }
    left->SetPictureWidthIndex(0);
    right->SetPictureWidthIndex(1);
    left->SetBounds(760 - 42, 0, 20, kRow);
    right->SetBounds(760 - 21, 0, 20, kRow);
    // The handlers check no range themselves; they count on OnUpdateTabs disabling an arrow that
    // has nowhere left to go.
    left->OnClick = [tabs](win::TObject*) { tabs->SetLeftTabIndex(tabs->GetLeftTabIndex() - 1); };
    right->OnClick = [tabs](win::TObject*) { tabs->SetLeftTabIndex(tabs->GetLeftTabIndex() + 1); };
    // With one fixed tab, the left arrow is off at left index 1 and on from 2. With nine visible
    // tabs, the right one is on while the last index in view is below 8.
    tabs->OnUpdateTabs = [tabs, left, right](win::TObject*) {
        left->SetBtnEnabled(tabs->GetLeftTabIndex() > tabs->GetFixedTabCount());
        right->SetBtnEnabled(tabs->LastVisibleIndex(true) < tabs->GetTabs()->VisibleCount() - 1);
    };

    const QStringList captions = {QStringLiteral("Search"),        QStringLiteral("FX-210 Operating manual"),
                                  QStringLiteral("FX-210 Service"), QStringLiteral("Replacing the filter"),
                                  QStringLiteral("Loading..."),     QStringLiteral("G-12 Gasket kit"),
                                  QStringLiteral("Error codes"),    QStringLiteral("Wiring diagrams"),
                                  QStringLiteral("Spare parts list")};
    for (int i = 0; i < captions.size(); ++i) {
        TOstTabItem* item = tabs->GetTabs()->Add();
        item->SetCaption(captions[i]);
        item->SetWidth(170);
        item->SetIconIndex(i == 0 ? 0 : 1);
        item->SetCloseVisible(i > 0);
        // Tab 4, "Loading...", keeps its close button but refuses to close, which is the case the
        // second close picture is drawn for.
        item->SetCanClose(i != 4);
        auto* sheet = new vcl::TPanel(form);
        sheet->SetParent(form);
        sheet->SetCaption(QStringLiteral("Page of \"") + captions[i] + u'"');
        // Hidden at first, so that the nine sheets do not all show on the form at once.
        sheet->SetVisible(false);
        item->SetTabSheet(sheet);
    }
    tabs->SetFixedTabCount(1);
    // The new window goes back to the strip through the drag reference. It has no owner, so
    // OnDropDestroyForm has to release it once its tab is docked.
    tabs->OnDragCreateForm = [](win::TObject*, TOstTabItem* item, vcl::TCustomForm*& drag) {
        auto* window = new vcl::TForm(nullptr);
        window->SetCaption(item->GetCaption());
        window->SetBounds(0, 0, 420, 260);
        drag = window;
    };
    tabs->OnDropDestroyForm = [](win::TObject*, TOstTabItem*, vcl::TCustomForm* drag) { drag->Release(); };
    // The index counts the search tab as 0, so 3 is "Replacing the filter". It comes after the
    // loop because the tab must exist by then.
    tabs->SetActiveTabIndex(3);
    form->Show();
    vcl::Application->Run();
    return 0;
}
