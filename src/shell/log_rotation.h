// Log rotation: a log moves to a new name that carries the date of its first entry (its creation
// date when no entry has one): "marlid.log" becomes "marlid.20261216.log", or with a counter
// "marlid.20261216.01.log" when that name is taken; monthly rotation uses the year and month.
// Mode "every" rotates at once, "mon" and "day" only when the log's period is not now's.
#pragma once

#include <functional>
#include <string>

#include "platform/win32/win_types.h"
#include "shell/settings.h"

namespace shell {

// The mode of the rotation at start for LogClear: 110 "every", 112 "mon", 113 "day", else none.
const char* RotationModeAtStart(DWORD logClear);

// The new name of a rotated log: the file's own name is split at its first '.', the date text
// (and ".NN" for a counter 1-99, 0 = none) goes between. A name without '.' gets it appended.
std::string RotatedName(const std::string& path, const char* mode, const SYSTEMTIME& date,
                        int counter);

// The year, month and day of a log's first entry (trace, common-log or stamped line).
bool ReadLogDate(const std::string& firstBytes, SYSTEMTIME& date);

// SDIDecFrame::RotateLog: moves one log when its period asks for it. False only when the move
// kept failing or every counter was taken; true otherwise (nothing to rotate included).
bool RotateLog(const std::string& path, const char* mode, const SYSTEMTIME& now);

// Called with a log's path before RotateLog moves it, so that the entries a log writer still holds
// for the file reach it first (the server's log writers install it; none by default).
using BeforeLogMove = void (*)(const std::string& path);
void SetBeforeLogMove(BeforeLogMove hook);

using RotateLogFn = std::function<bool(const std::string&, const char*, const SYSTEMTIME&)>;

// Rotates the logs in their order: access, proxy (when its path differs from the access log's),
// error, cache, gateway, referer, user agent, process, ISAPI, trace, SOCKS. Never the dial-up log.
void RotateLogs(const Settings& settings, const char* mode, const SYSTEMTIME& now,
                const RotateLogFn& rotate);

}  // namespace shell
