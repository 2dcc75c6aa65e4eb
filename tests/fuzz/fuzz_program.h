// What the fuzz targets share: the real program run once inside the fuzzing process (service
// mode, headless backend, its store and folders in a temporary folder), the store's values the
// target sets before the start, and an input's pieces sent to the program with a pause at each
// "~~pause~~", so that a body can come late and a header can stall.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "raw_peer.h"

namespace fuzztest {

// The separator of an input's pieces and the pause it stands for; the pauses of one input add up
// to kPauseBudgetMs at most (later separators still cut, without a pause), so that an input stays
// quick.
inline constexpr std::string_view kPause = "~~pause~~";
inline constexpr int kPauseMs = 100;
inline constexpr int kPauseBudgetMs = 500;

// Prepares the process (libFuzzer's timer signal kept off every thread but one of its own) and
// makes the program's temporary folder, named after `target`; the store, the runtime folder and
// HOME lie in it. Returns the folder.
std::string PrepareProcess(const char* target);
// Ends the process with `what` and the last lines of the logs named by SetFaultLogs.
[[noreturn]] void Fail(const std::string& what);
// Logs of the folder (file names) whose last lines a fault shows.
void SetFaultLogs(std::vector<std::string> names);

void Write(const std::string& path, const std::string& bytes);
// Sets a value of the profile's key `key` (empty: the profile's key itself); a null name is the
// key's own value.
void StoreText(const std::string& key, const char* name, const std::string& text);
void StoreNumber(const std::string& key, const char* name, DWORD number);

// Starts the program, with the proxy's producers when `proxy`; `answers` tells what is wrong
// with a plain request ("" once the program answers it), and is asked until it answers (a
// sanitizer build on a busy machine may take many seconds). Then the threads the idle program
// keeps are counted, for ServerIdle, and the program is stopped in order at the process's exit;
// the folder is removed then, unless FUZZ_KEEP_TMP is set (for a look at the program's logs).
void StartProgram(bool proxy, std::string (*answers)());

// Whether, within `ms`, every connection thread has ended and the UI thread has done the work
// they posted (status texts), so that what an input allocated in the server is freed again
// before libFuzzer counts it (its leak check runs when mallocs and frees differ).
bool ServerIdle(int ms);

// Sends `input` in its pieces, cut at each kPause: `send` gets each piece that is not empty and
// `pause` the milliseconds of each pause (kPauseMs each, kPauseBudgetMs in all); either ends the
// sending by returning false.
void SendPaced(std::string_view input, const std::function<bool(std::string_view)>& send,
               const std::function<bool(int ms)>& pause);

// Sends the input's pieces to `client`, reading what comes back during each pause; stops early
// once the program has closed the connection.
void SendPieces(servertest::RawClient& client, std::string_view input);

// What is wrong with the answer to `request` on a new connection to `port` ("" when it has a
// status line), with `waitMs` for the program to close.
std::string PlainRequestFault(std::uint16_t port, const std::string& request, int waitMs);

}  // namespace fuzztest
