// ostgwf64: the window-file reporter. "ostgwf64 <window in hexadecimal> <result file>"
// writes the program file of the window's process into the result file.

#include "OstWindowFileReporter.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    try {
        QCoreApplication app(argc, argv);
        return OstRunWindowFileReporterProgram(QCoreApplication::arguments().mid(1));
    } catch (...) {
        return ostgwfResultFileKept;
    }
}
