// The gzip-encoded copy of a document that a static answer sends: z_gzip writes it (zlib's deflate
// stream in the gzip form) through the file layer, and GzipCopyPath names a slot's copy in the
// private temporary folder of this process.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/win32/win_types.h"

namespace server {

class httpWindow;

// "<private temporary folder>/tmp.<slot>.gz" (runtime_dir.h KnownPrivateTempDirectory); none, with
// the last error set, when the folder cannot be made.
std::optional<std::string> GzipCopyPath(int slot);

// z_gzip results.
inline constexpr int kGzipDone = 0;
inline constexpr int kGzipNotCreated = 1;  // the output could not be made
inline constexpr int kGzipFailed = 2;      // reading the source or writing the output failed

// Creates `outputName` anew, deleting a file that stands there (never opening a file or link
// someone left in its place), and writes into it the gzip form of `file`, read from its start in
// pieces of MaxRateSize bytes, or, when `file` is INVALID_HANDLE_VALUE, of the `length` bytes at
// `buffer`. With `copy`, the output's name is deleted as soon as it is made and, on kGzipDone,
// *copy is the handle that wrote it, open for reading at its start (the caller closes it);
// without, the output is closed and stays under its name. On a failure the error log gets
// "z_gzip: gzopen error" (kGzipNotCreated) or "z_gzip: gzwrite error (Error = <code>)"
// (kGzipFailed), and no output is left behind.
int z_gzip(httpWindow& window, const char* outputName, HANDLE file, const char* buffer,
           std::size_t length, HANDLE* copy = nullptr);

}  // namespace server
