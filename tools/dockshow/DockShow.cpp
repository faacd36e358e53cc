// dockshow
// Shows the navigation area's dock panel in the viewer's colours: the product pane and
// the work pane (tab head panels, the work pane with a manual's tree panel docked by its
// controller) stacked in the left column and the documents panel filling the right one,
// until the window is closed.
#include "kesLxReadPanel.h"
#include "kesLxReadTreePanel.h"

#include "LxTopicsTreeView.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include <QApplication>

#include <memory>

namespace {

class TShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

// A head picture of 100 by 40 pixels: the normal state above a darker pressed state,
// each a vertical blue gradient with a light top edge.
void HeadPicture(vcl::TPicture& Picture)
{
    vcl::TBitmap bmp(100, 40);
    for (int y = 0; y < 40; ++y) {
        const int row = y % 20;
        const int shade = y < 20 ? 0 : 40;
        for (int x = 0; x < 100; ++x) {
            const int edge = row == 0 ? 60 : 0;
            bmp.GetCanvas()->SetPixel(x, y,
                                      vcl::RGB(40 + edge - shade / 2, 80 + row * 3 + edge - shade, 150 + row * 4 - shade));
        }
    }
    // The drop-down arrow just left of the grip.
    for (int y = 0; y < 5; ++y)
        for (int x = 56 + y; x < 65 - y; ++x) {
            bmp.GetCanvas()->SetPixel(x, 8 + y, vcl::RGB(255, 255, 255));
            bmp.GetCanvas()->SetPixel(x, 28 + y, vcl::RGB(255, 255, 255));
        }
    // A grip of dots at the right.
    for (int y = 6; y < 14; y += 3)
        for (int x = 80; x < 96; x += 3) {
            bmp.GetCanvas()->SetPixel(x, y, vcl::RGB(220, 220, 230));
            bmp.GetCanvas()->SetPixel(x, y + 20, vcl::RGB(220, 220, 230));
        }
    Picture.SetGraphic(&bmp);
}

TLxTabHeadPanel* Pane(TShowForm* Form, TLxLayoutDockPanel* Dock, const QString& Name, const vcl::TRect& Bounds,
                      int Level, const QStringList& Pages)
{
    auto* pane = new TLxTabHeadPanel(Form);
    pane->SetName(Name);
    pane->SetBoundsRect(Bounds);
    pane->ClientLevel = Level;
    pane->SetColor(vcl::clWindow);
    vcl::TPicture picture;
    HeadPicture(picture);
    pane->SetHeadPicture(&picture);
    pane->SetTitleColor(vcl::clWhite);
    for (const QString& page : Pages)
        pane->Items()->Add(page, QString(), true);
    pane->SetItemIndex(0);
    pane->UpdateComboBoxType();
    pane->SetParent(Dock);
    return pane;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("dockshow");
    vcl::Application->CreateForm(form);
    form->SetBounds(20, 20, 760, 520);
    form->SetCaption(QStringLiteral("Navigation area"));

    auto* dock = new TLxLayoutDockPanel(form);
    dock->SetName(QStringLiteral("pnlCLIENT"));
    dock->SetParent(form);
    dock->SetBounds(0, 0, form->ClientWidth(), form->ClientHeight());
    dock->SetAlign(vcl::alClient);
    const int left = 260;
    const int height = form->ClientHeight();
    TLxTabHeadPanel* product =
        Pane(form, dock, QStringLiteral("pnlPRDCT"), vcl::Bounds(0, 0, left, height / 2 - 2), 4,
             {QStringLiteral("Products"), QStringLiteral("Model types"), QStringLiteral("Bookmarks")});
    TLxTabHeadPanel* work = Pane(form, dock, QStringLiteral("pnlWORK"),
                                 vcl::Bounds(0, height / 2 + 1, left, height - height / 2 - 1), 2,
                                 {QStringLiteral("Table of contents")});
    TLxTabHeadPanel* docs =
        Pane(form, dock, QStringLiteral("pnlDOCS"), vcl::Bounds(left + 3, 0, form->ClientWidth() - left - 3, height), 1,
             {QStringLiteral("Documents")});
    docs->SetColor(vcl::TColor(vcl::RGB(250, 250, 245)));

    // A manual tab's tree panel, docked into the work pane by its controller.
    auto* manual = new TLxManualTreePanel(form);
    auto* tocs = new TLxTopicsTreeView(form);
    tocs->SetParent(manual);
    TLxTopicsTreeCollection* topics = tocs->GetCollection();
    topics->BeginUpdate(false);
    TLxTopicsTreeItem* top = topics->AddTopicItem(nullptr, 0x409, nullptr, lxtkTOP, 1, QString(), QStringLiteral("C1"),
                                                  QStringLiteral("Operating manual"), 0);
    int id = 2;
    for (const char* text : {"Safety", "Installation", "Start-up", "Maintenance", "Troubleshooting"}) {
        topics->AddTopicItem(top, 0x409, nullptr, lxtkENTRY, id, QString(), QStringLiteral("C1-%1").arg(id),
                             QString::fromLatin1(text), 0);
        ++id;
    }
    top->Expanded = true;
    topics->EndUpdate();
    TLxIndicesTreeViewArray indices(form);
    indices.SetParentPanel(manual, 1);
    TLxPanelDockControler controler(1, form, manual);
    controler.Park(work);
    manual->SetTocs(tocs);
    manual->SetRefIndices(&indices);
    controler.DockInto(work);

    // The product pane shows a plain list in place of the product trees.
    auto* list = new vcl::TListBox(form);
    list->SetParent(product);
    list->SetAlign(vcl::alClient);
    for (const char* text : {"Pumps", "Valves", "Compressors", "Controllers"})
        list->Items()->Add(QString::fromLatin1(text));

    form->Show();
    dock->Loaded();
    return app.exec();
}
