// The user's music library, searched for a track whose list's locations
// are gone: its folders, and the index of their files' tags, built on the
// first track that needs it and kept between runs under
// $XDG_CACHE_HOME/tarvolin/, keyed by each file's path, size and time.
#pragma once

#include <string>
#include <vector>

#include "match.h"
#include "track.h"

// The folders the full player searches: `given` (--library, the config's
// `library`), else the XDG music folder, else ~/Music.
void library_use(const std::vector<std::string>& given);

// Whether a library is in use: the full player alone searches one.
bool library_in_use();

// XDG_MUSIC_DIR of `user_dirs` (user-dirs.dirs' text), read as
// xdg-user-dirs reads it: "$HOME/..." or an absolute path, in quotes;
// empty when it names none.
std::string music_dir_of(const std::string& user_dirs, const std::string& home);

// The file of the library that `wanted` is, and how it was found; `found`
// null when none is. The first call builds the index.
struct library_answer {
  const library_file* found = nullptr;
  found_by how = found_by::nothing;
};
library_answer library_search(const wanted_track& wanted);

// Where the index is kept: $XDG_CACHE_HOME/tarvolin/library.json, else
// ~/.cache/tarvolin/library.json; empty when neither can be named.
std::string library_cache_path();

// Whether a track's location may play: a local file must be there; any
// other one is left to libVLC to try.
bool location_may_play(const track_location& location);

// Whether the library is to be searched for `track`: none of its
// locations may play.
bool library_wanted_for(const list_track& track);

// What a track gives to be found by: its locations' paths, even of one a
// list may not name (which only the library's own files can answer), its
// MusicBrainz recording ids, and its texts.
wanted_track wanted_of(const list_track& track);

// What was looked for, as one line tells it ("Ann - Song, 01 Song.flac").
std::string looked_for(const wanted_track& wanted);

// "path", "identifier" or "tags".
const char* found_by_name(found_by how);
