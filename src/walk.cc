#include "walk.h"

#include "command.h"
#include "lists.h"
#include "pause.h"

void walk_playlist(const playlist_source& source, const walk_style& style,
                   int32_t pause_seconds) {
  any_list list;
  if (!list_open(source, style.report, list)) return;
  for (list_place at = list_first(list); list_has(at) && !command_quit_posted();) {
    track_end end = style.play(list_read(list, at));
    if (end == track_end::quit || command_quit_posted()) return;
    if (end == track_end::previous) {
      // The first track starts again.
      if (list_place before = list_before(list, at); list_has(before)) at = before;
      continue;
    }
    // A track skipped to the next has no pause after it.
    if (end == track_end::done || end == track_end::skipped) {
      track_end after = pause_between_tracks(pause_seconds,
                                             {style.waiting_format, style.waiting_blank});
      if (after == track_end::quit || command_quit_posted()) return;
      if (after == track_end::previous) continue;  // the track that just ended, again
    }
    at = list_after(list, at);
  }
}
