// Linux sockets for the proxy's fetch tests.
#include "scripted_origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace proxytest {
namespace {

// A socket listening on 127.0.0.1 at a port of the system's choice (in *where); -1 on failure.
int ListenOnLoopback(int backlog, sockaddr_in* where) {
  // A failed socket call needs no check of its own: bind then fails on -1 and the shared error
  // path returns -1.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  *where = sockaddr_in{};
  where->sin_family = AF_INET;
  where->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof *where;
  // The port in *where is 0 at bind, which lets the system choose one; getsockname then writes the
  // chosen port back, so it has to come last.
  if (bind(fd, reinterpret_cast<sockaddr*>(where), sizeof *where) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(where), &size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The socket listens before the thread starts, so a test can connect as soon as the constructor
// returns. If listening fails, port() stays 0 and no thread runs.
ScriptedOrigin::ScriptedOrigin(OriginScript script) : script_(std::move(script)) {
  sockaddr_in where;
  fd_ = ListenOnLoopback(16, &where);
  if (fd_ < 0) return;
  port_ = ntohs(where.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// The descriptor is closed after the join, because Serve may still be polling it until the thread
// has seen stop_.
ScriptedOrigin::~ScriptedOrigin() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> ScriptedOrigin::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Connections are played one after another: while one is held, later ones wait in the listen
// queue.
void ScriptedOrigin::Serve() {
  while (!stop_) {
    pollfd ready{fd_, POLLIN, 0};
    // The 20 ms limit lets the loop look at stop_ regularly instead of blocking without end.
    if (poll(&ready, 1, 20) <= 0) continue;
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Play(client);
    close(client);
  }
}

void ScriptedOrigin::Play(int fd) {
  std::string request;
  char piece[4096];
  while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    const ssize_t n = recv(fd, piece, sizeof piece, 0);
    // A peer that leaves before its header block is complete is not recorded.
    if (n <= 0) return;
    request.append(piece, static_cast<std::size_t>(n));
  }
  {
    // The request is stored before the first scripted byte goes out, so a test that has seen the
    // answer also finds the request.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  for (const OriginStep& step : script_.steps) {
    // Pauses run in 10 ms slices to notice stop_, so 25 ms becomes 30.
    for (int waited = 0; waited < step.pauseMs && !stop_; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    if (send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) return;
  }
  // Bytes that arrive during the hold are dropped; an end of stream or an error counts as the
  // proxy's close.
  while (script_.hold && !stop_) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    if (recv(fd, piece, sizeof piece, 0) <= 0) {
      proxyClosed_ = true;
      return;
    }
  }
}

bool ScriptedOrigin::AwaitProxyClosed(int ms) const {
  for (int waited = 0; waited < ms && !proxyClosed_; waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return proxyClosed_;
}

FullListener::FullListener() {
  sockaddr_in where;
  fd_ = ListenOnLoopback(0, &where);
  if (fd_ < 0) return;
  port_ = ntohs(where.sin_port);
  // Connects of our own fill the queue; later ones get no answer to their first packet.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, since a connect that finds the queue full would otherwise stall this
    // constructor.
    const int queued = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    connect(queued, reinterpret_cast<sockaddr*>(&where), sizeof where);
    queued_.push_back(queued);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

FullListener::~FullListener() {
  for (int queued : queued_) close(queued);
  if (fd_ >= 0) close(fd_);
}

}  // namespace proxytest
