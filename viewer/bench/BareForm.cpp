// bareform: the least a program of the class library does to show a window: one empty
// form, shown by the application's message loop.

#include "VclForms.h"

#include <QApplication>

namespace {

class TBareForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TBareForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("bareform");
    vcl::Application->CreateForm(form);
    form->SetClientWidth(700);
    form->SetClientHeight(500);
    vcl::Application->Run();
    return 0;
}
