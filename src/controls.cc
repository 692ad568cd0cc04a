/*
 * Turns control events into changes of one shared state, `controls`, and answers what the
 * countdown line, the desktop and the walk read back from it. act_on_control() takes commands and
 * follow_server_volume() takes what the server reports; a change from either goes through show(),
 * which opens the moment in which control_note() has text. held_after() and ending_by() touch no
 * state: they map an event to a result for the caller to carry out.
 */
#include "controls.h"

#include <algorithm>

// Written and read by the thread that runs the loop alone: the main thread
// while it waits for Enter, then the worker.
controls_state controls;

namespace {

// How long a change stays on the countdown line.
const auto shown_for = std::chrono::milliseconds(1500);

// A later change replaces the one on show and starts the time again.
void show(control_shown what) {
  controls.shown = what;
  controls.shown_until = std::chrono::steady_clock::now() + shown_for;
}

// A mixer may have set more than 100 %: a step up from there keeps it.
void set_volume(int percent) {
  // From 130, a step of 5 up stays at 130 and one down gives 125, which is then the ceiling.
  controls.volume = std::clamp(percent, 0, std::max(100, controls.volume));
  show(control_shown::volume);
}

// What mixers let a user set, PulseAudio's 153 % (+11 dB).
const int loudest_heard = 153;

// The repeat modes in the order `r` goes round them, with their names on
// the countdown line.
struct loop_row {
  loop_mode mode;
  const char* note;
};

const loop_row loop_rows[] = {
    {loop_mode::off, " repeat off"},
    {loop_mode::list, " repeat list"},
    {loop_mode::track, " repeat track"},
};

// Returns a reference into loop_rows itself, not a copy: act_on_control() subtracts addresses to
// get the row's index. An unknown mode counts as off.
const loop_row& row_of(loop_mode mode) {
  for (const loop_row& row : loop_rows)
    if (row.mode == mode) return row;
  return loop_rows[0];
}

}  // namespace

std::string control_note() {
  if (std::chrono::steady_clock::now() >= controls.shown_until) return "";
  switch (controls.shown) {
    case control_shown::shuffle:
      return controls.shuffle ? " shuffle on" : " shuffle off";
    case control_shown::loop:
      return row_of(controls.loop).note;
    default:
      return controls.muted ? " muted" : " vol " + std::to_string(controls.volume) + "%";
  }
}

void controls_to_desktop(now_playing& now) {
  now.volume = controls.volume;
  now.muted = controls.muted;
  now.shuffle = controls.shuffle;
  now.loop = loop_status_name(static_cast<int64_t>(controls.loop));
  now.can_next = can_go_next();
  now.can_previous = can_go_previous();
}

// Repeating the list gives even its last track a next one; repeating a track changes nothing here.
bool can_go_next() {
  if (controls.loop == loop_mode::list) return true;
  return controls.shuffle ? controls.next_shuffled : controls.next_in_list;
}

bool can_go_previous() {
  return controls.shuffle ? controls.previous_shuffled : controls.previous_in_list;
}

bool held_after(const event& c, bool held) {
  switch (c.kind) {
    case event_kind::toggle:
      return !held;
    case event_kind::pause:
      return true;
    case event_kind::resume:
      return false;
    default:
      return held;
  }
}

track_end ending_by(const event& c) {
  switch (c.kind) {
    case event_kind::next:
      return c.value ? track_end::skipped : track_end::next;
    case event_kind::previous:
      return track_end::previous;
    case event_kind::quit:
      return track_end::quit;
    default:
      return track_end::done;
  }
}

bool act_on_control(const event& c) {
  switch (c.kind) {
    case event_kind::volume_by:
      set_volume(controls.volume + static_cast<int>(c.value));
      return true;
    case event_kind::volume_to:
      set_volume(static_cast<int>(c.value));
      return true;
    case event_kind::mute:
      controls.muted = !controls.muted;
      // The number stays as it is; the call is for its show().
      set_volume(controls.volume);
      return true;
    case event_kind::shuffle:
      // Negative flips the setting, 0 turns it off, anything else on.
      controls.shuffle = c.value < 0 ? !controls.shuffle : c.value != 0;
      show(control_shown::shuffle);
      return true;
    case event_kind::loop: {
      size_t rows = sizeof loop_rows / sizeof loop_rows[0];
      size_t at = static_cast<size_t>(&row_of(controls.loop) - loop_rows);
      // Negative steps to the next row: from track, (2 + 1) % 3 is 0, off. A named mode passes
      // through row_of(), so a value outside the table becomes off.
      controls.loop = c.value < 0 ? loop_rows[(at + 1) % rows].mode
                                  : row_of(static_cast<loop_mode>(c.value)).mode;
      show(control_shown::loop);
      return true;
    }
    default:
      return false;
  }
}

bool follow_server_volume(const event& heard) {
  int volume = controls.volume;
  bool muted = controls.muted;
  if (heard.kind == event_kind::volume_heard)
    volume = std::clamp(static_cast<int>(heard.value), 0, loudest_heard);
  else if (heard.kind == event_kind::mute_heard)
    muted = heard.value != 0;
  // Compared after the clamp: 200 heard while 153 stands is no change.
  if (volume == controls.volume && muted == controls.muted) return false;
  // Set directly, since set_volume() would cut a mixer's 120 to 100.
  controls.volume = volume;
  controls.muted = muted;
  show(control_shown::volume);
  return true;
}

const char* loop_status_name(int64_t mode) {
  static const char* const names[] = {"None", "Playlist", "Track"};
  return mode >= 1 && mode <= 2 ? names[mode] : names[0];
}
