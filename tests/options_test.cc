#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void scan(std::vector<std::string> words, const option_entry* table,
          size_t rows) {
  pause_seconds = 4;
  wait_for_enter = false;
  words.insert(words.begin(), "tarvolin");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  scan_options(static_cast<int>(words.size()), argv.data(), table, rows);
}

}  // namespace

TEST(ScanOptions, FullTable) {
  struct row {
    std::vector<std::string> args;
    int32_t pause;
    bool wait;
  } rows[] = {
      {{"p.xspf"}, 4, false},
      {{"p.xspf", "--pause", "10"}, 10, false},
      {{"p.xspf", "--pause"}, 4, false},
      {{"p.xspf", "--wait", "--pause", "2"}, 2, true},
      {{"p.xspf", "--pause", "--wait"}, 4, true},
      {{"p.xspf", "--pause", "-3"}, -3, false},
      {{"--pause", "5", "p.xspf"}, 4, false},
      {{"p.xspf", "--PAUSE", "5"}, 4, false},
      {{"p.xspf", "-pause", "5"}, 4, false},
      {{"p.xspf", "--pause", "1", "--pause", "x", "--pause", "3"}, 3, false},
      {{"p.xspf", "--pause", "7s"}, 7, false},
      {{"p.xspf", "--pause", "x"}, 4, false},
      {{"p.xspf", "--pause", ""}, 4, false},
      {{"p.xspf", "--pause", "  +12"}, 12, false},
      {{"p.xspf", "--pause", "99999999999"}, INT32_MAX, false},
      {{"p.xspf", "--pause", "-99999999999"}, INT32_MIN, false},
      {{"p.xspf", "--pause", "2147483647"}, INT32_MAX, false},
      {{"p.xspf", "--pause", "-2147483648"}, INT32_MIN, false},
      {{"p.xspf", "stray", "--wait"}, 4, true},
  };
  for (const row& r : rows) {
    std::string name;
    for (const std::string& a : r.args) name += a + " ";
    scan(r.args, full_options, 2);
    EXPECT_EQ(pause_seconds, r.pause) << name;
    EXPECT_EQ(wait_for_enter, r.wait) << name;
  }
}

TEST(ScanOptions, PauseOnlyTableIgnoresWait) {
  scan({"p.xspf", "--wait", "--pause", "2"}, pause_options, 1);
  EXPECT_EQ(pause_seconds, 2);
  EXPECT_FALSE(wait_for_enter);
}
