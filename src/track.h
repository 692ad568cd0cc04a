// One track as the list gives it, and its texts and times as shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "location.h"
#include "net_zone.h"

// The texts of one track; they point into the playlist document.
struct track_fields {
  const char* location;  // never null, may be empty
  const char* title;     // null when the track has none; likewise below
  const char* creator;
  const char* album;
  int number;            // the track's place in the list, from 1
  const char* annotation = nullptr;  // a comment on the track
  int64_t track_number = -1;         // its number on its album; -1: none
  int64_t duration_hint = -1;        // ms, as the list says; -1: none
};

// One of a track's locations, as written and as resolved.
struct track_location {
  const char* text;
  location_result where;
};

// A track as a list gives it: its texts, its locations in the order they
// are to be tried, and its picture (`ok` false: none). The texts stay
// valid until the list's next track is read.
struct list_track {
  track_fields fields;
  std::vector<track_location> locations;
  location_result image{false, "", ""};
  int64_t from_ms = 0;  // where it starts (a run that goes on)
  net_zone zone = net_zone::this_machine;  // where its list came from
  std::vector<std::string> identifiers;  // what the list names it by (URIs)
  bool named_by_tags = false;  // no title: the file's tags name it on the line
};

// At most this many locations of one track are tried: each one that fails
// can take a time limit of its own.
extern const size_t most_locations;

// The length a track's countdown and the desktop keep to, `course` (ms,
// INT64_MIN before the first), when the source now tells `length`: a
// correction under 1.5 s is a wobble (Ogg read by FFmpeg, a VBR MP3) that
// is not followed, so the time left never runs back up; a real one, such
// as a 4 s estimate for a 2 s file, is followed at once, and so is the
// first length told of a track that had none.
int64_t length_course(int64_t course, int64_t length);

// A count written in a list (XSPF's durations and track numbers), digits
// only with white space around them; -1 when it is none or beyond 64 bits.
int64_t list_count(const char* text);

// How a track ended, for the walk: by itself, by failing, skipped with the
// pause after it still to come (Ctrl-C), or by a command to go on to the
// next track at once, back to the one before, or to quit.
enum class track_end { done, failed, skipped, next, previous, quit };

// `text` without white space at either end; with `squeeze`, each run of
// it inside as one space (a title pretty-printed over several lines). Of
// a text longer than is ever shown, only the start.
std::string tidied_text(const char* text, bool squeeze);

// The name shown for a track: the location, or the title with creator and
// album after it. White space around each text is dropped, and runs of it
// inside a title, creator or album shown as one space.
std::string display_text(const track_fields& track);

// Minutes and seconds of a millisecond count, as the countdown shows them.
void minutes_seconds(int64_t milliseconds, int64_t* minutes, int* seconds);

// The clock of the time limits: steps of one wait longer than a second
// (the process was stopped by Ctrl-Z, or the machine slept) count as no
// more than the wait's own length, so that only time the player ran
// counts.
int64_t limit_clock_step(int64_t elapsed_ms, int64_t waited_ms);

// The wait after a try to open a live stream that stopped, from the wait
// before: every 2 s while it is lost for less than 30 s, so that a short
// outage is bridged within seconds of the station's return; then waits
// that double, up to 30 s. The first try is made at once.
int64_t reopen_wait_ms(int64_t lost_for_ms, int64_t last_wait_ms);
