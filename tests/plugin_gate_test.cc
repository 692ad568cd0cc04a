#include "plugin_gate.h"

#include <dlfcn.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A folder of the test's own for the media ffmpeg makes.
struct scratch {
  std::string dir;
  scratch() {
    char name[] = "/tmp/tarvolin-gate-XXXXXX";
    dir = mkdtemp(name);
  }
  ~scratch() { std::system(("rm -rf " + dir).c_str()); }
  // `what` made by ffmpeg from its test sources, as `file` in the folder.
  std::string make(const std::string& file, const std::string& what) {
    std::string path = dir + "/" + file;
    std::string command = "ffmpeg -loglevel error -y " + what + " " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
};

const char* const picture = "-f lavfi -i testsrc=duration=2:size=160x120:rate=10 ";

// One instance for the process, as a player has: the module bank's
// TagLib plugin leaves its resolver with TagLib when an instance's end
// unloads it, and the next instance's parse then calls into nothing.
libvlc_instance_t* instance() {
  const char* args[] = {"--aout=dummy", "--vout=dummy", "--no-lua", "--quiet"};
  static libvlc_instance_t* vlc = libvlc_new(4, args);
  return vlc;
}

// Plays `path` for a second with libVLC's own dummy outputs, and gives
// how many pictures it decoded.
int play(const std::string& path) {
  libvlc_instance_t* vlc = instance();
  libvlc_media_t* media = libvlc_media_new_path(vlc, path.c_str());
  libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
  libvlc_media_player_play(player);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  libvlc_media_stats_t stats = {};
  libvlc_media_get_stats(media, &stats);
  libvlc_media_player_stop(player);
  libvlc_media_player_release(player);
  libvlc_media_release(media);
  return stats.i_decoded_video;
}

bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(library) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(PluginGate, RefusesTheTableByNameAloneAndPassesTheRest) {
  struct {
    const char* file;
    bool refused;
  } cases[] = {
      {"/usr/lib/x86_64-linux-gnu/vlc/plugins/packetizer/libpacketizer_avparser_plugin.so", true},
      {"libtheora_plugin.so", true},
      {"/somewhere/libtheora_plugin.so.bak", false},
      {"/usr/lib/x86_64-linux-gnu/vlc/plugins/codec/libavcodec_plugin.so", false},
      {nullptr, false},
  };
  for (const auto& one : cases)
    EXPECT_EQ(plugin_refused(one.file), one.refused) << (one.file ? one.file : "(null)");
  // The executable's dlopen is the one called, and it hands the rest on.
  EXPECT_EQ(dlopen("libpacketizer_avparser_plugin.so", RTLD_NOW), nullptr);
  void* handle = dlopen("libm.so.6", RTLD_NOW);
  EXPECT_NE(handle, nullptr);
  if (handle) dlclose(handle);
}

TEST(PluginGate, AnMp3MapsNoLibraryOfPictures) {
  scratch media;
  std::string mp3 = media.make("a.mp3", "-f lavfi -i sine=d=2 -c:a libmp3lame");
  EXPECT_EQ(play(mp3), 0);
  for (const char* library : {"libavcodec", "librsvg", "libx265", "libtheora", "libcairo"})
    EXPECT_FALSE(mapped(library)) << library;
}

TEST(PluginGate, VideosTheTableWouldHaveServedStillShowTheirPictures) {
  scratch media;
  struct {
    const char* file;
    const char* codec;
  } cases[] = {
      {"vp9.webm", "-c:v libvpx-vp9"},
      {"vp9.ivf", "-c:v libvpx-vp9"},
      {"theora.ogv", "-c:v libtheora"},
  };
  for (const auto& one : cases) {
    std::string path = media.make(one.file, std::string(picture) + one.codec);
    EXPECT_GT(play(path), 0) << one.file;
  }
}
