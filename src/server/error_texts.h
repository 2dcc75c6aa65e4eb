// The messages of the answers that are not documents, each in English and Japanese: the refusals
// of the request handler and the proxy gate, the answers of PUT, DELETE and MOVE, and the pages
// of redirects. A page is made of a message and a detail.
#pragma once

#include "shell/local_text.h"

namespace server::texts {

using shell::LocalText;

extern const LocalText kInvalidRequest;
extern const LocalText kHeaderNotTerminated;  // detail
extern const LocalText kNoHostHeader;         // detail
extern const LocalText kInvalidPath;
extern const LocalText kDeviceName;
extern const LocalText kAuthorizationRequired;
extern const LocalText kWrongCredentials;     // detail
extern const LocalText kAccessNotAllowed;
extern const LocalText kPathHasDotDot;
extern const LocalText kProtocolNotPassed;
extern const LocalText kCannotRespond;
extern const LocalText kProxyHttpForbidden;
extern const LocalText kProxyFtpForbidden;
extern const LocalText kProxyCannotRespond;
extern const LocalText kNotFound;
extern const LocalText kCacheOnlyNotFound;
extern const LocalText kCacheOnlyNotFoundDetail;  // detail
extern const LocalText kPutForbidden;
extern const LocalText kDeleteForbidden;
extern const LocalText kMoveForbidden;
extern const LocalText kWriteProtected;
extern const LocalText kDeleteFailed;
extern const LocalText kMoveFailed;
extern const LocalText kPreconditionFailed;   // detail: "(If-Unmodified-Since)" or "(If-Match)"
extern const LocalText kProxyNoDns;
extern const LocalText kProxyNoConnection;
extern const LocalText kProxyConnectFailed;
extern const LocalText kProxyMethodNotImplemented;
extern const LocalText kCouldNotPost;         // the URL follows as the detail
extern const LocalText kNotApplyToResource;   // detail after the method
extern const LocalText kMethodNotImplemented; // detail after the method
extern const LocalText kServerBusy;
extern const LocalText kCreatedModified;
extern const LocalText kDeleted;
extern const LocalText kMoved;
extern const LocalText kDavError;
// A redirect's page: kRedirectStart, "<A HREF=\"", the target, kRedirectEnd; detail kRedirectDetail.
extern const LocalText kRedirectStart;
extern const LocalText kRedirectEnd;
extern const LocalText kRedirectDetail;

// The details of 412, the same in both languages.
inline constexpr const char* kIfUnmodifiedSinceDetail = "(If-Unmodified-Since)";
inline constexpr const char* kIfMatchDetail = "(If-Match)";

}  // namespace server::texts
