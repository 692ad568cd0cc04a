#include "walk.h"

#include <pugixml.hpp>

#include "command.h"
#include "pause.h"
#include "xspf.h"

void walk_playlist(const playlist_source& source, const walk_style& style,
                   int32_t pause_seconds) {
  pugi::xml_document doc;
  load_failure failure;
  if (!playlist_load(source, doc, &failure)) {
    style.report(failure);
    return;
  }
  // An empty base (the working folder is unknown) still plays URIs.
  xspf_list list = xspf_open(doc, playlist_base_uri(source));
  if (!list.playlist) {
    playlist_notice_none(source.path.c_str(), doc);
    return;
  }
  for (xspf_place at = xspf_first(list); at.track && !command_quit_posted();) {
    track_end end = style.play(xspf_read(list, at));
    if (end == track_end::quit || command_quit_posted()) return;
    if (end == track_end::previous) {
      // The first track starts again.
      if (xspf_place before = xspf_before(at); before.track) at = before;
      continue;
    }
    // A track skipped to the next has no pause after it.
    if (end == track_end::done || end == track_end::skipped) {
      track_end after = pause_between_tracks(pause_seconds,
                                             {style.waiting_format, style.waiting_blank});
      if (after == track_end::quit || command_quit_posted()) return;
      if (after == track_end::previous) continue;  // the track that just ended, again
    }
    at = xspf_after(at);
  }
}
