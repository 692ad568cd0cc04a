// Loading the playlist and walking its tracks, with a pause after each.
#pragma once

#include <cstddef>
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

// Reads a playlist that is not a regular file (a pipe, /dev/stdin) to its
// end now, before libVLC, which may be handed the same path, or the
// prompt, which reads standard input, can take its bytes.
void prefetch_playlist(const char* path);

// Plays every track of the playlist at `path` in document order. The
// playlist may be a file, or a pipe that is read to its end.
void walk_playlist(const char* path, const walk_style& style);

// The load failure as three formatted lines.
void report_lines(const load_failure& failure);

// The load failure as a run of pieces ending in an excerpt of the text at
// the error.
void report_pieces(const load_failure& failure);

// Up to 60 bytes of the document from the error's offset to the end of
// that line, made safe to print; empty when there is nothing there. Only a
// regular file is opened again, so a pipe cannot make it wait.
std::string error_excerpt(const load_failure& failure);
