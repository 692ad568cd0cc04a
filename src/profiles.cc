// The four players, side by side: everything in which they differ.
#include <climits>

#include "driver.h"

const player_profile tarvolin_profile = {
    INT_MAX, full_options, 2, false, false, true,
    "Reading playlist: %s", " -> Done.\n", "Finished.\n",
    {play_track, report_lines, "Waiting for %d seconds...\r",
     "                                  \r"},
};

const player_profile tarvolin_rt_profile = {
    INT_MAX, pause_options, 1, false, false, true,
    "Reading playlist: %s\n", "Ready for playing\n", "Finished\n",
    {play_track_plain, report_lines, "Waiting for %d seconds...\n", ""},
};

const player_profile tarvolin_std_profile = {
    INT_MAX, pause_options, 1, false, false, false,
    "Reading playlist: %s\n", "Ready for playing\n", "Finished\n",
    {play_track_plain, report_lines, "Waiting for %d seconds...\n", ""},
};

const player_profile tarvolin_bare_profile = {
    2, nullptr, 0, true, true, false,
    "Playlist: %s\n", "Ready for playing\n", "Finished\n",
    {play_track_plain, report_pieces, "Waiting for %d seconds...\n", ""},
};
