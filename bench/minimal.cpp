// The floor for the benchmarks: libVLC alone, playing each media given on
// the command line to its end, one after another, with nothing else.
//   minimal_player [--countdown] URI...
// --countdown adds the one thing a player that shows the time left must
// do: wake ten times a second, ask libVLC for the time and print it.
// --steps prints on standard error, at its end, the wall-clock moments
// (s) at which the first media's steps were done: the instance made, the
// media parsed, and the player playing.
#include <vlc/vlc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

static std::mutex lock;
static std::condition_variable ended;
static bool done = false;
static double playing_at = 0;

static double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

static void on_playing(const libvlc_event_t*, void*) {
  std::lock_guard<std::mutex> guard(lock);
  if (playing_at == 0) playing_at = wall_now();
}

static void on_stop(const libvlc_event_t*, void*) {
  std::lock_guard<std::mutex> guard(lock);
  done = true;
  ended.notify_one();
}

int main(int argc, char** argv) {
  bool countdown = argc > 1 && strcmp(argv[1], "--countdown") == 0;
  bool steps = argc > 1 && strcmp(argv[1], "--steps") == 0;
  libvlc_instance_t* vlc = libvlc_new(0, nullptr);
  if (!vlc) return 1;
  libvlc_media_player_t* player = libvlc_media_player_new(vlc);
  double made_at = wall_now(), parsed_at = 0;
  libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
  if (steps) libvlc_event_attach(events, libvlc_MediaPlayerPlaying, on_playing, nullptr);
  libvlc_event_attach(events, libvlc_MediaPlayerEndReached, on_stop, nullptr);
  libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, on_stop, nullptr);
  for (int i = countdown || steps ? 2 : 1; i < argc; ++i) {
    libvlc_media_t* media = libvlc_media_new_location(vlc, argv[i]);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    libvlc_media_parse(media);
#pragma GCC diagnostic pop
    if (parsed_at == 0) parsed_at = wall_now();
    libvlc_media_player_set_media(player, media);
    libvlc_media_player_play(player);
    printf("Playing: %s\n", argv[i]);
    fflush(stdout);
    std::unique_lock<std::mutex> guard(lock);
    if (countdown) {
      while (!ended.wait_for(guard, std::chrono::milliseconds(100), [] { return done; })) {
        long long left = libvlc_media_get_duration(media) -
                         libvlc_media_player_get_time(player);
        printf("Time left: %02lld:%02lld\r", left / 60000, left % 60000 / 1000);
        fflush(stdout);
      }
    }
    ended.wait(guard, [] { return done; });
    done = false;
    guard.unlock();
    // libVLC's own output is told of the end before it has played it, and
    // the stop drops what it still holds: once, on a slow machine, all of
    // the 0.5 s track whose first sample the steps are timed to.
    if (steps) std::this_thread::sleep_for(std::chrono::seconds(1));
    libvlc_media_player_set_media(player, nullptr);
    libvlc_media_release(media);
  }
  libvlc_media_player_release(player);
  libvlc_release(vlc);
  if (steps) fprintf(stderr, "steps %.6f %.6f %.6f\n", made_at, parsed_at, playing_at);
  return 0;
}
