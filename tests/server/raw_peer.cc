// Linux sockets and /proc for the server tests.
#include "raw_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace servertest {
namespace {

// Atomic because clients may be used and destroyed on other threads than the one that installs the
// recorder.
std::atomic<ExchangeRecorder> recorder{nullptr};

sockaddr_in Address(const char* text, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  inet_pton(AF_INET, text, &where.sin_addr);
  return where;
}

}  // namespace

// A failed socket or connect leaves fd_ at -1. The other methods test for that, so on such a
// client sends return false and Receive returns an empty string instead of touching a descriptor.
RawClient::RawClient(std::uint16_t port, const char* address, int receiveBuffer) : port_(port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  const sockaddr_in where = Address(address, port);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) close(fd_);
  // The text is empty unless a recorder was installed while bytes passed, so a client that
  // exchanged nothing is not reported. The call comes after the close and runs on the thread that
  // destroys the client.
  if (!exchange_.empty()) {
    if (ExchangeRecorder record = recorder.load()) record(port_, exchange_);
  }
}

void SetExchangeRecorder(ExchangeRecorder record) { recorder = record; }

// A marker goes in only when the direction changes, so pieces sent one after another join up.
// Sending "GE" and "T", then receiving "OK", gives "\n>>>>\nGET\n<<<<\nOK". As direction_ starts
// at 0, the first bytes get a marker too.
void RawClient::Note(char direction, const char* data, std::size_t n) {
  if (recorder.load() == nullptr || n == 0) return;
  if (direction != direction_) {
    exchange_ += direction == '>' ? "\n>>>>\n" : "\n<<<<\n";
    direction_ = direction;
  }
  exchange_.append(data, n);
}

bool RawClient::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // The kernel may take only part of the data, so the loop goes on from `sent` and notes just
    // the bytes taken. MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise
    // SIGPIPE would end the test program.
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    Note('>', bytes.data() + sent, static_cast<std::size_t>(n));
    sent += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

bool RawClient::SendUrgent(char byte) {
  const bool sent = fd_ >= 0 && send(fd_, &byte, 1, MSG_OOB | MSG_NOSIGNAL) == 1;
  if (sent) Note('>', &byte, 1);
  return sent;
}

void RawClient::ShutdownWrite() {
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

std::string RawClient::Receive(std::size_t bytes, int timeoutMs) {
  std::string out;
  char buffer[4096];
  while (fd_ >= 0 && out.size() < bytes) {
    pollfd p{fd_, POLLIN, 0};
    // The timeout starts anew for each piece, so a peer that trickles data can keep the call going
    // much longer than timeoutMs.
    if (poll(&p, 1, timeoutMs) <= 0) break;
    // The read is capped at what is still wanted, and later bytes stay in the socket for the next
    // call. For 5000 bytes the first read takes at most 4096; if it gets them all, the next takes
    // at most 904.
    const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, bytes - out.size()), 0);
    if (n <= 0) break;
    Note('<', buffer, static_cast<std::size_t>(n));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

bool RawClient::ReadUntilClosed(std::string* out, int timeoutMs) {
  char buffer[4096];
  while (fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    // A receive error, such as a reset by the peer, counts as closed just like an orderly end.
    if (n <= 0) return true;
    Note('<', buffer, static_cast<std::size_t>(n));
    // Appends to what `out` already holds; a null `out` just drains the socket.
    if (out != nullptr) out->append(buffer, static_cast<std::size_t>(n));
  }
  return false;
}

std::uint16_t FreePort() {
  // A port from the range the kernel hands to client sockets can be taken at any moment by the
  // connect of another test or program, so the ports come from below that range, each tried on
  // every address with SO_REUSEADDR as the server binds it. The start is random so that test
  // programs running side by side do not walk the same ports.
  static const int low = [] {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 32768;
    // The lower bound keeps the span below at 1001 ports or more, so the subtraction cannot wrap
    // and the 1000 attempts of a lone caller try different ports.
    if (!(range >> first) || first <= 11000) first = 32768;
    return first;
  }();
  static std::atomic<unsigned> next{static_cast<unsigned>(getpid()) * 7919u +
                                    static_cast<unsigned>(time(nullptr))};
  const unsigned span = static_cast<unsigned>(low - 10000);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // With low at 32768 the span is 22768, which gives ports 10000 to 32767. The shared counter
    // hands each caller a different number, so threads asking at the same time start on different
    // ports.
    const auto port = static_cast<std::uint16_t>(10000 + next.fetch_add(1) % span);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in where = Address("0.0.0.0", port);
    const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
    close(fd);
    if (free) return port;
  }
  // Zero tells the caller that no attempt found a free port.
  return 0;
}

RawListener::RawListener(std::uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in where = Address("127.0.0.1", port);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || listen(fd_, 5) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawListener::~RawListener() {
  if (fd_ >= 0) close(fd_);
}

// Joins two tables by socket inode: the links in /proc/self/fd tell which sockets are ours, and
// /proc/net/tcp tells which of them listen and where. That table covers IPv4 only.
std::set<std::pair<std::string, std::uint16_t>> ListeningSocketsOfThisProcess() {
  std::set<std::string> inodes;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      char link[256];
      const std::string path = std::string("/proc/self/fd/") + entry->d_name;
      // readlink writes no terminator, so one byte is kept back for it.
      const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
      if (n <= 0) continue;
      link[n] = '\0';
      // The link reads like "socket:[12345]"; skipping 8 characters and dropping the last leaves
      // "12345", the form the table uses.
      if (std::strncmp(link, "socket:[", 8) == 0) inodes.insert(std::string(link + 8, std::strlen(link + 8) - 1));
    }
    closedir(dir);
  }
  std::set<std::pair<std::string, std::uint16_t>> found;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // State 0A is TCP_LISTEN; connected sockets of this process are passed over.
    if (state != "0A" || inodes.count(inode) == 0) continue;
    unsigned address = 0, port = 0;
    std::sscanf(local.c_str(), "%X:%X", &address, &port);
    in_addr in{};
    in.s_addr = address;  // the table holds the address as the kernel stores it
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &in, text, sizeof text);
    found.insert({text, static_cast<std::uint16_t>(port)});
  }
  return found;
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      // Leaves out the entries "." and "..", which are no descriptors.
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count - 1;  // the folder's own descriptor
}

}  // namespace servertest

namespace servertest {

RawLineServer::RawLineServer(std::string name, std::string greeting)
    : name_(std::move(name)), greeting_(std::move(greeting)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof where;
  // The port in `where` is 0, so the kernel picks a free one at the bind and getsockname reads it
  // back. If a step fails, port() stays 0.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && listen(fd_, 16) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &length) == 0) {
    port_ = ntohs(where.sin_port);
  }
  // Started last, in the body, when all members exist: Serve uses mutex_ and lines_, which are
  // declared after thread_.
  thread_ = std::thread([this] { Serve(); });
}

RawLineServer::~RawLineServer() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // The shutdown wakes an accept that is waiting, and its failure ends Serve. Serve gets back to
  // accept only after its current client has closed, so tests should end their clients first or
  // this join waits for them.
  thread_.join();
}

std::vector<std::string> RawLineServer::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void RawLineServer::Serve() {
  while (true) {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    ::send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
    std::string pending;
    char block[512];
    ssize_t n;
    while ((n = ::recv(client, block, sizeof block, 0)) > 0) {
      pending.append(block, static_cast<std::size_t>(n));
      std::size_t end;
      // Lines may arrive in pieces or several at once: "A\r\nB" records "A" and keeps "B" until
      // its line end comes. A last line without one is dropped when the client closes.
      while ((end = pending.find("\r\n")) != std::string::npos) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Recorded before the answer goes out, so a client that has read its "+OK" finds the
          // line in Lines(). The lock is released before the send.
          lines_.push_back(pending.substr(0, end));
        }
        pending.erase(0, end + 2);
        const std::string answer = "+OK " + name_ + "\r\n";
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    }
    ::close(client);
  }
}

}  // namespace servertest
