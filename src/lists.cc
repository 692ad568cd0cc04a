#include "lists.h"

#include <new>

#include "console.h"
#include "folder.h"
#include "jspf.h"
#include "location.h"
#include "m3u.h"
#include "pls.h"

namespace {

// A text list's entries move through its bytes.
size_t text_first(const any_list& list) {
  const std::string& bytes = list.source->bytes;
  return list.kind == list_kind::m3u ? m3u_first(bytes) : pls_first(bytes);
}

size_t text_after(const any_list& list, size_t at) {
  const std::string& bytes = list.source->bytes;
  return list.kind == list_kind::m3u ? m3u_after(bytes, at) : pls_after(bytes, at);
}

size_t text_before(const any_list& list, size_t at) {
  const std::string& bytes = list.source->bytes;
  return list.kind == list_kind::m3u ? m3u_before(bytes, at) : pls_before(bytes, at);
}

bool is_text(list_kind kind) { return kind == list_kind::m3u || kind == list_kind::pls; }

// One entry's location as a text list writes it.
location_result resolve_entry(const any_list& list, const std::string& location) {
  // A zero byte would end the name early, and make it another one.
  if (location.find('\0') != std::string::npos)
    return {false, "", "the entry's location holds a zero byte"};
  // These lists write local files as paths: from the web, "/music/a.mp3"
  // means a file of the listener's, not a page of the server.
  if (is_network_uri(list.base) && location[0] == '/' && location.compare(0, 2, "//") != 0)
    return {false, "", "a playlist from the network may not name a local file (" + location + ")"};
  return resolve_location(list.base, location.c_str());
}

// What every track takes from its list: where the list came from, which
// its locations may lead no further in from; and from a list fetched from
// the web, only what is on the web.
void from_the_list(const any_list& list, list_track& track) {
  track.zone = list.zone;
  for (track_location& location : track.locations)
    location.where = keep_to_network(list.base, location.where);
  track.image = keep_to_network(list.base, track.image);
}

bool open_list(playlist_source& source, load_error_report report, any_list& list) {
  list.kind = source.kind;
  list.source = &source;
  list.base = playlist_base_uri(source);
  list.zone = source.zone;
  if (!source.failure.empty() || list.kind == list_kind::xspf) {
    load_failure failure;
    if (!playlist_load(source, list.doc, &failure)) {
      report(failure);
      return false;
    }
    list.xspf = xspf_open(list.doc, list.base);
    if (!list.xspf.playlist) {
      playlist_notice_none(source.path.c_str(), list.doc);
      return false;
    }
  }
  if (list.kind == list_kind::jspf) {
    std::string why;
    if (!jspf_to_xspf(source.bytes, list.doc, &why)) {
      say_error("%s: no JSPF playlist: %s\n", clean_text(source.path.c_str()).c_str(), why.c_str());
      return false;
    }
    list.kind = list_kind::xspf;
    list.xspf = xspf_open(list.doc, list.base);
  }
  if (list.kind == list_kind::folder) {
    std::string why;
    list.files = folder_tracks(source.path, &why);
    if (!why.empty()) say_error("%s: %s\n", clean_text(source.path.c_str()).c_str(), why.c_str());
  }
  return true;
}

}  // namespace

bool list_open(playlist_source& source, load_error_report report, any_list& list) {
  try {
    return open_list(source, report, list);
  } catch (const std::bad_alloc&) {
    // A folder of more names than memory holds fails as a list that does
    // not fit.
    std::vector<std::string>().swap(list.files);
    report({source.path.c_str(), out_of_memory, 0, nullptr});
    return false;
  }
}

// An XSPF place is told by its track, the other kinds by their offset or index.
bool list_has(const list_place& place) { return place.xspf.track || place.at != no_entry; }

list_place list_first(const any_list& list) {
  list_place place;
  place.number = 1;
  if (list.kind == list_kind::xspf)
    place.xspf = xspf_first(list.xspf);
  else if (is_text(list.kind))
    place.at = text_first(list);
  else if (list.kind == list_kind::media || !list.files.empty())
    place.at = 0;
  return place;
}

// `place` must hold an entry: in a folder, no_entry + 1 would wrap to 0, the first file. After the
// last of three files (index 2, number 3) the result has number 4 and no entry. A single media
// file has nothing after it.
list_place list_after(const any_list& list, const list_place& place) {
  list_place next;
  next.number = place.number + 1;
  if (list.kind == list_kind::xspf)
    next.xspf = xspf_after(place.xspf);
  else if (is_text(list.kind))
    next.at = text_after(list, place.at);
  else if (list.kind == list_kind::folder && place.at + 1 < list.files.size())
    next.at = place.at + 1;
  return next;
}

list_place list_before(const any_list& list, const list_place& place) {
  list_place before;
  before.number = place.number - 1;
  if (list.kind == list_kind::xspf)
    before.xspf = xspf_before(place.xspf);
  else if (is_text(list.kind))
    before.at = text_before(list, place.at);
  else if (list.kind == list_kind::folder && place.at > 0)
    before.at = place.at - 1;
  return before;
}

list_track list_read(any_list& list, const list_place& place) {
  list_track track;
  if (list.kind == list_kind::xspf) {
    track = xspf_read(list.xspf, place.xspf);
    from_the_list(list, track);
    return track;
  }
  text_entry& entry = list.entry;
  location_result where;
  if (is_text(list.kind)) {
    entry = list.kind == list_kind::m3u ? m3u_read(list.source->bytes, place.at)
                                        : pls_read(list.source->bytes, place.at);
    where = resolve_entry(list, entry.location);
  } else if (list.kind == list_kind::folder) {
    entry = text_entry{};
    entry.location = list.files[place.at];
    where = {true, file_uri((list.source->path + "/" + entry.location).c_str()), ""};
  } else {
    // One media file: the argument as given names it.
    entry = text_entry{};
    entry.location = list.source->path;
    where = list.source->base_uri.empty()
                ? location_result{true, file_uri(entry.location.c_str()), ""}
                : resolve_location("", list.source->base_uri.c_str());
  }
  track.fields.location = entry.location.c_str();
  track.fields.title = entry.has_title ? entry.title.c_str() : nullptr;
  track.fields.creator = entry.has_creator ? entry.creator.c_str() : nullptr;
  track.fields.album = nullptr;
  track.fields.number = place.number;
  track.fields.duration_hint = entry.length_ms;
  track.named_by_tags = !entry.has_title;
  track.locations.push_back({entry.location.c_str(), where});
  from_the_list(list, track);
  return track;
}
