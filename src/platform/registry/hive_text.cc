// Parser and writer of the store's text form (see hive_text.h for the layout).
#include "platform/registry/hive_text.h"

#include <cstdint>
#include <unordered_map>

#include "text/ascii.h"

namespace registry {

// Converts a hive to line-based text and back. Writing walks the tree depth first, emitting a
// section line for each key below the root and one line per value, with escapes that keep any byte
// from breaking a line. Reading goes line by line: a section line selects the current key,
// creating it if needed, and value lines are read by a LineReader and appended to that key.
// Repeated values are settled in one pass after the last line, and the first line that is not
// understood ends the parse with its number and reason.
const char kHiveHeader[] =
    "; Vondrel registry store, HKEY_LOCAL_MACHINE. Bytes other than printable ASCII are escaped.";

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned char c) {
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0xF];
}

// ---- writing ---------------------------------------------------------------------------------

bool PlainInQuotes(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }

// Copies runs of plain bytes whole and escapes the byte that ends each run. The bytes a"b followed
// by a newline come out as "a\"b\x0a", so a value always stays on one line.
void AppendQuoted(std::string& out, std::string_view bytes) {
  out += '"';
  size_t i = 0;
  while (i < bytes.size()) {
    size_t plain = i;
    while (plain < bytes.size() && PlainInQuotes(static_cast<unsigned char>(bytes[plain]))) ++plain;
    out.append(bytes.data() + i, plain - i);  // runs of plain text in one piece
    if (plain == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[plain]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      AppendHexByte(out, c);
    }
    i = plain + 1;
  }
  out += '"';
}

// Escapes '%' as well as '\', since the reader takes each '%' as the start of an escape: the name
// 50% is written 50%25. A ']' stands as is, because the reader looks only at the line's last
// character for the closing bracket.
void AppendKeyName(std::string& out, std::string_view name) {
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || c == '%' || c == '\\') {
      out += '%';
      out += ascii::kUpperHexDigits[c >> 4];
      out += ascii::kUpperHexDigits[c & 0xF];
    } else {
      out += ch;
    }
  }
}

void AppendHexList(std::string& out, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    AppendHexByte(out, static_cast<unsigned char>(bytes[i]));
  }
}

void AppendValue(std::string& out, const Value& v) {
  // The key's own value is written as a bare @, which keeps it apart from quoted names.
  if (v.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, v.name);
  }
  out += '=';
  if (v.type == REG_SZ) {
    out += "sz:";
    AppendQuoted(out, v.data);
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t n = 0;
    // The stored bytes are little-endian, so they are gathered from the last to the first: 32 00
    // 00 00 gives n = 0x32, printed as 00000032.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.data[i]);
    out += "dword:";
    for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(n >> shift) & 0xF];
  } else if (v.type == REG_BINARY) {
    out += "hex:";
    AppendHexList(out, v.data);
  } else {
    out += "hex(";
    bool any = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
      const unsigned d = (v.type >> shift) & 0xF;
      // Drops leading zeros but keeps the last digit, so kind 2 is hex(2) and kind 0 is hex(0)
      // rather than empty parentheses.
      if (d != 0 || any || shift == 0) {
        out += kHexDigits[d];
        any = true;
      }
    }
    out += "):";
    AppendHexList(out, v.data);
  }
  out += '\n';
}

// pathText holds the full escaped path of key and is one buffer shared by the whole recursion. For
// the root there is no section line, and its subkeys start the path without a '\'.
void AppendKeys(std::string& out, const Key& key, std::string& pathText, bool isRoot) {
  if (!isRoot) {
    out += "\n[";
    out += pathText;
    out += "]\n";
    for (const Value& v : key.values) AppendValue(out, v);
  }
  for (const Key& sub : key.subkeys) {
    const size_t mark = pathText.size();
    if (!isRoot) pathText += '\\';
    AppendKeyName(pathText, sub.name);
    AppendKeys(out, sub, pathText, false);
    // Cuts the child's name off again so the next sibling starts from the parent's path: A\B goes
    // back to A before A\C is built.
    pathText.resize(mark);
  }
}

// ---- reading ---------------------------------------------------------------------------------

// A cursor over one line; every reader returns false with the reason set.
struct LineReader {
  std::string_view line;
  size_t pos = 0;
  std::string error;

  bool AtEnd() const { return pos >= line.size(); }
  void SkipBlanks() {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  }
  bool Fail(const char* why) {
    error = why;
    return false;
  }

  // Expects pos on the opening quote and leaves it just past the closing one. Decoded bytes are
  // appended to out, which may hold a partial text after a failure.
  bool Quoted(std::string& out) {
    if (AtEnd() || line[pos] != '"') return Fail("expected '\"'");
    ++pos;
    while (pos < line.size()) {
      const size_t special = line.find_first_of("\"\\", pos);
      if (special == std::string_view::npos) break;
      out.append(line.data() + pos, special - pos);
      pos = special + 1;
      // An escaped quote never gets here as a special character, because the escape branch below
      // steps over it together with its backslash.
      if (line[special] == '"') return true;
      if (AtEnd()) break;
      const char e = line[pos++];
      if (e == '"' || e == '\\') {
        out += e;
      } else if (e == 'x' && pos + 1 < line.size() && ascii::HexValue(line[pos]) >= 0 &&
                 ascii::HexValue(line[pos + 1]) >= 0) {
        out += static_cast<char>(ascii::HexValue(line[pos]) * 16 + ascii::HexValue(line[pos + 1]));
        pos += 2;
      } else {
        return Fail("bad escape in a quoted text (only \\\", \\\\ and \\xNN are known)");
      }
    }
    return Fail("a quoted text is not closed");
  }

  bool HexList(std::string& out) {
    SkipBlanks();
    // No bytes at all is a valid list, as the writer produces for empty data. After a comma,
    // however, a byte must follow, so "41," fails.
    if (AtEnd()) return true;
    for (;;) {
      SkipBlanks();
      if (pos + 2 > line.size() || ascii::HexValue(line[pos]) < 0 || ascii::HexValue(line[pos + 1]) < 0) {
        return Fail("expected two hex digits");
      }
      out += static_cast<char>(ascii::HexValue(line[pos]) * 16 + ascii::HexValue(line[pos + 1]));
      pos += 2;
      SkipBlanks();
      if (AtEnd()) return true;
      if (line[pos] != ',') return Fail("expected ',' between bytes");
      ++pos;
    }
  }

  // kind:data after the '='.
  bool Data(DWORD& type, std::string& data) {
    const size_t colon = line.find(':', pos);
    if (colon == std::string_view::npos) return Fail("expected a kind (sz:, dword:, hex:)");
    // The kind is matched in lower case, so SZ: and DWORD: are read too. The search for the colon
    // starts after '=', so a colon in the value's name does not matter.
    const std::string kind = ascii::Lowered(line.substr(pos, colon - pos));
    pos = colon + 1;
    if (kind == "sz") {
      type = REG_SZ;
      if (!Quoted(data)) return false;
    } else if (kind == "dword") {
      type = REG_DWORD;
      // The data must fill the rest of the line exactly; blanks after the digits do no harm
      // because the line was trimmed before.
      if (pos + 8 != line.size()) return Fail("dword: wants exactly eight hex digits");
      uint32_t n = 0;
      for (size_t i = 0; i < 8; ++i) {
        const int d = ascii::HexValue(line[pos + i]);
        if (d < 0) return Fail("dword: wants exactly eight hex digits");
        n = (n << 4) | static_cast<uint32_t>(d);
      }
      pos += 8;
      // Stores the lowest byte first, the reverse of AppendValue: 00000032 becomes the bytes 32 00
      // 00 00.
      for (int i = 0; i < 4; ++i) data += static_cast<char>((n >> (8 * i)) & 0xFF);
    } else if (kind == "hex") {
      type = REG_BINARY;
      if (!HexList(data)) return false;
    } else if (kind.size() > 5 && kind.compare(0, 4, "hex(") == 0 && kind.back() == ')' &&
               kind.size() <= 4 + 8 + 1) {
      // The size test admits one to eight digits between the parentheses, from hex(2) with 6
      // characters up to 13, so the number always fits 32 bits.
      uint32_t n = 0;
      for (size_t i = 4; i + 1 < kind.size(); ++i) {
        const int d = ascii::HexValue(kind[i]);
        if (d < 0) return Fail("hex(kind): wants a hex number");
        n = (n << 4) | static_cast<uint32_t>(d);
      }
      type = n;
      if (!HexList(data)) return false;
    } else {
      return Fail("unknown kind (sz:, dword:, hex:, hex(N): are known)");
    }
    SkipBlanks();
    if (!AtEnd()) return Fail("unexpected text after the data");
    return true;
  }
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The '\r' is dropped so that files with CRLF line ends read the same. Blanks inside quotes or
  // brackets are not touched, as the closing mark stands after them.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// "A\B%5CC" → {"A", "B\C"}: in the file every '\' separates, a name's own bytes are %NN.
bool ParseSectionPath(std::string_view inner, KeyPath& path, std::string& error) {
  std::string name;
  // Runs one step past the last character so that the final name is stored by the same branch as
  // those before a '\'. An empty section, a doubled '\' or a trailing one therefore fails as an
  // empty name.
  for (size_t i = 0; i <= inner.size(); ++i) {
    if (i == inner.size() || inner[i] == '\\') {
      if (name.empty()) {
        error = "empty key name in the section";
        return false;
      }
      path.push_back(std::move(name));
      // A moved-from string has no guaranteed content, so it is cleared before the next name is
      // collected.
      name.clear();
      continue;
    }
    if (inner[i] == '%') {
      if (i + 2 >= inner.size() || ascii::HexValue(inner[i + 1]) < 0 || ascii::HexValue(inner[i + 2]) < 0) {
        error = "bad %NN escape in the section";
        return false;
      }
      // The decoded byte goes straight into the name and is not examined again, which is why %5C
      // gives a '\' that does not separate.
      name += static_cast<char>(ascii::HexValue(inner[i + 1]) * 16 + ascii::HexValue(inner[i + 2]));
      i += 2;
      continue;
    }
    name += inner[i];
  }
  return true;
}

// A value named twice in the text keeps its first place and spelling and takes the last data.
// Done once per key after the parse: checking every line against the key's values as they come
// would make a key with many values quadratic to read.
void MergeRepeatedValues(Key& key) {
  // The first pass only looks for a repeat, so the usual key without one keeps its vector
  // untouched.
  bool repeated = false;
  std::unordered_map<std::string, size_t> first;
  for (const Value& v : key.values) {
    repeated = !first.emplace(FoldName(v.name), 0).second;
    if (repeated) break;
  }
  if (repeated) {
    first.clear();
    std::vector<Value> kept;
    kept.reserve(key.values.size());
    for (Value& v : key.values) {
      // The map gives each folded name its index in kept. With A=1, b=2, a=3, the third finds
      // index 0, and the result is A=3, b=2.
      const auto [it, isNew] = first.emplace(FoldName(v.name), kept.size());
      if (isNew) {
        kept.push_back(std::move(v));
      } else {
        kept[it->second].type = v.type;
        kept[it->second].data = std::move(v.data);
      }
    }
    key.values = std::move(kept);
  }
  for (Key& sub : key.subkeys) MergeRepeatedValues(sub);
}

}  // namespace

// Starts the shared path buffer with the escaped path of key itself, so a subtree can be written
// on its own with full section names. An empty path marks key as the root.
std::string SerializeKeys(const Key& key, const KeyPath& path) {
  std::string out;
  std::string pathText;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) pathText += '\\';
    AppendKeyName(pathText, path[i]);
  }
  AppendKeys(out, key, pathText, path.empty());
  return out;
}

std::string SerializeHive(const Hive& hive) {
  std::string out = kHiveHeader;
  out += '\n';
  out += SerializeKeys(hive.root(), {});
  return out;
}

ParseResult ParseHive(std::string_view text) {
  ParseResult result;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a BOM from an editor
  Key* section = nullptr;
  size_t lineNo = 0;
  // Moves result out, so each call must be returned at once and result not used afterwards. The
  // line number is the one being read.
  auto fail = [&](std::string why) {
    result.ok = false;
    result.errorLine = lineNo;
    result.error = std::move(why);
    return std::move(result);
  };
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++lineNo;
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    // A ';' begins a comment only at the start of a line; after a value it is unexpected text and
    // fails the parse.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 2) return fail("a section is not closed with ']'");
      KeyPath path;
      std::string error;
      if (!ParseSectionPath(line.substr(1, line.size() - 2), path, error)) return fail(error);
      // Create may grow a subkeys vector and move keys, leaving older pointers stale; section is
      // replaced in the same step, and value lines do not move any key.
      section = &result.hive.Create(path, nullptr);
      continue;
    }
    if (line.front() != '@' && line.front() != '"') {
      return fail("not a section, a value or a comment");
    }
    if (section == nullptr) return fail("a value before the first section");
    LineReader r;
    r.line = line;
    std::string name;
    if (line.front() == '@') {
      r.pos = 1;
    } else if (!r.Quoted(name)) {
      return fail(r.error);
    }
    r.SkipBlanks();
    if (r.AtEnd() || line[r.pos] != '=') return fail("expected '=' after the value name");
    ++r.pos;
    r.SkipBlanks();
    DWORD type = 0;
    std::string data;
    if (!r.Data(type, data)) return fail(r.error);
    // Appended without a lookup, so names may repeat within a key until MergeRepeatedValues runs
    // after the loop.
    section->values.push_back(Value{std::move(name), type, std::move(data)});
  }
  MergeRepeatedValues(result.hive.root());
  result.ok = true;
  return result;
}

}  // namespace registry
