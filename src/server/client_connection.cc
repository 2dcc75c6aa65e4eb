// The connection record's operations: per-request reset, the header block, pipelining, the
// request buffer, the virtual-host pick, the index names and the request body.
#include "server/client_connection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/win32/file_mapping.h"
#include "platform/win32/files.h"
#include "platform/winsock/winsock.h"
#include "server/header_block.h"
#include "server/record_memory.h"
#include "server/request_buffers.h"
#include "server/server_timing.h"
#include "server/socket_io.h"
#include "text/ascii.h"

namespace server {
namespace {

// The piece of a request body that SaveBody reads and writes at a time.
constexpr std::int64_t kBodyPiece = 64 * 1024;

}  // namespace

// The record keeps only the address of the settings, which must outlive it: even the destructor
// reads them when it gives the buffer back.
ClientConnection::ClientConnection(const shell::Settings& settings, shell::SDIDecFrame* frame)
    : Frame(frame), settings_(&settings) {}

void* ClientConnection::operator new(std::size_t size) {
  // Only a block of exactly this class's size comes from the record store; another size, such as a
  // larger derived class, uses the global heap. Operator delete repeats the same test so that a
  // block returns to where it came from.
  return size == sizeof(ClientConnection) ? TakeRecordBlock() : ::operator new(size);
}

void ClientConnection::operator delete(void* block, std::size_t size) noexcept {
  if (size == sizeof(ClientConnection)) {
    GiveRecordBlock(block);
  } else {
    ::operator delete(block);
  }
}

ClientConnection::~ClientConnection() { UnmapRequestBuffer(); }

// Link, proxy and buffer are left alone here, so the socket's state and bytes already received for
// a following request survive the reset.
void ClientConnection::ResetRequest() {
  // What a request left behind must never reach the next one on a kept-alive connection: its
  // Host would route the next request, its status and HEAD flag would shape the next answer.
  request = CurrentRequest();
  negotiation = Negotiation();
  dynamic = Dynamic();
  isapi = Isapi();
  cache = Cache();
  // BusyUrl goes through its setter because BusyUrlCopy reads it under busyUrlLock_.
  SetBusyUrl("");
}

// ---- The header block ------------------------------------------------------------------------

std::string_view ClientConnection::BufferText() const {
  if (buffer.IncomingDataBuffer == nullptr || buffer.BytesInBuffer <= 0) return {};
  return std::string_view(buffer.IncomingDataBuffer,
                          static_cast<std::size_t>(buffer.BytesInBuffer));
}

// Keeps the result of the last scan, keyed by the buffer's address and byte count. A change of the
// bytes that leaves both equal goes unnoticed, so code that edits the buffer in place must reset
// found_.
const ClientConnection::FoundBlock& ClientConnection::Block() const {
  if (!found_ || found_->data != buffer.IncomingDataBuffer ||
      found_->bytes != buffer.BytesInBuffer) {
    // The header search stops at the first zero byte, while BufferText still counts the bytes
    // after it.
    const std::string_view text = UpToZero(BufferText());
    found_ = FoundBlock{buffer.IncomingDataBuffer, buffer.BytesInBuffer, text.size(),
                        FindHeaderBlockEnd(text), std::nullopt};
  }
  return *found_;
}

std::optional<HeaderBlockEnd> ClientConnection::HeaderBlock() const { return Block().end; }

char* ClientConnection::FindHeaderEnd() {
  if (buffer.IncomingDataBuffer == nullptr) return request.HeaderEnd = nullptr;
  const FoundBlock& block = Block();
  // Without a complete block, HeaderEnd points to the end of the text before any zero byte
  // instead.
  request.HeaderEnd = buffer.IncomingDataBuffer + (block.end ? block.end->end : block.textSize);
  return request.HeaderEnd;
}

bool ClientConnection::HeaderBlockComplete() const { return HeaderBlock().has_value(); }

bool ClientConnection::HeaderHoldsZero() const {
  const FoundBlock& block = Block();
  // True when a zero byte cut the text before the block ended. More received bytes cannot complete
  // such a block, since the scan stops at the zero again.
  return !block.end && block.textSize < BufferText().size();
}

RequestFraming ClientConnection::Framing() const {
  const FoundBlock& block = Block();
  // This answer is not stored, so the framing is read properly once the block is complete.
  if (!block.end) return RequestFraming{false, 0, false};
  if (!block.framing) {
    const std::string_view header(buffer.IncomingDataBuffer, block.end->end);
    found_->framing = ReadRequestFraming(header);  // `block` is *found_
  }
  return *block.framing;
}

void ClientConnection::ParseHeaders(std::string_view text) {
  request.Headers.clear();
  // Version 9 stands for HTTP/0.9, which has no header fields. VersionNumber must therefore be set
  // before the headers are parsed.
  if (request.VersionNumber <= 9) return;
  request.Headers = SplitHeaderBlock(text);
}

void ClientConnection::ParseRequestHeaders() {
  request.Headers.clear();
  if (request.VersionNumber <= 9) return;
  const FoundBlock& block = Block();
  const std::string_view text(buffer.IncomingDataBuffer, block.textSize);
  // A complete block is cut at its end so that body bytes are not split into header lines; an
  // incomplete one is split as far as it goes.
  request.Headers = SplitHeaderLines(block.end ? text.substr(0, block.end->next) : text);
}

const HeaderValue* ClientConnection::FindHeader(std::string_view name) const {
  // Of several headers with the same name the first wins. The pointer returned is into
  // request.Headers and ends with the next parse.
  for (const HeaderValue& header : request.Headers) {
    if (ascii::EqualsIgnoringCase(header.Name, name)) return &header;
  }
  return nullptr;
}

const char* ClientConnection::GetHeaderValue(std::string_view name, std::string* out,
                                             std::size_t capacity) const {
  if (out) out->clear();
  const HeaderValue* header = FindHeader(name);
  if (header == nullptr) return nullptr;
  // Capacity counts a terminating zero as a C buffer would: with capacity 5, "example" becomes
  // "exam". The return value points to the start of the header's line, not to its value.
  if (out && capacity > 0) out->assign(header->Value, 0, capacity - 1);
  return header->LineStart;
}

const char* ClientConnection::GetHeaderCopy(std::string_view name, std::string* out) const {
  return GetHeaderValue(name, out);
}

int ClientConnection::FindHeaderByEnvName(std::string_view text) const {
  std::size_t at = text.find("HTTP_");
  if (at == std::string_view::npos) return -1;
  std::string name;
  // Turns the variable's name into a header name, so "HTTP_USER_AGENT" becomes "user-agent". The
  // first character that is no letter, digit or '_' ends the name, which lets the variable stand
  // inside longer text.
  for (at += 5; at < text.size(); ++at) {
    char c = text[at];
    if (c == '_') {
      name += '-';
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (c >= 'A' && c <= 'Z') {
      name += ascii::Lower(c);
    } else {
      break;
    }
  }
  for (std::size_t i = 0; i < request.Headers.size(); ++i) {
    if (ascii::EqualsIgnoringCase(request.Headers[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Removes the first line of that name from the given text, where the parameter hides the member of
// the same name. The text must have room for a zero byte at its length.
void ClientConnection::RemoveHeader(char* buffer, std::string_view name, int* length) {
  const HeaderValue* header = FindHeader(name);
  if (header == nullptr || buffer == nullptr || *length < 0) return;
  const std::size_t size = static_cast<std::size_t>(*length);
  std::less_equal<const char*> notAfter;
  // The parsed headers may point into another buffer, and then nothing is removed. std::less_equal
  // orders even pointers into different arrays, which the plain operator does not promise.
  if (!notAfter(buffer, header->LineStart) || !notAfter(header->LineStart, buffer + size)) return;
  const std::size_t start = static_cast<std::size_t>(header->LineStart - buffer);
  const void* lineFeed = std::memchr(buffer + start, '\n', size - start);
  // The line goes with its line feed: in 40 bytes, a line from 10 with its '\n' at 24 gives end
  // 25, so 15 bytes move down and 25 remain. A last line without '\n' is removed up to the end.
  const std::size_t end =
      lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - buffer) + 1 : size;
  std::memmove(buffer + start, buffer + end, size - end);
  *length = static_cast<int>(size - (end - start));
  buffer[*length] = '\0';
  // The move shifted the bytes under the cached block and under the LineStart pointers, so the
  // cache is dropped and the headers are parsed again.
  found_.reset();
  ParseHeaders(std::string_view(buffer, static_cast<std::size_t>(*length)));
}

void ClientConnection::ParseVersionAndConnection() {
  const FoundBlock& block = Block();
  const std::optional<HeaderBlockEnd> end = block.end;
  // Version and persistence stay as they are until the whole header block has arrived.
  if (!end) return;
  const std::string_view text(buffer.IncomingDataBuffer, block.textSize);
  std::optional<std::string> version = RequestVersionText(text.substr(0, end->next));
  if (!version) {
    request.Version.clear();
    request.VersionNumber = 9;
    link.bPersistent = 0;
  } else {
    request.Version = *version;
    int number = VersionNumberOf(request.Version);
    // A result of 0 keeps the earlier VersionNumber, though the version's text has already been
    // replaced.
    if (number != 0) request.VersionNumber = number;
    // A 1.0 request keeps whatever the connection was; a later version is persistent by default.
    if (number > 10) link.bPersistent = 1;
  }
  // Runs after the version's default so that the header has the last word: a 1.1 request with
  // "Connection: close" is first set to 1, then to 0.
  switch (FindConnectionValue(text, end->next, false)) {
    case ConnectionValue::kKeepAlive:
      link.bPersistent = 1;
      break;
    case ConnectionValue::kClose:
      link.bPersistent = 0;
      break;
    default:
      break;
  }
}

// Writes the response's version into request.Version and request.VersionNumber, so a caller that
// still needs the client's version must have taken it before.
ClientConnection::ResponseVersion ClientConnection::ReadResponseVersion(std::string_view text) {
  if (settings().HttpVersionProxy <= 100) return {ResponseVersion::kClosed, 0};
  text = UpToZero(text);
  if (!text.starts_with("HTTP/")) {
    request.Version = "0.9";
    request.VersionNumber = 9;
    return {ResponseVersion::kClosed, 0};
  }
  // Nothing has been changed at this point, so the caller can ask again with more of the response.
  if (!FindHeaderBlockEnd(text)) return {ResponseVersion::kIncomplete, 0};
  request.Version = VersionDigits(text.substr(5));
  const int number = VersionNumberOf(request.Version);
  if (number != 0) request.VersionNumber = number;
  return {ResponseVersion::kRead, number};
}

// Decides whether the origin's connection can be kept. The version sets the default and the
// Connection value overrides it: 1.1 without the header gives 1, 1.0 without it gives 0. An
// incomplete response changes nothing.
void ClientConnection::CheckResponseKeepAlive(std::string_view text) {
  const ResponseVersion version = ReadResponseVersion(text);
  if (version.state == ResponseVersion::kClosed) proxy.OriginKeepAlive = 0;
  if (version.state != ResponseVersion::kRead) return;
  if (version.number > 10) proxy.OriginKeepAlive = 1;
  switch (FindConnectionValue(text, std::string_view::npos, true)) {
    case ConnectionValue::kKeepAlive:
      proxy.OriginKeepAlive = 1;
      break;
    case ConnectionValue::kClose:
      proxy.OriginKeepAlive = 0;
      break;
    case ConnectionValue::kAbsent:
      if (version.number == 10) proxy.OriginKeepAlive = 0;
      break;
    case ConnectionValue::kOther:
      break;
  }
}

// Unlike CheckResponseKeepAlive, this sets the client link's persistence, and by the version
// alone; the Connection header is not consulted.
void ClientConnection::CheckResponseVersion(std::string_view text) {
  const ResponseVersion version = ReadResponseVersion(text);
  if (version.state == ResponseVersion::kClosed) link.bPersistent = 0;
  if (version.state == ResponseVersion::kRead && version.number != 0) {
    link.bPersistent = version.number > 10 ? 1 : 0;
  }
}

// ---- Pipelining and the request buffer -------------------------------------------------------

char* ClientConnection::FindNextRequest(char* text, int length) {
  // Cleared first, so that each return without a next request leaves it 0.
  request.RequestComplete = 0;
  if (text == nullptr || length <= 0) return nullptr;
  auto offset = FindNextRequestOffset(std::string_view(text, static_cast<std::size_t>(length)));
  if (!offset) return nullptr;
  request.RequestComplete = 1;
  return text + *offset;
}

char* ClientConnection::NextRequest() {
  request.RequestComplete = 0;
  const std::optional<HeaderBlockEnd> end = HeaderBlock();
  if (!end) return nullptr;
  // The search starts from the cached block end rather than finding it again. It gets the full
  // buffer text, since a body may hold zero bytes.
  const auto offset = FindNextRequestOffset(BufferText(), *end);
  if (!offset) return nullptr;
  request.RequestComplete = 1;
  return buffer.IncomingDataBuffer + *offset;
}

bool ClientConnection::ShiftToNextRequest() {
  char* next = NextRequest();
  if (next == nullptr) return false;
  // With 500 bytes in the buffer and the next request at 320, 180 bytes move to the front. The
  // ranges may overlap, hence memmove.
  const int moved = buffer.BytesInBuffer - static_cast<int>(next - buffer.IncomingDataBuffer);
  std::memmove(buffer.IncomingDataBuffer, next, static_cast<std::size_t>(moved));
  buffer.IncomingDataBuffer[moved] = '\0';
  // The bytes at the same address are now another request, so the block found before no longer
  // describes them.
  found_.reset();
  buffer.BytesInBuffer = moved;
  // BytesRead must follow the move, because NoteReceived counts from it and puts the terminating
  // zero there.
  buffer.BytesRead = moved;
  buffer.iSpaceRemaining = static_cast<int>(settings().InBufSize) - moved;
  request.Chunked = 0;
  proxy.IsProxyRequest = 0;
  // The old pointer led into the request just overwritten; FindHeaderEnd sets it anew.
  request.HeaderEnd = nullptr;
  RestoreLogPrefix();
  return true;
}

void ClientConnection::NoteReceived(int n) {
  // The n bytes must already stand in the buffer behind the earlier ones. A count beyond the
  // remaining space is ignored, which keeps the terminating zero inside the mapping.
  if (buffer.IncomingDataBuffer == nullptr || n <= 0 || n > buffer.iSpaceRemaining) return;
  buffer.BytesRead += n;
  buffer.BytesInBuffer += n;
  buffer.iSpaceRemaining -= n;
  buffer.IncomingDataBuffer[buffer.BytesRead] = '\0';
  // A high-water mark that includes the zero. It does not fall when ShiftToNextRequest moves bytes
  // down, since old bytes still lie above, and it goes with the buffer when that is returned.
  bufferUsed_ = std::max(bufferUsed_, static_cast<std::size_t>(buffer.BytesRead) + 1);
  found_.reset();
}

void ClientConnection::UnmapRequestBuffer() {
  if (buffer.IncomingDataBuffer != nullptr) {
    // As many kept as there are slots: a slot holds one buffer at most.
    ReturnRequestBuffer(RequestBuffer{buffer.BufferMapping, buffer.IncomingDataBuffer, mappedSize_},
                        bufferUsed_, settings().MAX_THREAD);
  }
  // The buffer now belongs to the store, so every pointer to it held here and the cached block are
  // cleared. This also makes a second call do nothing.
  bufferUsed_ = 0;
  buffer.IncomingDataBuffer = nullptr;
  buffer.BufferMapping = nullptr;
  request.HeaderEnd = nullptr;
  found_.reset();
}

bool ClientConnection::MapRequestBuffer() {
  // Any earlier buffer is given back first, and the counters are zeroed before the checks, so a
  // failed call leaves no buffer and no space to receive into.
  UnmapRequestBuffer();
  const DWORD size = settings().InBufSize;
  buffer.BytesRead = 0;
  buffer.BytesInBuffer = 0;
  buffer.iSpaceRemaining = 0;
  // Keeps size + 16 within an int, the type of the buffer counters.
  if (size > static_cast<DWORD>(INT_MAX) - 16) return false;
  RequestBuffer taken;
  if (!TakeRequestBuffer(size + 16, &taken)) return false;
  buffer.BufferMapping = taken.mapping;
  buffer.IncomingDataBuffer = taken.view;
  mappedSize_ = size + 16;
  buffer.IncomingDataBuffer[0] = '\0';
  bufferUsed_ = 1;
  // The 16 extra bytes are not offered for receiving: a size of 8192 maps 8208 bytes and leaves
  // 8192 to fill, with the terminating zero going behind them.
  buffer.iSpaceRemaining = static_cast<int>(size);
  proxy.IsProxyRequest = 0;
  return true;
}

void ClientConnection::ReleaseRequestBuffer() {
  buffer.BytesRead = 0;
  buffer.BytesInBuffer = 0;
  if (buffer.IncomingDataBuffer != nullptr) buffer.IncomingDataBuffer[0] = '\0';
  // The space is set to the configured size even though no buffer is held; NoteReceived checks for
  // the null buffer before it uses it.
  buffer.iSpaceRemaining = static_cast<int>(std::min<DWORD>(settings().InBufSize, INT_MAX - 16));
  UnmapRequestBuffer();
  request.Chunked = 0;
  RestoreLogPrefix();
}

// ---- Virtual host, index names, request body -------------------------------------------------

bool PickVirtualHost(const std::vector<std::unique_ptr<shell::VHost>>& hosts,
                     std::string_view requestHost, std::string_view localAddress, DWORD localPort,
                     int* index) {
  // Sets a fallback before the search: the last host, reachable or not, or -1 for an empty list.
  // The passes then try an exact name from the first host on, a name that begins the request's
  // host from the last back, and finally any reachable host from the last back.
  const int count = static_cast<int>(hosts.size());
  *index = count - 1;
  auto reachable = [&](const shell::VHost& host) {
    return host.Valid && (host.IPAddr == localAddress || host.IPAddr == "*.*.*.*") &&
           host.Port == localPort;
  };
  for (int i = 0; i < count; ++i) {
    if (reachable(*hosts[i]) && ascii::EqualsIgnoringCase(hosts[i]->Name, requestHost)) {
      *index = i;
      return true;
    }
  }
  for (int i = count - 1; i >= 0; --i) {
    // The host's name need only begin the requested one: a host named "shop" takes
    // "shop.example.org".
    if (reachable(*hosts[i]) && ascii::StartsWithIgnoringCase(requestHost, hosts[i]->Name)) {
      *index = i;
      return true;
    }
  }
  for (int i = count - 1; i >= 0; --i) {
    if (reachable(*hosts[i])) {
      *index = i;
      break;
    }
  }
  // False means that no name matched, yet *index may still point to a host for the caller to use.
  return false;
}

bool ClientConnection::SelectVirtualHost(std::string_view localHostName) {
  // A host already filled in is kept over the Host header; the local name serves only when both
  // are missing.
  if (request.RequestHost.empty()) {
    // One is added because GetHeaderValue keeps one character less than the capacity.
    if (!GetHeaderValue("host", &request.RequestHost, kHostNameMax + 1)) {
      request.RequestHost.assign(localHostName.substr(0, kHostNameMax));
    }
  }
  request.HostHeader = request.RequestHost;
  // HostHeader has kept the port; here "example.org:8080" becomes "example.org". The min turns
  // npos into the length, as erase would throw for a position past the end.
  request.RequestHost.erase(std::min(request.RequestHost.find(':'), request.RequestHost.size()));
  // An index of -1 stands for the main host and stays when virtual hosts are off.
  request.VHostIndex = -1;
  if (!settings().UseVirtualHost) return false;
  int length = sizeof link.LocalAddr;
  if (getsockname(link.Socket, reinterpret_cast<sockaddr*>(&link.LocalAddr), &length) != 0) {
    link.LocalAddr = sockaddr_in{};
  }
  // Copied into a string at once, because inet_ntoa returns a buffer that later calls reuse.
  const std::string address = inet_ntoa(link.LocalAddr.sin_addr);
  // The Aliases page copies a host's settings (its switch among them) while the server runs.
  std::shared_lock lock(settings().ListLock);
  return PickVirtualHost(settings().VirtualHosts, request.RequestHost, address,
                         ntohs(link.LocalAddr.sin_port), &request.VHostIndex);
}

void ClientConnection::BuildIndexNames() {
  std::string names;
  {
    // A host's index names may be replaced while the server runs: read under the lock.
    std::shared_lock lock(settings().ListLock);
    const auto& hosts = settings().VirtualHosts;
    // The index is checked against the list as it is now, and the main host's names serve when it
    // does not fit.
    names = request.VHostIndex >= 0 && static_cast<std::size_t>(request.VHostIndex) < hosts.size()
                ? hosts[request.VHostIndex]->Index
                : settings().IndexDefault;
  }
  std::string_view text = names;
  request.IndexNames.clear();
  for (;;) {
    std::size_t comma = text.find(',');
    // Empty parts are kept: "a,,b" gives three names, and an empty setting gives one empty name.
    request.IndexNames.emplace_back(ascii::TrimBlanks(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

int ClientConnection::ReceiveBodyBytes(SocketIo& io, char* out, int capacity) {
  // A client that asked for "100 Continue" may hold its body back until it gets it, so this must
  // come before the wait.
  if (!SendContinue(io)) return -1;
  const SOCKET socket = link.Socket;
  for (int idle = 0;; ++idle) {
    // The wait ends after idleSelectLimit ticks of selectTickMs without data, and counts anew at
    // each call.
    if (idle >= Timing().idleSelectLimit) return -1;
    const int ready = io.WaitReadable(socket, Timing().selectTickMs);
    if (ready < 0) return -1;
    if (ready > 0) break;
  }
  const int n = io.Recv(socket, out, capacity, 0);
  // A peer that closes here has cut the body short, so 0 becomes -1. ReadBody can then use 0 for
  // the end of the body.
  return n > 0 ? n : -1;
}

bool ClientConnection::SendContinue(SocketIo& io) {
  if (request.ContinueSent || request.VersionNumber < 11 || settings().HttpVersionHttp < 101 ||
      !Framing().expectsContinue) {
    // True means that reading can go on, also when there is nothing to send.
    return true;
  }
  // Set before sending, so the interim answer is tried once per request even if the send fails.
  request.ContinueSent = 1;
  static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
  constexpr int size = static_cast<int>(sizeof kContinue - 1);
  return io.SendAll(link.Socket, kContinue, size, 0) == size;
}

// Returns the bytes delivered, 0 at the end of the body, or -1 on failure, and may deliver less
// than asked. With length 1000, 300 bytes in the buffer and capacity 400, calls can give 300, 400,
// 300 and then 0.
int ClientConnection::ReadBody(SocketIo& io, char* out, int capacity) {
  const std::optional<HeaderBlockEnd> end = HeaderBlock();
  if (end && Framing().chunked) return ReadChunkedBody(io, out, capacity);
  const std::int64_t length = request.ContentLength;
  if (!end || length < 0) return -1;
  const std::int64_t left = length - request.BodyRead;
  if (left <= 0 || capacity <= 0) return 0;
  // Limited to what is left of the body, so that a receive does not take bytes of the next request
  // from the socket.
  const int want = static_cast<int>(std::min<std::int64_t>(left, capacity));
  // Bytes past the length belong to a following request: with length 100 and 150 bytes behind the
  // header, only 100 count.
  const std::int64_t inBuffer = std::min(length, BodyBytesInBuffer());
  int n = 0;
  if (request.BodyRead < inBuffer) {
    n = static_cast<int>(std::min<std::int64_t>(want, inBuffer - request.BodyRead));
    std::memcpy(out, buffer.IncomingDataBuffer + end->next + request.BodyRead,
                static_cast<std::size_t>(n));
  } else {
    n = ReceiveBodyBytes(io, out, want);
    if (n < 0) return -1;
  }
  request.BodyRead += n;
  return n;
}

// ---- Chunked request bodies --------------------------------------------------------------------

int ClientConnection::ReadChunkWire(SocketIo& io, char* out, int capacity) {
  // Counts raw bytes, size lines and line ends included, while BodyRead counts only the chunks'
  // data.
  std::int64_t& wire = request.Chunks.wireRead;
  const std::int64_t inBuffer = BodyBytesInBuffer();
  int n = 0;
  if (wire < inBuffer) {
    n = static_cast<int>(std::min<std::int64_t>(capacity, inBuffer - wire));
    // The block is present here, since BodyBytesInBuffer gives 0 without one.
    std::memcpy(out, buffer.IncomingDataBuffer + HeaderBlock()->next + wire, static_cast<std::size_t>(n));
  } else {
    n = ReceiveBodyBytes(io, out, capacity);
    if (n < 0) return -1;
  }
  wire += n;
  return n;
}

bool ClientConnection::ReadChunkLine(SocketIo& io, std::string* line) {
  line->clear();
  // Byte by byte: a read past the line's end could take the bytes of the next request.
  for (;;) {
    char c = 0;
    if (ReadChunkWire(io, &c, 1) != 1) return false;
    if (c == '\n') break;
    // The limit counts the CR too, and stops a line that never ends from growing the string.
    if (static_cast<int>(line->size()) >= kChunkLineMax) return false;
    *line += c;
  }
  // Every line ends in CR LF; a CR elsewhere or a bare LF could end it elsewhere for a front end.
  if (line->empty() || line->back() != '\r') return false;
  line->pop_back();
  return line->find('\r') == std::string::npos;
}

namespace {

// The size of a chunk's size line: hexadecimal digits, then blanks and extensions after ';'.
std::optional<std::int64_t> ChunkSize(std::string_view line) {
  std::int64_t size = 0;
  std::size_t at = 0;
  for (; at < line.size(); ++at) {
    const int digit = ascii::HexValue(line[at]);
    if (digit < 0) break;
    // "1A;x=1" gives 1 and then 1 * 16 + 10 = 26. Testing the limit after each digit stops a long
    // run of digits before the value can grow on.
    size = size * 16 + digit;
    if (size > kRequestBodyMax) return std::nullopt;
  }
  // A line without a digit is refused, not taken as size 0, which would end the body.
  if (at == 0) return std::nullopt;
  while (at < line.size() && ascii::IsBlank(line[at])) ++at;
  // After the digits and blanks only ';' or the end may follow: "5 ;x" is size 5, "5 x" is
  // refused.
  if (at < line.size() && line[at] != ';') return std::nullopt;
  return size;
}

}  // namespace

// The step is kept in the request, so each call resumes where the last one stopped. For
// "5\r\nhello\r\n0\r\n\r\n" all in the buffer and capacity 3, the calls return 3, 2 and 0, and
// wireRead ends at 15.
int ClientConnection::ReadChunkedBody(SocketIo& io, char* out, int capacity) {
  CurrentRequest::ChunkReading& chunks = request.Chunks;
  using Step = CurrentRequest::ChunkReading::Step;
  auto broken = [&chunks] {
    // A broken body stays broken: later calls return -1 without reading on from an unknown
    // position.
    chunks.step = Step::kBroken;
    return -1;
  };
  std::string line;
  for (;;) {
    switch (chunks.step) {
      case Step::kDone:
        return 0;
      case Step::kBroken:
        return -1;
      case Step::kSize: {
        if (!ReadChunkLine(io, &line)) return broken();
        const std::optional<std::int64_t> size = ChunkSize(line);
        // The limit holds for the sum of the chunks. Subtracting what was read avoids an addition
        // that could overflow.
        if (!size || *size > kRequestBodyMax - request.BodyRead) return broken();
        chunks.left = *size;
        chunks.step = *size == 0 ? Step::kTrailer : Step::kData;
        break;
      }
      case Step::kData: {
        if (capacity <= 0) return 0;
        const int want = static_cast<int>(std::min<std::int64_t>(chunks.left, capacity));
        const int n = ReadChunkWire(io, out, want);
        if (n <= 0) return broken();
        chunks.left -= n;
        if (chunks.left == 0) chunks.step = Step::kDataEnd;
        request.BodyRead += n;
        // Returns after one read, so a large chunk takes several calls and chunks are not joined
        // to fill the caller's buffer.
        return n;
      }
      case Step::kDataEnd: {
        char end[2];
        // Read one at a time, because a single read may give only the first of the two bytes.
        for (char& c : end) {
          if (ReadChunkWire(io, &c, 1) != 1) return broken();
        }
        if (end[0] != '\r' || end[1] != '\n') return broken();
        chunks.step = Step::kSize;
        break;
      }
      case Step::kTrailer:
        // Trailer fields are read and left aside: nothing of the body's meaning comes late.
        if (!ReadChunkLine(io, &line)) return broken();
        // The 2 stands for the CR LF that ReadChunkLine took off, so even empty lines count.
        chunks.trailerBytes += static_cast<int>(line.size()) + 2;
        if (chunks.trailerBytes > kChunkTrailerMax) return broken();
        if (line.empty()) {
          chunks.step = Step::kDone;
          // The length of a chunked body is known only now, and is stored for code that reads
          // ContentLength later.
          request.ContentLength = request.BodyRead;
        }
        break;
    }
  }
}

// Tells whether the next read goes past the buffered bytes. It compares positions only, so a body
// already read to its end gives true as well.
bool ClientConnection::BodyWaitsOnSocket() const {
  const std::int64_t inBuffer = BodyBytesInBuffer();
  if (Framing().chunked) return request.Chunks.wireRead >= inBuffer;
  return request.BodyRead >= std::min(request.ContentLength, inBuffer);
}

// Besides the last step, every buffered byte must have been consumed: bytes of a following request
// behind the trailer make this false.
bool ClientConnection::ChunkedBodyEnded() const {
  return request.Chunks.step == CurrentRequest::ChunkReading::kDone &&
         request.Chunks.wireRead >= BodyBytesInBuffer();
}

bool ClientConnection::SaveBody(HANDLE file, SocketIo& io) {
  if (request.ContentLength < 0 || !HeaderBlock()) return false;
  // A chunked body's size is not known ahead, so it gets a full piece; a body of 200 bytes gets a
  // buffer of 200.
  const std::int64_t left = Framing().chunked ? kBodyPiece : request.ContentLength - request.BodyRead;
  // At least one byte, so that a 0 from ReadBody means the end of the body and not a lack of room.
  std::vector<char> piece(static_cast<std::size_t>(std::clamp<std::int64_t>(left, 1, kBodyPiece)));
  for (;;) {
    const int n = ReadBody(io, piece.data(), static_cast<int>(piece.size()));
    if (n == 0) return true;
    if (n < 0) return false;
    DWORD written = 0;
    // A short write counts as failure. What was written before stays in the file, for the caller
    // to deal with.
    if (!WriteFile(file, piece.data(), static_cast<DWORD>(n), &written, nullptr) ||
        written != static_cast<DWORD>(n)) {
      return false;
    }
  }
}

std::int64_t ClientConnection::BodyBytesInBuffer() const {
  const std::optional<HeaderBlockEnd> end = HeaderBlock();
  // Counts whatever follows the header block, zero bytes and a following request included; callers
  // with a known length cut it to that.
  return end ? static_cast<std::int64_t>(BufferText().size() - end->next) : 0;
}

std::int64_t ClientConnection::BodyLeftUnread() const {
  const RequestFraming framing = Framing();
  if (!framing.sound) return -1;
  // A chunked body's rest is unknown until it is read; read, nothing of it is left.
  if (framing.chunked) return ChunkedBodyEnded() ? 0 : -1;
  const std::int64_t inBuffer = std::min(framing.length, BodyBytesInBuffer());
  // Counts what must still come from the socket: of length 1000 with 300 in the buffer, 700 are
  // left at the start and 200 once BodyRead is 800.
  return framing.length - std::max(inBuffer, request.BodyRead);
}

void ClientConnection::SetBusyUrl(std::string_view url) {
  std::lock_guard<std::mutex> hold(busyUrlLock_);
  BusyUrl.assign(url.substr(0, kBusyUrlMax));
}

std::string ClientConnection::BusyUrlCopy() const {
  // Returns a copy made under the lock, so the caller can use it while SetBusyUrl changes the
  // original.
  std::lock_guard<std::mutex> hold(busyUrlLock_);
  return BusyUrl;
}

}  // namespace server
