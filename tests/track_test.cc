/*
 * Table-driven checks of the pure helpers behind a track's display: its text line, its clock and
 * length arithmetic, number parsing and retry waits. Each test feeds literal rows to one function
 * and compares the result, so no row depends on another and no audio or file is needed. Failure
 * messages carry a row's input or expected text to identify it.
 */
#include "track.h"

#include <gtest/gtest.h>

TEST(DisplayText, Forms) {
  struct row {
    // Null means absent and empty means present: a null creator drops out with its separator,
    // while an empty one still yields "Song - ". Only a null title falls back to the location.
    const char* title;
    const char* creator;
    const char* album;
    const char* shown;
  } rows[] = {
      {nullptr, nullptr, nullptr, "a.wav"},
      {"Song", nullptr, nullptr, "Song"},
      {"Song", "Artist", nullptr, "Song - Artist"},
      {"Song", nullptr, "Disc", "Song - Disc"},
      {"Song", "Artist", "Disc", "Song - Artist - Disc"},
      {nullptr, "Artist", "Disc", "a.wav"},
      {"Song", "", nullptr, "Song - "},
      {"", nullptr, nullptr, ""},
      // Pretty-printed texts: trimmed, inner runs of white space one space.
      {"\n        Pretty   Printed\tTitle\n      ", " Ann\r\n", "\n\n",
       "Pretty Printed Title - Ann - "},
  };
  for (const row& r : rows) {
    track_fields track = {"a.wav", r.title, r.creator, r.album, 1};
    EXPECT_EQ(display_text(track), r.shown) << r.shown;
  }
}

TEST(MinutesSeconds, OfAMillisecondCount) {
  struct row {
    // Division truncates toward zero and both parts carry the sign, so -61000 gives -1 and -1, and
    // -5001 gives 0 and -5.
    int64_t milliseconds;
    int64_t minutes;
    int seconds;
  } rows[] = {
      {0, 0, 0},        {59999, 0, 59},    {60000, 1, 0},   {3600000, 60, 0},
      {6000000, 100, 0}, {-1, 0, 0},       {-5001, 0, -5},  {-61000, -1, -1},
      // Past 32 bits the minutes go on, never wrapping to a negative count.
      {2147483648, 35791, 23}, {int64_t(1) << 53, 150119987579, 0},
      {1000000000000000000, 16666666666666, 40}, {INT64_MAX, 153722867280912, 55},
  };
  for (const row& r : rows) {
    // No row expects -99, so an output left unwritten fails.
    int64_t minutes = -99;
    int seconds = -99;
    minutes_seconds(r.milliseconds, &minutes, &seconds);
    EXPECT_EQ(minutes, r.minutes) << r.milliseconds;
    EXPECT_EQ(seconds, r.seconds) << r.milliseconds;
  }
}

TEST(DisplayText, LocationKeepsItsInnerSpaces) {
  // Only the ends are trimmed here; a title would have its double space collapsed.
  track_fields track = {"\n   my  song.wav \n", nullptr, nullptr, nullptr, 1};
  EXPECT_EQ(display_text(track), "my  song.wav");
}

TEST(LimitClock, StepsOfAStoppedProcessCountAsOneWait) {
  // With a wait of 100, a step of 1000 counts whole but 1001 counts as just 100. Negative steps
  // count as 0.
  const int64_t rows[][3] = {
      // elapsed, waited, counted
      {100, 100, 100}, {0, 100, 0}, {1000, 100, 1000},
      {1001, 100, 100}, {45000, 100, 100}, {-5, 100, 0},
      // A long wait (a paused track's) that a command ended early.
      {1500, 60000, 1500}, {90000, 60000, 60000},
  };
  for (const auto& r : rows) EXPECT_EQ(limit_clock_step(r[0], r[1]), r[2]) << r[0];
}

TEST(ListCount, DigitsOnlyWithinSixtyFourBits) {
  struct row {
    const char* text;
    // -1 marks text that is no count. Leading zeros don't use up the range, so the long row still
    // gives 42.
    int64_t value;
  } rows[] = {
      {"0", 0},        {" 5000\n", 5000}, {"007", 7},  {"", -1},    {"  ", -1},
      {"-1", -1},      {"5 s", -1},       {"1e3", -1}, {"+5", -1},  {"3.5", -1},
      {"999999999999999999", 999999999999999999}, {"9999999999999999999", -1},
      {"1000000000000000000", 1000000000000000000}, {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", -1}, {"00000000000000000000042", 42},
  };
  for (const row& r : rows) EXPECT_EQ(list_count(r.text), r.value) << r.text;
  EXPECT_EQ(list_count(nullptr), -1);
}

TEST(LengthCourse, FollowsARealCorrectionButNotAWobble) {
  // A difference of 700 keeps the course, one of 2000 replaces it, and -1 told always resets it to
  // -1.
  const int64_t rows[][3] = {
      // course, length told, course after
      {INT64_MIN, -1, -1},    {INT64_MIN, 5000, 5000}, {-1, 700, 700},   {0, 700, 700},
      {5000, 5000, 5000},     {4300, 5000, 4300},      {5000, 4300, 5000},
      {600063, 600087, 600063}, {4000, 2000, 2000},     {2000, 4000, 4000}, {5000, -1, -1},
  };
  // Both inputs are printed because several rows share a course.
  for (const auto& r : rows) EXPECT_EQ(length_course(r[0], r[1]), r[2]) << r[0] << " " << r[1];
}

TEST(ReopenWait, AtOnceThenEveryTwoSecondsThenDoubling) {
  struct {
    // From 30000 on, each row's lost time is the previous one plus its wait: 30000 + 4000 = 34000.
    // Doubling 16000 would give 32000, so the cap of 30000 applies.
    int64_t lost_for_ms, last_wait_ms, wait_ms;
  } rows[] = {
      {0, 0, 2000},          {12000, 2000, 2000},  {29999, 2000, 2000},
      {30000, 2000, 4000},   {34000, 4000, 8000},  {42000, 8000, 16000},
      {58000, 16000, 30000}, {88000, 30000, 30000},
  };
  for (const auto& r : rows)
    EXPECT_EQ(reopen_wait_ms(r.lost_for_ms, r.last_wait_ms), r.wait_ms) << r.lost_for_ms;
}
