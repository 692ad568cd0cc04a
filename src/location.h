// Turns a track location as a playlist writes it into a URI for libVLC,
// and keeps a playlist from naming sources it must not open.
#pragma once

#include <string>

// Either a URI to play, or why there is none.
struct location_result {
  bool ok;
  std::string uri;
  std::string why;
};

// The absolute file:// URI of a local path: every byte but the unreserved
// ones and '/' escaped, '%' included, since a file name holds no escapes.
// Empty when the path is relative and the working folder is unknown.
std::string file_uri(const char* path);

// Resolves `reference` against `base_uri` without the scheme check: for
// xml:base values. A reference with a scheme is kept (see
// resolve_location); an empty one gives the base itself.
location_result resolve_reference(const std::string& base_uri,
                                  const char* reference);

// The URI libVLC is to play for a track's location: surrounding white
// space dropped; a location with a scheme kept, but for the bytes that can
// never stand in a URI, which are escaped; any other is a relative
// reference, percent-encoded where needed and resolved against `base_uri`.
// Refused when there is none, or when its scheme is not a media source.
location_result resolve_location(const std::string& base_uri,
                                 const char* location);
