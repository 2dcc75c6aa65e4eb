// Streamed output: a program's output sent while it runs. Until its header block is complete the
// output waits; then the answer's head is made from it (Location to 302 with the value made
// absolute, WWW-Authenticate to 401, an "HTTP/" first line as the status line, Status over all
// of them), sent with the server's own lines and the program's header block, and the body
// follows piece by piece, chunked for a kept HTTP/1.1 connection. HEAD gets the head and the
// header block only. A send that fails sets the abort flag, which ends the program.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/win_types.h"

namespace dynamic {

struct CgiRun;

// The largest piece of output read and sent at once.
inline constexpr std::size_t kOutputPiece = 8192;

struct StreamState {
  // The program's header block has not become the answer's head yet (never for NPH programs,
  // whose output goes out as it is).
  bool headerPending = true;
  // Bytes taken from the output file so far (the access log's count).
  std::int64_t total = 0;
  bool abort = false;
  // The answer's status has no body (304 ...): what the program writes after its header block
  // is not sent.
  bool noBody = false;
  // Output read while the header block is incomplete; it never grows beyond one piece less one
  // byte, so a block longer than that never becomes a head.
  std::string pending;
};

// procHeader: reads the output file on from where it stands; once the header block is complete,
// sends the head, the block and the body bytes there are, then the rest of the file as it is now.
void procHeader(CgiRun& run, StreamState& state, HANDLE file);

// Reads one piece from the file and sends it (nothing for HEAD): false when the send failed
// (the abort flag is then set). *read tells how many bytes the file gave.
bool RelayPiece(CgiRun& run, StreamState& state, HANDLE file, DWORD* read);

}  // namespace dynamic
