// A host of the illustration library: loads lxillust.so from the path it is given and
// calls its browser for windows of its own, as the viewer calls it.
//
//   SHOW <module>\t<manual>\t<type>
//                   calls the browser with a result buffer of 513 units that holds "ABCD":
//                   "OPENED <hwnd>" once it is visible, "RETURNED <result> first=<code of
//                   the buffer's first unit> rest=<its next three> id=<the text in the
//                   buffer> flag=<the in/out byte, 7 before>" when the call has returned
//   NULLS <module>  the call without a manual, a type and a buffer: "NULLS <result>"
//   CLOSE owner|other
//                   the viewer's request to its dialogs to close, naming the owner window
//                   (or another one): "CLOSE open=<0|1>" once the browser has had it
//   NOTICES         what the owner window was told: "NOTICES shown=<n> closed=<n> from=<1 when
//                   every notice named the browser's window>"

#include "kesLxDialogTypes.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include "HelperLines.h"

#include <QApplication>
#include <QLibrary>
#include <QList>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const win::UINT notice = KesMsgLxReaderShowWindow();
    const win::UINT probe = win::RegisterWindowMessage(QStringLiteral("IllustHostProbe"));
    QList<win::HWND> shown, closed;
    win::HWND browser = 0;
    win::WindowParams params;
    params.className = QStringLiteral("IllustHostViewer");
    params.visible = true;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == notice) {
            if (m.wParam == 0 || m.wParam == 1)
                (m.wParam == 0 ? shown : closed) << win::HWND(m.lParam);
            return 0;
        }
        if (m.msg == probe) {
            HelperSay(QStringLiteral("CLOSE open=%1").arg(browser && win::IsWindowVisible(browser) ? 1 : 0));
            return 0;
        }
        return win::DefWindowProc(m);
    };
    const win::HWND owner = win::CreateWindow(params);
    params.className = QStringLiteral("IllustHostApplication");
    params.visible = false;
    params.proc = {};
    const win::HWND application = win::CreateWindow(params);
    if (!owner || !application)
        return 1;
    HelperSay(QStringLiteral("READY hwnd=%1").arg(owner, 0, 16));

    HelperServeLines([&](const QString& line) {
        const QString verb = line.section(u' ', 0, 0).section(u'\t', 0, 0);
        if (verb == QLatin1String("SHOW") || verb == QLatin1String("NULLS")) {
            const QStringList p = line.mid(verb.size()).trimmed().split(u'\t');
            QLibrary module(p.value(0));
            auto show = reinterpret_cast<TLxShowIllustFullViewProc>(module.resolve("LxShowIllustFullView"));
            if (!show) {
                HelperSay(verb == QLatin1String("SHOW") ? QStringLiteral("RETURNED none ") + module.errorString()
                                                        : QStringLiteral("NULLS none"));
                return;
            }
            if (verb == QLatin1String("NULLS")) {
                std::uint8_t flag = 7;
                HelperSay(QStringLiteral("NULLS %1")
                              .arg(show(application, owner, 9, 0, 0, nullptr, nullptr, nullptr, &flag)));
                return;
            }
            char16_t buffer[KesIllustResultUnits] = {u'A', u'B', u'C', u'D'};
            std::uint8_t flag = 7;
            QTimer watch;
            watch.setInterval(20);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                const win::HWND form = win::FindWindow(QStringLiteral("TKesLxReaderIllust"));
                if (!form || !win::IsWindowVisible(form))
                    return;
                watch.stop();
                browser = form;
                HelperSay(QStringLiteral("OPENED %1").arg(form, 0, 16));
            });
            watch.start();
            const QString manual = p.value(1), type = p.value(2);
            const std::uint32_t result =
                show(application, owner, 9, 0, 0, reinterpret_cast<const char16_t*>(manual.utf16()),
                     reinterpret_cast<const char16_t*>(type.utf16()), buffer, &flag);
            watch.stop();
            const QString id = QString::fromUtf16(buffer, std::char_traits<char16_t>::length(buffer));
            HelperSay(QStringLiteral("RETURNED %1 first=%2 rest=%3 id=%4 flag=%5")
                          .arg(result)
                          .arg(int(buffer[0]))
                          .arg(QString::fromUtf16(buffer + 1, 3), id)
                          .arg(int(flag)));
        } else if (verb == QLatin1String("CLOSE")) {
            const bool toOwner = line.section(u' ', 1, 1) == QLatin1String("owner");
            win::PostMessage(browser, notice, 100, win::LPARAM(toOwner ? owner : application));
            win::PostMessage(owner, probe, 0, 0);
        } else if (verb == QLatin1String("NOTICES")) {
            bool named = browser != 0;
            for (const win::HWND w : shown + closed)
                named = named && w == browser;
            HelperSay(QStringLiteral("NOTICES shown=%1 closed=%2 from=%3")
                          .arg(shown.size())
                          .arg(closed.size())
                          .arg(named ? 1 : 0));
        }
    });
    return app.exec();
}
