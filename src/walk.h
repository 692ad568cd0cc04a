// The walk over the list: the tracks in their order, one place in the
// list that a track's end or a command moves (next, previous, the same
// track again), and the pause after each track.
#pragma once

#include <cstdint>

#include "options.h"
#include "pause.h"
#include "playback.h"
#include "playlist.h"

// The pause after a track: shows the waiting line and waits `seconds`;
// `done`, or how an event ended it.
typedef track_end (*track_pause)(int32_t seconds, const pause_texts& texts);

// How one player walks a list: what plays a track and what pauses after
// it, how a load failure is reported, and the waiting message with what
// blanks it afterwards.
struct walk_style {
  track_player play;
  track_pause pause;
  load_error_report report;
  const char* waiting_format;  // takes pause_seconds
  const char* waiting_blank;
};

// Plays every track of the playlist, with a pause of `pause_seconds` after
// each: in document order, or shuffled, from the first track or the one
// `start` names, once or again and again, as `chosen` says.
void walk_playlist(playlist_source source, const walk_style& style, const settings& chosen);
