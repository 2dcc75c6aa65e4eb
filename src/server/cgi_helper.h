// The CGI helper program's life with the server's: with UseHelper on, the start runs "tevrin"
// from the program's own folder with the profile's helper folder in VONDREL_HELPER_DIR and waits,
// within a bound, until its mailslot is there (the sign that it reads); the stop sends it
// "STOP". A helper that is not ready in time is reported in the error log; the server runs on,
// and each CGI start then fails at once until a helper reads again.
#pragma once

namespace server {

class httpWindow;

// How long the start waits for the helper's mailslot.
inline constexpr int kHelperReadyMs = 5000;

void StartCgiHelper(httpWindow& window);
void StopCgiHelper(httpWindow& window);

}  // namespace server
