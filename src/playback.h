// Playing one track on the shared player until it has stopped.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>

#include "events.h"
#include "location.h"
#include "mpris.h"
#include "track.h"

// Plays one track from the first of its locations that opens; only one is
// ever played, and the track is named once.
typedef track_end (*track_player)(const list_track& track);

// The full player's form: duration, then a countdown ten times a second.
track_end play_track(const list_track& track);

// The reduced players' form: no duration, one plain wait.
track_end play_track_plain(const list_track& track);

// How long a started track may take to begin playing, and how long a
// playing track's time may stand still, before it is given up.
extern const int start_limit_seconds;
extern const int progress_limit_seconds;

// What the wait knows of a started track: whether it has begun playing,
// and when its time last moved, on the clock of the limits (ms).
struct track_watch {
  std::chrono::steady_clock::time_point read_at = std::chrono::steady_clock::now();
  int64_t now = 0;
  int64_t moved_at = 0;
  bool playing = false;
  int64_t time = 0;
};

// All that a track knows while the loop runs it.
struct track_state {
  bool countdown = false;  // the full player's: the time left, the place kept
  bool may_fall_through = false;  // another location stands in if this one fails
  int64_t duration = -1;  // as read before it started; -1: unknown
  int64_t hint = -1;  // the length the list gives, for a source that tells none
  int64_t course = INT64_MIN;  // the length counted down and published
  bool paused = false;
  bool held = false;  // paused by a Ctrl-Z, resumed after it
  int64_t shown = INT64_MIN;  // the largest time shown; it never runs back
  size_t line = 0;  // the countdown line's length, to blank what it shrinks by
  now_playing desktop;  // what the desktop was last told
  int64_t time_handed = -1;  // how far the sound handed over reached, at the last step
  track_watch watch;
  int step_ms = 0;  // the wait asked before this step
  // When the move after a stop of the process was made.
  std::chrono::steady_clock::time_point stop_moved_at{};
  std::chrono::steady_clock::time_point read_at{};
  // Set when the track failed before it played and another location may
  // stand in: why, for that location's line.
  bool fell_through = false;
  std::string why;
  // What the stream last said plays now, and when it was last asked.
  std::string stream_title;
  std::chrono::steady_clock::time_point title_read_at{};
  std::string station;  // the track's own name, kept as the album of a title
  // What plays, for a live stream to be opened again when it stopped by
  // itself; while it is lost, since when, when it is tried next and after
  // what wait; what it played before it was opened again.
  std::string uri;
  net_zone zone = net_zone::this_machine;
  std::string name;
  bool lost = false;
  bool played = false;  // it played once: a stream that never did is no station
  std::chrono::steady_clock::time_point lost_at{}, retry_at{};
  int64_t retry_wait_ms = 0;
  int64_t live_base = 0;
  int64_t live_origin = INT64_MIN;  // the stream's own time when this opening began to play
};

// What the loop does to a track (loop.cc).
std::chrono::milliseconds track_first_step();
void track_hold(track_state& track, bool pause);
// Ctrl-Z: the sound held before the process stops; and back from it.
void track_suspend(track_state& track);
void track_unsuspend(track_state& track);
void track_help(track_state& track);
// A seek; false when it goes past the end, and the track ends for it.
bool track_seek(track_state& track, const event& e);
// The track ends by an event: its place is kept, and a quit silences it.
void track_left(track_state& track, track_end end);
// libVLC ended the track or failed it: how it ended.
track_end track_stopped(track_state& track);
// A live stream that stopped by itself is to be opened again: true, and
// the steps try it, while the line goes on.
bool track_lost(track_state& track);
// The countdown's step: the line, the desktop, the place, the limits and
// the recovery after a stop or from the server. False, with `end`, once
// the track is over; else the next step in `next_ms`.
bool track_step(track_state& track, int64_t* next_ms, track_end* end);
