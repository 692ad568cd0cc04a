/*
 * Converts JSPF playlists, the JSON form of XSPF, into XSPF documents and compares the result as
 * text. Both outcomes go through one helper that returns either the XML or the reason for refusal,
 * so each check is a single string comparison.
 */
#include "jspf.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "xspf.h"

namespace {

std::string xspf_of(const std::string& jspf) {
  pugi::xml_document doc;
  std::string why;
  if (!jspf_to_xspf(jspf, doc, &why)) return "refused: " + why;
  std::ostringstream out;
  // Raw output has no indentation or line breaks, and no XML declaration, so the expected text can
  // be written as one run.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

// Elements come out in a fixed order, not that of the JSON. A location or identifier may be one
// string or a list, the duration 215000.7 loses its fraction, and a number as title becomes text.
// The entry 7 is no object and yields no track; the extension is dropped.
TEST(Jspf, TracksBecomeXspfTracks) {
  EXPECT_EQ(
      xspf_of(R"({"playlist": {"title": "Mix", "track": [
        {"title": "Song", "creator": "Ann", "album": "Disc", "duration": 215000.7,
         "trackNum": 3, "identifier": ["https://musicbrainz.org/recording/x"],
         "location": ["file:///a.flac", "b.flac"], "extension": {"x": 1}},
        {"title": "Only", "identifier": "urn:y", "location": "c.ogg"},
        7, {"title": 12}]}})"),
      "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><title>Mix</title><trackList>"
      "<track><location>file:///a.flac</location><location>b.flac</location>"
      "<identifier>https://musicbrainz.org/recording/x</identifier><title>Song</title>"
      "<creator>Ann</creator><album>Disc</album><trackNum>3</trackNum>"
      "<duration>215000</duration></track>"
      "<track><location>c.ogg</location><identifier>urn:y</identifier><title>Only</title></track>"
      "<track><title>12</title></track></trackList></playlist>");
}

TEST(Jspf, WhatIsNoJspfIsRefused) {
  EXPECT_EQ(xspf_of("{\"playlist\": "), "refused: it is no JSON");
  EXPECT_EQ(xspf_of("{\"title\": \"x\"}"), "refused: it holds no \"playlist\" object");
  EXPECT_EQ(xspf_of("[1, 2]"), "refused: it holds no \"playlist\" object");
}

}  // namespace
