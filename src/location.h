// Turns a track location as a playlist writes it into a URI for libVLC,
// and keeps a playlist from naming sources it must not open.
#pragma once

#include <string>

#include "net_zone.h"

// Either a URI to play, or why there is none.
struct location_result {
  bool ok;
  std::string uri;
  std::string why;
};

// What libVLC is handed to play: a URI, and the zone of the list that
// named it, which its redirects may lead no further in from.
struct media_source {
  const char* uri;
  net_zone zone;
};

// A location or an xml:base longer than this is refused unread.
extern const size_t most_location_bytes;

// The absolute file:// URI of a local path: every byte but the unreserved
// ones and '/' escaped, '%' included, since a file name holds no escapes.
// Empty when the path is relative and the working folder is unknown.
std::string file_uri(const char* path);

// The path a URI names, its escapes decoded: a file: URI's file, the path
// part of another one; a text with no scheme is taken as a path itself.
std::string path_of_uri(const std::string& uri);

// An xml:base value, a URI reference (XML Base), resolved against the
// base above it without the scheme check; an empty one gives that base.
location_result resolve_reference(const std::string& base_uri,
                                  const char* reference);

// The URI libVLC is to play for a track's location, surrounding white
// space dropped. A URI of a media scheme is normalised; a scheme libVLC
// knows but a playlist may not use, or a Windows drive path, is refused.
// Anything else is relative: beside a file: base a file name, whose
// spaces, '?', '#' and ':' are its own; under any other base a URI
// reference resolved by RFC 3986.
location_result resolve_location(const std::string& base_uri,
                                 const char* location);

// `reference` resolved against `base_uri` by RFC 3986 (section 5.2), dot
// segments removed, the host as written; "file:/x" becomes "file:///x".
std::string resolve_uri(const std::string& base_uri, const std::string& reference);

// Whether libVLC, playing the track at `origin_uri`, may open `uri` that
// it was led to (a redirect, a stream's segment): a scheme of the table,
// and from a network location only another network one. `why` says so
// when not.
location_result check_handover(const std::string& origin_uri, const char* uri);

// True when `uri` has a scheme of the network (http, rtsp, ...).
bool is_network_uri(const std::string& uri);

// `where` as a list at `list_uri` may name it: a list from the network
// names only network locations, never a local file or device.
location_result keep_to_network(const std::string& list_uri, const location_result& where);

// `text` with the password of every URL in it shown as "***"
// ("http://alice:***@host/"): for what is printed or kept on disk.
std::string without_password(const std::string& text);
