// The UI thread: the thread that runs the message loop (TApplication::Run). The window model is
// used on it only; other threads hand work to it here, in order.
#pragma once

#include <functional>

namespace owl {

// The calling thread becomes the UI thread (TApplication does this on construction and in Run).
void SetUiThread();
bool IsUiThread();

// Runs `work` on the UI thread after the work posted before it (any thread; needs a backend).
void PostToUiThread(std::function<void()> work);
// Runs `work` now when called on the UI thread, else posts it.
void RunOnUiThread(std::function<void()> work);

}  // namespace owl
