/*
 * Walks an XSPF or JSPF list once, searches the library for each track that wants a file, and puts
 * each find into the list's XML tree in memory. The tree is saved only after the last track.
 */
#include "fix.h"

#include <cstring>

#include "console.h"
#include "library.h"
#include "lists.h"
#include "location.h"

namespace {

// A name of the same namespace prefix as `track`'s own: "xspf:location"
// inside "xspf:track".
std::string sibling_name(pugi::xml_node track, const char* name) {
  const char* own = track.name();
  const char* colon = strchr(own, ':');
  // The range runs one past the colon, so the colon is kept; a track without a prefix gives the
  // bare name.
  return colon ? std::string(own, colon + 1) + name : name;
}

}  // namespace

int fix_playlist(playlist_source& source, const std::string& out) {
  if (source.kind != list_kind::xspf && source.kind != list_kind::jspf) {
    say_error("--fix takes an XSPF or a JSPF playlist\n");
    return 1;
  }
  any_list list;
  if (!list_open(source, report_lines, list)) return 1;
  int missing = 0;
  for (list_place place = list_first(list); list_has(place); place = list_after(list, place)) {
    list_track track = list_read(list, place);
    // A track skipped here does not count as missing.
    if (!library_wanted_for(track)) continue;
    wanted_track wanted = wanted_of(track);
    std::string what = clean_text(looked_for(wanted).c_str());
    library_answer answer = library_search(wanted);
    if (!answer.found) {
      say("Not found: %d. %s\n", place.number, what.c_str());
      ++missing;
      continue;
    }
    pugi::xml_node node = place.xspf.track;
    // Prepended, not replaced: the track's earlier locations stay, after the new one.
    node.prepend_child(sibling_name(node, "location").c_str())
        .text()
        .set(file_uri(answer.found->path.c_str()).c_str());
    say("Found by its %s: %d. %s: %s\n", found_by_name(answer.how), place.number, what.c_str(),
        clean_text(answer.found->path.c_str()).c_str());
  }
  // Written even when tracks are missing, so a result of 1 can still leave a saved list.
  if (!list.doc.save_file(out.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) {
    say_error("%s: the playlist cannot be written\n", clean_text(out.c_str()).c_str());
    return 1;
  }
  return missing == 0 ? 0 : 1;
}
