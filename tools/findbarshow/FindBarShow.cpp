// findbarshow [--menu edit|options]
// Shows the in-page find bar with a typed text and a hit counter, and below it an
// owner-drawn list box with a selected and a hot item, until the window is closed. With
// --menu the find box's edit menu or the options menu opens after a moment.
#include "LxReadPageFindFrame.h"
#include "OstDrawListBox.h"
#include "OstGraphicButton.h"
#include "kesLxLanguageMgr.h"

#include "VclForms.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

namespace {

class TFindBarShowForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString menu = args.indexOf(QStringLiteral("--menu")) >= 0
                             ? args.value(args.indexOf(QStringLiteral("--menu")) + 1)
                             : QString();
    TFindBarShowForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("findbarshow");
    vcl::Application->CreateForm(form);
    form->SetBounds(40, 40, 560, 300);
    form->SetCaption(QStringLiteral("findbarshow"));

    TLxLanguageManager language;
    const std::pair<const char*, const char*> texts[] = {
        {"READER.MANUAL.MANFIND", "Find in page"}, {"READER.EDIT.ECUT", "Cut"},
        {"READER.EDIT.ECOPY", "Copy"},             {"READER.EDIT.EPASTE", "Paste"},
        {"READER.EDIT.EDEL", "Delete"},            {"READER.EDIT.ESELALL", "Select All"},
        {"READER.FIND.AIMAI", "Fuzzy match"},
    };
    for (const auto& [key, text] : texts)
        language.GetTexts().AddEntry(QLatin1String(key), QLatin1String(text), 1);

    auto* bar = new TLxReadPageFindFrame(form);
    bar->SetParent(form);
    bar->SetBounds(0, 0, 540, 43);
    bar->SetManager(&language);
    bar->edtFIND->SetText(QStringLiteral("impeller"));
    bar->edtFIND->SetHitCount(3, 12);
    bar->SetAimaiMode(true);

    auto* list = new TOstDrawListBox(form);
    list->SetParent(form);
    list->SetBounds(10, 60, 300, 180);
    for (int i = 0; i < 14; ++i)
        list->Items()->Add(QStringLiteral("Search result %1: impeller housing, page %2").arg(i + 1).arg(10 + i), nullptr);
    list->SetItemIndex(2);
    list->SetEnterIndex(4);

    form->Show();
    if (menu == QLatin1String("edit")) {
        QTimer::singleShot(600, [bar] {
            bar->edtFIND->SelectAll();
            const vcl::TPoint p = bar->edtFIND->ClientToScreen(vcl::Point(40, bar->edtFIND->GetHeight()));
            bar->mnuEDIT->Popup(p.X, p.Y);
        });
    } else if (menu == QLatin1String("options")) {
        QTimer::singleShot(600, [bar] { bar->FindButtonsClick(bar->btnOPTN); });
    }
    vcl::Application->Run();
    return 0;
}
