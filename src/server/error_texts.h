// The messages of the answers that are not documents, each in English and Japanese: the refusals
// of the request handler and the proxy gate, the answers of PUT, DELETE and MOVE, and the pages
// of redirects. A page is made of a message and a detail. The Japanese ones go to clients in code
// page 932 on every system.
#pragma once

#include "shell/local_text.h"

namespace server::texts {

using shell::WireText;

extern const WireText kInvalidRequest;
extern const WireText kHeaderNotTerminated;  // detail
extern const WireText kNoHostHeader;         // detail
extern const WireText kInvalidPath;
extern const WireText kDeviceName;
extern const WireText kAuthorizationRequired;
extern const WireText kWrongCredentials;     // detail
extern const WireText kAccessNotAllowed;
extern const WireText kPathHasDotDot;
extern const WireText kProtocolNotPassed;
extern const WireText kCannotRespond;
extern const WireText kProxyHttpForbidden;
extern const WireText kProxyFtpForbidden;
extern const WireText kProxyCannotRespond;
extern const WireText kNotFound;
extern const WireText kCacheOnlyNotFound;
extern const WireText kCacheOnlyNotFoundDetail;  // detail
extern const WireText kPutForbidden;
extern const WireText kDeleteForbidden;
extern const WireText kMoveForbidden;
extern const WireText kWriteProtected;
extern const WireText kDeleteFailed;
extern const WireText kMoveFailed;
extern const WireText kPreconditionFailed;   // detail: "(If-Unmodified-Since)" or "(If-Match)"
extern const WireText kProxyNoDns;
extern const WireText kProxyNoConnection;
extern const WireText kProxyConnectFailed;
extern const WireText kProxyMethodNotImplemented;
extern const WireText kCouldNotPost;         // the URL follows as the detail
extern const WireText kNotApplyToResource;   // detail after the method
extern const WireText kMethodNotImplemented; // detail after the method
extern const WireText kServerBusy;
extern const WireText kCreatedModified;
extern const WireText kDeleted;
extern const WireText kMoved;
extern const WireText kDavError;
// A redirect's page: kRedirectStart, "<A HREF=\"", the target, kRedirectEnd; detail kRedirectDetail.
extern const WireText kRedirectStart;
extern const WireText kRedirectEnd;
extern const WireText kRedirectDetail;

// The details of 412, the same in both languages.
inline constexpr const char* kIfUnmodifiedSinceDetail = "(If-Unmodified-Since)";
inline constexpr const char* kIfMatchDetail = "(If-Match)";

}  // namespace server::texts
