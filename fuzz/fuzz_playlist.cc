// Arbitrary bytes as a playlist file, through the real load and the reader
// of whatever kind the bytes show (XSPF, M3U, PLS, JSPF, a media file), with a
// check of the texts of every track it gives.
#include <pugixml.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "lists.h"
#include "playlist.h"

namespace {

void check_text(const char* text, bool may_be_null) {
  if (!text) {
    if (!may_be_null) abort();
    return;
  }
  // Reading to the terminating zero must stay inside live memory; the
  // address sanitizer stops the run where it does not.
  volatile size_t length = strlen(text);
  (void)length;
}

void check_where(const location_result& where) {
  if (where.ok == where.uri.empty()) abort();
  if (!where.ok && where.why.empty()) abort();
}

void check_track(const list_track& track) {
  const track_fields& fields = track.fields;
  check_text(fields.location, false);
  check_text(fields.title, true);
  check_text(fields.creator, true);
  check_text(fields.album, true);
  check_text(fields.annotation, true);
  if (track.locations.empty() || track.locations.size() > most_locations) abort();
  for (const track_location& location : track.locations) {
    check_text(location.text, false);
    check_where(location.where);
    if (!location.text[0] && location.where.ok) abort();
  }
  if (track.image.ok) check_where(track.image);
  display_text(fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/tarvolin-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) abort();
    close(fd);
    path = name;
    console_set_streams(fopen("/dev/null", "w"), fopen("/dev/null", "w"));
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) abort();
  fwrite(data, 1, size, file);
  fclose(file);
  // Read as the walk reads it: every track forward, then back again.
  playlist_source source = open_any_playlist(path.c_str());
  any_list list;
  if (!list_open(source, report_pieces, list)) return 0;
  list_place last;
  for (list_place at = list_first(list); list_has(at); at = list_after(list, at)) {
    list_track track = list_read(list, at);
    if (track.fields.number != at.number) abort();
    check_track(track);
    last = at;
  }
  for (list_place at = last; list_has(at); at = list_before(list, at))
    if (list_read(list, at).fields.number != at.number || at.number < 1) abort();
  return 0;
}
