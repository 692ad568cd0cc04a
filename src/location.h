// Turns a track location as a playlist writes it into a URI for libVLC.
#pragma once

#include <string>

// Either a URI to play, or why there is none.
struct location_result {
  bool ok;
  std::string uri;
  std::string why;
};

// The playlist file's own absolute file:// URI, against which relative
// locations are resolved; empty when the working directory is unknown.
std::string playlist_base_uri(const char* playlist_path);

// A location with a scheme is returned unchanged; any other is a relative
// reference, percent-encoded where needed and resolved against `base_uri`.
location_result resolve_location(const std::string& base_uri,
                                 const char* location);
