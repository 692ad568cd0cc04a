// Start-up and shutdown shared by all players: each player is one profile
// that says how it differs from the others.
#pragma once

#include <cstddef>

#include "options.h"
#include "walk.h"

struct player_profile {
  const char* name;
  const char* usage;              // for --help
  int most_arguments;             // largest argument count accepted
  const option_entry* options;    // null: no option scan
  size_t option_rows;
  bool engine_gets_arguments;     // libVLC is given the program's own argv
  bool watch_playing;             // PLAYING and its callback
  bool raise_priority;            // the worker asks for the best priority
  bool controls;                  // keys on the terminal, Ctrl-Z, SIGHUP
  bool any_kind;                  // M3U, PLS, media, folders and URLs, not only XSPF
  bool reads_config;              // the config file, before the command line
  const char* reading_format;     // takes the playlist path
  const char* ready_text;
  const char* finished_text;
  walk_style walk;
};

extern const player_profile tarvolin_profile;
extern const player_profile tarvolin_rt_profile;
extern const player_profile tarvolin_std_profile;
extern const player_profile tarvolin_bare_profile;

// Runs one player; the exit status: 0, or 1 when nothing could be started.
int run_player(const player_profile& profile, int argc, char** argv);
