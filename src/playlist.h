// Loading the playlist and walking its tracks, with a pause after each.
#pragma once

#include <cstddef>
#include <string>

#include "playback.h"

// Reports a playlist that did not load: its path, pugixml's description of
// the failure and the offset of the error in the document.
typedef void (*load_error_report)(const char* path, const char* description,
                                  ptrdiff_t offset);

// How one player walks a list: what plays a track, how a load failure is
// reported, and the waiting message with what blanks it afterwards.
struct walk_style {
  track_player play;
  load_error_report report;
  const char* waiting_format;  // takes pause_seconds
  const char* waiting_blank;
};

// Plays every track of the playlist at `path` in document order.
void walk_playlist(const char* path, const walk_style& style);

// The load failure as three formatted lines.
void report_lines(const char* path, const char* description, ptrdiff_t offset);

// The load failure as a run of pieces ending in an excerpt of the text at
// the error.
void report_pieces(const char* path, const char* description, ptrdiff_t offset);

// Up to 60 bytes of the file from `offset` to the end of that line, made
// safe to print; empty when there is nothing there.
std::string error_excerpt(const char* path, ptrdiff_t offset);
