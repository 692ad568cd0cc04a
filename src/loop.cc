#include "loop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "controls.h"
#include "engine.h"
#include "ipc.h"
#include "ipc_protocol.h"
#include "pause.h"
#include "playback.h"
#include "player_signals.h"

namespace {

typedef std::chrono::steady_clock clock_type;

// What the player runs now, and in which state. Used by the thread that
// runs the loop alone: the main thread while it waits for Enter, then the
// worker, which starts after that wait is over.
struct player {
  player_state state = player_state::waiting;
  track_state* track = nullptr;  // the track, while it plays or is paused
  pause_state* pause = nullptr;  // the pause between tracks, while it runs
  // When the timer of what runs comes due: the countdown's step, the
  // pause's end or the end of a note on its line.
  clock_type::time_point due = clock_type::time_point::max();
  bool over = false;  // what runs has ended, so
  track_end end = track_end::done;
};

player the_player;

bool in_track(const player& p) {
  return p.track && (p.state == player_state::playing || p.state == player_state::paused);
}

bool in_pause(const player& p) {
  return p.pause && (p.state == player_state::between || p.state == player_state::held);
}

void end_with(player& p, track_end end) {
  p.over = true;
  p.end = end;
}

// The state follows what the track or the pause holds.
void settle(player& p) {
  if (in_track(p)) p.state = p.track->paused ? player_state::paused : player_state::playing;
  if (in_pause(p)) p.state = p.pause->held ? player_state::held : player_state::between;
}

// What runs ends by an event: a track keeps its place for --resume and
// goes quiet at once on a quit, a pause gives its plan up.
void leave(player& p, track_end end) {
  if (in_track(p)) track_left(*p.track, end);
  if (in_pause(p)) pause_left(*p.pause);
  end_with(p, end);
}

void hold(player& p, const event& e) {
  bool was = in_track(p) ? p.track->paused : in_pause(p) && p.pause->held;
  if (in_track(p)) track_hold(*p.track, held_after(e, p.track->paused));
  if (in_pause(p)) pause_hold(*p.pause, held_after(e, p.pause->held));
  bool is = in_track(p) ? p.track->paused : in_pause(p) && p.pause->held;
  if (is != was) ipc_announce(ipc_plain_event(is ? "pause" : "unpause"));
  if (p.state == player_state::waiting && e.kind != event_kind::pause) end_with(p, track_end::done);
}

void step(player& p) {
  int64_t next_ms = -1;
  track_end end = track_end::done;
  bool over = in_track(p) ? !track_step(*p.track, &next_ms, &end) : !pause_step(*p.pause, &next_ms);
  if (over) {
    end_with(p, end);
    return;
  }
  p.due = next_ms < 0 ? clock_type::time_point::max()
                      : clock_type::now() + std::chrono::milliseconds(next_ms);
}

// Acts on one event in the state the player is in. An event that means
// nothing there (a seek in the pause, Next before the first track) is
// taken and changes nothing.
void act(player& p, const event& e) {
  switch (e.kind) {
    case event_kind::quit:
      leave(p, track_end::quit);
      p.state = player_state::stopping;
      return;
    case event_kind::next:
      // Ctrl-C ends a track with its pause still to come, and a pause as
      // `n` does.
      if (in_track(p)) leave(p, ending_by(e));
      if (in_pause(p)) leave(p, track_end::next);
      return;
    case event_kind::previous:
      if (in_track(p) || in_pause(p)) leave(p, track_end::previous);
      return;
    case event_kind::toggle:
    case event_kind::pause:
    case event_kind::resume:
      hold(p, e);
      break;
    case event_kind::suspend:
      if (in_track(p)) track_suspend(*p.track);
      if (in_pause(p)) pause_suspend(*p.pause);
      events_answer_suspend();  // the sound is held: the process may stop
      break;
    case event_kind::unsuspend:
      if (in_track(p)) track_unsuspend(*p.track);
      if (in_pause(p)) pause_unsuspend(*p.pause);
      break;
    case event_kind::redraw:
      if (in_pause(p)) pause_redraw(*p.pause);
      break;
    case event_kind::help:
      if (in_track(p)) track_help(*p.track);
      if (in_pause(p)) pause_help(*p.pause);
      break;
    case event_kind::seek_by:
    case event_kind::seek_to:
      if (in_track(p) && !track_seek(*p.track, e)) leave(p, track_end::next);
      return;
    case event_kind::volume_by:
    case event_kind::volume_to:
    case event_kind::mute:
    case event_kind::shuffle:
    case event_kind::loop:
      // Before the first track too: it plays with them. Between tracks
      // libVLC keeps the volume for the next one.
      act_on_control(e);
      if (e.kind == event_kind::volume_by || e.kind == event_kind::volume_to ||
          e.kind == event_kind::mute) {
        engine_set_volume(controls.volume, controls.muted);
        ipc_announce(ipc_volume_event(controls.volume, controls.muted));
      }
      if (in_pause(p)) pause_controls_changed(*p.pause);
      break;
    case event_kind::volume_heard:
    case event_kind::mute_heard:
      // The server's own, shown as a key's is and never set back.
      if (!follow_server_volume(e)) return;
      ipc_announce(ipc_volume_event(controls.volume, controls.muted));
      if (in_pause(p)) pause_controls_changed(*p.pause);
      break;
    case event_kind::stopped:
      // A live stream that stopped by itself is opened again.
      if (in_track(p) && !track_lost(*p.track)) end_with(p, track_stopped(*p.track));
      return;
    case event_kind::sound:
      break;
    case event_kind::due:
      if (in_track(p) || in_pause(p)) step(p);
      return;
    case event_kind::input:
      // Told apart from the desktop's Play, which leaves the input unread.
      if (p.state == player_state::waiting) end_with(p, track_end::next);
      return;
  }
  settle(p);
}

// The next event: the end of the track that plays first, then the queue
// in its order, then the timer once it is due; standard input (`input`,
// or -1) is watched too.
event next_event(player& p, int input) {
  for (;;) {
    if (in_track(p) && signal_wait_for(STOPPED, 0)) return {event_kind::stopped};
    event e;
    if (event_take(&e)) return e;
    clock_type::time_point now = clock_type::now();
    if (now >= p.due) {
      p.due = clock_type::time_point::max();
      return {event_kind::due};
    }
    int timeout = -1;
    if (p.due != clock_type::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count() + 1;
      timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
    struct pollfd ends[2] = {{events_descriptor(), POLLIN, 0}, {input, POLLIN, 0}};
    int ready = poll(ends, input >= 0 ? 2 : 1, timeout);
    if (ready > 0 && ends[1].revents) return {event_kind::input};
    if (ready > 0 && (ends[0].revents & POLLIN)) {
      uint64_t count;
      if (read(ends[0].fd, &count, sizeof count) < 0) {}  // a wake only
    }
  }
}

// Runs the loop until what the player is in ends. Any event but the timer
// is followed by a step at once, as a change shows on the line at once.
track_end run(player& p, int input, clock_type::duration first_step) {
  if (p.state == player_state::stopping) return track_end::quit;
  p.over = false;
  p.due = in_track(p) || in_pause(p) ? clock_type::now() + first_step
                                      : clock_type::time_point::max();
  settle(p);
  while (!p.over) {
    event e = next_event(p, input);
    act(p, e);
    if (p.over || (!in_track(p) && !in_pause(p)) || e.kind == event_kind::due) continue;
    // The output's news is taken at the step's own pace, as the step looks
    // at it anyway: a move asked for the moment the server answered again
    // came too soon for the sound still on its way. A paused track, whose
    // step is a minute away, takes it after one step's time.
    if (e.kind == event_kind::sound)
      p.due = std::min(p.due, clock_type::now() + first_step);
    else
      p.due = clock_type::now();
  }
  return p.end;
}

// What ran is over: the player stands between what the walk runs next,
// unless it is stopping.
track_end finish(player& p, track_end end) {
  p.track = nullptr;
  p.pause = nullptr;
  if (p.state != player_state::stopping) p.state = player_state::between;
  return end;
}

}  // namespace

enter_answer loop_wait_for_enter() {
  player& p = the_player;
  p.state = player_state::waiting;
  track_end end = finish(p, run(p, STDIN_FILENO, {}));
  if (end == track_end::quit) return enter_answer::quit;
  return end == track_end::next ? enter_answer::input : enter_answer::play;
}

track_end loop_track(track_state& track) {
  player& p = the_player;
  if (p.state == player_state::stopping) return track_end::quit;
  p.track = &track;
  p.state = player_state::playing;
  return finish(p, run(p, -1, track_first_step()));
}

track_end loop_pause(pause_state& pause) {
  player& p = the_player;
  if (p.state == player_state::stopping) return track_end::quit;
  p.pause = &pause;
  p.state = player_state::between;
  return finish(p, run(p, -1, {}));
}

player_state loop_state() { return the_player.state; }
