// A second program for the form tests: a program with a main form of class
// "TVclHelperForm" that runs the application's message loop.
//
//   vclformhelper
//
// Prints "ready <hwnd>" when the form is shown, "closing" from its OnClose and "ended"
// once the loop is over; the exit code is 0.

#include "VclForms.h"

#include <QApplication>

#include <cstdio>

namespace {

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class TVclHelperForm : public vcl::TForm {
public:
    using vcl::TForm::TForm;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TVclHelperForm* form = nullptr;
    vcl::Application->Title = QStringLiteral("helper");
    vcl::Application->CreateForm(form);
    form->OnShow = [&](vcl::TObject*) {
        std::printf("ready %08X\n", unsigned(form->Handle()));
        std::fflush(stdout);
    };
    form->OnClose = [](vcl::TObject*, vcl::TCloseAction&) { Say("closing"); };
    vcl::Application->Run();
    Say("ended");
    return 0;
}
