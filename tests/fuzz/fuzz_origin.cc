// Linux sockets for the proxy fuzz target's origin.
#include "fuzz_origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "fuzz_program.h"
#include "raw_peer.h"

namespace fuzztest {
namespace {

// How long the origin waits for the end of the proxy's request head before it answers anyway.
constexpr int kReadMs = 300;

bool Readable(int fd, int ms) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, ms) > 0;
}

void Play(int fd, std::string_view script) {
  std::string head;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadMs);
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Readable(fd, static_cast<int>(left.count()))) break;
    char piece[4096];
    const ssize_t n = recv(fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    head.append(piece, static_cast<std::size_t>(n));
  }
  SendPaced(
      script,
      [fd](std::string_view piece) { return send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) >= 0; },
      [](int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
      });
}

// The one listener served now and its script, and whether a connection of it is being played.
struct Player {
  std::mutex mutex;
  std::condition_variable changed;
  int listener = -1;
  std::string script;
  bool playing = false;

  [[noreturn]] void Run() {
    for (;;) {
      int fd = -1;
      std::string played;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return listener >= 0; });
        // Under the lock, so that the listener is not closed meanwhile; it never blocks.
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          playing = true;
          played = script;
        }
      }
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      Play(fd, played);
      close(fd);
      std::lock_guard<std::mutex> lock(mutex);
      playing = false;
      changed.notify_all();
    }
  }
};

// Never destroyed: its thread plays until the process ends.
Player& ThePlayer() {
  static Player* player = [] {
    auto* made = new Player;
    std::thread([made] { made->Run(); }).detach();
    return made;
  }();
  return *player;
}

}  // namespace

FuzzOrigin::FuzzOrigin(std::string script) {
  // The origin closes every connection first, so each leaves its address and port in TIME_WAIT
  // for a minute: a listener on a new port of the system's choice for each input would soon
  // find none free at a few hundred inputs a second. Each input takes the next address of
  // 127.1.0.0/16 instead, on one port of this process below the system's range (an address
  // comes again after 65,000 inputs, long after its TIME_WAITs, though not its cached copies).
  static const std::uint16_t port = servertest::FreePort();
  static std::uint32_t next = 0;
  const std::uint32_t host = 1 + next++ % 65000;
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | host);
  where.sin_port = htons(port);
  if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd_, 64) != 0) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return;
  }
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &where.sin_addr, text, sizeof text);
  address_ = std::string(text) + ":" + std::to_string(port);
  Player& player = ThePlayer();
  std::lock_guard<std::mutex> lock(player.mutex);
  player.listener = fd_;
  player.script = std::move(script);
  player.changed.notify_all();
}

FuzzOrigin::~FuzzOrigin() {
  if (fd_ < 0) return;
  Player& player = ThePlayer();
  std::unique_lock<std::mutex> lock(player.mutex);
  player.changed.wait(lock, [&player] { return !player.playing; });
  player.listener = -1;
  close(fd_);
}

bool FuzzOrigin::Settle(int ms) {
  Player& player = ThePlayer();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(player.mutex);
  for (;;) {
    pollfd waiting{fd_, POLLIN, 0};
    if (!player.playing && poll(&waiting, 1, 0) <= 0) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    player.changed.wait_for(lock, std::chrono::milliseconds(5));
  }
}

}  // namespace fuzztest
