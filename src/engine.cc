#include "engine.h"

#include <vlc/vlc.h>


#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

#include "audio_output.h"
#include "events.h"
#include "console.h"
#include "content.h"
#include "host.h"
#include "messages.h"
#include "player_signals.h"
#include "tags.h"
#include "window_title.h"

namespace {

// All of the engine's state, with who writes and who reads each part.
struct engine_state {
  // The ReplayGain mode ("track", "album"; empty: none) and preamp that
  // the own output applies to what libVLC leaves alone: set by the main
  // thread before the worker runs.
  std::string loudness_mode;
  double loudness_preamp_db = 0;
  // The handles: made and released by the main thread while no worker
  // runs, used by the worker in between.
  libvlc_instance_t* instance = nullptr;
  libvlc_media_player_t* player = nullptr;
  libvlc_event_manager_t* events = nullptr;
  libvlc_media_t* current_media = nullptr;
  // This track's video is on a display: libVLC's event thread sets it,
  // the worker reads and clears it.
  std::atomic<bool> shows_picture{false};
  // The length libVLC's parse gave, and the playing media's own when it
  // differs from that: -1 until it does. The worker writes the one,
  // libVLC's event thread the other; the worker reads both.
  std::atomic<int64_t> parsed_length{-1};
  std::atomic<int64_t> played_length{-1};
  unsigned long blocks_at_start = 0;  // of the own audio output; the worker's
  // Where on libVLC's clock the track's time 0 lay while its sound flowed,
  // by the play loop's last look; INT64_MIN before one. The worker's.
  int64_t clock_origin_us = INT64_MIN;
  // A parse given up: libVLC's one reading thread may never come back,
  // and cancelling or releasing what it reads, or the instance, would
  // wait for it. The media is kept, later tracks are not read ahead, and
  // the instance is left to the process's end. The worker's alone.
  libvlc_media_t* stuck_media = nullptr;
  // The players' own output is in use: set by the main thread at the
  // start, read by the worker and the signals' thread.
  std::atomic<bool> own_audio{false};
  // There is a display for video: set at the start before the worker runs.
  bool show_pictures = false;
  bool name_windows = false;  // the video window takes the track's name
  // The end of a parse, told by libVLC's own thread to the worker, which
  // waits for it; under parse_lock.
  std::mutex parse_lock;
  std::condition_variable parse_done;
  bool parsed = false;
};

engine_state engine;
void on_playing(const libvlc_event_t*, void*) { signal_set(PLAYING); }

// The play loop waits on the commands and looks at STOPPED when woken.
void track_over() {
  signal_set(STOPPED);
  events_wake();
}

void on_end_reached(const libvlc_event_t*, void*) { track_over(); }

// The playing media first repeats the parse's estimate, and corrects it
// once it has read further (an MP3 whose first frame lies about the rest).
void on_length_changed(const libvlc_event_t* event, void*) {
  int64_t length = event->u.media_player_length_changed.new_length;
  if (length > 0 && length != engine.parsed_length) engine.played_length = length;
}

// A video stream in a track that is shown: its sound keeps to the picture.
void on_stream_added(const libvlc_event_t* event, void*) {
  if (event->u.media_player_es_changed.i_type != libvlc_track_video || !engine.show_pictures) return;
  engine.shows_picture = true;
  if (engine.own_audio) audio_output_follow_picture();
}

// libVLC has made the picture's window by the time it counts the output,
// which on a loaded machine can be seconds after the stream was found.
void on_video_output(const libvlc_event_t* event, void*) {
  if (event->u.media_player_vout.new_count > 0 && engine.name_windows) window_title_again();
}

// The reason is kept for the worker to print: from this thread it could
// come before the track's own "Playing" line.
void on_error(const libvlc_event_t*, void*) {
  messages_track_failed();
  track_over();
}

// Whether our own audio output can be used, asked while libVLC starts:
// the server's answer takes a few milliseconds that need not add up.
template <typename question>
std::future<bool> ask(question q) {
  try {
    return std::async(std::launch::async, q);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, q);
  }
}

// Puts away what engine_open made before it failed; false, with `reason`.
bool open_failed(std::string* why, const std::string& reason) {
  *why = reason;
  if (engine.instance) libvlc_release(engine.instance);
  engine.instance = nullptr;
  if (engine.own_audio) audio_output_close(false);
  engine.own_audio = false;
  return false;
}

}  // namespace

bool engine_open(int argc, const char* const* argv, bool watch_playing,
                 bool tracks_follow_at_once, std::string* why) {
  std::future<bool> audio_answer = ask(audio_output_usable);
  std::shared_ptr<display_check> display = display_check_start();
  std::vector<const char*> arguments(argv, argv + argc);
  // libVLC's Lua scripts read meta and fetch art from the web and parse
  // web pages as playlists: none of it is for a list's tracks, and they
  // cost half of each track's change (4.7 of 10.8 ms of CPU). A file's own
  // picture is still found.
  arguments.push_back("--no-lua");
  host_arguments(arguments);
  engine.instance = libvlc_new(static_cast<int>(arguments.size()), arguments.data());
  engine.own_audio = audio_answer.get();
  if (!engine.instance) {
    const char* message = libvlc_errmsg();
    return open_failed(why, message ? message
                                    : "libvlc_new failed (are the VLC plugins installed, and "
                                      "are the arguments ones libVLC accepts?)");
  }
  if (engine.own_audio && audio_output_server_silent()) {
    // Making the player opens libVLC's own output once, which waits 30 s
    // on a server that does not answer; the callbacks' module does not.
    arguments.push_back("--aout=amem,none");
    libvlc_release(engine.instance);
    engine.instance = libvlc_new(static_cast<int>(arguments.size()), arguments.data());
    if (!engine.instance) return open_failed(why, "libvlc_new failed");
  }
  messages_own_output(engine.own_audio);
  messages_listen(engine.instance, track_over);
  engine.player = libvlc_media_player_new(engine.instance);
  if (!engine.player) return open_failed(why, "no media player: " + messages_latest_error("unknown error"));
  engine.show_pictures = display_check_usable(display);
  if (engine.own_audio) {
    audio_output_set_drain_waits(!tracks_follow_at_once);
    libvlc_audio_set_callbacks(engine.player, audio_output_play, audio_output_pause,
                               audio_output_resume, audio_output_flush, audio_output_drain,
                               nullptr);
    libvlc_audio_set_volume_callback(engine.player, audio_output_volume);
    libvlc_audio_set_format_callbacks(engine.player, audio_output_setup, audio_output_cleanup);
  } else {
    messages_quiet_alsa();
  }
  engine.events = libvlc_media_player_event_manager(engine.player);
  if (watch_playing)
    libvlc_event_attach(engine.events, libvlc_MediaPlayerPlaying, on_playing, nullptr);
  libvlc_event_attach(engine.events, libvlc_MediaPlayerEndReached, on_end_reached,
                      nullptr);
  libvlc_event_attach(engine.events, libvlc_MediaPlayerEncounteredError, on_error,
                      nullptr);
  libvlc_event_attach(engine.events, libvlc_MediaPlayerESAdded, on_stream_added, nullptr);
  libvlc_event_attach(engine.events, libvlc_MediaPlayerVout, on_video_output, nullptr);
  libvlc_event_attach(engine.events, libvlc_MediaPlayerLengthChanged, on_length_changed, nullptr);
  libvlc_audio_set_volume(engine.player, 100);
  return true;
}

void engine_close(bool let_sound_finish) {
  if (engine.player) libvlc_media_player_release(engine.player);
  engine.player = nullptr;
  engine.events = nullptr;
  if (engine.own_audio) audio_output_close(let_sound_finish);
  engine.own_audio = false;
  if (engine.instance && !engine.stuck_media) libvlc_release(engine.instance);
  engine.instance = nullptr;
}

bool engine_holds_handles() {
  return engine.instance || engine.player || engine.events || engine.current_media;
}

namespace {


void on_parsed(const libvlc_event_t*, void*) {
  std::lock_guard<std::mutex> guard(engine.parse_lock);
  engine.parsed = true;
  engine.parse_done.notify_all();
}

// libVLC's parse, as libvlc_media_parse does it, but given up after
// `limit_ms` or a quit: that one waits for libVLC's reading thread without
// a limit, and under a tight memory limit that thread never answered.
bool parse_within(libvlc_media_t* media, int64_t limit_ms) {
  {
    std::lock_guard<std::mutex> guard(engine.parse_lock);
    engine.parsed = false;
  }
  libvlc_event_manager_t* media_events = libvlc_media_event_manager(media);
  libvlc_event_attach(media_events, libvlc_MediaParsedChanged, on_parsed, nullptr);
  bool done = true;
  if (libvlc_media_parse_with_options(
          media, static_cast<libvlc_media_parse_flag_t>(libvlc_media_parse_local |
                                                        libvlc_media_fetch_local),
          -1) == 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    std::unique_lock<std::mutex> guard(engine.parse_lock);
    // In steps, so that a quit asked meanwhile is seen.
    while (!engine.parsed && !events_quit_posted() && std::chrono::steady_clock::now() < deadline)
      engine.parse_done.wait_for(guard, std::chrono::milliseconds(100));
    done = engine.parsed;
  }
  libvlc_event_detach(media_events, libvlc_MediaParsedChanged, on_parsed, nullptr);
  if (done || events_quit_posted()) return true;
  engine.stuck_media = media;
  libvlc_media_retain(media);
  return false;
}

}  // namespace

track_start engine_play(const media_source& source, bool read_duration, bool must_open,
                        const std::string& name, int64_t limit_ms, int64_t from_ms) {
  const char* uri = source.uri;
  messages_new_track(source);
  // A track that failed can have said so twice (a refused location, then
  // libVLC's own error): the next one starts with no stop of its own.
  signal_wait_for(STOPPED, 0);
  if (engine.own_audio) audio_output_new_track(clean_text(name.c_str()));
  engine.shows_picture = false;
  engine.parsed_length = -1;
  engine.played_length = -1;
  engine.blocks_at_start = audio_output_blocks();
  engine.clock_origin_us = INT64_MIN;
  engine.current_media = libvlc_media_new_location(engine.instance, uri);
  if (!engine.current_media)
    return {false, -1,
            "libVLC cannot make a media of this location: " +
                messages_latest_error("unknown error"),
            ""};
  // Without a display libVLC would draw the picture into the terminal.
  if (!engine.show_pictures) libvlc_media_add_option(engine.current_media, ":no-video");
  if (engine.show_pictures && engine.name_windows) window_title_set(clean_text(name.c_str()));
  // Software decoding, as mpv's default: the VDPAU and VA-API probes print
  // on standard error when their driver is missing, and both talk to the X
  // server through Xlib, which exits the process (or hangs it) when that
  // server goes away. The decoder reads this from the media, not the
  // instance.
  libvlc_media_add_option(engine.current_media, ":avcodec-hw=none");
  std::string demux = demux_by_content(uri);
  if (!demux.empty())
    libvlc_media_add_option(engine.current_media, (":demux=" + demux).c_str());
  // libVLC applies no ReplayGain to what FFmpeg's demuxer reads (Ogg
  // Vorbis, Opus): the own output does, from the tags.
  if (engine.own_audio) {
    double factor = 1.0;
    if (!engine.loudness_mode.empty() && demux == "avformat")
      factor = loudness_factor(read_loudness(path_of_uri(uri)), engine.loudness_mode,
                               engine.loudness_preamp_db);
    audio_output_set_gain(static_cast<float>(factor));
  }
  // Subtitles beside a file are looked for at each play, by a listing of
  // its folder and of four subfolders (1.5 ms of CPU a track in a folder
  // of 2,000 files), and a track with no picture shows none.
  if (!engine.show_pictures || demux == "wav")
    libvlc_media_add_option(engine.current_media, ":no-sub-autodetect-file");
  if (from_ms > 0) {
    char option[64];
    snprintf(option, sizeof option, ":start-time=%.3f", from_ms / 1000.0);
    libvlc_media_add_option(engine.current_media, option);
  }
  int64_t duration = -1;
  std::string art;
  int64_t header_length = read_duration && demux == "wav" ? wav_length_ms(uri) : -1;
  if (header_length >= 0) {
    // libVLC's parse would read the file once more before the play reads
    // it again, on a thread of its own and with its art finder on another:
    // a third of the CPU of a track's change. A plain WAV's header says its
    // length, and the finder looks for the album's picture by its names.
    duration = engine.parsed_length = header_length;
    art = folder_picture(uri);
  } else if (read_duration && !engine.stuck_media) {
    if (!parse_within(engine.current_media, limit_ms)) {
      libvlc_media_release(engine.current_media);
      engine.current_media = nullptr;
      return {false, -1,
              "the track was still being read after " + std::to_string(limit_ms / 1000) + " s",
              ""};
    }
    if (must_open &&
        libvlc_media_get_parsed_status(engine.current_media) == libvlc_media_parsed_status_failed) {
      libvlc_media_release(engine.current_media);
      engine.current_media = nullptr;
      return {false, -1, messages_latest_error("it cannot be opened"), ""};
    }
    duration = libvlc_media_get_duration(engine.current_media);
    // A file's own picture, which libVLC keeps in its art cache.
    if (char* found = libvlc_media_get_meta(engine.current_media, libvlc_meta_ArtworkURL)) {
      art = found;
      libvlc_free(found);
    }
    engine.parsed_length = duration;
    int64_t by_frames = mp3_length_by_frames(uri);
    if (by_frames >= 0) duration = by_frames;
  }
  libvlc_media_player_set_media(engine.player, engine.current_media);
  libvlc_media_release(engine.current_media);
  engine.current_media = nullptr;
  if (libvlc_media_player_play(engine.player) != 0) {
    libvlc_media_player_set_media(engine.player, nullptr);
    return {false, -1,
            "libVLC could not start playing: " + messages_latest_error("unknown error"), ""};
  }
  return {true, duration, "", art};
}

bool engine_sound_failed(std::string* why) {
  // A picture still has something to show without its sound.
  if (engine.shows_picture) return false;
  if (engine.own_audio && audio_output_failed(why)) return true;
  if (!messages_no_output()) return false;
  *why = "no audio output could be opened";
  return true;
}

bool engine_take_error(std::string* why) { return messages_take_failure(why); }

bool engine_waits_for_sound() { return engine.own_audio && audio_output_waits_for_server(); }

int64_t engine_time() { return libvlc_media_player_get_time(engine.player); }

namespace {

std::string meta_of(libvlc_media_t* media, libvlc_meta_t which) {
  std::string text;
  if (char* found = libvlc_media_get_meta(media, which)) {
    text = found;
    libvlc_free(found);
  }
  return text;
}

}  // namespace

std::string engine_now_playing(bool live) {
  libvlc_media_t* media = libvlc_media_player_get_media(engine.player);
  if (!media) return "";
  std::string text = meta_of(media, libvlc_meta_NowPlaying);
  // A chained Ogg stream names each song in tags of its own, which libVLC
  // keeps as the media's artist and title; a file's are no news.
  if (text.empty() && live) {
    std::string artist = meta_of(media, libvlc_meta_Artist);
    std::string title = meta_of(media, libvlc_meta_Title);
    if (!artist.empty() && !title.empty()) text = artist + " - " + title;
  }
  libvlc_media_release(media);
  return text;
}

std::string engine_station_name() {
  libvlc_media_t* media = libvlc_media_player_get_media(engine.player);
  if (!media) return "";
  std::string name;
  // libVLC keeps a station's icy-name as the media's title; without one it
  // answers the title with the media's own name, the end of its location.
  char* title = libvlc_media_get_meta(media, libvlc_meta_Title);
  char* location = libvlc_media_get_mrl(media);
  // With an artist beside it, the title is a song's (an Ogg stream's tags).
  if (title && location && meta_of(media, libvlc_meta_Artist).empty()) {
    std::string own = location;
    std::string tail = own.substr(own.find_last_of('/') + 1);
    if (*title && title != own && title != tail) name = title;
  }
  libvlc_free(title);
  libvlc_free(location);
  libvlc_media_release(media);
  return name;
}

int64_t engine_length() { return engine.played_length; }

void engine_pause(bool paused) { libvlc_media_player_set_pause(engine.player, paused ? 1 : 0); }

bool engine_is_paused() {
  // libVLC's state says paused before its decoder has paused the output.
  return libvlc_media_player_get_state(engine.player) == libvlc_Paused &&
         (!engine.own_audio || audio_output_held());
}

int64_t engine_time_handed() {
  int64_t time = engine_time();
  if (!engine.own_audio || time < 0) return time;
  int64_t ahead = audio_output_handed_ahead_us();
  // While the sound is handed over ahead of time, libVLC's time runs with
  // its clock; when the server stands still, it stops.
  if (ahead > 0) engine.clock_origin_us = audio_output_now_us() - time * 1000;
  return time + std::max<int64_t>(ahead, 0) / 1000;
}

int64_t engine_written_before_stop(std::chrono::steady_clock::time_point since) {
  if (!engine.own_audio) return -1;
  // Both on the monotonic clock.
  int64_t since_us = std::chrono::duration_cast<std::chrono::microseconds>(
                         since.time_since_epoch()).count();
  int64_t track_ms;
  int64_t written = audio_output_written_before_stop_us(since_us, &track_ms);
  if (track_ms >= 0) return track_ms;
  if (engine.clock_origin_us == INT64_MIN) return -1;
  return written > engine.clock_origin_us ? (written - engine.clock_origin_us) / 1000 : -1;
}

bool engine_can_seek() { return libvlc_media_player_is_seekable(engine.player); }

void engine_seek_to(int64_t milliseconds) {
  libvlc_media_player_set_time(engine.player, milliseconds);
}

void engine_name_windows() { engine.name_windows = true; }

void engine_own_loudness(const std::string& mode, double preamp_db) {
  engine.loudness_mode = mode;
  engine.loudness_preamp_db = preamp_db;
}

void engine_set_volume(int percent, bool mute) {
  if (engine.own_audio) return audio_output_set_volume(percent, mute);
  libvlc_audio_set_volume(engine.player, percent);
  libvlc_audio_set_mute(engine.player, mute ? 1 : 0);
}

bool engine_is_playing() {
  libvlc_state_t state = libvlc_media_player_get_state(engine.player);
  return state == libvlc_Playing || state == libvlc_Paused ||
         state == libvlc_Ended;
}

bool engine_played_nothing(std::string* why) {
  libvlc_media_t* media = libvlc_media_player_get_media(engine.player);
  if (!media) return false;
  libvlc_media_stats_t stats;
  bool counted = libvlc_media_get_stats(media, &stats);
  libvlc_media_list_t* inside = libvlc_media_subitems(media);
  int items = inside ? libvlc_media_list_count(inside) : 0;
  if (inside) libvlc_media_list_release(inside);
  libvlc_media_release(media);
  // libVLC adds up its counts now and then: a short track can end before
  // they show it, but not before the own output has been handed its sound.
  if (!counted || stats.i_decoded_audio > 0 || stats.i_decoded_video > 0 ||
      audio_output_blocks() != engine.blocks_at_start)
    return false;
  // libVLC opens a playlist as a list of its own, which this player does
  // not walk into.
  *why = items > 0 ? "it is a playlist, not a track"
                   : "it ended with nothing played: " +
                         messages_latest_error("libVLC found no sound or picture it can read");
  return true;
}

void engine_detach() {
  // A track stopped before its end is silenced at once. One that ended or
  // failed keeps what is still queued: its own last samples, or those of
  // the track before it, whose stream ran on into it.
  libvlc_state_t state = libvlc_media_player_get_state(engine.player);
  if (engine.own_audio && state != libvlc_Ended && state != libvlc_Error) audio_output_interrupt();
  libvlc_media_player_set_media(engine.player, nullptr);
}

void engine_silence() {
  if (engine.own_audio) audio_output_interrupt();
}

namespace {

// libVLC's time lags the sound by up to about 0.2 s and now and then runs
// ahead of it: better a little heard twice than any lost.
const int64_t resume_margin_ms = 50;

}  // namespace

bool engine_take_resume(int64_t* target_ms) {
  int64_t pts;
  int64_t at_ms;
  if (!engine.own_audio || !audio_output_take_resume(&pts, &at_ms)) return false;
  if (at_ms >= 0) {
    *target_ms = std::max<int64_t>(at_ms - resume_margin_ms, 0);
    return true;
  }
  // Both on the monotonic clock.
  int64_t origin = engine.clock_origin_us != INT64_MIN ? engine.clock_origin_us
                                                : audio_output_now_us() - engine_time() * 1000;
  *target_ms = (pts - origin) / 1000 - resume_margin_ms;
  return true;
}

void engine_resumed() {
  if (engine.own_audio) audio_output_resume_issued();
}

void engine_restart() {
  // The stop waits for libVLC's audio thread, which the output holds.
  engine_resumed();
  libvlc_media_player_stop(engine.player);
  libvlc_media_player_play(engine.player);
}

namespace {

// What a track is started ahead of the end of a pause besides the time the
// last one took to be heard, and when none has been heard yet.
const int64_t start_margin_us = 30000;
const int64_t first_start_us = 100000;
const int64_t most_lead_us = 200000;

}  // namespace

pause_plan engine_plan_pause(int64_t milliseconds, bool from_now) {
  auto now = std::chrono::steady_clock::now();
  if (!engine.own_audio) {
    auto ends = now + std::chrono::milliseconds(milliseconds);
    return {ends, ends};
  }
  // Both clocks are the monotonic one.
  int64_t now_us = audio_output_now_us();
  // libVLC tells of the end about 0.1 s after the last sample was heard.
  int64_t ended = from_now ? 0 : audio_output_sound_ends_at();
  int64_t heard_at = (ended > 0 ? ended : now_us) + milliseconds * 1000;
  audio_output_hold_first_until(heard_at);
  int64_t startup = audio_output_startup_us();
  // No more than the output may hold a first sample back.
  int64_t lead = std::clamp<int64_t>(startup < 0 ? first_start_us : startup + start_margin_us, 0,
                                     std::min<int64_t>(milliseconds * 1000, most_lead_us));
  return {now + std::chrono::microseconds(heard_at - lead - now_us),
          now + std::chrono::microseconds(heard_at - now_us)};
}

void engine_cancel_pause() {
  if (engine.own_audio) audio_output_hold_first_until(0);
}
