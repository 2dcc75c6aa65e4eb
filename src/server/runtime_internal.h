// Helpers shared by the start, the stop, the accept loop and the connection thread: error-log
// lines formatted in the calling thread's MessageBuffer, and work posted to the UI thread for
// the current run of one window only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>

namespace server {

class httpWindow;

// printf-style into httpWindow::MessageBuffer, then to the error log.
void ErrorLine(httpWindow& window, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Runs `work` on the UI thread, provided `window` is still the server window and no start has
// run since this call.
void PostForThisRun(httpWindow& window, std::function<void(httpWindow&)> work);

// The stop's and the start's status texts (slot -2) and the ready text (slot -1).
void StopStatus(httpWindow& window, const char* text);
void ShowReady(httpWindow& window);

}  // namespace server
