// The forwarding proxy's entry points, installed into the server's producer table
// (server/content_producers.h) by the program at its start.
#pragma once

namespace proxy {

void InstallProducers();

}  // namespace proxy
