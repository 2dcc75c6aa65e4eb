// Installs the dynamic content into the server.
#include "dynamic/producers.h"

#include "dynamic/directory_index.h"
#include "dynamic/ssi_directives.h"
#include "dynamic/ssi_page.h"
#include "server/content_producers.h"

namespace dynamic {

void InstallProducers() {
  server::ContentProducers& p = server::Producers();
  p.indexOut = indexOut;
  p.ssiOut = ssiOut;
  p.HasSSIDirective = HasSSIDirective;
  p.IsRootIndex = IsRootIndex;
}

}  // namespace dynamic
