// What a command means, the same during a track and in the pause after
// one, and what the controls set that outlives a track: the volume and
// mute, which the next track plays with, and the order (shuffle, repeat)
// that the walk follows. Used by the thread that runs the loop alone; the
// loop hands the volume to the engine.
#pragma once

#include <chrono>
#include <string>

#include "events.h"
#include "mpris.h"
#include "track.h"

// Repeat: none, the list after its end, or the track that ended by itself;
// the values of a loop command.
enum class loop_mode { off = 0, list = 1, track = 2 };

// What stands on the countdown line for a moment after a change.
enum class control_shown { volume, shuffle, loop };

struct controls_state {
  int volume = 100;  // percent
  bool muted = false;
  bool shuffle = false;
  loop_mode loop = loop_mode::off;
  control_shown shown = control_shown::volume;
  std::chrono::steady_clock::time_point shown_until;  // a change stays on show
  // Where the walk stands, for the desktop: whether a track follows or
  // precedes the one that plays, in the list's order and in the shuffled
  // one (a shuffle turned on now has every other track to come).
  bool next_in_list = true, previous_in_list = true;
  bool next_shuffled = true, previous_shuffled = true;
};

extern controls_state controls;

// What a line shows of a change while it is on show: " vol 80%",
// " muted", " shuffle on" or " repeat list"; empty once its moment is over.
std::string control_note();

// Acts on a volume, mute, shuffle or repeat command; false for any other.
bool act_on_control(const event& c);

// Takes the volume or mute the server gives the stream (one it restored,
// a mixer's): shown, and stepped from; false when it is what was shown.
bool follow_server_volume(const event& heard);

// Whether Next and Previous change the track, as the order stands now.
bool can_go_next();
bool can_go_previous();

// Puts what the controls set into what the desktop is shown: the volume,
// the order, and whether Next and Previous can change the track.
void controls_to_desktop(now_playing& now);

// The desktop's name of a repeat mode, by the value of a loop event (0
// none, 1 the list, 2 the track): "None", "Playlist" or "Track".
const char* loop_status_name(int64_t mode);

// Whether what plays (a track, or the pause after one) is held after `c`,
// from `held`: space toggles, the desktop's Pause and Play set it.
bool held_after(const event& c, bool held);

// How `c` ends what plays: at the next track (`skipped`: by Ctrl-C, with
// the pause after the track still to come), the previous one, or the
// run's end; `done` for a command that ends nothing.
track_end ending_by(const event& c);
