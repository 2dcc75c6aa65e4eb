// The rows of Basic authentication and the password hashes. A user row is "name:" and the
// 13-character DES crypt hash; a group row "name:" and the members joined by ", "; a realm row a
// write flag ('*' writing allowed, ' ' not), then "AuthName:Path:" and the admitted names joined
// by ", ". Nothing is escaped: the first ':' ends the name, a realm's second ':' ends its path.
#pragma once

#include <string>
#include <vector>

namespace shell {

// Writes n characters of the crypt(3) salt alphabet ("./0-9A-Za-z"), one per 6 bits of number,
// lowest bits first; adds no terminating zero.
void ToCryptChars(char* buffer, unsigned number, int n);

// A fresh two-character salt from 12 random bits.
std::string FreshSalt();

// Traditional DES crypt of the password with the two-character salt: 13 characters, of which only
// the first 8 characters of the password decide.
std::string HashPassword(const std::string& password, const std::string& salt);
// Hashes with a fresh salt.
std::string HashPassword(const std::string& password);
// Hashes the typed password with the stored hash's first two characters and compares all 13.
bool CheckPassword(const std::string& typed, const std::string& storedHash);

// Joins items with ", ", the separator of every list text.
std::string JoinList(const std::vector<std::string>& items);
// Splits a ", "-separated list text (items are not trimmed further).
std::vector<std::string> SplitList(const std::string& text);

std::string UserRow(const std::string& name, const std::string& hash);
std::string GroupRow(const std::string& name, const std::vector<std::string>& members);
std::string RealmRow(bool writeAllowed, const std::string& authName, const std::string& path,
                     const std::vector<std::string>& names);

// A stored realm row that begins with neither ' ' nor '*' gets a ' ' in front (an empty row stays
// empty). True when the row was changed.
bool MendRealmRow(std::string& row);

struct UserEntry {
  std::string name;
  std::string hash;
};
struct GroupEntry {
  std::string name;
  std::vector<std::string> members;
};
struct RealmEntry {
  bool writeAllowed = false;
  std::string authName;
  std::string path;
  std::vector<std::string> names;
};

// The parsers give false for a row without the ':' it needs.
bool ParseUserRow(const std::string& row, UserEntry& out);
bool ParseGroupRow(const std::string& row, GroupEntry& out);
bool ParseRealmRow(const std::string& row, RealmEntry& out);

}  // namespace shell
