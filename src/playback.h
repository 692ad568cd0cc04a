// Playing one track on the shared player until it has stopped.
#pragma once

#include <cstdint>
#include <string>

#include "location.h"
#include "track.h"

// Plays one track from the first of its locations that opens; only one is
// ever played, and the track is named once.
typedef track_end (*track_player)(const list_track& track);

// The full player's form: duration, then a countdown ten times a second.
track_end play_track(const list_track& track);

// The reduced players' form: no duration, one plain wait.
track_end play_track_plain(const list_track& track);

// How long a started track may take to begin playing, and how long a
// playing track's time may stand still, before it is given up.
extern const int start_limit_seconds;
extern const int progress_limit_seconds;
