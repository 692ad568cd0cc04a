// The one place that talks to libVLC (with messages, which takes its log):
// the instance, the player, the event callbacks, and the calls that start
// and stop one track.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "location.h"

// Opens the instance and the player, attaches the callbacks (also the
// one for PLAYING with `watch_playing`) and sets the volume. With
// `tracks_follow_at_once` (no pause) a track's sound runs on into the
// next one's. On failure releases what it made and says why.
bool engine_open(int argc, const char* const* argv, bool watch_playing,
                 bool tracks_follow_at_once, std::string* why);

// Releases the player, then the instance; the sound still queued is heard
// first with `let_sound_finish`, else dropped.
void engine_close(bool let_sound_finish);

// True while any engine handle is held.
bool engine_holds_handles();

struct track_start {
  bool ok;
  int64_t duration;  // milliseconds, -1 when unknown or not read
  std::string why;
  std::string art;  // the picture libVLC found for it, a URI; empty: none
};

// Creates the media for `uri`, reads its duration when asked, hands it to
// the player, drops the program's reference and starts playing. `name` is
// what the sound settings show for its stream. A reading of the duration
// that has not ended after `limit_ms` fails the track; with `must_open`,
// so does a reading that found the source cannot be opened (another
// location of the track can stand in for it). It plays from `from_ms`.
track_start engine_play(const media_source& source, bool read_duration, bool must_open,
                        const std::string& name, int64_t limit_ms, int64_t from_ms = 0);

// True, with the reason, when libVLC reported an error for this track
// since it was started or since the last call, or its sound failed.
bool engine_take_error(std::string* why);

// True, with the reason, when this track's sound cannot be played (the
// sound server stopped answering, or there is no output at all) and it
// shows no picture either. No event comes for either.
bool engine_sound_failed(std::string* why);

// True while the sound waits for the server to come back or take more:
// the track's time stands meanwhile.
bool engine_waits_for_sound();

// The player's current time in milliseconds.
int64_t engine_time();

// What a stream says plays now: an ICY StreamTitle, or, of a `live` one,
// the artist and title tags of a chained Ogg stream; empty when it says
// nothing. libVLC tells no change of it: it is asked.
std::string engine_now_playing(bool live);

// The name a station gives itself (Icecast's and SHOUTcast's icy-name),
// or "" when the playing media names none.
std::string engine_station_name();

// The playing media's length in ms where it differs from what was read
// before it started; -1 until then.
int64_t engine_length();

// Pauses or resumes the track; what the output holds is kept.
void engine_pause(bool paused);

// True once libVLC has paused the track, its sound output included.
bool engine_is_paused();

// About the track's time that the sound handed to the own output reaches:
// when the process stops, the server plays out its queue, so all of it is
// heard. libVLC's own time where the own output is not in use.
int64_t engine_time_handed();

// The track's time (ms) up to which its sound had been written to the
// server when the process was stopped, the stop having begun after
// `since`; -1 where that is not known (the own output is not in use).
int64_t engine_written_before_stop(std::chrono::steady_clock::time_point since);

// True when the track can seek (a live stream cannot).
bool engine_can_seek();

// Moves the track to `milliseconds` from its start.
void engine_seek_to(int64_t milliseconds);

// The volume, 0 to 100 %, and whether it is muted.
void engine_set_volume(int percent, bool mute);

// From now on a track's picture is shown in a window titled with its name.
void engine_name_windows();

// The ReplayGain the own output applies to the tracks whose tags libVLC
// leaves alone (Ogg Vorbis and Opus): `mode` "track" or "album", with
// `preamp_db`. Called before the first track.
void engine_own_loudness(const std::string& mode, double preamp_db);

// True once the player has reached the playing state for this track.
bool engine_is_playing();

// True, with the reason, when the track ended without one sample or
// picture decoded.
bool engine_played_nothing(std::string* why);

// Detaches the media from the player, which also stops it.
void engine_detach();

// Silences the sound at once (a skip or a quit); safe from any thread.
void engine_silence();

// True, with the time (ms) the track is to go on from, when its sound
// stood still (a sound server that restarted or froze) and libVLC's clock
// ran on: a little before the last sample heard.
bool engine_take_resume(int64_t* target_ms);

// The move engine_take_resume asked for has been made.
void engine_resumed();

// Starts the track again from its start: one that cannot seek.
void engine_restart();

// A pause of `milliseconds` after the track that played, heard as long as
// asked: from the last sample of that track to the first of the next. The
// next track is to start when this says, a little early, and its first
// sample is held until the pause is over. With `from_now`, the pause ends
// `milliseconds` from now instead: what is left of a pause that was held.
struct pause_plan {
  std::chrono::steady_clock::time_point start_next;  // when the next track starts
  std::chrono::steady_clock::time_point ends;        // when its first sample is heard
};
pause_plan engine_plan_pause(int64_t milliseconds, bool from_now = false);

// The pause was cut short: the next track's sound starts at once.
void engine_cancel_pause();
