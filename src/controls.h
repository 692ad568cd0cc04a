// What the controls set that outlives a track: the volume and mute, which
// the next track plays with, also when they change in the pause between
// tracks. Used by the walk's thread alone.
#pragma once

#include <chrono>

#include "command.h"

struct controls_state {
  int volume = 100;  // percent
  bool muted = false;
  std::chrono::steady_clock::time_point volume_shown_until;  // a change stays on show
};

extern controls_state controls;

// Acts on a volume or mute command; false for any other command.
bool act_on_volume(const command& c);
