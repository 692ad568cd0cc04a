// The four players, side by side: everything in which they differ.
#include <climits>

#include "driver.h"

// The one profile with controls, lists of any kind and a config file, and the one that plays
// through play_track. option_rows, 12, matches the options in the usage text, so a new option
// changes both. reading_format has no line end because ready_text finishes that line: "Reading
// playlist: a.xspf -> Done." The waiting text ends in a carriage return, so each count overwrites
// the last; waiting_blank must stay wider than it ("Waiting for 4 seconds..." is 24 characters) or
// its tail would remain on the screen.
const player_profile tarvolin_profile = {
    .name = "tarvolin",
    .usage = "Usage: tarvolin PLAYLIST.xspf [--pause SECONDS] [--wait] [--shuffle] [--repeat]\n"
             "                [--start N] [--resume] [--replaygain track|album]\n"
             "                [--replaygain-preamp DB] [--ipc PATH] [--no-config]\n"
             "                [--library DIR]... [--fix OUT.xspf]\n"
             "Plays the tracks of an XSPF playlist one after another.\n"
             "  --pause SECONDS  pause after each track (default 4, negative: none)\n"
             "  --wait           wait for Enter before the first track\n"
             "  --shuffle        a random order, each track once a pass\n"
             "  --repeat         the list again after its end\n"
             "  --start N        start at the N-th track\n"
             "  --resume         go on where the last run of the list stopped\n"
             "  --replaygain track|album  even loudness from the files' ReplayGain tags\n"
             "  --replaygain-preamp DB    added to the tags' gain (default 0)\n"
             "  --ipc PATH       a control socket for scripts at PATH\n"
             "  --no-config      read no config file\n"
             "  --library DIR    where to look for a track whose file is gone (default:\n"
             "                   the XDG music folder); may be given more than once\n"
             "  --fix OUT.xspf   play nothing: write the list with the files found\n",
    .most_arguments = INT_MAX,
    .options = full_options,
    .option_rows = 12,
    .engine_gets_arguments = false,
    .watch_playing = false,
    .raise_priority = true,
    .controls = true,
    .any_kind = true,
    .reads_config = true,
    .reading_format = "Reading playlist: %s",
    .ready_text = " -> Done.\n",
    .finished_text = "Finished.\n",
    .walk = {.play = play_track,
             .pause = pause_between_tracks,
             .report = report_lines,
             .waiting_format = "Waiting for %d seconds...\r",
             .waiting_blank = "                                  \r"},
};

// Takes --pause alone, the single row of pause_options, and plays through play_track_plain. Its
// waiting text ends in a newline, so each count gets a line of its own and waiting_blank is empty:
// there is nothing to wipe. Designated initializers must keep the order in which player_profile
// declares its fields, and one left out gets its default without an error.
const player_profile tarvolin_rt_profile = {
    .name = "tarvolin-rt",
    .usage = "Usage: tarvolin-rt PLAYLIST.xspf [--pause SECONDS]\n"
             "Plays the tracks of an XSPF playlist one after another.\n"
             "  --pause SECONDS  pause after each track (default 4, negative: none)\n",
    .most_arguments = INT_MAX,
    .options = pause_options,
    .option_rows = 1,
    .engine_gets_arguments = false,
    .watch_playing = false,
    .raise_priority = true,
    .controls = false,
    .any_kind = false,
    .reads_config = false,
    .reading_format = "Reading playlist: %s\n",
    .ready_text = "Ready for playing\n",
    .finished_text = "Finished\n",
    .walk = {.play = play_track_plain,
             .pause = pause_between_tracks,
             .report = report_lines,
             .waiting_format = "Waiting for %d seconds...\n",
             .waiting_blank = ""},
};

// Differs from tarvolin-rt only in its name, its usage text and raise_priority, which is false
// here; a change to the messages or the walk of one usually belongs in the other too.
const player_profile tarvolin_std_profile = {
    .name = "tarvolin-std",
    .usage = "Usage: tarvolin-std PLAYLIST.xspf [--pause SECONDS]\n"
             "Plays the tracks of an XSPF playlist one after another.\n"
             "  --pause SECONDS  pause after each track (default 4, negative: none)\n",
    .most_arguments = INT_MAX,
    .options = pause_options,
    .option_rows = 1,
    .engine_gets_arguments = false,
    .watch_playing = false,
    .raise_priority = false,
    .controls = false,
    .any_kind = false,
    .reads_config = false,
    .reading_format = "Reading playlist: %s\n",
    .ready_text = "Ready for playing\n",
    .finished_text = "Finished\n",
    .walk = {.play = play_track_plain,
             .pause = pause_between_tracks,
             .report = report_lines,
             .waiting_format = "Waiting for %d seconds...\n",
             .waiting_blank = ""},
};

// Has no option table, so options is null with 0 rows, and the 4 s between tracks is stated in the
// usage text instead of being offered as a choice. It alone hands its arguments to the engine and
// sets watch_playing, which goes with the PLAYING signal. A failed load goes through
// report_pieces, which adds an excerpt of the document at the error, where the other three print
// report_lines' three lines.
const player_profile tarvolin_bare_profile = {
    .name = "tarvolin-bare",
    .usage = "Usage: tarvolin-bare PLAYLIST.xspf\n"
             "Plays the tracks of an XSPF playlist one after another, 4 s apart.\n",
    .most_arguments = 2,
    .options = nullptr,
    .option_rows = 0,
    .engine_gets_arguments = true,
    .watch_playing = true,
    .raise_priority = false,
    .controls = false,
    .any_kind = false,
    .reads_config = false,
    .reading_format = "Playlist: %s\n",
    .ready_text = "Ready for playing\n",
    .finished_text = "Finished\n",
    .walk = {.play = play_track_plain,
             .pause = pause_between_tracks,
             .report = report_pieces,
             .waiting_format = "Waiting for %d seconds...\n",
             .waiting_blank = ""},
};
