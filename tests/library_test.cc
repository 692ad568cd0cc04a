#include "library.h"

#include <gtest/gtest.h>

namespace {

TEST(MusicDir, ReadAsXdgUserDirsReadsIt) {
  const struct {
    const char* file;
    const char* folder;
  } cases[] = {
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/ann/Music"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_MUSIC_DIR=\"/srv/tunes\"\n", "/srv/tunes"},
      {"XDG_MUSIC_DIR=\"$HOME\"\n", ""},  // the home folder itself: none
      {"XDG_MUSIC_DIR=\"relative/x\"\n", ""},
      {"XDG_MUSIC_DIR=$HOME/Music\n", ""},  // unquoted
      {"XDG_MUSIC_DIR=\"$HOMEWORK/x\"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(music_dir_of(c.file, "/home/ann"), c.folder) << c.file;
}

}  // namespace
