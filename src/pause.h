// The pause between two tracks. The controls mean there what they mean
// during a track, where they can: space holds the pause and frees it
// again, b plays the track that just ended once more, the volume and mute
// change for the next track, n, Enter and Ctrl-C end the pause, q quits,
// and Ctrl-Z stops the player with the rest of the pause kept.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine.h"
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

// All that the pause knows while the loop runs it: how long it still has
// when it stands still, and why it stands: the user held it, or the
// process is stopped.
struct pause_state {
  int32_t seconds = 0;
  pause_texts texts{};
  pause_plan plan;
  std::chrono::steady_clock::duration left{};
  bool held = false;
  bool stopped = false;
  size_t widest = 0;  // the longest waiting line shown
  bool note_shown = false;  // a change of a control stands on it
};

// What the loop does to the pause (loop.cc).
void pause_hold(pause_state& pause, bool hold);
void pause_suspend(pause_state& pause);
void pause_unsuspend(pause_state& pause);
void pause_redraw(pause_state& pause);
void pause_help(pause_state& pause);
void pause_controls_changed(pause_state& pause);
// The pause is cut short by an event.
void pause_left(pause_state& pause);
// False once the pause has run out; else the next step in `next_ms`.
bool pause_step(pause_state& pause, int64_t* next_ms);
