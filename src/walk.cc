#include "walk.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "command.h"
#include "console.h"
#include "lists.h"
#include "pause.h"

namespace {

// The order the tracks play in: the list's own, or with --shuffle all its
// places in a random order, drawn again for each pass. The place played
// before is the one before in this order, so that previous goes back the
// way the tracks were played.
struct play_order {
  bool shuffle = false;
  std::vector<list_place> places;  // when shuffled
  size_t index = 0;
};

list_place none() { return list_place{}; }

// The first place of a pass; with `lead`, that track comes first.
list_place begin_pass(const any_list& list, play_order& order, const list_place* lead) {
  if (!order.shuffle) return lead ? *lead : list_first(list);
  order.places.clear();
  for (list_place at = list_first(list); list_has(at); at = list_after(list, at))
    order.places.push_back(at);
  static std::mt19937 random{std::random_device{}()};
  std::shuffle(order.places.begin(), order.places.end(), random);
  if (lead) {
    auto led = std::find_if(order.places.begin(), order.places.end(),
                            [&](const list_place& p) { return p.number == lead->number; });
    if (led != order.places.end()) std::iter_swap(order.places.begin(), led);
  }
  order.index = 0;
  return order.places.empty() ? none() : order.places[0];
}

list_place after(const any_list& list, play_order& order, const list_place& at) {
  if (!order.shuffle) return list_after(list, at);
  return order.index + 1 < order.places.size() ? order.places[++order.index] : none();
}

list_place before(const any_list& list, play_order& order, const list_place& at) {
  if (!order.shuffle) return list_before(list, at);
  return order.index > 0 ? order.places[--order.index] : none();
}

// The N-th track from 1, or none when the list is shorter.
list_place nth(const any_list& list, int32_t number) {
  list_place at = number >= 1 ? list_first(list) : none();
  while (list_has(at) && at.number < number) at = list_after(list, at);
  return at;
}

}  // namespace

void walk_playlist(const playlist_source& source, const walk_style& style,
                   const settings& chosen) {
  any_list list;
  if (!list_open(source, style.report, list)) return;
  play_order order;
  order.shuffle = chosen.shuffle;
  list_place start;
  if (chosen.start_given) {
    start = nth(list, chosen.start);
    if (!list_has(start))
      say_error("--start %d: the list has no such track; it plays from the top\n",
                static_cast<int>(chosen.start));
  }
  list_place at = begin_pass(list, order, list_has(start) ? &start : nullptr);
  auto pass_began = std::chrono::steady_clock::now();
  while (list_has(at) && !command_quit_posted()) {
    track_end end = style.play(list_read(list, at));
    if (end == track_end::quit || command_quit_posted()) return;
    if (end == track_end::previous) {
      // The first track starts again.
      if (list_place back = before(list, order, at); list_has(back)) at = back;
      continue;
    }
    // A track skipped to the next has no pause after it.
    if (end == track_end::done || end == track_end::skipped) {
      track_end after_pause = pause_between_tracks(chosen.pause_seconds,
                                                   {style.waiting_format, style.waiting_blank});
      if (after_pause == track_end::quit || command_quit_posted()) return;
      if (after_pause == track_end::previous) continue;  // the track that just ended, again
    }
    at = after(list, order, at);
    if (!list_has(at) && chosen.repeat) {
      // A list whose tracks all fail at once would go round as fast as it
      // can: a pass of less than a second is the last.
      auto now = std::chrono::steady_clock::now();
      if (now - pass_began < std::chrono::seconds(1)) {
        say_error("--repeat: a whole pass of the list took less than a second; it ends here\n");
        return;
      }
      pass_began = now;
      at = begin_pass(list, order, nullptr);
    }
  }
}
