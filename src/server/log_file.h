// Appending entries to a log file. The file is opened without sharing for the entries, appended
// to and closed again, so that it can be read, moved and rotated while the server runs, and so
// that another program of ours that writes it waits for us and we for it.
//
// Our own threads never collide on a file: each file has one writer at a time. A call that finds
// no writer at work becomes it and appends its entry itself, together with every entry queued
// meanwhile, in one open-append-close; a call that finds one at work queues its entry and returns,
// and that writer takes the entry with its next open. A writer that leaves entries behind hands
// them to the file's helper thread, which writes until none is left. So the entries of a file
// reach it in the order of the calls, and none waits for a writer that is gone.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace server {

// Opens that meet a sharing violation, in all, before an entry is dropped (the pause between
// two is ServerTiming::logOpenRetryMs).
inline constexpr int kLogOpenAttempts = 100;

// Appends one entry (the parts in order) to `path`, created when missing. While another handle
// holds the file the open is tried again after a pause; an entry that met kLogOpenAttempts
// refused opens, or any other failure of the open, is dropped. Nothing is reported: a report
// would be a log entry.
void AppendLogEntry(const std::string& path, std::initializer_list<std::string_view> parts);

// Waits until every entry queued for `path` (for every file) before the call is written or
// dropped. Log rotation runs this before it moves a log, and the process before it exits.
void FlushLogFile(const std::string& path);
void FlushLogFiles();

}  // namespace server
