// indexshow
// Shows a keyword index view of a manual as the navigation pane draws it, with a comment
// tree beside it, and half a second later opens the menu of a keyword that has three
// targets, below its node, as a click on it does. Runs until the window is closed.
#include "LxTopicsTreeView.h"
#include "LxUserDataTreeView.h"

#include "VclExtCtrls.h"
#include "VclForms.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

class TIndexShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TIndexShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("indexshow");
    vcl::Application->CreateForm(form);
    form->SetBounds(20, 20, 560, 400);
    form->SetCaption(QStringLiteral("Keyword index and comments"));

    auto* left = new vcl::TPanel(form);
    left->SetParent(form);
    left->SetBounds(0, 0, 280, 400);
    left->SetAlign(vcl::alLeft);
    // A local of main, so the views and the handlers set on them below last until Run has
    // returned.
    TLxIndicesTreeViewArray views(form);
    views.SetParentPanel(left, 0);
    TLxIndicesTreeView* view = views.GetView(0);
    TLxIndicesTreeCollection* tree = view->GetCollection();
    // Refilling is bracketed: lock, save the folder states, clear, add the items, then restore and
    // free the states and unlock. The states have to be saved before ClearAll, which takes away
    // the nodes they describe.
    views.LockAll();
    views.SaveFolderStates();
    views.ClearAll();
    // The returned node serves as the parent of the keywords below; the groups themselves are
    // added with a null parent.
    TLxIndicesTreeItem* pumps = KesFindOrAddIndexItem(tree, nullptr, 0x409, lxikGROUP, QStringLiteral("Pumps"));
    TLxIndicesTreeItem* seal = KesFindOrAddIndexItem(tree, pumps, 0x409, lxikKEYWORD, QStringLiteral("shaft seal"));
    KesFindOrAddIndexItem(tree, pumps, 0x409, lxikKEYWORD, QStringLiteral("impeller"));
    KesFindOrAddIndexItem(tree, pumps, 0x409, lxikKEYWORD, QStringLiteral("bearing"));
    KesFindOrAddIndexItem(tree, nullptr, 0x409, lxikGROUP, QStringLiteral("Valves"));
    KesFindOrAddIndexItem(tree, nullptr, 0x409, lxikGROUP, QStringLiteral("Motors"));
    // Three links on one keyword give its menu three entries to choose from; the other keywords
    // get none.
    seal->GetNaviLinks()->AddItem(0, 0, QStringLiteral("Replacing the seal"), QStringLiteral("seal"),
                                  QStringLiteral("P1-3"), QString(), QString());
    seal->GetNaviLinks()->AddItem(0, 0, QStringLiteral("Seal kit parts list"), QStringLiteral("seal"),
                                  QStringLiteral("P4-1"), QString(), QString());
    seal->GetNaviLinks()->AddItem(0, 0, QStringLiteral("Leak at the seal"), QStringLiteral("seal"),
                                  QStringLiteral("P7-2"), QString(), QString());
    pumps->Expanded = true;
    views.RestoreFolderStates();
    views.FreeFolderStates();
    views.UnlockAll();
    views.UpdateDoubleBuffered();
    views.InvalidateAll();
    view->SetVisible(true);
    // Fills the menu's list with one line for each link: the title is the text and the link item
    // travels along as the line's object. For "shaft seal" that makes three lines.
    views.OnPopupNaviLinks = [](vcl::TObject*, TLxIndicesNaviCollection* Links, vcl::TStringList* List) {
        for (int i = 0; i < Links->GetCount(); ++i)
            List->AddObject(Links->GetItem(i)->Title, Links->GetItem(i));
    };
    views.OnPopupClick = [](vcl::TObject*, const QString& Title, const QString&, const QString& NaviId,
                            const QString&, bool) {
        // The toUtf8 temporaries live until the end of the whole call, so the pointers stay valid
        // while printf reads them. The flush lets a reader on a pipe see the choice at once.
        std::printf("chosen %s %s\n", Title.toUtf8().constData(), NaviId.toUtf8().constData());
        std::fflush(stdout);
    };

    auto* comments = new TLxCommentTreeView(form);
    comments->SetParent(form);
    // Takes the width that the left-aligned panel of 280 pixels leaves free.
    comments->SetAlign(vcl::alClient);
    TLxCommentTreeCollection* notes = comments->GetCollection();
    notes->BeginUpdate(false);
    TLxCommentTreeItem* folder = notes->AddCommentItem(nullptr, 0x409, true, QString(), QStringLiteral("Service notes"));
    notes->AddCommentItem(folder, 0x409, false, QStringLiteral("M1-0001"), QStringLiteral("Seal leaks after 200 h"));
    TLxCommentTreeItem* other = notes->AddCommentItem(folder, 0x409, false, QStringLiteral("M1-0002"),
                                                      QStringLiteral("Torque 12 Nm (other PC)"));
    // Only this note gets a host and a user set here, so that the host colour distinction switched
    // on below has two different notes to show.
    other->Host = QStringLiteral("other-pc");
    other->User = QStringLiteral("bob");
    folder->Expanded = true;
    notes->EndUpdate();
    comments->SetHostColorDistinction(true);

    form->Show();
    std::printf("ready\n");
    std::fflush(stdout);
    // The timer can fire only once Run is handling events, so the form is already shown and both
    // menu handlers are set. The lambda copies the two pointers, and their objects must still
    // exist half a second later.
    QTimer::singleShot(500, [view, seal] { view->ShowNaviLinks(seal, false); });
    vcl::Application->Run();
    return 0;
}
