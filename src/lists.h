// Every kind of list the walk goes through, behind one set of calls: an
// XSPF document, an M3U or PLS list, a folder, or one media file. Each
// entry comes out as a track, resolved and checked the same way.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "playlist.h"
#include "track.h"
#include "xspf.h"

// An open list; it lives for the whole walk.
struct any_list {
  list_kind kind = list_kind::xspf;
  const playlist_source* source = nullptr;
  pugi::xml_document doc;
  xspf_list xspf;
  std::vector<std::string> files;  // a folder's, relative to it
  std::string base;  // what relative locations are resolved against
  text_entry entry;  // the text entry read last; its track points into it
  net_zone zone = net_zone::this_machine;  // where the list came from
};

// A place in a list: a track of an XSPF document, or an entry of another
// kind (a byte offset, or an index); none past either end.
struct list_place {
  xspf_place xspf;
  size_t at = no_entry;
  int number = 0;
};

// Opens the list of `source` into `list`; false, with the failure reported
// in `report`'s form or the notice of a document with no playlist, when
// there is nothing to walk.
bool list_open(playlist_source& source, load_error_report report, any_list& list);

bool list_has(const list_place& place);
list_place list_first(const any_list& list);
list_place list_after(const any_list& list, const list_place& place);
list_place list_before(const any_list& list, const list_place& place);

// The track at `place`; its texts stay valid until the next read.
list_track list_read(any_list& list, const list_place& place);
