// The ten log writers over AppendLogEntry.
#include "server/server_logs.h"

#include <mutex>
#include <shared_mutex>

#include "server/log_file.h"
#include "server/log_time.h"

namespace server {
namespace {

using shell::Settings;

// Appends the text with its CR and LF written as %0D and %0A.
void AppendEscaped(std::string_view text, std::string& out) {
  // A percent sign is copied unchanged, so a literal %0D in the text and an escaped CR look the
  // same in the log.
  for (char c : text) {
    if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
}

// A line whose caller ended it: the text before its CR LF (or lone LF) ending with its breaks
// escaped, then that ending.
std::string KeepOneLine(std::string_view line) {
  std::size_t end = line.size();
  // CR LF has to be tested first, because such a line also ends with LF: the other order would
  // leave its CR in the body, to be written as %0D.
  if (line.ends_with("\r\n")) {
    end -= 2;
  } else if (line.ends_with('\n')) {
    end -= 1;
  }
  std::string out;
  out.reserve(line.size());
  // For "a\nb\r\n" the size is 5 and end is 3, which gives "a%0Ab" and then the untouched CR LF. A
  // lone CR at the end counts as body and is escaped.
  AppendEscaped(line.substr(0, end), out);
  out.append(line.substr(end));
  return out;
}

}  // namespace

std::string EscapeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, out);
  return out;
}

std::string ServerLogs::PathOf(std::string Settings::*path) const {
  // The lock covers only the copy of the path, so the append that follows runs without it and
  // keeps a valid path even if the setting is replaced meanwhile.
  std::shared_lock<std::shared_mutex> lock(settings_.ListLock);
  return settings_.*path;
}

void ServerLogs::Write(const shell::Switch& on, std::string Settings::*path, Form form,
                       bool oneLine, const char* line) {
  if (!line || !*line || !on) return;
  std::string text;
  // The form that adds its own CR LF escapes every break, a final one included. The other forms
  // add no ending, so the caller's must survive.
  if (oneLine) text = form == Form::kStampedWithEnd ? EscapeLineBreaks(line) : KeepOneLine(line);
  // The view points into the local text or the caller's buffer, and both last until the append
  // returns.
  std::string_view body = oneLine ? std::string_view(text) : std::string_view(line);
  switch (form) {
    case Form::kLine:
      AppendLogEntry(PathOf(path), {body});
      break;
    case Form::kStamped:
      AppendLogEntry(PathOf(path), {LogStamp(), body});
      break;
    case Form::kStampedWithEnd:
      AppendLogEntry(PathOf(path), {LogStamp(), body, "\r\n"});
      break;
  }
}

void ServerLogs::WriteAccessLog(const char* line) {
  Write(settings_.Log, &Settings::LogPathCommon, Form::kLine, true, line);
}

void ServerLogs::WriteProxyLog(const char* line) {
  Write(settings_.ProxyLog, &Settings::LogPathProxy, Form::kLine, true, line);
}

void ServerLogs::WriteErrorLog(const char* line) {
  // Breaks inside the text go out as they are, and a text without a final break gets none.
  Write(settings_.ErrorLog, &Settings::LogPathErrors, Form::kStamped, false, line);
}

void ServerLogs::WriteCacheLog(const char* line) {
  Write(settings_.CacheLog, &Settings::CacheLogFile, Form::kStamped, false, line);
}

void ServerLogs::WriteRasLog(const char* line) {
  Write(settings_.RasLog, &Settings::LogPathRAS, Form::kStamped, false, line);
}

void ServerLogs::WriteRefererLog(const char* line) {
  Write(settings_.LogReferer, &Settings::LogPathReferer, Form::kStamped, true, line);
}

void ServerLogs::WriteUserAgentLog(const char* line) {
  Write(settings_.LogUa, &Settings::LogPathUa, Form::kStamped, true, line);
}

void ServerLogs::WriteProcessLog(const char* line) {
  Write(settings_.LogProcess, &Settings::LogPathProcess, Form::kStampedWithEnd, true, line);
}

void ServerLogs::WriteIsapiLog(const char* line) {
  Write(settings_.LogISAPI, &Settings::LogPathISAPI, Form::kStampedWithEnd, false, line);
}

void ServerLogs::WriteTraceLog(const char* data, int length, int sent, SOCKET socket) {
  // Only the first byte is tested for zero; later zero bytes count as data, since length sets the
  // extent.
  if (!data || length <= 0 || data[0] == '\0' || !settings_.LogTrace) return;
  const char* marker = sent ? ">>>" : "<<<";
  std::string header = marker;
  header +=
      " s=" + std::to_string(socket) + ": " + CtimeText(LocalTimeNow()) + " " + marker + "\r\n";
  std::string_view bytes(data, static_cast<std::size_t>(length));
  // Data "abc" gets a CR LF after it, "abc\n" gets nothing more.
  AppendLogEntry(PathOf(&Settings::LogPathTrace),
                 {header, bytes, bytes.ends_with('\n') ? "" : "\r\n"});
}

}  // namespace server
