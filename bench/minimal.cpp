// The floor for the benchmarks: libVLC alone, playing each media given on
// the command line to its end, one after another, with nothing else.
#include <vlc/vlc.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

static std::mutex lock;
static std::condition_variable ended;
static bool done = false;

static void on_stop(const libvlc_event_t*, void*) {
  std::lock_guard<std::mutex> guard(lock);
  done = true;
  ended.notify_one();
}

int main(int argc, char** argv) {
  libvlc_instance_t* vlc = libvlc_new(0, nullptr);
  if (!vlc) return 1;
  libvlc_media_player_t* player = libvlc_media_player_new(vlc);
  libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
  libvlc_event_attach(events, libvlc_MediaPlayerEndReached, on_stop, nullptr);
  libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, on_stop, nullptr);
  for (int i = 1; i < argc; ++i) {
    libvlc_media_t* media = libvlc_media_new_location(vlc, argv[i]);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    libvlc_media_parse(media);
#pragma GCC diagnostic pop
    libvlc_media_player_set_media(player, media);
    libvlc_media_release(media);
    libvlc_media_player_play(player);
    printf("Playing: %s\n", argv[i]);
    fflush(stdout);
    std::unique_lock<std::mutex> guard(lock);
    ended.wait(guard, [] { return done; });
    done = false;
    guard.unlock();
    libvlc_media_player_set_media(player, nullptr);
  }
  libvlc_media_player_release(player);
  libvlc_release(vlc);
  return 0;
}
