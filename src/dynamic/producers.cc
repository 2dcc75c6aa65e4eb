// Installs the dynamic content into the server.
#include "dynamic/producers.h"

#include "dynamic/directory_index.h"
#include "server/content_producers.h"

namespace dynamic {

void InstallProducers() {
  server::ContentProducers& p = server::Producers();
  p.indexOut = indexOut;
}

}  // namespace dynamic
