// A second viewer for the navigation-pane tests: a window of the viewer's class with a
// navigation pane, a check-list tree and a read manager of its own, in the data bundle
// of FOLVANE_ROOT.
//
//   navpeer
//
// Prints "ready hwnd=<hex>" first. Commands:
//   load     reloads its product, bookmark, comment and check-list trees; "loaded"
// Each tree notice ("WM_LXDBCONV_RESMESSAGE" 21, 24, 25, 26) that its window receives
// reloads the tree it names and is printed as
//   "notice <code> <tree> <item texts in tree order, joined by |>".

#include "HelperLines.h"

#include "LxReadManager.h"
#include "kesLxReadClientFrame.h"

#include "LxUserDataTreeView.h"

#include "OstSQLite.h"
#include "kesLxLanguages.h"
#include "kesLxMessages.h"

#include "VclForms.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QApplication>
#include <QStringList>

#include <memory>

namespace {

QString Texts(TOstTreeItems* Tree)
{
    QStringList texts;
    for (TOstCustomTreeItem* it = Tree->GetFirstItem(); it; it = it->GetNext())
        if (auto* item = dynamic_cast<TOstTreeItem*>(it))
            texts << item->Text;
    return texts.join(QLatin1Char('|'));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    OstLoadSQLiteLibrary();
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 600, 400);
    TLxReadManager manager(nullptr);
    // The document classes named as the tests name them (no language files here).
    for (int kind = 0; kind < 6; ++kind)
        if (TLxLanguageDocClassNameCollection* names = manager.GetDocClassNames(kind))
            names->AddName(0x409, QStringLiteral("Class %1").arg(kind));
    auto* frame = new TLxReadClientFrame(&form);
    frame->SetParent(&form);
    frame->SetAlign(vcl::alClient);
    auto* lists = new TLxCheckListTreeView(&form);
    lists->SetParent(&form);
    form.Show();
    frame->pnlCLIENT->Loaded();

    TLxProductTreeView* products = nullptr;
    auto reload = [&](int Code) -> QString {
        const win::DWORD language = KesSelectionMainLangId(manager.GetSelection(), false);
        switch (Code) {
        case 21:
            manager.ReloadDocumentTree(products, 0, true, language);
            return QStringLiteral("products ") + Texts(products->GetCollection());
        case 24:
            manager.ReloadBookmarkTree(frame->vewBMARK, false);
            return QStringLiteral("bookmarks ") + Texts(frame->vewBMARK->GetCollection());
        case 25:
            manager.ReloadCheckListTree(lists, false);
            return QStringLiteral("checklists ") + Texts(lists->GetCollection());
        case 26:
            manager.ReloadCommentTree(frame->vewCOMMENT, false);
            return QStringLiteral("comments ") + Texts(frame->vewCOMMENT->GetCollection());
        default: return QString();
        }
    };

    win::WindowParams params;
    params.className = QStringLiteral("TKesLXReader000");
    params.title = QStringLiteral("navpeer");
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxDbConvResMessage()) {
            const QString what = reload(int(m.wParam));
            HelperSay(QStringLiteral("notice ") + QString::number(qint64(m.wParam)) + QLatin1Char(' ') + what);
            return 0;
        }
        return win::DefWindowProc(m);
    };
    const win::HWND window = win::CreateWindow(params);
    manager.SetMainWindow(window);
    frame->SetReadManager(&manager);
    bool productChanged = false, typesChanged = false;
    frame->LoadProductTrees(1, QString(), QString(), productChanged, typesChanged);
    products = frame->vewPRODUCT->GetTreeView(0);
    HelperSay(QStringLiteral("ready hwnd=") + QString::number(quint64(window), 16).toUpper());

    HelperServeLines([&](const QString& line) {
        if (line == QLatin1String("load")) {
            for (int code : {21, 24, 25, 26})
                reload(code);
            HelperSay(QStringLiteral("loaded"));
        }
    });
    app.exec();
    win::DestroyWindow(window);
    return 0;
}
