// The FTP control connection: commands and their replies, and the passive data connection, each
// wait bounded.
#include "libs/torlan/ftp_control.h"

#include <cstdio>
#include <cstdlib>

namespace torlan {
namespace {

// Runs the FTP dialogue strictly one command at a time over a socket the caller owns. Command
// sends a line and ReadReply takes the next reply, built from the lines ReadLine cuts out of
// pending_. The first failure sets broken_, after which every reply has code 0, so a late answer
// can't be taken for that of a later command. After a 1xx reply to RETR or LIST, TransferEnd must
// read the closing reply before the next Command.
constexpr std::size_t kLongestReplyLine = 8192;

bool IsCode(std::string_view line) {
  return line.size() >= 3 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9' &&
         line[2] >= '0' && line[2] <= '9';
}

}  // namespace

// The call table is held by reference and must outlive this object; the host name is copied.
FtpControl::FtpControl(const SocketCalls& calls, SOCKET control, std::string_view hostForData)
    : calls_(calls), control_(control), hostForData_(hostForData) {}

bool FtpControl::ReadLine(std::string* line) {
  for (;;) {
    const std::size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      *line = pending_.substr(0, lf);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, lf + 1);
      return true;
    }
    // Checked only while no line end has come: at exactly 8192 bytes one more read is allowed, so
    // pending_ can reach 10240.
    if (pending_.size() > kLongestReplyLine) return false;
    // The same socket is passed twice to wait for just one. The time-out starts again for each
    // piece of a line.
    if (calls_.waitEither(control_, control_, kFtpReplyTimeoutMs) <= 0) return false;
    char block[2048];
    const int n = calls_.recv(control_, block, sizeof block);
    if (n <= 0) return false;
    pending_.append(block, static_cast<std::size_t>(n));
  }
}

FtpReply FtpControl::ReadReply() {
  FtpReply reply;
  if (broken_) return reply;
  std::string line;
  if (!ReadLine(&line) || !IsCode(line)) {
    broken_ = true;
    return reply;
  }
  // Copied because `line` is overwritten while the last line is looked for: "230-Welcome" runs on
  // until a line starting with "230 ".
  const std::string code = line.substr(0, 3);
  if (line.size() > 3 && line[3] == '-') {
    // A multi-line reply ends with its code and a blank.
    for (;;) {
      if (!ReadLine(&line)) {
        broken_ = true;
        return reply;
      }
      if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') break;
    }
  }
  reply.code = std::atoi(code.c_str());
  reply.text = line.size() > 4 ? line.substr(4) : "";
  return reply;
}

FtpReply FtpControl::Command(std::string_view verb, std::string_view argument) {
  std::string text(verb);
  if (!argument.empty()) {
    text += ' ';
    text += argument;
  }
  text += "\r\n";
  const char* data = text.data();
  int left = static_cast<int>(text.size());
  // A send may take only part of the text, so the rest is offered again. On a broken connection
  // nothing is sent and ReadReply returns code 0 at once.
  while (left > 0 && !broken_) {
    const int n = calls_.send(control_, data, left);
    if (n <= 0) {
      broken_ = true;
      break;
    }
    data += n;
    left -= n;
  }
  return ReadReply();
}

std::uint32_t FtpControl::DataAddress() const {
  // The data connection goes where the control connection went: the address a passive reply
  // names is not trusted (it could point at any host the proxy can reach).
  std::uint32_t address = 0;
  if (calls_.peerAddress != nullptr && calls_.peerAddress(control_, &address)) return address;
  if (calls_.lookup(hostForData_.c_str(), &address)) return address;
  return 0;
}

// The caller owns the returned socket. *refusal is set on success too, to the last passive reply.
SOCKET FtpControl::OpenData(FtpReply* refusal) {
  int port = 0;
  FtpReply reply = Command("EPSV");
  if (reply.code == 229) {
    // "Entering Extended Passive Mode (|||port|)"
    const std::size_t open = reply.text.find('(');
    if (open != std::string::npos && open + 4 < reply.text.size()) {
      const char delimiter = reply.text[open + 1];
      // In "(|||5001|)" with '(' at 0, the search from 3 finds the third delimiter there and the
      // port is read from 4.
      const std::size_t third = reply.text.find(delimiter, open + 3);
      if (third != std::string::npos) port = std::atoi(reply.text.c_str() + third + 1);
    }
  } else if (reply.code != 0) {
    reply = Command("PASV");
    if (reply.code == 227) {
      // "Entering Passive Mode (h1,h2,h3,h4,p1,p2)": only the port is used.
      int h[6] = {};
      // The reply code is already stripped, so the first digit belongs to h1, with or without a
      // parenthesis. An ending of "19,137" gives 19 * 256 + 137 = 5001.
      const std::size_t open = reply.text.find_first_of("0123456789");
      if (open != std::string::npos &&
          std::sscanf(reply.text.c_str() + open, "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &h[4],
                      &h[5]) == 6 &&
          h[4] >= 0 && h[4] < 256 && h[5] >= 0 && h[5] < 256)
        port = h[4] * 256 + h[5];
    }
  }
  *refusal = reply;
  if (port <= 0 || port > 65535) return INVALID_SOCKET;
  const std::uint32_t address = DataAddress();
  if (address == 0) return INVALID_SOCKET;
  wsa::sockaddr_in to{};
  to.sin_family = 2;  // AF_INET
  // Swaps the two bytes into network order for a little-endian machine: 5001 is 0x1389 and becomes
  // 0x8913.
  to.sin_port = static_cast<std::uint16_t>((port >> 8) | ((port & 0xff) << 8));
  to.sin_addr.s_addr = address;
  const SOCKET data = calls_.openStream();
  if (data == INVALID_SOCKET) return INVALID_SOCKET;
  if (calls_.connectTo(data, &to) != 0) {
    calls_.close(data);
    return INVALID_SOCKET;
  }
  return data;
}

// A close by the server also makes the socket readable, so true can still be followed by a recv of
// 0.
bool FtpControl::WaitData(SOCKET data, int timeoutMs) const {
  return calls_.waitEither(data, data, timeoutMs) > 0;
}

}  // namespace torlan
