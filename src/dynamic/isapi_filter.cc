// The filter notifications of an ISAPI extension.
#include "dynamic/isapi_filter.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "dynamic/cgi_run.h"
#include "dynamic/isapi_call.h"
#include "platform/isapi/isapi_records.h"
#include "platform/win32/dynamic_library.h"
#include "platform/win32/win32_errors.h"
#include "server/http_window.h"
#include "server/request.h"

namespace dynamic {
namespace {


// The call behind a filter context (its ServerContext), open and locked; its run or null.
struct FilterCall {
  // Find takes the opaque number, not a pointer, so a context used after its call was closed
  // yields null here. Callers test only `call`, and may use its run for as long as the FilterCall
  // lives.
  explicit FilterCall(HTTP_FILTER_CONTEXT* context)
      : call(context == nullptr ? nullptr : IsapiCall::Find(context->ServerContext)) {
    if (call == nullptr) return;
    // Find returns before this lock is taken, so the call can be closed in between; that is why
    // the flag is read again once the lock is held.
    hold = std::unique_lock<std::mutex>(call->lock);
    if (call->closed) call.reset();
  }
  std::shared_ptr<IsapiCall> call;
  // Declared after `call` so that it is destroyed first: the mutex lies inside the call and must
  // be unlocked before this reference to it goes.
  std::unique_lock<std::mutex> hold;
};

// Takes the call's lock itself, and std::mutex is not recursive, so a callback must not hold a
// FilterCall of its own when it calls this.
void Trace(HTTP_FILTER_CONTEXT* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void Trace(HTTP_FILTER_CONTEXT* context, const char* format, ...) {
  FilterCall open(context);
  if (open.call == nullptr || !open.call->run->r.settings.LogISAPI) return;
  // A longer message is cut to 4095 characters and the zero.
  char line[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  open.call->run->r.window.WriteIsapiLog(line);
}

// A filter may pass a null name or value, which must not reach a %s.
const char* Text(const char* text) { return text == nullptr ? "" : text; }

BOOL SFGetServerVariable(HTTP_FILTER_CONTEXT* context, LPSTR name, LPVOID buffer, LPDWORD size) {
  std::optional<std::string> value;
  {
    // The inner scope ends the lock before Trace takes it again; the value is a copy, so it can be
    // used after that.
    FilterCall open(context);
    if (open.call == nullptr || name == nullptr) return FALSE;
    value = open.call->variables.Get(name);
  }
  // The two 1024-character limits keep a long name from pushing the value out of Trace's 4096-byte
  // line.
  Trace(context, "SFGetServerVariable(%.1024s) called, returns %.1024s", name,
        value ? value->c_str() : "(false)");
  // A value "abc" needs 4 bytes: with *size at 3 the filter gets FALSE and 4 in *size, and can ask
  // again.
  return HandOutVariable(value, buffer, size);
}

BOOL SFServerSupportFunction(HTTP_FILTER_CONTEXT* context, DWORD request, PVOID, ULONG_PTR,
                             ULONG_PTR) {
  const char* name = request == SF_REQ_SEND_RESPONSE_HEADER    ? "SF_REQ_SEND_RESPONSE_HEADER"
                     : request == SF_REQ_ADD_HEADERS_ON_DENIAL ? "SF_REQ_ADD_HEADERS_ON_DENIAL"
                                                               : nullptr;
  if (name != nullptr) {
    Trace(context, "SFServerSupportFunction(%s) called", name);
  } else {
    Trace(context, "SFServerSupportFunction(%d) called", static_cast<int>(request));
  }
  // Opened only after Trace has released the lock. The call may have closed meanwhile, so it is
  // looked up and tested anew.
  FilterCall open(context);
  if (open.call == nullptr) return FALSE;
  if (name != nullptr) {
    open.call->run->LogError("ISAPI: SFServerSupportFunction(%s) not supported.\r\n", name);
  } else {
    open.call->run->LogError("ISAPI: SFServerSupportFunction(HSE_*, %d) not supported.\r\n",
                             static_cast<int>(request));
  }
  return FALSE;
}

// The context's entries with no service here: traced, and FALSE or null.
BOOL AddResponseHeaders(HTTP_FILTER_CONTEXT* context, LPSTR, DWORD) {
  Trace(context, "AddResponseHeaders called");
  return FALSE;
}
BOOL FilterWriteClient(HTTP_FILTER_CONTEXT* context, LPVOID, LPDWORD, DWORD) {
  Trace(context, "WriteClient called");
  return FALSE;
}
void* AllocMem(HTTP_FILTER_CONTEXT* context, DWORD, DWORD) {
  Trace(context, "AllocMem called");
  return nullptr;
}

BOOL GetHeader(HTTP_FILTER_CONTEXT* context, LPSTR name, LPVOID, LPDWORD) {
  Trace(context, "GetHeader(%s) called", Text(name));
  return TRUE;
}
BOOL SetHeader(HTTP_FILTER_CONTEXT* context, LPSTR name, LPSTR value) {
  Trace(context, "SetHeader(%s: %s) called", Text(name), Text(value));
  return TRUE;
}
BOOL AddHeader(HTTP_FILTER_CONTEXT* context, LPSTR name, LPSTR value) {
  Trace(context, "AddHeader(%s: %s) called", Text(name), Text(value));
  return TRUE;
}

// A variable of the call into a 257-byte buffer ("" when unset or too long).
void FillUserBuffer(IsapiCall& call, const char* name, char (&buffer)[SF_MAX_FILTER_DESC_LEN]) {
  // Held only for this copy: the filter is entered later with the lock free, as its callbacks need
  // it.
  std::lock_guard<std::mutex> hold(call.lock);
  const std::string value = call.variables.Get(name).value_or("");
  buffer[0] = '\0';
  // 256 characters still fit with their zero; from 257 on the buffer stays "", never a cut value.
  if (value.size() < sizeof buffer) value.copy(buffer, value.size()), buffer[value.size()] = '\0';
}

}  // namespace

// The call must already be registered, and its lock must not be held by the caller: the filter
// runs on this thread and its callbacks find and lock the call.
int NotifyIsapiFilter(HMODULE library, IsapiCall& call) {
  const auto version = win32::GetProcAddressAs<PFN_GETFILTERVERSION>(library, "GetFilterVersion");
  // An extension that exports no filter entry is the ordinary case, so nothing is logged.
  if (version == nullptr) return 0;
  const auto proc = win32::GetProcAddressAs<PFN_HTTPFILTERPROC>(library, "HttpFilterProc");
  CgiRun& run = *call.run;
  if (proc == nullptr) {
    run.LogError("GetProcAddress(%s) failed with errorcode = %d\r\n", "HttpFilterProc",
                 static_cast<int>(GetLastError()));
    return -1;
  }
  HTTP_FILTER_VERSION filter{};
  filter.dwServerFilterVersion = HTTP_FILTER_REVISION;
  // The filter sets dwFlags in this call, and those flags alone choose the notifications below.
  if (!version(&filter)) {
    run.LogError("%s failed\r\n", "GetFilterVersion");
    return -2;
  }
  // The call goes in ServerContext; pFilterContext is the filter's own to use.
  HTTP_FILTER_CONTEXT context{};
  context.cbSize = sizeof context;
  context.Revision = HTTP_FILTER_REVISION;
  context.ServerContext = call.handle();
  context.GetServerVariable = SFGetServerVariable;
  context.AddResponseHeaders = AddResponseHeaders;
  context.WriteClient = FilterWriteClient;
  context.AllocMem = AllocMem;
  context.ServerSupportFunction = SFServerSupportFunction;
  if (filter.dwFlags & SF_NOTIFY_PREPROC_HEADERS) {
    HTTP_FILTER_PREPROC_HEADERS headers{};
    headers.GetHeader = GetHeader;
    headers.SetHeader = SetHeader;
    headers.AddHeader = AddHeader;
    proc(&context, SF_NOTIFY_PREPROC_HEADERS, &headers);
  }
  // Tested apart from the headers flag, so a filter may get both, headers first. Both share one
  // context, so what it keeps in pFilterContext during the first is there in the second.
  if (filter.dwFlags & SF_NOTIFY_AUTHENTICATION) {
    char user[SF_MAX_FILTER_DESC_LEN];
    char password[SF_MAX_FILTER_DESC_LEN];
    FillUserBuffer(call, "AUTH_USER", user);
    FillUserBuffer(call, "AUTH_PASSWORD", password);
    HTTP_FILTER_AUTHENT authent{};
    authent.pszUser = user;
    // The size of the whole buffer, zero included, not the length of the name in it.
    authent.cbUserBuff = sizeof user;
    authent.pszPassword = password;
    authent.cbPasswordBuff = sizeof password;
    proc(&context, SF_NOTIFY_AUTHENTICATION, &authent);
  }
  return 0;
}

}  // namespace dynamic
