// treeshow [--file tree.xml]
// Shows an item tree in the tree item view as the navigation pane draws it (its own
// selection colours, images, a folder open, a long text shortened, the item hint on),
// until the window is closed. With --file the tree is loaded from that item tree file
// (root element "tree"), else a sample tree is made.
#include "OstTreeItemView.h"

#include "VclForms.h"
#include "VclImgList.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <cstdio>

namespace {

class TTreeShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

// Makes the root a TOstTreeItem, the type that has the Folder, image and Expanded fields used
// below.
class TShowTree : public TOstTreeItems {
public:
    using TOstTreeItems::TOstTreeItems;
    TOstCustomTreeItem* CreateRootItem() override { return new TOstTreeItem(this); }
};

// Index 1 a closed folder, 2 an open one, 3 a page.
QImage Icons()
{
    // Four cells of 16 x 16 pixels; cell n starts at x = 16 * n, so the page, index 3, starts at
    // 48. Cell 0 stays transparent.
    QImage strip(64, 16, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.fillRect(16 + 1, 4, 14, 10, QColor(0xE0, 0xB0, 0x40));
    p.fillRect(16 + 1, 2, 6, 3, QColor(0xE0, 0xB0, 0x40));
    p.fillRect(32 + 1, 4, 14, 10, QColor(0xF0, 0xD0, 0x70));
    p.fillRect(32 + 3, 7, 12, 7, QColor(0xFF, 0xE8, 0xA0));
    p.fillRect(48 + 3, 1, 10, 14, Qt::white);
    p.setPen(QColor(0x60, 0x60, 0x60));
    // A one pixel pen draws an outline one pixel wider and higher than the size given, so 9 x 13
    // frames exactly the 10 x 14 white area.
    p.drawRect(48 + 3, 1, 9, 13);
    for (int y = 4; y < 13; y += 3)
        p.drawLine(48 + 5, y, 48 + 10, y);
    return strip;
}

TOstTreeItem* Add(TOstTreeItems* Tree, TOstCustomTreeItem* Parent, const QString& Text, bool Folder)
{
    // The cast is not checked: it relies on the tree's AddItem making TOstTreeItem objects. A null
    // Parent puts the item on the top level.
    auto* item = static_cast<TOstTreeItem*>(Tree->AddItem(Parent, Text));
    item->Folder = Folder;
    item->ImageIndex = Folder ? 1 : 3;
    item->ExpandedImageIndex = Folder ? 2 : 3;
    return item;
}

// The sample covers the special cases: a text of 59 characters against the limit of 40 set in
// main, texts with an ampersand, quotes and angle brackets, and a folder without children.
void Fill(TOstTreeItems* Tree)
{
    TOstTreeItem* start = Add(Tree, nullptr, QStringLiteral("Getting started"), true);
    Add(Tree, start, QStringLiteral("Safety instructions"), false);
    TOstTreeItem* install = Add(Tree, start, QStringLiteral("Installation"), true);
    Add(Tree, install, QStringLiteral("Unpacking & checking the delivery"), false);
    Add(Tree, install, QStringLiteral("Mounting the pump on its base plate"), false);
    Add(Tree, install, QStringLiteral("Connecting \"power\" <230 V>"), false);
    Add(Tree, start, QStringLiteral("First start"), false);
    TOstTreeItem* service = Add(Tree, nullptr, QStringLiteral("Service"), true);
    Add(Tree, service, QStringLiteral("Maintenance plan"), false);
    Add(Tree, service, QStringLiteral("Replacing the seal kit of the second stage impeller housing"), false);
    Add(Tree, nullptr, QStringLiteral("Spare parts"), true);
    Add(Tree, nullptr, QStringLiteral("Index"), false);
    start->Expanded = true;
    install->Expanded = true;
    service->Expanded = true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString file;
    // Stops one short of the end so that a value always follows; a trailing "--file" is ignored,
    // and of several the last one counts.
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i] == u"--file")
            file = args[i + 1];
    TTreeShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("treeshow");
    vcl::Application->CreateForm(form);
    form->SetBounds(20, 20, 420, 400);
    form->SetCaption(QStringLiteral("Tree item view"));
    auto* view = new TOstTreeItemView(form);
    view->SetParent(form);
    view->SetAlign(vcl::alClient);
    view->SetItemHeight(20);
    view->SetSelectDefaultColor(false);
    view->SetSelectEnterBackColor(vcl::TColor(0xE8C89A));
    view->SetSelectLeaveBackColor(vcl::TColor(0xDDDDDD));
    view->SetItemShowHint(mishtALLITEMS);
    view->MaxTextLength = 40;
    // The view keeps only a pointer to the list, which therefore has to outlive Run.
    vcl::TImageList images(16, 16);
    images.AddImage(Icons());
    view->Images = &images;
    auto* tree = new TShowTree(view);
    // The sample also steps in when the given file cannot be loaded.
    if (file.isEmpty() || !tree->LoadFromFile(file, QStringLiteral("tree"), true))
        Fill(tree);
    view->SetItems(tree);
    // The path exists in the sample tree, while a loaded file may lack it; then nothing is
    // selected. The lookup follows SetItems because SelectNode needs the item's Node, which is
    // tested for null first.
    if (TOstCustomTreeItem* pick = tree->FindItemByPath(QStringLiteral("Getting started\\Installation"), QStringLiteral("\\")))
        if (auto* item = dynamic_cast<TOstTreeItem*>(pick); item && item->Node)
            view->SelectNode(item->Node);
    form->Show();
    view->SetFocus();
    // Flushed at once, so that a program reading the output through a pipe learns that the window
    // has been shown.
    std::printf("ready\n");
    std::fflush(stdout);
    vcl::Application->Run();
    return 0;
}
