// Content negotiation: picking, among the files named after a requested file with further
// extensions (index.html.ja, index.html.en.gz, ...), the one that best fits the request's Accept,
// Accept-Language and Accept-Encoding headers. Each extension names a language, a type or an
// encoding through the settings' negotiation tables and is scored against the matching header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"
#include "server/negotiation_values.h"

namespace shell {
struct Settings;
}

namespace server {

class ClientConnection;

// Negotiates the variant of `url` (whose file is `filePath`, both in the ANSI code page): when at
// least two candidate files exist (the file itself and every "<file>.<more>"), the URL's folder
// is covered by a paths row in use, and some candidate scores above 0, the URL's last segment
// becomes the best candidate's name. Always sets conn.negotiation.NegotiatedUrl to the URL before
// negotiation; once candidates are scored, VaryKinds collects the dimensions seen and Variant
// describes the winner, its missing dimensions filled from the tables' default rows. A URL
// ending in '/' is not negotiated. Folders never count as candidates.
void NegotiateVariant(ClientConnection& conn, std::string& url, const std::string& filePath);

// The score of one candidate file: the product of its extensions' scores (the extensions are the
// dot-separated pieces of `fileName` beyond the length of the URL's last segment), times 1e-6
// for none, 1e-4 for one, 1e-2 for two and 1 for three or more, so that a variant naming more
// dimensions wins over one naming fewer. `candidate` receives the tokens of its extensions.
float ScoreVariant(ClientConnection& conn, std::string_view url, std::string_view fileName,
                   VaryValue& candidate);

// The score of one extension against the header of its kind (0 for an extension in no table);
// adds its kind to conn.negotiation.VaryKinds and stores its row's token in `candidate`.
float ScoreExtension(ClientConnection& conn, std::string_view extension, VaryValue& candidate);

// Which header a score is taken against: Accept (media types, where "type/*" and "*/*" match
// too), or Accept-Language or Accept-Encoding.
enum class AcceptHeaderKind { kMediaTypes, kPlain };

// The score of row `row` of a table (`tableNames`: each a mark '*' or ' ' and a token) against a
// header. The header's entries are parsed into `entries` on first use: `count` is 0 until then,
// and -1 after a parse that found none, so that a header is parsed at most once per request.
// Without entries the table's default row ('*') scores 1 and every other row 0.01; with entries
// the weights of the entries that match are multiplied, and a header that names the row nowhere
// gives 0.
float ScoreAgainstHeader(int& count, std::string_view headerText, int row,
                         const std::vector<std::string>& tableNames,
                         std::vector<AcceptValue>& entries, AcceptHeaderKind kind);

// Splits a header into its weighted entries and returns their number. The entry at position k
// (from 0) weighs q - 0.01 * (k + 1), q being its ";q=" value or 1, so that of entries of equal
// quality the earlier wins; a weight below 0 (q=0: a refusal) counts as 0. Empty entries keep
// their position but are not stored.
int ParseAcceptHeader(std::string_view text, std::vector<AcceptValue>& entries);

// The kind of an extension (VaryValue::kLanguage, kEncoding or kType) and its row in that table
// (*row), for an extension that stands whole in a row's extension list (entries separated by
// commas and blanks). The language table is searched first, then the encoding table (the first
// matching row wins in both), then the type table (the last matching row wins). 0 and row 0 for
// an extension in no table.
DWORD FindNegotiationExtension(const shell::Settings& settings, std::string_view extension,
                               int* row);

// Each of the variant's language, type and encoding that is still empty becomes the token of the
// first row of its table marked '*' (left empty when the table has none).
void FillDefaults(VaryValue& variant, const shell::Settings& settings);

}  // namespace server
