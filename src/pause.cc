#include "pause.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "console.h"
#include "controls.h"
#include "engine.h"
#include "keys.h"
#include "loop.h"
#include "mpris.h"

namespace {

typedef std::chrono::steady_clock clock_type;

bool standing(const pause_state& pause) { return pause.held || pause.stopped; }

// The desktop goes on showing the track that just ended, held or not.
void tell_desktop(const pause_state& pause) {
  now_playing now = mpris_last_published();
  now.status = pause.held ? "Paused" : "Playing";
  controls_to_desktop(now);
  now.can_seek = false;  // nothing to move
  now.can_previous = true;  // the track that just ended, again
  now.between = true;
  mpris_publish(now);
}

// The waiting line, with "(paused)" while it is held and a change of
// volume for a moment, as the countdown shows them, over the one before.
void show_line(pause_state& pause) {
  char text[80];
  int length = snprintf(text, sizeof text, pause.texts.format, pause.seconds);
  std::string line(text, static_cast<size_t>(std::clamp(length, 1, int(sizeof text) - 1)));
  char end = line.back();
  line.pop_back();
  std::string note = control_note();
  pause.note_shown = !note.empty();
  line += fitted_to_width(line.size(), (pause.held ? " (paused)" : "") + note);
  size_t shown = line.size();
  if (pause.widest > shown)
    line += fitted_to_width(shown, std::string(pause.widest - shown, ' '));
  pause.widest = std::max(pause.widest, shown);
  say("%s%c", line.c_str(), end);
}

void stand_still(pause_state& pause) {
  if (standing(pause)) return;
  pause.left = std::max(pause.plan.ends - clock_type::now(), clock_type::duration::zero());
  engine_cancel_pause();
}

void go_on(pause_state& pause) {
  if (standing(pause)) return;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(pause.left).count();
  pause.plan = engine_plan_pause(ms, true);
}

}  // namespace

void pause_hold(pause_state& pause, bool hold) {
  if (hold == pause.held) return;
  if (hold) {
    stand_still(pause);
    pause.held = true;
  } else {
    pause.held = false;
    go_on(pause);
  }
  show_line(pause);
  tell_desktop(pause);
}

void pause_suspend(pause_state& pause) {
  // Nothing plays: the stop may come at once.
  stand_still(pause);
  pause.stopped = true;
}

void pause_unsuspend(pause_state& pause) {
  if (!pause.stopped) return;
  pause.stopped = false;
  go_on(pause);
}

void pause_redraw(pause_state& pause) { show_line(pause); }

void pause_help(pause_state& pause) {
  // Over the waiting line, which is drawn again below it.
  say("%*s\r%s", static_cast<int>(pause.widest), "", key_help);
  show_line(pause);
}

void pause_controls_changed(pause_state& pause) {
  show_line(pause);
  tell_desktop(pause);
}

void pause_left(pause_state&) { engine_cancel_pause(); }

bool pause_step(pause_state& pause, int64_t* next_ms) {
  // In steps, so that no count of milliseconds wraps.
  int64_t step = 1000000;
  if (pause.note_shown) {
    // A change of a control leaves the line when its moment is over.
    auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(controls.shown_until -
                                                                      clock_type::now());
    if (shown.count() <= 0)
      show_line(pause);
    else
      step = shown.count() + 1;
  }
  if (!standing(pause)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pause.plan.start_next -
                                                                      clock_type::now());
    if (left.count() <= 0) return false;
    step = std::min<int64_t>(left.count(), step);
  }
  *next_ms = step;
  return true;
}

track_end pause_between_tracks(int32_t seconds, const pause_texts& texts) {
  pause_state pause;
  pause.seconds = seconds;
  pause.texts = texts;
  say(texts.format, seconds);
  size_t blank_width = strcspn(texts.blank, "\r\n");
  pause.widest = blank_width;
  // In 64 bits: no count of seconds wraps.
  int64_t milliseconds = int64_t(seconds) * 1000;
  track_end end = track_end::done;
  if (milliseconds > 0) {
    pause.plan = engine_plan_pause(milliseconds);
    tell_desktop(pause);
    end = loop_pause(pause);
    // Ctrl-C in the pause ends it, as `n` does.
    if (end == track_end::skipped) end = track_end::next;
  }
  // Held, the line may have grown past the blank.
  if (pause.widest > blank_width)
    say("%*s\r", static_cast<int>(pause.widest), "");
  else
    say("%s", texts.blank);
  return end;
}
