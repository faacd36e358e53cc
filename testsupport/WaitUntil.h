#pragma once

#include <functional>

// Waiting in tests and helper programs for something that another thread or program
// brings about: the condition is tested again and again until it holds or the deadline
// passes, so a slow, busy machine only makes the wait longer, never the test wrong.
//
// WaitPump::Messages handles the calling thread's window messages and (on the main
// thread) its Qt events between tests, for conditions that come true through them;
// WaitPump::None only yields the processor briefly.
enum class WaitPump { None, Messages };

// A deadline generous enough for a loaded 2-core machine under the sanitizers.
constexpr int kWaitMs = 20000;

// True when condition held before timeoutMs passed (it is tested once more at the end).
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs, WaitPump pump = WaitPump::None);
