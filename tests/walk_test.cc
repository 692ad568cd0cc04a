#include "walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "controls.h"
#include "location.h"
#include "options.h"

namespace {

// What the stand-in for playback was handed, "-" for an absent text.
std::vector<std::string> played;

std::string or_absent(const char* text) { return text ? text : "-"; }

track_end record_track(const list_track& track) {
  const track_fields& t = track.fields;
  const location_result& where = track.locations.at(0).where;
  played.push_back(t.location + std::string("|") + or_absent(t.title) + "|" +
                   or_absent(t.creator) + "|" + or_absent(t.album) + "|" +
                   (where.ok ? where.uri : "refused"));
  return track_end::done;
}

// The pause as the players show it, without the wait.
track_end shown_pause(int32_t seconds, const pause_texts& texts) {
  say(texts.format, seconds);
  say("%s", texts.blank);
  return track_end::done;
}

const walk_style recording = {.play = record_track,
                              .pause = shown_pause,
                              .report = report_lines,
                              .waiting_format = "Waiting %d\r",
                              .waiting_blank = "blank\r"};

struct playlist_file {
  std::string path;
  explicit playlist_file(const std::string& text) {
    char name[] = "/tmp/tarvolin-walk-XXXXXX";
    int fd = mkstemp(name);
    path = name;
    FILE* f = fdopen(fd, "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  ~playlist_file() { unlink(path.c_str()); }
};

settings pausing(int32_t seconds) {
  settings chosen;
  chosen.pause_seconds = seconds;
  return chosen;
}

std::string walk(const std::string& path, const walk_style& style = recording) {
  played.clear();
  console_capture capture;
  walk_playlist(open_playlist(path.c_str()), style, pausing(0));
  return capture.output();
}

}  // namespace

TEST(WalkPlaylist, EmptyListsPlayNothingAndSayWhenTheFileHoldsNoPlaylist) {
  struct row {
    const char* document;
    const char* notice;  // on standard error after the path; "" for none
  } rows[] = {
      {"<playlist/>", ""},
      {"<playlist><trackList/></playlist>", ""},
      {"<x:playlist xmlns:x='http://xspf.org/ns/0/'/>", ""},
      {"", "it has no XML element at all"},
      {"<?xml version='1.0'?>\n<!-- nothing -->\n", "it has no XML element at all"},
      {"{\"playlist\": {\"track\": []}}", "it has no XML element at all"},
      {"#EXTM3U\n/music/a.mp3\n", "it has no XML element at all"},
      {"<other><trackList><track><location>a.wav</location></track></trackList></other>",
       "its root element is <other>"},
      {"<x:playlist xmlns:x='urn:other'/>", "its root element is <x:playlist>"},
      {"<evil\xe2\x80\xaelmth/>", "its root element is <evil?lmth>"},
  };
  for (const row& r : rows) {
    playlist_file list(r.document);
    played.clear();
    console_capture capture;
    walk_playlist(open_playlist(list.path.c_str()), recording, pausing(0));
    EXPECT_EQ(capture.output(), "") << r.document;
    EXPECT_TRUE(played.empty()) << r.document;
    std::string notice = *r.notice ? list.path + " holds no XSPF playlist: " + r.notice + "\n" : "";
    EXPECT_EQ(capture.errors(), notice) << r.document;
  }
}

TEST(WalkPlaylist, APipeIsReadToItsEndAndResolvesAgainstTheWorkingFolder) {
  const std::string document =
      "<playlist><trackList><track><location>a.wav</location></track>"
      "</trackList></playlist>";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], document.data(), document.size()), ssize_t(document.size()));
  close(ends[1]);
  std::string path = "/dev/fd/" + std::to_string(ends[0]);
  walk(path);
  close(ends[0]);
  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], "a.wav|-|-|-|" + file_uri(cwd) + "/a.wav");
}

TEST(WalkPlaylist, ReportsAFileThatDoesNotLoad) {
  EXPECT_EQ(walk("/nonexistent/list.xspf"),
            "XML [/nonexistent/list.xspf] parsed with errors!\n"
            "Error description: File was not found\n"
            "Error offset: 0\n");
  playlist_file broken("<playlist><trackList></playlist>");
  EXPECT_EQ(walk(broken.path),
            "XML [" + broken.path + "] parsed with errors!\n"
            "Error description: Start-end tags mismatch\n"
            "Error offset: 23\n");
  EXPECT_EQ(walk("/tmp"),
            "XML [/tmp] parsed with errors!\n"
            "Error description: Is a directory\n"
            "Error offset: 0\n");
  // The system's reason, where pugixml would say "File was not found".
  std::string loop = broken.path + ".loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  EXPECT_EQ(walk(loop),
            "XML [" + loop + "] parsed with errors!\n"
            "Error description: Too many levels of symbolic links\n"
            "Error offset: 0\n");
  unlink(loop.c_str());
  std::string too_long = "/tmp/" + std::string(300, 'x');
  EXPECT_EQ(walk(too_long),
            "XML [" + too_long + "] parsed with errors!\n"
            "Error description: File name too long\n"
            "Error offset: 0\n");
  EXPECT_EQ(walk(broken.path + "/below-a-file"),
            "XML [" + broken.path + "/below-a-file] parsed with errors!\n"
            "Error description: Not a directory\n"
            "Error offset: 0\n");
  // The path is shown made safe; the file opened is the one named.
  std::string odd = broken.path + "\x1b]0;PWNED\x07";
  EXPECT_EQ(walk(odd),
            "XML [" + broken.path + "?]0;PWNED?] parsed with errors!\n"
            "Error description: File was not found\n"
            "Error offset: 0\n");
  EXPECT_TRUE(played.empty());
}

TEST(WalkPlaylist, ReportsInPiecesWithAnExcerpt) {
  playlist_file broken("<playlist>\n<trackList>\n<track>oops</trak> rest\nnext\n");
  walk_style pieces = recording;
  pieces.report = report_pieces;
  EXPECT_EQ(walk(broken.path, pieces),
            "XML [" + broken.path + "] parsed with errors!\n"
            "Error description: Start-end tags mismatch\n"
            "Error offset: 36 (error at [...trak> rest]\n\n");
}

TEST(ErrorExcerpt, BoundedCleanAndSafeAtTheEdges) {
  const std::string content = "ab\x1b[2Jcd\nnext\n" + std::string(100, 'x');
  playlist_file text(content);
  // From the file, and from the same bytes read out of a pipe.
  for (const std::string* bytes : {static_cast<const std::string*>(nullptr), &content}) {
    auto at = [&](ptrdiff_t offset) {
      return error_excerpt({text.path.c_str(), "", offset, bytes});
    };
    EXPECT_EQ(at(0), "ab?[2Jcd");
    EXPECT_EQ(at(3), "[2Jcd");
    EXPECT_EQ(at(15), std::string(60, 'x'));
    EXPECT_EQ(at(1000), "");
    EXPECT_EQ(at(-1), "");
  }
  EXPECT_EQ(error_excerpt({"/nonexistent/list.xspf", "", 0, nullptr}), "");
  playlist_file zero(std::string("a\0b", 3));
  EXPECT_EQ(error_excerpt({zero.path.c_str(), "", 0, nullptr}), "a?b");
  // A name that is now a pipe nobody writes to is not waited on.
  std::string fifo = text.path + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(error_excerpt({fifo.c_str(), "", 0, nullptr}), "");
  unlink(fifo.c_str());
}

TEST(WalkPlaylist, PauseLineShowsTheValueAndANegativePauseDoesNotSleep) {
  playlist_file list("<playlist><trackList><track/></trackList></playlist>");
  played.clear();
  console_capture capture;
  auto start = std::chrono::steady_clock::now();
  walk_playlist(open_playlist(list.path.c_str()), recording, pausing(-3));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(capture.output(), "Waiting -3\rblank\r");
}

namespace {

// How the stand-in player ends each track it is handed, in turn.
std::vector<track_end> endings;

track_end end_as_told(const list_track& track) {
  const track_fields& t = track.fields;
  played.push_back(std::to_string(t.number) + ":" + t.location);
  if (endings.empty()) return track_end::done;
  track_end end = endings.front();
  endings.erase(endings.begin());
  return end;
}

}  // namespace

TEST(WalkPlaylist, NextPreviousAndQuitFromTheControls) {
  playlist_file list(
      "<playlist><trackList><track><location>a</location></track><other/>"
      "<track><location>b</location></track><track><location>c</location></track>"
      "</trackList></playlist>");
  const walk_style told = {.play = end_as_told, .pause = shown_pause, .report = report_lines,
                           .waiting_format = "W\r", .waiting_blank = "_"};
  struct row {
    const char* what;
    std::vector<track_end> endings;
    std::vector<std::string> played;
    std::string output;  // a W_ for each pause
  } rows[] = {
      {"to the end", {}, {"1:a", "2:b", "3:c"}, "W\r_W\r_W\r_"},
      {"previous on the first: it starts again", {track_end::previous},
       {"1:a", "1:a", "2:b", "3:c"}, "W\r_W\r_W\r_"},
      {"previous from the second, over another element", {track_end::done, track_end::previous},
       {"1:a", "2:b", "1:a", "2:b", "3:c"}, "W\r_W\r_W\r_W\r_"},
      {"next: no pause after the skipped track", {track_end::next, track_end::next},
       {"1:a", "2:b", "3:c"}, "W\r_"},
      {"a Ctrl-C skip keeps the pause", {track_end::skipped}, {"1:a", "2:b", "3:c"},
       "W\r_W\r_W\r_"},
      {"quit: nothing more", {track_end::done, track_end::quit}, {"1:a", "2:b"}, "W\r_"},
  };
  for (const row& r : rows) {
    played.clear();
    endings = r.endings;
    console_capture capture;
    walk_playlist(open_playlist(list.path.c_str()), told, pausing(0));
    EXPECT_EQ(played, r.played) << r.what;
    EXPECT_EQ(capture.output(), r.output) << r.what;
  }
}

namespace {

// A list of tracks at locations a, b, ... up to `last`.
std::string lettered_tracks(char last) {
  std::string text = "<playlist><trackList>";
  for (char name = 'a'; name <= last; ++name)
    text += std::string("<track><location>") + name + "</location></track>";
  return text + "</trackList></playlist>";
}

}  // namespace

TEST(WalkPlaylist, StartShuffleAndRepeat) {
  playlist_file list(lettered_tracks('e'));
  const walk_style told = {.play = end_as_told, .pause = shown_pause, .report = report_lines,
                           .waiting_format = "", .waiting_blank = ""};
  auto run = [&](settings chosen, std::vector<track_end> ends) {
    played.clear();
    endings = ends;
    console_capture capture;
    walk_playlist(open_playlist(list.path.c_str()), told, chosen);
    return capture.errors();
  };
  settings start = pausing(0);
  start.start_given = true;
  start.start = 4;
  EXPECT_EQ(run(start, {}), "");
  EXPECT_EQ(played, (std::vector<std::string>{"4:d", "5:e"}));
  for (int32_t outside : {0, 6, -1}) {
    start.start = outside;
    EXPECT_EQ(run(start, {}), "--start " + std::to_string(outside) +
                                   ": the list has no such track; it plays from the top\n");
    EXPECT_EQ(played.size(), 5u) << outside;
  }
  // Each track once a pass, the one asked for first; previous goes back
  // the way they were played.
  settings shuffled = pausing(0);
  shuffled.shuffle = true;
  shuffled.start_given = true;
  shuffled.start = 3;
  run(shuffled, {track_end::done, track_end::done, track_end::previous});
  ASSERT_EQ(played.size(), 7u);
  EXPECT_EQ(played[0], "3:c");
  EXPECT_EQ(played[3], played[1]);  // the second again, then the third
  EXPECT_EQ(played[4], played[2]);
  std::vector<std::string> pass = {played[0], played[1], played[2], played[5], played[6]};
  std::sort(pass.begin(), pass.end());
  EXPECT_EQ(pass, (std::vector<std::string>{"1:a", "2:b", "3:c", "4:d", "5:e"}));
  // Again after the end, until a quit; a pass in which every track failed
  // is the last.
  settings again = pausing(0);
  again.repeat = true;
  std::vector<track_end> two_passes(12, track_end::done);
  two_passes.back() = track_end::quit;
  EXPECT_EQ(run(again, two_passes), "");
  EXPECT_EQ(played.size(), 12u);
  EXPECT_EQ(played[5], "1:a");
  std::vector<track_end> failing(5, track_end::failed);
  failing[2] = track_end::done;
  failing.insert(failing.end(), 5, track_end::failed);
  EXPECT_EQ(run(again, failing), "Repeat: no track of the list could be played; it ends here\n");
  EXPECT_EQ(played.size(), 10u);
  controls.loop = loop_mode::off;
}

namespace {

// What the stand-in player does to the controls while a track plays, by
// the track's turn (0 for the first one played), as a key would.
std::vector<std::function<void()>> while_playing;

track_end end_and_act(const list_track& track) {
  size_t turn = played.size();
  track_end end = end_as_told(track);
  if (turn < while_playing.size() && while_playing[turn]) while_playing[turn]();
  return end;
}

}  // namespace

TEST(WalkPlaylist, ShuffleAndRepeatChangedWhilePlaying) {
  playlist_file list(lettered_tracks('f'));
  const walk_style told = {.play = end_and_act, .pause = shown_pause, .report = report_lines,
                           .waiting_format = "", .waiting_blank = ""};
  auto run = [&](std::vector<track_end> ends, std::vector<std::function<void()>> acts) {
    played.clear();
    endings = ends;
    while_playing = acts;
    console_capture capture;
    walk_playlist(open_playlist(list.path.c_str()), told, pausing(0));
    while_playing.clear();
  };
  auto toggle = [](event_kind kind, int64_t value) {
    return [=] { act_on_control({kind, value}); };
  };
  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> all = {"1:a", "2:b", "3:c", "4:d", "5:e", "6:f"};

  // Shuffle turned on at the second track begins a pass: the other five
  // follow in a random order, each once; previous then goes back the way
  // they played, and next forward again.
  run({track_end::done, track_end::done, track_end::done, track_end::previous},
      {nullptr, toggle(event_kind::shuffle, -1)});
  ASSERT_EQ(played.size(), 9u);
  EXPECT_EQ(played[0], "1:a");
  EXPECT_EQ(played[1], "2:b");
  EXPECT_EQ(played[4], played[2]);  // back from the fourth to the third
  EXPECT_EQ(played[5], played[3]);  // and on to the fourth again
  std::vector<std::string> after_on = {played[1], played[2], played[3], played[6], played[7],
                                       played[8]};
  EXPECT_EQ(sorted(after_on), all);
  EXPECT_FALSE(controls.next_shuffled);  // the pass ended with the last one drawn

  // Turned off under a shuffle: the list's order goes on from the track
  // that plays.
  run({}, {[] { controls.shuffle = true; }, nullptr, toggle(event_kind::shuffle, 0)});
  ASSERT_GE(played.size(), 3u);
  int third = played[2][0] - '0';
  ASSERT_EQ(played.size(), 3u + (6 - third)) << played[2];
  for (size_t i = 3; i < played.size(); ++i)
    EXPECT_EQ(played[i][0] - '0', third + static_cast<int>(i) - 2);
  controls.shuffle = false;

  // Repeat track: a track that played to its end again, one that failed
  // or was skipped goes on; repeat off ends the list.
  run({track_end::done, track_end::done, track_end::done, track_end::failed, track_end::next,
       track_end::done},
      {toggle(event_kind::loop, -1), toggle(event_kind::loop, -1), nullptr, nullptr,
       nullptr, toggle(event_kind::loop, -1)});
  EXPECT_EQ(played, (std::vector<std::string>{"1:a", "2:b", "2:b", "2:b", "3:c", "4:d",
                                              "5:e", "6:f"}))
      << "list, then track, then off";
  EXPECT_EQ(controls.loop, loop_mode::off);

  // Repeat the list turned on at the last track goes round to the first.
  run({track_end::done, track_end::done, track_end::done, track_end::done, track_end::done,
       track_end::done, track_end::quit},
      {nullptr, nullptr, nullptr, nullptr, nullptr, toggle(event_kind::loop, 1)});
  EXPECT_EQ(played.size(), 7u);
  EXPECT_EQ(played[6], "1:a");
  controls.loop = loop_mode::off;
}

