// What a local file holds, by its first bytes: libVLC picks its reader by
// the file's name first, and an Ogg file named .mp3 then plays nothing.
#pragma once

#include <string>

// The libVLC demuxer for the file behind a file:// URI when its bytes
// show a format that its name does not; empty when the name fits, the
// format is not one of ours, or the file cannot be read.
std::string demux_by_content(const std::string& uri);

// True when the URI names a local folder, which libVLC would open as a
// list of its own (or probe as a DVD) and this player does not walk into.
bool is_local_folder(const std::string& uri);
