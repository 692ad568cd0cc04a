#include "playback.h"

#include <chrono>

#include "console.h"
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

// Starts the track, or prints why it cannot play; false when nothing plays.
bool start(const location_result& where, bool read_duration,
           int64_t* duration) {
  if (!where.ok) {
    say("Error during play: %s\n", clean_text(where.why.c_str()).c_str());
    return false;
  }
  track_start started = engine_play(where.uri.c_str(), read_duration);
  if (!started.ok) {
    say("Error during play: %s\n", clean_text(started.why.c_str()).c_str());
    return false;
  }
  *duration = started.duration;
  return true;
}

// What the wait knows of a started track: whether it has begun playing,
// and when its time last moved.
struct track_watch {
  clock_type::time_point started_at = clock_type::now();
  clock_type::time_point moved_at;
  bool playing = false;
  int64_t time = 0;
};

// True, with the reason printed, when the track is to be given up.
bool given_up(track_watch& watch, int64_t time) {
  clock_type::time_point now = clock_type::now();
  if (!watch.playing) {
    watch.playing = engine_is_playing();
    watch.moved_at = now;
    watch.time = time;
    if (watch.playing ||
        now - watch.started_at < std::chrono::seconds(start_limit_seconds))
      return false;
    say("Error during play: the track did not start within %d s\n",
        start_limit_seconds);
    return true;
  }
  if (time != watch.time) {
    watch.time = time;
    watch.moved_at = now;
    return false;
  }
  if (now - watch.moved_at < std::chrono::seconds(progress_limit_seconds))
    return false;
  say("Error during play: the track stopped making progress for %d s\n",
      progress_limit_seconds);
  return true;
}

// Waits in steps of 100 ms until the track ends, fails, is skipped or is
// given up; `countdown` prints the time left after each step.
void wait_for_end(int64_t duration, bool countdown) {
  track_watch watch;
  while (!signal_wait_for(STOPPED, 100)) {
    if (signal_wait_for(SKIP, 0)) return;
    int64_t time = engine_time();
    if (given_up(watch, time)) return;
    if (countdown) {
      int minutes, seconds;
      minutes_seconds(duration - time, &minutes, &seconds);
      say("Time left: %02d:%02d\r", minutes, seconds);
    }
  }
  std::string why;
  if (engine_take_error(&why))
    say("Error during play: %s\n", clean_text(why.c_str()).c_str());
}

}  // namespace

void play_track(const track_fields& track, const location_result& where) {
  int64_t duration = -1;
  if (!start(where, true, &duration)) return;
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
  if (!start(where, false, &duration)) return;
  say("Playing %s \n", clean_text(display_text(track).c_str()).c_str());
  wait_for_end(duration, false);
  engine_detach();
}

std::string display_text(const track_fields& track) {
  if (!track.title) return track.location;
  std::string text = track.title;
  if (track.creator) text += std::string(" - ") + track.creator;
  if (track.album) text += std::string(" - ") + track.album;
  return text;
}

void minutes_seconds(int64_t milliseconds, int* minutes, int* seconds) {
  *minutes = static_cast<int32_t>(milliseconds) / 60000;
  *seconds = static_cast<int>(milliseconds % 60000 / 1000);
}
