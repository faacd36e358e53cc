#pragma once

// Long stretches of the page engine (the parse of a page, the layout engine's build and
// render) run on a worker thread while the window thread waits for them answering the
// messages sent to it, so that a program that sends to the viewer never waits for a page.
// The worker reaches what belongs to the window thread (the document, the browser's
// resources) only through OnWindowThread, which the waiting thread runs between answers.
// Posted messages, input and paints wait for the stretch to end, as before.

#include <functional>

namespace web::internal {

// Runs work to its end. On the main thread it runs on a worker with a large stack; on
// any other thread (or when no worker can be made) it runs in place, and so it does for
// work on a page whose markup has fewer than 64 KB (Bytes, when known): such a stretch
// is short, and handing it to a worker cost a small page more than its layout. An
// exception that work lets out is raised again here.
void RunOffWindowThread(const std::function<void()>& work, long long Bytes = -1);

// From inside RunOffWindowThread's work: runs fn on the thread that waits for it and
// returns once it ran. Elsewhere fn runs in place.
void OnWindowThread(const std::function<void()>& fn);

// True on a worker of RunOffWindowThread.
bool OnWorker();

} // namespace web::internal
