// Stands in for the window-file reporter: "<hwnd hex>" "<result file>". Exit code 1
// for fewer than two arguments, 2 for a handle that is not a non-zero hexadecimal
// number, 3 for an empty result file name; otherwise the program file of the window's
// process (empty when it cannot be read) goes as one line into the result file, which
// it makes anew (UTF-8 with a byte-order mark), and the code is 0.
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"

#include <QString>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    const QString handle = OstDequote(OstTrim(QString::fromLocal8Bit(argv[1])), QStringLiteral("\""));
    const QString result = OstDequote(OstTrim(QString::fromLocal8Bit(argv[2])), QStringLiteral("\""));
    bool ok = false;
    const win::HWND wnd = handle.toUInt(&ok, 16);
    if (!ok || wnd == 0)
        return 2;
    if (result.isEmpty())
        return 3;
    OstDeleteFile(result, 0);
    TOstFileStream stream(result, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"));
    stream.SetCreateNew(true);
    if (stream.Open(0))
        stream.WriteLine(OstQueryWindowProgramFile(wnd));
    stream.Close(false);
    return 0;
}
