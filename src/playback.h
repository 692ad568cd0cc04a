// Playing one track on the shared player until it has stopped.
#pragma once

#include <cstdint>
#include <string>

#include "location.h"

// The texts of one track; they point into the playlist document.
struct track_fields {
  const char* location;  // never null, may be empty
  const char* title;     // null when the track has none; likewise below
  const char* creator;
  const char* album;
};

// Plays one track: `where` is its resolved location or why it has none.
typedef void (*track_player)(const track_fields& track,
                             const location_result& where);

// The full player's form: duration, then a countdown ten times a second.
void play_track(const track_fields& track, const location_result& where);

// The reduced players' form: no duration, one plain wait.
void play_track_plain(const track_fields& track, const location_result& where);

// The name shown for a track: the location, or the title with creator and
// album after it.
std::string display_text(const track_fields& track);

// Minutes and seconds of a millisecond count, as the countdown shows them.
void minutes_seconds(int64_t milliseconds, int* minutes, int* seconds);

// How long a started track may take to begin playing, and how long a
// playing track's time may stand still, before it is given up.
extern const int start_limit_seconds;
extern const int progress_limit_seconds;
