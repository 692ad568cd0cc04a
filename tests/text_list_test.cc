#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "folder.h"
#include "list_kind.h"
#include "location.h"
#include "m3u.h"
#include "pls.h"

namespace {

typedef size_t (*first_fn)(const std::string&);
typedef size_t (*step_fn)(const std::string&, size_t);
typedef text_entry (*read_fn)(const std::string&, size_t);

struct reader {
  first_fn first;
  step_fn after, before;
  read_fn read;
};

// Filled by position: after and before share a type, so swapping them would still compile.
const reader m3u = {m3u_first, m3u_after, m3u_before, m3u_read};
const reader pls = {pls_first, pls_after, pls_before, pls_read};

// An absent title or creator shows as a dash and an untold length as -1, so a bare entry ends in
// the seven characters |-|-|-1.
std::string shown(const text_entry& e) {
  return e.location + "|" + (e.has_title ? e.title : "-") + "|" +
         (e.has_creator ? e.creator : "-") + "|" + std::to_string(e.length_ms);
}

// Every entry of `bytes`, read forward; the walk back must give the same.
std::vector<std::string> entries(const reader& r, const std::string& bytes) {
  std::vector<std::string> forward, back;
  size_t last = no_entry;
  for (size_t at = r.first(bytes); at != no_entry; at = r.after(bytes, at)) {
    forward.push_back(shown(r.read(bytes, at)));
    last = at;
  }
  // With no entries last is still no_entry, so this loop is skipped and both lists are empty.
  for (size_t at = last; at != no_entry; at = r.before(bytes, at))
    back.push_back(shown(r.read(bytes, at)));
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, forward);
  return forward;
}

}  // namespace

TEST(ListKind, KnownByTheFirstBytes) {
  struct row {
    std::string head;
    const char* name;
    list_kind kind;
  } rows[] = {
      {"RIFF\x24\0\0\0WAVEfmt "s, "x", list_kind::media},
      {"ID3\x04\0\0"s, "list.xspf", list_kind::media},
      {"\xFF\xFB\x90\x64", "x", list_kind::media},   // an MP3 frame
      {"\xFF\xF1\x50\x80", "x", list_kind::media},   // ADTS AAC
      {"OggS\0\x02"s, "a.m3u", list_kind::media},
      {"\0\0\0\x20" "ftypM4A "s, "x", list_kind::media},
      {"\xFF\xFE<\0p\0"s, "x", list_kind::xspf},      // UTF-16 XML, no MP3 frame
      {"\xEF\xBB\xBF#EXTM3U\r\n", "x", list_kind::m3u},
      {"#EXTM3U", "list.xspf", list_kind::m3u},
      {" \n[Playlist]\n", "x", list_kind::pls},
      {"<?xml version='1.0'?>", "a.m3u", list_kind::xspf},
      {"a.mp3\n", "a.M3U8", list_kind::m3u},
      {"a.mp3\n", "a.txt", list_kind::xspf},
      {" {\"playlist\":{}}", "a.xspf", list_kind::jspf},
      {"", "", list_kind::xspf},
  };
  for (const row& r : rows)
    EXPECT_EQ(kind_by_content(r.head.data(), r.head.size(), r.name), r.kind) << r.head;
}

TEST(ListKind, KnownByTheServersType) {
  struct {
    const char* type;
    bool media;
  } rows[] = {
      {"audio/mpeg", true},          {"audio/aacp", true},
      {"application/ogg", true},     {"Audio/Ogg; charset=binary", true},
      {"video/webm", true},          {"audio/x-mpegurl", false},
      {"application/vnd.apple.mpegurl", false}, {"audio/x-scpls", false},
      {"application/xspf+xml", false}, {"text/html", false},
      {"application/octet-stream", false}, {nullptr, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(is_media_type(r.type), r.media) << (r.type ? r.type : "none");
}

TEST(M3u, EntriesWithTheirExtinf) {
  std::string list =
      "\xEF\xBB\xBF#EXTM3U\r\n"
      "#EXTINF:215,Ann Lee - Song - Live\r\n"
      "  a.mp3  \r\n"
      "#EXTVLCOPT:start-time=30\r\n"
      "\r\n"
      "http://h/stream\r\n"
      "#EXTINF:-1 tvg-name=\"x, y\" group=\"a\",Radio One\n"
      "#EXTGRP:news\n"
      "/abs/b.ogg\r"
      "#EXTINF:3.5,\n"
      "c.wav\n"
      "#EXTINF:7,Orphan\n";
  // The text splits at its first spaced dash, giving creator Ann Lee and title Song - Live. A
  // comma inside quotes does not start the title, a lone carriage return ends a line, and an
  // EXTINF serves only the next entry, so the stream has none.
  EXPECT_EQ(entries(m3u, list), (std::vector<std::string>{
                                    "a.mp3|Song - Live|Ann Lee|215000",
                                    "http://h/stream|-|-|-1",
                                    "/abs/b.ogg|Radio One|-|-1",
                                    "c.wav|-|-|3500",
                                }));
  EXPECT_EQ(entries(m3u, ""), std::vector<std::string>{});
  EXPECT_EQ(entries(m3u, "#EXTM3U\n# only comments\n\n"), std::vector<std::string>{});
  EXPECT_EQ(entries(m3u, "one.wav"), std::vector<std::string>{"one.wav|-|-|-1"});
}

TEST(Pls, FileLinesWithTheirTitleAndLength) {
  std::string list =
      "[playlist]\n"
      "NumberOfEntries=1000000\n"
      "Title2=Second\n"
      "file2=b.mp3\n"
      "Length2=-1\n"
      "File1 = not a key\n"
      "File1=http://h/a?x=1\n"
      "TITLE1= First \n"
      "Length1=125\n"
      "Title9=Nobody's\n"
      "File3=c.wav\n"
      "Version=2\n";
  // Entries come in the order of their File lines, not of their numbers, and NumberOfEntries plays
  // no part. Keys match in any case, but File1 followed by a space is not one.
  EXPECT_EQ(entries(pls, list), (std::vector<std::string>{
                                    "b.mp3|Second|-|-1",
                                    "http://h/a?x=1|First|-|125000",
                                    "c.wav|-|-|-1",
                                }));
  EXPECT_EQ(entries(pls, "[playlist]\nNumberOfEntries=3\n"), std::vector<std::string>{});
}

TEST(TextLists, HostileListsStayBounded) {
  // A line of 1 MB, zero bytes, and a million lines with one entry at the end,
  // broken by line feeds and by carriage returns alone.
  // The long line is kept only as far as it can be refused as a location.
  std::string long_line(1 << 20, 'a');
  EXPECT_EQ(entries(m3u, long_line + "\n").at(0).size(), most_location_bytes + 1 + 7);
  EXPECT_EQ(resolve_location("file:///m/", long_line.c_str()).why,
            "the location is longer than 64 KiB");
  EXPECT_TRUE(resolve_location("file:///m/", long_line.substr(0, most_location_bytes).c_str()).ok);
  std::string with_zero("a\0b.wav\n", 8);
  std::vector<std::string> zero = entries(m3u, with_zero);
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0].find(std::string("a\0b.wav", 7)), 0u);
  for (const char* line_break : {"\n", "\r"}) {
    std::string comments;
    for (int i = 0; i < 1000000; ++i) comments += std::string("#") + line_break;
    EXPECT_EQ(entries(m3u, comments + "last.wav" + line_break),
              std::vector<std::string>{"last.wav|-|-|-1"});
  }
  std::string files = "[playlist]\n";
  for (int i = 1; i <= 100000; ++i) files += "File" + std::to_string(i) + "=a.wav\n";
  EXPECT_EQ(entries(pls, files).size(), 100000u);
}

// Reading " 7 attr" stops at the space and gives 7000; 999999999999 is refused although its
// milliseconds would fit in 64 bits.
TEST(SecondsAsMs, AsListsWriteThem) {
  struct row {
    const char* text;
    int64_t ms;
  } rows[] = {{"215", 215000}, {"3.5", 3500}, {"0.125", 125}, {"-1", -1}, {"", -1},
              {"x", -1},       {" 7 attr", 7000}, {"999999999999", -1}};
  for (const row& r : rows) EXPECT_EQ(seconds_as_ms(r.text), r.ms) << r.text;
}

TEST(Folder, MediaInNaturalOrderThenSubfolders) {
  char name[] = "/tmp/tarvolin-folder-XXXXXX";
  ASSERT_TRUE(mkdtemp(name));
  std::string root = name;
  for (const char* folder : {"/10 b", "/2 a", "/2 a/deep", "/.hidden"})
    ASSERT_EQ(mkdir((root + folder).c_str(), 0700), 0);
  for (const char* file : {"/10.mp3", "/2.MP3", "/cover.jpg", "/list.m3u", "/.x.mp3",
                           "/10 b/1.flac", "/2 a/01.ogg", "/2 a/deep/z.wav", "/.hidden/h.wav"})
    fclose(fopen((root + file).c_str(), "w"));
  // A link back up is walked once, not for ever.
  ASSERT_EQ(symlink(root.c_str(), (root + "/2 a/loop").c_str()), 0);
  std::string why;
  // Numbers compare by value, so 2 precedes 10 for files and folders alike, and a folder's own
  // tracks come before those of its subfolders. Hidden names, the picture and the list are left
  // out.
  EXPECT_EQ(folder_tracks(root, &why),
            (std::vector<std::string>{"2.MP3", "10.mp3", "2 a/01.ogg", "2 a/deep/z.wav",
                                      "10 b/1.flac"}));
  EXPECT_EQ(why, "");
  folder_tracks(root + "/none", &why);
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

// Each pair of neighbours is tested both ways. Numbers of equal value are ordered by their leading
// zeros, 01 before 1.
TEST(Folder, NaturalOrder) {
  const char* in_order[] = {"", "01", "1", "2", "2a", "10", "a1", "a2", "a10", "a10b", "b"};
  for (size_t i = 0; i + 1 < sizeof in_order / sizeof *in_order; ++i) {
    EXPECT_TRUE(natural_less(in_order[i], in_order[i + 1])) << in_order[i];
    EXPECT_FALSE(natural_less(in_order[i + 1], in_order[i])) << in_order[i];
  }
}
