// The windows of other processes that the import/export program talks to.
//
//   ieowner owner [answer]      an owner window of the dialog library: prints
//                               "IEMSG <wParam hex> <lParam>" for each
//                               "WM_LXIEFILE_MESSAGE" and answers with answer (1 unless
//                               given); prints "CONV <wParam> <lParam>" for each
//                               "WM_LXDBCONV_RESMESSAGE" of the manual conversion and
//                               answers 1 (the conversion's questions are answered Yes).
//     MARK                      writes the owner's run marker, as the dialog does
//                               before it starts the program: "MARKED 1" or "MARKED 0"
//     CANCELAT <wParam hex>     once that message arrives, the markers are deleted and it
//                               and every later message answered 0, as after the user's
//                               cancel: "CANCELLED" then
//     CONVANSWER <n>            the answer to the conversion's questions
//   ieowner datashare [answer]  a window of the data-share service's class that prints
//                               "STARTEND <method> <phase> <pid>" for each
//                               "WM_LXDATSRV_STARTEND" and answers with answer (1 unless
//                               given).
//   Both print "ready <hwnd hex>" first; stdin: PING -> PONG.

#include "kesLxDatShareRequest.h"
#include "kesLxIEFileUtl.h"
#include "kesLxMessages.h"

#include "HelperLines.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>

namespace {

struct OwnerState {
    int Answer = 1;
    bool CancelArmed = false;
    win::WPARAM CancelAt = 0;
    bool Cancelled = false;
    int ConvAnswer = 1;
    win::HWND Window = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString role = app.arguments().value(1);
    bool ok = false;
    int answer = app.arguments().value(2).toInt(&ok);
    if (!ok)
        answer = 1;
    OwnerState state;
    state.Answer = answer;
    win::WindowParams params;
    if (role == QLatin1String("datashare")) {
        const win::UINT startEnd = KesMsgLxDatSrvStartEnd();
        params.className = KesLXDataServerClassName;
        params.proc = [startEnd, answer](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg != startEnd)
                return win::DefWindowProc(m);
            int method = 0, phase = 0;
            KesDecodeStartEndParam(m.wParam, method, phase);
            HelperSay(QStringLiteral("STARTEND %1 %2 %3").arg(method).arg(phase).arg(qint64(m.lParam)));
            return answer;
        };
    } else {
        const win::UINT message = KesMsgLxIEFileMessage();
        const win::UINT convert = KesMsgLxDbConvResMessage();
        params.className = QStringLiteral("TLxIEFileOwnerTest");
        params.proc = [message, convert, &state](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == convert) {
                HelperSay(QStringLiteral("CONV %1 %2").arg(quint64(m.wParam)).arg(qint64(m.lParam)));
                return state.ConvAnswer;
            }
            if (m.msg != message)
                return win::DefWindowProc(m);
            HelperSay(QStringLiteral("IEMSG %1 %2").arg(quint64(m.wParam), 8, 16, QLatin1Char('0')).arg(qint64(m.lParam)));
            if (state.CancelArmed && m.wParam == state.CancelAt && !state.Cancelled) {
                state.Cancelled = true;
                KesDeleteIEFileMarkers(state.Window, false);
                HelperSay(QStringLiteral("CANCELLED"));
            }
            return state.Cancelled ? 0 : state.Answer;
        };
    }
    const win::HWND window = win::CreateWindow(params);
    state.Window = window;
    HelperServeLines([&state](const QString& line) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == QLatin1String("MARK")) {
            HelperSay(QStringLiteral("MARKED %1").arg(KesWriteIEFileMarker(state.Window, false) ? 1 : 0));
        } else if (command == QLatin1String("CANCELAT")) {
            state.CancelAt = win::WPARAM(words.value(1).toULongLong(nullptr, 16));
            state.CancelArmed = true;
        } else if (command == QLatin1String("CONVANSWER")) {
            state.ConvAnswer = words.value(1).toInt();
        }
    });
    HelperSay(QStringLiteral("ready %1").arg(QString::number(window, 16)));
    return app.exec();
}
