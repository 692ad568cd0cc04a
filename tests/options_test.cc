/*
 * Feeds small command lines to the option code and compares the settings, reordered words and
 * loudness arguments that come back with tables of cases. The argv arrays point into strings that
 * outlive the call. arrange_arguments puts the playlist first, which is where scan_options expects
 * it. The option table and its row count go along with each call, so a shorter table shows what
 * happens to an option it lacks.
 */
#include "options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// The words come by value, so the pointers are to writable strings of the call's own. The program
// name goes in before any pointer is taken, since an insertion can move the strings.
settings scan(std::vector<std::string> words, const option_entry* table, size_t rows) {
  words.insert(words.begin(), "tarvolin");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return scan_options(static_cast<int>(words.size()), argv.data(), table, rows);
}

}  // namespace

// The first word is passed over as the playlist, so a leading --pause 5 leaves the default of 4.
// --wait is not swallowed as the value of a --pause before it. A number ends at the first
// character that does not fit, 7s giving 7, and is held to the int32_t range.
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
    settings read = scan(r.args, full_options, 2);
    EXPECT_EQ(read.pause_seconds, r.pause) << name;
    EXPECT_EQ(read.wait_for_enter, r.wait) << name;
  }
}

// --wait is not in this table, so it is passed over and the --pause after it is still read.
TEST(ScanOptions, PauseOnlyTableIgnoresWait) {
  settings read = scan({"p.xspf", "--wait", "--pause", "2"}, pause_options, 1);
  EXPECT_EQ(read.pause_seconds, 2);
  EXPECT_FALSE(read.wait_for_enter);
}

// An option that takes a value keeps it when the playlist moves ahead, and --pause=0 is split in
// two. --wait takes none, so --wait=1 stays whole. With no playlist among the words they come back
// as given, --pause=0 unsplit.
TEST(ArrangeArguments, Orders) {
  char folder[] = "/tmp/tarvolin-options-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  // A playlist whose name looks like an option is still the playlist.
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(folder), 0);
  // The file has to exist under this bare name in the working folder: that is what makes the word
  // the playlist, ahead of q.xspf.
  FILE* file = fopen("--odd.xspf", "w");
  ASSERT_TRUE(file);
  fclose(file);
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> arranged;
  } rows[] = {
      {{"p.xspf", "--pause", "0"}, {"p.xspf", "--pause", "0"}},
      {{"--pause", "0", "p.xspf"}, {"p.xspf", "--pause", "0"}},
      {{"--pause", "-3", "--wait", "p.xspf", "x"}, {"p.xspf", "--pause", "-3", "--wait", "x"}},
      {{"--wait", "p.xspf", "--pause", "2"}, {"p.xspf", "--wait", "--pause", "2"}},
      {{"p.xspf", "--pause=0"}, {"p.xspf", "--pause", "0"}},
      {{"--pause=0", "p.xspf"}, {"p.xspf", "--pause", "0"}},
      {{"p.xspf", "--pause="}, {"p.xspf", "--pause", ""}},
      {{"p.xspf", "--wait=1"}, {"p.xspf", "--wait=1"}},
      {{"--unknown", "p.xspf", "--pause", "1"}, {"p.xspf", "--unknown", "--pause", "1"}},
      {{"--pause", "0"}, {"--pause", "0"}},
      {{"--pause=0"}, {"--pause=0"}},
      {{"p.xspf", "--pause", "1", "q.xspf"}, {"p.xspf", "--pause", "1", "q.xspf"}},
      {{"--odd.xspf", "--pause", "1", "q.xspf"}, {"--odd.xspf", "--pause", "1", "q.xspf"}},
      {{"--pause=1.xspf"}, {"--pause=1.xspf"}},
  };
  for (row& r : rows) {
    std::string name;
    for (const std::string& a : r.args) name += a + " ";
    std::vector<std::string> words = r.args;
    words.insert(words.begin(), "tarvolin");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    std::vector<std::string> got =
        arrange_arguments(static_cast<int>(argv.size()), argv.data(), full_options, 2);
    r.arranged.insert(r.arranged.begin(), "tarvolin");
    EXPECT_EQ(got, r.arranged) << name;
  }
  // Without the option in its table, a player leaves its value alone.
  std::string args[] = {"tarvolin-rt", "--wait=1", "p.xspf"};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
  EXPECT_EQ(arrange_arguments(3, argv, pause_options, 1),
            (std::vector<std::string>{"tarvolin-rt", "p.xspf", "--wait=1"}));
  // The name is relative, so it is removed before leaving the folder, and rmdir then finds the
  // folder empty.
  unlink("--odd.xspf");
  ASSERT_EQ(chdir(here), 0);
  rmdir(folder);
}

// A preamp is written with two decimals, -3.5 as -3.50, and only beside a valid mode, whose case
// matters.
TEST(LoudnessArguments, TagsGainAndItsPreampOrOneComplaint) {
  struct row {
    const char* mode;
    const char* preamp;
    std::vector<std::string> arguments;
    const char* complaint;
  } rows[] = {
      {"", "", {}, ""},
      {"track", "",
       {"--audio-replay-gain-mode=track", "--audio-replay-gain-default=0",
        "--audio-replay-gain-peak-protection"},
       ""},
      {"album", "-3.5",
       {"--audio-replay-gain-mode=album", "--audio-replay-gain-default=0",
        "--audio-replay-gain-peak-protection", "--audio-replay-gain-preamp=-3.50"},
       ""},
      {"Track", "", {}, "--replaygain: it takes track or album; no gain is applied"},
      {"?", "", {}, "--replaygain: it takes track or album; no gain is applied"},
      {"", "2", {}, "--replaygain-preamp: it adds to --replaygain, which is not given"},
  };
  for (const row& r : rows) {
    settings chosen;
    chosen.replaygain = r.mode;
    chosen.replaygain_preamp = r.preamp;
    std::string complaint;
    EXPECT_EQ(loudness_arguments(chosen, &complaint), r.arguments) << r.mode << r.preamp;
    EXPECT_EQ(complaint, r.complaint) << r.mode << r.preamp;
  }
  // A refused preamp costs only its own argument: the three of the track mode remain. Trailing
  // text as in 2dB is refused, unlike the 7s of --pause.
  for (const char* preamp : {"x", "2dB", "21", "-20.5", "nan", "inf", "?"}) {
    settings chosen;
    chosen.replaygain = "track";
    chosen.replaygain_preamp = preamp;
    std::string complaint;
    EXPECT_EQ(loudness_arguments(chosen, &complaint).size(), 3u) << preamp;
    EXPECT_EQ(complaint, "--replaygain-preamp: it takes decibels from -20 to 20; 0 is used")
        << preamp;
  }
}
