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

std::string volume_note() {
  if (std::chrono::steady_clock::now() >= controls.volume_shown_until) return "";
  return controls.muted ? " muted" : " vol " + std::to_string(controls.volume) + "%";
}

bool held_after(const command& c, bool held) {
  switch (c.kind) {
    case command_kind::toggle:
      return !held;
    case command_kind::pause:
      return true;
    case command_kind::resume:
      return false;
    default:
      return held;
  }
}

track_end ending_by(const command& c) {
  switch (c.kind) {
    case command_kind::next:
      return c.value ? track_end::skipped : track_end::next;
    case command_kind::previous:
      return track_end::previous;
    case command_kind::quit:
      return track_end::quit;
    default:
      return track_end::done;
  }
}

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
