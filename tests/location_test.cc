/*
 * Runs tables through the functions that turn what a playlist writes into a URI, and through the
 * check on where a location may lead. resolve_location takes a track's location, which may be a
 * bare file name, and refuses some schemes; resolve_reference reads its input as a URI reference;
 * resolve_uri is the plain joining of RFC 3986; file_uri makes a URI from a path, fit to be a
 * base. Except for the last two, which return the text itself, a result is either ok with a uri or
 * not ok with a why.
 */
#include "location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

TEST(ResolveLocation, Table) {
  // The space is already escaped here; %2520 in a result would mean that the base was escaped
  // twice.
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
      // A word before a colon that libVLC does not know is part of a name.
      {"Prelude: Allegro.wav", "file:///music/my%20lists/Prelude%3A%20Allegro.wav"},
      {"Intro:Part1.wav", "file:///music/my%20lists/Intro%3APart1.wav"},
      {"foo:bar", "file:///music/my%20lists/foo%3Abar"},
      {"back\\slash.wav", "file:///music/my%20lists/back%5Cslash.wav"},
      // Pretty-printed: the white space around a location is not its own.
      {"\n    a.wav\n  ", "file:///music/my%20lists/a.wav"},
      {" \t\r\nfile:///x/y.wav\n", "file:///x/y.wav"},
      // A URI as written stays byte for byte, but for what can never be in one.
      {"file:///x/y.wav", "file:///x/y.wav"},
      {"http://host/a%20b.mp3?q=1&r=%2F#t", "http://host/a%20b.mp3?q=1&r=%2F#t"},
      {"http://192.168.1.13:8010/files/All songs/caf\xc3\xa9.mp3",
       "http://192.168.1.13:8010/files/All%20songs/caf%C3%A9.mp3"},
      {"http://h/\"<>\\^`{|}\x7f", "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D%7F"},
      {"udp://@239.0.0.1:1234", "udp://@239.0.0.1:1234"},
      // Absolute URIs normalised, the host as written.
      {"file:/music/a.wav", "file:///music/a.wav"},
      {"file:///music/missing/../a.wav", "file:///music/a.wav"},
      {"http://h/a/./b/../c.mp3", "http://h/a/c.mp3"},
      {"http://[::1]:8000/a.wav", "http://[::1]:8000/a.wav"},
      {"http://[fe80::1%25eth0]/a.wav", "http://[fe80::1%25eth0]/a.wav"},
      {"", nullptr},
      {" \n\t ", nullptr},
      {"C:\\Music\\a.mp3", nullptr},
      {"//@@", nullptr},
      {"http://a@b@c/x", nullptr},
      {"http://h:8o/x", nullptr},
      {"c:/Music/a.mp3", nullptr},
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

TEST(ResolveLocation, RefusalsSayWhy) {
  EXPECT_EQ(resolve_location("file:///p.xspf", "").why, "the track has no location");
  // The space before the scheme is absent from the message, because the location is trimmed first.
  EXPECT_EQ(resolve_location("file:///p.xspf", " pulse://").why,
            "a playlist may not use the scheme \"pulse:\"");
  EXPECT_EQ(resolve_location("file:///p.xspf", "C:\\Music\\a.mp3").why,
            "it is a Windows drive path (C:), which names no file here");
  // An xml:base may bring a scheme of its own.
  EXPECT_EQ(resolve_location("v4l2:///dev/", "video0").why,
            "a playlist may not use the scheme \"v4l2:\"");
}

// RFC 3986, 5.4: the normal and the abnormal examples.
TEST(ResolveUri, Rfc3986Examples) {
  // The last segment and the query of the base give way to a relative path, so g becomes /b/c/g.
  // An empty reference or a bare fragment keeps both, and ?y replaces just the query. Dot segments
  // are removed from the path alone: g?y/../x keeps its dots.
  const std::string base = "http://a/b/c/d;p?q";
  const char* const rows[][2] = {
      {"g:h", "g:h"},         {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},   {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
      {"../", "http://a/b/"}, {"../g", "http://a/b/g"},
      {"../..", "http://a/"}, {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"}, {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."}, {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  // http:g comes back unchanged although the base has the same scheme: a reference with a scheme
  // is absolute, the strict reading of the RFC.
  for (const auto& row : rows) EXPECT_EQ(resolve_uri(base, row[0]), row[1]) << row[0];
}

// Under a web base a location is a URI reference: what the server is asked
// for is what RFC 3986 makes of it.
TEST(ResolveLocation, UnderAWebBase) {
  // Unlike under a file base, ? and # keep their meaning and the colon in Intro:Part1.wav stays
  // unescaped. A space still becomes %20.
  const std::string base = "http://host/media/list.xspf";
  const char* const rows[][2] = {
      {"tone.wav?x=1", "http://host/media/tone.wav?x=1"},
      {"tone.wav#t=5", "http://host/media/tone.wav#t=5"},
      {"../other/a b.mp3", "http://host/other/a%20b.mp3"},
      {"/root.mp3", "http://host/root.mp3"},
      {"Intro:Part1.wav", "http://host/media/Intro:Part1.wav"},
  };
  for (const auto& row : rows) {
    location_result result = resolve_location(base, row[0]);
    EXPECT_TRUE(result.ok) << row[0] << ": " << result.why;
    EXPECT_EQ(result.uri, row[1]) << row[0];
  }
}

// Schemes compare without regard to case. A refused one such as tcp: differs from an unknown word
// such as foo:, which passes as part of a file name, so true in a row can mean a plain file and
// not a permitted scheme.
TEST(Schemes, MediaSourcesOnly) {
  struct row {
    const char* location;
    bool allowed;
  } rows[] = {
      {"file:///a.wav", true},     {"FILE:///a.wav", true},
      {"http://h/a", true},        {"HtTpS://h/a", true},
      {"ftp://h/a", true},         {"sftp://h/a", true},
      {"smb://h/a", true},         {"nfs://h/a", true},
      {"rtsp://h/a", true},        {"rtp://@:5004", true},
      {"udp://@239.0.0.1:1234", true}, {"mms://h/a", true},
      {"rtmp://h/a", true},        {"cdda:///dev/sr0", true},
      {"dvd:///dev/sr0", true},    {"bluray:///dev/sr0", true},
      {"vcd:///dev/sr0", true},    {"dvb-t://frequency=514000000", true},
      {"dvb-s2://frequency=1", true}, {"atsc://frequency=1", true},
      {"pulse://", false},         {"PULSE://", false},
      {"alsa://hw:0", false},      {"v4l2:///dev/video0", false},
      {"dc1394://", false},        {"dv1394://", false},
      {"decklink://", false},      {"screen://", false},
      {"shm://", false},           {"imem://", false},
      {"fd://0", false},           {"vlc://quit", false},
      {"vlc://pause:10", false},   {"foo:bar", true},
      {"directory:///etc", false}, {"tcp://h:1", false},
      // Leading white space cannot hide a scheme; an escaped one is no
      // scheme at all, just a file name beside the playlist.
      {"  \n pulse://", false},    {"%70ulse://", true},
  };
  for (const row& r : rows) {
    location_result result = resolve_location("file:///music/p.xspf", r.location);
    EXPECT_EQ(result.ok, r.allowed) << r.location << ": " << result.uri << result.why;
  }
  // The escape is not decoded and the colon becomes %3A, so the text cannot turn into a scheme
  // later: it stays a name below the playlist's folder.
  EXPECT_EQ(resolve_location("file:///music/p.xspf", "%70ulse://").uri,
            "file:///music/%70ulse%3A//");
}

// An empty reference gives the base itself, where resolve_location refuses an empty location. A
// base counts up to its last slash: sub/ on /l/p.xspf gives /l/sub/.
TEST(ResolveReference, XmlBaseValues) {
  struct row {
    const char* base;
    const char* reference;
    const char* uri;
  } rows[] = {
      {"file:///l/p.xspf", "", "file:///l/p.xspf"},
      {"file:///l/p.xspf", "file:///music/", "file:///music/"},
      {"file:///l/p.xspf", "sub/", "file:///l/sub/"},
      {"file:///music/", "../other/", "file:///other/"},
      {"file:///music/", "http://h/x y/", "http://h/x%20y/"},
      {"http://h/radio/", "live/", "http://h/radio/live/"},
      // URI references, not file names: queries and escapes are their own.
      {"http://h/radio/", "live/?q=1", "http://h/radio/live/?q=1"},
      {"file:///l/p.xspf", "a%20b/", "file:///l/a%20b/"},
      {"file:///l/p.xspf", "file:/m/x/../y/", "file:///m/y/"},
  };
  for (const row& r : rows) {
    location_result result = resolve_reference(r.base, r.reference);
    EXPECT_TRUE(result.ok) << r.reference;
    EXPECT_EQ(result.uri, r.uri) << r.base << " + " << r.reference;
  }
}

// A path is plain bytes, so a percent sign is escaped even where it looks like an escape:
// pct%41dir becomes pct%2541dir. Left alone, it would be decoded to pctAdir, another folder.
// Slashes stay, as they separate the segments.
TEST(FileUri, EveryByteOfAFolderNameIsItsOwn) {
  struct row {
    const char* path;
    const char* uri;
  } rows[] = {
      {"/tmp/my list#1.xspf", "file:///tmp/my%20list%231.xspf"},
      {"/m/pct%41dir/one.xspf", "file:///m/pct%2541dir/one.xspf"},
      {"/m/Best%20Of/a.xspf", "file:///m/Best%2520Of/a.xspf"},
      {"/m/what?/a.xspf", "file:///m/what%3F/a.xspf"},
      {"/m/caf\xc3\xa9/a.xspf", "file:///m/caf%C3%A9/a.xspf"},
      {"/m/a:b;c=d/x.xspf", "file:///m/a%3Ab%3Bc%3Dd/x.xspf"},
  };
  for (const row& r : rows) EXPECT_EQ(file_uri(r.path), r.uri) << r.path;
  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // A relative path is taken from the working directory, so the URI it gives is absolute.
  EXPECT_EQ(file_uri("p.xspf"), file_uri(cwd) + "/p.xspf");
  // A relative location in the folder named with an escape finds its file.
  EXPECT_EQ(resolve_location(file_uri("/m/pct%41dir/one.xspf"), "short.wav").uri,
            "file:///m/pct%2541dir/short.wav");
}

// The origin decides along with the target. A file may lead to another file or to the web, while
// the http, https and ftp origins are refused local files and also devices, such as dvd:, that a
// playlist could name itself. An empty target is refused.
TEST(CheckHandover, Table) {
  struct row {
    const char* origin;
    const char* to;
    bool ok;
  } rows[] = {
      {"http://h/a.mp3", "https://cdn/a.mp3", true},
      {"http://h/list.m3u8", "http://h/segment1.ts", true},
      {"https://h/a", "HTTP://h/b", true},
      {"file:///music/a.m3u8", "file:///music/segment1.ts", true},
      {"file:///music/a.m3u8", "http://h/segment1.ts", true},
      // A web location never leads to this machine's files, folders or devices.
      {"http://h/a.mp3", "file:///etc/passwd", false},
      {"https://h/a.mp3", "dvd:///dev/sr0", false},
      {"ftp://h/a.mp3", "dvb-t://frequency=1", false},
      // Nothing leads past the table.
      {"http://h/a.mp3", "fd://0", false},
      {"file:///music/a.m3u8", "fd://0", false},
      {"http://h/a.mp3", "directory:///home", false},
      {"http://h/a.mp3", "v4l2:///dev/video0", false},
      {"http://h/a.mp3", "satip://h/", false},
      {"http://h/a.mp3", "imem://", false},
      {"http://h/a.mp3", "vlc://quit", false},
      {"http://h/a.mp3", "", false},
  };
  for (const row& r : rows) {
    location_result result = check_handover(r.origin, r.to);
    EXPECT_EQ(result.ok, r.ok) << r.origin << " -> " << r.to;
    if (!r.ok) {
      // The reason repeats the target as it was written; for the empty target this looks for the
      // bare words "led to" and the space after them.
      EXPECT_NE(result.why.find(std::string("led to ") + r.to), std::string::npos);
    }
  }
}
