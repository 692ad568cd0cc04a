// The settings and the table-driven scan of the arguments after the
// playlist path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the command line sets; read into one value that the driver hands on.
struct settings {
  int32_t pause_seconds = 4;  // slept after each track
  bool wait_for_enter = false;  // hold the start until Enter is pressed
  bool shuffle = false;  // a random order, each track once a pass
  bool repeat = false;   // the list again after its end
  int32_t start = 0;     // the track to start at, from 1; 0: the first
  bool start_given = false;
  bool resume = false;   // go on where the last run of the list stopped
  std::string replaygain;         // "track" or "album" as given; empty: off
  std::string replaygain_preamp;  // dB as given, added to the tags' gain
  std::string ipc_path;  // the control socket's path; empty: none
  bool no_config = false;  // the config file is not read
  std::vector<std::string> libraries;  // folders searched for a track that is gone
  std::string fix_path;  // --fix: the list written with what was found; nothing plays
};

// A handler may advance *index to consume the argument after its option.
typedef void (*option_handler)(char** argv, int argc, int* index, settings* into);

struct option_entry {
  char name[64];
  option_handler handler;
  bool takes_value;  // the argument after it is its value
};

extern const option_entry full_options[12];  // "--pause", "--wait", order, loudness, --ipc, library
extern const option_entry pause_options[1];  // "--pause" alone

// Scans argv[2..] against `table`, in table order, for each argument.
settings scan_options(int argc, char** argv, const option_entry* table, size_t rows);

// The arguments as the scan reads them, the playlist path first. When
// argv[1] begins with "--" and names no file, the first argument that is
// neither an option, nor an option's value, nor begins with "--" is the
// path (`tarvolin --pause 0 list.xspf`). "--name=value" of an option that
// takes a value becomes "--name" "value". Nothing else moves.
std::vector<std::string> arrange_arguments(int argc, char** argv,
                                           const option_entry* table, size_t rows);

// Reads a number as "%d" does (white space, sign, digits, stops at the
// first other character), clamped to 32 bits; false when there is none.
bool read_decimal(const char* text, int32_t* value);

// The libVLC options that give `chosen`'s loudness: ReplayGain from the
// files' tags, the track's or the album's, with their peak protection and
// the preamp added; a file without tags plays as it is. A value that is
// none of these sets `complaint` and is left out.
std::vector<std::string> loudness_arguments(const settings& chosen, std::string* complaint);
