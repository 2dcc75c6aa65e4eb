// Static documents: the answer for a file that a GET or HEAD found (conditions, content type,
// byte ranges, gzip encoding, the connection's framing), and whether a client accepts gzip.
#pragma once

namespace win32 {
class LookedAtFile;
}

namespace server {

class ClientConnection;
struct Request;

// Serves r.filePath for r.url: kAnswered when the answer went out and the connection may carry
// another request (as bPersistent says), kClose when it must close, or a positive status (404,
// 412) whose answer is left in the request for the error answer. `looked` is r.filePath as the
// document loop opened it to look at it (then it is read from there, not opened again), or null.
int SendStaticDocument(Request& r, win32::LookedAtFile* looked = nullptr);

// Whether the request's Accept-Encoding names gzip without a q value: "gzip" at the start or after
// a blank, ',' or ':', followed by the end, CR, LF or ',' (any letter case).
bool AcceptsGzip(const ClientConnection& conn);

}  // namespace server
