// The WebDAV methods the library answers. Each returns doDAV's result: 0 when it has answered,
// else the status of the answer the server sends.
#pragma once

#include "libs/osken/dav_exchange.h"

namespace osken {

// The properties of a file or folder (Depth 0) and of a folder's entries (Depth 1): 207.
int Propfind(Exchange& x);
// A new folder: 201; 405 when the name exists, 409 without its parent folder.
int Mkcol(Exchange& x);
// A copy at the Destination: 201 new, 204 replaced; 412 when Overwrite is F and it exists.
int Copy(Exchange& x);

}  // namespace osken
