// The playlist's source: opened and read within bounds, loaded as a
// document, and a load that failed reported in each player's form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "list_kind.h"
#include "net_zone.h"

namespace pugi {
class xml_document;
}

// Why a list that does not fit in memory did not load.
extern const char out_of_memory[];

// A playlist that did not load.
struct load_failure {
  const char* path;
  const char* description;  // pugixml's, or the system's reason
  ptrdiff_t offset;         // of the error in the document
  const std::string* bytes;  // what was read from a pipe; null: a file
};

typedef void (*load_error_report)(const load_failure& failure);

// What opening the playlist found: a regular file, left for pugixml to
// read, or the bytes of anything else read to its end; or why it failed.
struct playlist_source {
  std::string path;
  bool regular = true;
  std::string failure;  // empty: none
  std::string bytes;  // also a regular file's, when it is an M3U or PLS list
  list_kind kind = list_kind::xspf;
  std::string base_uri;  // a fetched list's URL after its redirects; else empty
  net_zone zone = net_zone::this_machine;  // where a fetched list came from
};

// Opens the playlist at `path`. One that is not a regular file (a pipe,
// /dev/stdin) is read to its end now, before libVLC, which may be handed
// the same path, or the prompt, which reads standard input, can take its
// bytes; a signal that asks to quit ends the reading.
playlist_source open_playlist(const char* path);

// Opens whatever the full player is handed: a playlist of any kind, a
// media file, a folder, or an http: or https: URL of any of these, fetched
// now. What it is, is known from its content.
playlist_source open_any_playlist(const char* path);

// Loads the playlist into `doc`; false, with `failure` filled, when it
// does not load. Bytes read from a pipe are parsed where they are, and
// must outlive `doc`.
bool playlist_load(playlist_source& source, pugi::xml_document& doc, load_failure* failure);

// Says that a document that loaded holds no XSPF playlist: it plays as an
// empty one, but the user should learn that the file was not what they
// took it for.
void playlist_notice_none(const char* path, const pugi::xml_document& doc);

// What the playlist's own relative locations are resolved against: the
// file's URI, the URL it was fetched from, or the working folder for a pipe
// or standard input.
std::string playlist_base_uri(const playlist_source& source);

// The load failure as three formatted lines.
void report_lines(const load_failure& failure);

// The load failure as a run of pieces ending in an excerpt of the text at
// the error.
void report_pieces(const load_failure& failure);

// Up to 60 bytes of the document from the error's offset to the end of
// that line, made safe to print; empty when there is nothing there. Only a
// regular file is opened again, so a pipe cannot make it wait.
std::string error_excerpt(const load_failure& failure);
