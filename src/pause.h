// The pause between two tracks. The controls mean there what they mean
// during a track, where they can: space holds the pause and frees it
// again, b plays the track that just ended once more, the volume and mute
// change for the next track, n, Enter and Ctrl-C end the pause, q quits,
// and Ctrl-Z stops the player with the rest of the pause kept.
#pragma once

#include <cstdint>

#include "playback.h"

// The waiting line and what blanks it afterwards.
struct pause_texts {
  const char* format;  // takes the pause's seconds
  const char* blank;
};

// Shows the waiting line and waits `seconds` (none when not positive):
// `done` when it ran out, `next` when cut short, `previous` to play the
// track before it again, `quit`.
track_end pause_between_tracks(int32_t seconds, const pause_texts& texts);
