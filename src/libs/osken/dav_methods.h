// The WebDAV methods the library answers. Each returns doDAV's result: 0 when it has answered,
// else the status of the answer the server sends. Every writing method needs the request's write
// authorisation (403), honours the If header and the locks (400, 412, 423), and writes nothing
// that a symbolic link leads out of the tree (403).
#pragma once

#include "libs/osken/dav_exchange.h"

namespace osken {

// The properties of a file or folder (Depth 0) and of a folder's entries (Depth 1): 207.
int Propfind(Exchange& x);
// Sets and removes dead properties: 207.
int Proppatch(Exchange& x);
// A new folder: 201; 405 when the name exists, 409 without its parent folder.
int Mkcol(Exchange& x);
// A copy at the Destination, or the resource moved there: 201 new, 204 replaced; 412 when
// Overwrite is F and it exists.
int CopyOrMove(Exchange& x, bool move);
// The body as the file: 201 new, 204 replaced.
int Put(Exchange& x);
// Removes a file or a folder with everything in it: 204, or 207 naming the members that stay.
int Delete(Exchange& x);
int Lock(Exchange& x);
int Unlock(Exchange& x);

}  // namespace osken
