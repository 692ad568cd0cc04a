// A folder as a list: its media files in natural order ("2.mp3" before
// "10.mp3"), then each subfolder's in turn, down to a depth limit.
#pragma once

#include <string>
#include <vector>

// The media files under `folder`, as paths relative to it; `why` says
// why it could not be read, or why the list stops short.
std::vector<std::string> folder_tracks(const std::string& folder, std::string* why);

// Natural order: runs of digits compare by their value, the rest byte by
// byte.
bool natural_less(const std::string& a, const std::string& b);
