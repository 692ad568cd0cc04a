/*
 * Feeds small XSPF documents, held in strings, through the reader and checks what comes out.
 * pugixml parses the text, xspf_open takes the tree together with the list's own URI, a place
 * steps from track to track, and xspf_read turns a place into texts, numbers and resolved
 * locations. Each document is kept alive while its list and places are in use. Helpers flatten
 * tracks to strings, so that a whole result can be compared at once.
 */
#include "xspf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char list_uri[] = "file:///lists/list.xspf";

// Keeps null apart from empty text; a std::string may not be built from a null pointer.
std::string or_absent(const char* text) { return text ? text : "-"; }

// The tracks of `document`, read by the reader alone, each as
// "location|title|creator|album|URI" ("-" for an absent text, "refused"
// for a location that cannot play).
std::vector<std::string> tracks_of(const std::string& document) {
  pugi::xml_document doc;
  // With parse_embed_pcdata an element's leading text is kept in the element itself rather than in
  // a child node. Other tests here load with the default flags, so the reader has to cope with
  // both layouts.
  doc.load_string(document.c_str(), pugi::parse_default | pugi::parse_embed_pcdata);
  xspf_list list = xspf_open(doc, list_uri);
  std::vector<std::string> tracks;
  for (xspf_place at = xspf_first(list); at.track; at = xspf_after(at)) {
    list_track t = xspf_read(list, at);
    // Numbers count tracks from 1, so skipped elements leave no gap.
    EXPECT_EQ(t.fields.number, static_cast<int>(tracks.size()) + 1);
    // Relies on a track without a location still carrying one entry, with ok false; at(0) would
    // throw on an empty list.
    const location_result& where = t.locations.at(0).where;
    tracks.push_back(t.fields.location + std::string("|") + or_absent(t.fields.title) + "|" +
                     or_absent(t.fields.creator) + "|" + or_absent(t.fields.album) + "|" +
                     (where.ok ? where.uri : "refused"));
  }
  return tracks;
}

// Their locations alone, "-" for none.
std::string locations_of(const std::string& document) {
  std::string shown;
  for (const std::string& track : tracks_of(document))
    shown += track.substr(0, track.find('|')) + ";";
  return shown.empty() ? "-" : shown;
}

}  // namespace

TEST(Xspf, TracksOfTheFirstListInOrderWithTheirFields) {
  // The first of two titles wins. The second trackList, the track outside the list, the note and
  // the track with an unbound prefix are passed over. An empty creator element gives empty text
  // where a missing one gives a dash, and blank text counts as empty. In the URI the space is
  // escaped while the ampersand stays.
  std::vector<std::string> expected = {
      "1.wav|One|Ann|Disc|file:///lists/1.wav",
      "|Two||-|refused",
      "/abs/3.wav|-|Cy|-|file:///abs/3.wav",
      "a & b.wav|<Four>|-|-|file:///lists/a%20&%20b.wav",
      "||-|-|refused",
  };
  EXPECT_EQ(tracks_of(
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
                "</playlist>\n"),
            expected);
}

// A place carries its number along, so stepping back from 2 gives 1. The note between the tracks
// is passed over in both directions, and a place beyond either end has no track.
TEST(Xspf, APlaceMovesBothWaysAndStopsAtTheEnds) {
  pugi::xml_document doc;
  doc.load_string("<playlist><trackList><track><location>a</location></track><note/>"
                  "<track><location>b</location></track></trackList></playlist>");
  xspf_list list = xspf_open(doc, list_uri);
  xspf_place first = xspf_first(list);
  xspf_place second = xspf_after(first);
  EXPECT_STREQ(xspf_read(list, second).fields.location, "b");
  EXPECT_EQ(second.number, 2);
  EXPECT_FALSE(xspf_after(second).track);
  xspf_place back = xspf_before(second);
  EXPECT_STREQ(xspf_read(list, back).fields.location, "a");
  EXPECT_EQ(back.number, 1);
  EXPECT_FALSE(xspf_before(back).track);
  // No playlist, or one with no tracks: nothing to read.
  for (const char* empty : {"<other><trackList><track/></trackList></other>", "<playlist/>", ""}) {
    pugi::xml_document none;
    none.load_string(empty);
    xspf_list nothing = xspf_open(none, list_uri);
    EXPECT_FALSE(xspf_first(nothing).track) << empty;
  }
}

// An unprefixed name is accepted whatever its default namespace. A prefixed one counts only if the
// nearest binding of its prefix, on the element itself or above it, is the XSPF namespace. A
// rebinding on a track therefore makes that very track foreign, which is why b is missing from the
// row "prefix rebound deeper down".
TEST(Xspf, NamesUnprefixedOrWithAPrefixBoundToXspf) {
  const std::string xspf = "'http://xspf.org/ns/0/'";
  struct row {
    const char* name;
    std::string document;
    const char* locations;
  } rows[] = {
      {"no prefix, any default namespace",
       "<playlist xmlns='urn:wrong'><trackList><track><location>a</location>"
       "</track></trackList></playlist>", "a;"},
      {"prefix bound on the element itself, as ElementTree writes",
       "<ns0:playlist xmlns:ns0=" + xspf + "><ns0:trackList><ns0:track>"
       "<ns0:location>a</ns0:location><ns0:title>T</ns0:title></ns0:track>"
       "</ns0:trackList></ns0:playlist>", "a;"},
      {"prefix bound on an ancestor",
       "<root:playlist xmlns:root=" + xspf + " xmlns:x=" + xspf + "><x:trackList>"
       "<track><x:location>a</x:location></track><x:track><location>b</location>"
       "</x:track></x:trackList></root:playlist>", "a;b;"},
      {"prefix bound to another namespace stays foreign",
       "<playlist xmlns:o='urn:other'><trackList><o:track><location>a</location>"
       "</o:track><track><o:location>b</o:location><location>c</location></track>"
       "</trackList></playlist>", "c;"},
      {"prefix rebound deeper down",
       "<p:playlist xmlns:p=" + xspf + "><p:trackList><p:track><p:location>a"
       "</p:location></p:track><p:track xmlns:p='urn:other'><location>b</location>"
       "</p:track></p:trackList></p:playlist>", "a;"},
      {"unbound prefix",
       "<playlist><trackList><q:track><location>a</location></q:track>"
       "</trackList></playlist>", "-"},
  };
  for (const row& r : rows) EXPECT_EQ(locations_of(r.document), r.locations) << r.name;
}

TEST(Xspf, XmlBaseStacksFromTheRootDownToTheLocation) {
  struct row {
    const char* name;
    const char* document;
    const char* uri;  // of the first track
  } rows[] = {
      {"none", "<playlist><trackList><track><location>a.wav</location></track>"
               "</trackList></playlist>", "file:///lists/a.wav"},
      {"absolute on the root",
       "<playlist xml:base='file:///music/'><trackList><track><location>a.wav"
       "</location></track></trackList></playlist>", "file:///music/a.wav"},
      {"relative on the track list",
       "<playlist><trackList xml:base='sub/'><track><location>a.wav</location>"
       "</track></trackList></playlist>", "file:///lists/sub/a.wav"},
      {"a chain down to the location",
       "<playlist xml:base='file:///m/'><trackList xml:base='rock/'>"
       "<track xml:base='../jazz/'><location xml:base='live/'>a b.wav</location>"
       "</track></trackList></playlist>", "file:///m/jazz/live/a%20b.wav"},
      {"a deeper absolute one wins",
       "<playlist xml:base='file:///m/'><trackList><track xml:base='http://h/r/'>"
       "<location>a.mp3</location></track></trackList></playlist>", "http://h/r/a.mp3"},
      {"an absolute location ignores every base",
       "<playlist xml:base='file:///m/'><trackList><track><location>"
       "file:///x/a.wav</location></track></trackList></playlist>", "file:///x/a.wav"},
  };
  for (const row& r : rows) {
    std::vector<std::string> tracks = tracks_of(r.document);
    ASSERT_EQ(tracks.size(), 1u) << r.name;
    // The URI is the last field, so the text after the last bar is compared.
    EXPECT_EQ(tracks[0].substr(tracks[0].rfind('|') + 1), r.uri) << r.name;
  }
  // A base on one track is not the next track's.
  std::vector<std::string> two =
      tracks_of("<playlist><trackList><track xml:base='file:///a/'><location>x</location>"
                "</track><track><location>/b/y</location></track></trackList></playlist>");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].substr(two[0].rfind('|') + 1), "file:///a/x");
  EXPECT_EQ(two[1].substr(two[1].rfind('|') + 1), "file:///b/y");
}

// The first track of `document`.
list_track first_track(pugi::xml_document& doc, const std::string& document) {
  // The caller holds doc because the track may point into its tree. Loading again destroys the
  // former tree, so a track from an earlier call is not to be used after the next call on the same
  // doc.
  doc.load_string(document.c_str());
  xspf_list list = xspf_open(doc, list_uri);
  return xspf_read(list, xspf_first(list));
}

TEST(Xspf, EveryLocationOfATrackInOrderEachResolvedOnItsOwn) {
  pugi::xml_document doc;
  list_track t = first_track(
      doc, "<playlist><trackList><track><location>missing.wav</location><title>T</title>"
           "<location xml:base='http://mirror/m/'>a.wav</location>"
           "<location>pulse://x</location><location>/abs/b.wav</location></track>"
           "</trackList></playlist>");
  ASSERT_EQ(t.locations.size(), 4u);
  // The first is the one a track without a title is named by.
  EXPECT_STREQ(t.fields.location, "missing.wav");
  EXPECT_EQ(t.locations[0].where.uri, "file:///lists/missing.wav");
  EXPECT_EQ(t.locations[1].where.uri, "http://mirror/m/a.wav");
  // A location that cannot play keeps its place with ok false, so /abs/b.wav is still at index 3.
  EXPECT_FALSE(t.locations[2].where.ok);
  EXPECT_STREQ(t.locations[3].text, "/abs/b.wav");
  EXPECT_EQ(t.locations[3].where.uri, "file:///abs/b.wav");
  // A track with a flood of them keeps the first few.
  std::string many = "<playlist><trackList><track>";
  for (int i = 0; i < 1000; ++i) many += "<location>" + std::to_string(i) + ".wav</location>";
  list_track flood = first_track(doc, many + "</track></trackList></playlist>");
  ASSERT_EQ(flood.locations.size(), most_locations);
  // Names count from 0, so the last one kept is most_locations - 1: the earliest stay and the rest
  // are dropped.
  EXPECT_STREQ(flood.locations.back().text, (std::to_string(most_locations - 1) + ".wav").c_str());
  // One with none still reaches the player, which says so.
  list_track none = first_track(doc, "<playlist><trackList><track/></trackList></playlist>");
  ASSERT_EQ(none.locations.size(), 1u);
  EXPECT_FALSE(none.locations[0].where.ok);
}

// The first element of a name decides: "5 s" is no number, and the valid 9 after it is not tried.
// Blanks around digits are allowed; a sign, other text or a value past 64 bits gives -1. A track's
// picture is resolved like a location and comes before the playlist's.
TEST(Xspf, NumbersCommentAndPictureOfATrack) {
  struct row {
    const char* name;
    const char* inside;  // the playlist's children before its trackList
    const char* track;   // the track's children
    int64_t duration, number;
    const char* annotation;
    const char* image;  // "-": none
  } rows[] = {
      {"all of them", "",
       "<location>a</location><duration> 5000 </duration><trackNum>7</trackNum>"
       "<annotation>Live</annotation><image>art/a.jpg</image>",
       5000, 7, "Live", "file:///lists/art/a.jpg"},
      {"none", "", "<location>a</location>", -1, -1, nullptr, "-"},
      {"not numbers", "",
       "<duration>5 s</duration><trackNum>-3</trackNum><duration>9</duration>", -1, -1, nullptr,
       "-"},
      {"beyond 64 bits", "", "<duration>99999999999999999999999</duration>", -1, -1, nullptr,
       "-"},
      {"the playlist's picture stands in", "<image>https://h/cover.png</image>",
       "<location>a</location>", -1, -1, nullptr, "https://h/cover.png"},
      {"the track's comes first", "<image>https://h/cover.png</image>",
       "<image>c.png</image>", -1, -1, nullptr, "file:///lists/c.png"},
      {"a picture the table refuses is none", "",
       "<image>v4l2:///dev/video0</image>", -1, -1, nullptr, "-"},
  };
  for (const row& r : rows) {
    pugi::xml_document doc;
    list_track t = first_track(doc, std::string("<playlist>") + r.inside + "<trackList><track>" +
                                        r.track + "</track></trackList></playlist>");
    EXPECT_EQ(t.fields.duration_hint, r.duration) << r.name;
    EXPECT_EQ(t.fields.track_number, r.number) << r.name;
    // Compared as strings, since two const char pointers would be compared by where they point.
    EXPECT_EQ(or_absent(t.fields.annotation), or_absent(r.annotation)) << r.name;
    EXPECT_EQ(t.image.ok ? t.image.uri : "-", r.image) << r.name;
  }
}

// Direct children alone count: a location inside an extension or attribution is not the track's,
// and a track inside an extension is not the list's, even within the trackList.
TEST(Xspf, ExtensionsAndMetaChangeNothing) {
  EXPECT_EQ(locations_of(
                "<playlist><meta rel='x'>m</meta><link rel='y'>l</link><extension "
                "application='z'><track><location>ext.wav</location></track></extension>"
                "<trackList><extension application='z'><track><location>in.wav</location>"
                "</track></extension><track><identifier>id</identifier><extension "
                "application='z'><location>deep.wav</location></extension><location>a.wav"
                "</location><attribution><location>old.xspf</location></attribution>"
                "<license>l</license></track></trackList></playlist>"),
            "a.wav;");
}
