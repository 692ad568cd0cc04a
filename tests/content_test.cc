#include "content.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

TEST(DemuxByContent, Table) {
  char folder[] = "/tmp/tarvolin-content-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  std::string base = folder;
  struct row {
    const char* name;
    std::string bytes;
    const char* demux;
  } rows[] = {
      {"ogg named.mp3", std::string("OggS\0\2\0\0", 8), "ogg"},
      {"song.ogg", std::string("OggS\0\2\0\0", 8), ""},
      {"song.OGA", std::string("OggS\0\2\0\0", 8), ""},
      {"flac.wav", std::string("fLaC\0\0\0\"", 8), "flac"},
      {"film.avi", std::string("\x1a\x45\xdf\xa3\x01\0\0\0", 8), "mkv"},
      {"clip.webm", std::string("\x1a\x45\xdf\xa3\x01\0\0\0", 8), ""},
      {"movie", std::string("\0\0\0\x20" "ftypisom", 12), "mp4"},
      {"tone.m4a", std::string("\0\0\0\x20" "ftypM4A ", 12), ""},
      {"sound.mp3", "ID3\4\0\0\0\0\0\0", ""},
      {"short.ogg", "Ogg", ""},
  };
  for (const row& r : rows) {
    std::string path = base + "/" + r.name;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(r.bytes.data(), 1, r.bytes.size(), f);
    fclose(f);
    std::string uri = "file://" + base + "/";
    for (const char* p = r.name; *p; ++p)
      uri += *p == ' ' ? std::string("%20") : std::string(1, *p);
    EXPECT_EQ(demux_by_content(uri), r.demux) << r.name;
    unlink(path.c_str());
  }
  EXPECT_EQ(demux_by_content("http://h/ogg.mp3"), "");
  EXPECT_EQ(demux_by_content("file://" + base + "/missing.mp3"), "");
  EXPECT_TRUE(is_local_folder("file://" + base));
  EXPECT_FALSE(is_local_folder("file://" + base + "/missing"));
  EXPECT_FALSE(is_local_folder("http://h/"));
  rmdir(folder);
}
