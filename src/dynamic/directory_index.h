// A folder's listing, for a folder URL that has no index file: a page of its visible files and
// folders, with the aliases, CGI aliases and user folders that hang directly below the URL, sent
// whole from here (head included), chunked on a kept-alive HTTP/1.1 connection and otherwise
// ended by the close, in pieces of MaxRateSize bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dynamic/index_rows.h"
#include "server/request.h"

namespace dynamic {

// `url` is the folder's URL, `folder` its path. 0 when the listing was sent; server::kNoListing
// when listings are off (or the URL names no folder): the caller goes on; 403 (not allowed here)
// or 500 (no page buffer) with the answer left in the request.
int indexOut(server::Request& r, const std::string& url, const std::string& folder);

// The rows of the aliases, CGI aliases and user folder that are children of the directory URL
// (its own name, one path step below it): how many candidates there are, and their rows, each
// child named by that step and dated by the folder it maps to (no row when it maps to nothing).
int CountVirtualEntries(std::string_view directoryUrl, const server::Request& r);
void AddVirtualEntries(std::string_view directoryUrl, const server::Request& r,
                       std::vector<IndexRow>& rows);

}  // namespace dynamic
