// The dynamic content's entry points, installed into the server's producer table
// (server/content_producers.h) by the program at its start: the program associations' lookups,
// cgiOut, the folders' listings, the pages with includes and their Connection line.
#pragma once

namespace dynamic {

void InstallProducers();

}  // namespace dynamic
