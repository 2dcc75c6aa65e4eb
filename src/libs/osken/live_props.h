// The live properties of a file or folder, which the library computes and no client sets:
// creationdate, displayname, getcontentlength, getcontenttype, getetag, getlastmodified,
// resourcetype, supportedlock and lockdiscovery. The entity tag and the content type are the ones
// a GET of the file gets from the server.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "libs/osken/dav_exchange.h"
#include "platform/win32/os_files.h"

namespace osken {

// By local name (all in the namespace "DAV:"): the property's element as XML.
using LiveProperties = std::vector<std::pair<std::string, std::string>>;

LiveProperties LivePropertiesOf(Exchange& x, const std::string& href, const std::string& path,
                                const win32::os::FileStatus& st);
// Whether a client may not set or remove the property (a live one): PROPPATCH gets 403 for it.
bool IsLiveProperty(const std::string& ns, const std::string& name);

}  // namespace osken
