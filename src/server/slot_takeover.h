// The slot of a connection that only waits, for a new connection when every slot is taken: a
// client that holds its header block back (or leaves its kept-alive connection idle) must not
// keep every other client out until the table is rebuilt.
#pragma once

namespace server {

class httpWindow;

// With every slot taken: lets go of the connection that has waited longest for its header block
// (Timing().takeoverHeaderMs at least), else of the one idle longest in its keep-alive wait. Its
// socket is shut down and its thread closes it and frees the slot; the error log gets a line
// that names the address let go. True when a connection was let go, or one let go less than a
// second ago has not freed its slot yet (a slot is about to be free); false when every connection
// serves a request or has only just begun one. Takes SlotLock.
bool LetGoOfWaitingConnection(httpWindow& window);

}  // namespace server
