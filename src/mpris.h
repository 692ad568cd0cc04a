// MPRIS 2 on the session bus, so that desktops, status bars, media keys
// and playerctl drive the full player: what they ask becomes commands, and
// what plays is published here by the play loop. Without a session bus it
// does nothing and says nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// What the play loop shows the desktop.
struct now_playing {
  const char* status = "Stopped";  // "Playing", "Paused" or "Stopped"
  int number = 0;                  // the track's place in the list
  std::string title, artist, album, url, comment, art_url;
  int64_t track_number = -1;  // on its album; -1: none
  int64_t length_ms = -1;  // -1: unknown
  int64_t position_ms = 0;
  std::chrono::steady_clock::time_point position_at;  // when it was there
  int volume = 100;  // percent
  bool muted = false;
  bool can_seek = false;
  bool shuffle = false;
  const char* loop = "None";  // "None", "Playlist" or "Track"
  bool can_next = true, can_previous = true;
  unsigned seeks = 0;  // one more after each seek
  bool between = false;  // in the pause after the track
};

// Connects to the session bus and serves it on a thread of its own.
void mpris_start();

// Tells the bus what was published last, leaves it and ends the thread;
// waits for that a moment at most (a bus that stopped answering).
void mpris_stop();

// Publishes what plays; the bus is told what changed.
void mpris_publish(const now_playing& state);

// What was published last: the pause after a track shows that track.
now_playing mpris_last_published();

