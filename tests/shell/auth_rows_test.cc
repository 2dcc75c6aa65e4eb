// Salts, DES hashes and the authorization rows.
#include "shell/auth_rows.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

TEST(ToCryptChars, SixBitsPerCharacterLowestFirst) {
  // The '#' filler shows which bytes a call leaves untouched.
  char buffer[4] = {'#', '#', '#', '#'};
  shell::ToCryptChars(buffer, 0, 2);
  EXPECT_EQ(std::string(buffer, 4), "..##");  // no terminating zero written
  // 32767 has fifteen bits set. Two characters take the low twelve, 63 and 63, which are both 'z';
  // the rest are dropped.
  shell::ToCryptChars(buffer, 32767, 2);
  EXPECT_EQ(std::string(buffer, 2), "zz");
  shell::ToCryptChars(buffer, 1 | (12 << 6), 2);
  EXPECT_EQ(std::string(buffer, 2), "/A");
}

TEST(PasswordHash, TraditionalDesOfTheFirstEightCharacters) {
  EXPECT_EQ(shell::HashPassword("password", "ab"), "abJnggxhB/yWI");
  // Traditional DES crypt reads only eight characters, so the "12" changes nothing.
  EXPECT_EQ(shell::HashPassword("password12", "ab"), shell::HashPassword("password", "ab"));
  std::string hash = shell::HashPassword("secret");
  // Two salt characters followed by eleven of hash.
  ASSERT_EQ(hash.size(), 13u);
  EXPECT_TRUE(shell::CheckPassword("secret", hash));
  EXPECT_FALSE(shell::CheckPassword("Secret", hash));
  EXPECT_FALSE(shell::CheckPassword("secret", ""));
  // "*0" is a failure marker of crypt, not a hash, so no password may match it.
  EXPECT_FALSE(shell::CheckPassword("secret", "*0"));
}

TEST(PasswordHash, FreshSaltsAreRandomNotTimed) {
  std::set<std::string> salts;
  for (int i = 0; i < 64; ++i) {
    std::string salt = shell::FreshSalt();
    ASSERT_EQ(salt.size(), 2u);
    salts.insert(salt);
  }
  // Two characters of six bits allow 4096 salts, so a few repeats among 64 are normal, while salts
  // taken from the clock's second would give only one or two values.
  EXPECT_GT(salts.size(), 32u);  // 64 salts made within one second
}

TEST(PasswordHash, ThreadsCheckAtTheSameTime) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock; they are read after the
  // joins.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      // A different password per thread makes a result mixed up between threads show as a
      // mismatch.
      std::string password = "user" + std::to_string(t);
      std::string hash = shell::HashPassword(password);
      for (int i = 0; i < 50; ++i) {
        if (!shell::CheckPassword(password, hash)) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST(AuthRows, BuildParseAndMend) {
  EXPECT_EQ(shell::GroupRow("staff", {"alice", "bob"}), "staff:alice, bob");
  EXPECT_EQ(shell::RealmRow(true, "Members", "/private", {"alice", "staff"}),
            "*Members:/private:alice, staff");
  shell::RealmEntry realm;
  // The leading blank is the state character for no write access, where '*' above grants it.
  ASSERT_TRUE(shell::ParseRealmRow(" Members:/private:alice, staff", realm));
  EXPECT_FALSE(realm.writeAllowed);
  EXPECT_EQ(realm.authName, "Members");
  EXPECT_EQ(realm.path, "/private");
  EXPECT_EQ(realm.names, (std::vector<std::string>{"alice", "staff"}));
  shell::UserEntry user;
  ASSERT_TRUE(shell::ParseUserRow("alice:abJnggxhB/yWI", user));
  EXPECT_EQ(user.hash, "abJnggxhB/yWI");
  EXPECT_FALSE(shell::ParseUserRow("no colon", user));

  // A row lacking its state character gets a blank in front, hence no write access. The second
  // call returns false because nothing is left to mend.
  std::string row = "Members:/p:alice";
  EXPECT_TRUE(shell::MendRealmRow(row));
  EXPECT_EQ(row, " Members:/p:alice");
  EXPECT_FALSE(shell::MendRealmRow(row));
  std::string empty;
  EXPECT_FALSE(shell::MendRealmRow(empty));
}

}  // namespace
