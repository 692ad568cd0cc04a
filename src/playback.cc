#include "playback.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "console.h"
#include "content.h"
#include "engine.h"
#include "interrupt.h"

// A media that never opens (a server that accepts and never answers) sends
// no event at all: measured, libVLC stays in its opening state for good.
const int start_limit_seconds = 30;
// A stream that stalls after it started, or a source that never advances
// (/dev/zero), stays in the playing state with its time frozen and sends
// no event either. A track whose time moves is never cut.
const int progress_limit_seconds = 30;

namespace {

typedef std::chrono::steady_clock clock_type;

const int wait_step_ms = 100;

// Every failure of a track is printed here.
void say_play_error(const std::string& why) {
  say("Error during play: %s\n", clean_text(why.c_str()).c_str());
}

// The error of a track that never got its "Playing" line names it.
void say_unplayable(const track_fields& track, const std::string& why) {
  std::string name = display_text(track);
  std::string which = "track " + std::to_string(track.number);
  say_play_error((name.empty() ? which : which + " (" + name + ")") + ": " + why);
}

// Starts the track, or prints why it cannot play; false when nothing plays.
bool start(const track_fields& track, const location_result& where,
           bool read_duration, int64_t* duration) {
  if (!where.ok) {
    say_unplayable(track, where.why);
    return false;
  }
  if (is_local_folder(where.uri)) {
    say_unplayable(track, "it is a folder, not a track");
    return false;
  }
  track_start started = engine_play(where.uri.c_str(), read_duration);
  if (!started.ok) {
    say_unplayable(track, started.why);
    return false;
  }
  *duration = started.duration;
  return true;
}

// What the wait knows of a started track: whether it has begun playing,
// and when its time last moved, on the clock of the limits (ms).
struct track_watch {
  clock_type::time_point read_at = clock_type::now();
  int64_t now = 0;
  int64_t moved_at = 0;
  bool playing = false;
  int64_t time = 0;
};

// True, with the reason printed, when the track is to be given up.
bool given_up(track_watch& watch, int64_t time) {
  clock_type::time_point read_at = clock_type::now();
  int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                        read_at - watch.read_at).count();
  watch.read_at = read_at;
  watch.now += limit_clock_step(elapsed, wait_step_ms);
  int64_t now = watch.now;
  if (!watch.playing) {
    watch.playing = engine_is_playing();
    watch.moved_at = now;
    watch.time = time;
    if (watch.playing || now < int64_t(start_limit_seconds) * 1000)
      return false;
    say_play_error("the track did not start within " + std::to_string(start_limit_seconds) +
                   " s");
    return true;
  }
  if (time != watch.time) {
    watch.time = time;
    watch.moved_at = now;
    return false;
  }
  if (now - watch.moved_at < int64_t(progress_limit_seconds) * 1000)
    return false;
  say_play_error("the track stopped making progress for " +
                 std::to_string(progress_limit_seconds) + " s");
  return true;
}

// Waits in steps of 100 ms until the track ends, fails, is skipped or is
// given up; `countdown` prints the time left after each step.
void wait_for_end(int64_t duration, bool countdown) {
  track_watch watch;
  // libVLC's time drops back near the end of some files (Ogg): the time
  // shown never runs backwards within a track.
  int64_t shown = INT64_MIN;
  std::string why;
  while (!signal_wait_for(STOPPED, wait_step_ms)) {
    if (signal_wait_for(SKIP, 0)) return;
    if (engine_sound_failed(&why)) {
      say_play_error(why);
      return;
    }
    int64_t time = engine_time();
    if (given_up(watch, time)) return;
    shown = std::max(shown, time);
    if (countdown) {
      int64_t length = engine_length();
      int minutes, seconds;
      minutes_seconds((length > 0 ? length : duration) - shown, &minutes, &seconds);
      say("Time left: %02d:%02d\r", minutes, seconds);
    }
  }
  if (engine_take_error(&why) || engine_sound_failed(&why) || engine_played_nothing(&why))
    say_play_error(why);
}

}  // namespace

void play_track(const track_fields& track, const location_result& where) {
  int64_t duration = -1;
  if (!start(track, where, true, &duration)) return;
  int minutes, seconds;
  minutes_seconds(duration, &minutes, &seconds);
  say("Playing: %s (%02d:%02d)\n", clean_text(display_text(track).c_str()).c_str(),
      minutes, seconds);
  wait_for_end(duration, true);
  say("                            \r");
  engine_detach();
}

void play_track_plain(const track_fields& track, const location_result& where) {
  int64_t duration = -1;
  if (!start(track, where, false, &duration)) return;
  say("Playing %s \n", clean_text(display_text(track).c_str()).c_str());
  wait_for_end(duration, false);
  engine_detach();
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `text` without white space at either end; with `squeeze`, each run of
// it inside as one space (a title pretty-printed over several lines).
std::string tidied(const char* text, bool squeeze) {
  std::string out;
  bool gap = false;
  for (const char* p = text; *p; ++p) {
    if (is_space(*p)) {
      gap = true;
      if (!squeeze && !out.empty()) out += *p;
      continue;
    }
    if (gap && squeeze && !out.empty()) out += ' ';
    gap = false;
    out += *p;
  }
  while (!out.empty() && is_space(out.back())) out.pop_back();
  return out;
}

}  // namespace

std::string display_text(const track_fields& track) {
  if (!track.title) return tidied(track.location, false);
  std::string text = tidied(track.title, true);
  if (track.creator) text += " - " + tidied(track.creator, true);
  if (track.album) text += " - " + tidied(track.album, true);
  return text;
}

int64_t limit_clock_step(int64_t elapsed_ms, int64_t waited_ms) {
  if (elapsed_ms < 0) return 0;
  return elapsed_ms > 1000 ? waited_ms : elapsed_ms;
}

void minutes_seconds(int64_t milliseconds, int* minutes, int* seconds) {
  *minutes = static_cast<int32_t>(milliseconds) / 60000;
  *seconds = static_cast<int>(milliseconds % 60000 / 1000);
}
