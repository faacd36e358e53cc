// A program that shows wait dialogs for its own stand-in of the viewer's main window,
// for the tests of wait dialogs in several programs at once:
//
//   VIEWER 0|1       whether the viewer answers the readiness question with ready (100):
//                    "VIEWER 0|1"
//   TEXTS <file>     the dialog's texts from a language file (tab before the path):
//                    "TEXTS 1|0"
//   OPEN kind [method [option]]
//                    shows a wait dialog of that kind for the viewer: "OPENED <hwnd>" once
//                    it shows, "RESULT <n>" when it has closed
//   SHOT <png>       a picture of the display (tab before the path): "SHOT 1|0"
//   CANCEL           presses the open dialog's Cancel: "CANCEL 1|0"
//   MESSAGE          the open dialog's message, its line breaks as "|": "MESSAGE <text>"

#include "KesLXReaderQueryWait.h"

#include "OstThrdSrc.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "WinWindows.h"

#include "HelperLines.h"

#include <QApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TOstSyncHelper::EnsureInstance();
    bool ready = false;
    win::WindowParams params;
    params.className = QStringLiteral("WaitDlgViewer");
    params.visible = true;
    params.proc = [&ready](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgQueryWaitCheckStatus())
            return m.wParam != 0 && ready ? 100 : 0;
        return win::DefWindowProc(m);
    };
    const win::HWND viewer = win::CreateWindow(params);
    if (viewer == 0)
        return 1;
    TLxLanguageManager language;
    bool texts = false;
    TKesLXReaderQueryWait* open = nullptr;
    HelperSay(QStringLiteral("READY hwnd=%1").arg(viewer, 0, 16));

    HelperServeLines([&](const QString& line) {
        const QStringList p = line.split(QRegularExpression(QStringLiteral("[ \t]")), Qt::SkipEmptyParts);
        const QString verb = p.value(0);
        if (verb == QLatin1String("VIEWER")) {
            ready = p.value(1) == QLatin1String("1");
            HelperSay(QStringLiteral("VIEWER ") + QString::number(ready ? 1 : 0));
        } else if (verb == QLatin1String("TEXTS")) {
            texts = language.GetTexts().LoadFromFile(line.section(u'\t', 1), false);
            HelperSay(QStringLiteral("TEXTS ") + QString::number(texts ? 1 : 0));
        } else if (verb == QLatin1String("OPEN")) {
            TKesLXReaderQueryWait dialog(nullptr);
            dialog.Initialize(viewer, texts ? &language : nullptr, p.value(3).toInt(), p.value(1).toInt(),
                              p.value(2).toInt());
            open = &dialog;
            QTimer::singleShot(0, [&dialog] {
                HelperSay(QStringLiteral("OPENED %1").arg(dialog.WindowHandle(), 0, 16));
            });
            dialog.ShowModal();
            open = nullptr;
            HelperSay(QStringLiteral("RESULT ") + QString::number(dialog.GetResult()));
        } else if (verb == QLatin1String("SHOT")) {
            // What was changed last is painted before the picture is taken.
            for (QWidget* window : QApplication::topLevelWidgets())
                window->repaint();
            QApplication::sync();
            QScreen* screen = QGuiApplication::primaryScreen();
            const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
            const bool saved = !shot.isNull() && shot.save(line.section(u'\t', 1), "PNG");
            HelperSay(QStringLiteral("SHOT ") + QString::number(saved ? 1 : 0));
        } else if (verb == QLatin1String("MESSAGE")) {
            QString text = open ? open->MessageText() : QString();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
            HelperSay(QStringLiteral("MESSAGE ") + text);
        } else if (verb == QLatin1String("CANCEL")) {
            if (open)
                open->btnCANCELClick(nullptr);
            HelperSay(QStringLiteral("CANCEL ") + QString::number(open ? 1 : 0));
        }
    });
    return app.exec();
}
