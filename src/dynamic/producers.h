// The dynamic content's entry points, installed into the server's producer table
// (server/content_producers.h) by the program at its start: the folders' listings and the pages with includes.
#pragma once

namespace dynamic {

void InstallProducers();

}  // namespace dynamic
