// The FTP control connection: commands out, replies in (single and multi-line), and the passive
// data connection (EPSV, else PASV) to the same address the control connection reached. Every
// wait has a bound: a server that stops answering ends the dialogue, never the thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/torlan/torlan_api.h"

namespace torlan {

struct FtpReply {
  int code = 0;      // 0: no reply (the connection failed or timed out)
  std::string text;  // the last line, without its code and line end
};

class FtpControl {
 public:
  FtpControl(const SocketCalls& calls, SOCKET control, std::string_view hostForData);

  FtpReply Greeting() { return ReadReply(); }
  // The reply that ends a transfer (226), once its data connection closed.
  FtpReply TransferEnd() { return ReadReply(); }
  // Sends "VERB argument" and reads the reply. The argument must hold no line end (checked by
  // the caller).
  FtpReply Command(std::string_view verb, std::string_view argument = {});
  // A passive data connection, or INVALID_SOCKET (the reply that refused it in *refusal).
  SOCKET OpenData(FtpReply* refusal);
  // Waits for the data socket to be readable: false on time-out or error.
  bool WaitData(SOCKET data, int timeoutMs) const;
  const SocketCalls& calls() const { return calls_; }

 private:
  FtpReply ReadReply();
  bool ReadLine(std::string* line);
  std::uint32_t DataAddress() const;

  const SocketCalls& calls_;
  SOCKET control_;
  std::string hostForData_;
  std::string pending_;  // bytes after the last line read
  bool broken_ = false;
};

// The time-outs of the dialogue.
inline constexpr int kFtpReplyTimeoutMs = 60 * 1000;
inline constexpr int kFtpDataIdleMs = 300 * 1000;

}  // namespace torlan
