#include "playback.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

#include "console.h"
#include "content.h"
#include "controls.h"
#include "cover_art.h"
#include "engine.h"
#include "ipc.h"
#include "ipc_protocol.h"
#include "keys.h"
#include "library.h"
#include "tags.h"
#include "events.h"
#include "loop.h"
#include "mpris.h"
#include "player_signals.h"
#include "resume.h"
#include "terminal.h"

// A media that never opens (a server that accepts and never answers) sends
// no event at all: measured, libVLC stays in its opening state for good.
const int start_limit_seconds = 30;
// A stream that stalls after it started, or a source that never advances
// (/dev/zero), stays in the playing state with its time frozen and sends
// no event either. A track whose time moves is never cut.
const int progress_limit_seconds = 30;

namespace {

typedef std::chrono::steady_clock clock_type;

const int wait_step_ms = 100;

// Every failure of a track is printed here.
void say_play_error(const std::string& why) {
  say("Error during play: %s\n", clean_text(why.c_str()).c_str());
}

// The error of a track that never got its "Playing" line names it. The
// name and the reason are each cut to what a line shows, so that a long
// name never hides the reason.
void say_unplayable(const track_fields& track, const std::string& why) {
  std::string name = clean_text(display_text(track).c_str());
  std::string which = "track " + std::to_string(track.number);
  say("Error during play: %s: %s\n", (name.empty() ? which : which + " (" + name + ")").c_str(),
      clean_text(why.c_str()).c_str());
}

// Starts one location of a track; `ok` false, with why, when nothing
// plays. With `must_open` a source that cannot be opened fails here.
track_start start(const location_result& where, net_zone zone, bool read_duration,
                  bool must_open, const std::string& name, int64_t from_ms) {
  if (!where.ok) return {false, -1, where.why, ""};
  if (is_local_folder(where.uri)) return {false, -1, "it is a folder, not a track", ""};
  return engine_play({where.uri.c_str(), zone}, read_duration, must_open, name,
                     int64_t(start_limit_seconds) * 1000, from_ms);
}

// Why the track is to be given up; empty while it is not. A track that is
// `held` (by a pause, by the output waiting for the server, by a move of
// the output's) is never counted as stalled, nor as standing at its end.
std::string given_up(track_watch& watch, int64_t time, int waited_ms, bool held) {
  clock_type::time_point read_at = clock_type::now();
  int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                        read_at - watch.read_at).count();
  watch.read_at = read_at;
  watch.now += limit_clock_step(elapsed, waited_ms);
  int64_t now = watch.now;
  if (!watch.playing) {
    watch.playing = engine_is_playing();
    watch.moved_at = now;
    watch.time = time;
    if (watch.playing || now < int64_t(start_limit_seconds) * 1000) return "";
    return "the track did not start within " + std::to_string(start_limit_seconds) + " s";
  }
  if (time != watch.time || held) {
    watch.time = time;
    watch.moved_at = now;
    return "";
  }
  if (now - watch.moved_at < int64_t(progress_limit_seconds) * 1000) return "";
  return "the track stopped making progress for " + std::to_string(progress_limit_seconds) +
         " s";
}

// How long a Ctrl-Z waits for libVLC to pause before the process stops.
const int suspend_limit_ms = 300;
// A paused track stands still, and so does its line and what the desktop
// is told: the loop sleeps until a command, or libVLC's end or error,
// wakes it.
const int paused_step_ms = 60000;
// A step this much longer than asked means the process was stopped
// (SIGSTOP, a machine that slept) while the track played.
const auto stopped_gap = std::chrono::seconds(1);
// libVLC's time lags the sound handed over by up to about 0.2 s, and under
// load or a sanitizer now and then runs ahead of it (77 ms lost once in
// three runs under AddressSanitizer): measured after stops of 2 and 5 s.
const int64_t stopped_margin_ms = 100;
// What the output handed over is known to the sample; libVLC's move lands
// a little later than asked now and then.
const int64_t resume_margin_ms = 50;

// How long after the move that follows a stop a move the output asks for
// is passed over.
const auto stop_recovery = std::chrono::seconds(3);

// How often the desktop's position is set right while nothing else changes.
const auto position_resync = std::chrono::seconds(1);

// The length the source itself tells.
int64_t source_length(const track_state& track) {
  int64_t played = engine_length();
  return played > 0 ? played : track.duration;
}

// The length counted down and published: the source's, else the list's,
// kept to its course through a wobble.
int64_t length_of(track_state& track) {
  int64_t length = source_length(track);
  if (length <= 0 && track.hint > 0) length = track.hint;
  track.course = length_course(track.course, length);
  return track.course;
}

// Moves the track to `target` ms: from 0 when before its start, the next
// track when past its end. False when the track is to end for that. The
// list's length is only a hint and never ends a track.
bool seek(track_state& track, int64_t target) {
  if (!engine_can_seek()) return true;
  int64_t length = source_length(track);
  if (length > 0 && target >= length) return false;
  engine_seek_to(std::max<int64_t>(target, 0));
  track.shown = INT64_MIN;
  ++track.desktop.seeks;
  track.desktop.position_ms = std::max<int64_t>(target, 0);
  track.desktop.position_at = clock_type::now();
  mpris_publish(track.desktop);
  ipc_announce(ipc_seek_event(track.desktop.position_ms));
  return true;
}

// Moves the track back to what was heard, after the output lost what it
// held: a little of it plays again, but the countdown never rises for it.
void recover_to(track_state& track, int64_t target) {
  int64_t shown = track.shown;
  if (seek(track, target)) track.shown = shown;
}

// libVLC 3 now and then never tells of the end of a track it has played
// to its end (after a move that came while its decoder drained: a stop of
// the process, a server that went away). A track whose time has stood
// still at its end this long, unpaused, is over.
const int64_t end_stand_ms = 2000;
const int64_t end_slack_ms = 1000;

bool stands_at_its_end(const track_watch& watch, const track_state& track, int64_t time) {
  int64_t length = source_length(track);
  return watch.playing && !track.paused && length > 0 && time >= length - end_slack_ms &&
         watch.now - watch.moved_at >= end_stand_ms;
}

// A stream from the network that tells no length is live: its line counts
// up the time it has played, where a countdown would run below zero. A
// local file of unknown length keeps the countdown.
bool is_live(track_state& track) {
  return length_of(track) <= 0 && !track.uri.empty() && track.uri.rfind("file:", 0) != 0;
}

// A stream lost this long fails as any track does, and the list goes on.
const auto lost_limit = std::chrono::minutes(2);
// A stream that played this long before it stopped was lost anew: its
// tries start again from the first.
const int64_t played_anew_ms = 10000;

// Opens a lost stream again when its try is due; false, with `end`, once
// it was lost too long.
bool try_again(track_state& track, track_end* end) {
  clock_type::time_point now = clock_type::now();
  if (now - track.lost_at >= lost_limit) {
    say_play_error("the stream was lost for 2 minutes");
    *end = track_end::failed;
    return false;
  }
  if (now < track.retry_at) return true;
  int64_t lost_for = std::chrono::duration_cast<std::chrono::milliseconds>(now - track.lost_at).count();
  track.retry_wait_ms = reopen_wait_ms(lost_for, track.retry_wait_ms);
  track.retry_at = now + std::chrono::milliseconds(track.retry_wait_ms);
  say_error("The stream stopped: opening it again (%lld s since)\n",
            static_cast<long long>(lost_for / 1000));
  engine_detach();
  track_start started = engine_play({track.uri.c_str(), track.zone}, false, false, track.name,
                                    int64_t(start_limit_seconds) * 1000, 0);
  if (started.ok) {
    track.lost = false;
    track.live_base = std::max<int64_t>(track.shown, 0);
    track.live_origin = INT64_MIN;
    track.watch = track_watch();
  }
  return true;
}

// A live stream's line counts what it played: an Ogg station's own clock
// starts where its source began, hours ago maybe, and a stream opened again
// counts on from the opening before. Until it plays, libVLC still tells the
// time of the one before.
int64_t live_time(track_state& track, int64_t time) {
  if (!engine_is_playing() || time <= 0) return track.live_base > 0 ? track.live_base : time;
  // Its first times can run ahead, over the burst a server sends first.
  if (track.live_origin == INT64_MIN || time < track.live_origin) track.live_origin = time;
  return time - track.live_origin + track.live_base;
}

void show_countdown(track_state& track) {
  // Drawn again from the next step on once it is back in the foreground.
  if (terminal_in_background()) return;
  int64_t counted = length_of(track);
  int64_t left = counted - track.shown;
  const char* label = "Time left";
  if (is_live(track)) {
    label = "Live";
    left = std::max<int64_t>(track.shown, 0);
  }
  // A wobble kept out of the count, or the list's length, can be short of
  // what plays: the count stops at 0.
  if (counted > 0 && counted != source_length(track)) left = std::max<int64_t>(left, 0);
  int64_t minutes;
  int seconds;
  minutes_seconds(left, &minutes, &seconds);
  char text[96];
  int base = snprintf(text, sizeof text, "%s: %02lld:%02d", label,
                      static_cast<long long>(minutes), seconds);
  std::string extra = fitted_to_width(base > 0 ? static_cast<size_t>(base) : 0,
                                      (track.paused ? " (paused)" : "") + control_note());
  int length = snprintf(text, sizeof text, "%s: %02lld:%02d%s", label,
                        static_cast<long long>(minutes), seconds, extra.c_str());
  size_t now = length > 0 ? static_cast<size_t>(length) : 0;
  // A shorter line than the one before is padded over what stood there, as
  // far as the window reaches.
  std::string blank(track.line > now ? track.line - now : 0, ' ');
  size_t pad = fitted_to_width(now, blank).size();
  say("%s%*s\r", text, static_cast<int>(pad), "");
  track.line = now;
}

// The countdown's own width, "Time left: MM:SS" and room to spare, which
// its blank always covers.
const size_t countdown_width = 28;

// Tells the desktop what plays when anything but the position changed, and
// the position now and then.
void tell_desktop(track_state& track, int64_t time) {
  now_playing now = track.desktop;
  now.status = track.paused ? "Paused" : "Playing";
  now.length_ms = length_of(track);
  controls_to_desktop(now);
  now.can_seek = engine_can_seek();
  const now_playing& told = track.desktop;
  bool changed = now.status != told.status || now.length_ms != told.length_ms ||
                 now.volume != told.volume || now.muted != told.muted ||
                 now.can_seek != told.can_seek || now.shuffle != told.shuffle ||
                 now.loop != told.loop || now.can_next != told.can_next ||
                 now.can_previous != told.can_previous;
  if (!changed && clock_type::now() - told.position_at < position_resync) return;
  now.position_ms = std::max<int64_t>(time, 0);
  now.position_at = clock_type::now();
  track.desktop = now;
  mpris_publish(now);
}


// A failure of the track: kept for the next location when one may stand
// in and nothing of this one played, else printed.
track_end failed(track_state& track, const std::string& reason) {
  if (track.may_fall_through && !track.watch.playing) {
    track.fell_through = true;
    track.why = reason;
  } else {
    say_play_error(reason);
  }
  return track_end::failed;
}

// How a track ended, as the control socket says it.
const char* end_reason(track_end end) {
  switch (end) {
    case track_end::done:
      return "finished";
    case track_end::failed:
      return "failed";
    case track_end::quit:
      return "quit";
    default:
      return "skipped";
  }
}

// The name shown for the track while `location` of it plays.
std::string name_at(const list_track& track, const track_location& location) {
  track_fields fields = track.fields;
  fields.location = location.text;
  return display_text(fields);
}

// The file's own tags, for a local track its list gives no title; empty
// otherwise, or when the file has none.
library_file own_tags(const list_track& track, const track_location& location) {
  library_file tags;
  if (track.fields.title || location.where.uri.rfind("file:", 0) != 0) return tags;
  tags.path = path_of_uri(location.where.uri);
  if (!read_tags(tags)) tags = library_file{};
  return tags;
}

// How a track named by its tags is shown: "Artist - Title".
std::string tagged_name(const library_file& tags) {
  return tags.artist.empty() ? tags.title : tags.artist + " - " + tags.title;
}

// A text of the list as the desktop shows it.
std::string desktop_text(const char* text) {
  return clean_text(tidied_text(text, true).c_str());
}

// A stream's title is asked at most this often: libVLC tells no change of
// it.
const auto title_look = std::chrono::seconds(1);

// A new title of the stream: one line above the countdown, and the
// desktop told "Artist - Song" as its artist and title, with the
// station's name, else the track's own, as the album.
void follow_title(track_state& track) {
  clock_type::time_point now = clock_type::now();
  if (now - track.title_read_at < title_look) return;
  track.title_read_at = now;
  std::string title = engine_now_playing(is_live(track));
  if (title.empty() || title == track.stream_title) return;
  track.stream_title = title;
  std::string shown = clean_text(title.c_str());
  // Over the countdown, which the step draws again below it.
  say("%*s\r", static_cast<int>(track.line), "");
  say("Now playing: %s\n", shown.c_str());
  track.line = 0;
  if (track.station.empty()) track.station = desktop_text(engine_station_name().c_str());
  if (track.station.empty()) track.station = track.desktop.title;
  std::string shown_title = desktop_text(title.c_str());
  size_t dash = shown_title.find(" - ");
  track.desktop.artist = dash == std::string::npos ? "" : shown_title.substr(0, dash);
  track.desktop.title = dash == std::string::npos ? shown_title : shown_title.substr(dash + 3);
  track.desktop.album = track.station;
  mpris_publish(track.desktop);
  ipc_announce(ipc_title_event(shown));
}


// Pictures the desktop can show, of all the list or libVLC may name: a
// local file or a web one fetched safely.
bool showable(const std::string& uri) {
  return uri.rfind("file:", 0) == 0 || uri.rfind("https:", 0) == 0;
}

// The track's picture for the desktop: the list's, else a local file's own
// from the player's cache, else the one libVLC found (a stream's).
std::string art_of(const list_track& track, const track_location& location,
                   const std::string& found) {
  if (track.image.ok && showable(track.image.uri)) return track.image.uri;
  if (location.where.uri.rfind("file:", 0) == 0) {
    std::string own = cover_art_url(path_of_uri(location.where.uri));
    if (!own.empty()) return own;
  }
  return showable(found) ? found : "";
}

// What the desktop is told when `location` of the track starts.
now_playing desktop_at(const list_track& track, const track_location& location,
                       const track_start& started, int64_t length, const library_file& tags) {
  now_playing desktop;
  desktop.status = "Playing";
  desktop.number = track.fields.number;
  const track_fields& fields = track.fields;
  desktop.title = fields.title ? desktop_text(fields.title) : clean_text(name_at(track, location).c_str());
  if (fields.creator) desktop.artist = desktop_text(fields.creator);
  if (fields.album) desktop.album = desktop_text(fields.album);
  if (fields.annotation) desktop.comment = desktop_text(fields.annotation);
  desktop.track_number = fields.track_number;
  // What the list does not say, the file's own tags do.
  if (!tags.title.empty()) {
    desktop.title = desktop_text(tags.title.c_str());
    if (!fields.creator) desktop.artist = desktop_text(tags.artist.c_str());
    if (!fields.album) desktop.album = desktop_text(tags.album.c_str());
    if (desktop.track_number < 0) desktop.track_number = tags.track_number;
  }
  desktop.art_url = art_of(track, location, started.art);
  // Shown by panels and kept for --resume: never with its password.
  desktop.url = without_password(location.where.uri);
  desktop.length_ms = length;
  controls_to_desktop(desktop);
  desktop.position_at = clock_type::now();
  return desktop;
}

// Plays the track from the first location that opens. The full player
// reads the length, prints the "Playing" line with it and counts down;
// the reduced ones print their plain line. A location that fails before
// it plays gives way to the next one; the last one fails as a track with
// one location does.
track_end play_locations(const list_track& track, bool full) {
  std::string why = "it has no location";
  bool named = false;
  size_t count = track.locations.size();
  for (size_t i = 0; i < count; ++i) {
    const track_location& location = track.locations[i];
    bool last = i + 1 == count;
    library_file tags = full ? own_tags(track, location) : library_file{};
    // A text list's or a folder's track is shown by its tags; an XSPF
    // track without a title keeps its location on the line.
    std::string name = track.named_by_tags && !tags.title.empty() ? tagged_name(tags)
                                                                   : name_at(track, location);
    track_start started =
        start(location.where, track.zone, full || !last, !last, name, track.from_ms);
    if (!started.ok) {
      why = started.why;
      continue;
    }
    track_state state;
    if (full) {
      state.duration = started.duration;
      state.hint = track.fields.duration_hint;
      // A track that goes on counts from there before libVLC tells its time.
      if (track.from_ms > 0) state.shown = track.from_ms;
    }
    int64_t length = full ? length_of(state) : -1;
    if (!named && full) {
      int64_t minutes;
      int seconds;
      minutes_seconds(length, &minutes, &seconds);
      say("Playing: %s (%02lld:%02d)\n", clean_text(name.c_str()).c_str(),
          static_cast<long long>(minutes), seconds);
    } else if (!named) {
      say("Playing %s \n", clean_text(name.c_str()).c_str());
    }
    named = true;
    if (full) {
      state.desktop = desktop_at(track, location, started, length, tags);
      mpris_publish(state.desktop);
      ipc_announce(ipc_track_event("track-start", state.desktop));
    }
    state.countdown = full;
    state.may_fall_through = !last;
    state.uri = location.where.uri;
    state.zone = track.zone;
    state.name = name;
    state.step_ms = wait_step_ms;
    track_end end = loop_track(state);
    // The blank covers the countdown's widest form, and at least what the
    // plain line takes, whatever the player added to it (" repeat track").
    if (full) say("%*s\r", static_cast<int>(std::max(state.line, countdown_width)), "");
    engine_detach();
    // The desktop goes on showing this track through the pause after it.
    if (!state.fell_through) {
      ipc_announce(ipc_end_event(end_reason(end)));
      return end;
    }
    why = state.why;
  }
  say_unplayable(track.fields, why);
  ipc_announce(ipc_end_event(end_reason(track_end::failed)));
  return track_end::failed;
}

}  // namespace

track_end play_track(const list_track& track) {
  if (!library_wanted_for(track)) return play_locations(track, true);
  wanted_track wanted = wanted_of(track);
  library_answer answer = library_search(wanted);
  if (!answer.found) {
    say_error("Not found in the library: %s\n", clean_text(looked_for(wanted).c_str()).c_str());
    return play_locations(track, true);
  }
  const std::string& path = answer.found->path;
  say_error("Found in the library by its %s: %s\n", found_by_name(answer.how),
            clean_text(path.c_str()).c_str());
  // The library's own file, which a list from the web may lead to too.
  list_track found = track;
  found.locations = {{path.c_str(), {true, file_uri(path.c_str()), ""}}};
  found.zone = net_zone::this_machine;
  return play_locations(found, true);
}

track_end play_track_plain(const list_track& track) { return play_locations(track, false); }

std::chrono::milliseconds track_first_step() { return std::chrono::milliseconds(wait_step_ms); }

void track_hold(track_state& track, bool pause) {
  if (pause != track.paused) engine_pause(pause);
  // The loop slept through the pause: that was no stop of the process.
  if (track.paused && !pause) track.read_at = clock_type::now();
  track.paused = pause;
  track.held = false;
  // Told at once, not at the next step: a script that saw the pause event
  // and asks for the status gets the state the event said.
  tell_desktop(track, track.shown);
}

void track_suspend(track_state& track) {
  if (track.paused) return;
  engine_pause(true);
  track.paused = track.held = true;
  // libVLC pauses on a thread of its own: were the process stopped before
  // that, its clock would run on and drop what follows.
  for (int waited = 0; !engine_is_paused() && waited < suspend_limit_ms; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void track_unsuspend(track_state& track) {
  if (track.held) {
    engine_pause(false);
    track.paused = track.held = false;
  }
  // The stop was held for: it is no stop the track must recover from.
  track.read_at = clock_type::now();
}

void track_help(track_state& track) {
  // Over the countdown, which the next step draws again below it.
  say("%*s\r%s", static_cast<int>(track.line), "", key_help);
  track.line = 0;
}

bool track_seek(track_state& track, const event& e) {
  return seek(track, e.kind == event_kind::seek_by ? engine_time() + e.value : e.value);
}

void track_left(track_state& track, track_end end) {
  if (end == track_end::quit) engine_silence();
  // A run that stops here goes on from what was heard now, not at the
  // last step.
  int64_t heard = std::max(track.shown, engine_time());
  if (track.countdown && heard > 0) resume_playing(track.desktop.number, track.desktop.url, heard);
}

bool track_lost(track_state& track) {
  track.played = track.played || track.watch.playing;
  if (!track.countdown || !track.played || !is_live(track)) return false;
  std::string why;
  engine_take_error(&why);  // the reason of a stream that is tried again is no track's failure
  clock_type::time_point now = clock_type::now();
  // Lost anew: tried at once. A try that failed keeps the wait it was given.
  if (track.lost_at == clock_type::time_point{} ||
      std::max<int64_t>(engine_time(), 0) >= played_anew_ms) {
    track.lost_at = now;
    track.retry_wait_ms = 0;
    track.retry_at = now;
  }
  track.lost = true;
  return true;
}

track_end track_stopped(track_state& track) {
  std::string why;
  if (engine_take_error(&why)) return failed(track, why);
  if (engine_sound_failed(&why)) {
    say_play_error(why);
    return track_end::failed;
  }
  // A track whose time moved was decoded, whatever libVLC's counts, which
  // it adds up now and then, say yet.
  if (track.shown <= 0 && engine_played_nothing(&why)) return failed(track, why);
  return track_end::done;
}

bool track_step(track_state& track, int64_t* next_ms, track_end* end) {
  std::string why;
  if (track.lost) {
    if (!try_again(track, end)) return false;
    if (track.lost) {
      show_countdown(track);
      *next_ms = wait_step_ms;
      return true;
    }
  }
  if (engine_sound_failed(&why)) {
    say_play_error(why);
    *end = track_end::failed;
    return false;
  }
  // libVLC's clock ran on while the process stood still, and it drops
  // what it then finds late: the track goes on from where it was. All
  // that was written before the stop was heard meanwhile: it goes on from
  // its end. Better a little heard twice than any lost.
  clock_type::time_point now = clock_type::now();
  if (track.time_handed >= 0 && !track.paused && now - track.read_at > stopped_gap) {
    int64_t written = engine_written_before_stop(track.read_at);
    track.stop_moved_at = now;
    recover_to(track, written >= 0 ? written - resume_margin_ms : track.time_handed - stopped_margin_ms);
  }
  // The sound server came back or answered again: the track goes on from
  // what was heard. Right after a stop the output asks for a move of its
  // own, to what it wrote when it ran again, or from an older report of a
  // server that dropped the stream meanwhile: the stop's own move knows
  // better, and a second move so soon after it can leave libVLC without
  // an end for the track. A move asked before libVLC's clock runs (its
  // time still 0: the server went away as the track was handed over)
  // waits until it does: moved then, libVLC loses what its decoder holds,
  // 50 to 200 ms of the track's start.
  int64_t resume_at;
  bool resumed = engine_time() > 0 && engine_take_resume(&resume_at);
  if (resumed) {
    if (!engine_can_seek()) {
      engine_restart();
    } else {
      if (now - track.stop_moved_at > stop_recovery) recover_to(track, resume_at);
      engine_resumed();
    }
  }
  int64_t time = engine_time();
  if (is_live(track)) time = live_time(track, time);
  track.time_handed = engine_time_handed();
  track.read_at = now;
  std::string stuck = given_up(track.watch, time, track.step_ms,
                               track.paused || resumed || engine_waits_for_sound());
  if (!stuck.empty()) {
    *end = failed(track, stuck);
    return false;
  }
  if (stands_at_its_end(track.watch, track, time)) {
    *end = track_stopped(track);
    return false;
  }
  // libVLC's time drops back near the end of some files (Ogg).
  track.shown = std::max(track.shown, time);
  tell_desktop(track, time);
  if (track.countdown) {
    follow_title(track);
    show_countdown(track);
    // The place moves to a track once something of it was heard.
    if (track.shown > 0) resume_playing(track.desktop.number, track.desktop.url, track.shown);
  }
  track.step_ms = track.paused ? paused_step_ms : wait_step_ms;
  // A paused track's line is drawn again when a change's moment on it is
  // over.
  auto note_left = std::chrono::duration_cast<std::chrono::milliseconds>(
                       controls.shown_until - clock_type::now()).count();
  if (track.paused && note_left > 0 && note_left < track.step_ms)
    track.step_ms = static_cast<int>(note_left) + 1;
  *next_ms = track.step_ms;
  return true;
}
