// The server's log writers, one per log file, each appending one entry (log_file.h) when its
// switch is on; the server window owns one ServerLogs and forwards its Write*Log operations here.
// A CR or LF inside a line of the access, proxy, referer, user-agent or process log is written as
// "%0D" or "%0A" (the line's own CR LF ending stays), so request text cannot forge entries.
#pragma once

#include <string>
#include <string_view>

#include "platform/winsock/wsa_types.h"
#include "shell/settings.h"

namespace server {

class ServerLogs {
 public:
  // The settings give the switches and paths; they must outlive this object. Paths are read
  // under the settings' ListLock, since the Log page replaces them while the server runs.
  explicit ServerLogs(const shell::Settings& settings) : settings_(settings) {}
  virtual ~ServerLogs() = default;
  ServerLogs(const ServerLogs&) = delete;
  ServerLogs& operator=(const ServerLogs&) = delete;

  // Each takes a zero-terminated text; an empty or null text writes nothing. The access and
  // proxy logs get the line; the error, cache, dial-up, referer and user-agent logs a stamp
  // (log_time.h) and the line; the process and ISAPI logs a stamp, the line and CR LF.
  virtual void WriteAccessLog(const char* line);
  virtual void WriteProxyLog(const char* line);
  virtual void WriteErrorLog(const char* line);
  virtual void WriteCacheLog(const char* line);
  virtual void WriteRasLog(const char* line);
  virtual void WriteRefererLog(const char* line);
  virtual void WriteUserAgentLog(const char* line);
  virtual void WriteProcessLog(const char* line);
  virtual void WriteIsapiLog(const char* line);
  // `length` bytes of data sent (`sent` 1) or received (0) on `socket`, after a header line
  // ">>> s=<socket>: <ctime> >>>" ("<<<" for received data) and followed by CR LF unless they
  // end in LF; nothing when the data is empty or begins with a zero byte.
  virtual void WriteTraceLog(const char* data, int length, int sent, SOCKET socket);

  const shell::Settings& settings() const { return settings_; }

 private:
  enum class Form { kLine, kStamped, kStampedWithEnd };
  void Write(const shell::Switch& on, std::string shell::Settings::*path, Form form, bool oneLine,
             const char* line);
  std::string PathOf(std::string shell::Settings::*path) const;

  const shell::Settings& settings_;
};

// The text with every CR written as "%0D" and every LF as "%0A".
std::string EscapeLineBreaks(std::string_view text);

}  // namespace server
