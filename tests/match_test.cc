#include "match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Folded, ComparesAsAListenerReads) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"Beyonc\xc3\xa9", "beyonce"},
      {"  Sigur R\xc3\xb3s!  ", "sigur ros"},
      {"AC/DC", "ac dc"},
      {"Don't Stop", "dont stop"},
      {"Stra\xc3\x9f" "e", "strasse"},
      {"\xc5\x81\xc3\xb3" "d\xc5\xba", "lodz"},
      {"\xe6\x9d\xb1\xe4\xba\xac - Tokyo", "\xe6\x9d\xb1\xe4\xba\xac tokyo"},
      {"bad \xc3 byte", "bad byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(folded(c.text), c.folded) << c.text;
}

TEST(VersionNote, OnlyARemasterRemixOrLiveNoteGoes) {
  const struct {
    const char* title;
    const char* kept;
  } cases[] = {
      {"Song (Remastered 2011)", "Song"},
      {"Song - 2009 Remaster", "Song"},
      {"Song [Live at Wembley] (Remix)", "Song"},
      {"Song (feat. Ann)", "Song (feat. Ann)"},
      {"Live and Let Die", "Live and Let Die"},
      {"Part One - Part Two", "Part One - Part Two"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_version_note(c.title), c.kept) << c.title;
}

TEST(RecordingId, OnlyAMusicBrainzRecording) {
  EXPECT_EQ(recording_id_of("https://musicbrainz.org/recording/8F3471B5-7E6A-48DA-86A9-C1C07A0F47AE"),
            "8f3471b5-7e6a-48da-86a9-c1c07a0f47ae");
  EXPECT_EQ(recording_id_of("https://musicbrainz.org/release/8f3471b5-7e6a-48da-86a9-c1c07a0f47ae"),
            "");
  EXPECT_EQ(recording_id_of("https://musicbrainz.org/recording/../../etc"), "");
}

library_file file(const std::string& path, const std::string& artist, const std::string& title,
                  const std::string& album = "", int64_t length_ms = -1, int64_t number = -1) {
  library_file f;
  f.path = path;
  f.artist = artist;
  f.title = title;
  f.album = album;
  f.length_ms = length_ms;
  f.track_number = number;
  return f;
}

const std::vector<std::string> roots = {"/lib"};

std::string found(const std::vector<library_file>& files, const wanted_track& wanted) {
  match_result m = find_in(files, roots, wanted);
  if (!m.file) return "-";
  const char* how = m.how == found_by::path ? "path" : m.how == found_by::identifier ? "id" : "tags";
  return std::string(how) + " " + m.file->path;
}

TEST(FindIn, TheLongestTailOfThePath) {
  std::vector<library_file> files = {file("/lib/Other/Album2/01 Song.flac", "", ""),
                                     file("/lib/Artist/Album/01 Song.flac", "", "")};
  wanted_track wanted;
  wanted.paths = {"/home/alice/Music/Artist/Album/01 Song.flac"};
  EXPECT_EQ(found(files, wanted), "path /lib/Artist/Album/01 Song.flac");
  // Two namesakes alike far: the path cannot tell.
  wanted.paths = {"/home/alice/Elsewhere/01 Song.flac"};
  EXPECT_EQ(found(files, wanted), "-");
  // The root's own folders are no part of a tail.
  wanted.paths = {"/lib/x/01 Song.flac"};
  EXPECT_EQ(found(files, wanted), "-");
}

TEST(FindIn, AnIdentifierBeforeTags) {
  std::vector<library_file> files = {file("/lib/a.flac", "Ann", "Song"),
                                     file("/lib/b.ogg", "Bea", "Other")};
  files[1].recording_id = "8f3471b5-7e6a-48da-86a9-c1c07a0f47ae";
  wanted_track wanted;
  wanted.recording_ids = {"8f3471b5-7e6a-48da-86a9-c1c07a0f47ae"};
  wanted.creator = "Ann";
  wanted.title = "Song";
  EXPECT_EQ(found(files, wanted), "id /lib/b.ogg");
  wanted.recording_ids = {"00000000-0000-0000-0000-000000000000"};
  EXPECT_EQ(found(files, wanted), "tags /lib/a.flac");
}

TEST(FindIn, TagsFoldedTiesBrokenAndDifferencesRefused) {
  std::vector<library_file> files = {
      file("/lib/1.flac", "Beyonce", "Halo", "", 200000),
      file("/lib/2.flac", "Beyonce", "Halo", "I Am", 261000, 3),
      file("/lib/3.flac", "Beyonce", "Halo", "I Am", 262000, 4),
      file("/lib/4.flac", "Beyonce", "Halo (Live)", "Live", 300000),
  };
  const struct {
    const char* what;
    const char* album;
    int64_t duration, number;
    const char* expected;
  } cases[] = {
      {"the album first", "I Am", -1, -1, "tags /lib/2.flac"},
      {"then the nearer length", "", 262500, -1, "tags /lib/3.flac"},
      {"then the track number", "I Am", 261500, 4, "tags /lib/3.flac"},
      {"another album is never taken", "Dangerously", -1, -1, "tags /lib/1.flac"},
      {"nor a length 3 s off", "I Am", 120000, -1, "-"},
  };
  for (const auto& c : cases) {
    wanted_track wanted;
    wanted.creator = "Beyonc\xc3\xa9";
    wanted.title = "Halo (Remastered 2011)";
    wanted.album = c.album;
    wanted.duration_ms = c.duration;
    wanted.track_number = c.number;
    EXPECT_EQ(found(files, wanted), c.expected) << c.what;
  }
}

}  // namespace
