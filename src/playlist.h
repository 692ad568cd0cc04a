// Loading the playlist and walking its tracks, with a pause after each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "playback.h"

// A playlist that did not load.
struct load_failure {
  const char* path;
  const char* description;  // pugixml's, or the system's reason
  ptrdiff_t offset;         // of the error in the document
  const std::string* bytes;  // what was read from a pipe; null: a file
};

typedef void (*load_error_report)(const load_failure& failure);

// How one player walks a list: what plays a track, how a load failure is
// reported, and the waiting message with what blanks it afterwards.
struct walk_style {
  track_player play;
  load_error_report report;
  const char* waiting_format;  // takes pause_seconds
  const char* waiting_blank;
};

// What opening the playlist found: a regular file, left for pugixml to
// read, or the bytes of anything else read to its end; or why it failed.
struct playlist_source {
  std::string path;
  bool regular = true;
  const char* failure = nullptr;
  std::string bytes;
};

// Opens the playlist at `path`. One that is not a regular file (a pipe,
// /dev/stdin) is read to its end now, before libVLC, which may be handed
// the same path, or the prompt, which reads standard input, can take its
// bytes; a signal that asks to quit ends the reading.
playlist_source open_playlist(const char* path);

// Plays every track of the playlist in document order, with a pause of
// `pause_seconds` after each.
void walk_playlist(const playlist_source& source, const walk_style& style,
                   int32_t pause_seconds);

// The load failure as three formatted lines.
void report_lines(const load_failure& failure);

// The load failure as a run of pieces ending in an excerpt of the text at
// the error.
void report_pieces(const load_failure& failure);

// Up to 60 bytes of the document from the error's offset to the end of
// that line, made safe to print; empty when there is nothing there. Only a
// regular file is opened again, so a pipe cannot make it wait.
std::string error_excerpt(const load_failure& failure);
