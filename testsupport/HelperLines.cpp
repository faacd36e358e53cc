/*
 * Moves command lines from standard input to a handler and answer lines back to standard output.
 * In the threaded mode a detached reader posts each line as a task to the main thread, where the
 * handler runs between window messages and PING is answered without reaching it.
 */
#include "HelperLines.h"

#include "WinMessages.h"
#include "WinThreads.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex& OutputLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

void HelperSay(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    // Held over both write and flush, so lines from different threads cannot mix.
    std::lock_guard<std::mutex> hold(OutputLock());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

bool HelperReadLine(QString& line)
{
    std::string s;
    if (!std::getline(std::cin, s))
        return false;
    line = QString::fromUtf8(s.c_str(), qsizetype(s.size())).trimmed();
    return true;
}

void HelperServeLines(std::function<void(const QString& line)> run)
{
    // Shared by the reader and each posted task, so the handler outlives this call until the last
    // task is gone.
    auto serve = std::make_shared<std::function<void(const QString&)>>(std::move(run));
    std::thread([serve] {
        QString line;
        while (HelperReadLine(line)) {
            if (line.isEmpty())
                continue;
            win::PostToMainThread([serve, line] {
                if (line == QLatin1String("PING")) {
                    // Messages that reached this thread before the PING are dispatched
                    // first, so that a test sees what they printed after its PONG.
                    win::MSG msg{};
                    while (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) {
                        // The peek removed WM_QUIT from the queue; posting it again lets the main
                        // loop still end, with the same exit code.
                        if (msg.message == win::WM_QUIT) {
                            win::PostQuitMessage(int(msg.wParam));
                            break;
                        }
                        win::DispatchMessage(&msg);
                    }
                    HelperSay(QStringLiteral("PONG"));
                }
                else
                    (*serve)(line);
            });
        }
        win::PostToMainThread([] { win::PostQuitMessage(0); });
    }).detach();
}
