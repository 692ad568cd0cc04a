// Arbitrary bytes as a playlist file, through the real load and walk, with
// playback replaced by a check of the texts the walk hands over.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "options.h"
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

track_end check_track(const track_fields& track, const location_result& where) {
  check_text(track.location, false);
  check_text(track.title, true);
  check_text(track.creator, true);
  check_text(track.album, true);
  if (where.ok == where.uri.empty()) abort();
  if (!where.ok && where.why.empty()) abort();
  if (!track.location[0] && where.ok) abort();
  display_text(track);
  return track_end::done;
}

const walk_style checking = {check_track, report_pieces, "%d\r", ""};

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
  walk_playlist(open_playlist(path.c_str()), checking, 0);
  return 0;
}
