/*
 * Checks the text shown for a track and the split of a millisecond count into minutes and seconds.
 */
#include "playback.h"

#include <gtest/gtest.h>

// Only a null title falls back to the location, and creator and album are then left out. An empty
// text counts as present, hence "Song - ".
TEST(DisplayText, Forms) {
  struct row {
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
  };
  for (const row& r : rows) {
    track_fields track = {"a.wav", r.title, r.creator, r.album};
    EXPECT_EQ(display_text(track), r.shown) << r.shown;
  }
}

TEST(MinutesSeconds, OfAMillisecondCount) {
  struct row {
    int64_t milliseconds;
    int minutes;
    int seconds;
  } rows[] = {
      {0, 0, 0},        {59999, 0, 59},    {60000, 1, 0},   {3600000, 60, 0},
      {6000000, 100, 0}, {-1, 0, 0},       {-5001, 0, -5},  {-61000, -1, -1},
  };
  for (const row& r : rows) {
    // No row expects -99, so an output left unset shows. Both parts round toward zero: -61000 is
    // -61 seconds, so -1 and -1.
    int minutes = -99, seconds = -99;
    minutes_seconds(r.milliseconds, &minutes, &seconds);
    EXPECT_EQ(minutes, r.minutes) << r.milliseconds;
    EXPECT_EQ(seconds, r.seconds) << r.milliseconds;
  }
}
