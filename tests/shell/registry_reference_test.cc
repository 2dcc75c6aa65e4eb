// The registry reference (docs/registry.md) against the key tree: every row of the value table is
// documented with its kind and, where it is a constant, its default; every key and value the
// loader leaves in the store, for a new profile and for one whose lists all hold rows, is
// documented with a kind that fits its stored type; and no documented row names a value that
// neither of those has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "sandbox.h"
#include "shell/key_tree.h"
#include "shell/registry_key.h"
#include "shell/settings_loader.h"
#include "shell/value_reader.h"
#include "store_fixture.h"

namespace {

using shelltest::Dword;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

const char kOwn[] = "";
const char kRows[] = "(rows)";

// One row of the reference's tables: key and value as written (the profile's key "", the own
// value "", a list's rows "(rows)"), the kind and the default cell.
struct DocRow {
  std::string key;
  std::string value;
  std::string kind;
  std::string def;
  int line = 0;
  std::regex keyPattern;
  std::regex valuePattern;

  bool Names(const std::string& k, const std::string& v) const {
    return value != kRows && std::regex_match(k, keyPattern) && std::regex_match(v, valuePattern);
  }
  bool ListsRowsOf(const std::string& k) const {
    return value == kRows && std::regex_match(k, keyPattern);
  }
};

std::regex PatternOf(const std::string& written);

std::string Unquote(std::string cell) {
  if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') cell = cell.substr(1, cell.size() - 2);
  return cell;
}

// The rows of every table with the five columns key, value, kind, default, meaning.
std::vector<DocRow> ReadReference() {
  std::istringstream text(testsupport::ReadFile(VONDREL_REGISTRY_REFERENCE));
  std::vector<DocRow> rows;
  std::string line;
  bool inTable = false;
  for (int number = 1; std::getline(text, line); ++number) {
    if (line.rfind("| key | value | kind | default |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (line.rfind("|", 0) != 0) {
      inTable = false;
      continue;
    }
    if (!inTable || line.rfind("|---", 0) == 0) continue;
    std::vector<std::string> cells;
    std::string rest = line.substr(2);
    for (std::size_t bar; (bar = rest.find(" | ")) != std::string::npos; rest = rest.substr(bar + 3)) {
      cells.push_back(rest.substr(0, bar));
    }
    cells.push_back(rest);
    EXPECT_EQ(cells.size(), 5u) << "docs/registry.md line " << number << ": " << line;
    if (cells.size() < 4) continue;
    DocRow row;
    row.key = Unquote(cells[0]);
    row.value = Unquote(cells[1]);
    row.kind = cells[2];
    row.def = cells[3];
    row.line = number;
    if (row.key == "(root)") row.key = "";
    if (row.value == "(own)") row.value = kOwn;
    row.keyPattern = PatternOf(row.key);
    row.valuePattern = PatternOf(row.value);
    rows.push_back(row);
  }
  return rows;
}

// A key or value name as written in the reference, as a pattern: "{p}" stands for a gateway's
// protocol, any other "{x}" for a number.
std::regex PatternOf(const std::string& written) {
  std::string pattern;
  for (std::size_t i = 0; i < written.size(); ++i) {
    std::size_t close = written.find('}', i);
    if (written[i] == '{' && close != std::string::npos) {
      pattern += written.compare(i, close - i + 1, "{p}") == 0 ? "[A-Z0-9]+" : "[0-9]+";
      i = close;
    } else if (std::string("\\^$.|?*+()[]{}").find(written[i]) != std::string::npos) {
      pattern += std::string("\\") + written[i];
    } else {
      pattern += written[i];
    }
  }
  return std::regex(pattern, std::regex::icase);
}

// The kind the reference gives a row of the value table.
std::string KindName(const shell::ValueDef& def) {
  switch (def.kind) {
    case shell::ValueKind::SwitchOwn:
    case shell::ValueKind::Switch:
      return "switch";
    case shell::ValueKind::Dword:
      return "DWORD";
    case shell::ValueKind::BinaryDword:
      return "binary";
    case shell::ValueKind::Number:
      return "number";
    case shell::ValueKind::Text:
    case shell::ValueKind::TextNonEmpty:
      return "text " + std::to_string(def.capacity);
    case shell::ValueKind::Path:
      return "path";
  }
  return "?";
}

bool KindFitsType(const std::string& kind, DWORD type) {
  if (type == REG_DWORD) return kind == "DWORD";
  if (type == REG_BINARY) return kind == "binary";
  return type == REG_SZ && (kind == "switch" || kind == "number" || kind == "path" ||
                            kind.rfind("text", 0) == 0);
}

// The first `...` of a default cell, or "" when it has none.
std::string LiteralOf(const std::string& cell) {
  std::size_t open = cell.find('`');
  std::size_t close = open == std::string::npos ? open : cell.find('`', open + 1);
  return close == std::string::npos ? std::string() : cell.substr(open + 1, close - open - 1);
}

struct StoredValue {
  std::string key;  // below the profile's key
  std::string name;
  DWORD type = REG_NONE;
};

void Walk(const std::string& relative, std::vector<StoredValue>& out) {
  shell::RegKey key;
  ASSERT_EQ(key.Open(P(relative), KEY_READ), ERROR_SUCCESS) << relative;
  for (DWORD i = 0;; ++i) {
    shell::EnumeratedValue value;
    if (key.EnumValue(i, 1 << 16, 1 << 16, value) != ERROR_SUCCESS) break;
    out.push_back({relative, value.name, value.type});
  }
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, P(relative).c_str(), 0, KEY_READ, &handle),
            ERROR_SUCCESS);
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD size = sizeof name;
    if (RegEnumKeyEx(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, size);
  }
  RegCloseKey(handle);
  for (const std::string& sub : subkeys) Walk(relative.empty() ? sub : relative + "\\" + sub, out);
}

class RegistryReferenceTest : public testsupport::SandboxedTest {
 protected:
  void LoadAndWalk(std::vector<StoredValue>& out) {
    shell::Settings s;
    s.KeyAccess = shell::kAdministratorAccess;
    shell::LoadSettings(s, shelltest::TestEnvironment());
    Walk("", out);
  }
};

TEST_F(RegistryReferenceTest, EveryValueOfTheTableIsDocumentedWithItsKindAndDefault) {
  const std::vector<DocRow> rows = ReadReference();
  ASSERT_GT(rows.size(), 100u) << "no tables read from " << VONDREL_REGISTRY_REFERENCE;
  for (const shell::ValueDef& def : shell::ValueDefs()) {
    const std::string value = def.name != nullptr ? def.name : kOwn;
    const std::string where = std::string(def.key) + " " + (def.name ? def.name : "(own)");
    const DocRow* found = nullptr;
    for (const DocRow& row : rows) {
      if (row.Names(def.key, value)) {
        found = &row;
        break;
      }
    }
    if (found == nullptr) {
      ADD_FAILURE() << where << " is missing from docs/registry.md";
      continue;
    }
    EXPECT_EQ(found->kind, KindName(def)) << where << " (line " << found->line << ")";
    if (def.def.computed != nullptr) continue;
    const std::string literal = LiteralOf(found->def);
    switch (def.kind) {
      case shell::ValueKind::SwitchOwn:
      case shell::ValueKind::Switch:
        EXPECT_EQ(literal, def.def.number ? "On" : "Off") << where << " (line " << found->line << ")";
        break;
      case shell::ValueKind::Text:
      case shell::ValueKind::TextNonEmpty:
      case shell::ValueKind::Path:
        EXPECT_EQ(literal, "\"" + std::string(def.def.text) + "\"")
            << where << " (line " << found->line << ")";
        break;
      default:
        EXPECT_TRUE(!literal.empty() && std::strtoll(literal.c_str(), nullptr, 0) == def.def.number)
            << where << " (line " << found->line << "): default " << def.def.number << ", not \""
            << literal << "\"";
    }
  }
}

TEST_F(RegistryReferenceTest, EveryStoredKeyAndValueIsDocumentedAndEveryRowExists) {
  std::vector<StoredValue> stored;
  LoadAndWalk(stored);

  // Then, in a store of its own, a profile whose lists all hold rows: old layouts, virtual hosts
  // with their aliases, the authorization lists, a second IP rule, a second gateway row.
  setenv("VONDREL_HKLM", Path("filled.reg").c_str(), 1);
  Put(P("Sh"), nullptr, Sz("/bin/sh"));
  Put(P("Prog"), "Count", Dword(1));
  Put(P("MimeType"), "Count", Dword(1));
  Put(P("MimeType"), "text/x-old", Sz("old"));
  Put(P("VirtualHost"), "UseVirtualHost", Sz("On"));
  Put(P("VirtualHost"), "Count", Dword(2));
  Put(P("Alias"), "Count", Dword(1));
  Put(P("Alias"), " /icons", Sz("/srv/icons"));
  Put(P("ACL"), "Count", Dword(2));
  Put(P("ACL\\HTPasswd"), "Count", Dword(1));
  Put(P("ACL\\HTPasswd"), "0", Sz(" Members:/private:alice, staff"));
  Put(P("ACL\\Passwd"), "Count", Dword(1));
  Put(P("ACL\\Passwd"), "0", Sz("alice:abJnggxhB/yWI"));
  Put(P("ACL\\Group"), "Count", Dword(1));
  Put(P("ACL\\Group"), "0", Sz("staff:alice"));
  Put(P("Gateway\\SMTP"), "Count", Dword(2));
  LoadAndWalk(stored);

  const std::vector<DocRow> rows = ReadReference();
  std::vector<bool> seen(rows.size(), false);
  auto see = [&](const std::string& key, const std::string& value) {
    bool any = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].Names(key, value)) {
        seen[r] = any = true;
      }
    }
    return any;
  };
  std::set<std::string> reported;  // both stores hold most values: each is reported once
  for (const StoredValue& v : stored) {
    std::string where = (v.key.empty() ? "(root)" : v.key) + " " + (v.name.empty() ? "(own)" : v.name);
    if (reported.count(where) != 0) continue;
    reported.insert(where);
    const DocRow* row = nullptr;
    if (see(v.key, v.name)) {
      for (const DocRow& r : rows) {
        if (r.Names(v.key, v.name)) row = &r;
      }
    } else {
      for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].ListsRowsOf(v.key)) {
          seen[r] = true;
          row = &rows[r];
        }
      }
    }
    if (row == nullptr) {
      ADD_FAILURE() << where << " is in the store but missing from docs/registry.md";
      continue;
    }
    EXPECT_TRUE(KindFitsType(row->kind, v.type))
        << where << " is stored with type " << v.type << ", documented as " << row->kind
        << " (line " << row->line << ")";
  }
  for (const shell::ValueDef& def : shell::ValueDefs()) see(def.key, def.name ? def.name : kOwn);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_TRUE(seen[r]) << "docs/registry.md line " << rows[r].line << " documents "
                         << rows[r].key << " " << (rows[r].value.empty() ? "(own)" : rows[r].value)
                         << ", which neither the value table nor the stores hold";
  }
}

}  // namespace
