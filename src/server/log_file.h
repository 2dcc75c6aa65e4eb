// Appending one entry to a log file. The file is opened for each entry without sharing and closed
// again, so that it can be read, moved and rotated while the server runs and so that writers on
// several threads exclude each other without a lock of their own.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace server {

// Opens that meet a sharing violation, in all, before the entry is dropped (the pause between
// two is ServerTiming::logOpenRetryMs).
inline constexpr int kLogOpenAttempts = 100;

// Opens `path` (created when missing) for reading and writing without sharing, moves to its end,
// writes the parts in order, each with a write of its own, and closes it. While another handle
// holds the file the open is tried again after a pause; after the last attempt, or at once on
// any other failure, the entry is dropped. Nothing is reported: a report would be a log entry.
void AppendLogEntry(const std::string& path, std::initializer_list<std::string_view> parts);

}  // namespace server
