// Arbitrary bytes as a playlist file, through the real load and the XSPF
// reader, with a check of the texts of every track it gives.
#include <pugixml.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "playlist.h"
#include "xspf.h"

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

void check_track(const track_fields& track, const location_result& where) {
  check_text(track.location, false);
  check_text(track.title, true);
  check_text(track.creator, true);
  check_text(track.album, true);
  if (where.ok == where.uri.empty()) abort();
  if (!where.ok && where.why.empty()) abort();
  if (!track.location[0] && where.ok) abort();
  display_text(track);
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
  playlist_source source = open_playlist(path.c_str());
  pugi::xml_document doc;
  load_failure failure;
  if (!playlist_load(source, doc, &failure)) {
    report_pieces(failure);
    return 0;
  }
  xspf_list list = xspf_open(doc, playlist_base_uri(source));
  if (!list.playlist) playlist_notice_none(path.c_str(), doc);
  xspf_place last;
  for (xspf_place at = xspf_first(list); at.track; at = xspf_after(at)) {
    xspf_track track = xspf_read(list, at);
    check_track(track.fields, track.where);
    last = at;
  }
  for (xspf_place at = last; at.track; at = xspf_before(at))
    if (xspf_read(list, at).fields.number != at.number || at.number < 1) abort();
  return 0;
}
