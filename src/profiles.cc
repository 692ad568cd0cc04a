// The four players, side by side: everything in which they differ.
#include <climits>

#include "driver.h"

const player_profile tarvolin_profile = {
    .most_arguments = INT_MAX,
    .options = full_options,
    .option_rows = 2,
    .engine_gets_arguments = false,
    .watch_playing = false,
    .raise_priority = true,
    .reading_format = "Reading playlist: %s",
    .ready_text = " -> Done.\n",
    .finished_text = "Finished.\n",
    .walk = {.play = play_track,
             .report = report_lines,
             .waiting_format = "Waiting for %d seconds...\r",
             .waiting_blank = "                                  \r"},
};

const player_profile tarvolin_rt_profile = {
    .most_arguments = INT_MAX,
    .options = pause_options,
    .option_rows = 1,
    .engine_gets_arguments = false,
    .watch_playing = false,
    .raise_priority = true,
    .reading_format = "Reading playlist: %s\n",
    .ready_text = "Ready for playing\n",
    .finished_text = "Finished\n",
    .walk = {.play = play_track_plain,
             .report = report_lines,
             .waiting_format = "Waiting for %d seconds...\n",
             .waiting_blank = ""},
};

const player_profile tarvolin_std_profile = {
    .most_arguments = INT_MAX,
    .options = pause_options,
    .option_rows = 1,
    .engine_gets_arguments = false,
    .watch_playing = false,
    .raise_priority = false,
    .reading_format = "Reading playlist: %s\n",
    .ready_text = "Ready for playing\n",
    .finished_text = "Finished\n",
    .walk = {.play = play_track_plain,
             .report = report_lines,
             .waiting_format = "Waiting for %d seconds...\n",
             .waiting_blank = ""},
};

const player_profile tarvolin_bare_profile = {
    .most_arguments = 2,
    .options = nullptr,
    .option_rows = 0,
    .engine_gets_arguments = true,
    .watch_playing = true,
    .raise_priority = false,
    .reading_format = "Playlist: %s\n",
    .ready_text = "Ready for playing\n",
    .finished_text = "Finished\n",
    .walk = {.play = play_track_plain,
             .report = report_pieces,
             .waiting_format = "Waiting for %d seconds...\n",
             .waiting_blank = ""},
};
