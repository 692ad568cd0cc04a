// Where a run of a list stopped, kept for the next run with --resume: one
// small file per list under the user's state folder, written atomically.
// The walk names the list and reads the place back; the play loop tells
// the place as it plays; only this room touches the files.
#pragma once

#include <cstdint>
#include <string>

// The list's key: its absolute path, or the URL it came from; empty for
// standard input, a pipe, or a path that cannot be made absolute, which
// are never kept.
std::string resume_key(const std::string& path);

// Where a run stopped: the track (its number then, and the location that
// played, which finds it in a list that changed) and the time to go on
// from.
struct resume_place {
  int number = 0;
  std::string location;
  int64_t ms = 0;
};

// The file that keeps `key`'s place: $XDG_STATE_HOME/tarvolin/, else
// ~/.local/state/tarvolin/; empty when neither can be named.
std::string resume_file(const std::string& key);

// The place kept for `key`; false when there is none. A file that cannot
// be read, is damaged, or from another version gives one line on standard
// error and no place.
bool resume_read(const std::string& key, resume_place* place);

// Starts keeping places for `key` in this run (empty: none).
void resume_begin(const std::string& key);

// What plays now, at `ms` from its start; written every 10 s while it
// moves, so that a crash loses no more.
void resume_playing(int number, const std::string& location, int64_t ms);

// The run stops before the list's end: the last place told is written.
void resume_stop();

// The list played to its end: nothing is left to go on with.
void resume_finished();

// The text of a kept place, and its reading back; false for a text that
// is damaged or names no track (tested alone).
std::string resume_text(const std::string& key, const resume_place& place);
bool resume_parse(const std::string& text, const std::string& key, resume_place* place,
                  std::string* why);
