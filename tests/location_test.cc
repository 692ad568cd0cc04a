#include "location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

TEST(ResolveLocation, Table) {
  const std::string base = "file:///music/my%20lists/p.xspf";
  struct row {
    const char* location;
    const char* uri;  // null: refused
  } rows[] = {
      {"a.wav", "file:///music/my%20lists/a.wav"},
      {"./a.wav", "file:///music/my%20lists/a.wav"},
      {"sub/b c.wav", "file:///music/my%20lists/sub/b%20c.wav"},
      {"../x.ogg", "file:///music/x.ogg"},
      {"../../../x.ogg", "file:///x.ogg"},
      {"/music/a.wav", "file:///music/a.wav"},
      {"//host/share/a.wav", "file://host/share/a.wav"},
      {"a#1?.wav", "file:///music/my%20lists/a%231%3F.wav"},
      {"caf\xc3\xa9.wav", "file:///music/my%20lists/caf%C3%A9.wav"},
      {"100%25.wav", "file:///music/my%20lists/100%25.wav"},
      {"100%.wav", "file:///music/my%20lists/100%25.wav"},
      {"1:a.wav", "file:///music/my%20lists/1%3Aa.wav"},
      {"back\\slash.wav", "file:///music/my%20lists/back%5Cslash.wav"},
      {"file:///x/y.wav", "file:///x/y.wav"},
      {"http://host/a b.mp3", "http://host/a b.mp3"},
      {"foo:bar", "foo:bar"},
      {"", nullptr},
  };
  for (const row& r : rows) {
    location_result result = resolve_location(base, r.location);
    if (r.uri) {
      EXPECT_TRUE(result.ok) << r.location << ": " << result.why;
      EXPECT_EQ(result.uri, r.uri) << r.location;
    } else {
      EXPECT_FALSE(result.ok) << r.location;
      EXPECT_FALSE(result.why.empty()) << r.location;
    }
  }
}

TEST(ResolveLocation, EmptyLocationSaysSo) {
  EXPECT_EQ(resolve_location("file:///p.xspf", "").why,
            "the track has no location");
}

TEST(PlaylistBaseUri, AbsoluteAndRelativePaths) {
  EXPECT_EQ(playlist_base_uri("/tmp/my list#1.xspf"),
            "file:///tmp/my%20list%231.xspf");
  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(playlist_base_uri("p.xspf"), "file://" + std::string(cwd) + "/p.xspf");
}
