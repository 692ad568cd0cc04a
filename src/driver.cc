// The main thread runs this file: it makes the engine's handles and the
// own output before any track, starts the worker that walks the list,
// joins it, and puts everything away. Every thread, what it owns and when
// it ends: docs/design.md.
// Every way out puts things away in one order (put_away): the terminal is
// given back first, which also holds the key reader back; then the bus is
// told and left, and the control socket removed; then the engine releases the player (libVLC's threads
// end, the own output lets its last sound be heard or drops it), closes
// the own output and releases the instance. A quit by a signal silences
// the sound first and, should that order not end within 0.8 s, ends the
// process by that signal.
#include "driver.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "events.h"
#include "console.h"
#include "engine.h"
#include "fix.h"
#include "library.h"
#include "interrupt.h"
#include "config.h"
#include "ipc.h"
#include "ipc_protocol.h"
#include "keys.h"
#include "loop.h"
#include "mpris.h"
#include "player_signals.h"
#include "terminal.h"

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

// Holds until a line (or the end) comes on standard input, the desktop's
// Play, or a quit; true to start the list.
bool wait_for_enter_key() {
  enter_answer answer = loop_wait_for_enter();
  if (answer == enter_answer::quit) {
    if (!quit_requested()) say_line_end();
    return false;
  }
  if (answer == enter_answer::play) return true;
  // The line the user typed ends the prompt's line; at the end of the
  // input nothing does, and the first track would stand on it.
  if (getc(stdin) == EOF) say_line_end();
  return true;
}

// A descriptor 0, 1 or 2 that the caller left closed (`<&-`) would be
// taken by the next file this program opens, which would then be read as
// the keyboard or written as the console.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) close(opened);
    }
}

// "--help" and "--version" where a playlist path stands, unless a file of
// that name is there: the path always comes first.
bool answered_question(const player_profile& profile, const char* first) {
  bool help = strcmp(first, "--help") == 0, version = strcmp(first, "--version") == 0;
  if ((!help && !version) || access(first, F_OK) == 0) return false;
  if (help)
    say("%s%s", profile.usage, profile.controls ? key_help : "");
  else
    say("%s %s\n", profile.name, TARVOLIN_VERSION);
  return true;
}

void put_away(bool let_sound_finish) {
  terminal_restore();
  mpris_stop();
  ipc_stop();
  engine_close(let_sound_finish);
}

// A signal asked to quit: end the open line, put everything away in the
// usual order and end by that signal.
[[noreturn]] void quit() {
  say_line_end();
  put_away(false);
  end_by_quit_signal();
}

void playlist_worker(playlist_source* source, const player_profile* profile,
                     settings chosen) {
  if (profile->raise_priority) raise_priority();
  walk_playlist(std::move(*source), profile->walk, chosen);
  if (loop_state() != player_state::stopping) ipc_announce(ipc_plain_event("list-end"));
  now_playing ended = mpris_last_published();
  ended.status = "Stopped";
  mpris_publish(ended);
  signal_set(STOPPEDLIST);
}

}  // namespace

int run_player(const player_profile& profile, int argc, char** argv) {
  if (argc < 2 || argc > profile.most_arguments) return 0;
  open_standard_descriptors();
  if (answered_question(profile, argv[1])) return 0;
  if (!events_start()) {
    say_on_new_line("Could not start: %s\n", strerror(errno));
    return 1;
  }
  // Before libVLC starts any thread. The signals' thread gives the
  // terminal back before a stop or an end by a signal.
  interrupts_start(profile.controls, {terminal_restore, terminal_resume});
  // The players with options take them before the path too.
  std::vector<std::string> words = arrange_arguments(argc, argv, profile.options,
                                                     profile.option_rows);
  // The config file's options come first, so that the command line goes
  // over them.
  if (profile.reads_config && std::find(words.begin() + 2, words.end(), "--no-config") == words.end()) {
    std::vector<std::string> kept = config_words(config_path());
    words.insert(words.begin() + 2, kept.begin(), kept.end());
  }
  std::vector<char*> arranged;
  for (std::string& word : words) arranged.push_back(word.data());
  arranged.push_back(nullptr);
  const char* path = arranged[1];
  say(profile.reading_format, clean_text(path).c_str());
  settings chosen;
  if (profile.options)
    chosen = scan_options(static_cast<int>(words.size()), arranged.data(), profile.options,
                          profile.option_rows);

  playlist_source source = profile.any_kind ? open_any_playlist(path) : open_playlist(path);
  if (quit_requested()) quit();
  if (profile.any_kind) library_use(chosen.libraries);
  if (profile.any_kind && !chosen.fix_path.empty()) {
    say("%s", profile.ready_text);
    return fix_playlist(source, chosen.fix_path);
  }
  std::string why;
  std::vector<std::string> loudness = loudness_arguments(chosen, &why);
  if (!why.empty()) say_error("%s\n", why.c_str());
  if (!loudness.empty())
    engine_own_loudness(chosen.replaygain, chosen.replaygain_preamp.empty()
                                               ? 0.0
                                               : strtod(chosen.replaygain_preamp.c_str(), nullptr));
  std::vector<const char*> engine_words;
  if (profile.engine_gets_arguments) engine_words.assign(argv, argv + argc);
  for (const std::string& word : loudness) engine_words.push_back(word.c_str());
  if (!engine_open(static_cast<int>(engine_words.size()), engine_words.data(),
                   profile.watch_playing, chosen.pause_seconds <= 0, &why)) {
    say_on_new_line("Could not start libVLC: %s\n", clean_text(why.c_str()).c_str());
    return 1;
  }
  interrupts_on_skip(engine_silence);
  // The bus is connected on a thread of its own, off the start's path.
  if (profile.controls) {
    mpris_start();
    engine_name_windows();
  }
  if (!chosen.ipc_path.empty() && !ipc_start(chosen.ipc_path, &why))
    say_error("--ipc %s: %s; it plays without the socket\n", clean_text(chosen.ipc_path.c_str()).c_str(),
              why.c_str());
  say("%s", profile.ready_text);
  if (chosen.wait_for_enter) {
    say("Press enter to start!");
    bool start = wait_for_enter_key();
    if (quit_requested()) quit();
    if (!start) {
      put_away(false);
      return 0;
    }
  }
  if (quit_requested()) quit();
  interrupts_skip_tracks();
  if (profile.controls) terminal_start_keys();

  std::thread worker;
  try {
    worker = std::thread(playlist_worker, &source, &profile, chosen);
  } catch (const std::system_error& error) {
    say_on_new_line("Could not start the playlist worker: %s\n", error.what());
    put_away(false);
    return 1;
  }
  signal_wait(STOPPEDLIST);
  // The worker's last act was the set; joining only reaps the thread.
  worker.join();
  if (quit_requested()) quit();
  if (loop_state() == player_state::stopping) {
    // `q`: the sound is already silenced; nothing more is printed.
    say_line_end();
    put_away(false);
    return 0;
  }
  say("%s", profile.finished_text);
  put_away(true);
  return 0;
}
