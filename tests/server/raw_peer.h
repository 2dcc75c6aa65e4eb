// Peers and probes of the server tests made straight on Linux sockets, beside the socket layer
// the server uses (whose clean-up at a stop ends every socket made through it): clients that
// connect to 127.0.0.1, a port nobody listens on, the listening sockets this process has (read
// from /proc/net/tcp), and the number of descriptors it holds open.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace servertest {

// A connected client, -1 when the connect failed. Closed by its destructor.
class RawClient {
 public:
  // With `receiveBuffer`, the socket's receive buffer is that small from before the connect,
  // so that a client that reads slowly holds the server back soon.
  explicit RawClient(std::uint16_t port, const char* address = "127.0.0.1", int receiveBuffer = 0);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  // What arrives until `bytes` were read, the peer closed, or `timeoutMs` passed without data.
  std::string Receive(std::size_t bytes, int timeoutMs);
  // Everything until the peer closes (true) or `timeoutMs` passes without data (false).
  bool ReadUntilClosed(std::string* out, int timeoutMs);
  // Ends the sending side; the peer reads the end of the stream.
  void ShutdownWrite();
  // Sends one urgent byte.
  bool SendUrgent(char byte);

 private:
  // Keeps the bytes for the exchange recorder, which gets them when the client ends.
  void Note(char direction, const char* data, std::size_t n);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string exchange_;
  char direction_ = 0;
};

// Given the port and the bytes a client sent and received, in order, when the client ends; none
// by default (the transcript of transcript.h installs itself).
using ExchangeRecorder = void (*)(std::uint16_t port, const std::string& exchange);
void SetExchangeRecorder(ExchangeRecorder recorder);

// A port that was free on every address a moment ago, below the range of client ports.
std::uint16_t FreePort();

// A socket listening on 127.0.0.1:port until destroyed (holds a port for "already in use").
class RawListener {
 public:
  explicit RawListener(std::uint16_t port);
  ~RawListener();
  bool Listening() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A line server on 127.0.0.1 (a free port): greets each client with `greeting`, answers every
// line with "+OK <name>" and records the lines, one client at a time, until destroyed.
class RawLineServer {
 public:
  RawLineServer(std::string name, std::string greeting);
  ~RawLineServer();
  std::uint16_t port() const { return port_; }
  std::vector<std::string> Lines();

 private:
  void Serve();

  const std::string name_, greeting_;
  std::uint16_t port_ = 0;
  int fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// (address in dotted form, port) of every TCP socket this process has listening.
std::set<std::pair<std::string, std::uint16_t>> ListeningSocketsOfThisProcess();

// Descriptors open in this process.
int OpenDescriptorCount();

}  // namespace servertest
