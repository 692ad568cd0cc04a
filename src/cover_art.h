// The picture a desktop shows for a local file: its embedded cover, written
// once into the user's cache under a name its content gives, so that a
// panel reads it by a file: URL. The cache is bounded.
#pragma once

#include <cstddef>
#include <string>

// How many pictures the cache keeps; the longest unused go first.
extern const size_t art_kept;

// The file: URL of `path`'s embedded picture in the cache; empty when it
// has none, or it could not be written.
std::string cover_art_url(const std::string& path);

// Removes the files of `folder` used longest ago until `keep` are left.
void keep_newest(const std::string& folder, size_t keep);
