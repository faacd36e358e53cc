// lxlasted: the end of a removal; takes no arguments and always ends with 0.

#include "LxPostUninstall.h"

#include "OstSysUtl.h"

#include "WinMessageBox.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        if (!OstIsUserAnAdmin())
            win::UseMessageBoxProgram(QStringLiteral("Folvane Viewer"));
        return LxLastedExecute();
    } catch (...) {
        return 0;
    }
}
