// The XSPF reader: a loaded document's tracks as values, one at a time, at
// a place in the list that moves forward and back. It knows pugixml and
// the rules of locations, and nothing of playing.
#pragma once

#include <pugixml.hpp>

#include <string>

#include "location.h"
#include "track.h"

// The list of a document: the first `trackList` of its first `playlist`,
// and the base its locations are resolved against.
struct xspf_list {
  pugi::xml_node playlist;  // null: the document holds no playlist
  pugi::xml_node list;
  location_result base;
  location_result image;  // the playlist's own picture; `ok` false: none
};

// The list of `doc`, whose own relative locations are resolved against
// `document_uri` (empty when unknown: only URIs then play).
xspf_list xspf_open(const pugi::xml_document& doc, const std::string& document_uri);

// A place in the list: a track and its number from 1; no track at either end.
struct xspf_place {
  pugi::xml_node track;
  int number = 0;
};

xspf_place xspf_first(const xspf_list& list);
xspf_place xspf_after(const xspf_place& place);
xspf_place xspf_before(const xspf_place& place);

// One track: its title, creator, album and annotation (pointing into the
// document), its numbers, its locations each resolved or with why it
// cannot play, and its picture, else the playlist's. The first location
// is the one named when the track has no title.
list_track xspf_read(const xspf_list& list, const xspf_place& place);
