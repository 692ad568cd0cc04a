#include "controls.h"

#include <algorithm>

#include "engine.h"

// The walk's thread alone writes and reads it.
controls_state controls;

namespace {

// How long a change of volume stays on the countdown line.
const auto volume_shown_for = std::chrono::milliseconds(1500);

void set_volume(int percent) {
  controls.volume = std::clamp(percent, 0, 100);
  controls.volume_shown_until = std::chrono::steady_clock::now() + volume_shown_for;
  // Between tracks libVLC keeps it for the next one.
  engine_set_volume(controls.volume, controls.muted);
}

}  // namespace

bool act_on_volume(const command& c) {
  switch (c.kind) {
    case command_kind::volume_by:
      set_volume(controls.volume + static_cast<int>(c.value));
      return true;
    case command_kind::volume_to:
      set_volume(static_cast<int>(c.value));
      return true;
    case command_kind::mute:
      controls.muted = !controls.muted;
      set_volume(controls.volume);
      return true;
    default:
      return false;
  }
}
