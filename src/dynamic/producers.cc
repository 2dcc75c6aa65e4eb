// Installs the dynamic content into the server.
#include "dynamic/producers.h"

#include "dynamic/cgi_dispatcher.h"
#include "dynamic/cgi_output.h"
#include "dynamic/directory_index.h"
#include "dynamic/prog_associations.h"
#include "dynamic/ssi_directives.h"
#include "dynamic/ssi_page.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/request.h"

namespace dynamic {

// Fills the table that server::Producers() hands out by reference, putting in matching functions
// as they are and wrapping in lambdas those that take the settings or the connection instead of a
// whole Request.
void InstallProducers() {
  server::ContentProducers& p = server::Producers();
  p.CheckProgExecutable = CheckProgExecutable;
  p.IsProgExtension = [](const server::Request& r, std::string_view extension) {
    return IsProgExtension(r.settings, extension);
  };
  // ProgIndex is written only on a hit; after a miss it keeps its earlier value, so the returned
  // bool decides.
  p.FindProgIndex = [](server::Request& r, std::string_view extension) {
    const std::optional<int> row = FindProgIndex(r.settings, extension);
    if (row) r.conn.dynamic.ProgIndex = *row;
    return row.has_value();
  };
  p.cgiOut = cgiOut;
  p.AddConnectionHeader = [](server::Request& r) { AddConnectionHeader(r.conn, r.header); };
  p.indexOut = indexOut;
  p.ssiOut = ssiOut;
  p.HasSSIDirective = HasSSIDirective;
  p.IsRootIndex = IsRootIndex;
}

}  // namespace dynamic
