// A conversion run to be killed in the middle:
//   oldconv_helper <progress call>
// runs the old-data conversion of its FOLVANE_ROOT and, at the given call of its
// progress, prints "PAUSED <position>/<total>" and waits there until it is killed or its
// input ends (it then exits without finishing).
#include "LxDSOld113ToNew114Converter.h"

#include "HelperLines.h"

#include <QString>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const int pauseAt = std::atoi(argv[1]);
    int calls = 0;
    TLxDSOld113ToNew114Converter converter;
    converter.OnProgress = [&](TLxDataShareCustomCommandActionObject* Action) {
        if (++calls != pauseAt)
            return;
        HelperSay(QStringLiteral("PAUSED %1/%2").arg(Action->GetProgressPosition()).arg(Action->GetProgressTotal()));
        QString line;
        while (HelperReadLine(line)) {
        }
        std::_Exit(3);
    };
    HelperSay(QStringLiteral("DONE %1").arg(converter.DoConvertAction() ? 1 : 0));
    return 0;
}
