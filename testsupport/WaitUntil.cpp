/*
 * Polls a condition against a deadline on the steady clock, which changes of the system time do
 * not move.
 */
#include "WaitUntil.h"

#include "WinMessages.h"

#include <chrono>
#include <thread>

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, WaitPump pump)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        // Waits up to 10 ms for a message, then handles what is pending before the next test.
        if (pump == WaitPump::Messages) {
            win::WaitMessageTimeout(10);
            win::ProcessPendingMessages(100);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}
