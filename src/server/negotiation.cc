// Content negotiation over the candidate files of a request. Scores are 32-bit floats, as the
// weights of the header entries are, so that equal scores stay equal and the earlier file (in
// the sorted listing) wins a tie.
#include "server/negotiation.h"

#include <algorithm>
#include <cstddef>
#include <shared_mutex>

#include "platform/win32/find_file.h"
#include "server/ansi_scan.h"
#include "server/client_connection.h"
#include "shell/settings.h"

namespace server {
namespace {

// Rows of a table that are really there: the count, but never beyond the arrays.
std::size_t RowsOf(DWORD count, const std::vector<std::string>& names,
                   const std::vector<std::string>& extensions) {
  return std::min<std::size_t>({count, names.size(), extensions.size()});
}

// The token of a row: its name without the mark character.
std::string_view RowToken(const std::vector<std::string>& names, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= names.size() || names[row].empty()) return {};
  return std::string_view(names[row]).substr(1);
}

bool IsDefaultRow(const std::vector<std::string>& names, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < names.size() && !names[row].empty() &&
         names[row][0] == '*';
}

// Whether `extension` stands in an extension list as a whole entry (entries are separated by
// blanks and commas).
bool ListsExtension(std::string_view list, std::string_view extension) {
  auto isSeparator = [](char c) { return c == ' ' || c == ','; };
  for (std::size_t at = list.find(extension); at != std::string_view::npos;
       at = list.find(extension, at + 1)) {
    std::size_t end = at + extension.size();
    if ((at == 0 || isSeparator(list[at - 1])) && (end == list.size() || isSeparator(list[end]))) {
      return true;
    }
  }
  return false;
}

// The first row whose extension list holds `extension`; -1 when none does.
int FirstRowListing(std::size_t rows, const std::vector<std::string>& extensions,
                    std::string_view extension) {
  for (std::size_t i = 0; i < rows; ++i) {
    if (ListsExtension(extensions[i], extension)) return static_cast<int>(i);
  }
  return -1;
}

// A ";q=" value: digits with an optional fraction, what follows them ignored (nothing gives 0).
double ParseQuality(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
      value += (text[i] - '0') * scale;
    }
  }
  return negative ? -value : value;
}

std::string_view BeforeSlash(std::string_view text) { return text.substr(0, text.find('/')); }

// Whether the URL's folder (up to and including its last '/') lies under a paths row in use.
// Only the in-use bit decides; the other bits belong to the option page.
bool FolderNegotiated(const shell::Settings& s, std::string_view folder) {
  std::size_t rows = std::min<std::size_t>(
      {s.NegotiationPathCount, s.NegotiationPaths.size(), s.NegotiationPathFlags.size()});
  for (std::size_t i = 0; i < rows; ++i) {
    if ((s.NegotiationPathFlags[i] & 1) != 0 &&
        folder.substr(0, s.NegotiationPaths[i].size()) == s.NegotiationPaths[i]) {
      return true;
    }
  }
  return false;
}

// The names of the file itself (when it exists) and of every "<file>.<more>" beside it, folders
// left out, in the listing's (sorted) order.
std::vector<std::string> CandidateFiles(const std::string& filePath) {
  std::vector<std::string> names;
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile((filePath + ".*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(data.cFileName);
  } while (FindNextFile(find, &data));
  FindClose(find);
  return names;
}

}  // namespace

void NegotiateVariant(ClientConnection& conn, std::string& url, const std::string& filePath) {
  const shell::Settings& s = conn.settings();
  // The Content Negotiation page replaces the tables between a stop and a start, under ListLock:
  // a connection thread that outlived the stop's bounded wait reads them whole.
  std::shared_lock<std::shared_mutex> tables(s.ListLock);
  conn.negotiation.NegotiatedUrl = url;
  if (url.empty() || url.back() == '/') return;
  std::size_t slash = url.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : url.substr(0, slash + 1);
  if (!FolderNegotiated(s, folder)) return;
  // A '*' in the requested name would make the listing a wildcard search, handing out files
  // the client never named.
  std::size_t fileSlash = filePath.rfind('/');
  std::string_view fileName =
      std::string_view(filePath).substr(fileSlash == std::string::npos ? 0 : fileSlash + 1);
  if (fileName.empty() || fileName.find('*') != std::string_view::npos) return;
  const std::vector<std::string> candidates = CandidateFiles(filePath);
  if (candidates.size() < 2) return;

  float best = 0;
  const std::string* bestName = nullptr;
  for (const std::string& name : candidates) {
    VaryValue candidate;
    float score = ScoreVariant(conn, url, name, candidate);
    if (score > best) {
      best = score;
      bestName = &name;
      conn.negotiation.Variant.CopyFrom(candidate);
    }
  }
  if (bestName != nullptr) url = folder + *bestName;

  if ((conn.negotiation.VaryKinds & VaryValue::kType) == 0) {
    std::string_view requested = conn.negotiation.NegotiatedUrl;
    requested.remove_prefix(slash == std::string::npos ? 0 : slash + 1);
    std::size_t dot = requested.rfind('.');
    int row = 0;
    if (dot != std::string_view::npos &&
        FindNegotiationExtension(s, requested.substr(dot + 1), &row) == VaryValue::kType) {
      conn.negotiation.Variant.Type.assign(RowToken(s.TypeNames, row));
    }
  }
  FillDefaults(conn.negotiation.Variant, s);
}

float ScoreVariant(ClientConnection& conn, std::string_view url, std::string_view fileName,
                   VaryValue& candidate) {
  std::size_t slash = url.rfind('/');
  std::size_t baseLength = slash == std::string_view::npos ? url.size() : url.size() - slash - 1;
  const std::string name = std::string(fileName) + ".";
  float score = 1.0f;
  int extensions = 0;
  for (std::size_t at = baseLength; at < name.size();) {
    std::size_t dot = name.find('.', at);
    if (dot > at) {
      score *= ScoreExtension(conn, std::string_view(name).substr(at, dot - at), candidate);
      ++extensions;
    }
    at = dot + 1;
  }
  // The more dimensions a variant names, the more its score is worth.
  switch (extensions) {
    case 0:
      return score * 0.000001f;
    case 1:
      return score * 0.0001f;
    case 2:
      return score * 0.01f;
    default:
      return score;
  }
}

float ScoreExtension(ClientConnection& conn, std::string_view extension, VaryValue& candidate) {
  const shell::Settings& s = conn.settings();
  int row = 0;
  DWORD kind = FindNegotiationExtension(s, extension, &row);
  conn.negotiation.VaryKinds |= static_cast<int>(kind);
  float score = 0;
  const std::vector<std::string>* names = nullptr;
  switch (kind) {
    case VaryValue::kLanguage:
      names = &s.LangNames;
      score = ScoreAgainstHeader(conn.negotiation.AcceptLanguageCount,
                                 conn.negotiation.AcceptLanguageText, row, *names,
                                 conn.negotiation.AcceptLanguageList, AcceptHeaderKind::kPlain);
      break;
    case VaryValue::kType:
      names = &s.TypeNames;
      score =
          ScoreAgainstHeader(conn.negotiation.AcceptCount, conn.negotiation.AcceptText, row, *names,
                             conn.negotiation.AcceptList, AcceptHeaderKind::kMediaTypes);
      break;
    case VaryValue::kEncoding:
      names = &s.EncodingNames;
      score = ScoreAgainstHeader(conn.negotiation.AcceptEncodingCount,
                                 conn.negotiation.AcceptEncodingText, row, *names,
                                 conn.negotiation.AcceptEncodingList, AcceptHeaderKind::kPlain);
      break;
    default:
      return 0;  // an extension no table knows: such a variant never wins
  }
  candidate.Set(kind, static_cast<DWORD>(conn.negotiation.VaryKinds), RowToken(*names, row));
  return score;
}

float ScoreAgainstHeader(int& count, std::string_view headerText, int row,
                         const std::vector<std::string>& tableNames,
                         std::vector<AcceptValue>& entries, AcceptHeaderKind kind) {
  if (count == 0) {
    int found = ParseAcceptHeader(headerText, entries);
    count = found > 0 ? found : -1;
  }
  if (count < 0 || entries.empty()) return IsDefaultRow(tableNames, row) ? 1.0f : 0.01f;

  const AnsiScan scan;
  const std::string token = scan.LowerAscii(RowToken(tableNames, row));
  const bool mediaTypes = kind == AcceptHeaderKind::kMediaTypes;
  float score = 1.0f;
  bool matched = false;
  for (const AcceptValue& entry : entries) {
    const std::string text = scan.LowerAscii(entry.Token);
    if (text == token || text == "*" || (mediaTypes && text.find("*/*") != std::string::npos)) {
      score *= entry.Weight;
      matched = true;
      break;
    }
    // "text/*" applies to every text type, and a later entry may still apply as well.
    if (mediaTypes && text.find("/*") != std::string::npos &&
        BeforeSlash(text) == BeforeSlash(token)) {
      score *= entry.Weight;
      matched = true;
    }
  }
  return matched ? score : 0.0f;
}

int ParseAcceptHeader(std::string_view text, std::vector<AcceptValue>& entries) {
  entries.clear();
  std::size_t at = 0;
  for (int k = 0; at < text.size(); ++k) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::size_t tokenEnd = std::min(text.find_first_of(",;", at), text.size());
    std::size_t entryEnd = std::min(text.find(',', tokenEnd), text.size());
    double quality = 1.0;
    if (tokenEnd < text.size() && text[tokenEnd] == ';') {
      std::size_t q = text.find('q', tokenEnd);
      std::size_t equals = q < entryEnd ? text.find('=', q) : std::string_view::npos;
      if (equals < entryEnd) quality = ParseQuality(text.substr(equals + 1, entryEnd - equals - 1));
    }
    float weight = static_cast<float>(quality - 0.01 * (k + 1));
    // q=0 refuses the entry; a negative weight would turn two refusals into an acceptance.
    if (!(weight > 0)) weight = 0;
    if (tokenEnd > at) entries.push_back({std::string(text.substr(at, tokenEnd - at)), weight});
    at = entryEnd + 1;
  }
  return static_cast<int>(entries.size());
}

DWORD FindNegotiationExtension(const shell::Settings& s, std::string_view extension, int* row) {
  *row = 0;
  if (extension.empty()) return 0;
  int found = FirstRowListing(RowsOf(s.LangCount, s.LangNames, s.LangExtensions), s.LangExtensions,
                              extension);
  if (found >= 0) {
    *row = found;
    return VaryValue::kLanguage;
  }
  found = FirstRowListing(RowsOf(s.EncodingCount, s.EncodingNames, s.EncodingExtensions),
                          s.EncodingExtensions, extension);
  if (found >= 0) {
    *row = found;
    return VaryValue::kEncoding;
  }
  // Of the types, the last row that lists the extension wins.
  std::size_t types = RowsOf(s.TypeCount, s.TypeNames, s.TypeExtensions);
  for (std::size_t i = types; i-- > 0;) {
    if (ListsExtension(s.TypeExtensions[i], extension)) {
      *row = static_cast<int>(i);
      return VaryValue::kType;
    }
  }
  return 0;
}

void FillDefaults(VaryValue& variant, const shell::Settings& s) {
  auto defaultToken = [](DWORD count, const std::vector<std::string>& names,
                         const std::vector<std::string>& extensions) -> std::string_view {
    std::size_t rows = RowsOf(count, names, extensions);
    for (std::size_t i = 0; i < rows; ++i) {
      if (IsDefaultRow(names, static_cast<int>(i))) return RowToken(names, static_cast<int>(i));
    }
    return {};
  };
  if (variant.Language.empty()) {
    variant.Language.assign(defaultToken(s.LangCount, s.LangNames, s.LangExtensions));
  }
  if (variant.Type.empty()) {
    variant.Type.assign(defaultToken(s.TypeCount, s.TypeNames, s.TypeExtensions));
  }
  if (variant.Encoding.empty()) {
    variant.Encoding.assign(defaultToken(s.EncodingCount, s.EncodingNames, s.EncodingExtensions));
  }
}

}  // namespace server
