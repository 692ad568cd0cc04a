// The player's one loop: it takes every event from the queue and acts on
// it, in whatever state the player is in. The driver runs it for the wait
// for Enter, the walk for each track and for each pause between tracks;
// it returns when what it ran ends.
#pragma once

#include "events.h"
#include "track.h"

enum class player_state {
  waiting,   // for Enter, before the first track
  playing,
  paused,    // a track held by the user
  between,   // the pause between two tracks
  held,      // that pause held by the user
  stopping,  // a quit was asked: whatever runs next ends at once
};

struct track_state;  // playback.h
struct pause_state;  // pause.h

// How the wait for Enter ended: standard input has a line (or its end)
// to read, the desktop's Play, or a quit (a signal's: quit_requested()).
enum class enter_answer { input, play, quit };
enter_answer loop_wait_for_enter();

// Runs a track that was started until it ends: by itself, by a failure,
// or as an event asks.
track_end loop_track(track_state& track);

// Runs the pause after a track until it is over or an event ends it.
track_end loop_pause(pause_state& pause);

// The state the player is in; `stopping` for good once a quit came.
player_state loop_state();
