// Row builders and parsers, ToCryptChars and the DES password hashes.
#include "shell/auth_rows.h"

#include "platform/win32/crypt.h"

namespace shell {
namespace {

// Turns account data into the stored text rows and back, and makes and checks the password hashes.
// A new hash draws its salt from FreshSalt through ToCryptChars, while CheckPassword takes the
// salt from the stored hash so that the same password gives the same text. The row builders and
// parsers mirror each other through JoinList and SplitList, and the parsers fill their output only
// once every needed ':' is found.
constexpr char kCryptAlphabet[] =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kHashLength = 13;

}  // namespace

void ToCryptChars(char* buffer, unsigned number, int n) {
  for (int i = 0; i < n; ++i) {
    buffer[i] = kCryptAlphabet[number & 63];
    number >>= 6;
  }
}

std::string FreshSalt() {
  unsigned char bytes[2] = {0, 0};
  // Without the kernel's random source the salt is still valid, only predictable.
  win32::RandomBytes(bytes, sizeof bytes);
  // The mask keeps 12 bits, two characters of 6 each. Bytes 0x34 and 0x12 give 0x234, or 564: the
  // low six bits are 52, 'o', the next are 8, '6', so the salt is "o6".
  unsigned number = (static_cast<unsigned>(bytes[0]) | (static_cast<unsigned>(bytes[1]) << 8)) & 0xFFF;
  char salt[2];
  ToCryptChars(salt, number, 2);
  return std::string(salt, 2);
}

std::string HashPassword(const std::string& password, const std::string& salt) {
  return win32::Crypt(password, salt.substr(0, 2));
}

std::string HashPassword(const std::string& password) {
  return HashPassword(password, FreshSalt());
}

bool CheckPassword(const std::string& typed, const std::string& storedHash) {
  // Refusing other lengths first means an empty stored hash matches no password, and the salt
  // below always has its two characters.
  if (storedHash.size() != kHashLength) return false;
  std::string hash = HashPassword(typed, storedHash.substr(0, 2));
  return hash.size() == kHashLength && hash == storedHash;
}

std::string JoinList(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    text += items[i];
  }
  return text;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  // Without this, an empty text would give one empty name instead of an empty list.
  if (text.empty()) return items;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(", ", start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                   : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  return items;
}

std::string UserRow(const std::string& name, const std::string& hash) { return name + ":" + hash; }

std::string GroupRow(const std::string& name, const std::vector<std::string>& members) {
  return name + ":" + JoinList(members);
}

std::string RealmRow(bool writeAllowed, const std::string& authName, const std::string& path,
                     const std::vector<std::string>& names) {
  return std::string(1, writeAllowed ? '*' : ' ') + authName + ":" + path + ":" + JoinList(names);
}

bool MendRealmRow(std::string& row) {
  // ParseRealmRow drops the first character as the flag, so "Docs:/a:x" left unmended would lose
  // its 'D'.
  if (row.empty() || row[0] == ' ' || row[0] == '*') return false;
  row.insert(row.begin(), ' ');
  return true;
}

bool ParseUserRow(const std::string& row, UserEntry& out) {
  std::size_t colon = row.find(':');
  if (colon == std::string::npos) return false;
  out.name = row.substr(0, colon);
  out.hash = row.substr(colon + 1);
  return true;
}

bool ParseGroupRow(const std::string& row, GroupEntry& out) {
  std::size_t colon = row.find(':');
  if (colon == std::string::npos) return false;
  out.name = row.substr(0, colon);
  out.members = SplitList(row.substr(colon + 1));
  return true;
}

bool ParseRealmRow(const std::string& row, RealmEntry& out) {
  if (row.empty()) return false;
  // The search starts after the flag. In "*Docs:/a:x, y" the colons are at 5 and 8, which gives
  // "Docs", "/a" and the names "x" and "y".
  std::size_t first = row.find(':', 1);
  if (first == std::string::npos) return false;
  std::size_t second = row.find(':', first + 1);
  if (second == std::string::npos) return false;
  out.writeAllowed = row[0] == '*';
  out.authName = row.substr(1, first - 1);
  out.path = row.substr(first + 1, second - first - 1);
  out.names = SplitList(row.substr(second + 1));
  return true;
}

}  // namespace shell
