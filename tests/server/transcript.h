// A transcript of what the server tests exchange, for comparing two builds of the server byte by
// byte: with VONDREL_TRANSCRIPT naming a file, every raw client appends the bytes it sent and
// received, and the running-server fixture appends the log files of its sandbox when a test ends.
// What differs from run to run is masked: dates (HTTP dates, log-line dates and stamps), entity
// tags, multipart boundaries, thread ids, ports and the sandbox's folder. Without the variable
// nothing is recorded. The fixture also switches the trace log on, which holds every byte the
// server sent and received, outside clients' too.
#pragma once

#include <cstdint>
#include <string>

namespace servertest {

// True when VONDREL_TRANSCRIPT is set.
bool TranscriptOn();
// One connection of a raw client (raw_peer.h's recorder): the bytes sent and received.
void RecordExchange(std::uint16_t port, const std::string& exchange);
// Every file named *.log below `sandbox`, whole.
void RecordLogs(const std::string& sandbox);

}  // namespace servertest
