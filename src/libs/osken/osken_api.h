// The WebDAV library (OSKEN.DLL, our libosken.so) as the program and the library both see it: the
// types of its exports, and the two C records that doDAV receives in place of the server window
// and the connection record, so that the library depends on no C++ layout of the program. The
// library reaches the request, the client and the logs only through them and links none of our
// code; the program looks every export up by name.
#pragma once

#include "platform/win32/win_types.h"  // BYTE

namespace osken {

inline constexpr char kLibraryName[] = "OSKEN.DLL";
// The folder, in every folder, where the library keeps the dead properties of the folder's
// entries; the web side never serves it.
inline constexpr char kPropertyStoreName[] = ".osken-props";
// DavRequest::apiVersion of the records described here.
inline constexpr int kApiVersion = 2;

extern "C" {

// The request of one doDAV call, valid until it returns. Texts are as Linux takes file names
// (UTF-8 on a Japanese system).
struct DavRequest {
  int apiVersion;
  const char* url;              // the request path as the server checked and normalised it
  const char* filePath;         // the file or folder the path maps to
  const char* protocol;         // "HTTP/1.1" or "HTTP/1.0": the status line's version
  const char* serverName;       // the Server line's value
  const char* connectionLines;  // the answer's Connection line, with its CR LF, or ""
  long long contentLength;      // the length of the request body (0 without one, -1 for a
                                // chunked one, whose length readBody's end tells)
  int writeAllowed;             // the request authenticated in a realm that lets it write
};

// The server's side of the call; every function gets `context` back.
struct DavServer {
  void* context;
  // The value of the request's first header of that name (any letter case), null when absent.
  const char* (*header)(void* context, const char* name);
  // The next bytes of the request body: the number read, 0 at its end, -1 when the client is
  // gone (or broke a chunked body). Read until 0 whatever contentLength says: after a read that
  // stopped half-way, the rest is what is left. What the library leaves unread is read and
  // dropped by the server.
  int (*readBody)(void* context, char* buffer, int capacity);
  // Sends bytes to the client: 0 when all of them went, -1 otherwise.
  int (*send)(void* context, const char* data, int length);
  // Checks the value of a Destination header as the server checks a URL that a request writes
  // to (the path checks, the IP rules, the write authorisation). 0 with the destination's path
  // and file (zero-terminated, cut to the sizes) in `url` and `path`; otherwise the status that
  // refuses the request.
  int (*checkDestination)(void* context, const char* destination, char* url, int urlSize,
                          char* path, int pathSize);
  // The access-log line of an answer the library sent.
  void (*logAnswer)(void* context, int status, long long bodyBytes);
  // One line for the error log, ending in CR LF.
  void (*logError)(void* context, const char* line);
  // The content type the server gives the document at `url` (zero-terminated, cut to the size).
  void (*contentType)(void* context, const char* url, char* type, int typeSize);
  // The folder that `url` maps under (the document root, an alias's or a user's folder): 0 with
  // it in `root`, -1 when nothing maps the URL.
  int (*mappedRoot)(void* context, const char* url, char* root, int rootSize);
  // Whether the web side's listing rules let the folder at `url` be listed: 1 or 0.
  int (*listable)(void* context, const char* url);
  // Whether the file is one of the server's own (a log, the registry store, a runtime file),
  // which a request never reads, writes, moves or deletes: 1 or 0.
  int (*ownFile)(void* context, const char* path);
};

// doDAV: 0 when the library has answered; any other value is the status of an answer the server
// sends for it (the library has sent nothing then).
typedef int (*DoDavFn)(DavServer* server, const char* method, DavRequest* request, int slot);
// isDAV: whether the path is a resource the library serves; isDAVMethod: whether it serves the
// method (as it is spelt, letter case included).
typedef BYTE (*IsDavFn)(const char* path);
typedef BYTE (*IsDavMethodFn)(const char* method);
// The error log (null: off), the access log and the trace log (null: off) of the server.
typedef void (*SetErrorLogFileFn)(const char* errorLog, const char* commonLog,
                                  const char* traceLog);

}  // extern "C"

}  // namespace osken
