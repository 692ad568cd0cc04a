#include "playlist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "options.h"

namespace {

// What the stand-in for playback was handed, "-" for an absent text.
std::vector<std::string> played;

// A std::string cannot be built from a null pointer, and the dash keeps an absent text apart from
// an empty one.
std::string or_absent(const char* text) { return text ? text : "-"; }

void record_track(const track_fields& t, const location_result& where) {
  played.push_back(t.location + std::string("|") + or_absent(t.title) + "|" +
                   or_absent(t.creator) + "|" + or_absent(t.album) + "|" +
                   (where.ok ? where.uri : "refused"));
}

const walk_style recording = {record_track, report_lines, "Waiting %d\r", "blank\r"};

// The file lives as long as the object, so the object has to outlast the walk that opens its path.
// The text is written by its size, which lets it hold zero bytes.
struct playlist_file {
  std::string path;
  explicit playlist_file(const std::string& text) {
    char name[] = "/tmp/tarvolin-walk-XXXXXX";
    // mkstemp replaces the X's in the array itself, so the path is copied only after it.
    int fd = mkstemp(name);
    path = name;
    FILE* f = fdopen(fd, "wb");
    fwrite(text.data(), 1, text.size(), f);
    // This flushes the text, so that a reader finds it whole, and closes the descriptor from
    // mkstemp along with the stream.
    fclose(f);
  }
  ~playlist_file() { unlink(path.c_str()); }
};

std::string walk(const std::string& path, const walk_style& style = recording) {
  played.clear();
  pause_seconds = 0;
  console_capture capture;
  walk_playlist(path.c_str(), style);
  return capture.output();
}

}  // namespace

TEST(WalkPlaylist, PlaysTracksOfTheFirstListInOrderWithTheirFields) {
  playlist_file list(
      "<?xml version='1.0' encoding='UTF-8'?>\n"
      "<playlist xmlns='http://xspf.org/ns/0/'>\n"
      "<track><location>outside.wav</location></track>\n"
      "<trackList>\n"
      " <track><location>1.wav</location><title>One</title>"
      "<creator>Ann</creator><album>Disc</album><title>Second title</title></track>\n"
      " <note>skipped</note>\n"
      " <track><creator></creator><title>Two</title></track>\n"
      " <track><location>/abs/3.wav</location><creator>Cy</creator></track>\n"
      " <x:track><location>prefixed.wav</location></x:track>\n"
      " <track><location>a &amp; b.wav</location><title><![CDATA[<Four>]]></title></track>\n"
      " <track><location>   </location><title>   </title></track>\n"
      "</trackList>\n"
      "<trackList><track><location>second-list.wav</location></track></trackList>\n"
      "</playlist>\n");
  std::string dir = list.path.substr(0, list.path.rfind('/'));
  std::string output = walk(list.path);
  std::vector<std::string> expected = {
      "1.wav|One|Ann|Disc|file://" + dir + "/1.wav",
      "|Two||-|refused",
      "/abs/3.wav|-|Cy|-|file:///abs/3.wav",
      "a & b.wav|<Four>|-|-|file://" + dir + "/a%20&%20b.wav",
      "||-|-|refused",
  };
  EXPECT_EQ(played, expected);
  std::string pauses;
  for (size_t i = 0; i < expected.size(); ++i) pauses += "Waiting 0\rblank\r";
  EXPECT_EQ(output, pauses);
}

TEST(WalkPlaylist, EmptyListsPlayNothingAndReportNothing) {
  const char* documents[] = {
      "",
      "<?xml version='1.0'?>\n<!-- nothing -->\n",
      "<playlist/>",
      "<playlist><trackList/></playlist>",
      "<other><trackList><track><location>a.wav</location></track></trackList></other>",
  };
  for (const char* document : documents) {
    playlist_file list(document);
    EXPECT_EQ(walk(list.path), "") << document;
    EXPECT_TRUE(played.empty()) << document;
  }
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
  EXPECT_TRUE(played.empty());
}

// The two first lines take 11 and 12 characters, then <track>oops</ takes 13, so the mismatch is
// at 36. The excerpt runs from there to the end of that line and leaves out "next".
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
  playlist_file text("ab\x1b[2Jcd\nnext\n" + std::string(100, 'x'));
  EXPECT_EQ(error_excerpt(text.path.c_str(), 0), "ab?[2Jcd");
  EXPECT_EQ(error_excerpt(text.path.c_str(), 3), "[2Jcd");
  EXPECT_EQ(error_excerpt(text.path.c_str(), 15), std::string(60, 'x'));
  EXPECT_EQ(error_excerpt(text.path.c_str(), 1000), "");
  EXPECT_EQ(error_excerpt(text.path.c_str(), -1), "");
  EXPECT_EQ(error_excerpt("/nonexistent/list.xspf", 0), "");
  playlist_file zero(std::string("a\0b", 3));
  EXPECT_EQ(error_excerpt(zero.path.c_str(), 0), "a?b");
}

TEST(WalkPlaylist, PauseLineShowsTheValueAndANegativePauseDoesNotSleep) {
  playlist_file list("<playlist><trackList><track/></trackList></playlist>");
  played.clear();
  pause_seconds = -3;
  console_capture capture;
  auto start = std::chrono::steady_clock::now();
  walk_playlist(list.path.c_str(), recording);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(capture.output(), "Waiting -3\rblank\r");
}
