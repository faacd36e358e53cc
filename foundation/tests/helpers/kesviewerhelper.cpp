// A stand-in viewer for the option hand-over tests: it parses its own command line as
// the viewer does, shows a window of class TKesLXReader000 and answers
// "WM_FOLVIEWER_CMDOPT". Its languages come from $KES_VIEWER_LANG (main identifier, or
// "<second>:<main>", hexadecimal; 9 by default); it knows the -L texts "en-US" and
// "ja-JP" and the -T type "TYPE1".
//
// Prints "ready <hwnd hex> <0|1 normal start> <caller window hex>" first, "took <code>
// <start action> <normalized conditions>" for options it took (after replying <code>
// to their -H caller) and "refused <answer>" for those it did not. Commands on stdin:
//   find <caller hex> <langid hex>    -> "found <hwnd hex>"
//   forward <viewer hex> [language]   -> "forwarded 1|0"
//   busy 0|1, refuse 0|1               (answer 100 / 0 to handed-over options)
// "WM_FOV_QUICKCLOSE" is reported as "quickclose", WM_CLOSE as "close" (and ends it).

#include "KesCommandOption.h"

#include "kesLxComUnicodeMsg.h"
#include "kesLxMessages.h"

#include "HelperLines.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

namespace {

std::unique_ptr<TKesCommandOption> options;
bool busy = false;
bool refuse = false;
win::DWORD languages = 9;

QString Hex(unsigned value)
{
    return QString::number(value, 16).toUpper();
}

void Judge(TKesCommandOption& o)
{
    o.LanguageUnknown = o.LGiven && o.LanguageText != QLatin1String("en-US") && o.LanguageText != QLatin1String("ja-JP");
    o.TypesUnmatched = o.TGiven && o.TypesText != QLatin1String("TYPE1");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString lang = qEnvironmentVariable("KES_VIEWER_LANG");
    if (!lang.isEmpty()) {
        const QStringList parts = lang.split(QLatin1Char(':'));
        languages = parts.size() == 2 ? (parts[0].toUInt(nullptr, 16) << 16) | parts[1].toUInt(nullptr, 16)
                                      : lang.toUInt(nullptr, 16);
    }
    options = std::make_unique<TKesCommandOption>();
    const win::UINT cmdOpt = win::RegisterWindowMessage(QStringLiteral("WM_FOLVIEWER_CMDOPT"));

    win::WindowParams params;
    params.className = KesLXReaderClassName;
    params.proc = [cmdOpt](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgFovQuickClose()) {
            HelperSay(QStringLiteral("quickclose"));
            return 0;
        }
        if (m.msg == win::WM_CLOSE) {
            HelperSay(QStringLiteral("close"));
            win::DestroyWindow(m.hwnd);
            win::PostQuitMessage(0);
            return 0;
        }
        if (m.msg != cmdOpt)
            return win::DefWindowProc(m);
        if (m.wParam == 0)
            return options->IsSameCallerProgram(win::HWND(m.lParam)) ? win::LRESULT(languages) : 0;
        if (m.wParam != 1 || win::HWND(m.lParam) != m.hwnd)
            return 0;
        if (refuse) {
            HelperSay(QStringLiteral("refused 0"));
            return 0;
        }
        // Replaced in place, as the viewer keeps one option object.
        if (!options->LoadFromCommandFile(m.hwnd)) {
            HelperSay(QStringLiteral("refused 0"));
            return 0;
        }
        if (busy) {
            KesReplyToCaller(m.hwnd, 100);
            HelperSay(QStringLiteral("refused 100"));
            return 100;
        }
        Judge(*options);
        const int code = options->Validate();
        KesReplyToCaller(m.hwnd, code);
        HelperSay(QStringLiteral("took %1 %2 %3").arg(code).arg(options->GetStartAction()).arg(options->ConditionsNormalized));
        return 1;
    };
    const win::HWND window = win::CreateWindow(params);

    HelperServeLines([](const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == QLatin1String("find")) {
            const win::HWND found = options->FindViewerWindow(win::HWND(words.value(1).toUInt(nullptr, 16)),
                                                              words.value(2).toUInt(nullptr, 16));
            HelperSay(QStringLiteral("found ") + Hex(found));
        } else if (command == QLatin1String("forward")) {
            const bool ok = options->ForwardToViewer(win::HWND(words.value(1).toUInt(nullptr, 16)), words.value(2));
            HelperSay(QStringLiteral("forwarded %1").arg(ok ? 1 : 0));
        } else if (command == QLatin1String("busy")) {
            busy = words.value(1) == QLatin1String("1");
        } else if (command == QLatin1String("refuse")) {
            refuse = words.value(1) == QLatin1String("1");
        }
    });
    HelperSay(QStringLiteral("ready %1 %2 %3")
                  .arg(Hex(window))
                  .arg(options->IsNormalStart() ? 1 : 0)
                  .arg(Hex(KesGetCallerWindow())));
    return app.exec();
}
