#include "pause.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "command.h"
#include "console.h"
#include "controls.h"
#include "engine.h"
#include "keys.h"
#include "mpris.h"

namespace {

typedef std::chrono::steady_clock clock_type;

// What the pause knows: how long it still has when it stands still, and
// why it stands: the user held it, or the process is stopped.
struct pause_state {
  pause_plan plan;
  clock_type::duration left{};
  bool held = false;
  bool stopped = false;
  size_t widest = 0;  // the longest waiting line shown
  bool note_shown = false;  // a change of a control stands on it
};

bool standing(const pause_state& pause) { return pause.held || pause.stopped; }

// The desktop goes on showing the track that just ended, held or not.
void tell_desktop(const pause_state& pause) {
  now_playing now = mpris_last_published();
  now.status = pause.held ? "Paused" : "Playing";
  controls_to_desktop(now);
  now.can_seek = false;  // nothing to move
  now.can_previous = true;  // the track that just ended, again
  mpris_publish(now);
}

// The waiting line, with "(paused)" while it is held and a change of
// volume for a moment, as the countdown shows them, over the one before.
void show_line(pause_state& pause, int32_t seconds, const pause_texts& texts) {
  char text[80];
  int length = snprintf(text, sizeof text, texts.format, seconds);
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

// Acts on one command in the pause; anything but `done` ends it so.
track_end act(const command& c, pause_state& pause, int32_t seconds, const pause_texts& texts) {
  // Ctrl-C in the pause ends it, as `n` does.
  track_end end = ending_by(c);
  if (end != track_end::done) return end == track_end::skipped ? track_end::next : end;
  switch (c.kind) {
    case command_kind::toggle:
    case command_kind::pause:
    case command_kind::resume: {
      bool hold = held_after(c, pause.held);
      if (hold == pause.held) break;
      if (hold) {
        stand_still(pause);
        pause.held = true;
      } else {
        pause.held = false;
        go_on(pause);
      }
      show_line(pause, seconds, texts);
      tell_desktop(pause);
      break;
    }
    case command_kind::suspend:
      // Nothing plays: the stop may come at once.
      stand_still(pause);
      pause.stopped = true;
      command_answer_suspend();
      break;
    case command_kind::unsuspend:
      if (pause.stopped) {
        pause.stopped = false;
        go_on(pause);
      }
      break;
    case command_kind::redraw:
      show_line(pause, seconds, texts);
      break;
    case command_kind::help:
      // Over the waiting line, which is drawn again below it.
      say("%*s\r%s", static_cast<int>(pause.widest), "", key_help);
      show_line(pause, seconds, texts);
      break;
    default:
      // A seek has no track to move.
      if (act_on_control(c)) {
        show_line(pause, seconds, texts);
        tell_desktop(pause);
      }
      break;
  }
  return track_end::done;
}

track_end wait_out(int32_t seconds, const pause_texts& texts, pause_state& pause) {
  // In 64 bits: no count of seconds wraps.
  int64_t milliseconds = int64_t(seconds) * 1000;
  if (milliseconds <= 0) return track_end::done;
  pause.plan = engine_plan_pause(milliseconds);
  for (;;) {
    // In steps, so that the wait's own count of milliseconds cannot wrap.
    int64_t step = 1000000;
    if (pause.note_shown) {
      // A change of a control leaves the line when its moment is over.
      auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(
          controls.shown_until - clock_type::now());
      if (shown.count() <= 0)
        show_line(pause, seconds, texts);
      else
        step = shown.count() + 1;
    }
    if (!standing(pause)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pause.plan.start_next -
                                                                        clock_type::now());
      if (left.count() <= 0) return track_end::done;
      step = std::min<int64_t>(left.count(), step);
    }
    command_wait_for(static_cast<int>(step));
    command c;
    while (command_take(&c)) {
      track_end end = act(c, pause, seconds, texts);
      if (end != track_end::done) {
        engine_cancel_pause();
        return end;
      }
    }
  }
}

}  // namespace

track_end pause_between_tracks(int32_t seconds, const pause_texts& texts) {
  pause_state pause;
  say(texts.format, seconds);
  size_t blank_width = strcspn(texts.blank, "\r\n");
  pause.widest = blank_width;
  track_end end = wait_out(seconds, texts, pause);
  // Held, the line may have grown past the blank.
  if (pause.widest > blank_width)
    say("%*s\r", static_cast<int>(pause.widest), "");
  else
    say("%s", texts.blank);
  return end;
}
