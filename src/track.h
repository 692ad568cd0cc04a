// One track as the list gives it, and its texts and times as shown.
#pragma once

#include <cstdint>
#include <string>

// The texts of one track; they point into the playlist document.
struct track_fields {
  const char* location;  // never null, may be empty
  const char* title;     // null when the track has none; likewise below
  const char* creator;
  const char* album;
  int number;            // the track's place in the list, from 1
};

// How a track ended, for the walk: by itself (also by failing), skipped
// with the pause after it still to come (Ctrl-C), or by a command to go on
// to the next track at once, back to the one before, or to quit.
enum class track_end { done, skipped, next, previous, quit };

// `text` without white space at either end; with `squeeze`, each run of
// it inside as one space (a title pretty-printed over several lines).
std::string tidied_text(const char* text, bool squeeze);

// The name shown for a track: the location, or the title with creator and
// album after it. White space around each text is dropped, and runs of it
// inside a title, creator or album shown as one space.
std::string display_text(const track_fields& track);

// Minutes and seconds of a millisecond count, as the countdown shows them.
void minutes_seconds(int64_t milliseconds, int* minutes, int* seconds);

// The clock of the time limits: steps of one wait longer than a second
// (the process was stopped by Ctrl-Z, or the machine slept) count as
// the wait's own length, so that only time the player ran counts.
int64_t limit_clock_step(int64_t elapsed_ms, int64_t waited_ms);
