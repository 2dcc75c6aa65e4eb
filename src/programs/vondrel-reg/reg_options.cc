// Command line parsing and data conversions of vondrel-reg.
#include "reg_options.h"

#include <cstdint>
#include <cstdio>
#include <set>

#include "text/ascii.h"

namespace vondrelreg {

// ParseOptions and EncodeData hold the rules that this text describes, so a verb, switch or
// default changed there has to be changed here as well.
const char kUsage[] =
    "Usage:\n"
    "  vondrel-reg [--store FILE] query KEY [/v NAME | /ve] [/s]\n"
    "  vondrel-reg [--store FILE] add KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD|REG_BINARY]\n"
    "                                 [/d DATA] [/f]\n"
    "  vondrel-reg [--store FILE] delete KEY [/v NAME | /ve] [/f]\n"
    "  vondrel-reg [--store FILE] export [KEY] FILE [/y]\n"
    "  vondrel-reg [--store FILE] import FILE\n"
    "\n"
    "KEY      HKLM\\path or HKEY_LOCAL_MACHINE\\path (the only root there is).\n"
    "/v NAME  the value NAME; /ve the key's own (default) value.\n"
    "/s       query every key below KEY as well.\n"
    "/t       the kind of the value added (REG_SZ when not given).\n"
    "/d DATA  REG_SZ: the argument's bytes as they are; REG_DWORD: a decimal number or 0x and\n"
    "         hex digits; REG_BINARY: hex digits, two per byte.\n"
    "/f       add or delete without asking first.\n"
    "/y       export over an existing file without asking.\n"
    "\n"
    "add without /v or /ve (and without /t and /d) only creates the key. delete without /v or /ve\n"
    "deletes the key with every key below it. export writes the whole store, or with KEY that key\n"
    "and its subtree, in the store's own text layout; import adds every key and value of such a\n"
    "file in one change (values that exist are replaced). SOFTWARE\\Classes is read-only: it\n"
    "shows the content types of /etc/mime.types.\n"
    "\n"
    "Texts are bytes: the store has no single code page. add stores the bytes of /d as typed;\n"
    "the program's own Japanese texts are CP932. On a terminal whose locale is UTF-8, query\n"
    "shows a text that is not UTF-8 but is CP932 converted to UTF-8; export keeps the bytes.\n"
    "\n"
    "The store is $VONDREL_HKLM when set, else /var/lib/vondrel/hklm.reg for root, else\n"
    "$XDG_CONFIG_HOME (or ~/.config)/vondrel/hklm.reg; --store FILE names another one.\n"
    "Exit code 0 on success, 1 on failure (with a line \"ERROR: ...\" on standard error).\n";

namespace {

// "/v", "-V" → "v"; "" for anything that is not a switch.
std::string SwitchName(const std::string& arg) {
  // A lone "/" or "-" is too short to be a switch and counts as a positional argument.
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return "";
  const std::string name = ascii::Lowered(arg.substr(1));
  // The whole name must match. "/tmp/a.reg" is therefore no switch and can serve as FILE, while a
  // mistyped "/x" also becomes a positional and is caught only by the count of those.
  for (const char* known : {"v", "ve", "s", "t", "d", "f", "y"}) {
    if (name == known) return name;
  }
  return "";
}

// Takes just the three kinds that add can write, in any letter case. *type is left alone when the
// text is none of them.
bool ParseType(const std::string& text, DWORD* type) {
  const std::string t = ascii::Lowered(text);
  if (t == "reg_sz") {
    *type = REG_SZ;
  } else if (t == "reg_dword") {
    *type = REG_DWORD;
  } else if (t == "reg_binary") {
    *type = REG_BINARY;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ParseKeyName(const std::string& text, std::string* path) {
  const size_t slash = text.find('\\');
  // Without a backslash, slash is npos and substr takes the whole text, so "HKLM" alone is
  // accepted and gives the empty path, the root. Only the root's name is lowered; "hklm\Soft\X"
  // gives "Soft\X" with its case kept.
  const std::string root = ascii::Lowered(text.substr(0, slash));
  if (root != "hklm" && root != "hkey_local_machine") return false;
  *path = slash == std::string::npos ? "" : text.substr(slash + 1);
  return true;
}

bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  *o = Options();
  size_t i = 0;
  // Fills *error and returns false, so that each syntax failure below is a single return
  // statement.
  auto syntax = [&](const std::string& why) {
    *error = "Invalid syntax: " + why + ". Type \"vondrel-reg --help\" for usage.";
    return false;
  };
  // --store is recognised only ahead of the verb. When it is repeated, the last file wins.
  while (i < args.size() && args[i] == "--store") {
    if (i + 1 >= args.size()) return syntax("--store wants a file");
    o->storePath = args[i + 1];
    i += 2;
  }
  if (i >= args.size()) return syntax("no operation given");
  // i now stands on the first argument after the verb, and args[i - 1] is the verb as typed, which
  // the unknown-operation message quotes.
  const std::string verb = ascii::Lowered(args[i++]);
  // Help returns at once; whatever follows it is not checked.
  if (verb == "--help" || verb == "-h" || verb == "/?" || verb == "help") {
    o->verb = Verb::kHelp;
    return true;
  }
  if (verb == "query") {
    o->verb = Verb::kQuery;
  } else if (verb == "add") {
    o->verb = Verb::kAdd;
  } else if (verb == "delete") {
    o->verb = Verb::kDelete;
  } else if (verb == "export") {
    o->verb = Verb::kExport;
  } else if (verb == "import") {
    o->verb = Verb::kImport;
  } else {
    return syntax("unknown operation \"" + args[i - 1] + "\"");
  }

  const bool keyed = o->verb == Verb::kQuery || o->verb == Verb::kAdd || o->verb == Verb::kDelete;
  std::vector<std::string> positional;
  std::set<std::string> seen;
  for (; i < args.size(); ++i) {
    const std::string name = SwitchName(args[i]);
    if (name.empty()) {
      positional.push_back(args[i]);
      continue;
    }
    // The spaces around each name make the search below match whole names: " v " is not found in "
    // ve s ", though "v" alone would be. Import allows no switch.
    const std::string allowed = o->verb == Verb::kQuery    ? " v ve s "
                                : o->verb == Verb::kAdd    ? " v ve t d f "
                                : o->verb == Verb::kDelete ? " v ve f "
                                : o->verb == Verb::kExport ? " y "
                                                           : " ";
    if (allowed.find(" " + name + " ") == std::string::npos) {
      return syntax(args[i] + " does not go with " + verb);
    }
    // The set holds the lowered name without its prefix, so "/v A -V B" counts as given twice.
    if (!seen.insert(name).second) return syntax(args[i] + " is given twice");
    const bool takesArgument = name == "v" || name == "t" || name == "d";
    if (takesArgument && i + 1 >= args.size()) return syntax(args[i] + " wants an argument");
    if (name == "v") {
      o->hasValue = true;
      // The next argument is taken whatever it looks like, so a value may be named "/f". Stepping
      // i here keeps the loop from reading it as a switch.
      o->valueName = args[++i];
    } else if (name == "ve") {
      o->hasValue = true;
      o->valueName.clear();
    } else if (name == "s") {
      o->recurse = true;
    } else if (name == "t") {
      o->hasType = true;
      if (!ParseType(args[++i], &o->type)) {
        return syntax("unknown kind \"" + args[i] + "\" (REG_SZ, REG_DWORD, REG_BINARY)");
      }
    } else if (name == "d") {
      o->hasData = true;
      o->data = args[++i];
    } else if (name == "f") {
      o->force = true;
    } else if (name == "y") {
      o->overwriteFile = true;
    }
  }
  // The check for repeats cannot catch this pair, as the two names differ.
  if (seen.count("v") != 0 && seen.count("ve") != 0) return syntax("/v and /ve exclude each other");

  std::string keyText;
  if (keyed) {
    if (positional.size() != 1) return syntax("one KEY is wanted");
    keyText = positional[0];
  } else if (o->verb == Verb::kExport) {
    if (positional.empty() || positional.size() > 2) return syntax("export wants [KEY] FILE");
    // The file comes last: with one positional it is the file and the whole store is exported,
    // with two the first is the key.
    o->file = positional.back();
    if (positional.size() == 2) keyText = positional[0];
    o->hasKey = positional.size() == 2;
  } else {
    if (positional.size() != 1) return syntax("import wants one FILE");
    o->file = positional[0];
  }
  // Import, and export without a key, skip this and leave keyPath empty.
  if ((keyed || o->hasKey) && !ParseKeyName(keyText, &o->keyPath)) {
    *error = "Invalid key name: \"" + keyText + "\" (HKLM\\... or HKEY_LOCAL_MACHINE\\...).";
    return false;
  }
  // Kind or data without a name: the key's own value, as /ve.
  if (o->verb == Verb::kAdd && !o->hasValue && (o->hasType || o->hasData)) o->hasValue = true;
  return true;
}

// Use *bytes only when this returns true: it is cleared first, but bad REG_BINARY text can leave
// the bytes converted before the bad pair.
bool EncodeData(DWORD type, const std::string& text, std::string* bytes, std::string* error) {
  bytes->clear();
  if (type == REG_DWORD) {
    uint64_t n = 0;
    // A bare "0x" is too short to count as hex, so it is read as decimal and refused at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t from = hex ? 2 : 0;
    bool ok = !text.empty();
    for (size_t i = from; ok && i < text.size(); ++i) {
      const int d = hex ? ascii::HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
      ok = d >= 0;
      n = n * (hex ? 16 : 10) + static_cast<uint64_t>(d < 0 ? 0 : d);
      // Checked after every digit, so n never grows far past 32 bits and the 64-bit value cannot
      // wrap. "4294967295" passes, "4294967296" fails at its last digit.
      ok = ok && n <= 0xFFFFFFFFu;
    }
    if (!ok) {
      *error = "Invalid REG_DWORD data \"" + text + "\" (a decimal number or 0x and hex digits).";
      return false;
    }
    // Lowest byte first: "258" is 0x102 and is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) *bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    return true;
  }
  if (type == REG_BINARY) {
    // Empty text has an even length and passes, giving a value of zero bytes.
    if (text.size() % 2 != 0) {
      *error = "Invalid REG_BINARY data \"" + text + "\" (hex digits, two per byte).";
      return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
      // Each pair is one byte, high digit first: "1F" gives 1 * 16 + 15 = 31.
      const int hi = ascii::HexValue(text[i]);
      const int lo = ascii::HexValue(text[i + 1]);
      if (hi < 0 || lo < 0) {
        *error = "Invalid REG_BINARY data \"" + text + "\" (hex digits, two per byte).";
        return false;
      }
      *bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
  }
  *bytes = text;
  // Every other kind keeps the text unchanged; no terminating NUL is added here.
  return true;
}

std::string TypeName(DWORD type) {
  // Covers more kinds than ParseType accepts, because a store may hold values that add cannot
  // write. An unknown kind shows its number, such as REG_TYPE_99.
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case 2: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case 7: return "REG_MULTI_SZ";
    case 11: return "REG_QWORD";
    default: return "REG_TYPE_" + std::to_string(type);
  }
}

std::string FormatData(DWORD type, const std::string& bytes) {
  // Cuts at the first NUL; when there is none, find gives npos and the whole text is kept.
  if (type == REG_SZ) return bytes.substr(0, bytes.find('\0'));
  // A REG_DWORD that is not exactly four bytes long falls through to the hex dump below, so its
  // bytes are still shown.
  if (type == REG_DWORD && bytes.size() == 4) {
    uint32_t n = 0;
    // Undoes EncodeData's byte order by starting at the last byte: 02 01 00 00 gives 0x102.
    // Without the cast, a byte of 0x80 or more could be negative as a char and would set all the
    // higher bits.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", n);
    return buf;
  }
  // Two digits per byte with nothing between them, the same layout that EncodeData expects for
  // REG_BINARY.
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += ascii::kUpperHexDigits[c >> 4];
    out += ascii::kUpperHexDigits[c & 0xF];
  }
  return out;
}

}  // namespace vondrelreg
