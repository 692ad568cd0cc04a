#include "walk.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "controls.h"
#include "lists.h"
#include "resume.h"

namespace {

// The order the tracks play in: the list's own, or shuffled. Shuffled, it
// holds the places played and then the rest of the pass in a random order,
// `index` at the one that plays, so that previous goes back the way the
// tracks were played, and next forward again.
struct play_order {
  bool shuffled = false;
  std::vector<list_place> places;
  size_t index = 0;
};

// Places played that previous can go back to, beyond the pass that plays.
const size_t most_kept = 10000;

list_place none() { return list_place{}; }

bool same(const list_place& a, const list_place& b) { return a.number == b.number; }

// Draws the rest of the order at random after the place at `index`, or
// from the start of a new pass when `lead` is none: every track of the
// list once but the lead. What was played before stays, for previous.
void draw_after(const any_list& list, play_order& order, const list_place& lead) {
  bool led = list_has(lead);
  size_t kept = order.places.empty() ? 0 : order.index + 1;
  if (led && kept > 0 && !same(order.places[order.index], lead)) kept = 0;
  if (kept > most_kept) {
    order.places.erase(order.places.begin(), order.places.begin() + (kept - most_kept));
    kept = most_kept;
  }
  order.places.resize(kept);
  if (led && kept == 0) order.places.push_back(lead);
  size_t drawn_from = order.places.size();
  for (list_place at = list_first(list); list_has(at); at = list_after(list, at))
    if (!led || !same(at, lead)) order.places.push_back(at);
  static std::mt19937 random{std::random_device{}()};
  std::shuffle(order.places.begin() + static_cast<std::ptrdiff_t>(drawn_from),
               order.places.end(), random);
  order.index = led ? drawn_from - 1 : drawn_from;
  order.shuffled = true;
}

// The order as the controls now ask for it, from `at`: a shuffle turned on
// draws the rest of the list after the track that plays; turned off, the
// list's own order goes on from it.
void follow_controls(const any_list& list, play_order& order, const list_place& at) {
  if (controls.shuffle == order.shuffled) return;
  if (controls.shuffle) {
    draw_after(list, order, at);
  } else {
    order = play_order{};
  }
}

list_place after(const any_list& list, play_order& order, const list_place& at) {
  if (!order.shuffled) return list_after(list, at);
  return order.index + 1 < order.places.size() ? order.places[++order.index] : none();
}

list_place before(const any_list& list, play_order& order, const list_place& at) {
  if (!order.shuffled) return list_before(list, at);
  return order.index > 0 ? order.places[--order.index] : none();
}

// The start of a pass: the list's first track, or a new random order.
list_place begin_pass(const any_list& list, play_order& order) {
  if (!order.shuffled) return list_first(list);
  draw_after(list, order, none());
  return order.index < order.places.size() ? order.places[order.index] : none();
}

// Tells the controls what lies on either side of `at`, for the desktop.
void show_place(const any_list& list, const play_order& order, const list_place& at) {
  controls.next_in_list = list_has(list_after(list, at));
  controls.previous_in_list = list_has(list_before(list, at));
  if (order.shuffled) {
    controls.next_shuffled = order.index + 1 < order.places.size();
    controls.previous_shuffled = order.index > 0;
  } else {
    // Shuffle turned on now draws every other track to come.
    controls.next_shuffled = controls.next_in_list || controls.previous_in_list;
    controls.previous_shuffled = false;
  }
}

// The N-th track from 1, or none when the list is shorter.
list_place nth(const any_list& list, int32_t number) {
  list_place at = number >= 1 ? list_first(list) : none();
  while (list_has(at) && at.number < number) at = list_after(list, at);
  return at;
}

// The track a run stopped at: the one of its number when one of its
// locations is the one that played, else the first that has it (the list
// changed); none when no track has it.
list_place kept_track(any_list& list, const resume_place& kept) {
  auto has_it = [&](const list_place& at) {
    for (const track_location& location : list_read(list, at).locations)
      if (location.where.ok &&
          without_password(location.where.uri) == without_password(kept.location))
        return true;
    return false;
  };
  list_place numbered = nth(list, kept.number);
  if (list_has(numbered) && has_it(numbered)) return numbered;
  for (list_place at = list_first(list); list_has(at); at = list_after(list, at))
    if (has_it(at)) return at;
  return none();
}

}  // namespace

void walk_playlist(playlist_source source, const walk_style& style, const settings& chosen) {
  any_list list;
  if (!list_open(source, style.report, list)) return;
  controls.shuffle = chosen.shuffle;
  controls.loop = chosen.repeat ? loop_mode::list : loop_mode::off;
  list_place at;
  int64_t from_ms = 0;  // where the first track starts
  std::string key = chosen.resume ? resume_key(source.path) : "";
  resume_place kept;
  if (chosen.start_given) {
    at = nth(list, chosen.start);
    if (!list_has(at))
      say_error("--start %d: the list has no such track; it plays from the top\n",
                static_cast<int>(chosen.start));
  } else if (!key.empty() && resume_read(key, &kept)) {
    at = kept_track(list, kept);
    if (list_has(at))
      from_ms = kept.ms;
    else
      say_error("--resume: the track it stopped at is no longer in the list; it plays from "
                "the top\n");
  }
  resume_begin(key);
  play_order order;
  if (list_has(at)) {
    follow_controls(list, order, at);  // shuffled, the track asked for leads
  } else {
    order.shuffled = controls.shuffle;
    at = begin_pass(list, order);
  }
  // A list whose tracks all fail would go round for ever: a pass in which
  // none played ends the repeat.
  bool pass_played = false;
  while (list_has(at)) {
    show_place(list, order, at);
    list_track track = list_read(list, at);
    track.from_ms = std::exchange(from_ms, 0);
    track_end end = style.play(track);
    if (end == track_end::quit) return resume_stop();
    pass_played = pass_played || end != track_end::failed;
    follow_controls(list, order, at);
    if (end == track_end::previous) {
      // The first track starts again.
      if (list_place back = before(list, order, at); list_has(back)) at = back;
      continue;
    }
    // A track skipped to the next has no pause after it.
    if (end != track_end::next) {
      track_end after_pause =
          style.pause(chosen.pause_seconds, {style.waiting_format, style.waiting_blank});
      if (after_pause == track_end::quit) return resume_stop();
      follow_controls(list, order, at);
      if (after_pause == track_end::previous) continue;  // the track that just ended, again
      // Repeating a track is for one that played to its end; one that
      // failed is not tried again and again.
      if (end == track_end::done && after_pause != track_end::next &&
          controls.loop == loop_mode::track)
        continue;
    }
    at = after(list, order, at);
    if (!list_has(at) && controls.loop == loop_mode::list) {
      if (!pass_played) {
        say_error("Repeat: no track of the list could be played; it ends here\n");
        break;
      }
      pass_played = false;
      at = begin_pass(list, order);
    }
  }
  resume_finished();
}
