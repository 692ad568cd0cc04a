// --fix: a list whose files moved, written again with the files the
// library holds of its tracks, before the locations it had.
#pragma once

#include <string>

#include "playlist.h"

// Writes the XSPF or JSPF list of `source` to `out` as XSPF: every track
// that no location of its own plays, and that the library holds, gets the
// file's URI as its first location; every other element stays as written.
// Says what was found and what was not. 0 when every track plays or was
// found; 1 when one was not, or when the list cannot be read or written.
int fix_playlist(playlist_source& source, const std::string& out);
