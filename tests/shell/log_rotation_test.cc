// Rotated names, the date of a log's first entry, and RotateLog on real files.
#include "shell/log_rotation.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "sandbox.h"

namespace {

// Fields not set here stay zero, so the result is midnight of that day with no weekday filled in.
SYSTEMTIME Date(int year, int month, int day) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  return t;
}

// The stamp goes before the first dot of the file name, so "a.b.log" becomes "a.20261206.b.log",
// and dots in folder names are passed over. Counter 0 adds nothing, while 1 adds ".01" after the
// date. "mon" leaves out the day; "day" and "every" give the same name.
TEST(RotatedName, ModesCountersAndTheFirstDotOfTheFileName) {
  const SYSTEMTIME d = Date(2026, 12, 6);
  struct Case {
    const char* path;
    const char* mode;
    int counter;
    const char* want;
  } cases[] = {
      {"/l/marlid.log", "day", 0, "/l/marlid.20261206.log"},
      {"/l/marlid.log", "every", 0, "/l/marlid.20261206.log"},
      {"/l/marlid.log", "day", 1, "/l/marlid.20261206.01.log"},
      {"/l/marlid.log", "day", 99, "/l/marlid.20261206.99.log"},
      {"/l/marlid.log", "mon", 0, "/l/marlid.202612.log"},
      {"/l/marlid.log", "mon", 2, "/l/marlid.202612.02.log"},
      {"/l/trace", "day", 0, "/l/trace.20261206"},
      {"/l/a.b.log", "day", 0, "/l/a.20261206.b.log"},
      {"/tmp/tmp.Xy12/logs.d/marlid.log", "day", 0, "/tmp/tmp.Xy12/logs.d/marlid.20261206.log"},
      {"/srv/logs.d/trace", "day", 0, "/srv/logs.d/trace.20261206"},
      {"marlid.log", "day", 0, "marlid.20261206.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::RotatedName(c.path, c.mode, d, c.counter), c.want) << c.path << " " << c.mode;
  }
}

// The accepted forms are a bracketed date after the host, a date at the start of the line, and
// that same date behind a ">>> s=5: " or "<<< s=12: " prefix. A day padded with a space ("Dec  3")
// reads as 3. Month names are matched by case, so "dec" is refused, and so is a line that stops
// before the year.
TEST(ReadLogDate, TheThreeFormsOfAFirstEntry) {
  struct Case {
    const char* line;
    bool ok;
    int year, month, day;
  } cases[] = {
      {"127.0.0.1 - - [16/Dec/2026:10:25:04 +0900] \"GET / HTTP/1.1\" 200 5\r\nnext", true, 2026,
       12, 16},
      {"127.0.0.1 - - [16/Dec/2026 :10:25:04 +0900] \"GET /\"", true, 2026, 12, 16},
      {"Thu Dec  3 10:25:04 2026 Server started\r\n", true, 2026, 12, 3},
      {">>> s=5: Thu Dec 17 10:25:04 2026 >>>\r\n", true, 2026, 12, 17},
      {"<<< s=12: Mon Jan  5 00:00:01 2027 <<<", true, 2027, 1, 5},
      {"127.0.0.1 - - [16/dec/2026:10:25:04 +0900]", false, 0, 0, 0},
      {"garbage", false, 0, 0, 0},
      {"host - - no bracket", false, 0, 0, 0},
      {"Thu Dec 3", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SYSTEMTIME d{};
    EXPECT_EQ(shell::ReadLogDate(c.line, d), c.ok) << c.line;
    // The date is compared only after a success; what a refused line leaves in d is not checked.
    if (c.ok) {
      EXPECT_EQ(d.wYear, c.year) << c.line;
      EXPECT_EQ(d.wMonth, c.month) << c.line;
      EXPECT_EQ(d.wDay, c.day) << c.line;
    }
  }
}

class RotateLogTest : public testsupport::SandboxedTest {};

// Dated one day before dec17 below, so the same entry is old enough for "day" and still current
// for "mon".
const char kDec16[] = "127.0.0.1 - - [16/Dec/2026:10:25:04 +0900] \"GET / HTTP/1.1\" 200 5\r\n";

// The age of a log and its rotated name come from its first entry, not from the date passed in: a
// run on 17 December yields marlid.20261216.log. RotateLog returns true as well when there is
// nothing to rotate.
TEST_F(RotateLogTest, DailyMonthlyAndEveryStart) {
  namespace fs = std::filesystem;
  fs::create_directory(Path("logs.d"));
  const std::string log = Path("logs.d/marlid.log");
  const SYSTEMTIME dec17 = Date(2026, 12, 17);

  testsupport::WriteFile(log, kDec16);
  EXPECT_TRUE(shell::RotateLog(log, "mon", dec17));  // same month: stays
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(shell::RotateLog(log, "day", dec17));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(testsupport::ReadFile(Path("logs.d/marlid.20261216.log")), kDec16);

  // Another log from 16 December, with different text so that an overwritten first copy would
  // show. The plain name is taken, so this one gets counter 01.
  testsupport::WriteFile(log, "127.0.0.1 - - [16/Dec/2026:23:59:59 +0900] \"GET /\" 200 1\r\n");
  EXPECT_TRUE(shell::RotateLog(log, "day", dec17));
  EXPECT_TRUE(fs::exists(Path("logs.d/marlid.20261216.01.log")));
  EXPECT_EQ(testsupport::ReadFile(Path("logs.d/marlid.20261216.log")), kDec16);  // never replaced

  testsupport::WriteFile(log, kDec16);
  EXPECT_TRUE(shell::RotateLog(log, "day", Date(2026, 12, 16)));  // same day: stays
  // Crossing into January 2027 makes the December entry old for "mon", and the name carries the
  // entry's month, 202612.
  EXPECT_TRUE(shell::RotateLog(log, "mon", Date(2027, 1, 1)));
  EXPECT_TRUE(fs::exists(Path("logs.d/marlid.202612.log")));

  // A log that does not exist counts as success, even for "every".
  EXPECT_TRUE(shell::RotateLog(Path("missing.log"), "every", dec17));
}

TEST_F(RotateLogTest, UndatedLogTakesItsCreationDateAndCountersRunOut) {
  namespace fs = std::filesystem;
  const std::string log = Path("trace");
  testsupport::WriteFile(log, "no date on this line\n");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0, hence the two additions. Local time is used
  // because the expected name carries the local date.
  const SYSTEMTIME today = Date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  EXPECT_TRUE(shell::RotateLog(log, "every", today));  // "every" rotates a log made today
  const std::string base = shell::RotatedName(log, "every", today, 0);
  EXPECT_TRUE(fs::exists(base));

  // The first rotation already took the name without a counter, so filling 01 to 99 leaves no free
  // name. RotateLog must then return false and leave the log where it is, rather than replace an
  // older one.
  for (int n = 1; n <= 99; ++n) testsupport::WriteFile(shell::RotatedName(log, "every", today, n), "");
  testsupport::WriteFile(log, "again\n");
  EXPECT_FALSE(shell::RotateLog(log, "every", today));
  EXPECT_TRUE(fs::exists(log));
}

}  // namespace
