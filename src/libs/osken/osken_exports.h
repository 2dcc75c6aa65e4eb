// The C exports of libosken.so, declared with the types of osken_api.h (exports.cc checks that
// they match).
#pragma once

#include "libs/osken/osken_api.h"

#define OSKEN_EXPORT extern "C" __attribute__((visibility("default")))

OSKEN_EXPORT BYTE isDAV(const char* path);
OSKEN_EXPORT BYTE isDAVMethod(const char* method);
OSKEN_EXPORT int doDAV(osken::DavServer* server, const char* method, osken::DavRequest* request,
                       int slot);
OSKEN_EXPORT void setErrorLogFile(const char* errorLog, const char* commonLog,
                                  const char* traceLog);
