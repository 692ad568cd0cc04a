#include "driver.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "console.h"
#include "engine.h"

namespace {

// The best priority an ordinary thread may take: the lowest nice value
// this thread is allowed. Real-time classes are left alone on purpose; a
// refusal keeps the normal priority without a word.
void raise_priority() {
  id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  for (int nice = -20; nice < current; ++nice)
    if (setpriority(PRIO_PROCESS, thread, nice) == 0) return;
}

void playlist_worker(const char* path, const player_profile* profile) {
  if (profile->raise_priority) raise_priority();
  walk_playlist(path, profile->walk);
  signal_set(STOPPEDLIST);
}

}  // namespace

int run_player(const player_profile& profile, int argc, char** argv) {
  if (argc < 2 || argc > profile.most_arguments) return 0;
  say(profile.reading_format, clean_text(argv[1]).c_str());
  if (profile.options)
    scan_options(argc, argv, profile.options, profile.option_rows);

  std::string why;
  if (!engine_open(profile.engine_gets_arguments ? argc : 0,
                   profile.engine_gets_arguments ? argv : nullptr,
                   profile.watch_playing, &why)) {
    say_on_new_line("Could not start libVLC: %s\n", clean_text(why.c_str()).c_str());
    return 1;
  }
  say("%s", profile.ready_text);
  if (wait_for_enter) {
    say("Press enter to start!");
    getc(stdin);
  }

  std::thread worker;
  try {
    worker = std::thread(playlist_worker, argv[1], &profile);
  } catch (const std::system_error& error) {
    say_on_new_line("Could not start the playlist worker: %s\n", error.what());
    engine_close();
    return 1;
  }
  signal_wait(STOPPEDLIST);
  // The worker's last act was the set; joining only reaps the thread.
  worker.join();
  say("%s", profile.finished_text);
  engine_close();
  return 0;
}
