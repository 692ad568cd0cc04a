#include "playback.h"

#include <chrono>

#include "console.h"
#include "engine.h"

const int start_limit_seconds = 30;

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

// A media that never opens (a server that accepts and never answers) sends
// no event at all, so a track that has not begun playing is waited for only
// so long. `playing` remembers that it has begun; after that no limit holds.
bool given_up(clock_type::time_point started_at, bool* playing) {
  if (!*playing) *playing = engine_is_playing();
  if (*playing ||
      clock_type::now() - started_at < std::chrono::seconds(start_limit_seconds))
    return false;
  say("Error during play: the track did not start within %d s\n",
      start_limit_seconds);
  return true;
}

}  // namespace

void play_track(const track_fields& track, const location_result& where) {
  int64_t duration = -1;
  if (!start(where, true, &duration)) return;
  clock_type::time_point started_at = clock_type::now();
  int minutes, seconds;
  minutes_seconds(duration, &minutes, &seconds);
  say("Playing: %s (%02d:%02d)\n", clean_text(display_text(track).c_str()).c_str(),
      minutes, seconds);
  bool playing = false;
  while (!signal_wait_for(STOPPED, 100)) {
    if (given_up(started_at, &playing)) break;
    minutes_seconds(duration - engine_time(), &minutes, &seconds);
    say("Time left: %02d:%02d\r", minutes, seconds);
  }
  say("                            \r");
  engine_detach();
}

void play_track_plain(const track_fields& track, const location_result& where) {
  int64_t duration = -1;
  if (!start(where, false, &duration)) return;
  clock_type::time_point started_at = clock_type::now();
  say("Playing %s \n", clean_text(display_text(track).c_str()).c_str());
  bool playing = false;
  bool stopped = false;
  while (!playing && !stopped) {
    stopped = signal_wait_for(STOPPED, 100);
    if (!stopped && given_up(started_at, &playing)) break;
  }
  if (playing && !stopped) signal_wait(STOPPED);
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
