// doctreeshow
// Shows the document class panel in two-language mode with standard and user documents:
// four product trees stacked under their caption bars, with splitters between the open
// ones, some types checked, one sub-panel closed, until the window is closed.
#include "LxDocumentClassPanel.h"

#include "VclForms.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {

class TShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

// Returns the new node so that the caller can hang the next level beneath it; a product passes
// nullptr as Parent.
TLxDocumentTreeItem* Add(TLxDocumentTreeCollection* Tree, TLxDocumentTreeItem* Parent, int Level, const QString& Text)
{
    TLxDocumentTreeItem* item = Tree->AddDocumentItem(Parent, 0x409, QString(), 0, 0, Level, Text, 0);
    // Products (level 1) and series (level 2) start open so that the types show; a type is added
    // at level 7 and gets no children here.
    item->Expanded = Level < 7;
    return item;
}

// Builds one branch of product, series and types, then a second product without children. Only the
// first entry of Types can be checked.
void Fill(TLxDocumentTreeCollection* Tree, const QString& Product, const QStringList& Types, bool CheckFirst)
{
    Tree->BeginUpdate(false);
    TLxDocumentTreeItem* product = Add(Tree, nullptr, 1, Product);
    TLxDocumentTreeItem* series = Add(Tree, product, 2, Product + QStringLiteral(" series"));
    TLxDocumentTreeItem* first = nullptr;
    for (const QString& text : Types) {
        TLxDocumentTreeItem* item = Add(Tree, series, 7, text);
        if (!first)
            first = item;
    }
    Add(Tree, nullptr, 1, QStringLiteral("Accessories"));
    Tree->EndUpdate();
    // The check is applied after EndUpdate, when all nodes are in place. With an empty Types,
    // first is still null and nothing is checked.
    if (CheckFirst && first) {
        first->CheckState = 2;
        Tree->ApplyCheckState(first);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("doctreeshow");
    vcl::Application->CreateForm(form);
    form->SetBounds(20, 20, 320, 600);
    form->SetCaption(QStringLiteral("Document trees"));
    auto* panel = new TLxDocumentClassPanel(form);
    panel->SetParent(form);
    panel->SetBounds(0, 0, form->ClientWidth(), form->ClientHeight());
    // Captions, trees and sub-panels share one index: 0 and 1 are the standard documents in
    // English and Japanese, 2 and 3 the user documents in the same order.
    const char* captions[] = {"Standard documents (English)", "Standard documents (Japanese)",
                              "User documents (English)", "User documents (Japanese)"};
    for (int i = 0; i < 4; ++i)
        panel->SetCaption(i, QString::fromLatin1(captions[i]));
    panel->SetDocuments(TLxLanguageSelection{KesTwoLanguageId, 0x409, 0x411}, mdvamDOCBOTH, true, QString());
    Fill(panel->GetTreeView(0)->GetCollection(), QStringLiteral("Pumps"),
         {QStringLiteral("PX-100"), QStringLiteral("PX-200"), QStringLiteral("PX-300")}, true);
    Fill(panel->GetTreeView(1)->GetCollection(), QStringLiteral("Valves"),
         {QStringLiteral("VX-10"), QStringLiteral("VX-20")}, false);
    Fill(panel->GetTreeView(2)->GetCollection(), QStringLiteral("My notes"), {QStringLiteral("Site A")}, false);
    Fill(panel->GetTreeView(3)->GetCollection(), QStringLiteral("Field reports"),
         {QStringLiteral("2021-3_Spring"), QStringLiteral("2020-11_Autumn")}, true);
    // Closes the sub-panel of the "My notes" tree, which was filled above like the others.
    panel->GetSubPanel(2)->Bar->SetOpened(false);
    form->Show();
    // Run blocks until the program ends, and stdout is buffered when it goes to a pipe, so without
    // the flush a waiting reader would not get the line in time.
    std::printf("ready\n");
    std::fflush(stdout);
    vcl::Application->Run();
    return 0;
}
