/*
 * Runs tables of starting states and events through the global `controls` and checks the level,
 * the modes, the note and what the desktop is told. The tests share that one object, so each row
 * overwrites it before acting. Requests from keys or the desktop go in through `act_on_control`,
 * reports from the sound server through `follow_server_volume`, and `control_note` is read last
 * because its text depends on what they did. Holding and the way a track ends are checked apart
 * from it, as results worked out from the event passed in.
 */
#include "controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row: the controls as they stand, the events that come, and what
// they stand at then, with the note the line shows.
struct row {
  const char* what;
  // Copied whole over `controls`, so nothing from the row before carries over.
  controls_state before;
  // Applied in order, each to the state the one before it left.
  std::vector<event> events;
  int volume;
  bool muted;
  bool shuffle;
  loop_mode loop;
  // Compared exactly, with its leading space; empty means no note may be showing.
  const char* note;
};

// Fields without a parameter here, such as `shown_until` and `next_in_list`, keep the defaults of
// `controls_state`, so a state built this way starts with no note showing.
controls_state at(int volume, bool muted = false, bool shuffle = false,
                  loop_mode loop = loop_mode::off) {
  controls_state c;
  c.volume = volume;
  c.muted = muted;
  c.shuffle = shuffle;
  c.loop = loop;
  return c;
}

}  // namespace

// Requested levels are held to 0 to 100: 3 - 5 gives 0, and 98 + 5 gives 100. For shuffle and
// loop, -1 means move on from the present setting and other values name one. Loop goes from off to
// list and from track to off; 2 sets track, and the unknown 7 falls back to off.
TEST(Controls, EventsTable) {
  const row rows[] = {
      {"a step down", at(100), {{event_kind::volume_by, -5}}, 95, false, false, loop_mode::off,
       " vol 95%"},
      {"never below 0", at(3), {{event_kind::volume_by, -5}}, 0, false, false, loop_mode::off,
       " vol 0%"},
      {"never above 100", at(98), {{event_kind::volume_by, 5}}, 100, false, false,
       loop_mode::off, " vol 100%"},
      {"set from the desktop", at(50), {{event_kind::volume_to, 250}}, 100, false, false,
       loop_mode::off, " vol 100%"},
      {"mute keeps the level", at(40), {{event_kind::mute}}, 40, true, false, loop_mode::off,
       " muted"},
      {"mute twice", at(40), {{event_kind::mute}, {event_kind::mute}}, 40, false, false,
       loop_mode::off, " vol 40%"},
      {"s turns shuffle on", at(100), {{event_kind::shuffle, -1}}, 100, false, true,
       loop_mode::off, " shuffle on"},
      {"the desktop turns it off", at(100, false, true), {{event_kind::shuffle, 0}}, 100, false,
       false, loop_mode::off, " shuffle off"},
      {"r goes round", at(100), {{event_kind::loop, -1}}, 100, false, false, loop_mode::list,
       " repeat list"},
      {"r from the track back to off", at(100, false, false, loop_mode::track),
       {{event_kind::loop, -1}}, 100, false, false, loop_mode::off, " repeat off"},
      {"the desktop sets the track", at(100), {{event_kind::loop, 2}}, 100, false, false,
       loop_mode::track, " repeat track"},
      {"an unknown mode is none", at(100, false, false, loop_mode::list),
       {{event_kind::loop, 7}}, 100, false, false, loop_mode::off, " repeat off"},
  };
  for (const row& r : rows) {
    controls = r.before;
    // True means the event was a control and has been dealt with, as against the seek below, which
    // must be turned down.
    for (const event& e : r.events) EXPECT_TRUE(act_on_control(e)) << r.what;
    EXPECT_EQ(controls.volume, r.volume) << r.what;
    EXPECT_EQ(controls.muted, r.muted) << r.what;
    EXPECT_EQ(controls.shuffle, r.shuffle) << r.what;
    EXPECT_EQ(controls.loop, r.loop) << r.what;
    EXPECT_EQ(control_note(), r.note) << r.what;
  }
  // Anything else is no control, and its moment on the line passes.
  controls = at(100);
  // A seek gives false, and the fresh state must still have no note afterwards.
  EXPECT_FALSE(act_on_control({event_kind::seek_by, 5000}));
  EXPECT_EQ(control_note(), "");
}

// A level the server reports is taken above 100, up to 153, so 900 becomes 153. Keys then work
// from that level: a step down from 150 gives 145, while a step up neither raises 150 nor pulls it
// back to 100.
TEST(Controls, TheServersVolumeTable) {
  struct {
    const char* what;
    controls_state before;
    // Goes to `follow_server_volume`, not `act_on_control`, since it tells of a level already in
    // force.
    event heard;
    // The expected return value: false when the report matches the present state, as with a mute
    // heard while already muted, and then no note appears either.
    bool changed;
    std::vector<event> then;  // keys after it
    int volume;
    bool muted;
    const char* note;
  } rows[] = {
      {"restored", at(100), {event_kind::volume_heard, 30}, true, {}, 30, false, " vol 30%"},
      {"and a key steps from it", at(100), {event_kind::volume_heard, 30}, true,
       {{event_kind::volume_by, -5}}, 25, false, " vol 25%"},
      {"muted by the server", at(30), {event_kind::mute_heard, 1}, true, {}, 30, true, " muted"},
      {"what was shown already", at(30, true), {event_kind::mute_heard, 1}, false, {}, 30, true,
       ""},
      {"a mixer's 150 %", at(100), {event_kind::volume_heard, 150}, true, {}, 150, false,
       " vol 150%"},
      {"a step up keeps it", at(100), {event_kind::volume_heard, 150}, true,
       {{event_kind::volume_by, 5}}, 150, false, " vol 150%"},
      {"a step down from it", at(100), {event_kind::volume_heard, 150}, true,
       {{event_kind::volume_by, -5}}, 145, false, " vol 145%"},
      {"more than a mixer sets", at(100), {event_kind::volume_heard, 900}, true, {}, 153, false,
       " vol 153%"},
  };
  for (const auto& r : rows) {
    controls = r.before;
    // With no note showing beforehand, an empty result proves that the report raised none, and any
    // other text must come from this row.
    controls.shown_until = {};
    // The report comes before the keys, as the steps count from it: 100 becomes 30, then -5 gives
    // 25.
    EXPECT_EQ(follow_server_volume(r.heard), r.changed) << r.what;
    for (const event& e : r.then) EXPECT_TRUE(act_on_control(e)) << r.what;
    EXPECT_EQ(controls.volume, r.volume) << r.what;
    EXPECT_EQ(controls.muted, r.muted) << r.what;
    EXPECT_EQ(control_note(), r.note) << r.what;
  }
}

// A toggle inverts the held state, pause sets it, resume clears it, and the other events here
// leave it as it was. Only next, previous and quit give an ending of their own; the rest give
// `done`. The value matters for next: 1 gives `skipped`, where the default gives `next`.
TEST(Controls, HoldAndEndTable) {
  struct {
    event e;
    // `from` is the held state before the event, `held` the one expected after it.
    bool from, held;
    track_end end;
  } rows[] = {
      {{event_kind::toggle}, false, true, track_end::done},
      {{event_kind::toggle}, true, false, track_end::done},
      {{event_kind::pause}, true, true, track_end::done},
      {{event_kind::resume}, false, false, track_end::done},
      {{event_kind::volume_by, 5}, true, true, track_end::done},
      {{event_kind::next}, false, false, track_end::next},
      {{event_kind::next, 1}, false, false, track_end::skipped},  // Ctrl-C
      {{event_kind::previous}, true, true, track_end::previous},
      {{event_kind::quit, 15}, false, false, track_end::quit},
  };
  for (const auto& r : rows) {
    // An enum class has no stream output of its own, so the failure message prints the kind as a
    // number.
    EXPECT_EQ(held_after(r.e, r.from), r.held) << static_cast<int>(r.e.kind);
    EXPECT_EQ(ending_by(r.e), r.end) << static_cast<int>(r.e.kind);
  }
}

TEST(Controls, WhatTheDesktopIsTold) {
  controls = at(30, true, true, loop_mode::track);
  // The two next flags disagree on purpose: reading `next_in_list` while shuffle is on would make
  // `can_next` true and fail the check below.
  controls.next_shuffled = false;
  controls.previous_shuffled = true;
  controls.next_in_list = true;
  now_playing now;
  controls_to_desktop(now);
  EXPECT_EQ(now.volume, 30);
  EXPECT_TRUE(now.muted);
  EXPECT_TRUE(now.shuffle);
  EXPECT_STREQ(now.loop, "Track");
  // Shuffled, the shuffled order says what follows.
  EXPECT_FALSE(now.can_next);
  EXPECT_TRUE(now.can_previous);
  // Repeating the list, there is always a next track.
  controls.loop = loop_mode::list;
  // Only the loop mode has changed, and `next_shuffled` is still false, so `can_next` turning true
  // comes from the repeat alone.
  controls_to_desktop(now);
  EXPECT_TRUE(now.can_next);
  EXPECT_STREQ(now.loop, "Playlist");
  EXPECT_STREQ(loop_status_name(0), "None");
}
