#pragma once

// Long stretches of the page engine (the parse of a page, the layout engine's build and
// render) run on a worker thread while the window thread waits for them answering the
// messages sent to it, so that a program that sends to the viewer never waits for a page.
// The worker reaches what belongs to the window thread (the document, the browser's
// resources) only through OnWindowThread, which the waiting thread runs between answers.
// Posted messages, input and paints wait for the stretch to end, as before.

#include <functional>

namespace web::internal {

// A page whose markup is smaller than this is parsed and laid out in place: its stretches
// are short, and handing them to a worker cost a small page more than its layout.
constexpr long long kOffThreadMinBytes = 64 * 1024;

// Runs work to its end. On the main thread it runs on a worker with a large stack; on
// any other thread (or when no worker can be made) it runs in place. An exception that
// work lets out is raised again here.
void RunOffWindowThread(const std::function<void()>& work);

// From inside RunOffWindowThread's work: runs fn on the thread that waits for it and
// returns once it ran. Elsewhere fn runs in place.
void OnWindowThread(const std::function<void()>& fn);

// True on a worker of RunOffWindowThread.
bool OnWorker();

} // namespace web::internal
