// The errno and resolver tables: the rows the callers rely on, and that nothing maps below
// WSABASEERR (the accept loop restarts the server on any such code).
#include "platform/winsock/wsa_errors.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

namespace {

using winsock::ErrnoSite;
using winsock::WsaErrorFromErrno;
using winsock::WsaErrorFromLookup;

TEST(WsaErrorsTest, ErrnoTable) {
  struct Row {
    int err;
    // The same errno can map differently by site: EAGAIN is WSAEWOULDBLOCK from kCall but
    // WSAECONNRESET from kAcceptAfterReady, while ECONNABORTED keeps its code at both.
    ErrnoSite site;
    int wsa;
  };
  // Several errnos share one code, such as EPIPE with ECONNRESET or ENOMEM with ENOBUFS, so the
  // mapping cannot be reversed. EPROTO and 0 check the fallback, WSASYSCALLFAILURE.
  const Row rows[] = {
      {ECONNRESET, ErrnoSite::kCall, WSAECONNRESET},
      {EPIPE, ErrnoSite::kCall, WSAECONNRESET},
      {ECONNREFUSED, ErrnoSite::kCall, WSAECONNREFUSED},
      {ETIMEDOUT, ErrnoSite::kCall, WSAETIMEDOUT},
      {EADDRINUSE, ErrnoSite::kCall, WSAEADDRINUSE},
      {EADDRNOTAVAIL, ErrnoSite::kCall, WSAEADDRNOTAVAIL},
      {EACCES, ErrnoSite::kCall, WSAEACCES},
      {EPERM, ErrnoSite::kCall, WSAEACCES},
      {EMFILE, ErrnoSite::kCall, WSAEMFILE},
      {ENFILE, ErrnoSite::kCall, WSAEMFILE},
      {ENOBUFS, ErrnoSite::kCall, WSAENOBUFS},
      {ENOMEM, ErrnoSite::kCall, WSAENOBUFS},
      {EBADF, ErrnoSite::kCall, WSAENOTSOCK},
      {ENOTSOCK, ErrnoSite::kCall, WSAENOTSOCK},
      {EINVAL, ErrnoSite::kCall, WSAEINVAL},
      {ECONNABORTED, ErrnoSite::kCall, WSAECONNABORTED},
      {ENOTCONN, ErrnoSite::kCall, WSAENOTCONN},
      {ENETDOWN, ErrnoSite::kCall, WSAENETDOWN},
      {ENETUNREACH, ErrnoSite::kCall, WSAENETUNREACH},
      {EHOSTUNREACH, ErrnoSite::kCall, WSAEHOSTUNREACH},
      {EAGAIN, ErrnoSite::kCall, WSAEWOULDBLOCK},
      {EINPROGRESS, ErrnoSite::kCall, WSAEWOULDBLOCK},
      {EAGAIN, ErrnoSite::kAcceptAfterReady, WSAECONNRESET},
      {ECONNABORTED, ErrnoSite::kAcceptAfterReady, WSAECONNABORTED},
      {EINTR, ErrnoSite::kCall, WSAEINTR},
      {EPROTO, ErrnoSite::kCall, WSASYSCALLFAILURE},
      {0, ErrnoSite::kCall, WSASYSCALLFAILURE},
  };
  // The message leaves out the site, so a failing EAGAIN or ECONNABORTED row is told apart by its
  // expected code.
  for (const Row& r : rows) {
    EXPECT_EQ(WsaErrorFromErrno(r.err, r.site), r.wsa) << "errno " << r.err;
  }
  // The sweep takes in -1, 0 and numbers that name no errno, so the fallback is held to the lower
  // bound too, at both sites.
  for (int err = -1; err <= 4096; ++err) {
    EXPECT_GE(WsaErrorFromErrno(err), WSABASEERR) << "errno " << err;
    EXPECT_GE(WsaErrorFromErrno(err, ErrnoSite::kAcceptAfterReady), WSABASEERR) << "errno " << err;
  }
}

TEST(WsaErrorsTest, ResolverTable) {
  struct Row {
    int eai;
    int err;
    int wsa;
  };
  // The second number matters in the EAI_SYSTEM rows, where the errno decides: EMFILE gives
  // WSAEMFILE, and 0 gives WSASYSCALLFAILURE as in the errno table.
  const Row rows[] = {
      {EAI_NONAME, 0, WSAHOST_NOT_FOUND},
      {EAI_AGAIN, 0, WSATRY_AGAIN},
      {EAI_FAIL, 0, WSANO_RECOVERY},
      {EAI_NODATA, 0, WSANO_DATA},
      {EAI_MEMORY, 0, WSAENOBUFS},
      {EAI_SYSTEM, EMFILE, WSAEMFILE},
      {EAI_SYSTEM, 0, WSASYSCALLFAILURE},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(WsaErrorFromLookup(r.eai, r.err), r.wsa) << "EAI " << r.eai;
  }
  // The same number is passed as both arguments, so EAI_SYSTEM, negative in glibc, arrives with a
  // negative errno as well.
  for (int eai = -200; eai <= 10; ++eai) {
    EXPECT_GE(WsaErrorFromLookup(eai, eai), WSABASEERR) << "EAI " << eai;
  }
}

}  // namespace
