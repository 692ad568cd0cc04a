// What a command means, the same during a track and in the pause after
// one, and what the controls set that outlives a track: the volume and
// mute, which the next track plays with. Used by the walk's thread alone.
#pragma once

#include <chrono>
#include <string>

#include "command.h"
#include "track.h"

struct controls_state {
  int volume = 100;  // percent
  bool muted = false;
  std::chrono::steady_clock::time_point volume_shown_until;  // a change stays on show
};

extern controls_state controls;

// What a line shows of a change of volume while it is on show: " vol 80%"
// or " muted"; empty once its moment is over.
std::string volume_note();

// Acts on a volume or mute command; false for any other command.
bool act_on_volume(const command& c);

// Whether what plays (a track, or the pause after one) is held after `c`,
// from `held`: space toggles, the desktop's Pause and Play set it.
bool held_after(const command& c, bool held);

// How `c` ends what plays: at the next track (`skipped`: by Ctrl-C, with
// the pause after the track still to come), the previous one, or the
// run's end; `done` for a command that ends nothing.
track_end ending_by(const command& c);
