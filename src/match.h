// Which of the library's files a list's track is, when its own locations
// are gone: by the tail of a location's path, by a MusicBrainz recording
// id, or by creator and title compared as a listener reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file of the library, with what its tags say.
struct library_file {
  std::string path;  // absolute
  int64_t size = 0;
  int64_t mtime_ns = 0;
  std::string title, artist, album;
  std::string recording_id;  // its MusicBrainz track id, lower case; empty: none
  int64_t track_number = -1;
  int64_t length_ms = -1;
};

// What a track gives to be found by: its locations' paths (decoded),
// recording ids (lower case), and its texts; empty or -1 where it gives none.
struct wanted_track {
  std::vector<std::string> paths;
  std::vector<std::string> recording_ids;
  std::string creator, title, album;
  int64_t duration_ms = -1;
  int64_t track_number = -1;
};

enum class found_by { nothing, path, identifier, tags };

struct match_result {
  found_by how = found_by::nothing;
  const library_file* file = nullptr;
};

// `text` folded for comparing: lower case, accents off Latin letters, and
// every run of punctuation and white space one space.
std::string folded(const std::string& text);

// A title without a trailing remaster, remix or live note, in brackets or
// after " - ": "Song (Remastered 2011)" and "Song - 2009 Remaster" are "Song".
std::string without_version_note(const std::string& title);

// The recording id an <identifier> names (https://musicbrainz.org/recording/MBID),
// lower case; empty when it names none.
std::string recording_id_of(const std::string& identifier);

// The file among `files` (under the library folders `roots`) that the
// track is: first by the longest tail of a path, then by a recording id,
// then by creator and title. A tie of tags is broken by album, duration
// and track number; a file whose album or duration differs from the
// track's is never taken.
match_result find_in(const std::vector<library_file>& files, const std::vector<std::string>& roots,
                     const wanted_track& wanted);
