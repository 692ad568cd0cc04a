/*
 * Shows the player on the session bus as an MPRIS media player, from a thread of its own that
 * alone touches the bus connection. The play loop hands in what plays through mpris_publish, which
 * stores it and wakes that thread by a pipe; the thread compares it with what it last told the bus
 * and signals the differences. Commands go the other way: handlers on the bus thread post events
 * and leave the shared state alone, so a change shows on the bus only once it is published.
 * mpris_start must come before mpris_stop, and without a session bus the player runs on with
 * nothing served.
 */
#include "mpris.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "auto_signal.h"
#include "controls.h"
#include "events.h"

namespace {

// The clock of now_playing's position_at: a steady one, so a change of the system's time does not
// move the position.
typedef std::chrono::steady_clock clock_type;

const char object_path[] = "/org/mpris/MediaPlayer2";
const char root_interface[] = "org.mpris.MediaPlayer2";
const char player_interface[] = "org.mpris.MediaPlayer2.Player";
const char track_prefix[] = "/org/tarvolin/track/";

// Shared with the bus's thread, which is never joined: never destroyed.
std::mutex& state_lock = *new std::mutex;
// Replaced whole by mpris_publish and copied whole by snapshot(), both under state_lock, so no
// reply mixes two tracks.
now_playing& state = *new now_playing;
// The bus thread's wake: written by the play loop, read by the bus thread
// while it serves. Non-blocking, and left alone once that thread has ended
// (the bus went away), so that a publish never waits on a reader gone.
int wake[2] = {-1, -1};
std::atomic<bool> serving{false};
// Set by the main thread to end the bus's thread, which sets `ended` as
// its last act; both read by the other.
std::atomic<bool> stop_asked{false};
auto_signal& ended = *new auto_signal;
// True only once the thread exists; otherwise mpris_stop would wait for an `ended` that nobody
// sets.
std::atomic<bool> started{false};
// How long the way out waits for the bus's thread to leave the bus.
const int stop_limit_ms = 250;

// What plays, copied out under the lock for one reply or one comparison.
now_playing snapshot() {
  std::lock_guard<std::mutex> guard(state_lock);
  return state;
}

// Track 7 is "/org/tarvolin/track/7". A number of 0 or below gives the path that MPRIS reserves
// for no track.
std::string track_id(const now_playing& now) {
  return now.number > 0 ? track_prefix + std::to_string(now.number)
                        : std::string("/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

// D-Bus counts in microseconds: a list's length of 10^18 ms would not fit,
// and is given as the largest count there is.
int64_t microseconds(int64_t ms) {
  // Tested before multiplying, since signed overflow is undefined: up to INT64_MAX / 1000, which
  // is 9223372036854775 ms, the product fits.
  return ms > INT64_MAX / 1000 ? INT64_MAX : ms < INT64_MIN / 1000 ? INT64_MIN : ms * 1000;
}

// Works out the position from the last published one, so the play loop need not publish as time
// passes: 60000 ms published 2500 ms ago while "Playing" gives 62500000 µs. In any other status
// the position stands still.
int64_t position_us(const now_playing& now) {
  int64_t ms = now.position_ms;
  if (now.status == std::string("Playing"))
    ms += std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() -
                                                                now.position_at)
              .count();
  // A length of 0 or below sets no upper bound.
  if (now.length_ms > 0 && ms > now.length_ms) ms = now.length_ms;
  return microseconds(std::max<int64_t>(ms, 0));
}

int get_true(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 1);
}

int get_false(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
              sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 0);
}

int get_identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "tarvolin");
}

int get_desktop_entry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "tarvolin");
}

// What it plays: the schemes a list may name, and the types of
// data/tarvolin.desktop.
const char* const uri_schemes[] = {"file", "http", "https", nullptr};
const char* const mime_types[] = {
    "application/xspf+xml", "audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls", "audio/mpeg",
    "audio/flac",           "audio/x-flac",    "audio/ogg",     "audio/x-vorbis+ogg",
    "audio/opus",           "audio/x-opus+ogg", "audio/x-wav",  "audio/wav",  "audio/mp4",
    "audio/x-m4a",          "audio/aac",       "audio/webm",    "video/mp4",  "video/webm",
    "video/x-matroska",     "inode/directory", nullptr};

int get_schemes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  // sd-bus walks the array up to its closing null, so that entry must stay last. The cast only
  // fits the signature; the texts are not written to.
  return sd_bus_message_append_strv(reply, const_cast<char**>(uri_schemes));
}

int get_types(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
              sd_bus_error*) {
  return sd_bus_message_append_strv(reply, const_cast<char**>(mime_types));
}

int get_status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
  return sd_bus_message_append(reply, "s", snapshot().status);
}

// Serves Rate, MinimumRate and MaximumRate alike: with both bounds at 1.0, clients see that the
// speed cannot be changed.
int get_rate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
  return sd_bus_message_append(reply, "d", 1.0);
}

int get_volume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
  now_playing now = snapshot();
  // The volume is kept in percent, so 70 is told as 0.7. Muted is told as 0, though the volume
  // itself is kept.
  return sd_bus_message_append(reply, "d", now.muted ? 0.0 : now.volume / 100.0);
}

int set_volume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*,
               sd_bus_error*) {
  double volume = 0;
  int r = sd_bus_message_read(value, "d", &volume);
  if (r < 0) return r;
  // A NaN would pass through clamp unchanged and has no whole number to round to. The negative
  // errno becomes an error reply.
  if (!std::isfinite(volume)) return -EINVAL;
  // Out of range is brought to the nearest end, then rounded to percent: 1.7 gives 100, 0.456
  // gives 46.
  event_post({event_kind::volume_to, std::lround(std::clamp(volume, 0.0, 1.0) * 100)});
  return 1;
}

int set_shuffle(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*,
                sd_bus_error*) {
  // sd-bus writes a "b" as an int; a C++ bool here would be too small for it.
  int on = 0;
  int r = sd_bus_message_read(value, "b", &on);
  if (r < 0) return r;
  event_post({event_kind::shuffle, on ? 1 : 0});
  return 1;
}

int get_loop(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
  return sd_bus_message_append(reply, "s", snapshot().loop);
}

int set_loop(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*,
             sd_bus_error* error) {
  const char* name = nullptr;
  int r = sd_bus_message_read(value, "s", &name);
  if (r < 0) return r;
  // The mode posted is the index whose name equals the text asked for.
  for (int64_t mode = 0; mode < 3; ++mode)
    if (std::string(name) == loop_status_name(mode)) {
      event_post({event_kind::loop, mode});
      return 1;
    }
  // No mode bears this name: the caller gets an error and nothing is posted.
  return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "LoopStatus is None, Playlist or Track");
}

int get_position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  return sd_bus_message_append(reply, "x", position_us(snapshot()));
}

// A yes or no of what plays.
template <bool now_playing::*flag>
int get_flag(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
  // The member pointer is a template argument because a vtable getter is a plain function: each
  // flag gets an instance of its own.
  return sd_bus_message_append(reply, "b", snapshot().*flag ? 1 : 0);
}

// Writes one {sv} entry: the key, then the value wrapped in a variant. `type` must be a single
// basic type. `value` follows sd_bus_message_append_basic: the text itself for "s" and "o", the
// address of the number for "x" and "i". The first failure skips the remaining steps and is
// returned.
int append_entry(sd_bus_message* reply, const char* key, const char* type, const void* value) {
  int r = sd_bus_message_open_container(reply, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append_basic(reply, 's', key);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'v', type);
  if (r >= 0) r = sd_bus_message_append_basic(reply, type[0], value);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// An entry whose value is a list of one text.
int append_list(sd_bus_message* reply, const char* key, const std::string& text) {
  // An array is no basic type, so append_entry cannot write it. The 1 is the count of texts that
  // follow.
  int r = sd_bus_message_open_container(reply, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append_basic(reply, 's', key);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "as");
  if (r >= 0) r = sd_bus_message_append(reply, "as", 1, text.c_str());
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int get_metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  now_playing now = snapshot();
  // Named, so that the text behind c_str() lives until it is appended.
  std::string id = track_id(now);
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r >= 0) r = append_entry(reply, "mpris:trackid", "o", id.c_str());
  // An unknown length is left out rather than told as 0; the empty texts below are left out
  // likewise.
  if (r >= 0 && now.length_ms > 0) {
    int64_t length = microseconds(now.length_ms);
    r = append_entry(reply, "mpris:length", "x", &length);
  }
  if (r >= 0 && !now.title.empty()) r = append_entry(reply, "xesam:title", "s", now.title.c_str());
  if (r >= 0 && !now.album.empty()) r = append_entry(reply, "xesam:album", "s", now.album.c_str());
  if (r >= 0 && !now.url.empty()) r = append_entry(reply, "xesam:url", "s", now.url.c_str());
  if (r >= 0 && !now.art_url.empty())
    r = append_entry(reply, "mpris:artUrl", "s", now.art_url.c_str());
  // The interface gives this number 32 bits. A larger one is left out, not cut down; -1 means
  // none, and 0 is told.
  if (r >= 0 && now.track_number >= 0 && now.track_number <= INT32_MAX) {
    // A true 32-bit copy, since "i" reads four bytes at the address given.
    int32_t number = static_cast<int32_t>(now.track_number);
    r = append_entry(reply, "xesam:trackNumber", "i", &number);
  }
  if (r >= 0 && !now.artist.empty()) r = append_list(reply, "xesam:artist", now.artist);
  if (r >= 0 && !now.comment.empty()) r = append_list(reply, "xesam:comment", now.comment);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// Whether what the Metadata property holds differs between the two.
bool metadata_differs(const now_playing& a, const now_playing& b) {
  // Must name every field that get_metadata reads: one missing here could change without the bus
  // being told.
  return a.number != b.number || a.length_ms != b.length_ms || a.title != b.title ||
         a.artist != b.artist || a.album != b.album || a.url != b.url ||
         a.comment != b.comment || a.art_url != b.art_url || a.track_number != b.track_number;
}

// A method that posts one command and returns nothing.
template <event_kind kind, int64_t value = 0>
int post(sd_bus_message* call, void*, sd_bus_error*) {
  // The reply means that the command was posted, not that it has been carried out.
  event_post({kind, value});
  return sd_bus_reply_method_return(call, "");
}

int raise_window(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "");  // there is no window
}

int seek(sd_bus_message* call, void*, sd_bus_error*) {
  int64_t offset_us = 0;
  int r = sd_bus_message_read(call, "x", &offset_us);
  if (r < 0) return r;
  // The offset is relative, negative for backwards. The division drops what is below a
  // millisecond: -1500 µs gives -1.
  event_post({event_kind::seek_by, offset_us / 1000});
  return sd_bus_reply_method_return(call, "");
}

int set_position(sd_bus_message* call, void*, sd_bus_error*) {
  const char* track = nullptr;
  int64_t position_us = 0;
  int r = sd_bus_message_read(call, "ox", &track, &position_us);
  if (r < 0) return r;
  // A position for a track that no longer plays, before the start or past
  // the end, is ignored, as the interface asks.
  now_playing now = snapshot();
  // Compared in whole milliseconds, so with a length of 180000 ms a position of 180000500 µs is
  // still the end, not past it. With the length unknown nothing is past the end.
  bool past_end = now.length_ms > 0 && position_us / 1000 > now.length_ms;
  // The id is compared by its text with the one get_metadata would give now, so a request meant
  // for the track before does not move this one.
  if (track == track_id(now) && position_us >= 0 && !past_end)
    event_post({event_kind::seek_to, position_us / 1000});
  return sd_bus_reply_method_return(call, "");
}

int open_uri(sd_bus_message*, void*, sd_bus_error* error) {
  return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "tarvolin plays its playlist only");
}

// The handlers run on the bus thread, inside sd_bus_process. The UNPRIVILEGED flag opens a method
// to ordinary callers; CONST promises that the value stays the same.
const sd_bus_vtable root_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", raise_window, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", (post<event_kind::quit>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", get_identity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", get_desktop_entry, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", get_schemes, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", get_types, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// EMITS_CHANGE only declares that a change will be signalled; sd-bus does not watch the values.
// Each property so marked needs its comparison in emit_changes. Stop posts the same event as the
// root interface's Quit.
const sd_bus_vtable player_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", (post<event_kind::next>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", (post<event_kind::previous>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", (post<event_kind::pause>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", (post<event_kind::toggle>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", (post<event_kind::quit>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", (post<event_kind::resume>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", seek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", set_position, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", open_uri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", get_status, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", get_rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Metadata", "a{sv}", get_metadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", get_volume, set_volume, 0,
                             SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", get_position, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("MinimumRate", "d", get_rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", get_rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", get_flag<&now_playing::shuffle>, set_shuffle, 0,
                             SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", get_loop, set_loop, 0,
                             SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanGoNext", "b", get_flag<&now_playing::can_next>, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanGoPrevious", "b", get_flag<&now_playing::can_previous>, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPlay", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPause", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSeek", "b", get_flag<&now_playing::can_seek>, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanControl", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Tells the bus what changed since `told`; Position only through Seeked.
void emit_changes(sd_bus* bus, now_playing& told) {
  now_playing now = snapshot();
  // Room for the eight properties that can change and the closing null; one more property needs
  // one more place.
  char* changed[9];
  int count = 0;
  // Status and loop are compared as texts, not by address.
  if (now.status != std::string(told.status)) changed[count++] = const_cast<char*>("PlaybackStatus");
  if (metadata_differs(now, told))
    changed[count++] = const_cast<char*>("Metadata");
  // The Volume told depends on both, so muting alone changes it.
  if (now.volume != told.volume || now.muted != told.muted)
    changed[count++] = const_cast<char*>("Volume");
  if (now.can_seek != told.can_seek) changed[count++] = const_cast<char*>("CanSeek");
  if (now.shuffle != told.shuffle) changed[count++] = const_cast<char*>("Shuffle");
  if (std::string(now.loop) != told.loop) changed[count++] = const_cast<char*>("LoopStatus");
  if (now.can_next != told.can_next) changed[count++] = const_cast<char*>("CanGoNext");
  if (now.can_previous != told.can_previous) changed[count++] = const_cast<char*>("CanGoPrevious");
  changed[count] = nullptr;
  // Only names are passed: sd-bus fetches the values through the getters, which take snapshots of
  // their own and may already see a newer state.
  if (count > 0) sd_bus_emit_properties_changed_strv(bus, object_path, player_interface, changed);
  // Clients count the position on by themselves and need telling only of jumps. Several seeks
  // since the last round make one signal, with the position as it is now.
  if (now.seeks != told.seeks)
    sd_bus_emit_signal(bus, object_path, player_interface, "Seeked", "x", position_us(now));
  // Keeps the state that was compared, not a fresh one, so whatever was published meanwhile still
  // differs in the next round.
  told = now;
}

void serve(sd_bus* bus) {
  // The state at the start is not signalled; clients read it through the getters.
  now_playing told = snapshot();
  for (;;) {
    // Emptied before sleeping: messages sd-bus has already read into its own queue would not make
    // poll return.
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    emit_changes(bus, told);
    sd_bus_flush(bus);
    // Checked after the flush, so the last state published before the stop still reaches the bus.
    if (stop_asked) return;
    uint64_t until = 0;
    int timeout = -1;
    // The bus gives its deadline as a point in time, UINT64_MAX for none. While there is one,
    // waking every 100 ms lets sd_bus_process see it pass; otherwise the wait has no limit.
    if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) timeout = 100;
    struct pollfd ends[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {wake[0], POLLIN, 0}};
    // A signal that interrupts the wait only starts another round; other failures end the service.
    if (poll(ends, 2, timeout) < 0 && errno != EINTR) return;
    if (ends[1].revents & POLLIN) {
      // How many bytes are read does not matter, since each round looks at the state itself; any
      // left over wake the thread once more.
      char drained[64];
      if (read(wake[0], drained, sizeof drained) < 0) {}  // a wake only
    }
    if (ends[0].revents & (POLLHUP | POLLERR)) return;  // the bus went away
  }
}

// The body of the bus thread. Each way out sets `ended`, or mpris_stop would wait out its whole
// limit.
void connect_and_serve() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {  // no session bus: say nothing
    signal_set(ended);
    return;
  }
  // The process id keeps the names of several running players apart.
  std::string name = "org.mpris.MediaPlayer2.tarvolin.instance" + std::to_string(getpid());
  // Both interfaces are in place before the name is asked for, so a client that sees the name
  // appear finds them answering.
  if (sd_bus_add_object_vtable(bus, nullptr, object_path, root_interface, root_vtable,
                               nullptr) >= 0 &&
      sd_bus_add_object_vtable(bus, nullptr, object_path, player_interface, player_vtable,
                               nullptr) >= 0 &&
      sd_bus_request_name(bus, name.c_str(), 0) >= 0) {
    // Set before serve takes its first snapshot: a publish that still saw false had stored its
    // state already, and the snapshot holds it; a later one writes a wake.
    serving = true;
    serve(bus);
  }
  // Publishes stop writing wakes from here on, as nobody reads the pipe any more.
  serving = false;
  sd_bus_flush_close_unref(bus);
  signal_set(ended);
}

}  // namespace

void mpris_start() {
  // Without the pipe no thread is started. Both ends are non-blocking, so neither the play loop
  // nor the bus thread can hang on it.
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) return;
  try {
    // Detached, so a bus that hangs cannot hold up the exit. A thread that cannot be made leaves
    // `started` false, and play goes on without the bus.
    std::thread(connect_and_serve).detach();
    started = true;
  } catch (const std::system_error&) {
  }
}

void mpris_stop() {
  if (!started) return;
  // Set before the wake is written, so the thread that wakes for it finds the flag.
  stop_asked = true;
  char byte = 0;
  if (write(wake[1], &byte, 1) < 0) {}  // full: it wakes anyway
  // Gives the thread time to flush and close the bus, but no longer than the limit; it may still
  // be running afterwards.
  signal_wait_for(ended, stop_limit_ms);
}


// The state is stored before the wake, so the woken thread finds the new one, and the lock is
// released before the write. Without a bus the state is kept all the same.
void mpris_publish(const now_playing& now) {
  {
    std::lock_guard<std::mutex> guard(state_lock);
    state = now;
  }
  if (serving) {
    char byte = 0;
    // Full: bytes already wait there, and the thread wakes for them.
    if (write(wake[1], &byte, 1) < 0) {}
  }
}

// What was last handed to mpris_publish, whether or not the bus was told; before the first call, a
// default now_playing.
now_playing mpris_last_published() { return snapshot(); }
