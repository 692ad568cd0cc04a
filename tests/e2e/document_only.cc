// The memory floor of a playlist: the document loaded and walked as the
// players do it, with nothing else. At the first track it prints one line
// and waits to be killed, so that its peak is the document's.
#include <unistd.h>

#include <cstdio>

#include "walk.h"

static track_end hold(const list_track&) {
  printf("Loaded\n");
  fflush(stdout);
  for (;;) pause();
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  walk_playlist(open_playlist(argv[1]),
                {.play = hold, .pause = nullptr, .report = report_lines, .waiting_format = "", .waiting_blank = ""},
                settings{});
  return 1;
}
